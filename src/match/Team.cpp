// Team names: what the spawn buttons pass and what the modes respawn with.
#include "match/Team.h"

namespace sk {

const char* TeamName(Team team) {
  switch (team) {
    case Team::none: return "none";
    case Team::red: return "red";
    case Team::blue: return "blue";
  }
  return "";
}

bool ParseTeam(std::string_view name, Team& out) {
  if (name == "none") out = Team::none;
  else if (name == "red") out = Team::red;
  else if (name == "blue") out = Team::blue;
  else return false;
  return true;
}

}  // namespace sk
