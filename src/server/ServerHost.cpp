/*
 * Runs one server process around a room service: the constructor wires it up, Start opens the log,
 * the status endpoint, the optional shared directory and the workers, and Run repeats Step until
 * something asks for a stop, then shuts down. Each Step ticks the lobby server, moves the
 * directory's log lines into the server log, serves waiting HTTP requests and prints a status line
 * when one is due. Start has to succeed before the loop is entered. The configuration, the
 * counters and the log file are shared by these stages, and log sinks and the HTTP handler hold a
 * pointer to the host, so it must outlive them.
 */
#include "server/ServerHost.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/Utf8.h"
#include "platform/net/protocol/MessageCodec.h"

namespace sk::server {

// The configuration is moved into m_config first and everything after it reads the member, not the
// emptied parameter. The service in turn takes m_shared, and the server and admin references point
// into the service, so the members must be initialized in this order.
ServerHost::ServerHost(ServerConfig config, std::unique_ptr<net::ServerTransport> transport,
                       std::vector<RoomService::WorkerEndpoint> workers)
    : m_config(std::move(config)),
      m_shared(SharedDirectory(m_config)),
      m_service(std::make_unique<RoomService>(std::move(transport), std::move(workers), m_config.room,
                                              m_config.ticketKey, m_shared)),
      m_server(m_service->lobby()),
      m_admin(*m_service, m_config.adminToken, m_counters),
      m_statusSink([](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
      }) {
  // Equal stamps make the first status line wait one full interval.
  m_startUs = m_lastStatusUs = m_server.ClockUs();
}

// Also covers a host whose Start failed or whose Step was driven without Run, where Shutdown was
// not called.
ServerHost::~ServerHost() {
  if (m_endpoint) m_endpoint->Stop();
  // The workers' threads check bans through m_admin, which goes before the service does.
  if (m_service->workersRunning()) m_service->Shutdown();
}

// Null when no directory is configured; the other methods test m_shared for that before using it.
std::shared_ptr<RedisRoomDirectory> ServerHost::SharedDirectory(const ServerConfig& config) {
  if (config.directory.empty()) return nullptr;
  RedisRoomDirectory::Options o;
  std::string error;
  ParseRedisAddress(config.directory, o.store.redis.address, error);  // checked with the settings
  o.store.redis.password = config.directoryPassword;
  o.store.prefix = config.directoryPrefix;
  o.store.protocolHash = net::MessageCodec::ProtocolHash();
  o.store.processId = DirectoryKeys::NewProcessId();
  o.store.expiryMs = static_cast<int>(config.directoryExpirySeconds * 1000);
  // Three refreshes fit into one expiry, so a late one does not drop the process, within 100 to
  // 1000 ms. The default of 10 s gives 10000 / 3 = 3333, clamped to 1000; an expiry of 1.5 s gives
  // 500.
  o.refreshMs = std::clamp(o.store.expiryMs / 3, 100, 1000);
  // Players of another process reach this one's workers at worker-host, or else at the address it binds.
  const std::string host =
      !config.workerHost.empty() ? config.workerHost : config.bind == "0.0.0.0" ? "127.0.0.1" : config.bind;
  o.address = host + ":" + std::to_string(config.port);
  return std::make_shared<RedisRoomDirectory>(std::move(o));
}

void ServerHost::PassDirectoryLines() {
  if (!m_shared) return;
  for (const LogEntry& e : m_shared->TakeLogLines()) m_server.log().Write(e.level, e.message);
}

// The stamps are taken again because the old ones belong to the previous clock. The differences in
// Step are unsigned, so a new clock that reads lower would wrap to a huge elapsed time.
void ServerHost::SetClock(std::function<uint64_t()> nowUs) {
  m_service->SetClock(std::move(nowUs));
  m_startUs = m_lastStatusUs = m_server.ClockUs();
}

bool ServerHost::Start(std::string& error) {
  // The limit is the whole service's: beyond what one endpoint holds it needs workers to spread over.
  if (m_service->workerCount() == 0 && m_config.room.maxClients > ServerConfig::kMaxClientsPerEndpoint) {
    error = "max-clients " + std::to_string(m_config.room.maxClients) + " needs room workers (workers 2 or more): " +
            "one thread's endpoint holds at most " + std::to_string(ServerConfig::kMaxClientsPerEndpoint) + " clients";
    return false;
  }
  if (!m_log.Open(m_config.logFile, error)) return false;
  // The lobby and every worker write to the same m_log. The sinks are set before StartWorkers, so
  // no line from a running worker misses the file.
  m_server.log().SetSink([this](const LogEntry& e) { m_log.Write(e); });
  for (int n = 1; n <= m_service->workerCount(); ++n)
    m_service->worker(n).log().SetSink([this](const LogEntry& e) { m_log.Write(e); });
  for (const auto& line : DescribeServerConfig(m_config)) m_server.log().Log("setting " + line);
  if (m_config.status) {
    m_endpoint = std::make_unique<StatusEndpoint>([this](const StatusEndpoint::Request& r) { return Answer(r); });
    if (!m_endpoint->Start(m_config.statusBind, m_config.statusPort, error)) {
      // Step, Shutdown and the destructor take a non-null endpoint as a started one.
      m_endpoint.reset();
      return false;
    }
    // A textual prefix test: any 127.x.x.x address passes without the warning, while a host name
    // such as localhost still gets it.
    if (!m_config.adminToken.empty() && m_config.statusBind.rfind("127.", 0) != 0)
      m_server.log().Warning("the status endpoint listens on " + m_config.statusBind +
                             " over plain HTTP: the admin token crosses the network in the clear");
    m_server.log().Log("status endpoint on http://" + m_config.statusBind + ":" + std::to_string(m_endpoint->port()) +
                       " (/status, /metrics" + (m_config.adminToken.empty() ? "; admin off" : ", /admin/...") + ")");
  }
  if (m_shared) {
    // Every process must check the tickets the others' lobbies sign, and only workers hold rooms the
    // directory can send players to.
    if (m_config.ticketKey.empty()) {
      error = "a shared room directory needs ticket-key: the same secret on every server process, so that "
              "each one's workers take the tickets the others' lobbies sign";
      return false;
    }
    if (m_service->workerCount() == 0) {
      error = "a shared room directory needs room workers (workers 2 or more, or -1 for the cores less one)";
      return false;
    }
    if (m_config.workerHost.empty() && m_config.bind == "0.0.0.0")
      m_server.log().Warning("the shared directory tells other processes' players to reach these workers at "
                             "127.0.0.1: set worker-host to the address they reach this machine at");
    if (!m_shared->Start(error)) return false;
    PassDirectoryLines();
  }
  if (m_service->workerCount() > 0) {
    std::string where;
    for (const WorkerLoad& load : m_service->directory().Loads())
      where += (where.empty() ? "" : ", ") + std::to_string(load.worker) + " at " + load.address;
    m_server.log().Log(std::to_string(m_service->workerCount()) + " room workers (" + where + ")");
    // Last, once the sinks are set and the directory, if there is one, has started.
    m_service->StartWorkers();
  }
  return true;
}

// Admin paths branch off before the counter and the GET check, so the admin handler decides on
// methods itself and its requests are not counted here.
StatusEndpoint::Reply ServerHost::Answer(const StatusEndpoint::Request& r) {
  if (r.path.rfind("/admin/", 0) == 0) return m_admin.Handle(r);
  m_counters.statusRequests++;
  if (r.method != "GET") return {405, "text/plain", "status and metrics are GET requests\n"};
  if (r.path == "/status") {
    Json status = StatusJson(m_server, m_startUs, m_service.get());
    status["directory"] = DirectoryJson();
    return {200, "application/json", DumpJsonPretty(status) + "\n"};
  }
  if (r.path == "/metrics") return {200, "text/plain; version=0.0.4", MetricsText(m_server, m_counters, m_service.get())};
  return {404, "text/plain", "try /status, /metrics or /admin/list\n"};
}

bool ServerHost::Step() {
  m_server.RunTick();
  if (m_shared) m_shared->SetDraining(m_server.draining());
  PassDirectoryLines();
  if (m_endpoint) m_endpoint->ServePending();
  const uint64_t now = m_server.ClockUs();
  const double sinceStatus = static_cast<double>(now - m_lastStatusUs) / 1e6;
  // An interval of 0 turns the line off. The test also keeps sinceStatus above zero for the
  // divisions below.
  if (m_config.statusIntervalSeconds > 0 && sinceStatus >= m_config.statusIntervalSeconds) {
    // With workers the rooms and their players are theirs: their reports in the directory say how
    // many, and their counters are summed as of their last sweep (the line never waits for them).
    ServerStats s = m_server.stats();
    int clients = s.clients, rooms = s.rooms;
    if (m_service->workerCount() > 0) {
      rooms = static_cast<int>(m_service->RoomCount());
      clients = m_service->ClientCount();
      for (int n = 1; n <= m_service->workerCount(); ++n) s += m_service->worker(n).StatsSnapshot();
    }
    char line[256];
    // The message rates cover the time since the last line, while refused and malformed are
    // running totals. With 2000 messages in at the last line and 12000 now, 5 s later, it shows
    // 2000 msg/s in.
    std::snprintf(line, sizeof line,
                  "status: %d clients, %d rooms, %.0f msg/s in, %.0f msg/s out, %llu refused, %llu malformed%s%s",
                  clients, rooms, (s.messagesIn - m_lastStats.messagesIn) / sinceStatus,
                  (s.messagesOut - m_lastStats.messagesOut) / sinceStatus, static_cast<unsigned long long>(s.refused),
                  static_cast<unsigned long long>(s.malformedPackets), m_server.draining() ? ", draining" : "",
                  DirectoryStatusText().c_str());
    m_statusSink(line);
    // Keeps the sum with the workers included, so the next difference compares like with like.
    m_lastStats = s;
    m_lastStatusUs = now;
  }
  if (m_server.draining() && m_service->RoomCount() == 0) {
    m_server.log().Log("drained: no room is left; stopping");
    // Tells this ending apart from a stop by duration or by the caller's flag.
    m_drained = true;
    return false;
  }
  // Counted from construction or the last SetClock, not from Start; 0 means no limit.
  if (m_config.durationSeconds > 0 && static_cast<double>(now - m_startUs) / 1e6 >= m_config.durationSeconds)
    return false;
  return true;
}

// The flag is read between steps, so a stop takes effect once the current Step returns. Relaxed
// order is enough because no other data is handed over with it.
void ServerHost::Run(const std::atomic<bool>& stop) {
  while (!stop.load(std::memory_order_relaxed) && Step()) {
  }
  Shutdown();
}

// Begins with a comma because it is appended to the status line; empty without a shared directory.
std::string ServerHost::DirectoryStatusText() const {
  if (!m_shared) return "";
  const auto st = m_shared->status();
  if (!st.connected) return ", directory lost (only this process's rooms are listed)";
  return ", directory: " + std::to_string(st.processes) + " processes, " + std::to_string(st.remoteRooms) +
         " rooms elsewhere";
}

// Without a shared directory only "shared" is present, so a reader must check it before the other
// keys.
Json ServerHost::DirectoryJson() const {
  if (!m_shared) return Json{{"shared", false}};
  const auto st = m_shared->status();
  Json elsewhere = Json::array();
  for (const DirectoryRoom& r : m_shared->RoomsElsewhere())
    elsewhere.push_back({{"name", Utf8::Printable(r.listing.name, 256)},
                         {"version", Utf8::Printable(r.appVersion, 256)},
                         {"process", r.process},
                         {"worker", r.worker},
                         {"players", r.listing.playerCount},
                         {"maxPlayers", r.listing.maxPlayers}});
  return Json{{"shared", true},         {"redis", st.redis},
              {"process", m_shared->processId()}, {"connected", st.connected},
              {"lastError", st.lastError},  {"processes", st.processes},
              {"registrations", st.registrations}, {"roomsElsewhere", std::move(elsewhere)}};
}

// The clients are counted before the service goes down, and the endpoint stops last.
void ServerHost::Shutdown() {
  m_server.log().Log("room service stopping: telling " + std::to_string(m_service->ClientCount()) + " clients");
  // Out of the directory first: the other processes' lobbies stop sending players here.
  if (m_shared) {
    m_shared->Stop();
    PassDirectoryLines();
  }
  m_service->Shutdown();
  if (m_endpoint) m_endpoint->Stop();
}

}  // namespace sk::server
