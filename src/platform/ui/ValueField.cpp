// Reading designer constants into Values.
#include "platform/ui/ValueField.h"

#include <limits>

#include "platform/core/Json.h"

namespace sk {

namespace {
// Reads a JSON constant into a typed Value. Load picks the type from the JSON kind, or from the
// single key of an object such as {"byte": 2}, and sends integers through LoadInteger, which
// checks them against the range of the target type. `out` is assigned only once the input has
// passed its checks, so a failed load leaves it unchanged.
bool LoadInteger(Value& out, const Json& j, LoadContext& ctx, long long lo, long long hi, bool asByte) {
  if (!j.is_number_integer()) return ctx.Fail("expected an integer, got " + json::Describe(j));
  // An unsigned number above `hi` is replaced by hi + 1, which fails the range check below.
  // Converted directly, 18446744073709551615 would wrap to -1 and pass as an int.
  const long long v = j.is_number_unsigned() && j.get<unsigned long long>() > static_cast<unsigned long long>(hi)
                          ? hi + 1
                          : j.get<long long>();
  if (v < lo || v > hi) return ctx.Fail(json::Describe(j) + " is out of range");
  out = asByte ? Value(static_cast<uint8_t>(v)) : Value(static_cast<int32_t>(v));
  return true;
}
}  // namespace

bool FieldTraits<Value>::Load(Value& out, const Json& j, LoadContext& ctx) {
  constexpr long long kIntMin = std::numeric_limits<int32_t>::min();
  constexpr long long kIntMax = std::numeric_limits<int32_t>::max();
  if (j.is_null()) {
    out = Value();
    return true;
  }
  if (j.is_boolean()) {
    out = Value(j.get<bool>());
    return true;
  }
  if (j.is_number_integer()) return LoadInteger(out, j, ctx, kIntMin, kIntMax, false);
  if (j.is_number_float()) {
    out = Value(j.get<float>());
    return true;
  }
  if (j.is_string()) {
    out = Value(j.get<std::string>());
    return true;
  }
  // The one key names the type; an empty object or one with more keys falls through to the general
  // error at the end.
  if (j.is_object() && j.size() == 1) {
    const std::string& kind = j.begin().key();
    const Json& v = j.begin().value();
    if (kind == "float") {
      // Whole numbers are accepted too, so {"float": 20} gives the float 20 where a bare 20 would
      // give an int.
      if (!v.is_number()) return ctx.Fail("\"float\" needs a number, got " + json::Describe(v));
      out = Value(v.get<float>());
      return true;
    }
    if (kind == "int") return LoadInteger(out, v, ctx, kIntMin, kIntMax, false);
    // 255 is the largest value accepted; 256 fails instead of wrapping to 0.
    if (kind == "byte") return LoadInteger(out, v, ctx, 0, 255, true);
    if (kind == "vector2") {
      Vector2 p;
      // Reads into a local, so a malformed vector does not leave `out` half written.
      if (!LoadVector2(p, v, ctx)) return false;
      out = Value(p);
      return true;
    }
    if (kind == "vector3") {
      Vector3 p;
      if (!LoadVector3(p, v, ctx)) return false;
      out = Value(p);
      return true;
    }
    return ctx.Fail("unknown constant kind \"" + kind + "\" (float, int, byte, vector2, vector3)");
  }
  return ctx.Fail("expected a constant (number, text, bool, null or {\"float\": 20}), got " + json::Describe(j));
}

}  // namespace sk
