// Text forms of typed values, and the strict number parsers shared by content, settings and input fields.
#include "platform/core/Value.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace sk {

// A number outside the enum, possible through a cast, matches no case and ends at "unknown".
const char* ValueTypeName(ValueType t) {
  switch (t) {
    case ValueType::None: return "none";
    case ValueType::Byte: return "byte";
    case ValueType::Bool: return "bool";
    case ValueType::Int: return "int";
    case ValueType::Float: return "float";
    case ValueType::String: return "string";
    case ValueType::Vector2: return "vector2";
    case ValueType::Vector3: return "vector3";
    case ValueType::Quaternion: return "quaternion";
    case ValueType::Player: return "player";
    case ValueType::Array: return "array";
  }
  return "unknown";
}

std::string FormatFloat(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";

  // Shortest round-trip digits in scientific form, e.g. "-1.25e+02", then laid out like the designers
  // expect to read them.
  char buf[32];
  // The longest finite float, such as -1.17549435e-38, takes 15 characters, so the buffer cannot
  // run out and the error code needs no check.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, res.ptr - buf);
  std::string out;
  if (sci.front() == '-') {
    // With the sign written first, the rest works on the magnitude alone; negative zero comes out
    // as "-0".
    out += '-';
    sci.remove_prefix(1);
  }
  const size_t ePos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, ePos))
    if (c != '.') digits += c;
  int exponent = 0;
  // from_chars accepts a '-' but no '+', so the plus of "e+02" has to be stepped over.
  std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);

  if (exponent >= -5 && exponent < 15) {
    if (exponent >= 0) {
      const size_t intLen = size_t(exponent) + 1;
      // 1250 arrives as digits "125" with exponent 3: four integer places, so one zero is
      // appended. 12.5 has the same digits with exponent 1, and its point goes after the second.
      if (digits.size() <= intLen) {
        out += digits;
        out.append(intLen - digits.size(), '0');
      } else {
        out += digits.substr(0, intLen);
        out += '.';
        out += digits.substr(intLen);
      }
    } else {
      out += "0.";
      // 0.00125 has exponent -3, so two zeros stand between the point and "125".
      out.append(size_t(-exponent - 1), '0');
      out += digits;
    }
    return out;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += exponent < 0 ? "E-" : "E+";
  const int a = exponent < 0 ? -exponent : exponent;
  // The exponent gets at least two digits: 1.5e-7 becomes "1.5E-07".
  if (a < 10) out += '0';
  out += std::to_string(a);
  return out;
}

namespace {

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// from_chars takes no leading '+'; accept one when a digit or '.' follows.
std::string_view SkipPlus(std::string_view s) {
  // A sign after the plus keeps the plus in place, so "+-5" fails in from_chars instead of reading
  // as -5. A lone "+" fails the same way.
  if (s.size() > 1 && s.front() == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  return s;
}

}  // namespace

bool ParseInt(std::string_view text, int& out) {
  const std::string_view s = SkipPlus(TrimSpaces(text));
  if (s.empty()) return false;
  int v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops quietly at the first character it cannot use, so "12a" is caught only by
  // comparing the end pointer. Parsing into a local keeps `out` untouched on failure.
  if (ec != std::errc() || ptr != s.data() + s.size()) return false;
  out = v;
  return true;
}

bool ParseFloat(std::string_view text, float& out) {
  const std::string_view s = SkipPlus(TrimSpaces(text));
  if (s.empty()) return false;
  float v = 0;
  // The general format takes both plain and exponent notation, so finite results of FormatFloat
  // such as "1E+20" read back.
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // from_chars also accepts "inf" and "nan" as valid numbers, hence the separate check for a
  // finite result.
  if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

namespace {

// Holds one overload for each alternative of Value's variant; a new alternative needs its own here
// as well as a ValueType entry at the same position, because type() is cast from the variant's
// index.
struct ToStringVisitor {
  std::string operator()(std::monostate) const { return "None"; }
  std::string operator()(uint8_t v) const { return std::to_string(int(v)); }
  std::string operator()(bool v) const { return v ? "True" : "False"; }
  std::string operator()(int32_t v) const { return std::to_string(v); }
  std::string operator()(float v) const { return FormatFloat(v); }
  std::string operator()(const std::string& v) const { return v; }
  std::string operator()(const Vector2& v) const { return "(" + FormatFloat(v.x) + ", " + FormatFloat(v.y) + ")"; }
  std::string operator()(const Vector3& v) const {
    return "(" + FormatFloat(v.x) + ", " + FormatFloat(v.y) + ", " + FormatFloat(v.z) + ")";
  }
  std::string operator()(const Quaternion& q) const {
    return "(" + FormatFloat(q.x) + ", " + FormatFloat(q.y) + ", " + FormatFloat(q.z) + ", " + FormatFloat(q.w) + ")";
  }
  std::string operator()(const PlayerId& p) const { return "#" + std::to_string(p.actor); }
  std::string operator()(const Value::Array& a) const {
    std::string out = "[";
    for (size_t i = 0; i < a.size(); ++i) {
      if (i) out += ", ";
      // Elements go back through Value::ToString, so nested arrays come out as [1, [2, 3]].
      out += a[i].ToString();
    }
    return out + "]";
  }
};

}  // namespace

std::string Value::ToString() const { return std::visit(ToStringVisitor{}, m_v); }

}  // namespace sk
