// ServerStats: running counters of the room server, read by the status line, the load tool and tests.
#pragma once

#include <array>
#include <cstdint>

#include "platform/net/protocol/Messages.h"

namespace sk::server {

struct ServerStats {
  uint64_t messagesIn = 0;
  uint64_t messagesOut = 0;  // deliveries: one per message per recipient
  uint64_t bytesIn = 0;
  uint64_t packetsIn = 0;
  uint64_t malformedPackets = 0;
  uint64_t refused = 0;  // every refused request, whatever the reason
  std::array<uint64_t, 32> refusedByOperation{};  // indexed by net::Operation
  int clients = 0;
  int rooms = 0;

  uint64_t RefusedOf(net::Operation op) const { return refusedByOperation[static_cast<size_t>(op)]; }
};

}  // namespace sk::server
