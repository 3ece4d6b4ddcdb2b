// LinkRelay: the link conditions of one player thread. The thread's players reach each service
// address through a pair of local UDP sockets; the relay drops some of the datagrams passing each way
// and holds the others for a delay plus a random jitter before passing them on. It works against any
// server (nothing changes on the service's side), and with one seed the losses and delays come in the
// same sequence.
#pragma once

#include <poll.h>

#include <cstdint>
#include <queue>
#include <string>
#include <vector>

#include "platform/core/Random.h"

namespace sk::apps {

struct LinkConditions {
  double lossPercent = 0;  // of the datagrams, each way
  uint64_t delayUs = 0;    // each datagram is held at least this long, each way
  uint64_t jitterUs = 0;   // and up to this much more, drawn for each datagram
};

class LinkRelay {
 public:
  LinkRelay(const LinkConditions& conditions, uint64_t seed);
  ~LinkRelay();
  LinkRelay(const LinkRelay&) = delete;
  LinkRelay& operator=(const LinkRelay&) = delete;

  // The 127.0.0.1 port through which the players of one socket (`client`: the caller's number for
  // it) reach ipv4:port (host byte order), opened on first use; false with the reason in `error`
  // when no socket could be opened. Each client socket has its own path, so answers find their way
  // back to it.
  bool Route(uint32_t ipv4, uint16_t port, uint16_t& localPort, std::string& error, uint32_t client = 0);

  // The relay's sockets, to wait on beside the players' own (events POLLIN).
  void AppendPollFds(std::vector<pollfd>& fds) const;
  // Reads what arrived on every socket and passes on what is due at `nowUs` (microseconds on the
  // clock of the caller's NowUs).
  void Pump(uint64_t nowUs);
  // When the next held datagram is due (UINT64_MAX: none is held).
  uint64_t NextDueUs() const { return m_held.empty() ? UINT64_MAX : m_held.top().dueUs; }
  // Passes on everything still held, due or not (goodbyes at the end of a run).
  void ReleaseAll();

  uint64_t passed() const { return m_passed; }
  uint64_t dropped() const { return m_dropped; }

 private:
  struct Path {
    int front = -1;  // the players' side: they send here, and receive from here
    int back = -1;   // the service's side
    uint32_t serviceIp = 0;
    uint16_t servicePort = 0, frontPort = 0;
    uint32_t client = 0;
    uint32_t playersIp = 0;  // where the client socket's datagrams came from (learned from them)
    uint16_t playersPort = 0;
  };
  struct Held {
    uint64_t dueUs = 0, order = 0;
    uint32_t path = 0;
    bool toService = false;
    std::vector<uint8_t> bytes;
    bool operator>(const Held& other) const { return dueUs != other.dueUs ? dueUs > other.dueUs : order > other.order; }
  };

  void Take(uint32_t path, bool toService, const uint8_t* data, size_t size, uint64_t nowUs);
  void Pass(const Path& path, bool toService, const uint8_t* data, size_t size);
  void ReadSide(uint32_t path, bool front, uint64_t nowUs);

  LinkConditions m_conditions;
  Random m_random;
  uint64_t m_lossThreshold = 0;  // a draw below it loses the datagram
  std::vector<Path> m_paths;
  std::priority_queue<Held, std::vector<Held>, std::greater<>> m_held;
  uint64_t m_order = 0, m_passed = 0, m_dropped = 0;
  std::vector<uint8_t> m_buffer;
};

}  // namespace sk::apps
