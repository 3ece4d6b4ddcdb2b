/*
 * Carries UDP datagrams between players' sockets and service addresses, losing some and delaying
 * others. Route opens a pair of loopback sockets per client and service address; ReadSide drains a
 * socket into the shared m_buffer and gives each datagram to Take, which drops it, queues it in
 * m_held or hands it straight to Pass. There is no thread or timer here: a held datagram leaves
 * when the caller runs Pump at or after its due time, or ReleaseAll. Nothing locks, so a relay
 * belongs to one thread at a time.
 */
#include "apps/load/LinkRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace sk::apps {

namespace {

// A non-blocking UDP socket on 127.0.0.1 at a port the system picks; -1 when it cannot be opened.
int OpenLocalSocket(uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Room for a burst: a round of the service can send each player of a thread a datagram at once.
  const int buffer = 4 * 1024 * 1024;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  // The port in `a` is still 0, so bind picks a free one; getsockname then writes the choice back
  // into `a` for the caller.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

}  // namespace

LinkRelay::LinkRelay(const LinkConditions& conditions, uint64_t seed) : m_conditions(conditions), m_random(seed) {
  const double share = std::clamp(conditions.lossPercent / 100.0, 0.0, 1.0);
  // Loss as a share of the 64-bit range: 50 % gives 2^63, so half of the draws fall below it. A
  // full share would be 2^64, which does not fit the integer, hence the separate case.
  m_lossThreshold = share >= 1.0 ? UINT64_MAX : static_cast<uint64_t>(std::ldexp(share, 64));
  // Larger than the biggest UDP payload over IPv4 (65507 bytes), so recvfrom cuts nothing off.
  m_buffer.resize(64 * 1024);
}

LinkRelay::~LinkRelay() {
  for (Path& p : m_paths) {
    if (p.front >= 0) close(p.front);
    if (p.back >= 0) close(p.back);
  }
}

bool LinkRelay::Route(uint32_t ipv4, uint16_t port, uint16_t& localPort, std::string& error, uint32_t client) {
  for (const Path& p : m_paths)
    if (p.serviceIp == ipv4 && p.servicePort == port && p.client == client) {
      localPort = p.frontPort;
      return true;
    }
  Path p;
  p.serviceIp = ipv4;
  p.servicePort = port;
  p.client = client;
  uint16_t backPort = 0;
  p.front = OpenLocalSocket(p.frontPort);
  p.back = p.front >= 0 ? OpenLocalSocket(backPort) : -1;
  // `back` stays -1 when the front failed, so one test covers both. A front already open is closed
  // here because the destructor closes just the sockets in m_paths.
  if (p.back < 0) {
    if (p.front >= 0) close(p.front);
    error = std::string("cannot open the link relay's UDP sockets on 127.0.0.1: ") + std::strerror(errno);
    return false;
  }
  localPort = p.frontPort;
  // Paths are only ever appended, so the index a Held keeps stays right when the vector grows; a
  // pointer would not.
  m_paths.push_back(p);
  return true;
}

void LinkRelay::AppendPollFds(std::vector<pollfd>& fds) const {
  for (const Path& p : m_paths) {
    fds.push_back({p.front, POLLIN, 0});
    fds.push_back({p.back, POLLIN, 0});
  }
}

void LinkRelay::Pump(uint64_t nowUs) {
  for (uint32_t i = 0; i < m_paths.size(); ++i) {
    ReadSide(i, true, nowUs);
    ReadSide(i, false, nowUs);
  }
  while (!m_held.empty() && m_held.top().dueUs <= nowUs) {
    const Held& h = m_held.top();
    // `h` refers into the queue, so the bytes must be sent before pop destroys them.
    Pass(m_paths[h.path], h.toService, h.bytes.data(), h.bytes.size());
    m_held.pop();
  }
}

// Sends in the same order as Pump but does not read the sockets: what arrived since the last Pump
// stays there.
void LinkRelay::ReleaseAll() {
  while (!m_held.empty()) {
    const Held& h = m_held.top();
    Pass(m_paths[h.path], h.toService, h.bytes.data(), h.bytes.size());
    m_held.pop();
  }
}

void LinkRelay::ReadSide(uint32_t index, bool front, uint64_t nowUs) {
  Path& p = m_paths[index];
  for (;;) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = recvfrom(front ? p.front : p.back, m_buffer.data(), m_buffer.size(), 0,
                               reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return;  // nothing more (EAGAIN), or an error the next round meets again
    const uint32_t ip = ntohl(from.sin_addr.s_addr);
    const uint16_t port = ntohs(from.sin_port);
    if (front) {
      p.playersIp = ip;  // one client socket per path: one address
      p.playersPort = port;
    } else if (ip != p.serviceIp || port != p.servicePort) {
      continue;  // not from the service this path leads to
    }
    Take(index, front, m_buffer.data(), static_cast<size_t>(n), nowUs);
  }
}

void LinkRelay::Take(uint32_t path, bool toService, const uint8_t* data, size_t size, uint64_t nowUs) {
  // The loss draw comes before the jitter draw, and a lost datagram draws no jitter. Changing this
  // order changes the sequence a seed gives.
  if (m_lossThreshold && m_random.NextU64() < m_lossThreshold) {
    ++m_dropped;
    return;
  }
  uint64_t delay = m_conditions.delayUs;
  // The + 1 makes the upper end reachable: a jitter of 2000 adds 0 to 2000 us.
  if (m_conditions.jitterUs) delay += m_random.NextU64() % (m_conditions.jitterUs + 1);
  if (delay == 0) return Pass(m_paths[path], toService, data, size);
  // The bytes are copied because the next recvfrom overwrites m_buffer. m_order breaks ties, so
  // datagrams due at the same microsecond leave in the order they came.
  m_held.push(Held{nowUs + delay, m_order++, path, toService, std::vector<uint8_t>(data, data + size)});
}

// Each leg leaves from the socket its receiver talks to: players get answers from the front port
// they sent to, and the service sees one back port per path.
void LinkRelay::Pass(const Path& p, bool toService, const uint8_t* data, size_t size) {
  if (!toService && p.playersPort == 0) return;  // the players never spoke: nowhere to pass it to
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(toService ? p.serviceIp : p.playersIp);
  to.sin_port = htons(toService ? p.servicePort : p.playersPort);
  // A full socket buffer loses the datagram, as a congested link would.
  sendto(toService ? p.back : p.front, data, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  // Counts attempts, whatever sendto returned; m_dropped holds just the random losses of Take.
  ++m_passed;
}

}  // namespace sk::apps
