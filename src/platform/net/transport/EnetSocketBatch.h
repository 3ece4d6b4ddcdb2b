// EnetSocketBatch: a server socket's datagrams read and sent many to a kernel call (recvmmsg,
// sendmmsg) underneath ENet. ENet reads and sends one datagram per call of its enet_socket_receive
// and enet_socket_send, and calls both through its symbol table; this program defines them, so the
// library's calls come here. While a thread works with a batched socket (an Active scope), the calls
// on that socket are served from the batch: a receive takes the next datagram of the last recvmmsg,
// a send joins the batch that leaves with one sendmmsg when it is full or the scope ends. Every other
// socket, and every call outside a scope, goes to ENet's own functions unchanged.
#pragma once

#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sk::net {

class EnetSocketBatch {
 public:
  static constexpr size_t kDatagrams = 64;    // per kernel call
  static constexpr size_t kDatagramBytes = 4096;  // ENet's largest datagram

  explicit EnetSocketBatch(int socket);
  EnetSocketBatch(const EnetSocketBatch&) = delete;
  EnetSocketBatch& operator=(const EnetSocketBatch&) = delete;

  // While one lives, ENet's calls on this thread for the batch's socket go through the batch; what
  // was queued to send leaves when it ends. An inner scope hands the thread back to the outer one.
  class Active {
   public:
    explicit Active(EnetSocketBatch& batch);
    ~Active();
    Active(const Active&) = delete;
    Active& operator=(const Active&) = delete;

   private:
    EnetSocketBatch& m_batch;
    EnetSocketBatch* m_outer;
  };

  // Datagrams read from the kernel that ENet has not taken yet: the socket's wait must not wait then.
  bool HasReceived() const { return m_inNext < m_inCount; }
  int socket() const { return m_socket; }

  struct Counters {
    uint64_t datagramsIn = 0, receiveCalls = 0;
    uint64_t datagramsOut = 0, sendCalls = 0;
    uint64_t sendsDropped = 0;  // the kernel took no more (its buffer full, as ENet's own send allows)
  };
  const Counters& counters() const { return m_counters; }

  // ENet's two calls, for the functions that stand in for the library's.
  int Receive(ENetAddress* address, ENetBuffer* buffers, size_t bufferCount);
  int Send(const ENetAddress* address, const ENetBuffer* buffers, size_t bufferCount);
  // Sends what is queued.
  void SendQueued();

  // The batch active on this thread (nullptr: none).
  static EnetSocketBatch* Current();

 private:
  using Datagram = std::array<uint8_t, kDatagramBytes>;
  int m_socket;
  std::vector<Datagram> m_in, m_out;
  std::array<mmsghdr, kDatagrams> m_inHeaders{}, m_outHeaders{};
  std::array<iovec, kDatagrams> m_inVectors{}, m_outVectors{};
  std::array<sockaddr_in, kDatagrams> m_inFrom{}, m_outTo{};
  size_t m_inNext = 0, m_inCount = 0;
  size_t m_outCount = 0;
  Counters m_counters;
};

}  // namespace sk::net
