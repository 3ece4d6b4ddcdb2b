// RoomProps: reading room property values through their text form.
#include "match/RoomProps.h"

namespace sk {

std::optional<float> RoomProps::AsFloat(const Value* value) {
  float f = 0;
  if (!value || value->isNone() || !ParseFloat(value->ToString(), f)) return std::nullopt;
  return f;
}

std::optional<int> RoomProps::AsInt(const Value* value) {
  int i = 0;
  if (!value || value->isNone() || !ParseInt(value->ToString(), i)) return std::nullopt;
  return i;
}

std::string RoomProps::AsText(const Value* value) {
  if (!value || value->isNone()) return {};
  return value->ToString();
}

}  // namespace sk
