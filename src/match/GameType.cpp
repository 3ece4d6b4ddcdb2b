// GameType's designer fields.
#include "match/GameType.h"

namespace sk {

// Exposes the five designer fields of a mode by name and holds the shared list of load names.
void GameType::Reflect(Fields<GameType>& f) {
  f.field("GameTypeFullName", &GameType::GameTypeFullName)
      .field("GameTypeLoadName", &GameType::GameTypeLoadName)
      .field("GameTypeBehaviour", &GameType::GameTypeBehaviour)
      .field("TimeLimitEnabled", &GameType::TimeLimitEnabled)
      .field("ScoreLimitEnabled", &GameType::ScoreLimitEnabled);
}

const std::vector<std::string>& GameType::LoadNames() {
  // Built once, on the first call, so the returned reference stays valid.
  static const std::vector<std::string> names{"TDM", "DM", "Test", "GG"};
  return names;
}

}  // namespace sk
