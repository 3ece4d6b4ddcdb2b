#include "apps/load/ClientSwarm.h"

#include <enet/enet.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "apps/load/LoadClock.h"
#include "platform/core/Value.h"
#include "platform/net/protocol/MessageCodec.h"
#include "platform/net/transport/EnetLibrary.h"
#include "platform/net/transport/TransportEvent.h"

namespace sk::apps {

using namespace sk::net;

struct ClientSwarm::Player {
  ENetPeer* peer = nullptr;
  uint32_t slot = 0;  // in m_players
  uint32_t group = 0;  // in m_groups: its ENet host and its frame's moment
  int index = 0;
  int room = 0;
  bool creator = false;
  enum class Phase { Connecting, Lobby, Joining, InRoom, Gone } phase = Phase::Connecting;
  int actor = 0;
  uint64_t nextStateUs = 0, nextCallUs = 0, nextPingUs = 0, retryUs = 0;
  int pingsSent = 0;
  uint64_t statePhaseUs = 0;  // with room phases: when in each period this player's updates leave
  uint32_t sequence = 0;
  // When its latest fragment reached the socket (load clock), 0: not known; a packet in fragments is
  // whole with its last one.
  uint64_t fragmentArrivedUs = 0;
  // Per channel of the current connection: the newest reliable command timed, and whether one was.
  std::array<uint16_t, 2> reliableSeen{};
  std::array<bool, 2> anyReliableSeen{};
  // Sent to a room worker: the lobby's ticket, and the room as the lobby named it.
  bool onWorker = false;
  std::vector<uint8_t> ticket;
  std::string roomName;
  std::vector<uint8_t> reliable, unreliable;  // frames of this visit, one packet per channel
};

// Players whose frames run at one moment and share one ENet host (one UDP socket).
struct ClientSwarm::Group {
  ENetHost* host = nullptr;
  std::vector<uint32_t> players;  // slots in m_players
  uint64_t nextFrameUs = 0;
  bool unflushed = false;  // something was handed to ENet that no flush has sent yet
};

namespace {

// A thread's frame groups: about one per millisecond of the frame time, so a thread wakes about once
// a millisecond (waking costs a thread far more than a datagram) and each wake serves a slice of its
// players.
constexpr uint64_t kGroupEveryUs = 1000;
// Players of all threads on their way into a room at once: a service's lobby (one ENet host) holds
// 4095 connections, so thousands of players enter in waves rather than all at the same moment.
constexpr size_t kEnteringPlayers = 3500;
// As a game's client keeps the shared clock: a few pings at once in a room, then one a second.
constexpr int kInitialPings = 5;
constexpr uint64_t kInitialPingEveryUs = 16'667;
constexpr uint64_t kPingEveryUs = 1'000'000;
// The players' call catalogue: one call, sent by its index as a game's client sends listed calls.
constexpr const char* kCallCatalogue = "Footstep(Int,Int,);";
constexpr uint16_t kFootstepCall = 1;

std::string RoomName(int room) { return "load-" + std::to_string(room); }

// The swarm a thread runs: ENet's receive hook has no user data of its own.
thread_local ClientSwarm* t_swarm = nullptr;

int64_t ClockNs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

const char* ServerMessageName(size_t index) {
#define SK_NAME(Name, ...) #Name,
  static constexpr const char* kNames[] = {SK_SERVER_MESSAGES(SK_NAME)};
#undef SK_NAME
  static_assert(std::size(kNames) == kServerMessageKinds);
  return index < kServerMessageKinds ? kNames[index] : "?";
}

ClientSwarm::ClientSwarm(SwarmControl& control, int thread, std::vector<int> indices, std::vector<SwarmTarget> targets)
    : m_control(control), m_o(control.o), m_thread(thread), m_targets(std::move(targets)) {
  m_stateEveryUs = m_o.stateHz > 0 ? static_cast<uint64_t>(1e6 / m_o.stateHz) : 0;
  m_callEveryUs = m_o.callsPerSecond > 0 ? static_cast<uint64_t>(1e6 / m_o.callsPerSecond) : 0;
  m_payload.resize(static_cast<size_t>(std::max(m_o.stateBytes, 8)));
  m_frameUs = static_cast<uint64_t>(std::max(1e6 / std::max(m_o.frameHz, 1e-3), 1.0));
  const size_t groups = std::clamp<size_t>(
      static_cast<size_t>((m_frameUs + kGroupEveryUs / 2) / kGroupEveryUs), 1, std::max<size_t>(indices.size(), 1));
  const uint64_t threads = static_cast<uint64_t>(std::max(std::min(m_o.clientThreads, m_o.players), 1));
  for (size_t g = 0; g < groups; ++g) {
    auto group = std::make_unique<Group>();
    // The frames of all threads' groups spread evenly over the frame time.
    group->nextFrameUs = (g * threads + static_cast<uint64_t>(thread) % threads) * m_frameUs / (groups * threads);
    m_groups.push_back(std::move(group));
  }
  for (int i : indices) {
    auto p = std::make_unique<Player>();
    p->slot = static_cast<uint32_t>(m_players.size());
    p->group = p->slot % static_cast<uint32_t>(m_groups.size());
    m_groups[p->group]->players.push_back(p->slot);
    p->index = i;
    p->room = i / m_o.roomSize;
    p->creator = i % m_o.roomSize == 0;
    if (m_o.stateOnRoomPhase && m_stateEveryUs) {
      const uint64_t jitter =
          m_o.stateJitterUs > 0 ? (static_cast<uint64_t>(i) * 2654435761u) % static_cast<uint64_t>(m_o.stateJitterUs) : 0;
      // As a game's client: the room's moment is a hash of its name over the period, so rooms spread
      // out; a room's players are within their clock error of it.
      p->statePhaseUs = (MessageCodec::HashOf(RoomName(p->room)) % m_stateEveryUs + jitter) % m_stateEveryUs;
    }
    m_players.push_back(std::move(p));
  }
  if (m_o.shapesLink()) {
    LinkConditions c;
    c.lossPercent = m_o.lossPercent;
    c.delayUs = static_cast<uint64_t>(m_o.delayMs * 1000.0);
    c.jitterUs = static_cast<uint64_t>(m_o.jitterMs * 1000.0);
    // One sequence per thread, each from the run's seed.
    m_relay = std::make_unique<LinkRelay>(c, m_o.seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(thread) + 1);
  }
}

ClientSwarm::~ClientSwarm() {
  for (auto& g : m_groups)
    if (g->host) enet_host_destroy(g->host);
}

bool ClientSwarm::Start() {
  if (!EnetLibrary::Ensure(m_result.error)) return false;
  for (auto& g : m_groups) {
    // Room for each player's connection and, while it moves to a room worker, the lobby's on its way out.
    const size_t peers = std::min<size_t>(kMaxPeersPerHost, std::max<size_t>(2 * g->players.size(), 1));
    g->host = enet_host_create(nullptr, peers, 2, 0, 0);
    if (!g->host) {
      m_result.error = "cannot open a UDP socket for " + std::to_string(g->players.size()) + " players";
      return false;
    }
    g->host->maximumPacketSize = kMaxPacketBytes;
    g->host->maximumWaitingData = 4 * kMaxPacketBytes;
    // What arrives for the group's players waits here for their frame.
    enet_socket_set_option(g->host->socket, ENET_SOCKOPT_RCVBUF, 4 * 1024 * 1024);
    enet_socket_set_option(g->host->socket, ENET_SOCKOPT_SNDBUF, 1024 * 1024);
    // The kernel stamps each datagram as it reaches the socket (the first ask turns the stamps on), so
    // a relay's latency ends there, not when the receiver's frame gets round to it.
    timespec stamp{};
    ioctl(g->host->socket, SIOCGSTAMPNS, &stamp);
    g->host->intercept = &ClientSwarm::OnDatagram;
  }
  // Creators first, so the rooms exist when their joiners ask.
  for (auto& p : m_players)
    if (p->creator) m_waiting.push_back(p->slot);
  for (auto& p : m_players)
    if (!p->creator) m_waiting.push_back(p->slot);
  return StartWaiting();
}

int ClientSwarm::OnDatagram(ENetHost* host, ENetEvent*) {
  ClientSwarm* self = t_swarm;
  if (!self || host->receivedDataLength < 2) return 0;
  const uint8_t* data = host->receivedData;
  const size_t size = host->receivedDataLength;
  // The ENet header's first field names the receiving peer (this host's slot) and its flags.
  uint16_t field;
  std::memcpy(&field, data, 2);
  field = ENET_NET_TO_HOST_16(field);
  const size_t slot = field & ENET_PROTOCOL_MAXIMUM_PEER_ID;
  if (slot >= host->peerCount || (field & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED)) return 0;
  auto* p = static_cast<Player*>(host->peers[slot].data);
  if (!p) return 0;
  timespec ts{};
  if (ioctl(host->socket, SIOCGSTAMPNS, &ts) != 0 || (ts.tv_sec == 0 && ts.tv_nsec == 0)) {
    self->m_kernelStamps = false;
    return 0;
  }
  const int64_t real = static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
  const uint64_t arrived = static_cast<uint64_t>((real + self->m_realToLoadNs) / 1000);
  // A frame's service reads all of a player's datagrams before ENet hands over their packets, so the
  // stamps a datagram carries are timed here, against that datagram's own arrival.
  size_t at = (field & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? sizeof(ENetProtocolHeader) : 2;
  while (at + sizeof(ENetProtocolCommandHeader) <= size) {
    ENetProtocolCommandHeader header;
    std::memcpy(&header, data + at, sizeof header);
    const uint8_t command = header.command & ENET_PROTOCOL_COMMAND_MASK;
    const size_t commandSize = command < ENET_PROTOCOL_COMMAND_COUNT ? enet_protocol_command_size(header.command) : 0;
    if (commandSize == 0 || at + commandSize > size) break;
    uint16_t length = 0;
    switch (command) {
      case ENET_PROTOCOL_COMMAND_SEND_RELIABLE: {
        ENetProtocolSendReliable c;
        std::memcpy(&c, data + at, sizeof c);
        length = ENET_NET_TO_HOST_16(c.dataLength);
        break;
      }
      case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE: {
        ENetProtocolSendUnreliable c;
        std::memcpy(&c, data + at, sizeof c);
        length = ENET_NET_TO_HOST_16(c.dataLength);
        break;
      }
      case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED: {
        ENetProtocolSendUnsequenced c;
        std::memcpy(&c, data + at, sizeof c);
        length = ENET_NET_TO_HOST_16(c.dataLength);
        break;
      }
      case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
      case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT: {
        ENetProtocolSendFragment c;
        std::memcpy(&c, data + at, sizeof c);
        length = ENET_NET_TO_HOST_16(c.dataLength);
        p->fragmentArrivedUs = arrived;  // timed when the packet is whole (OnReceived)
        at += commandSize + length;
        continue;
      }
      default: at += commandSize; continue;
    }
    const uint8_t* payload = data + at + commandSize;
    at += commandSize + length;
    if (at > size) break;
    if (command == ENET_PROTOCOL_COMMAND_SEND_RELIABLE) {
      // A reliable packet sent again after its first copy got through is dropped by ENet: not timed twice.
      if (header.channelID >= p->reliableSeen.size()) continue;
      const uint16_t sequence = ENET_NET_TO_HOST_16(header.reliableSequenceNumber);
      if (p->anyReliableSeen[header.channelID] &&
          static_cast<int16_t>(sequence - p->reliableSeen[header.channelID]) <= 0)
        continue;
      p->anyReliableSeen[header.channelID] = true;
      p->reliableSeen[header.channelID] = sequence;
    }
    if (self->m_measuring) self->TimeStamps(std::span<const uint8_t>(payload, length), arrived);
  }
  return 0;  // ENet goes on with the datagram as usual
}

void ClientSwarm::TimeStamps(std::span<const uint8_t> packet, uint64_t arrivedUs) {
  ByteReader r(packet);
  ServerMessage m;
  while (MessageCodec::DecodeNext(r, m)) {
    uint64_t sent = 0;
    if (auto* st = std::get_if<StateEvent>(&m)) sent = StampOf(*st);
    else if (auto* c = std::get_if<RpcEvent>(&m)) sent = StampOf(*c);
    if (sent) AddRelay(std::holds_alternative<RpcEvent>(m), arrivedUs > sent ? arrivedUs - sent : 0);
  }
}

void ClientSwarm::AddRelay(bool call, uint64_t us) {
  m_result.latency.Add(us);
  (call ? m_result.callLatency : m_result.stateLatency).Add(us);
}

bool ClientSwarm::StartWaiting() {
  const size_t window = std::max<size_t>(16, kEnteringPlayers / static_cast<size_t>(std::max(m_o.clientThreads, 1)));
  while (m_entering < window && m_waiting.size() > m_started) {
    Player& p = *m_players[m_waiting[m_started++]];
    const SwarmTarget& target = m_targets[static_cast<size_t>(p.room) % m_targets.size()];
    if (!Connect(p, target)) return false;
    ++m_entering;
    p.retryUs = p.creator ? 0 : LoadNowUs() + 300'000;  // a joiner gives its creator a head start
  }
  return true;
}

bool ClientSwarm::Connect(Player& p, const SwarmTarget& target) {
  ENetAddress address{};
  address.host = ENET_HOST_TO_NET_32(target.ipv4);
  address.port = target.port;
  if (m_relay) {
    uint16_t local = 0;
    if (!m_relay->Route(target.ipv4, target.port, local, m_result.error, p.group)) return false;
    address.host = ENET_HOST_TO_NET_32(0x7F000001u);
    address.port = local;
  }
  Group& g = *m_groups[p.group];
  p.peer = enet_host_connect(g.host, &address, 2, 0);
  g.unflushed = true;
  if (!p.peer) {
    m_result.error = "ENet refused to start player " + std::to_string(p.index) + "'s connection";
    return false;
  }
  p.peer->data = &p;
  p.phase = Player::Phase::Connecting;
  p.anyReliableSeen = {};  // a new connection numbers its commands afresh
  return true;
}

void ClientSwarm::Leave(Player& p) {
  if (!p.peer) return;
  p.peer->data = nullptr;  // its goodbye is no news of the player's
  enet_peer_disconnect_later(p.peer, 0);
  m_groups[p.group]->unflushed = true;
  p.peer = nullptr;
}

void ClientSwarm::FollowRedirect(Player& p, const RoomRedirect& r) {
  SwarmTarget worker;
  std::string why;
  if (!ResolveWorker(r.address, m_targets[static_cast<size_t>(p.room) % m_targets.size()], worker, why)) {
    if (m_result.firstRefusal.empty()) m_result.firstRefusal = why;
    return;  // the player stays outside: the report says why
  }
  ++m_result.redirects;
  Leave(p);
  p.onWorker = true;
  p.ticket = r.ticket;
  p.roomName = r.roomName;
  if (!Connect(p, worker)) m_control.stop = true;
}

bool ClientSwarm::ResolveWorker(const std::string& address, const SwarmTarget& lobby, SwarmTarget& worker,
                                std::string& why) {
  if (auto it = m_workers.find(address); it != m_workers.end()) {
    worker = it->second;
    return true;
  }
  // "host:port", or ":port" for the host the lobby was reached at.
  const auto colon = address.rfind(':');
  int port = 0;
  if (colon == std::string::npos || !ParseInt(address.substr(colon + 1), port) || port <= 0 || port > 65535) {
    why = "the room worker's address \"" + address + "\" is not host:port";
    return false;
  }
  worker.port = static_cast<uint16_t>(port);
  worker.ipv4 = lobby.ipv4;
  if (colon > 0) {
    ENetAddress resolved{};
    if (enet_address_set_host(&resolved, address.substr(0, colon).c_str()) != 0) {
      why = "the room worker's host in \"" + address + "\" does not resolve";
      return false;
    }
    worker.ipv4 = ENET_NET_TO_HOST_32(resolved.host);
  }
  m_workers[address] = worker;
  return true;
}

void ClientSwarm::Entered(Player& p) {
  (void)p;
  if (m_entering > 0) --m_entering;
  if (!StartWaiting()) m_control.stop = true;
}

void ClientSwarm::Run() {
  m_tid = static_cast<long>(syscall(SYS_gettid));
  t_swarm = this;
  if (!Start()) {
    m_control.stop = true;
    return;
  }
  // Frame moments on the load clock: each group's phase within the frame time, from now on.
  const uint64_t begin = LoadNowUs();
  const uint64_t epoch = begin - begin % m_frameUs + m_frameUs;
  for (auto& g : m_groups) g->nextFrameUs += epoch;
  std::vector<pollfd> fds;
  bool wasMeasuring = false;
  while (!m_control.stop.load(std::memory_order_relaxed)) {
    const bool measuring = m_control.measuring.load(std::memory_order_relaxed);
    m_measuring = measuring;
    if (measuring != wasMeasuring) {
      // Count the hosts' traffic from here (or up to here).
      for (auto& g : m_groups) {
        g->host->totalReceivedData = 0;
        g->host->totalReceivedPackets = 0;
        g->host->totalSentPackets = 0;
      }
      wasMeasuring = measuring;
    }
    // The wall clock may be stepped: its distance to the load clock is taken anew each pass.
    m_realToLoadNs = ClockNs(CLOCK_MONOTONIC) - ClockNs(CLOCK_REALTIME);
    uint64_t now = LoadNowUs();
    if (m_relay) m_relay->Pump(now);
    // The groups whose frame is due, earliest first. A thread that fell behind runs a late group's
    // frame once and goes on at its next moment, as a game drops the frames it had no time for.
    for (;;) {
      Group* due = nullptr;
      for (auto& g : m_groups)
        if (g->nextFrameUs <= now && (!due || g->nextFrameUs < due->nextFrameUs)) due = g.get();
      if (!due) break;
      Frame(*due, measuring);
      now = LoadNowUs();
      do due->nextFrameUs += m_frameUs;
      while (due->nextFrameUs <= now);
    }
    if (m_relay) m_relay->Pump(LoadNowUs());

    // Sleep until the next frame; the link relay's sockets (if any) wake the thread to take what
    // passes through it as it arrives. The players' own sockets are read by their frames only.
    now = LoadNowUs();
    uint64_t nextDue = UINT64_MAX;
    for (auto& g : m_groups) nextDue = std::min(nextDue, g->nextFrameUs);
    if (m_relay) nextDue = std::min(nextDue, m_relay->NextDueUs());
    const uint64_t waitUs = nextDue > now ? nextDue - now : 0;
    fds.clear();
    if (m_relay) m_relay->AppendPollFds(fds);
    timespec ts{static_cast<time_t>(waitUs / 1'000'000), static_cast<long>(waitUs % 1'000'000) * 1000};
    ppoll(fds.data(), fds.size(), &ts, nullptr);
  }
  Finish();
}

void ClientSwarm::Frame(Group& g, bool measuring) {
  // One service reads all that waits for the group's players (ENet acknowledges it in the same pass),
  // then each player sends what is due in its frame.
  Service(g, measuring);
  const uint64_t now = LoadNowUs();
  for (uint32_t slot : g.players) Visit(*m_players[slot], now);
  if (g.unflushed) {  // answers handed over while servicing (a hello, a spawn), sent with the frame
    enet_host_flush(g.host);
    g.unflushed = false;
  }
  if (measuring) {
    m_result.wireBytesIn += g.host->totalReceivedData;
    m_result.datagramsIn += g.host->totalReceivedPackets;
    m_result.datagramsOut += g.host->totalSentPackets;
    m_result.frames += g.players.size();
  }
  g.host->totalReceivedData = 0;
  g.host->totalReceivedPackets = 0;
  g.host->totalSentPackets = 0;
}

void ClientSwarm::Service(Group& g, bool measuring) {
  ENetEvent ev;
  // A service call reads up to 256 datagrams; go on while it finds more.
  for (int round = 0; round < 64 && enet_host_service(g.host, &ev, 0) > 0; ++round) {
    do {
      Player* p = ev.peer ? static_cast<Player*>(ev.peer->data) : nullptr;
      switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT:
          if (p) {
            Queue(*p, Hello{MessageCodec::ProtocolHash(), "load", "bot" + std::to_string(p->index),
                            MessageCodec::HashOf(kCallCatalogue), p->ticket});
            SendQueued(*p);
          }
          break;
        case ENET_EVENT_TYPE_DISCONNECT:
          if (p) {
            if (p->phase == Player::Phase::InRoom) m_control.inRoom.fetch_sub(1, std::memory_order_relaxed);
            else Entered(*p);  // it will not enter: make room for the next
            p->phase = Player::Phase::Gone;
            p->peer = nullptr;
            ++m_result.disconnected;
          }
          break;
        case ENET_EVENT_TYPE_RECEIVE:
          if (p) OnReceived(*p, ev.packet->data, ev.packet->dataLength, measuring);
          enet_packet_destroy(ev.packet);
          break;
        case ENET_EVENT_TYPE_NONE: break;
      }
    } while (enet_host_check_events(g.host, &ev) > 0);
  }
}

void ClientSwarm::OnReceived(Player& p, const uint8_t* data, size_t size, bool measuring) {
  if (measuring) m_result.payloadBytes += size;
  // ENet splits what does not fit one datagram of the link's MTU into fragments (OnDatagram times
  // only whole packets).
  const bool fragmented =
      p.peer && size > p.peer->mtu - sizeof(ENetProtocolHeader) - sizeof(ENetProtocolSendFragment);
  ByteReader r(std::span<const uint8_t>(data, size));
  ServerMessage m;
  size_t at = 0;
  while (MessageCodec::DecodeNext(r, m)) {
    if (measuring) {
      auto& tally = m_result.received[m.index()];
      ++tally.count;
      tally.bytes += r.position() - at;
      at = r.position();
    }
    uint64_t sent = 0;
    if (auto* s = std::get_if<StateEvent>(&m)) {
      sent = StampOf(*s);
    } else if (auto* c = std::get_if<RpcEvent>(&m)) {
      sent = StampOf(*c);
    } else if (std::holds_alternative<JoinedLobby>(m)) {
      if (p.phase == Player::Phase::Connecting) p.phase = Player::Phase::Lobby;
    } else if (auto* j = std::get_if<JoinedRoom>(&m)) {
      if (p.phase == Player::Phase::InRoom) continue;
      p.phase = Player::Phase::InRoom;
      p.actor = j->actor;
      m_control.inRoom.fetch_add(1, std::memory_order_relaxed);
      Entered(p);
      Queue(p, Instantiate{j->actor * kViewsPerActor + 1, 1, "Soldier", {}, {}, false});
      SendQueued(p);
      // Spread the players' sends over the period instead of all at once.
      const uint64_t now = LoadNowUs();
      p.nextStateUs = NextStateTime(p, now + static_cast<uint64_t>(p.index % 97) * 1000);
      p.nextCallUs = now + static_cast<uint64_t>(p.index % 89) * 1000;
      p.nextPingUs = now;
      p.pingsSent = 0;
    } else if (std::holds_alternative<Welcome>(m)) {
      if (p.onWorker) {  // on the room's worker: ask again, for the room the lobby named
        p.phase = Player::Phase::Joining;
        if (p.creator)
          Queue(p, CreateRoom{p.roomName, static_cast<uint8_t>(m_o.roomSize), true, true, {}, {}, {}, {}});
        else
          Queue(p, JoinRoom{p.roomName, {}});
        SendQueued(p);
      }
    } else if (auto* redirect = std::get_if<RoomRedirect>(&m)) {
      if (p.phase == Player::Phase::Joining && !p.onWorker) FollowRedirect(p, *redirect);
    } else if (std::holds_alternative<OperationFailed>(m)) {
      if (p.phase == Player::Phase::Joining) {
        // The room is not there yet (or the worker would not take the entry): from the lobby, shortly.
        if (p.onWorker) {
          Leave(p);
          p.onWorker = false;
          p.ticket.clear();
          if (!Connect(p, m_targets[static_cast<size_t>(p.room) % m_targets.size()])) m_control.stop = true;
        } else {
          p.phase = Player::Phase::Lobby;
        }
        p.retryUs = LoadNowUs() + 50'000;
      }
    } else if (auto* refused = std::get_if<Refused>(&m)) {
      ++m_result.refusedByCode[std::min<size_t>(refused->code, m_result.refusedByCode.size() - 1)];
      if (m_result.firstRefusal.empty()) m_result.firstRefusal = refused->reason;
    }
    if (sent && measuring) {
      ++m_result.stamped;
      const uint64_t decoded = LoadNowUs();
      m_result.decodedLatency.Add(decoded > sent ? decoded - sent : 0);
      // Without the kernel's stamps, and for packets that came in fragments, the relay is timed here.
      const bool call = std::holds_alternative<RpcEvent>(m);
      if (!m_kernelStamps) {
        AddRelay(call, decoded > sent ? decoded - sent : 0);
      } else if (fragmented) {
        const uint64_t arrived = p.fragmentArrivedUs && p.fragmentArrivedUs <= decoded ? p.fragmentArrivedUs : decoded;
        AddRelay(call, arrived > sent ? arrived - sent : 0);
      }
    }
  }
}

uint64_t ClientSwarm::NextStateTime(const Player& p, uint64_t from) const {
  if (!m_o.stateOnRoomPhase || !m_stateEveryUs) return from;
  const uint64_t base = from - from % m_stateEveryUs + p.statePhaseUs;
  return base >= from ? base : base + m_stateEveryUs;
}

template <class T>
void ClientSwarm::Queue(Player& p, const T& msg) {
  ByteWriter w(T::kChannel == Channel::Reliable ? p.reliable : p.unreliable);
  MessageCodec::Encode(w, msg);
}

void ClientSwarm::SendQueued(Player& p) {
  for (Channel channel : {Channel::Reliable, Channel::Unreliable}) {
    auto& frames = channel == Channel::Reliable ? p.reliable : p.unreliable;
    if (frames.empty()) continue;
    if (p.peer) {
      ENetPacket* packet =
          enet_packet_create(frames.data(), frames.size(), channel == Channel::Reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
      if (packet && enet_peer_send(p.peer, channel == Channel::Reliable ? 0 : 1, packet) != 0) enet_packet_destroy(packet);
      m_groups[p.group]->unflushed = true;
    }
    frames.clear();
  }
}

void ClientSwarm::Visit(Player& p, uint64_t now) {
  if (p.phase == Player::Phase::Lobby && now >= p.retryUs) {
    p.phase = Player::Phase::Joining;
    if (p.creator)
      Queue(p, CreateRoom{RoomName(p.room), static_cast<uint8_t>(m_o.roomSize), true, true, {}, {}, {}, {}});
    else
      Queue(p, JoinRoom{RoomName(p.room), {}});
  }
  if (p.phase == Player::Phase::InRoom) {
    if (m_stateEveryUs && now >= p.nextStateUs) {
      p.nextStateUs += m_stateEveryUs;
      if (p.nextStateUs < now) p.nextStateUs = m_o.stateOnRoomPhase ? NextStateTime(p, now) : now + m_stateEveryUs;
      const uint64_t stamp = LoadNowUs();
      std::memcpy(m_payload.data(), &stamp, 8);
      Queue(p, StateUpdate{p.actor * kViewsPerActor + 1, ++p.sequence, m_payload});
    }
    if (m_callEveryUs && now >= p.nextCallUs) {
      p.nextCallUs += m_callEveryUs;
      if (p.nextCallUs < now) p.nextCallUs = now + m_callEveryUs;
      const uint64_t stamp = LoadNowUs();
      Queue(p, Rpc{p.actor * kViewsPerActor + 1, "", static_cast<uint8_t>(MessageTarget::Others),
                   {Value(static_cast<int32_t>(stamp >> 32)), Value(static_cast<int32_t>(stamp & 0xFFFFFFFFu))},
                   kFootstepCall});
    }
    if (now >= p.nextPingUs) {
      Queue(p, Ping{now});
      p.nextPingUs = now + (++p.pingsSent < kInitialPings ? kInitialPingEveryUs : kPingEveryUs);
    }
  }
  if (p.reliable.empty() && p.unreliable.empty()) return;
  SendQueued(p);
  // The frame's flush: the stamps above are when its datagram leaves, not when it was due.
  Group& g = *m_groups[p.group];
  enet_host_flush(g.host);
  g.unflushed = false;
}

void ClientSwarm::Finish() {
  // Goodbyes, so a service that outlives the run frees the players' slots at once.
  for (auto& p : m_players)
    if (p->peer) enet_peer_disconnect_now(p->peer, 0);
  for (auto& g : m_groups) enet_host_flush(g->host);
  if (m_relay) {
    m_relay->Pump(LoadNowUs());
    m_relay->ReleaseAll();
    m_result.relayPassed = m_relay->passed();
    m_result.relayDropped = m_relay->dropped();
  }
}

}  // namespace sk::apps
