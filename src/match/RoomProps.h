// RoomProps: the keys of the room properties a room is created with and the match clock's
// start, and the reading of their values as text (the way the game has always read them).
#pragma once

#include <optional>
#include <string>

#include "platform/core/Value.h"

namespace sk {

struct RoomProps {
  static constexpr const char* Map = "map";
  static constexpr const char* GameMode = "gm";
  static constexpr const char* TimeLimit = "tl";
  static constexpr const char* ScoreLimit = "sl";
  static constexpr const char* MaxVehicles = "maxveh";
  static constexpr const char* CurrentVehicles = "currentveh";
  static constexpr const char* StartTime = "StartTime";

  // The value converted to text and parsed; nothing when absent or not a number in that form
  // (a float score limit of 20 reads "20" and parses as the int 20).
  static std::optional<float> AsFloat(const Value* value);
  static std::optional<int> AsInt(const Value* value);
  // The value's text ("" when absent), as the server list shows "gm" and "map".
  static std::string AsText(const Value* value);
};

}  // namespace sk
