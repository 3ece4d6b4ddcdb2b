// The one clock of a load run: senders stamp with it, receivers read it, so a relay's latency is a
// difference on one clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace sk::apps {

inline uint64_t LoadNowUs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace sk::apps
