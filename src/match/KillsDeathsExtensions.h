// KillsDeathsExtensions: the kills and deaths of a player, kept in the player's properties
// "kills" and "deaths". Sets change the writer's copy at once; adds are increments applied by the
// server (every copy, the adder's too, changes when the result arrives).
#pragma once

#include "platform/net/protocol/Messages.h"

namespace sk {

class NetPlayer;

struct KillsDeathsExtensions {
  static void SetKills(NetPlayer* player, int newKills);
  static void AddKill(NetPlayer* player, int killToAddToCurrent);
  static int GetKills(const NetPlayer* player);  // 0 when absent
  static void SetDeaths(NetPlayer* player, int newDeaths);
  static void AddDeath(NetPlayer* player, int deathToAddToCurrent);
  static int GetDeaths(const NetPlayer* player);  // 0 when absent

  // Who may change a player's match keys, declared by the room's creator and enforced by the
  // service for every member: "kills" by the player (its reset) or anyone by +1 (the victim's peer
  // credits the killer), "deaths", "score" and "team" by the player alone. Nobody sets another
  // player's score to 9999.
  static net::PropertyRules PlayerPropertyRules();
};

}  // namespace sk
