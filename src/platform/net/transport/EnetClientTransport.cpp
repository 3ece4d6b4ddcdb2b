// The client side of the ENet transport.
#include "platform/net/transport/EnetClientTransport.h"

#include <enet/enet.h>

#include "platform/net/transport/EnetLibrary.h"

namespace sk::net {

// Runs one ENet connection to the room server, from name lookup to goodbye. Create only starts the
// handshake; Poll has to be called for it to finish, and it sets `m_connected` when ENet reports
// the link. Send gathers frames in one buffer per channel, and FlushChannel turns each buffer into
// a single packet, which Send triggers when a batch is full and Flush on demand. Frames sent
// before the link is up wait in their buffers.
std::unique_ptr<EnetClientTransport> EnetClientTransport::Create(const std::string& host, uint16_t port,
                                                                 std::string& error) {
  if (!EnetLibrary::Ensure(error)) return nullptr;
  ENetAddress address{};
  if (enet_address_set_host(&address, host.c_str()) != 0) {
    error = "cannot reach the room server: host \"" + host + "\" does not resolve";
    return nullptr;
  }
  address.port = port;
  std::unique_ptr<EnetClientTransport> t(new EnetClientTransport());
  // No bind address, as this side only connects out: one peer, two channels, no bandwidth limits.
  t->m_host = enet_host_create(nullptr, 1, 2, 0, 0);
  if (!t->m_host) {
    error = "cannot open a UDP socket for the room server connection";
    return nullptr;
  }
  // No packet larger than the decoder takes (ENet's default is 32 MiB).
  t->m_host->maximumPacketSize = kMaxPacketBytes;
  t->m_host->maximumWaitingData = 4 * kMaxPacketBytes;
  t->m_peer = enet_host_connect(t->m_host, &address, 2, 0);
  if (!t->m_peer) {
    error = "ENet refused to start a connection to " + host + ":" + std::to_string(port);
    return nullptr;
  }
  return t;
}

// Says goodbye without waiting for an answer. The peer belongs to the host, so it must be dealt
// with before the host is destroyed. Both checks matter because Create may drop a half-built
// object.
EnetClientTransport::~EnetClientTransport() {
  if (m_peer) {
    enet_peer_disconnect_now(m_peer, 0);
    enet_host_flush(m_host);
  }
  if (m_host) enet_host_destroy(m_host);
}

void EnetClientTransport::Poll(int timeoutMs, const TransportEventHandler& handler) {
  if (!m_host) return;
  ENetEvent ev;
  // Only this call may wait. A negative timeout becomes 0, since cast to unsigned it would wait
  // for weeks.
  int r = enet_host_service(m_host, &ev, static_cast<enet_uint32>(timeoutMs < 0 ? 0 : timeoutMs));
  while (r > 0) {
    TransportEvent e;
    switch (ev.type) {
      case ENET_EVENT_TYPE_CONNECT:
        m_connected = true;
        e.type = TransportEvent::Type::Connected;
        handler(e);
        break;
      case ENET_EVENT_TYPE_DISCONNECT:
        // Cleared before the handler runs, so a Send from inside it does nothing.
        m_peer = nullptr;
        m_connected = false;
        e.type = TransportEvent::Type::Disconnected;
        handler(e);
        return;
      case ENET_EVENT_TYPE_RECEIVE:
        e.type = TransportEvent::Type::Received;
        e.channel = ev.channelID == 0 ? Channel::Reliable : Channel::Unreliable;
        // A view into ENet's packet, which is destroyed right after the handler returns; a handler
        // that needs the bytes later must copy them.
        e.data = std::span<const uint8_t>(ev.packet->data, ev.packet->dataLength);
        handler(e);
        enet_packet_destroy(ev.packet);
        break;
      case ENET_EVENT_TYPE_NONE: break;
    }
    // Takes further events that are already queued, without waiting again.
    r = enet_host_check_events(m_host, &ev);
  }
}

void EnetClientTransport::Send(Channel channel, std::span<const uint8_t> frames) {
  if (!m_peer) return;
  auto& buf = channel == Channel::Reliable ? m_reliable : m_unreliable;
  const size_t limit = channel == Channel::Reliable ? kReliableBatchBytes : kUnreliableBatchBytes;
  // Sends the old batch first so that adding these frames does not push it over the limit. Frames
  // passed in one call are never split, so a single large call can still exceed it.
  if (!buf.empty() && buf.size() + frames.size() > limit) FlushChannel(channel);
  buf.insert(buf.end(), frames.begin(), frames.end());
}

void EnetClientTransport::FlushChannel(Channel channel) {
  auto& buf = channel == Channel::Reliable ? m_reliable : m_unreliable;
  if (buf.empty() || !m_peer || !m_connected) return;
  enet_uint32 flags = channel == Channel::Reliable ? ENET_PACKET_FLAG_RELIABLE : 0;
  // Without this flag ENet would send the fragments of an oversized unreliable packet reliably.
  if (channel == Channel::Unreliable && buf.size() > kUnreliableBatchBytes) flags |= ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT;
  ENetPacket* packet = enet_packet_create(buf.data(), buf.size(), flags);
  // A successful send hands the packet to ENet; after a failed one it is still ours to free.
  if (packet && enet_peer_send(m_peer, channel == Channel::Reliable ? 0 : 1, packet) != 0) enet_packet_destroy(packet);
  buf.clear();
}

void EnetClientTransport::Flush() {
  if (!m_connected) return;  // kept until the link is up
  FlushChannel(Channel::Reliable);
  FlushChannel(Channel::Unreliable);
  enet_host_flush(m_host);
}

void EnetClientTransport::Disconnect() {
  if (!m_peer) return;
  Flush();
  // Unlike the destructor's immediate disconnect, this lets queued packets go out before the link
  // closes.
  enet_peer_disconnect_later(m_peer, 0);
  // Let the goodbye and what was queued leave now; the host goes with this object.
  enet_host_flush(m_host);
}

int EnetClientTransport::socketHandle() const { return m_host ? static_cast<int>(m_host->socket) : -1; }

}  // namespace sk::net
