// EnetServerTransport: the room server over UDP with ENet. Channel 0 is reliable and ordered,
// channel 1 unreliable and sequenced; frames queued for a peer leave as one packet per channel
// at each Flush.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/net/transport/ServerTransport.h"

struct _ENetHost;
struct _ENetPeer;

namespace sk::net {

class EnetServerTransport final : public ServerTransport {
 public:
  // Binds bindHost:port (port 0 picks a free one; read it back with port()). nullptr with the reason
  // in `error` when the socket cannot be opened.
  static std::unique_ptr<EnetServerTransport> Create(const std::string& bindHost, uint16_t port, size_t maxPeers,
                                                     std::string& error);
  ~EnetServerTransport() override;

  void Poll(int timeoutMs, const TransportEventHandler& handler) override;
  void Send(PeerId peer, Channel channel, std::span<const uint8_t> frames) override;
  void Flush() override;
  void Disconnect(PeerId peer) override;
  std::string PeerAddress(PeerId peer) const override;

  uint16_t port() const { return m_port; }
  // UDP datagrams sent and received so far (ENet's own traffic included).
  uint64_t datagramsSent() const;
  uint64_t datagramsReceived() const;
  // ENet's view of the connected peers: round trip times and its reliable resends (counted over
  // ENet's current loss window, the last 10 s at most).
  struct LinkStats {
    int peers = 0;
    double meanRoundTripMs = 0;
    uint32_t highestRoundTripMs = 0;
    uint64_t reliableSent = 0, reliableResent = 0;
  };
  LinkStats linkStats() const;

 private:
  EnetServerTransport() = default;
  struct Peer {
    _ENetPeer* enet = nullptr;
    std::vector<uint8_t> reliable, unreliable;
    bool dirty = false;
  };
  void FlushPeer(Peer& peer, Channel channel);

  _ENetHost* m_host = nullptr;
  uint16_t m_port = 0;
  std::unordered_map<PeerId, Peer> m_peers;
  std::vector<PeerId> m_dirty;
  PeerId m_nextPeer = 1;
};

}  // namespace sk::net
