// MessageCodec: frames messages into packets and decodes packets back into messages, both driven by
// the declarations in Messages.h. A packet is a run of frames: [length varint][message id][fields].
// The decoder refuses unknown ids, messages of the wrong direction, oversized or truncated frames,
// bad field values and trailing bytes, and says which message and field was wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "platform/net/protocol/ByteStream.h"
#include "platform/net/protocol/Messages.h"

namespace sk::net {

class MessageCodec {
 public:
  // Whether the decoder would accept `msg`: every string, list and value within its declared bound,
  // every float finite. `why` names the message and field when not.
  template <class T>
  static bool Check(const T& msg, std::string& why) {
    wire::CheckVisitor vis{why};
    T::Fields(vis, msg);
    if (!vis.ok) why = std::string(T::kRecordName) + ": " + why;
    return vis.ok;
  }

  // Appends one frame holding `msg` to `out`. A message the decoder would refuse is not written:
  // false, with the reason in `why` when given, and `out` as it was.
  template <class T>
  static bool Encode(ByteWriter& out, const T& msg, std::string* why = nullptr) {
    std::string reason;
    if (!Check(msg, reason)) {
      if (why) *why = std::move(reason);
      return false;
    }
    return EncodeUnchecked(out, msg, why);
  }

  // Without the field checks (the frame limit still holds): what a faulty or hostile peer would send,
  // for tests and fuzzing of the decoder's side.
  template <class T>
  static bool EncodeUnchecked(ByteWriter& out, const T& msg, std::string* why = nullptr) {
    auto& buf = out.data();
    const size_t lengthAt = buf.size();
    buf.push_back(0);  // one length byte reserved; widened below for long messages
    buf.push_back(static_cast<uint8_t>(T::kId));
    wire::WriteVisitor vis{out};
    T::Fields(vis, msg);
    const size_t body = buf.size() - lengthAt - 1;
    if (body > kMaxMessageBytes) {
      buf.resize(lengthAt);
      if (why)
        *why = std::string(T::kRecordName) + ": frame of " + std::to_string(body) + " bytes exceeds the limit of " +
               std::to_string(kMaxMessageBytes);
      return false;
    }
    if (body < 0x80) {
      buf[lengthAt] = static_cast<uint8_t>(body);
      return true;
    }
    uint8_t prefix[5];
    size_t n = 0;
    uint32_t v = static_cast<uint32_t>(body);
    while (v >= 0x80) {
      prefix[n++] = static_cast<uint8_t>(v | 0x80);
      v >>= 7;
    }
    prefix[n++] = static_cast<uint8_t>(v);
    buf.insert(buf.begin() + static_cast<std::ptrdiff_t>(lengthAt) + 1, prefix + 1, prefix + n);
    buf[lengthAt] = prefix[0];
    return true;
  }

  // One frame, or nothing when the message is out of bounds.
  template <class T>
  static std::vector<uint8_t> EncodeOne(const T& msg, std::string* why = nullptr) {
    ByteWriter w;
    Encode(w, msg, why);
    return std::move(w.data());
  }

  // Reads the next frame of a packet into one of the Variant's alternatives. Returns false at the
  // end of the packet or on error (then reader.ok() is false and reader.error() says why).
  template <class Variant>
  static bool DecodeNext(ByteReader& packet, Variant& out) {
    if (packet.AtEnd() || !packet.ok()) return false;
    uint32_t length;
    if (!packet.VarU32(length)) return false;
    if (length == 0) return packet.Fail("empty frame");
    if (length > kMaxMessageBytes)
      return packet.Fail("frame of " + std::to_string(length) + " bytes exceeds the limit of " +
                         std::to_string(kMaxMessageBytes));
    std::span<const uint8_t> frame;
    if (!packet.Span(frame, length)) return false;
    ByteReader r(frame);
    uint8_t id = 0;
    r.U8(id);
    if (!DecodeById(r, id, out, std::make_index_sequence<std::variant_size_v<Variant>>{})) {
      packet.Fail(r.ok() ? "unknown message id " + std::to_string(id) + " for this direction" : r.error());
      return false;
    }
    return true;
  }

  // The handshake's fingerprint of the whole message table: ids, names, directions, channels,
  // requirements, field names, field types and bounds.
  static uint32_t ProtocolHash();
  // The fingerprint of a table in text form (FNV-1a); ProtocolHash is HashOf(DescribeProtocol()).
  static uint32_t HashOf(std::string_view table);
  // The table in text form, the input of ProtocolHash (for logs and docs).
  static std::string DescribeProtocol();

 private:
  template <class T>
  static bool DecodeBody(ByteReader& r, T& msg) {
    wire::ReadVisitor vis{r};
    T::Fields(vis, msg);
    if (r.ok() && !r.AtEnd()) r.Fail(std::to_string(r.remaining()) + " trailing bytes");
    if (!r.ok()) {
      r.AddContext(T::kRecordName);
      return false;
    }
    return true;
  }

  template <class Variant, size_t... I>
  static bool DecodeById(ByteReader& r, uint8_t id, Variant& out, std::index_sequence<I...>) {
    bool matched = false, ok = false;
    (
        [&] {
          using T = std::variant_alternative_t<I, Variant>;
          if (matched || static_cast<uint8_t>(T::kId) != id) return;
          matched = true;
          T msg{};
          ok = DecodeBody(r, msg);
          if (ok) out = std::move(msg);
        }(),
        ...);
    return matched && ok;
  }
};

}  // namespace sk::net
