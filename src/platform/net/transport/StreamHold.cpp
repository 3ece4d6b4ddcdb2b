// The held state-stream frames of one peer.
#include "platform/net/transport/StreamHold.h"

#include <algorithm>

namespace sk::net {

// Keeps one frame per stream and a running byte total that has to change together with the map; a
// rising arrival number tells which frame is oldest.
size_t StreamHold::Hold(uint32_t stream, std::span<const uint8_t> frame) {
  size_t dropped = 0;
  Frame& f = m_frames[stream];
  if (!f.bytes.empty()) {
    m_bytes -= f.bytes.size();
    ++dropped;
  }
  f.arrival = ++m_arrivals;
  f.bytes.assign(frame.begin(), frame.end());
  m_bytes += f.bytes.size();
  // The newest frame has the highest arrival, so a single 70 KiB one stays held alone.
  while (m_bytes > kMaxBytes && m_frames.size() > 1) {
    auto oldest = std::min_element(m_frames.begin(), m_frames.end(),
                                   [](const auto& a, const auto& b) { return a.second.arrival < b.second.arrival; });
    m_bytes -= oldest->second.bytes.size();
    m_frames.erase(oldest);
    ++dropped;
  }
  return dropped;
}

void StreamHold::Clear() {
  m_frames.clear();
  m_bytes = 0;
}

}  // namespace sk::net
