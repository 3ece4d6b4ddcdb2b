// The status page and the metrics of the room server.
#include "server/ServerStatus.h"

#include "server/RoomService.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

namespace sk::server {

namespace {

// A property the room does not have becomes JSON null, so a reader can tell it from one set to an
// empty text.
Json ValueJson(const Value* v) {
  if (!v) return nullptr;
  return v->ToString();
}

// The clock is that of the calling thread, so this has to run on the thread being measured. A
// failed read gives 0.
double ThreadCpuSeconds() {
  timespec ts{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The first two fields of statm are the total and the resident size in pages. With 4096-byte
// pages, 2560 resident pages give 10,485,760 bytes. An unreadable or unparsable file gives 0.
uint64_t ResidentBytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long long pages = 0, resident = 0;
  const int n = std::fscanf(f, "%llu %llu", &pages, &resident);
  std::fclose(f);
  return n == 2 ? resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// One metric family: its help and type lines, then its samples.
class Metrics {
 public:
  // Prometheus expects these two lines once per metric and ahead of its samples, so a metric with
  // several labelled samples calls this first and then Sample for each.
  void Family(const std::string& name, const char* type, const std::string& help) {
    m_out << "# HELP " << name << " " << help << "\n# TYPE " << name << " " << type << "\n";
  }
  // Labels arrive as finished name="value" pairs and are written unchanged between the braces.
  // Seventeen significant digits keep a double exact, so a large counter is not rounded in the
  // text.
  void Sample(const std::string& name, double value, const std::string& labels = {}) {
    m_out << name;
    if (!labels.empty()) m_out << "{" << labels << "}";
    char buf[64];
    std::snprintf(buf, sizeof buf, " %.17g\n", value);
    m_out << buf;
  }
  void Counter(const std::string& name, const std::string& help, double value) {
    Family(name, "counter", help);
    Sample(name, value);
  }
  void Gauge(const std::string& name, const std::string& help, double value) {
    Family(name, "gauge", help);
    Sample(name, value);
  }
  std::string str() const { return m_out.str(); }

 private:
  std::ostringstream m_out;
};

}  // namespace

// Must run on the thread that serves `server`, because the CPU time is read from the calling
// thread. Without clients it returns before copying the client list and looking up each link.
ServerReport ReportOf(const RoomServer& server, bool withClients) {
  ServerReport r;
  r.worker = server.WorkerNumber();
  r.stats = server.stats();
  r.cpuSeconds = ThreadCpuSeconds();
  if (!withClients) return r;
  // The room's name is copied instead of keeping its pointer, so the report can be read on another
  // thread after the room has gone. A client in no room gets an empty optional.
  for (const auto& c : server.Clients())
    r.clients.push_back({c.peer, c.address, c.nickName, c.appVersion, c.welcomed,
                         c.room ? std::optional<std::string>(c.room->name()) : std::nullopt, c.actor,
                         server.LinkOf(c.peer)});
  return r;
}

// The first report is that of `server` itself, made on the calling thread; the workers' reports
// follow, each made by the callback OnEveryWorker runs. With no service the list has just the
// first.
std::vector<ServerReport> ReportsOf(const RoomServer& server, RoomService* service, bool withClients) {
  std::vector<ServerReport> reports{ReportOf(server, withClients)};
  if (!service) return reports;
  int n = 0;
  for (auto& report : service->OnEveryWorker([withClients](RoomServer& w) { return ReportOf(w, withClients); })) {
    ++n;
    // A worker that gave no report still gets an entry, with its number and zero counters: it adds
    // nothing to the totals and shows as not answered. The number is its position counted from 1,
    // so the results must come in worker order.
    if (!report) {
      report.emplace();
      report->worker = n;
      report->answered = false;
    }
    reports.push_back(std::move(*report));
  }
  return reports;
}

// Builds the status page from two sources: the reports give the totals, the per-worker traffic and
// the players, while rooms living on workers are read from the directory, since server.Rooms()
// covers this server's own.
Json StatusJson(const RoomServer& server, uint64_t startedUs, RoomService* service) {
  const uint64_t now = server.ClockUs();
  const std::vector<ServerReport> reports = ReportsOf(server, service);
  ServerStats s;
  for (const ServerReport& r : reports) s += r.stats;
  Json j;
  // The subtraction is clamped because the times are unsigned: a start later than now gives 0
  // instead of wrapping to a huge number. Started at 2,000,000 and now 5,000,000 gives 3 seconds.
  // "workers" is 1 for a service without workers and is replaced below otherwise.
  j["server"] = {{"clients", s.clients},
                 {"rooms", s.rooms},
                 {"draining", server.draining()},
                 {"uptimeSeconds", static_cast<double>(now - std::min(now, startedUs)) / 1e6},
                 {"workers", 1},
                 {"messagesIn", s.messagesIn},
                 {"deliveries", s.messagesOut},
                 {"streamUpdatesShed", s.streamUpdatesShed},
                 {"refused", s.refused}};
  Json rooms = Json::array();
  for (const Room* r : server.Rooms()) {
    // Stays empty when no member has the master's actor number.
    std::string masterName;
    for (const auto& m : r->members())
      if (m.actor == r->master()) masterName = m.nickName;
    rooms.push_back({{"name", r->name()},
                     {"version", r->appVersion()},
                     {"mode", ValueJson(Room::Find(r->properties(), kModePropertyKey))},
                     {"map", ValueJson(Room::Find(r->properties(), kMapPropertyKey))},
                     {"level", r->level},
                     {"players", r->members().size()},
                     {"maxPlayers", r->maxPlayers},
                     {"master", {{"actor", r->master()}, {"name", masterName}}},
                     {"ageSeconds", static_cast<double>(now - std::min(now, r->createdUs)) / 1e6},
                     {"worker", 0},  // the one thread of a service without workers
                     {"open", r->isOpen},
                     {"visible", r->isVisible}});
  }
  // With workers, the worker and room counts written above are overwritten with the service's own
  // figures.
  if (service && service->workerCount() > 0) {
    j["server"]["workers"] = service->workerCount();
    j["server"]["rooms"] = service->RoomCount();
    Json loads = Json::array();
    for (const WorkerLoad& l : service->directory().Loads()) {
      Json load = {{"worker", l.worker}, {"address", l.address}, {"rooms", l.rooms}, {"players", l.players},
                   {"busy", l.busy}, {"takesNewRooms", !l.overloaded}};
      // The directory's load and the worker's report are joined by worker number. A load with no
      // matching report keeps just the directory's fields.
      for (const ServerReport& r : reports)
        if (r.worker == l.worker) {
          load["answered"] = r.answered;
          load["clients"] = r.stats.clients;
          load["messagesIn"] = r.stats.messagesIn;
          load["deliveries"] = r.stats.messagesOut;
          load["streamUpdatesShed"] = r.stats.streamUpdatesShed;
          load["refused"] = r.stats.refused;
        }
      loads.push_back(std::move(load));
    }
    j["workerLoads"] = std::move(loads);
    // Rooms are listed per version, hence the outer loop. The objects have the same keys as those
    // above; level, master and age are null here, so a reader needs no second format.
    for (const std::string& version : service->directory().Versions())
      for (const DirectoryRoom& r : service->directory().List(version))
        rooms.push_back({{"name", r.listing.name},
                         {"version", r.appVersion},
                         {"mode", ValueJson(Room::Find(r.properties, kModePropertyKey))},
                         {"map", ValueJson(Room::Find(r.properties, kMapPropertyKey))},
                         {"level", nullptr},
                         {"players", r.listing.playerCount},
                         {"maxPlayers", r.listing.maxPlayers},
                         {"master", nullptr},
                         {"ageSeconds", nullptr},
                         {"worker", r.worker},
                         {"open", r.listing.isOpen},
                         {"visible", r.isVisible}});
  }
  j["rooms"] = std::move(rooms);
  Json players = Json::array();
  for (const ServerReport& r : reports)
    for (const ClientReport& c : r.clients) {
      // Connections that have not finished their handshake are left out of the players.
      if (!c.welcomed) continue;
      Json p = {{"peer", c.peer}, {"worker", r.worker}, {"name", c.nickName}, {"version", c.appVersion},
                {"room", c.room ? Json(*c.room) : Json(nullptr)}, {"actor", c.actor}};
      // Without link figures the keys stay, as null. Both branches are wrapped in Json because the
      // conditional needs one common type.
      p["roundTripMs"] = c.link ? Json(c.link->roundTripMs) : Json(nullptr);
      p["loss"] = c.link ? Json(c.link->loss) : Json(nullptr);
      players.push_back(std::move(p));
    }
  j["players"] = std::move(players);
  return j;
}

// Sums the reports as the status page does, but asks for them without client lists, which no
// metric uses. Family and Sample calls for one metric must stay together, as the text is written
// in call order.
std::string MetricsText(const RoomServer& server, const OperatorCounters& counters, RoomService* service) {
  const std::vector<ServerReport> reports = ReportsOf(server, service, false);
  ServerStats s;
  for (const ServerReport& r : reports) s += r.stats;
  Metrics m;
  m.Gauge("skirmish_clients", "Connections the server holds", s.clients);
  m.Gauge("skirmish_rooms", "Rooms the server holds", s.rooms);
  m.Gauge("skirmish_draining", "1 while the server drains (no new rooms)", server.draining() ? 1 : 0);
  m.Counter("skirmish_messages_in_total", "Messages received from clients", static_cast<double>(s.messagesIn));
  m.Counter("skirmish_deliveries_total", "Messages sent: one per message per recipient",
            static_cast<double>(s.messagesOut));
  m.Counter("skirmish_stream_updates_shed_total",
            "State-stream updates dropped for clients with too much waiting (superseded by a newer one of the view)",
            static_cast<double>(s.streamUpdatesShed));
  m.Counter("skirmish_packets_in_total", "Packets received from clients", static_cast<double>(s.packetsIn));
  m.Counter("skirmish_bytes_in_total", "Bytes received from clients", static_cast<double>(s.bytesIn));
  m.Counter("skirmish_malformed_packets_total", "Packets that did not decode", static_cast<double>(s.malformedPackets));

  // Reasons with a zero count get no sample, which also keeps ErrorCodeName from being asked about
  // unused slots of the array. The help and type lines appear even when nothing was refused.
  m.Family("skirmish_refusals_total", "counter", "Refused requests, by reason");
  for (size_t code = 0; code < s.refusedByCode.size(); ++code)
    if (s.refusedByCode[code])
      m.Sample("skirmish_refusals_total", static_cast<double>(s.refusedByCode[code]),
               std::string("reason=\"") + net::ErrorCodeName(static_cast<net::ErrorCode>(code)) + "\"");
  m.Family("skirmish_disconnections_total", "counter", "Clients the server disconnected, by reason");
  for (size_t code = 0; code < s.droppedByCode.size(); ++code)
    if (s.droppedByCode[code])
      m.Sample("skirmish_disconnections_total", static_cast<double>(s.droppedByCode[code]),
               std::string("reason=\"") + net::ErrorCodeName(static_cast<net::ErrorCode>(code)) + "\"");

  // The buckets are already cumulative, as ObserveRelayLatency counts a value under every bound it
  // fits, so they are written without a running sum: 700 us is in the 1000 us bucket and all
  // larger ones.
  m.Family("skirmish_relay_latency_seconds", "histogram",
           "From a packet's arrival to the end of the round that relayed or answered it");
  for (size_t i = 0; i < s.kRelayLatencyBoundsUs.size(); ++i) {
    char le[32];
    // Bounds are kept in microseconds and labelled in seconds: 2500 becomes le="0.0025".
    std::snprintf(le, sizeof le, "le=\"%g\"", static_cast<double>(s.kRelayLatencyBoundsUs[i]) / 1e6);
    m.Sample("skirmish_relay_latency_seconds_bucket", static_cast<double>(s.relayLatencyBuckets[i]), le);
  }
  // The total count serves as the last bucket, so a relay of 300 ms, above the largest bound of
  // 250 ms, shows up here alone.
  m.Sample("skirmish_relay_latency_seconds_bucket", static_cast<double>(s.relayLatencyCount), "le=\"+Inf\"");
  m.Sample("skirmish_relay_latency_seconds_sum", static_cast<double>(s.relayLatencySumUs) / 1e6);
  m.Sample("skirmish_relay_latency_seconds_count", static_cast<double>(s.relayLatencyCount));

  // A worker that did not answer gets no sample, because a 0 would look to Prometheus like a
  // counter reset.
  m.Family("skirmish_worker_cpu_seconds_total", "counter", "CPU time of each room worker's thread");
  for (const ServerReport& r : reports)
    if (r.answered)
      m.Sample("skirmish_worker_cpu_seconds_total", r.cpuSeconds, "worker=\"" + std::to_string(r.worker) + "\"");
  // Memory belongs to the whole process, so it is read once here and not per report.
  m.Gauge("skirmish_resident_memory_bytes", "Resident memory of the server process", static_cast<double>(ResidentBytes()));

  // The operator's counters come from the one set passed in, not from the reports, so nothing is
  // summed over workers.
  m.Counter("skirmish_kicks_total", "Clients kicked by the operator", static_cast<double>(counters.kicks));
  m.Counter("skirmish_bans_total", "Bans the operator set", static_cast<double>(counters.bans));
  m.Counter("skirmish_banned_refusals_total", "Handshakes refused because of a ban",
            static_cast<double>(counters.bannedRefusals.load()));
  m.Counter("skirmish_admin_refused_total", "Admin requests refused for a missing or wrong token",
            static_cast<double>(counters.adminRefused));
  return m.str();
}

}  // namespace sk::server
