// The loopback network's links and its two kinds of endpoint.
#include "platform/net/transport/LoopbackNetwork.h"

#include "platform/core/Random.h"
#include "platform/core/SteadyClock.h"
#include "platform/net/transport/StreamHold.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace sk::net {

namespace {

enum class PacketKind : uint8_t { Connect, Data, Disconnect };

struct Packet {
  PacketKind kind = PacketKind::Data;
  Channel channel = Channel::Reliable;
  uint64_t sequence = 0;  // unreliable only: older than the last delivered means dropped
  std::vector<uint8_t> bytes;
  uint32_t streamFrames = 0;  // state-stream frames among the bytes (what shedding the packet sheds)
};

struct Link;

// One direction of a link.
struct Lane {
  std::multimap<uint64_t, Packet> queue;  // by delivery time, ties in send order
  size_t queuedBytes = 0;
  Link* link = nullptr;  // its silence and conditions
  // The chances of this direction alone: what one side draws never depends on whether the other
  // side, perhaps on another thread, sent before or after it.
  Random random;
  uint64_t lastReliableAt = 0;
  uint64_t nextUnreliableSequence = 1;
  uint64_t lastUnreliableDelivered = 0;
  bool closed = false;  // a Disconnect was queued; nothing more goes in
};

struct Link {
  Lane toServer, toClient;
  std::string host;
  bool silent = false;  // nothing goes in or out while set
  std::optional<LinkConditions> conditions;  // the host's own, else the network's
  Link() {
    toServer.link = this;
    toClient.link = this;
  }
};

// FNV-1a: a link's seed must not depend on the standard library's hash.
uint64_t HashOf(const std::string& text) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char ch : text) h = (h ^ ch) * 1099511628211ull;
  return h;
}

// A lost reliable packet is resent at most this often before it goes through anyway.
constexpr int kMaxResends = 8;

constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

}  // namespace

struct LoopbackNetwork::Hub {
  std::mutex mutex;
  std::function<uint64_t()> now = SteadyMicros;
  LinkConditions conditions;
  uint64_t latencyToServerUs = 0, latencyToClientUs = 0;
  uint64_t seed = 1;
  std::unordered_map<std::string, LinkConditions> hostConditions;
  std::unordered_map<std::string, uint64_t> linksOfHost;  // links made so far, for each link's seed
  struct Pending {
    uint64_t at = 0;  // when the server can learn of it
    std::shared_ptr<Link> link;
  };
  struct Listener {
    std::vector<Pending> pending;  // connected, not yet polled by the server
  };
  std::unordered_map<std::string, std::shared_ptr<Listener>> listeners;
  std::vector<std::weak_ptr<Link>> links;
  uint64_t connections = 0;
  // Endpoints polling with a timeout sleep here; every push, connection and change of silence
  // wakes them to look again. Only on the steady clock: a clock of SetClock moves when its owner
  // steps it, so waiting on it could only stall the one who steps.
  std::condition_variable traffic;
  int sleepers = 0;
  bool steadyClock = true;

  // Under the mutex.
  void Wake() {
    if (sleepers) traffic.notify_all();
  }

  // When the first packet of the lane is due; kNever for none (or a silent link). Under the mutex.
  static uint64_t NextDue(const Lane& lane) {
    return lane.link->silent || lane.queue.empty() ? kNever : lane.queue.begin()->first;
  }

  // Sleeps until `nextDue()` (the caller's earliest due time, kNever for none) has come or
  // `timeoutMs` has passed. Returns at once on a clock of SetClock. `lock` holds the mutex.
  template <typename NextDueFn>
  void WaitForTraffic(std::unique_lock<std::mutex>& lock, int timeoutMs, NextDueFn nextDue) {
    if (timeoutMs <= 0 || !steadyClock) return;
    const uint64_t deadline = now() + static_cast<uint64_t>(timeoutMs) * 1000;
    ++sleepers;
    for (;;) {
      const uint64_t t = now(), next = nextDue();
      if (!steadyClock || next <= t || t >= deadline) break;
      // The steady clock's microseconds (SteadyMicros) are its time since its epoch.
      traffic.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::microseconds(std::min(next, deadline))));
    }
    --sleepers;
  }

  // Under the mutex.
  void Push(Lane& lane, PacketKind kind, Channel channel, std::span<const uint8_t> bytes, uint32_t streamFrames = 0) {
    Link& link = *lane.link;
    if (lane.closed || link.silent) return;
    Wake();  // the sleeper looks once the mutex is free, when the packet is in its lane
    lane.queuedBytes += bytes.size();
    const uint64_t t = now() + (&lane == &link.toServer ? latencyToServerUs : latencyToClientUs);
    const LinkConditions& c = link.conditions ? *link.conditions : conditions;
    auto delayFor = [&] {
      uint64_t d = static_cast<uint64_t>(c.delayMs) * 1000;
      if (c.jitterMs > 0) d += static_cast<uint64_t>(lane.random.Range(0, c.jitterMs * 1000 + 1));
      return d;
    };
    auto chance = [&] { return lane.random.Value(); };
    if (kind != PacketKind::Data || channel == Channel::Reliable) {
      uint64_t at = t + delayFor();
      if (kind == PacketKind::Data) {
        // Lost: the sender misses the acknowledgement and sends it again about a round trip later.
        const uint64_t resend = std::max<uint64_t>(2 * static_cast<uint64_t>(c.delayMs + c.jitterMs) * 1000, 20'000);
        for (int tries = 0; c.loss > 0 && tries < kMaxResends && chance() < c.loss; ++tries) at += resend;
      }
      // Reliable traffic keeps its order whatever the jitter: a late packet holds up those behind it.
      at = std::max(at, lane.lastReliableAt);
      lane.lastReliableAt = at;
      if (kind == PacketKind::Disconnect) lane.closed = true;
      lane.queue.emplace(at, Packet{kind, channel, 0, {bytes.begin(), bytes.end()}});
      return;
    }
    if (c.loss > 0 && chance() < c.loss) {
      lane.nextUnreliableSequence++;
      lane.queuedBytes -= bytes.size();
      return;
    }
    int copies = (c.duplicate > 0 && chance() < c.duplicate) ? 2 : 1;
    if (copies == 2) lane.queuedBytes += bytes.size();
    const uint64_t seq = lane.nextUnreliableSequence++;
    for (int i = 0; i < copies; ++i)
      lane.queue.emplace(t + delayFor(), Packet{kind, channel, seq, {bytes.begin(), bytes.end()}, streamFrames});
  }

  // Drops unreliable packets waiting in the lane, oldest first, until at most `bytes` wait; the
  // state-stream frames they held. Under the mutex.
  uint64_t ShedUnreliable(Lane& lane, size_t bytes) {
    uint64_t shed = 0;
    for (auto it = lane.queue.begin(); it != lane.queue.end() && lane.queuedBytes > bytes;) {
      if (it->second.kind != PacketKind::Data || it->second.channel != Channel::Unreliable) {
        ++it;
        continue;
      }
      lane.queuedBytes -= it->second.bytes.size();
      shed += it->second.streamFrames;
      it = lane.queue.erase(it);
    }
    return shed;
  }

  // Takes the packets due now; under the mutex.
  void TakeDue(Lane& lane, std::vector<Packet>& out) {
    if (lane.link->silent) return;
    const uint64_t t = now();
    while (!lane.queue.empty() && lane.queue.begin()->first <= t) {
      Packet p = std::move(lane.queue.begin()->second);
      lane.queue.erase(lane.queue.begin());
      lane.queuedBytes -= p.bytes.size();
      if (p.kind == PacketKind::Data && p.channel == Channel::Unreliable) {
        // Sequenced: a late or repeated packet is dropped, as ENet does.
        if (p.sequence <= lane.lastUnreliableDelivered) continue;
        lane.lastUnreliableDelivered = p.sequence;
      }
      out.push_back(std::move(p));
    }
  }
};

namespace {

struct SendBuffers {
  std::vector<uint8_t> reliable, unreliable;
  uint32_t unreliableStreams = 0;  // state-stream frames in `unreliable`
  uint64_t streamsSinceUs = 0;     // when the first of them came
  bool unreliableUrgent = false;   // something else unreliable is there: it all leaves at once
  uint64_t waitingSinceUs = 0;     // with a gather: when the oldest frame other than a stream's came
};

void Deliver(const std::vector<Packet>& packets, PeerId peer, const TransportEventHandler& handler) {
  for (const auto& p : packets) {
    TransportEvent e;
    e.peer = peer;
    e.channel = p.channel;
    switch (p.kind) {
      case PacketKind::Connect: e.type = TransportEvent::Type::Connected; break;
      case PacketKind::Disconnect: e.type = TransportEvent::Type::Disconnected; break;
      case PacketKind::Data:
        e.type = TransportEvent::Type::Received;
        e.data = p.bytes;
        break;
    }
    handler(e);
  }
}

class LoopbackServer final : public ServerTransport {
 public:
  LoopbackServer(std::shared_ptr<LoopbackNetwork::Hub> hub, std::shared_ptr<LoopbackNetwork::Hub::Listener> listener)
      : m_hub(std::move(hub)), m_listener(std::move(listener)) {}

  ~LoopbackServer() override {
    std::lock_guard lock(m_hub->mutex);
    for (auto& [id, peer] : m_peers) m_hub->Push(peer.link->toClient, PacketKind::Disconnect, Channel::Reliable, {});
  }

  void Poll(int timeoutMs, const TransportEventHandler& handler) override {
    struct Batch {
      PeerId peer;
      std::vector<Packet> packets;
    };
    std::vector<Batch> batches;
    const bool reported = !m_dropped.empty();
    for (auto& [peer, reason] : m_dropped) {
      if (auto it = m_peers.find(peer); it != m_peers.end()) {
        std::lock_guard lock(m_hub->mutex);
        m_hub->Push(it->second.link->toClient, PacketKind::Disconnect, Channel::Reliable, {});
        it->second.link->toServer.closed = true;
      }
      Forget(peer);
      TransportEvent e;
      e.type = TransportEvent::Type::Disconnected;
      e.peer = peer;
      e.reason = reason;
      handler(e);
    }
    m_dropped.clear();
    {
      std::unique_lock lock(m_hub->mutex);
      if (!reported)
        m_hub->WaitForTraffic(lock, timeoutMs, [this] {
          uint64_t next = kNever;
          // A new link counts once the server may take it and its hello has come.
          for (const auto& p : m_listener->pending)
            next = std::min(next, std::max(p.at, LoopbackNetwork::Hub::NextDue(p.link->toServer)));
          for (PeerId id : m_order) next = std::min(next, LoopbackNetwork::Hub::NextDue(m_peers[id].link->toServer));
          return std::min(next, m_nextDueUs);
        });
      // In the order they connected; one made later than now (the network's latency) waits.
      const uint64_t now = m_hub->now();
      auto& pending = m_listener->pending;
      std::size_t kept = 0;
      for (auto& p : pending) {
        if (p.at > now) {
          pending[kept++] = std::move(p);
          continue;
        }
        PeerId id = m_nextPeer++;
        m_peers[id].link = p.link;
        m_peers[id].id = id;
        m_order.push_back(id);
        m_hub->Push(p.link->toClient, PacketKind::Connect, Channel::Reliable, {});
      }
      pending.resize(kept);
      for (PeerId id : m_order) {
        Batch b{id, {}};
        m_hub->TakeDue(m_peers[id].link->toServer, b.packets);
        if (!b.packets.empty()) batches.push_back(std::move(b));
      }
    }
    for (auto& b : batches) {
      for (auto& p : b.packets)
        if (p.kind == PacketKind::Disconnect) Forget(b.peer);
      Deliver(b.packets, b.peer, handler);
    }
  }

  void Send(PeerId peer, Channel channel, std::span<const uint8_t> frames) override {
    auto it = m_peers.find(peer);
    if (it == m_peers.end() || it->second.dropping) return;
    Append(it->second, channel, frames, false);
  }

  void SendStream(PeerId peer, uint32_t stream, std::span<const uint8_t> frame) override {
    auto it = m_peers.find(peer);
    if (it == m_peers.end() || it->second.dropping) return;
    Peer& p = it->second;
    // Once frames are held, later ones join them, so a stream's frames never overtake each other.
    // While a gather makes frames wait, only the newest of a stream is worth its place.
    if ((m_shedBytes && p.waiting > m_shedBytes) || !p.held.empty() || Gathers()) {
      m_shed += p.held.Hold(stream, frame);
      if (Gathers() && !p.heldSinceUs) p.heldSinceUs = std::max<uint64_t>(Now(), 1);
      return;
    }
    Append(p, Channel::Unreliable, frame, true);
  }

  void Flush() override {
    const uint64_t now = m_gatherUs || Gathers() ? Now() : 0;
    m_flushing = true;
    m_nextDueUs = kNever;
    for (auto& entry : m_peers) {
      Peer& peer = entry.second;  // a named reference: the hold's lambda below captures it
      const SendBuffers& b = peer.buffers;
      if (Waits(peer, now)) {
        // A poll's wait ends when the first of them is due.
        const SendBuffers& b = peer.buffers;
        if (b.waitingSinceUs) m_nextDueUs = std::min(m_nextDueUs, b.waitingSinceUs + m_sendGatherUs);
        if (peer.heldSinceUs) m_nextDueUs = std::min(m_nextDueUs, peer.heldSinceUs + HoldUs(peer.id));
        continue;
      }
      const uint64_t pushesBefore = m_pushes;
      const bool reliableLeaves = !b.reliable.empty();
      FlushPeer(peer, Channel::Reliable);
      if (!peer.held.empty()) {
        {
          std::lock_guard lock(m_hub->mutex);
          peer.waiting = peer.link->toClient.queuedBytes;
        }
        if (!m_shedBytes || peer.waiting <= m_shedBytes) {
          peer.heldSinceUs = 0;
          peer.held.Release([&](std::span<const uint8_t> frame) { Append(peer, Channel::Unreliable, frame, true); });
        }
      }
      const bool gathering =
          m_gatherUs && b.unreliableStreams && !b.unreliableUrgent && now - b.streamsSinceUs < m_gatherUs;
      // Streams still gathering ride along with reliable data: in its datagram they cost nothing.
      if (reliableLeaves || !gathering) FlushPeer(peer, Channel::Unreliable);
      // Both channels of one flush leave in one datagram, as over ENet.
      if (m_pushes != pushesBefore) ++m_datagrams;
    }
    m_flushing = false;
  }

  void Disconnect(PeerId peer) override {
    auto it = m_peers.find(peer);
    if (it == m_peers.end()) return;
    FlushPeer(it->second, Channel::Reliable);
    FlushPeer(it->second, Channel::Unreliable);
    {
      std::lock_guard lock(m_hub->mutex);
      m_hub->Push(it->second.link->toClient, PacketKind::Disconnect, Channel::Reliable, {});
      it->second.link->toServer.closed = true;
    }
    Forget(peer);
  }

  std::string PeerAddress(PeerId peer) const override { return PeerHost(peer) + "#" + std::to_string(peer); }
  std::string PeerHost(PeerId peer) const override {
    auto it = m_peers.find(peer);
    return it == m_peers.end() ? "?" : it->second.link->host;
  }
  void SetSendQueueLimit(size_t bytes) override { m_queueLimit = bytes; }
  void SetStreamShedBytes(size_t bytes) override { m_shedBytes = bytes; }
  void SetStreamGatherUs(uint64_t us) override { m_gatherUs = us; }
  void SetSendGatherUs(uint64_t us) override { m_sendGatherUs = us; }
  void SetStreamHoldUs(uint64_t us) override { m_streamHoldUs = us; }
  uint64_t StreamFramesShed() const override { return m_shed; }
  uint64_t DatagramsSent() const override { return m_datagrams; }

 private:
  struct Peer {
    PeerId id = 0;
    std::shared_ptr<Link> link;
    SendBuffers buffers;
    bool dropping = false;
    size_t waiting = 0;  // bytes in the link to the client at the last flush
    StreamHold held;     // stream frames kept back while `waiting` is past the shed mark
    uint64_t heldSinceUs = 0;  // with a gather: when the oldest held one came
  };

  bool Gathers() const { return m_sendGatherUs || m_streamHoldUs; }
  uint64_t HoldUs(PeerId peer) const { return StreamHold::WaitUs(m_sendGatherUs, m_streamHoldUs, peer); }
  // Whether the peer's frames wait at this Flush, as over ENet: calls and other frames for the send
  // gather from the first of them, held stream frames for the hold, unless a datagram's worth is
  // there; whatever is due takes all the rest along.
  bool Waits(const Peer& p, uint64_t now) const {
    const SendBuffers& b = p.buffers;
    if (!Gathers() || b.reliable.size() + b.unreliable.size() + p.held.bytes() >= kUnreliableBatchBytes) return false;
    if (b.waitingSinceUs && now - b.waitingSinceUs >= m_sendGatherUs) return false;
    if (p.heldSinceUs && now - p.heldSinceUs >= HoldUs(p.id)) return false;
    return b.waitingSinceUs || p.heldSinceUs;
  }

  uint64_t Now() {
    std::lock_guard lock(m_hub->mutex);
    return m_hub->now();
  }

  void Append(Peer& p, Channel channel, std::span<const uint8_t> frames, bool stream) {
    auto& buf = channel == Channel::Reliable ? p.buffers.reliable : p.buffers.unreliable;
    const size_t limit = channel == Channel::Reliable ? kReliableBatchBytes : kUnreliableBatchBytes;
    if (!buf.empty() && buf.size() + frames.size() > limit) FlushPeer(p, channel);
    if (channel == Channel::Unreliable && stream) {
      if (!p.buffers.unreliableStreams && m_gatherUs) p.buffers.streamsSinceUs = Now();
      p.buffers.unreliableStreams++;
    } else if (channel == Channel::Unreliable) {
      p.buffers.unreliableUrgent = true;
    }
    if (!stream && Gathers() && !p.buffers.waitingSinceUs) p.buffers.waitingSinceUs = std::max<uint64_t>(Now(), 1);
    buf.insert(buf.end(), frames.begin(), frames.end());
  }

  void FlushPeer(Peer& peer, Channel channel) {
    auto& buf = channel == Channel::Reliable ? peer.buffers.reliable : peer.buffers.unreliable;
    if (buf.empty()) return;
    size_t waiting;
    {
      std::lock_guard lock(m_hub->mutex);
      Lane& lane = peer.link->toClient;
      m_hub->Push(lane, PacketKind::Data, channel, buf, channel == Channel::Unreliable ? peer.buffers.unreliableStreams : 0);
      ++m_pushes;
      if (!m_flushing) ++m_datagrams;
      // At the bound, the oldest unreliable data waiting goes before the peer does.
      if (m_queueLimit && lane.queuedBytes > m_queueLimit) m_shed += m_hub->ShedUnreliable(lane, m_queueLimit);
      waiting = lane.queuedBytes;
    }
    peer.waiting = waiting;
    buf.clear();
    if (channel == Channel::Unreliable) {
      peer.buffers.unreliableStreams = 0;
      peer.buffers.unreliableUrgent = false;
    }
    // Frames other than streams left in the other buffer wait on from when they came.
    if (channel == Channel::Reliable ? !peer.buffers.unreliableUrgent : peer.buffers.reliable.empty())
      peer.buffers.waitingSinceUs = 0;
    if (m_queueLimit && waiting > m_queueLimit && !peer.dropping) {
      // A peer that does not take what it is sent: the server must not hold it all.
      peer.dropping = true;
      m_dropped.emplace_back(peer.id, "could not keep up: " + std::to_string(waiting) + " bytes waiting for it");
    }
  }

  void Forget(PeerId peer) {
    m_peers.erase(peer);
    std::erase(m_order, peer);
  }

  std::shared_ptr<LoopbackNetwork::Hub> m_hub;
  std::shared_ptr<LoopbackNetwork::Hub::Listener> m_listener;
  std::unordered_map<PeerId, Peer> m_peers;
  std::vector<PeerId> m_order;  // polling in connection order keeps runs reproducible
  PeerId m_nextPeer = 1;
  size_t m_queueLimit = 0;
  size_t m_shedBytes = 0;
  uint64_t m_gatherUs = 0;
  uint64_t m_sendGatherUs = 0;
  uint64_t m_streamHoldUs = 0;
  uint64_t m_shed = 0;
  uint64_t m_pushes = 0, m_datagrams = 0;
  bool m_flushing = false;  // in Flush, which counts a peer's packets of both channels as one datagram
  uint64_t m_nextDueUs = kNever;  // when the first frames left waiting at the last Flush are due
  std::vector<std::pair<PeerId, std::string>> m_dropped;  // reported at the next Poll
};

class LoopbackClient final : public ClientTransport {
 public:
  LoopbackClient(std::shared_ptr<LoopbackNetwork::Hub> hub, std::shared_ptr<Link> link)
      : m_hub(std::move(hub)), m_link(std::move(link)) {}

  ~LoopbackClient() override { Disconnect(); }

  void Poll(int timeoutMs, const TransportEventHandler& handler) override {
    if (!m_link) {
      if (!m_reportedGone) {
        m_reportedGone = true;
        TransportEvent e;
        e.type = TransportEvent::Type::Disconnected;
        handler(e);
        return;
      }
      // Nothing can come any more: the wait is all there is.
      std::unique_lock lock(m_hub->mutex);
      m_hub->WaitForTraffic(lock, timeoutMs, [] { return kNever; });
      return;
    }
    std::vector<Packet> packets;
    {
      std::unique_lock lock(m_hub->mutex);
      m_hub->WaitForTraffic(lock, timeoutMs, [this] { return LoopbackNetwork::Hub::NextDue(m_link->toClient); });
      m_hub->TakeDue(m_link->toClient, packets);
    }
    for (auto& p : packets)
      if (p.kind == PacketKind::Disconnect) {
        m_link.reset();
        m_reportedGone = true;
      }
    Deliver(packets, 0, handler);
  }

  void Send(Channel channel, std::span<const uint8_t> frames) override {
    if (!m_link) return;
    auto& buf = channel == Channel::Reliable ? m_buffers.reliable : m_buffers.unreliable;
    const size_t limit = channel == Channel::Reliable ? kReliableBatchBytes : kUnreliableBatchBytes;
    if (!buf.empty() && buf.size() + frames.size() > limit) FlushChannel(channel);
    buf.insert(buf.end(), frames.begin(), frames.end());
  }

  void Flush() override {
    FlushChannel(Channel::Reliable);
    FlushChannel(Channel::Unreliable);
  }

  void Disconnect() override {
    if (!m_link) return;
    Flush();
    {
      std::lock_guard lock(m_hub->mutex);
      m_hub->Push(m_link->toServer, PacketKind::Disconnect, Channel::Reliable, {});
    }
    m_link.reset();
  }

 private:
  void FlushChannel(Channel channel) {
    auto& buf = channel == Channel::Reliable ? m_buffers.reliable : m_buffers.unreliable;
    if (buf.empty() || !m_link) return;
    {
      std::lock_guard lock(m_hub->mutex);
      m_hub->Push(m_link->toServer, PacketKind::Data, channel, buf);
    }
    buf.clear();
  }

  std::shared_ptr<LoopbackNetwork::Hub> m_hub;
  std::shared_ptr<Link> m_link;
  SendBuffers m_buffers;
  bool m_reportedGone = false;
};

}  // namespace

LoopbackNetwork::LoopbackNetwork(uint64_t seed) : m_hub(std::make_shared<Hub>()) { m_hub->seed = seed; }
LoopbackNetwork::~LoopbackNetwork() = default;

void LoopbackNetwork::SetClock(std::function<uint64_t()> nowUs) {
  std::lock_guard lock(m_hub->mutex);
  m_hub->now = std::move(nowUs);
  m_hub->steadyClock = false;
  m_hub->Wake();
}

void LoopbackNetwork::SetConditions(const LinkConditions& conditions) {
  std::lock_guard lock(m_hub->mutex);
  m_hub->conditions = conditions;
}

std::unique_ptr<ServerTransport> LoopbackNetwork::Listen(const std::string& name) {
  std::lock_guard lock(m_hub->mutex);
  auto listener = std::make_shared<Hub::Listener>();
  m_hub->listeners[name] = listener;
  return std::make_unique<LoopbackServer>(m_hub, listener);
}

void LoopbackNetwork::SetSeed(uint64_t seed) {
  std::lock_guard lock(m_hub->mutex);
  m_hub->seed = seed;
}

void LoopbackNetwork::SetLatencyUs(uint64_t toServerUs, uint64_t toClientUs) {
  std::lock_guard lock(m_hub->mutex);
  m_hub->latencyToServerUs = toServerUs;
  m_hub->latencyToClientUs = toClientUs;
}

void LoopbackNetwork::SetHostConditions(const std::string& host, const LinkConditions& conditions) {
  std::lock_guard lock(m_hub->mutex);
  m_hub->hostConditions[host] = conditions;
  for (auto& weak : m_hub->links)
    if (auto link = weak.lock(); link && link->host == host) link->conditions = conditions;
}

void LoopbackNetwork::ClearHostConditions(const std::string& host) {
  std::lock_guard lock(m_hub->mutex);
  m_hub->hostConditions.erase(host);
  for (auto& weak : m_hub->links)
    if (auto link = weak.lock(); link && link->host == host) link->conditions.reset();
}

void LoopbackNetwork::SetHostSilent(const std::string& host, bool silent) {
  std::lock_guard lock(m_hub->mutex);
  std::erase_if(m_hub->links, [](const std::weak_ptr<Link>& l) { return l.expired(); });
  for (auto& weak : m_hub->links)
    if (auto link = weak.lock(); link && link->host == host) link->silent = silent;
  m_hub->Wake();
}

std::unique_ptr<ClientTransport> LoopbackNetwork::Connect(const std::string& name, const std::string& host) {
  std::lock_guard lock(m_hub->mutex);
  auto it = m_hub->listeners.find(name);
  // The server learns of the link at its next Poll, which also queues Connected for the client.
  if (it == m_hub->listeners.end() || it->second.use_count() == 1)
    return std::make_unique<LoopbackClient>(m_hub, nullptr);
  auto link = std::make_shared<Link>();
  link->host = host.empty() ? "loopback-" + std::to_string(++m_hub->connections) : host;
  if (auto own = m_hub->hostConditions.find(link->host); own != m_hub->hostConditions.end())
    link->conditions = own->second;
  const std::string linkName = link->host + "#" + std::to_string(m_hub->linksOfHost[link->host]++);
  link->toServer.random.Seed(m_hub->seed ^ HashOf(linkName + ">server"));
  link->toClient.random.Seed(m_hub->seed ^ HashOf(linkName + ">client"));
  std::erase_if(m_hub->links, [](const std::weak_ptr<Link>& l) { return l.expired(); });
  m_hub->links.push_back(link);
  // Queued now, so that it reaches the server ahead of anything the client sends.
  m_hub->Push(link->toServer, PacketKind::Connect, Channel::Reliable, {});
  it->second->pending.push_back({m_hub->now() + m_hub->latencyToServerUs, link});
  return std::make_unique<LoopbackClient>(m_hub, link);
}

}  // namespace sk::net
