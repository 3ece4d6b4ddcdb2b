// Designer constants as typed Values: how content writes the argument of an interface binding.
//   3 -> int, 2.5 -> float, {"float": 20} -> float 20, "TDM" -> string, true -> bool,
//   null -> no value, {"byte": 2}, {"vector2": [x, y]}, {"vector3": [x, y, z]}.
#pragma once

#include "platform/core/Value.h"
#include "platform/engine/Entity.h"

namespace sk {

template <>
struct FieldTraits<Value> : PlainFieldTraits<Value> {
  static constexpr const char* kName = "constant";
  static bool Load(Value& out, const Json& j, LoadContext& ctx);
};

}  // namespace sk
