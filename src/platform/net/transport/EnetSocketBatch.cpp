// Batched datagram reads and sends of a server socket, and the two ENet socket calls that route to them.
#include "platform/net/transport/EnetSocketBatch.h"

#include <dlfcn.h>
#include <enet/enet.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sk::net {

namespace {

thread_local EnetSocketBatch* t_active = nullptr;

using SendCall = int (*)(ENetSocket, const ENetAddress*, const ENetBuffer*, size_t);
using ReceiveCall = int (*)(ENetSocket, ENetAddress*, ENetBuffer*, size_t);

// The library's own function of that name (the next definition after this program's).
template <class Call>
Call LibraryCall(const char* name) {
  void* found = dlsym(RTLD_NEXT, name);
  if (!found) {
    std::fprintf(stderr, "fatal: ENet's %s is not in a loaded library (%s)\n", name, dlerror());
    std::abort();
  }
  return reinterpret_cast<Call>(found);
}

// A header of one datagram of a batch, afresh before each call (the kernel writes into it).
void PointAt(mmsghdr& header, sockaddr_in& address, iovec& vector) {
  header = {};
  header.msg_hdr.msg_name = &address;
  header.msg_hdr.msg_namelen = sizeof(sockaddr_in);
  header.msg_hdr.msg_iov = &vector;
  header.msg_hdr.msg_iovlen = 1;
}

size_t TotalBytes(const ENetBuffer* buffers, size_t count) {
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) n += buffers[i].dataLength;
  return n;
}

}  // namespace

EnetSocketBatch::EnetSocketBatch(int socket) : m_socket(socket), m_in(kDatagrams), m_out(kDatagrams) {
  for (size_t i = 0; i < kDatagrams; ++i) {
    m_inVectors[i] = {m_in[i].data(), kDatagramBytes};
    m_outVectors[i] = {m_out[i].data(), 0};
  }
}

EnetSocketBatch* EnetSocketBatch::Current() { return t_active; }

EnetSocketBatch::Active::Active(EnetSocketBatch& batch) : m_batch(batch), m_outer(t_active) { t_active = &batch; }

EnetSocketBatch::Active::~Active() {
  m_batch.SendQueued();
  t_active = m_outer;
}

int EnetSocketBatch::Receive(ENetAddress* address, ENetBuffer* buffers, size_t bufferCount) {
  for (;;) {
    if (m_inNext == m_inCount) {
      for (size_t i = 0; i < kDatagrams; ++i) PointAt(m_inHeaders[i], m_inFrom[i], m_inVectors[i]);
      m_inNext = m_inCount = 0;
      const int n = ::recvmmsg(m_socket, m_inHeaders.data(), kDatagrams, MSG_DONTWAIT, nullptr);
      ++m_counters.receiveCalls;
      if (n < 0) return errno == EWOULDBLOCK || errno == EAGAIN || errno == EINTR ? 0 : -1;
      if (n == 0) return 0;
      m_inCount = static_cast<size_t>(n);
      m_counters.datagramsIn += m_inCount;
    }
    const size_t i = m_inNext++;
    const msghdr& h = m_inHeaders[i].msg_hdr;
    // A datagram larger than any of ENet's was cut short: it is nobody's, and goes.
    if (h.msg_flags & MSG_TRUNC) continue;
    size_t left = m_inHeaders[i].msg_len;
    const uint8_t* from = m_in[i].data();
    for (size_t b = 0; b < bufferCount && left > 0; ++b) {
      const size_t n = std::min(left, buffers[b].dataLength);
      std::memcpy(buffers[b].data, from, n);
      from += n;
      left -= n;
    }
    if (left > 0) continue;  // more than ENet's buffer holds: as cut short
    if (address) {
      address->host = m_inFrom[i].sin_addr.s_addr;
      address->port = ENET_NET_TO_HOST_16(m_inFrom[i].sin_port);
    }
    return static_cast<int>(m_inHeaders[i].msg_len);
  }
}

int EnetSocketBatch::Send(const ENetAddress* address, const ENetBuffer* buffers, size_t bufferCount) {
  const size_t bytes = TotalBytes(buffers, bufferCount);
  if (!address || bytes > kDatagramBytes) {
    // Not one of ENet's datagrams to a peer: what is queued first, then this one as ENet would.
    SendQueued();
    static const SendCall send = LibraryCall<SendCall>("enet_socket_send");
    return send(m_socket, address, buffers, bufferCount);
  }
  if (m_outCount == kDatagrams) SendQueued();
  const size_t i = m_outCount++;
  uint8_t* to = m_out[i].data();
  for (size_t b = 0; b < bufferCount; ++b) {
    std::memcpy(to, buffers[b].data, buffers[b].dataLength);
    to += buffers[b].dataLength;
  }
  m_outVectors[i].iov_len = bytes;
  sockaddr_in& sin = m_outTo[i];
  sin = {};
  sin.sin_family = AF_INET;
  sin.sin_port = ENET_HOST_TO_NET_16(address->port);
  sin.sin_addr.s_addr = address->host;
  return static_cast<int>(bytes);
}

void EnetSocketBatch::SendQueued() {
  size_t sent = 0;
  while (sent < m_outCount) {
    for (size_t i = sent; i < m_outCount; ++i) PointAt(m_outHeaders[i], m_outTo[i], m_outVectors[i]);
    const int n = ::sendmmsg(m_socket, m_outHeaders.data() + sent, static_cast<unsigned>(m_outCount - sent),
                             MSG_NOSIGNAL);
    ++m_counters.sendCalls;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The kernel's buffer is full (or the send failed): the rest is lost on the way, as a datagram
      // ENet's own send could not place is. Reliable data is sent again.
      m_counters.sendsDropped += m_outCount - sent;
      break;
    }
    sent += static_cast<size_t>(n);
    m_counters.datagramsOut += static_cast<size_t>(n);
  }
  m_outCount = 0;
}

}  // namespace sk::net

// ENet's socket calls: the batch active on this thread takes those on its socket, the library the rest.
extern "C" int enet_socket_send(ENetSocket socket, const ENetAddress* address, const ENetBuffer* buffers,
                                size_t bufferCount) {
  using namespace sk::net;
  if (EnetSocketBatch* batch = EnetSocketBatch::Current(); batch && batch->socket() == socket)
    return batch->Send(address, buffers, bufferCount);
  static const SendCall send = LibraryCall<SendCall>("enet_socket_send");
  return send(socket, address, buffers, bufferCount);
}

extern "C" int enet_socket_receive(ENetSocket socket, ENetAddress* address, ENetBuffer* buffers, size_t bufferCount) {
  using namespace sk::net;
  if (EnetSocketBatch* batch = EnetSocketBatch::Current(); batch && batch->socket() == socket)
    return batch->Receive(address, buffers, bufferCount);
  static const ReceiveCall receive = LibraryCall<ReceiveCall>("enet_socket_receive");
  return receive(socket, address, buffers, bufferCount);
}
