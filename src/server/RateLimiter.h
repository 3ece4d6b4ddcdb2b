// RateLimiter: a token bucket per client and kind of request.
#pragma once

#include <algorithm>
#include <cstdint>

namespace sk::server {

class RateLimiter {
 public:
  RateLimiter() = default;
  // `perSecond` tokens a second, at most `perSecond` saved up (one second of burst).
  explicit RateLimiter(int perSecond) : m_rate(perSecond), m_tokens(perSecond) {}

  // Takes one token at time `nowUs`; false when the bucket is empty.
  bool Take(uint64_t nowUs) {
    if (m_rate <= 0) return true;  // 0 = unlimited
    if (nowUs > m_lastUs) {
      m_tokens = std::min<double>(m_rate, m_tokens + static_cast<double>(nowUs - m_lastUs) * m_rate / 1e6);
      m_lastUs = nowUs;
    }
    if (m_tokens < 1) return false;
    m_tokens -= 1;
    return true;
  }

 private:
  int m_rate = 0;
  double m_tokens = 0;
  uint64_t m_lastUs = 0;
};

}  // namespace sk::server
