// ServerTransport: the room server's side of a transport, many peers at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/net/transport/TransportEvent.h"

namespace sk::net {

// How one connection's link looks to the transport (for the operator's status page).
struct PeerLink {
  double roundTripMs = 0;
  double loss = 0;  // share of packets lost lately, 0..1
};

class ServerTransport {
 public:
  virtual ~ServerTransport() = default;
  // Waits up to timeoutMs for traffic (0 = just look), then reports every pending event.
  virtual void Poll(int timeoutMs, const TransportEventHandler& handler) = 0;
  // Queues one or more frames; the bytes of one peer and channel leave together at Flush.
  virtual void Send(PeerId peer, Channel channel, std::span<const uint8_t> frames) = 0;
  // Queues one unreliable state-stream frame, which the next frame of the same `stream` (a view)
  // makes stale. While more than SetStreamShedBytes waits for the peer, its stream frames are held
  // back instead, only the newest of each stream kept, and go out once the backlog is down again:
  // the first thing shed for a peer that cannot keep up, long before it is disconnected.
  virtual void SendStream(PeerId peer, uint32_t stream, std::span<const uint8_t> frame) {
    (void)stream;
    Send(peer, Channel::Unreliable, frame);
  }
  virtual void Flush() = 0;
  // Ends the connection once what is queued for the peer has been sent.
  virtual void Disconnect(PeerId peer) = 0;
  virtual std::string PeerAddress(PeerId peer) const = 0;
  // The machine a peer connects from (an IP address without the port), for limits per address.
  virtual std::string PeerHost(PeerId peer) const { return PeerAddress(peer); }
  // Data waiting for one peer (queued, or sent and not yet acknowledged) beyond which the peer cannot
  // keep up: the transport drops it and reports Disconnected with the reason. 0 = no limit.
  virtual void SetSendQueueLimit(size_t bytes) { (void)bytes; }
  // Data waiting for one peer past which its state-stream frames are shed (0 = never).
  virtual void SetStreamShedBytes(size_t bytes) { (void)bytes; }
  // How long a peer's stream frames may wait at Flush for the rest of their round: the updates of a
  // room's owners reach the server within a frame of each other (each owner sends in the frame that
  // passes the room's moment), and waiting that long puts them in one datagram per peer instead of
  // one each. Anything else unreliable for the peer takes them along at once. 0 = no wait.
  virtual void SetStreamGatherUs(uint64_t us) { (void)us; }
  // How long anything queued for a peer may wait at Flush for more to go with it: the first frame
  // waiting for a peer opens the wait, and when it ends (or a datagram's worth is there) all of the
  // peer's frames leave together, both channels in one datagram. On a busy server each datagram
  // costs far more than the bytes in it, and deliveries that arrive a moment apart share one.
  // 0 = everything leaves with the round it was queued in. While a peer's frames wait, its stream
  // frames wait as held ones do: a newer frame of a stream replaces the one waiting, which is shed.
  virtual void SetSendGatherUs(uint64_t us) { (void)us; }
  // How long a peer's held state-stream frames may wait at Flush when that is longer than the send
  // gather: an overloaded server keeps its datagrams few by holding the updates (a newer one of a
  // view replaces the one waiting, which is shed), while a call waiting as long would be a shot the
  // others see late. The peer's calls and other frames still leave after the send gather, and take
  // its held frames along in their datagram. 0 = they wait as long as the send gather.
  virtual void SetStreamHoldUs(uint64_t us) { (void)us; }
  // Stream frames shed so far: each superseded by a newer one of its stream, or the oldest when
  // even the held frames were too many (a peer's hold is bounded), or unreliable data dropped from
  // a queue at its bound before the peer itself would be.
  virtual uint64_t StreamFramesShed() const { return 0; }
  // Datagrams sent so far (a peer's frames of both channels that leave together count as one).
  virtual uint64_t DatagramsSent() const { return 0; }
  // nullopt when the transport keeps no link figures (the loopback) or there is no such peer.
  virtual std::optional<PeerLink> LinkOf(PeerId) const { return std::nullopt; }
};

}  // namespace sk::net
