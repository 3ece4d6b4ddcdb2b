// RoomListing and RoomOptions: a room as the lobby lists it, and what a creator asks for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/protocol/Messages.h"

namespace sk {

using NetProperties = net::Properties;

struct RoomListing {
  std::string Name;
  int PlayerCount = 0;
  int MaxPlayers = 0;  // 0 = no limit
  bool IsOpen = true;
  NetProperties CustomProperties;  // the lobby-visible ones, in the order given at creation

  const Value* Get(const std::string& key) const {
    for (const auto& p : CustomProperties)
      if (p.key == key) return &p.value;
    return nullptr;
  }
};

struct RoomOptions {
  uint8_t maxPlayers = 0;  // 0 = no limit
  NetProperties customProperties;
  std::vector<std::string> lobbyProperties;  // keys of customProperties listed in the lobby
  bool isOpen = true;
  bool isVisible = true;
  // Who may change which room or player key (a key no rule names: any member).
  net::PropertyRules propertyRules;
};

}  // namespace sk
