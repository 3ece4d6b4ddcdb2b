// TransportEvent: what a transport reports from Poll (a peer connected, left, or sent a packet).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "platform/net/protocol/Messages.h"

namespace sk::net {

using PeerId = uint32_t;

struct TransportEvent {
  enum class Type : uint8_t { Connected, Disconnected, Received };
  Type type = Type::Received;
  PeerId peer = 0;  // always 0 on a client transport: its one peer is the server
  Channel channel = Channel::Reliable;
  std::span<const uint8_t> data;  // valid only during the callback
  std::string_view reason;        // Disconnected by the transport itself: why ("" otherwise)
};

using TransportEventHandler = std::function<void(const TransportEvent&)>;

// Per-peer send buffers are flushed into a packet once they reach these sizes, so unreliable packets
// stay under a typical path MTU and reliable ones under the decoder's packet limit.
constexpr size_t kUnreliableBatchBytes = 1200;
constexpr size_t kReliableBatchBytes = 32 * 1024;

}  // namespace sk::net
