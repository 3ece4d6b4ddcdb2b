// ServerStats: running counters of the room server, read by the status line, the load tool and tests.
#pragma once

#include <array>
#include <cstdint>

#include "platform/net/protocol/Messages.h"

namespace sk::server {

struct ServerStats {
  uint64_t messagesIn = 0;
  uint64_t messagesOut = 0;  // deliveries: one per message per recipient
  // State-stream updates the transport dropped for clients that had too much waiting (each
  // superseded by a newer update of its view, or the oldest past a bound); counted in messagesOut.
  uint64_t streamUpdatesShed = 0;
  uint64_t bytesIn = 0;
  uint64_t packetsIn = 0;
  uint64_t malformedPackets = 0;
  uint64_t refused = 0;  // every refused request, whatever the reason
  std::array<uint64_t, 32> refusedByOperation{};  // indexed by net::Operation
  std::array<uint64_t, 32> refusedByCode{};       // indexed by net::ErrorCode
  std::array<uint64_t, 32> droppedByCode{};       // disconnections by the server, by net::ErrorCode
  int clients = 0;
  int rooms = 0;

  // From a packet's arrival to the end of the round that answered or relayed it (microseconds): what
  // the server adds to a relay. Buckets are cumulative upper bounds, as a Prometheus histogram counts.
  static constexpr std::array<uint64_t, 12> kRelayLatencyBoundsUs = {50,    100,   250,   500,    1000,   2500,
                                                                     5000, 10000, 25000, 50000, 100000, 250000};
  std::array<uint64_t, kRelayLatencyBoundsUs.size()> relayLatencyBuckets{};  // at or below each bound
  uint64_t relayLatencyCount = 0;
  uint64_t relayLatencySumUs = 0;
  void ObserveRelayLatency(uint64_t us) {
    for (size_t i = 0; i < kRelayLatencyBoundsUs.size(); ++i)
      if (us <= kRelayLatencyBoundsUs[i]) relayLatencyBuckets[i]++;
    relayLatencyCount++;
    relayLatencySumUs += us;
  }

  uint64_t RefusedOf(net::Operation op) const { return refusedByOperation[static_cast<size_t>(op)]; }

  // The counters of a service's servers together (its lobby's and its workers'); a new counter is
  // summed here too.
  ServerStats& operator+=(const ServerStats& o) {
    messagesIn += o.messagesIn;
    messagesOut += o.messagesOut;
    streamUpdatesShed += o.streamUpdatesShed;
    bytesIn += o.bytesIn;
    packetsIn += o.packetsIn;
    malformedPackets += o.malformedPackets;
    refused += o.refused;
    for (size_t i = 0; i < refusedByOperation.size(); ++i) refusedByOperation[i] += o.refusedByOperation[i];
    for (size_t i = 0; i < refusedByCode.size(); ++i) refusedByCode[i] += o.refusedByCode[i];
    for (size_t i = 0; i < droppedByCode.size(); ++i) droppedByCode[i] += o.droppedByCode[i];
    clients += o.clients;
    rooms += o.rooms;
    for (size_t i = 0; i < relayLatencyBuckets.size(); ++i) relayLatencyBuckets[i] += o.relayLatencyBuckets[i];
    relayLatencyCount += o.relayLatencyCount;
    relayLatencySumUs += o.relayLatencySumUs;
    return *this;
  }
};

}  // namespace sk::server
