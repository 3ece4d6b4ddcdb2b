// StreamHold: the state-stream frames a server transport holds back for a peer that has too much
// waiting. Only the newest frame of each stream (a view) is worth sending late, so a newer frame
// replaces the one it supersedes; past its byte bound the oldest go. Released in arrival order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace sk::net {

class StreamHold {
 public:
  static constexpr size_t kMaxBytes = 64 * 1024;

  // Keeps `frame` as the newest of `stream`. Returns how many held frames it dropped: the one it
  // supersedes, and the oldest while the hold is past its bound.
  size_t Hold(uint32_t stream, std::span<const uint8_t> frame);
  // Hands every held frame to `send`, oldest first, and forgets them. Taken out first: sending may
  // end the peer's connection, which clears the hold.
  template <class Send>
  void Release(Send&& send) {
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> frames;
    frames.reserve(m_frames.size());
    for (auto& [stream, f] : m_frames) frames.emplace_back(f.arrival, std::move(f.bytes));
    Clear();
    std::sort(frames.begin(), frames.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (auto& [arrival, bytes] : frames) send(std::span<const uint8_t>(bytes));
  }
  void Clear();
  // How long a peer's held frames wait with a send gather of `gatherUs` and a stream hold of
  // `holdUs` (the longer of the two). A hold longer than the gather ends for each peer at one of
  // eight moments in its second half, by `peer`: the updates of a room reach all its members in
  // the same round, and held as long each they would all leave in one round again, a round far
  // longer than the others that every call arriving meanwhile would wait for.
  static uint64_t WaitUs(uint64_t gatherUs, uint64_t holdUs, uint32_t peer) {
    if (holdUs <= gatherUs) return gatherUs;
    return holdUs - (holdUs - gatherUs) * (peer % 8) / 16;
  }
  bool empty() const { return m_frames.empty(); }
  size_t bytes() const { return m_bytes; }
  size_t frames() const { return m_frames.size(); }

 private:
  struct Frame {
    uint64_t arrival = 0;
    std::vector<uint8_t> bytes;
  };
  std::unordered_map<uint32_t, Frame> m_frames;
  size_t m_bytes = 0;
  uint64_t m_arrivals = 0;
};

}  // namespace sk::net
