// `skirmish load`: a room server and many simulated players on loopback UDP. Players fill rooms of a
// fixed size; each streams a state update at a fixed rate and sends small Others calls. Reports what
// the server delivered per second on its one thread, that thread's CPU use, and the relay latency
// (sender to receiver, through the server) at p50 and p99.
//
// The latency is measured on one clock: a sender stamps each update or call just before it leaves,
// the receiving player reads the stamp when its packet is decoded. Player threads wait on their
// players' sockets, so a packet is read as soon as it arrives instead of at the next round of a
// polling loop (which --client-poll-us brings back, for comparison).
#include <CLI/CLI.hpp>

#include <sys/epoll.h>
#include <sys/resource.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/Cli.h"
#include "platform/net/transport/EnetClientTransport.h"
#include "platform/net/transport/EnetServerTransport.h"
#include "server/RoomServer.h"

namespace sk::apps {

namespace {

using namespace sk::net;
using Clock = std::chrono::steady_clock;

uint64_t NowUs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count());
}

double ThreadCpuSeconds(pthread_t thread) {
  clockid_t id;
  if (pthread_getcpuclockid(thread, &id) != 0) return 0;
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The scheduler's account of one thread (/proc/self/task/<tid>/schedstat): time on a CPU and time
// spent runnable but waiting for one, in seconds. Zeros where the kernel does not keep it.
struct SchedStat {
  double runS = 0, waitS = 0;
};
SchedStat ReadSchedStat(long tid) {
  SchedStat s;
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
  unsigned long long run = 0, wait = 0;
  if (in >> run >> wait) {
    s.runS = static_cast<double>(run) / 1e9;
    s.waitS = static_cast<double>(wait) / 1e9;
  }
  return s;
}

struct LoadOptions {
  int players = 1000;
  int roomSize = 16;
  double stateHz = 10;
  int stateBytes = 32;
  double callsPerSecond = 5;
  double seconds = 10;
  double warmupSeconds = 10;  // at most this long to fill the rooms
  double settleSeconds = 1;   // then this long before measuring
  int clientThreads = 8;
  int tickUs = 0;
  int clientPollUs = 0;      // 0: player threads wait on their sockets
  int clientMinWaitUs = 250;  // then: at least this long between two waits of a thread
  bool breakdown = false;
  bool pin = false;  // the server thread on one CPU, the player threads on the others
  int serverSlots = 0;  // ENet peer slots of the server; 0: the players and a few more
  int serverNice = 0;   // the server thread's nice value (below 0 needs the right to raise priority)
  // How the players of a room time their state streams: each on a phase of its own (spread over the
  // period), or on their room's phase, as clients timing their streams by the shared server clock
  // would, each off by its own error of the clock estimate (up to stateJitterUs).
  bool stateOnRoomPhase = false;
  int stateJitterUs = 1000;
};

// The CPUs this process may run on.
std::vector<int> AllowedCpus() {
  std::vector<int> cpus;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) cpus.push_back(c);
  return cpus;
}

bool PinThread(pthread_t thread, const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cpus) CPU_SET(c, &set);
  return pthread_setaffinity_np(thread, sizeof set, &set) == 0;
}

// The send time a load message carries: the first 8 bytes of a state update, or the two int
// arguments of a call. 0 when there is none.
template <class Msg>
uint64_t StampOf(const Msg& m) {
  uint64_t sent = 0;
  if constexpr (requires { m.data; }) {
    if (m.data.size() >= 8) std::memcpy(&sent, m.data.data(), 8);
  } else if constexpr (requires { m.args; }) {
    if (m.args.size() == 2 && m.args[0].template is<int32_t>() && m.args[1].template is<int32_t>())
      sent = (static_cast<uint64_t>(static_cast<uint32_t>(m.args[0].template get<int32_t>())) << 32) |
             static_cast<uint32_t>(m.args[1].template get<int32_t>());
  }
  return sent;
}

double Percentile(std::vector<uint32_t>& v, double q) {
  if (v.empty()) return 0;
  size_t k = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k] / 1000.0;
}

// Wraps the server's transport to time the stamped messages on the server thread: when a packet
// reaches the server (send -> received) and when the datagram carrying a relay has left the
// socket (send -> sent), plus how long each receive-handle-flush round takes.
class TimedServerTransport final : public ServerTransport {
 public:
  explicit TimedServerTransport(std::unique_ptr<ServerTransport> inner) : m_inner(std::move(inner)) {}
  std::atomic<bool> measuring{false};
  std::vector<uint32_t> receivedUs, sentUs, roundUs, pollUs;

  void Poll(int timeoutMs, const TransportEventHandler& handler) override {
    uint64_t start = 0;
    m_inner->Poll(timeoutMs, [&](const TransportEvent& e) {
      if (!start) start = NowUs();  // the round begins with its first event, not with the wait
      if (e.type == TransportEvent::Type::Received && measuring.load(std::memory_order_relaxed)) {
        const uint64_t now = NowUs();
        ByteReader r(e.data);
        ClientMessage m;
        while (MessageCodec::DecodeNext(r, m))
          std::visit(
              [&](const auto& msg) {
                if (uint64_t sent = StampOf(msg)) receivedUs.push_back(static_cast<uint32_t>(now - sent));
              },
              m);
      }
      handler(e);
    });
    m_roundStart = start;
    if (start && measuring.load(std::memory_order_relaxed)) pollUs.push_back(static_cast<uint32_t>(NowUs() - start));
  }
  void Send(PeerId peer, Channel channel, std::span<const uint8_t> frames) override {
    if (measuring.load(std::memory_order_relaxed)) {
      ByteReader r(frames);
      ServerMessage m;
      while (MessageCodec::DecodeNext(r, m))
        std::visit(
            [&](const auto& msg) {
              if (uint64_t sent = StampOf(msg)) m_pending.push_back(sent);
            },
            m);
    }
    m_inner->Send(peer, channel, frames);
  }
  void Flush() override {
    m_inner->Flush();
    if (!measuring.load(std::memory_order_relaxed)) return;
    const uint64_t now = NowUs();
    for (uint64_t sent : m_pending) sentUs.push_back(static_cast<uint32_t>(now - sent));
    m_pending.clear();
    if (m_roundStart) roundUs.push_back(static_cast<uint32_t>(now - m_roundStart));
  }
  void Disconnect(PeerId peer) override { m_inner->Disconnect(peer); }
  std::string PeerAddress(PeerId peer) const override { return m_inner->PeerAddress(peer); }
  std::string PeerHost(PeerId peer) const override { return m_inner->PeerHost(peer); }
  void SetSendQueueLimit(size_t bytes) override { m_inner->SetSendQueueLimit(bytes); }

 private:
  std::unique_ptr<ServerTransport> m_inner;
  std::vector<uint64_t> m_pending;
  uint64_t m_roundStart = 0;
};

// One simulated player speaking the raw protocol.
struct SimPlayer {
  std::unique_ptr<EnetClientTransport> link;
  int index = 0;
  std::string room;
  bool creator = false;
  enum class Phase { Connecting, Lobby, Joining, InRoom } phase = Phase::Connecting;
  int actor = 0;
  uint64_t nextStateUs = 0, nextCallUs = 0, retryUs = 0;
  uint64_t statePhaseUs = 0;  // with room phases: when in each period this player's updates leave
  uint32_t sequence = 0;
};

struct ThreadResult {
  std::vector<uint32_t> latencyUs;
  std::vector<uint32_t> visitGapUs;  // polling: time between two visits of a player
  uint64_t received = 0;             // stamped events decoded while measuring
};

struct Shared {
  const LoadOptions& o;
  std::atomic<bool> stop{false}, measuring{false};
  std::atomic<int> inRoom{0};
};

class PlayerThread {
 public:
  PlayerThread(std::vector<SimPlayer*> players, Shared& shared, ThreadResult& result)
      : m_players(std::move(players)), m_shared(shared), m_o(shared.o), m_result(result) {
    m_stateEveryUs = m_o.stateHz > 0 ? static_cast<uint64_t>(1e6 / m_o.stateHz) : 0;
    m_callEveryUs = m_o.callsPerSecond > 0 ? static_cast<uint64_t>(1e6 / m_o.callsPerSecond) : 0;
    m_payload.resize(static_cast<size_t>(std::max(m_o.stateBytes, 8)));
    m_lastVisit.assign(m_players.size(), 0);
  }

  void Run() {
    if (m_o.clientPollUs > 0) return RunPolling();
    // Wait on every socket of this thread; visit a player when its socket has data, when it is due
    // to send, and every so often regardless (ENet's own timers: connects, pings, resends). Waits
    // are at least clientMinWaitUs apart, so a thread wakes for a handful of datagrams at a time,
    // not for each one (every wake-up costs the sending server a little too).
    constexpr uint64_t kHousekeepingUs = 20'000;
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    for (size_t i = 0; i < m_players.size(); ++i) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.u64 = i;
      epoll_ctl(epoll, EPOLL_CTL_ADD, m_players[i]->link->socketHandle(), &ev);
    }
    std::vector<epoll_event> ready(256);
    int readyCount = 0;
    uint64_t lastHousekeeping = 0, lastWait = 0;
    while (!m_shared.stop.load(std::memory_order_relaxed)) {
      uint64_t now = NowUs();
      if (now - lastHousekeeping >= kHousekeepingUs) {
        lastHousekeeping = now;
        for (size_t i = 0; i < m_players.size(); ++i) Visit(*m_players[i], i);
      } else {
        for (int k = 0; k < readyCount; ++k) {
          const size_t i = static_cast<size_t>(ready[static_cast<size_t>(k)].data.u64);
          Visit(*m_players[i], i);
        }
      }
      now = NowUs();
      uint64_t nextDue = lastHousekeeping + kHousekeepingUs;
      for (size_t i = 0; i < m_players.size(); ++i) {
        SimPlayer& p = *m_players[i];
        if (now >= DueUs(p)) {
          Visit(p, i);
          now = NowUs();
        }
        nextDue = std::min(nextDue, DueUs(p));
      }
      const auto minWait = static_cast<uint64_t>(std::max(m_o.clientMinWaitUs, 0));
      if (now - lastWait < minWait) std::this_thread::sleep_for(std::chrono::microseconds(minWait - (now - lastWait)));
      now = NowUs();
      lastWait = now;
      const uint64_t waitUs = nextDue > now ? nextDue - now : 0;
      timespec ts{static_cast<time_t>(waitUs / 1'000'000), static_cast<long>(waitUs % 1'000'000) * 1000};
      readyCount = epoll_pwait2(epoll, ready.data(), static_cast<int>(ready.size()), &ts, nullptr);
      if (readyCount < 0) readyCount = 0;
    }
    close(epoll);
  }

 private:
  // A round over all players, then a pause: what a game loop polling its connections would do.
  void RunPolling() {
    while (!m_shared.stop.load(std::memory_order_relaxed)) {
      for (size_t i = 0; i < m_players.size(); ++i) Visit(*m_players[i], i);
      std::this_thread::sleep_for(std::chrono::microseconds(m_o.clientPollUs));
    }
  }

  uint64_t DueUs(const SimPlayer& p) const {
    if (p.phase == SimPlayer::Phase::Lobby) return p.retryUs;
    if (p.phase != SimPlayer::Phase::InRoom) return UINT64_MAX;
    uint64_t due = UINT64_MAX;
    if (m_stateEveryUs) due = std::min(due, p.nextStateUs);
    if (m_callEveryUs) due = std::min(due, p.nextCallUs);
    return due;
  }

  // The first send time at or after `from`: `from` itself, or with room phases the next moment of
  // the player's phase on the clock every player shares.
  uint64_t NextStateTime(const SimPlayer& p, uint64_t from) const {
    if (!m_o.stateOnRoomPhase || !m_stateEveryUs) return from;
    const uint64_t base = from - from % m_stateEveryUs + p.statePhaseUs;
    return base >= from ? base : base + m_stateEveryUs;
  }

  template <class T>
  void SendNow(SimPlayer& p, const T& msg) {
    m_scratch.clear();
    ByteWriter w(m_scratch);
    MessageCodec::Encode(w, msg);
    p.link->Send(T::kChannel, m_scratch);
  }

  void Visit(SimPlayer& p, size_t slot) {
    const bool measuring = m_shared.measuring.load(std::memory_order_relaxed);
    const uint64_t start = NowUs();
    if (m_o.clientPollUs > 0) {  // polling: how long a datagram can wait for its player to look
      if (measuring && m_lastVisit[slot]) m_result.visitGapUs.push_back(static_cast<uint32_t>(start - m_lastVisit[slot]));
      m_lastVisit[slot] = start;
    }
    p.link->Poll(0, [&](const TransportEvent& e) { OnEvent(p, e, measuring); });
    const uint64_t now = NowUs();
    if (p.phase == SimPlayer::Phase::Lobby && now >= p.retryUs) {
      p.phase = SimPlayer::Phase::Joining;
      if (p.creator)
        SendNow(p, CreateRoom{p.room, static_cast<uint8_t>(m_o.roomSize), true, true, {}, {}, {}, {}});
      else
        SendNow(p, JoinRoom{p.room, {}});
    }
    if (p.phase == SimPlayer::Phase::InRoom) {
      if (m_stateEveryUs && now >= p.nextStateUs) {
        p.nextStateUs += m_stateEveryUs;
        if (p.nextStateUs < now) p.nextStateUs = m_o.stateOnRoomPhase ? NextStateTime(p, now) : now + m_stateEveryUs;
        const uint64_t stamp = NowUs();
        std::memcpy(m_payload.data(), &stamp, 8);
        SendNow(p, StateUpdate{p.actor * kViewsPerActor + 1, ++p.sequence, m_payload});
      }
      if (m_callEveryUs && now >= p.nextCallUs) {
        p.nextCallUs += m_callEveryUs;
        if (p.nextCallUs < now) p.nextCallUs = now + m_callEveryUs;
        const uint64_t stamp = NowUs();
        SendNow(p, Rpc{p.actor * kViewsPerActor + 1, "Footstep", static_cast<uint8_t>(MessageTarget::Others),
                       {Value(static_cast<int32_t>(stamp >> 32)), Value(static_cast<int32_t>(stamp & 0xFFFFFFFFu))}});
      }
    }
    p.link->Flush();
  }

  void OnEvent(SimPlayer& p, const TransportEvent& e, bool measuring) {
    if (e.type == TransportEvent::Type::Connected) {
      SendNow(p, Hello{MessageCodec::ProtocolHash(), "load", "bot" + std::to_string(p.index)});
      return;
    }
    if (e.type != TransportEvent::Type::Received) return;
    ByteReader r(e.data);
    ServerMessage m;
    while (MessageCodec::DecodeNext(r, m)) {
      if (auto* s = std::get_if<StateEvent>(&m)) {
        Stamped(StampOf(*s), measuring);
      } else if (auto* c = std::get_if<RpcEvent>(&m)) {
        Stamped(StampOf(*c), measuring);
      } else if (std::holds_alternative<JoinedLobby>(m)) {
        p.phase = SimPlayer::Phase::Lobby;
      } else if (auto* j = std::get_if<JoinedRoom>(&m)) {
        p.phase = SimPlayer::Phase::InRoom;
        p.actor = j->actor;
        m_shared.inRoom.fetch_add(1, std::memory_order_relaxed);
        SendNow(p, Instantiate{j->actor * kViewsPerActor + 1, 1, "Soldier", {}, {}, false});
        // Spread the players' sends over the period instead of all at once.
        p.nextStateUs = NextStateTime(p, NowUs() + static_cast<uint64_t>(p.index % 97) * 1000);
        p.nextCallUs = NowUs() + static_cast<uint64_t>(p.index % 89) * 1000;
      } else if (std::holds_alternative<OperationFailed>(m)) {
        if (p.phase == SimPlayer::Phase::Joining) {
          p.phase = SimPlayer::Phase::Lobby;  // the room is not there yet: try again shortly
          p.retryUs = NowUs() + 50'000;
        }
      }
    }
  }

  void Stamped(uint64_t sent, bool measuring) {
    if (!measuring || !sent) return;
    ++m_result.received;
    m_result.latencyUs.push_back(static_cast<uint32_t>(NowUs() - sent));
  }

  std::vector<SimPlayer*> m_players;
  Shared& m_shared;
  const LoadOptions& m_o;
  ThreadResult& m_result;
  uint64_t m_stateEveryUs = 0, m_callEveryUs = 0;
  std::vector<uint8_t> m_scratch, m_payload;
  std::vector<uint64_t> m_lastVisit;
};

int RunLoad(const LoadOptions& o) {
  std::string error;
  const int slots = o.serverSlots > 0 ? std::max(o.serverSlots, o.players + 16) : o.players + 16;
  auto transport = EnetServerTransport::Create("127.0.0.1", 0, static_cast<size_t>(slots), error);
  if (!transport) {
    std::fprintf(stderr, "skirmish load: %s\n", error.c_str());
    return 1;
  }
  const uint16_t port = transport->port();
  EnetServerTransport* enet = transport.get();
  TimedServerTransport* timed = nullptr;
  std::unique_ptr<ServerTransport> serverTransport = std::move(transport);
  if (o.breakdown) {
    auto t = std::make_unique<TimedServerTransport>(std::move(serverTransport));
    timed = t.get();
    serverTransport = std::move(t);
  }
  server::ServerSettings settings;
  settings.maxClients = slots;
  settings.maxConnectionsPerAddress = slots;  // every simulated player comes from 127.0.0.1
  settings.stateUpdatesPerSecond = static_cast<int>(o.stateHz * 4 + 10);
  settings.callsPerSecond = static_cast<int>(o.callsPerSecond * 4 + 10);
  settings.tickUs = o.tickUs;
  server::RoomServer server(std::move(serverTransport), settings);
  std::atomic<bool> stopServer{false};
  // Counters are read on the server thread, between rounds, when the main thread asks.
  struct Snapshot {
    server::ServerStats stats;
    uint64_t datagramsSent = 0, datagramsReceived = 0;
    EnetServerTransport::LinkStats links;
  };
  std::atomic<int> snapshotState{0};  // 1: asked, 2: taken
  Snapshot snapshot;
  auto takeSnapshot = [&] {
    snapshotState = 1;
    while (snapshotState.load() != 2) std::this_thread::sleep_for(std::chrono::microseconds(100));
    snapshotState = 0;
    return snapshot;
  };
  std::atomic<long> serverTid{0};
  std::thread serverThread([&] {
    serverTid = static_cast<long>(syscall(SYS_gettid));
    if (o.serverNice != 0 && setpriority(PRIO_PROCESS, static_cast<id_t>(serverTid.load()), o.serverNice) != 0)
      std::fprintf(stderr, "skirmish load: cannot give the server thread nice %d: %s\n", o.serverNice, std::strerror(errno));
    while (!stopServer.load(std::memory_order_relaxed)) {
      server.RunTick();
      if (snapshotState.load(std::memory_order_acquire) == 1) {
        snapshot = {server.stats(), enet->datagramsSent(), enet->datagramsReceived(), enet->linkStats()};
        snapshotState.store(2, std::memory_order_release);
      }
    }
    server.Shutdown();
  });
  pthread_setname_np(serverThread.native_handle(), "room-server");
  std::vector<int> serverCpus, playerCpus = AllowedCpus();
  if (o.pin && playerCpus.size() >= 2) {
    serverCpus.push_back(playerCpus.back());
    playerCpus.pop_back();
    if (!PinThread(serverThread.native_handle(), serverCpus)) serverCpus.clear();
  }

  Shared shared{o};
  std::vector<std::unique_ptr<SimPlayer>> players;
  for (int i = 0; i < o.players; ++i) {
    auto p = std::make_unique<SimPlayer>();
    p->index = i;
    p->room = "load-" + std::to_string(i / o.roomSize);
    p->creator = i % o.roomSize == 0;
    if (o.stateOnRoomPhase && o.stateHz > 0) {
      const auto period = static_cast<uint64_t>(1e6 / o.stateHz);
      const auto room = static_cast<uint64_t>(i / o.roomSize);
      const uint64_t jitter = o.stateJitterUs > 0 ? (static_cast<uint64_t>(i) * 2654435761u) % static_cast<uint64_t>(o.stateJitterUs) : 0;
      p->statePhaseUs = ((room * 7919) % 1000 * period / 1000 + jitter) % period;  // rooms spread over the period
    }
    p->retryUs = p->creator ? 0 : NowUs() + 300'000;  // creators first
    p->link = EnetClientTransport::Create("127.0.0.1", port, error);
    if (!p->link) {
      std::fprintf(stderr, "skirmish load: player %d: %s\n", i, error.c_str());
      stopServer = true;
      serverThread.join();
      return 1;
    }
    players.push_back(std::move(p));
  }
  const int threads = std::max(1, std::min(o.clientThreads, o.players));
  std::vector<ThreadResult> results(static_cast<size_t>(threads));
  std::vector<std::unique_ptr<PlayerThread>> drivers;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    std::vector<SimPlayer*> mine;
    for (int i = t; i < o.players; i += threads) mine.push_back(players[static_cast<size_t>(i)].get());
    drivers.push_back(std::make_unique<PlayerThread>(std::move(mine), shared, results[static_cast<size_t>(t)]));
    workers.emplace_back([d = drivers.back().get()] { d->Run(); });
    if (!serverCpus.empty()) PinThread(workers.back().native_handle(), playerCpus);
  }
  std::printf("load: %d players in rooms of %d on 127.0.0.1:%u, %.0f Hz x %d-byte state, %.0f Others calls/s each\n",
              o.players, o.roomSize, port, o.stateHz, o.stateBytes, o.callsPerSecond);
  if (!serverCpus.empty())
    std::printf("load: server thread on CPU %d, %d player threads on the other %zu\n", serverCpus[0], threads,
                playerCpus.size());
  const auto fillStart = Clock::now();
  while (shared.inRoom.load() < o.players &&
         std::chrono::duration<double>(Clock::now() - fillStart).count() < o.warmupSeconds)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const double fillSeconds = std::chrono::duration<double>(Clock::now() - fillStart).count();
  std::this_thread::sleep_for(std::chrono::duration<double>(o.settleSeconds));
  const int inRoom = shared.inRoom.load();

  const Snapshot first = takeSnapshot();
  const auto& before = first.stats;
  const double cpuBefore = ThreadCpuSeconds(serverThread.native_handle());
  const double processCpuBefore = ProcessCpuSeconds();
  const SchedStat schedBefore = ReadSchedStat(serverTid.load());
  const auto start = Clock::now();
  shared.measuring = true;
  if (timed) timed->measuring = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
  shared.measuring = false;
  if (timed) timed->measuring = false;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = ThreadCpuSeconds(serverThread.native_handle()) - cpuBefore;
  const double processCpu = ProcessCpuSeconds() - processCpuBefore;
  const SchedStat schedAfter = ReadSchedStat(serverTid.load());
  const Snapshot last = takeSnapshot();
  const auto& after = last.stats;
  const auto& links = last.links;
  const double sentPerSecond = static_cast<double>(last.datagramsSent - first.datagramsSent) / elapsed;
  const double receivedPerSecond = static_cast<double>(last.datagramsReceived - first.datagramsReceived) / elapsed;
  shared.stop = true;
  for (auto& w : workers) w.join();
  players.clear();
  stopServer = true;
  serverThread.join();

  std::vector<uint32_t> all, gaps;
  uint64_t receivedByPlayers = 0;
  for (auto& r : results) {
    all.insert(all.end(), r.latencyUs.begin(), r.latencyUs.end());
    gaps.insert(gaps.end(), r.visitGapUs.begin(), r.visitGapUs.end());
    receivedByPlayers += r.received;
  }
  const double deliveries = static_cast<double>(after.messagesOut - before.messagesOut) / elapsed;
  const double received = static_cast<double>(after.messagesIn - before.messagesIn) / elapsed;
  const double p50 = Percentile(all, 0.50), p99 = Percentile(all, 0.99);
  std::printf("load: %d of %d players in rooms when measuring began (filled in %.1f s)\n", inRoom, o.players,
              fillSeconds);
  std::printf("load: server thread: %.0f deliveries/s, %.0f messages in/s, CPU %.0f%% of one core, %llu refused\n",
              deliveries, received, 100.0 * cpu / elapsed, static_cast<unsigned long long>(after.refused - before.refused));
  std::printf("load: server thread waited %.1f%% of the time for a CPU; simulated players used %.2f cores\n",
              100.0 * (schedAfter.waitS - schedBefore.waitS) / elapsed, (processCpu - cpu) / elapsed);
  std::printf("load: UDP datagrams: %.0f/s out (%.1f deliveries each), %.0f/s in\n", sentPerSecond,
              sentPerSecond > 0 ? deliveries / sentPerSecond : 0.0, receivedPerSecond);
  std::printf("load: ENet: mean round trip %.1f ms (highest %u ms), %llu of %llu reliable sends were resends\n",
              links.meanRoundTripMs, links.highestRoundTripMs, static_cast<unsigned long long>(links.reliableResent),
              static_cast<unsigned long long>(links.reliableSent));
  std::printf("load: players received %.0f stamped events/s (%.2f%% of the deliveries)\n",
              static_cast<double>(receivedByPlayers) / elapsed,
              deliveries > 0 ? 100.0 * static_cast<double>(receivedByPlayers) / elapsed / deliveries : 0.0);
  std::printf("load: relay latency over %zu samples: p50 %.2f ms, p99 %.2f ms\n", all.size(), p50, p99);
  if (timed) {
    auto line = [](const char* what, std::vector<uint32_t>& v) {
      std::printf("load: %-34s p50 %6.2f ms, p90 %6.2f ms, p99 %6.2f ms, max %6.2f ms (%zu)\n", what,
                  Percentile(v, 0.5), Percentile(v, 0.9), Percentile(v, 0.99), Percentile(v, 1.0), v.size());
    };
    line("send -> server has it", timed->receivedUs);
    line("send -> server has sent it", timed->sentUs);
    line("send -> receiver has it", all);
    line("server round (first event to flush)", timed->roundUs);
    line("server poll (first event to handled)", timed->pollUs);
    if (!gaps.empty()) line("gap between visits of a player", gaps);
  }
  for (size_t op = 0; op < after.refusedByOperation.size(); ++op)
    if (after.refusedByOperation[op] != before.refusedByOperation[op])
      std::printf("load: refused %s: %llu\n", OperationName(static_cast<Operation>(op)),
                  static_cast<unsigned long long>(after.refusedByOperation[op] - before.refusedByOperation[op]));
  return 0;
}

}  // namespace

void AddLoadCommand(CLI::App& app, CommandToRun& toRun) {
  CLI::App* command = app.add_subcommand("load", "Room server plus many simulated players on loopback UDP (load test)");
  auto o = std::make_shared<LoadOptions>();
  command->add_option("--players", o->players, "Simulated players")->capture_default_str()->check(CLI::Range(1, 4000));
  command->add_option("--room-size", o->roomSize, "Players per room")->capture_default_str()->check(CLI::Range(1, 255));
  command->add_option("--state-hz", o->stateHz, "State updates per second per player")->capture_default_str();
  command->add_option("--state-bytes", o->stateBytes, "Bytes per state update")->capture_default_str()->check(CLI::Range(8, 1024));
  command->add_option("--calls-per-second", o->callsPerSecond, "Others calls per second per player")->capture_default_str();
  command->add_option("--seconds", o->seconds, "Measured seconds")->capture_default_str()->check(CLI::Range(0.5, 600.0));
  command->add_option("--warmup", o->warmupSeconds, "Longest wait for the rooms to fill before measuring")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 600.0));
  command->add_option("--settle", o->settleSeconds, "Seconds between the rooms filling and measuring")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 600.0));
  command->add_option("--client-threads", o->clientThreads, "Threads driving the simulated players")->capture_default_str();
  command->add_option("--client-poll-us", o->clientPollUs,
                      "0: player threads wait on their sockets; N: they poll every player, then pause N us")
      ->capture_default_str();
  command->add_option("--client-min-wait-us", o->clientMinWaitUs,
                      "With sockets waited on: the least time between two waits of a player thread")
      ->capture_default_str();
  command->add_option("--server-slots", o->serverSlots,
                      "Connections the server is made for (skirmish server: 4000); 0: the players and 16 more")
      ->capture_default_str();
  command->add_option("--server-nice", o->serverNice,
                      "Nice value of the server thread (negative: ahead of other work on a shared machine)")
      ->capture_default_str()
      ->check(CLI::Range(-20, 19));
  command->add_flag("--state-on-room-phase", o->stateOnRoomPhase,
                    "Players of a room send their state updates together (on the shared clock), not each on its own phase");
  command->add_option("--state-jitter-us", o->stateJitterUs,
                      "With --state-on-room-phase: each player's clock error, up to this many microseconds")
      ->capture_default_str();
  command->add_flag("--pin", o->pin, "Keep the player threads off the server thread's CPU (needs 2 or more CPUs)");
  command->add_flag("--breakdown", o->breakdown,
                    "Also time the stamped messages on the server thread (costs the server some CPU)");
  command->add_option("--tick-us", o->tickUs,
                      "Server pacing: 0 handles traffic as it arrives; N holds each receive-handle-flush round to N us")
      ->capture_default_str();
  command->callback([&toRun, o] { toRun.run = [o] { return RunLoad(*o); }; });
}

}  // namespace sk::apps
