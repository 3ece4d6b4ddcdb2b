// ByteWriter and ByteReader: the little-endian byte stream under every wire message and state
// stream. The reader never reads past its end; the first failure sticks and carries a reason.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sk {

// Turns numbers, strings and byte blocks into a flat byte sequence and back. The writer appends to
// its own vector or to one the caller supplies, and the reader moves a position through a span it
// does not own. No type tags are stored, so reads must follow the order and widths of the writes.
// Every read passes through Need, and after the first failure all later reads return false, so a
// caller may run several reads and test ok() once.
class ByteWriter {
 public:
  ByteWriter() = default;
  explicit ByteWriter(std::vector<uint8_t>& external) : m_out(&external) {}

  void U8(uint8_t v) { buf().push_back(v); }
  void Bool(bool v) { U8(v ? 1 : 0); }
  void U16(uint16_t v) { Raw(&v, 2); }
  void U32(uint32_t v) { Raw(&v, 4); }
  void U64(uint64_t v) { Raw(&v, 8); }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void F32(float v) {
    uint32_t bits;
    // Copies the bit pattern without converting the number: 1.0f becomes 0x3F800000 and goes out
    // as 00 00 80 3F.
    std::memcpy(&bits, &v, 4);
    U32(bits);
  }
  // Unsigned LEB128: small counts and lengths take one byte.
  void VarU32(uint32_t v) {
    while (v >= 0x80) {
      // Sends the low seven bits, with the high bit saying that more follow. For 300 (0x12C) this
      // writes AC, the shift leaves 2, and the last byte is 02.
      U8(static_cast<uint8_t>(v | 0x80));
      v >>= 7;
    }
    U8(static_cast<uint8_t>(v));
  }
  void String(std::string_view s) {
    VarU32(static_cast<uint32_t>(s.size()));
    Raw(s.data(), s.size());
  }
  void Bytes(std::span<const uint8_t> b) {
    VarU32(static_cast<uint32_t>(b.size()));
    Raw(b.data(), b.size());
  }
  void Raw(const void* p, size_t n) {
    auto& b = buf();
    const auto* c = static_cast<const uint8_t*>(p);
    b.insert(b.end(), c, c + n);
  }

  size_t size() const { return buf().size(); }
  const std::vector<uint8_t>& data() const { return buf(); }
  std::vector<uint8_t>& data() { return buf(); }
  void Clear() { buf().clear(); }

 private:
  // Choosing the buffer on each call, rather than keeping a pointer to m_own, lets a copied writer
  // use its own vector. An external vector must outlive the writer.
  std::vector<uint8_t>& buf() { return m_out ? *m_out : m_own; }
  const std::vector<uint8_t>& buf() const { return m_out ? *m_out : m_own; }
  std::vector<uint8_t> m_own;
  std::vector<uint8_t>* m_out = nullptr;
};

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> data) : m_data(data) {}

  bool ok() const { return m_error.empty(); }
  const std::string& error() const { return m_error; }
  size_t remaining() const { return m_data.size() - m_pos; }
  size_t position() const { return m_pos; }
  bool AtEnd() const { return m_pos == m_data.size(); }

  // Records the first failure; later reads all fail quietly.
  bool Fail(std::string why) {
    // m_error doubles as the failure flag, so the reason must not be empty.
    if (m_error.empty()) m_error = std::move(why);
    // Jumping to the end stops loops that run until AtEnd. AtEnd is therefore also true after a
    // failure, and only ok() tells the two apart.
    m_pos = m_data.size();
    return false;
  }

  bool U8(uint8_t& v) {
    if (!Need(1)) return false;
    v = m_data[m_pos++];
    return true;
  }
  bool Bool(bool& v) {
    uint8_t b;
    if (!U8(b)) return false;
    if (b > 1) return Fail("bool byte " + std::to_string(b) + " is neither 0 nor 1");
    v = b == 1;
    return true;
  }
  bool U16(uint16_t& v) { return Raw(&v, 2); }
  bool U32(uint32_t& v) { return Raw(&v, 4); }
  bool U64(uint64_t& v) { return Raw(&v, 8); }
  bool I32(int32_t& v) {
    uint32_t u;
    if (!U32(u)) return false;
    v = static_cast<int32_t>(u);
    return true;
  }
  bool F32(float& v) {
    uint32_t bits;
    if (!U32(bits)) return false;
    std::memcpy(&v, &bits, 4);
    return true;
  }
  // Only finite floats: a NaN or infinite position, angle or damage is refused where it enters.
  bool FiniteF32(float& v) {
    if (!F32(v)) return false;
    // The non-finite number is already in v at this point, so callers must go by the return value.
    if (!std::isfinite(v)) return Fail("float is not finite");
    return true;
  }
  bool VarU32(uint32_t& v) {
    v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      uint8_t b;
      if (!U8(b)) return false;
      // The fifth byte can supply only bits 28 to 31, so its upper four bits must be clear. FF FF
      // FF FF 0F reads as 4294967295, while a final 10 fails.
      if (shift == 28 && (b & 0xF0)) return Fail("variable-length integer overflows 32 bits");
      v |= static_cast<uint32_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return true;
    }
    return Fail("variable-length integer longer than 5 bytes");
  }
  // Puts where the failure happened in front of its reason ("roomProperties: [2]: ...").
  void AddContext(std::string_view where) {
    // Call it from the innermost level outwards: adding "[2]" and then "roomProperties" gives
    // "roomProperties: [2]: ...". Without an error it does nothing, so it can't create one.
    if (!m_error.empty()) m_error = std::string(where) + ": " + m_error;
  }

  // A length-prefixed string of at most maxLength bytes.
  bool String(std::string& s, uint32_t maxLength) {
    uint32_t n;
    if (!VarU32(n)) return false;
    // The limit is tested before anything is allocated, and s keeps its old content on failure.
    if (n > maxLength)
      return Fail("string of " + std::to_string(n) + " bytes exceeds the limit of " + std::to_string(maxLength));
    if (!Need(n)) return false;
    s.assign(reinterpret_cast<const char*>(m_data.data() + m_pos), n);
    m_pos += n;
    return true;
  }
  bool Bytes(std::vector<uint8_t>& b, uint32_t maxLength) {
    uint32_t n;
    if (!VarU32(n)) return false;
    if (n > maxLength)
      return Fail("byte block of " + std::to_string(n) + " bytes exceeds the limit of " + std::to_string(maxLength));
    if (!Need(n)) return false;
    b.assign(m_data.begin() + m_pos, m_data.begin() + m_pos + n);
    m_pos += n;
    return true;
  }
  bool Raw(void* p, size_t n) {
    if (!Need(n)) return false;
    std::memcpy(p, m_data.data() + m_pos, n);
    m_pos += n;
    return true;
  }
  // The next n bytes as a view, consumed.
  bool Span(std::span<const uint8_t>& out, size_t n) {
    if (!Need(n)) return false;
    // No bytes are copied, so the view is valid only as long as the buffer behind the reader.
    out = m_data.subspan(m_pos, n);
    m_pos += n;
    return true;
  }

 private:
  bool Need(size_t n) {
    // Needed even though Fail moves to the end, because a read of zero bytes would otherwise still
    // succeed there.
    if (!ok()) return false;
    // m_pos never exceeds the size, so the subtraction can't wrap, whereas m_pos + n could for a
    // huge n.
    if (m_data.size() - m_pos < n)
      return Fail("truncated: needed " + std::to_string(n) + " bytes at offset " + std::to_string(m_pos) + ", " +
                  std::to_string(m_data.size() - m_pos) + " left");
    return true;
  }

  std::span<const uint8_t> m_data;
  size_t m_pos = 0;
  std::string m_error;
};

}  // namespace sk
