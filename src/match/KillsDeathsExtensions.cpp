// KillsDeathsExtensions: reads and writes of "kills" and "deaths".
#include "match/KillsDeathsExtensions.h"

#include "match/PlayerKillsDeathsProps.h"
#include "platform/net/client/NetPlayer.h"

namespace sk {

namespace {
// Keeps kills and deaths in the player's networked properties. Reads give 0 and writes do nothing
// without a player; sets store an absolute value, while adds send only the difference. The rules
// at the end tell the service which peers may make these writes.
int ReadInt(const NetPlayer* player, const char* key) {
  if (!player) return 0;
  const Value* v = player->GetProperty(key);
  // A value of any type other than int32_t reads as 0, like a missing one.
  const int32_t* i = v ? v->tryGet<int32_t>() : nullptr;
  return i ? *i : 0;
}
void WriteInt(NetPlayer* player, const char* key, int value) {
  // The cast fixes the stored type to the one ReadInt accepts.
  if (player) player->SetCustomProperties({{key, Value(static_cast<int32_t>(value))}});
}
}  // namespace

void KillsDeathsExtensions::SetKills(NetPlayer* player, int newKills) {
  WriteInt(player, PlayerKillsDeathsProps::PlayerKillProp, newKills);
}
// Adds are increments on the server, so two peers crediting one player at once both count.
void KillsDeathsExtensions::AddKill(NetPlayer* player, int killToAddToCurrent) {
  if (player) player->AddCustomProperty(PlayerKillsDeathsProps::PlayerKillProp, killToAddToCurrent);
}
int KillsDeathsExtensions::GetKills(const NetPlayer* player) {
  return ReadInt(player, PlayerKillsDeathsProps::PlayerKillProp);
}
void KillsDeathsExtensions::SetDeaths(NetPlayer* player, int newDeaths) {
  WriteInt(player, PlayerKillsDeathsProps::PlayerDeathProp, newDeaths);
}
void KillsDeathsExtensions::AddDeath(NetPlayer* player, int deathToAddToCurrent) {
  if (player) player->AddCustomProperty(PlayerKillsDeathsProps::PlayerDeathProp, deathToAddToCurrent);
}
int KillsDeathsExtensions::GetDeaths(const NetPlayer* player) {
  return ReadInt(player, PlayerKillsDeathsProps::PlayerDeathProp);
}

net::PropertyRules KillsDeathsExtensions::PlayerPropertyRules() {
  using W = net::PropertyWriter;
  const uint8_t self = static_cast<uint8_t>(W::Self);
  // AddDeath has to run on the dying player's own peer, since deaths admit no other writer.
  // AddKill on someone else's player is covered only with an amount of 1.
  return {
      {PlayerKillsDeathsProps::PlayerKillProp, true, W::Self | W::IncrementByOne},
      {PlayerKillsDeathsProps::PlayerDeathProp, true, self},
      {"score", true, self},
      {"team", true, self},
  };
}

}  // namespace sk
