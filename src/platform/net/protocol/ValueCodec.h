// ValueCodec: typed values on the wire. One type byte, then the payload in the type's own form,
// so a float written as 20 arrives as a float and a byte as a byte.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/Value.h"
#include "platform/net/protocol/ByteStream.h"

namespace sk {

class ValueCodec {
 public:
  static constexpr uint32_t kMaxStringBytes = 4096;
  static constexpr uint32_t kMaxArrayCount = 256;
  static constexpr int kMaxDepth = 4;

  static void Write(ByteWriter& w, const Value& v);
  // Fails the reader (with the reason) on an unknown type byte, an oversized string or array,
  // nesting deeper than kMaxDepth, or a truncated payload.
  // Floats must be finite (messages); a state stream reads them as they are and drops the value itself.
  enum class Floats : uint8_t { FiniteOnly, AsTheyAre };
  static bool Read(ByteReader& r, Value& out, int depth = 0, Floats floats = Floats::FiniteOnly);
  // Whether Read would accept what Write makes of `v`: the same bounds, and finite floats.
  static bool Check(const Value& v, std::string& why, int depth = 0);
};

}  // namespace sk
