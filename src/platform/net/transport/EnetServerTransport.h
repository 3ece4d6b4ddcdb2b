// EnetServerTransport: the room server over UDP with ENet. Channel 0 is reliable and ordered,
// channel 1 unreliable and sequenced; frames queued for a peer leave as one packet per channel
// at each Flush.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/transport/EnetSocketBatch.h"
#include "platform/net/transport/ServerTransport.h"
#include "platform/net/transport/StreamHold.h"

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
  void SendStream(PeerId peer, uint32_t stream, std::span<const uint8_t> frame) override;
  void Flush() override;
  void Disconnect(PeerId peer) override;
  std::string PeerAddress(PeerId peer) const override;
  std::string PeerHost(PeerId peer) const override;
  void SetSendQueueLimit(size_t bytes) override { m_queueLimit = bytes; }
  void SetStreamShedBytes(size_t bytes) override { m_shedBytes = bytes; }
  void SetStreamGatherUs(uint64_t us) override { m_gatherUs = us; }
  void SetSendGatherUs(uint64_t us) override { m_sendGatherUs = us; }
  void SetStreamHoldUs(uint64_t us) override { m_streamHoldUs = us; }
  uint64_t StreamFramesShed() const override { return m_shed; }
  uint64_t DatagramsSent() const override { return datagramsSent(); }
  std::optional<PeerLink> LinkOf(PeerId peer) const override;
  // The socket's kernel calls: datagrams read and sent, and the calls that did it.
  const EnetSocketBatch::Counters& socketCounters() const { return m_batch->counters(); }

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
  // One per ENet peer slot. A connection's PeerId names its slot and how many connections the slot
  // has had before, so finding a peer's buffers is an index, and an id is not reused for years.
  struct Peer {
    _ENetPeer* enet = nullptr;  // nullptr: no connection reported on this slot
    PeerId id = 0;
    uint32_t generation = 0;
    std::vector<uint8_t> reliable, unreliable;
    bool dirty = false;
    // Bytes of this slot's packets ENet still holds (queued, or reliable and not yet acknowledged):
    // counted up when a packet is handed over, down when ENet frees it.
    int64_t queued = 0;
    // Stream frames kept back while `queued` is past the shed mark (ENet sends unreliable packets at
    // once, so what would pile up is the reliable data before them, and streams only add to it).
    StreamHold held;
    // When the first stream frame of `unreliable` came (0: none there), and whether anything else
    // unreliable is there, which leaves at once and takes the streams along.
    uint64_t streamsSinceUs = 0;
    bool unreliableUrgent = false;
    // With a gather: the round the oldest frame other than a held stream frame came in, and the
    // round the oldest held one came in (0: none waits).
    uint64_t waitingSinceUs = 0;
    uint64_t heldSinceUs = 0;
  };
  Peer* Find(PeerId id);
  const Peer* Find(PeerId id) const;
  void FlushPeer(Peer& peer, Channel channel);
  void MarkDirty(Peer& peer);
  void AppendStream(Peer& peer, std::span<const uint8_t> frame);
  // Whether the peer's unreliable frames wait at this Flush for the rest of their round.
  bool Gathering(const Peer& peer, uint64_t nowUs) const {
    return m_gatherUs && peer.streamsSinceUs && !peer.unreliableUrgent && nowUs - peer.streamsSinceUs < m_gatherUs;
  }
  bool Gathers() const { return m_sendGatherUs || m_streamHoldUs; }
  uint64_t HoldUs(const Peer& peer) const { return StreamHold::WaitUs(m_sendGatherUs, m_streamHoldUs, peer.id); }
  // Whether the peer's frames leave at this Flush: no gather, a datagram's worth is there (waiting
  // longer would only split it), its calls and other frames have waited the send gather, its held
  // stream frames the hold, or streams released earlier are done waiting for their round. Whatever
  // is due takes all the rest along.
  bool SendDue(const Peer& peer, uint64_t nowUs) const {
    if (!Gathers() || peer.reliable.size() + peer.unreliable.size() + peer.held.bytes() >= kUnreliableBatchBytes)
      return true;
    if (peer.waitingSinceUs && nowUs - peer.waitingSinceUs >= m_sendGatherUs) return true;
    if (peer.heldSinceUs && nowUs - peer.heldSinceUs >= HoldUs(peer)) return true;
    if (peer.streamsSinceUs && !Gathering(peer, nowUs)) return true;
    return !peer.waitingSinceUs && !peer.heldSinceUs;
  }
  void NoteWaiting(Peer& peer) {
    if (Gathers() && !peer.waitingSinceUs) peer.waitingSinceUs = m_roundUs;
  }
  // When the earliest wait of a peer ends (UINT64_MAX: none waits), from the peers left waiting at Flush.
  void NoteDue(const Peer& peer);
  bool Backlogged(const Peer& peer) const { return m_shedBytes && peer.queued > static_cast<int64_t>(m_shedBytes); }

  _ENetHost* m_host = nullptr;
  std::unique_ptr<EnetSocketBatch> m_batch;
  uint16_t m_port = 0;
  std::vector<Peer> m_slots;
  std::vector<uint32_t> m_dirty;  // slots with queued frames
  std::vector<uint32_t> m_flushing;
  size_t m_queueLimit = 0;
  size_t m_shedBytes = 0;
  uint64_t m_gatherUs = 0;
  uint64_t m_sendGatherUs = 0;
  uint64_t m_streamHoldUs = 0;
  uint64_t m_roundUs = 1;  // when this round's traffic came in (the end of Poll's wait)
  uint64_t m_nextDueUs = UINT64_MAX;
  uint64_t m_shed = 0;
  std::vector<std::pair<PeerId, std::string>> m_dropped;  // reported at the next Poll
};

}  // namespace sk::net
