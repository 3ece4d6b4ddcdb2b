// libFuzzer target: the wire decoder on arbitrary bytes, both directions. Whatever decodes must
// encode back to bytes that decode to the same frames (no value is silently changed on the way).
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/net/protocol/MessageCodec.h"

using namespace sk;
using namespace sk::net;

namespace {

template <class Variant>
void DecodeAll(std::span<const uint8_t> data) {
  ByteReader r(data);
  Variant m;
  while (MessageCodec::DecodeNext(r, m)) {
    ByteWriter w;
    std::visit([&](const auto& msg) { MessageCodec::Encode(w, msg); }, m);
    ByteReader again(w.data());
    Variant back;
    if (!MessageCodec::DecodeNext(again, back) || !again.AtEnd()) std::abort();
    ByteWriter w2;
    std::visit([&](const auto& msg) { MessageCodec::Encode(w2, msg); }, back);
    if (w2.data() != w.data()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodeAll<ClientMessage>({data, size});
  DecodeAll<ServerMessage>({data, size});
  Value v;
  ByteReader r({data, size});
  ValueCodec::Read(r, v);
  return 0;
}
