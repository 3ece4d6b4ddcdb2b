// ServiceClients: the welcomed clients of a whole room service, its lobby and its workers together, so
// that the limit of clients bounds the service rather than each of its threads. A player moving
// between the lobby and a worker is counted once: it leaves the one before the other welcomes it. One
// that leaves a worker for the lobby holds a pass for a few seconds, so that a service at its limit
// does not shut a player out for leaving a room while a newcomer took the free place meanwhile.
// Every call may come from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace sk::server {

class ServiceClients {
 public:
  void Add(int delta) { m_welcomed.fetch_add(delta, std::memory_order_relaxed); }
  int welcomed() const { return m_welcomed.load(std::memory_order_relaxed); }

  // How long a pass lasts: a client back in the lobby shakes hands well within it.
  static constexpr uint64_t kPassUs = 5'000'000;
  // A worker's client (its host and nick name) went, on its way back to the lobby, at `nowUs`.
  void Returning(const std::string& host, const std::string& nickName, uint64_t nowUs);
  // The lobby's side: takes the pass of a client coming back; false when it holds none.
  bool TakeReturning(const std::string& host, const std::string& nickName, uint64_t nowUs);
  size_t passes() const;

 private:
  void Expire(uint64_t nowUs);
  static constexpr size_t kExpireAbove = 1024;

  std::atomic<int> m_welcomed{0};
  mutable std::mutex m_mutex;
  std::multimap<std::pair<std::string, std::string>, uint64_t> m_returning;  // (host, nick) -> until
};

}  // namespace sk::server
