// The one clock of a load run: senders stamp with it, receivers read it, so a relay's latency is a
// difference on one clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>

namespace sk::apps {

inline uint64_t LoadNowUs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// The send time a load message carries: the first 8 bytes of a state update, or the two int
// arguments of a call. 0 when there is none. Read by the players and by the timed server side.
template <class Msg>
uint64_t StampOf(const Msg& m) {
  uint64_t sent = 0;
  if constexpr (requires { m.data; }) {
    if (m.data.size() >= 8) std::memcpy(&sent, m.data.data(), 8);
  } else if constexpr (requires { m.args; }) {
    if (m.args.size() == 2 && m.args[0].template is<int32_t>() && m.args[1].template is<int32_t>())
      sent = (static_cast<uint64_t>(static_cast<uint32_t>(m.args[0].template get<int32_t>())) << 32) |
             static_cast<uint32_t>(m.args[1].template get<int32_t>());
  }
  return sent;
}

}  // namespace sk::apps
