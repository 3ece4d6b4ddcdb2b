// TeamScoreExtensions: reads and writes of the team score keys.
#include "match/TeamScoreExtensions.h"

#include "match/TeamScoreProps.h"
#include "platform/net/client/NetClient.h"

namespace sk {

namespace {
// Maps a side to its room property key and goes through the current NetClient for each score read
// or write, so no score is held here. A null key, as for Team::none, stops the call before the
// client is used.
const char* KeyOf(Team team) {
  switch (team) {
    case Team::red: return TeamScoreProps::TeamRedScoreProp;
    case Team::blue: return TeamScoreProps::TeamBlueScoreProp;
    default: return nullptr;
  }
}
}  // namespace

void TeamScoreExtensions::SetTeamScore(Team team, int newTeamScore) {
  const char* key = KeyOf(team);
  NetClient* client = NetClient::Current();
  if (!key || !client) return;
  client->SetRoomProperties({{key, Value(static_cast<int32_t>(newTeamScore))}});
}

void TeamScoreExtensions::AddTeamScore(Team team, int teamScoreToAdd,
                                       std::function<void(std::optional<int32_t> score)> done) {
  const char* key = KeyOf(team);
  NetClient* client = NetClient::Current();
  // Returning here drops done without calling it, so a caller cannot wait on it.
  if (!key || !client) return;
  // With the score at 4, two peers adding 1 get 5 and 6; each writing its own reading plus 1 would
  // leave 5.
  client->AddRoomProperty(key, static_cast<int32_t>(teamScoreToAdd), std::move(done));
}

int TeamScoreExtensions::GetTeamScore(Team team) {
  const char* key = KeyOf(team);
  NetClient* client = NetClient::Current();
  if (!key || !client) return 0;
  const Value* v = client->GetRoomProperty(key);
  // An absent property, or one not held as int32_t, reads as 0.
  const int32_t* i = v ? v->tryGet<int32_t>() : nullptr;
  return i ? *i : 0;
}

Color TeamScoreExtensions::GetTeamColor(Team team) {
  switch (team) {
    case Team::none:
    case Team::red: return Color(1, 0, 0, 1);
    case Team::blue: return Color(0, 0, 1, 1);
  }
  return Color(1, 1, 1, 1);
}

}  // namespace sk
