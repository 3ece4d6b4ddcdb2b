#include "apps/load/LoadServers.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include "apps/load/LoadClock.h"
#include "platform/net/protocol/MessageCodec.h"
#include "server/RoomServer.h"
#include "server/RoomService.h"

namespace sk::apps {

using namespace sk::net;

namespace {

// Wraps a server's transport to time the stamped messages on the server thread: when a packet
// reaches the server (send -> received) and when the datagram carrying a relay has left the
// socket (send -> sent), plus how long each receive-handle-flush round takes.
class TimedServerTransport final : public ServerTransport {
 public:
  TimedServerTransport(std::unique_ptr<ServerTransport> inner, ServerBreakdown& into)
      : m_inner(std::move(inner)), m_into(into) {}
  // Switched by the measuring thread and read by the server thread. Relaxed order is enough, as no
  // other data is handed over with it.
  std::atomic<bool> measuring{false};

  // Each packet is decoded here before the handler sees it, so the received time leaves out the
  // server's own handling. The poll time does include the handler, and this extra decoding too.
  void Poll(int timeoutMs, const TransportEventHandler& handler) override {
    uint64_t start = 0;
    const bool on = measuring.load(std::memory_order_relaxed);
    m_inner->Poll(timeoutMs, [&](const TransportEvent& e) {
      if (!start) start = LoadNowUs();  // the round begins with its first event, not with the wait
      if (e.type == TransportEvent::Type::Received && on) {
        const uint64_t now = LoadNowUs();
        ByteReader r(e.data);
        ClientMessage m;
        // One packet may carry several messages back to back.
        while (MessageCodec::DecodeNext(r, m))
          std::visit(
              [&](const auto& msg) {
                // A stamp of 0 means the message carries none.
                if (uint64_t sent = StampOf(msg)) m_into.received.Add(now - sent);
              },
              m);
      }
      handler(e);
    });
    // Stays 0 when the poll ended without an event; Flush then records no round.
    m_roundStart = start;
    if (start && on) m_into.poll.Add(LoadNowUs() - start);
  }
  void Send(PeerId peer, Channel channel, std::span<const uint8_t> frames) override {
    Stamps(frames);
    m_inner->Send(peer, channel, frames);
  }
  // State relays go to the inner transport's own stream path (its shedding and gathering), as they
  // would without the wrapper.
  void SendStream(PeerId peer, uint32_t stream, std::span<const uint8_t> frame) override {
    Stamps(frame);
    m_inner->SendStream(peer, stream, frame);
  }
  // The clock is read after the inner flush, once for all relays noted since the last one: stamps
  // 1000 and 1300 with now at 1500 add 500 and 200 us.
  void Flush() override {
    m_inner->Flush();
    if (!measuring.load(std::memory_order_relaxed)) return;
    const uint64_t now = LoadNowUs();
    for (uint64_t sent : m_pending) m_into.sent.Add(now - sent);
    m_pending.clear();
    if (m_roundStart) m_into.round.Add(now - m_roundStart);
  }
  void Disconnect(PeerId peer) override { m_inner->Disconnect(peer); }
  std::string PeerAddress(PeerId peer) const override { return m_inner->PeerAddress(peer); }
  std::string PeerHost(PeerId peer) const override { return m_inner->PeerHost(peer); }
  void SetSendQueueLimit(size_t bytes) override { m_inner->SetSendQueueLimit(bytes); }
  void SetStreamShedBytes(size_t bytes) override { m_inner->SetStreamShedBytes(bytes); }
  void SetStreamGatherUs(uint64_t us) override { m_inner->SetStreamGatherUs(us); }
  void SetSendGatherUs(uint64_t us) override { m_inner->SetSendGatherUs(us); }
  void SetStreamHoldUs(uint64_t us) override { m_inner->SetStreamHoldUs(us); }
  uint64_t StreamFramesShed() const override { return m_inner->StreamFramesShed(); }
  std::optional<PeerLink> LinkOf(PeerId peer) const override { return m_inner->LinkOf(peer); }

 private:
  // Notes the send stamps of the relays in `frames`, timed at the next Flush.
  void Stamps(std::span<const uint8_t> frames) {
    if (!measuring.load(std::memory_order_relaxed)) return;
    ByteReader r(frames);
    ServerMessage m;
    while (MessageCodec::DecodeNext(r, m))
      std::visit(
          [&](const auto& msg) {
            if (uint64_t sent = StampOf(msg)) m_pending.push_back(sent);
          },
          m);
  }

  std::unique_ptr<ServerTransport> m_inner;
  ServerBreakdown& m_into;
  // Stamps waiting for the next Flush, one for each receiver, since Send and SendStream are called
  // per peer.
  std::vector<uint64_t> m_pending;
  uint64_t m_roundStart = 0;
};

// CPU time the thread has used so far, or 0 if its clock cannot be had. The thread must not have
// been joined yet, as its handle is invalid after that.
double ThreadCpuSeconds(pthread_t thread) {
  clockid_t id;
  if (pthread_getcpuclockid(thread, &id) != 0) return 0;
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

// The first two numbers of schedstat are the nanoseconds spent running and spent waiting for a
// CPU; 2500000000 waiting gives 2.5. Returns 0 when the file cannot be read, as for a thread that
// has ended.
double SchedWaitSeconds(long tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
  unsigned long long run = 0, wait = 0;
  if (in >> run >> wait) return static_cast<double>(wait) / 1e9;
  return 0;
}

// One server thread with what it runs. `room`, `enet` and `timed` only point at objects owned
// through the room server or the service. It lives on the heap, so the thread and the timing
// wrapper can keep its address while m_servers grows.
struct LoadServers::Server {
  std::unique_ptr<server::RoomServer> owned;  // nullptr: the service owns it
  server::RoomServer* room = nullptr;
  EnetServerTransport* enet = nullptr;
  TimedServerTransport* timed = nullptr;
  ServerBreakdown breakdown;
  std::thread thread;
  // 0 until the thread has started and stored its id; Start waits for that.
  std::atomic<long> tid{0};
  std::atomic<bool> stop{false};
  std::atomic<int> snapshotState{0};  // 1: asked, 2: taken
  // Written by the server thread in state 1 and read by TakeSnapshot in state 2, so the two never
  // touch it at once.
  ServerSnapshot snapshot;
};

LoadServers::LoadServers() = default;
// Destroying a std::thread that is still joinable would end the process.
LoadServers::~LoadServers() { Stop(); }

server::ServerSettings LoadServers::SettingsFor(const LoadOptions& o, int slots) {
  server::ServerSettings settings;
  // With workers the bound is the whole service's, beyond what one endpoint holds, and a player on its
  // way to a worker counts there before its lobby connection has closed.
  settings.maxClients = o.workers > 0 ? std::max(slots, 2 * o.players + kServerSpareSlots) : slots;
  // Every simulated player comes from 127.0.0.1: the per-address limit is for strangers.
  settings.maxConnectionsPerAddress = slots;
  // 1000 players in rooms of 4 give 250 + 16 = 266 rooms; a higher default is kept.
  settings.maxRooms = std::max(settings.maxRooms, o.players / std::max(o.roomSize, 1) + 16);
  // Well above the configured rate, so that bunched updates are not refused: 20 Hz allows 90 a
  // second.
  settings.stateUpdatesPerSecond = static_cast<int>(o.stateHz * 4 + 10);
  settings.callsPerSecond = static_cast<int>(o.callsPerSecond * 4 + 10);
  settings.tickUs = o.tickUs;
  // A negative option means not set, and the server's own default stays.
  if (o.sendGatherUs >= 0) settings.sendGatherUs = o.sendGatherUs;
  if (o.sendGatherBusyPercent >= 0) settings.sendGatherBusyPercent = o.sendGatherBusyPercent;
  if (o.overloadBusyPercent >= 0) settings.overloadBusyPercent = o.overloadBusyPercent;
  if (o.streamGatherMs >= 0) settings.streamGatherMs = o.streamGatherMs;
  return settings;
}

// Opens one endpoint on a port the system picks and adds its port and its Server at the same index
// of m_ports and m_servers. The new Server has no room yet: the caller builds one on the returned
// transport and sets it before the threads start. On failure it returns nullptr with the reason in
// `error`.
std::unique_ptr<ServerTransport> LoadServers::Endpoint(const LoadOptions& o, int slots, std::string& error) {
  auto transport = EnetServerTransport::Create("127.0.0.1", 0, static_cast<size_t>(slots), error);
  if (!transport) return nullptr;
  auto s = std::make_unique<Server>();
  // Taken before the move, because the caller gets only the general ServerTransport, perhaps
  // wrapped, and the snapshots need ENet's own counters.
  s->enet = transport.get();
  m_ports.push_back(transport->port());
  std::unique_ptr<ServerTransport> endpoint = std::move(transport);
  if (o.breakdown) {
    auto t = std::make_unique<TimedServerTransport>(std::move(endpoint), s->breakdown);
    s->timed = t.get();
    endpoint = std::move(t);
  }
  m_servers.push_back(std::move(s));
  return endpoint;
}

// A failure part way leaves servers without a thread or a room in m_servers; Stop and clientLimit
// pass over those.
bool LoadServers::Start(const LoadOptions& o, const std::vector<int>& playersPerServer, std::string& error) {
  if (o.workers > 0) {
    // A lobby and its workers; each endpoint is made for every player (the lobby picks the workers).
    const int slots = std::min(kMaxPeersPerHost, o.players + kServerSpareSlots);
    auto lobby = Endpoint(o, slots, error);
    if (!lobby) return false;
    std::vector<server::RoomService::WorkerEndpoint> workers;
    for (int n = 0; n < o.workers; ++n) {
      auto worker = Endpoint(o, slots, error);
      if (!worker) return false;
      // The port of the endpoint just made, as the address players are to reach this worker at.
      workers.push_back({std::move(worker), "127.0.0.1:" + std::to_string(m_ports.back())});
    }
    // The limit bounds the whole service (SettingsFor leaves room for every player to be on the lobby
    // and a worker at once), not one endpoint: twice an endpoint's slots refused players past ~4,000.
    server::ServerSettings settings = SettingsFor(o, slots);
    m_service = std::make_unique<server::RoomService>(std::move(lobby), std::move(workers), settings);
    // Follows the order of the Endpoint calls: index 0 is the lobby, 1 to o.workers the workers.
    // RunLoad counts on this when it pins.
    m_servers[0]->room = &m_service->lobby();
    for (int n = 1; n <= o.workers; ++n) m_servers[static_cast<size_t>(n)]->room = &m_service->worker(n);
    m_entryPorts = {m_ports[0]};
  } else {
    for (int players : playersPerServer) {
      const int slots = players + kServerSpareSlots;
      auto endpoint = Endpoint(o, slots, error);
      if (!endpoint) return false;
      m_servers.back()->owned = std::make_unique<server::RoomServer>(std::move(endpoint), SettingsFor(o, slots));
      m_servers.back()->room = m_servers.back()->owned.get();
    }
    // In the order of playersPerServer, so room r's players reach the server whose slots were
    // counted for them.
    m_entryPorts = m_ports;
  }
  for (auto& s : m_servers) {
    Server* raw = s.get();
    const int nice = o.serverNice;
    s->thread = std::thread([raw, nice] {
      raw->tid = static_cast<long>(syscall(SYS_gettid));
      // On Linux a thread id given to PRIO_PROCESS changes that thread alone, so the players keep
      // their priority. A refusal is printed and the run goes on.
      if (nice != 0 && setpriority(PRIO_PROCESS, static_cast<id_t>(raw->tid.load()), nice) != 0)
        std::fprintf(stderr, "skirmish load: cannot give a server thread nice %d: %s\n", nice, std::strerror(errno));
      while (!raw->stop.load(std::memory_order_relaxed)) {
        raw->room->RunTick();
        // Answered between ticks, when the room server is not changing its counters. The release
        // store below makes the whole snapshot visible before state 2 is.
        if (raw->snapshotState.load(std::memory_order_acquire) == 1) {
          const auto links = raw->enet->linkStats();
          raw->snapshot = {raw->room->stats(),    raw->enet->datagramsSent(), raw->enet->datagramsReceived(),
                           links.meanRoundTripMs, links.highestRoundTripMs,   links.reliableSent,
                           links.reliableResent};
          raw->snapshotState.store(2, std::memory_order_release);
        }
      }
      raw->room->Shutdown();
    });
    pthread_setname_np(s->thread.native_handle(), "room-server");
  }
  // WaitSeconds looks threads up by id, so none may still be 0 when Start returns.
  while (std::any_of(m_servers.begin(), m_servers.end(), [](const auto& s) { return s->tid.load() == 0; }))
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  return true;
}

// With a service one setting bounds the whole of it; separate servers each have their own limit,
// and these are added up.
int LoadServers::clientLimit() const {
  if (m_service) return m_service->lobby().settings().maxClients;
  int limit = 0;
  for (const auto& s : m_servers)
    if (s->room) limit += s->room->settings().maxClients;
  return limit;
}

// All are told to stop before the first join, so they shut down side by side. A second call, as
// from the destructor after RunLoad's own, finds nothing left to join.
void LoadServers::Stop() {
  for (auto& s : m_servers) s->stop = true;
  for (auto& s : m_servers)
    if (s->thread.joinable()) s->thread.join();
}

pthread_t LoadServers::thread(size_t i) { return m_servers[i]->thread.native_handle(); }
long LoadServers::threadId(size_t i) const { return m_servers[i]->tid.load(); }

// Asks all servers first and then collects, so their figures lie close together in time. The
// threads have to be running: after Stop nobody would answer and this would wait forever.
ServerSnapshot LoadServers::TakeSnapshot() {
  for (auto& s : m_servers) s->snapshotState = 1;
  ServerSnapshot sum;
  double roundTrips = 0;
  for (auto& s : m_servers) {
    while (s->snapshotState.load(std::memory_order_acquire) != 2) std::this_thread::sleep_for(std::chrono::microseconds(100));
    s->snapshotState = 0;
    const ServerSnapshot& one = s->snapshot;
    auto& a = sum.stats;
    const auto& b = one.stats;
    a.messagesIn += b.messagesIn;
    a.messagesOut += b.messagesOut;
    a.streamUpdatesShed += b.streamUpdatesShed;
    a.refused += b.refused;
    for (size_t i = 0; i < a.refusedByOperation.size(); ++i) a.refusedByOperation[i] += b.refusedByOperation[i];
    for (size_t i = 0; i < a.droppedByCode.size(); ++i) a.droppedByCode[i] += b.droppedByCode[i];
    a.clients += b.clients;
    a.rooms += b.rooms;
    sum.datagramsSent += one.datagramsSent;
    sum.datagramsReceived += one.datagramsReceived;
    roundTrips += one.meanRoundTripMs;
    sum.highestRoundTripMs = std::max(sum.highestRoundTripMs, one.highestRoundTripMs);
    sum.reliableSent += one.reliableSent;
    sum.reliableResent += one.reliableResent;
  }
  // A plain mean of the servers' means, not weighted by connections: 10 ms and 20 ms give 15 ms
  // however many players each has.
  sum.meanRoundTripMs = m_servers.empty() ? 0 : roundTrips / static_cast<double>(m_servers.size());
  return sum;
}

// In the order of m_servers, so two readings can be subtracted index by index. Call it before
// Stop, while the thread handles are valid.
std::vector<double> LoadServers::CpuSeconds() {
  std::vector<double> cpu;
  for (auto& s : m_servers) cpu.push_back(ThreadCpuSeconds(s->thread.native_handle()));
  return cpu;
}

double LoadServers::WaitSeconds() const {
  double wait = 0;
  for (const auto& s : m_servers) wait += SchedWaitSeconds(s->tid.load());
  return wait;
}

// Does nothing without the breakdown option, as there are no timing wrappers then.
void LoadServers::SetMeasuring(bool measuring) {
  for (auto& s : m_servers)
    if (s->timed) s->timed->measuring = measuring;
}

// Call it after Stop: until then the server threads may still be adding to the histograms merged
// here.
ServerBreakdown LoadServers::Breakdown() const {
  ServerBreakdown all;
  for (const auto& s : m_servers) all.Merge(s->breakdown);
  return all;
}

}  // namespace sk::apps
