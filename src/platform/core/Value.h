// Typed values: remote-call arguments, room and player properties, named-message arguments.
// One closed set of types, so a float written as 20 stays a float on every peer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/Math.h"

namespace sk {

// A player of a room on the wire: its actor number (0 = nobody).
struct PlayerId {
  int32_t actor = 0;
  constexpr bool operator==(const PlayerId&) const = default;
};

enum class ValueType : uint8_t {
  None = 0,
  Byte,
  Bool,
  Int,
  Float,
  String,
  Vector2,
  Vector3,
  Quaternion,
  Player,
  Array,  // a list of values, each with its own type
};

// "int", "float", "vector3", ... for error messages ("expected int, got float").
const char* ValueTypeName(ValueType t);

class Value {
 public:
  using Array = std::vector<Value>;

  Value() = default;
  Value(uint8_t v) : m_v(v) {}
  Value(bool v) : m_v(v) {}
  Value(int32_t v) : m_v(v) {}
  Value(float v) : m_v(v) {}
  Value(double v) : m_v(static_cast<float>(v)) {}
  Value(std::string v) : m_v(std::move(v)) {}
  Value(const char* v) : m_v(std::string(v)) {}
  Value(std::string_view v) : m_v(std::string(v)) {}
  Value(Vector2 v) : m_v(v) {}
  Value(Vector3 v) : m_v(v) {}
  Value(Quaternion v) : m_v(v) {}
  Value(PlayerId v) : m_v(v) {}
  Value(Array v) : m_v(std::move(v)) {}

  ValueType type() const { return static_cast<ValueType>(m_v.index()); }
  bool isNone() const { return m_v.index() == 0; }

  template <class T>
  bool is() const { return std::holds_alternative<T>(m_v); }
  // The stored value; precondition: is<T>().
  template <class T>
  const T& get() const { return std::get<T>(m_v); }
  template <class T>
  const T* tryGet() const { return std::get_if<T>(&m_v); }

  bool operator==(const Value& o) const { return m_v == o.m_v; }

  // For logs and tests: 20 (int), 20.0f shows as "20" and 0.5f as "0.5" (see FormatFloat), True/False,
  // a string as is, (1, 2, 3), #3 for a player, [a, b] for an array, None for no value.
  std::string ToString() const;

 private:
  std::variant<std::monostate, uint8_t, bool, int32_t, float, std::string, Vector2, Vector3, Quaternion,
               PlayerId, Array>
      m_v;
};

// The shortest text that reads back as the same float: 20 -> "20", 0.5 -> "0.5", 1e20 -> "1E+20";
// plain digits for exponents -5..14, "NaN", "Infinity", "-Infinity".
std::string FormatFloat(float v);

// Whole-string parses: optional surrounding spaces and tabs, nothing else after the number. False (and
// `out` untouched) for empty text, trailing garbage, overflow, or a float that is not finite.
bool ParseInt(std::string_view text, int& out);
bool ParseFloat(std::string_view text, float& out);

}  // namespace sk
