// ENet host servicing, per-peer batching and connection bookkeeping of the server side.
#include "platform/net/transport/EnetServerTransport.h"

#include <enet/enet.h>
#include <poll.h>

#include <algorithm>
#include <cstdint>

#include "platform/core/SteadyClock.h"
#include "platform/net/transport/EnetLibrary.h"

namespace sk::net {

namespace {
constexpr int kSocketBufferBytes = 4 * 1024 * 1024;
constexpr uint32_t kDatagramsPerService = 256;  // ENet's receive loop reads at most this many per call
// A round reads what the socket holds, up to this many service calls: a busy server that left most
// of it in the kernel's buffer would see it overflow (reliable data lost there stalls its channel
// until it is sent again), where reading it all only makes the round's datagrams fuller.
constexpr int kMaxServiceRounds = 16;
constexpr uint32_t kSlotBits = 12;  // ENet hosts have at most 4095 peers
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;

// ENet frees a packet once it is sent (unreliable) or acknowledged (reliable).
void PacketFreed(ENetPacket* packet) {
  if (auto* queued = static_cast<int64_t*>(packet->userData)) *queued -= static_cast<int64_t>(packet->dataLength);
}
}  // namespace

std::unique_ptr<EnetServerTransport> EnetServerTransport::Create(const std::string& bindHost, uint16_t port,
                                                                 size_t maxPeers, std::string& error) {
  if (!EnetLibrary::Ensure(error)) return nullptr;
  ENetAddress address{};
  address.port = port;
  if (bindHost.empty() || bindHost == "0.0.0.0") {
    address.host = ENET_HOST_ANY;
  } else if (enet_address_set_host_ip(&address, bindHost.c_str()) != 0) {
    error = "cannot bind the room server: \"" + bindHost + "\" is not an IPv4 address";
    return nullptr;
  }
  std::unique_ptr<EnetServerTransport> t(new EnetServerTransport());
  t->m_host = enet_host_create(&address, maxPeers, 2, 0, 0);
  if (!t->m_host) {
    error =
        "cannot bind the room server to " + bindHost + ":" + std::to_string(port) + " (port in use, or no permission)";
    return nullptr;
  }
  // What one peer may make the server hold: a packet no larger than the decoder takes (ENet's
  // default is 32 MiB), and a few of them waiting in fragments.
  t->m_host->maximumPacketSize = kMaxPacketBytes;
  t->m_host->maximumWaitingData = 4 * kMaxPacketBytes;
  // ENet asks for 256 KiB, a few milliseconds of small datagrams at a thousand players: one longer
  // round or a moment off the CPU would overflow it, and every reliable datagram lost there stalls
  // its channel until ENet resends it. The kernel caps the request at its own maximum.
  enet_socket_set_option(t->m_host->socket, ENET_SOCKOPT_RCVBUF, kSocketBufferBytes);
  enet_socket_set_option(t->m_host->socket, ENET_SOCKOPT_SNDBUF, kSocketBufferBytes);
  t->m_batch = std::make_unique<EnetSocketBatch>(static_cast<int>(t->m_host->socket));
  ENetAddress bound{};
  enet_socket_get_address(t->m_host->socket, &bound);
  t->m_port = bound.port;
  t->m_slots.resize(t->m_host->peerCount);
  return t;
}

EnetServerTransport::~EnetServerTransport() {
  if (!m_host) return;
  for (auto& peer : m_slots)
    if (peer.enet) enet_peer_disconnect_now(peer.enet, 0);
  enet_host_flush(m_host);
  enet_host_destroy(m_host);
}

void EnetServerTransport::Poll(int timeoutMs, const TransportEventHandler& handler) {
  for (auto& [id, reason] : m_dropped) {
    TransportEvent e;
    e.type = TransportEvent::Type::Disconnected;
    e.peer = id;
    e.reason = reason;
    handler(e);
  }
  m_dropped.clear();
  ENetEvent ev;
  // The wait is on the socket rather than inside enet_host_service, which walks every peer twice
  // before waiting and twice more after it; a call after the wait does the same work with one walk
  // pair. (Every so often nothing arrives: then the call still runs ENet's timers.)
  // Frames gathering for a peer end the wait when theirs is over.
  // Datagrams already read from the kernel are traffic too.
  EnetSocketBatch::Active batched(*m_batch);
  if (timeoutMs > 0 && !m_batch->HasReceived()) {
    uint64_t waitUs = static_cast<uint64_t>(timeoutMs) * 1000;
    if (m_nextDueUs != UINT64_MAX) {
      const uint64_t now = SteadyMicros();
      waitUs = std::min(waitUs, m_nextDueUs > now ? m_nextDueUs - now : 0);
    }
    if (waitUs > 0) {
      pollfd socket{static_cast<int>(m_host->socket), POLLIN, 0};
      const timespec wait{static_cast<time_t>(waitUs / 1'000'000), static_cast<long>(waitUs % 1'000'000) * 1000};
      ::ppoll(&socket, 1, &wait, nullptr);
    }
  }
  if (m_gatherUs || Gathers()) m_roundUs = std::max<uint64_t>(SteadyMicros(), 1);
  // A service call reads what is queued, at most 256 datagrams; only a call that read that many
  // goes round again.
  for (int round = 0; round < kMaxServiceRounds; ++round) {
    const uint32_t receivedBefore = m_host->totalReceivedPackets;
    int r = enet_host_service(m_host, &ev, 0);
    while (r > 0) {
      TransportEvent e;
      switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT: {
          const auto slot = static_cast<uint32_t>(ev.peer - m_host->peers);
          Peer& p = m_slots[slot];
          p.enet = ev.peer;
          p.id = (slot + 1) | (p.generation++ << kSlotBits);
          p.reliable.clear();
          p.unreliable.clear();
          p.held.Clear();
          p.streamsSinceUs = 0;
          p.unreliableUrgent = false;
          p.waitingSinceUs = p.heldSinceUs = 0;
          p.queued = 0;  // the slot's last connection was reset, its packets freed
          ev.peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(p.id));
          e.type = TransportEvent::Type::Connected;
          e.peer = p.id;
          handler(e);
          break;
        }
        case ENET_EVENT_TYPE_DISCONNECT: {
          if (Peer* p = Find(static_cast<PeerId>(reinterpret_cast<uintptr_t>(ev.peer->data)))) {
            p->enet = nullptr;
            e.type = TransportEvent::Type::Disconnected;
            e.peer = p->id;
            handler(e);
          }
          ev.peer->data = nullptr;
          break;
        }
        case ENET_EVENT_TYPE_RECEIVE: {
          if (Peer* p = Find(static_cast<PeerId>(reinterpret_cast<uintptr_t>(ev.peer->data)))) {
            e.type = TransportEvent::Type::Received;
            e.peer = p->id;
            e.channel = ev.channelID == 0 ? Channel::Reliable : Channel::Unreliable;
            e.data = std::span<const uint8_t>(ev.packet->data, ev.packet->dataLength);
            handler(e);
          }
          enet_packet_destroy(ev.packet);
          break;
        }
        case ENET_EVENT_TYPE_NONE:
          break;
      }
      r = enet_host_check_events(m_host, &ev);
    }
    if (r < 0 || m_host->totalReceivedPackets - receivedBefore < kDatagramsPerService) return;
  }
}

EnetServerTransport::Peer* EnetServerTransport::Find(PeerId id) {
  const uint32_t slot = (id & kSlotMask) - 1;  // id 0 wraps to a slot past the end
  if (slot >= m_slots.size()) return nullptr;
  Peer& p = m_slots[slot];
  return p.enet && p.id == id ? &p : nullptr;
}

const EnetServerTransport::Peer* EnetServerTransport::Find(PeerId id) const {
  return const_cast<EnetServerTransport*>(this)->Find(id);
}

void EnetServerTransport::Send(PeerId peer, Channel channel, std::span<const uint8_t> frames) {
  Peer* found = Find(peer);
  if (!found) return;
  Peer& p = *found;
  auto& buf = channel == Channel::Reliable ? p.reliable : p.unreliable;
  const size_t limit = channel == Channel::Reliable ? kReliableBatchBytes : kUnreliableBatchBytes;
  if (!buf.empty() && buf.size() + frames.size() > limit) FlushPeer(p, channel);
  NoteWaiting(p);
  buf.insert(buf.end(), frames.begin(), frames.end());
  if (channel == Channel::Unreliable) p.unreliableUrgent = true;
  MarkDirty(p);
}

void EnetServerTransport::SendStream(PeerId peer, uint32_t stream, std::span<const uint8_t> frame) {
  Peer* p = Find(peer);
  if (!p) return;
  // Once frames are held, later ones join them, so a stream's frames never overtake each other.
  // While a gather makes frames wait, only the newest of a stream is worth its place.
  if (Backlogged(*p) || !p->held.empty() || Gathers()) {
    m_shed += p->held.Hold(stream, frame);
    if (Gathers() && !p->heldSinceUs) p->heldSinceUs = m_roundUs;
    MarkDirty(*p);
    return;
  }
  AppendStream(*p, frame);
}

void EnetServerTransport::AppendStream(Peer& p, std::span<const uint8_t> frame) {
  auto& buf = p.unreliable;
  if (!buf.empty() && buf.size() + frame.size() > kUnreliableBatchBytes) FlushPeer(p, Channel::Unreliable);
  if (!p.enet) return;
  if (!p.streamsSinceUs && m_gatherUs) p.streamsSinceUs = m_roundUs;
  buf.insert(buf.end(), frame.begin(), frame.end());
  MarkDirty(p);
}

void EnetServerTransport::MarkDirty(Peer& p) {
  if (p.dirty) return;
  p.dirty = true;
  m_dirty.push_back((p.id & kSlotMask) - 1);
}

void EnetServerTransport::FlushPeer(Peer& peer, Channel channel) {
  auto& buf = channel == Channel::Reliable ? peer.reliable : peer.unreliable;
  if (buf.empty()) return;
  if (channel == Channel::Unreliable) {
    peer.streamsSinceUs = 0;
    peer.unreliableUrgent = false;
  }
  // Frames other than streams left in the other buffer wait on from when they came (a reliable
  // batch that filled up in Send); streams there have their own wait.
  if (channel == Channel::Reliable ? !peer.unreliableUrgent : peer.reliable.empty()) peer.waitingSinceUs = 0;
  if (!peer.enet) return buf.clear();  // dropped since the frames were queued
  enet_uint32 flags = channel == Channel::Reliable ? ENET_PACKET_FLAG_RELIABLE : 0;
  if (channel == Channel::Unreliable && buf.size() > kUnreliableBatchBytes)
    flags |= ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT;
  ENetPacket* packet = enet_packet_create(buf.data(), buf.size(), flags);
  if (packet) {
    packet->userData = &peer.queued;
    packet->freeCallback = PacketFreed;
    peer.queued += static_cast<int64_t>(packet->dataLength);
    if (enet_peer_send(peer.enet, channel == Channel::Reliable ? 0 : 1, packet) != 0) enet_packet_destroy(packet);
  }
  buf.clear();
  // Judged when reliable data is added: unreliable packets leave (or are dropped) at the next host
  // flush, so they never pile up here, and a round's worth of them must not end a connection.
  if (channel == Channel::Reliable && m_queueLimit && peer.queued > static_cast<int64_t>(m_queueLimit)) {
    // It does not take what it is sent (or its link is that slow): drop it before it holds more.
    m_dropped.emplace_back(peer.id, "could not keep up: " + std::to_string(peer.queued) + " bytes waiting for it");
    peer.enet->data = nullptr;
    enet_peer_disconnect_now(peer.enet, 0);
    peer.enet = nullptr;
    peer.reliable.clear();
    peer.unreliable.clear();
    peer.held.Clear();
  }
}

void EnetServerTransport::NoteDue(const Peer& p) {
  // Each kind of waiting frame on its own clock; held frames of a backlogged peer wait for the
  // backlog, not for a time.
  if (p.waitingSinceUs) m_nextDueUs = std::min(m_nextDueUs, p.waitingSinceUs + m_sendGatherUs);
  if (p.heldSinceUs && !Backlogged(p)) m_nextDueUs = std::min(m_nextDueUs, p.heldSinceUs + HoldUs(p));
  if (p.streamsSinceUs && p.reliable.empty() && !p.unreliableUrgent)
    m_nextDueUs = std::min(m_nextDueUs, p.streamsSinceUs + m_gatherUs);
}

void EnetServerTransport::Flush() {
  EnetSocketBatch::Active batched(*m_batch);
  m_flushing.swap(m_dirty);  // peers with frames still waiting afterwards mark themselves again
  const uint64_t now = m_gatherUs || Gathers() ? SteadyMicros() : 0;
  m_nextDueUs = UINT64_MAX;
  for (uint32_t slot : m_flushing) {
    Peer& p = m_slots[slot];
    if (p.enet && SendDue(p, now)) {  // else gone since (Disconnect sent what it had), or still gathering
      const bool reliableLeaves = !p.reliable.empty();
      FlushPeer(p, Channel::Reliable);
      if (p.enet && !p.held.empty() && !Backlogged(p)) {
        p.heldSinceUs = 0;
        p.held.Release([&](std::span<const uint8_t> frame) { AppendStream(p, frame); });
      }
      // Streams still gathering ride along with reliable data: in its datagram they cost nothing.
      if (reliableLeaves || !Gathering(p, now)) FlushPeer(p, Channel::Unreliable);
    }
    p.dirty = false;
    // Looked at again next time: ENet may have sent more of the backlog, or the round is complete.
    if (p.enet && (!p.held.empty() || !p.unreliable.empty() || !p.reliable.empty())) {
      MarkDirty(p);
      NoteDue(p);
    }
  }
  m_flushing.clear();
  enet_host_flush(m_host);
}

void EnetServerTransport::Disconnect(PeerId peer) {
  Peer* p = Find(peer);
  if (!p) return;
  FlushPeer(*p, Channel::Reliable);
  FlushPeer(*p, Channel::Unreliable);
  p->held.Clear();
  if (!p->enet) return;  // dropped by the flush: it could not keep up
  // Later: the queued packets (a refusal's reason) still go out first.
  enet_peer_disconnect_later(p->enet, 0);
  p->enet->data = nullptr;
  p->enet = nullptr;
}

uint64_t EnetServerTransport::datagramsSent() const { return m_host ? m_host->totalSentPackets : 0; }
uint64_t EnetServerTransport::datagramsReceived() const { return m_host ? m_host->totalReceivedPackets : 0; }

EnetServerTransport::LinkStats EnetServerTransport::linkStats() const {
  LinkStats s;
  uint64_t rtt = 0;
  for (const auto& peer : m_slots) {
    if (!peer.enet) continue;
    ++s.peers;
    rtt += peer.enet->roundTripTime;
    s.highestRoundTripMs = std::max<uint32_t>(s.highestRoundTripMs, peer.enet->roundTripTime);
    s.reliableSent += peer.enet->packetsSent;
    s.reliableResent += peer.enet->packetsLost;
  }
  if (s.peers) s.meanRoundTripMs = static_cast<double>(rtt) / s.peers;
  return s;
}

std::string EnetServerTransport::PeerHost(PeerId peer) const {
  const Peer* p = Find(peer);
  if (!p) return "?";
  char ip[64] = "?";
  enet_address_get_host_ip(&p->enet->address, ip, sizeof ip);
  return ip;
}

std::string EnetServerTransport::PeerAddress(PeerId peer) const {
  const Peer* p = Find(peer);
  if (!p) return "?";
  char ip[64] = "?";
  enet_address_get_host_ip(&p->enet->address, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(p->enet->address.port);
}

std::optional<PeerLink> EnetServerTransport::LinkOf(PeerId peer) const {
  const Peer* p = Find(peer);
  if (!p || !p->enet) return std::nullopt;
  return PeerLink{static_cast<double>(p->enet->roundTripTime),
                  static_cast<double>(p->enet->packetLoss) / static_cast<double>(int{ENET_PEER_PACKET_LOSS_SCALE})};
}

}  // namespace sk::net
