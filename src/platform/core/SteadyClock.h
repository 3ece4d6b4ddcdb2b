// The one steady clock the services read by default (a Runtime's net client, the room server, the
// loopback network), in microseconds; each of them can be handed another clock for tests.
#pragma once

#include <chrono>
#include <cstdint>

namespace sk {

inline uint64_t SteadyMicros() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace sk
