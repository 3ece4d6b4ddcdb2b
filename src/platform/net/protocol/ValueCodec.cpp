// Encoding and decoding of typed values.
#include "platform/net/protocol/ValueCodec.h"

#include <cmath>
#include <string>

namespace sk {

// Turns a typed value into a type byte plus payload and back. Write enforces no limits, so Check
// has to pass first if the other side's Read is to accept the bytes. Arrays recurse in all three
// functions, and Check and Read count the nesting from 0 through `depth`. Read takes its input as
// untrusted: it fails on the first bad byte, and `out` is assigned only once a value has been read
// whole.
void ValueCodec::Write(ByteWriter& w, const Value& v) {
  w.U8(static_cast<uint8_t>(v.type()));
  switch (v.type()) {
    case ValueType::None: break;
    case ValueType::Byte: w.U8(v.get<uint8_t>()); break;
    case ValueType::Bool: w.Bool(v.get<bool>()); break;
    case ValueType::Int: w.I32(v.get<int32_t>()); break;
    case ValueType::Float: w.F32(v.get<float>()); break;
    case ValueType::String: w.String(v.get<std::string>()); break;
    case ValueType::Vector2: {
      const auto& x = v.get<Vector2>();
      w.F32(x.x);
      w.F32(x.y);
      break;
    }
    case ValueType::Vector3: {
      const auto& x = v.get<Vector3>();
      w.F32(x.x);
      w.F32(x.y);
      w.F32(x.z);
      break;
    }
    case ValueType::Quaternion: {
      const auto& q = v.get<Quaternion>();
      w.F32(q.x);
      w.F32(q.y);
      w.F32(q.z);
      w.F32(q.w);
      break;
    }
    case ValueType::Player: w.I32(v.get<PlayerId>().actor); break;
    case ValueType::Array: {
      const auto& a = v.get<Value::Array>();
      w.VarU32(static_cast<uint32_t>(a.size()));
      // Elements carry their own type byte, so one array can mix types; two Byte elements take
      // four bytes after the count.
      for (const auto& e : a) Write(w, e);
      break;
    }
  }
}

bool ValueCodec::Check(const Value& v, std::string& why, int depth) {
  // Sets `why` at the first NaN or infinity, naming the whole value's type rather than the
  // component.
  const auto finite = [&](std::initializer_list<float> fs) {
    for (float f : fs)
      if (!std::isfinite(f)) {
        why = std::string(ValueTypeName(v.type())) + " value is not finite";
        return false;
      }
    return true;
  };
  switch (v.type()) {
    case ValueType::Float: return finite({v.get<float>()});
    case ValueType::Vector2: return finite({v.get<Vector2>().x, v.get<Vector2>().y});
    case ValueType::Vector3: return finite({v.get<Vector3>().x, v.get<Vector3>().y, v.get<Vector3>().z});
    case ValueType::Quaternion: {
      const auto& q = v.get<Quaternion>();
      return finite({q.x, q.y, q.z, q.w});
    }
    case ValueType::String:
      if (v.get<std::string>().size() <= kMaxStringBytes) return true;
      why = "string value of " + std::to_string(v.get<std::string>().size()) + " bytes exceeds the limit of " +
            std::to_string(kMaxStringBytes);
      return false;
    case ValueType::Array: {
      // The outermost array has depth 0, so with a limit of 4 the depths 0 to 3 pass: four arrays
      // may nest and a fifth is refused. Plain values inside the fourth are fine, as only arrays
      // test the depth. Read applies the same test, and the two must change together.
      if (depth >= kMaxDepth) {
        why = "value arrays nested deeper than " + std::to_string(kMaxDepth);
        return false;
      }
      const auto& a = v.get<Value::Array>();
      if (a.size() > kMaxArrayCount) {
        why = "array of " + std::to_string(a.size()) + " values exceeds the limit of " + std::to_string(kMaxArrayCount);
        return false;
      }
      for (const auto& e : a)
        if (!Check(e, why, depth + 1)) return false;
      return true;
    }
    // The remaining types have a fixed size and no forbidden values, so there is nothing to bound.
    default: return true;
  }
}

bool ValueCodec::Read(ByteReader& r, Value& out, int depth, Floats floats) {
  // One place picks the float rule for plain floats, vectors and quaternions alike.
  const auto f32 = [&](float& f) { return floats == Floats::FiniteOnly ? r.FiniteF32(f) : r.F32(f); };
  uint8_t tag;
  if (!r.U8(tag)) return false;
  switch (static_cast<ValueType>(tag)) {
    case ValueType::None: out = Value(); return true;
    case ValueType::Byte: {
      uint8_t b;
      if (!r.U8(b)) return false;
      out = Value(b);
      return true;
    }
    case ValueType::Bool: {
      bool b;
      if (!r.Bool(b)) return false;
      out = Value(b);
      return true;
    }
    case ValueType::Int: {
      int32_t i;
      if (!r.I32(i)) return false;
      out = Value(i);
      return true;
    }
    case ValueType::Float: {
      float f;
      if (!f32(f)) return false;
      out = Value(f);
      return true;
    }
    case ValueType::String: {
      std::string s;
      // The limit goes into the reader call, so an oversized string fails there; 4096 bytes pass,
      // 4097 do not.
      if (!r.String(s, kMaxStringBytes)) return false;
      out = Value(std::move(s));
      return true;
    }
    case ValueType::Vector2: {
      Vector2 v;
      if (!f32(v.x) || !f32(v.y)) return false;
      out = Value(v);
      return true;
    }
    case ValueType::Vector3: {
      Vector3 v;
      if (!f32(v.x) || !f32(v.y) || !f32(v.z)) return false;
      out = Value(v);
      return true;
    }
    case ValueType::Quaternion: {
      Quaternion q;
      if (!f32(q.x) || !f32(q.y) || !f32(q.z) || !f32(q.w)) return false;
      out = Value(q);
      return true;
    }
    case ValueType::Player: {
      int32_t a;
      if (!r.I32(a)) return false;
      out = Value(PlayerId{a});
      return true;
    }
    case ValueType::Array: {
      // Tested before the count is read, which bounds the recursion whatever the packet claims.
      if (depth >= kMaxDepth) return r.Fail("value arrays nested deeper than " + std::to_string(kMaxDepth));
      uint32_t n;
      if (!r.VarU32(n)) return false;
      if (n > kMaxArrayCount)
        return r.Fail("array of " + std::to_string(n) + " values exceeds the limit of " +
                      std::to_string(kMaxArrayCount));
      // Each element takes at least its type byte: refuse counts the packet cannot hold
      // before reserving memory for them.
      if (n > r.remaining()) return r.Fail("array of " + std::to_string(n) + " values is longer than its packet");
      Value::Array a;
      // At most 256 entries here, since both count checks have passed.
      a.reserve(n);
      for (uint32_t i = 0; i < n; ++i) {
        Value e;
        // Passes `floats` on, so elements follow the same float rule as the outer value. A failed
        // element drops the whole array and leaves `out` untouched.
        if (!Read(r, e, depth + 1, floats)) return false;
        a.push_back(std::move(e));
      }
      out = Value(std::move(a));
      return true;
    }
  }
  // Reached only for a type byte that matches no case, since each case above returns.
  return r.Fail("unknown value type " + std::to_string(tag));
}

}  // namespace sk
