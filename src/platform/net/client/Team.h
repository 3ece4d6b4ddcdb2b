// Team: a player's side, one byte on the wire and in the player property "team".
#pragma once

#include <cstdint>

#include "platform/engine/TypeInfo.h"

namespace sk {

enum class Team : uint8_t { none = 0, red = 1, blue = 2 };
SKIRMISH_ENUM(Team, "none=0 red=1 blue=2")

// Remote-call arguments of type Team travel as a byte.
template <>
struct ArgTraits<Team> {
  static constexpr ValueType kType = ValueType::Byte;
  static Team From(const Value& v) { return static_cast<Team>(v.get<uint8_t>()); }
};

}  // namespace sk
