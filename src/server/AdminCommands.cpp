// The operator's commands: list, kick, ban, unban, close a room, broadcast, drain.
#include "server/AdminCommands.h"

#include <arpa/inet.h>

#include <charconv>

#include "platform/core/Json.h"
#include "platform/core/Utf8.h"

namespace sk::server {

namespace {

// Answers the operator's HTTP requests: Handle checks the token, then hands the request to one
// function per command, which returns a JSON reply. Kicks, closings and broadcasts are written as
// callables taking a RoomServer: they are called directly for the lobby, which is number 0, and go
// through RoomService for workers, numbered from 1. A worker that does not answer in time yields
// an empty optional, which is logged or becomes a 503. The ban list is shared with the admission
// checks the constructor installs on the servers, so each use of it holds m_bansMutex.
StatusEndpoint::Reply JsonReply(int status, const Json& body) { return {status, "application/json", DumpJsonCompact(body) + "\n"}; }

StatusEndpoint::Reply Error(int status, const std::string& why) { return JsonReply(status, {{"error", why}}); }

// A missing parameter and an empty one give the same empty string, so callers test both cases with
// empty().
std::string Param(const StatusEndpoint::Request& r, const std::string& key) {
  auto it = r.params.find(key);
  return it == r.params.end() ? std::string() : it->second;
}

// The whole text must be one number: "12" passes, while "12x", " 12", "+12" and a value too big
// for 64 bits fail. "-5" passes, so callers check the range themselves. Use `out` only after a
// true result: "12x" fails with 12 already written to it.
bool ParseInt(const std::string& text, int64_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Texts from the operator go on the wire and into the log: one clean line within the protocol's bound.
std::string Clean(const std::string& text) { return Utf8::Printable(text, net::kMaxReasonBytes); }

}  // namespace

// The installed callbacks keep `this`, so this object must live as long as a server may still call
// them.
AdminCommands::AdminCommands(RoomService& service, std::string token, OperatorCounters& counters)
    : m_service(service), m_server(service.lobby()), m_token(std::move(token)), m_counters(counters) {
  // A ticket the lobby signed before a ban still reaches a worker: each one checks the bans too.
  auto install = [this](RoomServer& server) {
    // Capturing the reference parameter binds to the RoomServer itself, so it stays valid after
    // install returns, as long as that server exists.
    server.SetAdmission([this, &server](const std::string& address, const std::string& nickName) {
      return Admit(server, address, nickName);
    });
  };
  install(m_server);
  for (int n = 1; n <= m_service.workerCount(); ++n) install(m_service.worker(n));
}

// Returns an empty string to let the client in, or the text of the refusal. Several servers can
// call it from their own threads, hence the lock around the shared list.
std::string AdminCommands::Admit(RoomServer& server, const std::string& address, const std::string& nickName) {
  const uint64_t now = server.ClockUs();
  std::string why;
  {
    // `ban` points into the list, so everything read from it is copied into `why` before the lock
    // ends; counting and logging need no lock on the bans.
    std::lock_guard lock(m_bansMutex);
    const BanList::Ban* ban = m_bans.Find(address, nickName, now);
    if (!ban) return {};
    // Adds one so that the text never says 0 seconds: 2,500,000 us left gives 2 + 1 = 3. The
    // subtraction is unsigned and needs a ban that ends no earlier than `now`.
    const uint64_t left = (ban->untilUs - now) / 1000000 + 1;
    why = std::string(ban->kind == BanList::Kind::Address ? "this address" : "this name") + " is banned for " +
          std::to_string(left) + " more seconds";
    if (!ban->reason.empty()) why += ": " + ban->reason;
  }
  m_counters.bannedRefusals++;
  // The reason was cut to this bound when the ban was made, but the words put before it can push
  // the whole text over again.
  why = Utf8::Cut(why, net::kMaxReasonBytes);
  // Into the log of the server that refused, on its thread.
  const std::string where = server.WorkerNumber() ? " on worker " + std::to_string(server.WorkerNumber()) : "";
  server.log().Write(LogLevel::Log, "admin: ban: refused " + Utf8::Printable(nickName) + " from " +
                                        Utf8::Printable(address) + where + " (" + why + ")");
  return why;
}

// `a` must be the configured token, since its length sets the number of steps and an empty `a`
// never matches. The length test is needed because `b` is repeated to fill `a`: "abcabc" against
// "abc" agrees in every byte, and only the 1 that diff starts with makes the result false.
bool AdminCommands::SameSecret(std::string_view a, std::string_view b) {
  // Walks the whole of `a` whatever `b` holds; the lengths enter the result, not the time.
  unsigned diff = a.size() != b.size();
  for (size_t i = 0; i < a.size(); ++i) {
    // With an empty `b` the modulo would divide by zero, so 0 is used instead.
    const unsigned char other = b.empty() ? 0 : static_cast<unsigned char>(b[i % b.size()]);
    diff |= static_cast<unsigned char>(a[i]) ^ other;
  }
  return diff == 0 && !a.empty();
}

// Writes to the lobby's log, whichever server the command acted on. Admit does not use it, because
// it logs to the server that refused.
void AdminCommands::Log(LogLevel level, const std::string& line) { m_server.log().Write(level, "admin: " + line); }

StatusEndpoint::Reply AdminCommands::Handle(const Request& r) {
  // The caller must pass only paths that begin with "/admin/": "/admin/kick" leaves "kick", and
  // substr throws when the path is shorter than the prefix.
  const std::string command = r.path.substr(std::string_view("/admin/").size());
  const std::string who = Clean(command) + " from " + r.remoteAddress;
  // Without a configured token every command is refused, list included. Both this check and the
  // token check come before the command is looked at, so a refused caller gets the same answer for
  // known and unknown commands.
  if (m_token.empty()) {
    m_counters.adminRefused++;
    Log(LogLevel::Warning, "refused " + who + ": admin commands are off (no admin-token configured)");
    return Error(403, "admin commands are off: the server has no admin-token");
  }
  constexpr std::string_view kBearer = "Bearer ";
  // The prefix must match exactly, including case and the space. Otherwise `given` is empty, which
  // SameSecret refuses and the log calls "no token". The view points into r.authorization and
  // copies nothing.
  const std::string_view given = std::string_view(r.authorization).substr(0, kBearer.size()) == kBearer
                                     ? std::string_view(r.authorization).substr(kBearer.size())
                                     : std::string_view();
  if (!SameSecret(m_token, given)) {
    m_counters.adminRefused++;
    Log(LogLevel::Warning, "refused " + who + ": " + (given.empty() ? "no token" : "wrong token"));
    return Error(401, "a valid admin token is needed (Authorization: Bearer <token>)");
  }
  // Tested before the method, so list also works with GET. The rest need POST, and an unknown
  // command sent with GET therefore gets 405, not 404.
  if (command == "list") return List();
  if (r.method != "POST") return Error(405, "admin commands other than list are POST requests");
  if (command == "kick") return Kick(r);
  if (command == "ban") return Ban(r);
  if (command == "unban") return Unban(r);
  if (command == "close-room") return CloseRoom(r);
  if (command == "broadcast") return Broadcast(r);
  if (command == "drain") return Drain(r);
  return Error(404, "no admin command \"" + Clean(command) +
                        "\" (list, kick, ban, unban, close-room, broadcast, drain)");
}

// Clients come from the servers' own reports, while the workers' rooms come from the directory. A
// worker that is slow to answer can thus lack clients here and still have its rooms listed.
StatusEndpoint::Reply AdminCommands::List() {
  Json clients = Json::array();
  for (const ServerReport& report : ReportsOf(m_server, &m_service)) {
    if (!report.answered) Log(LogLevel::Warning, "list: worker " + std::to_string(report.worker) + " did not answer in time");
    for (const ClientReport& c : report.clients)
      clients.push_back({{"peer", c.peer},
                         {"worker", report.worker},
                         {"address", c.address},
                         {"name", c.nickName},
                         {"version", c.appVersion},
                         {"welcomed", c.welcomed},
                         {"room", c.room ? Json(*c.room) : Json(nullptr)},
                         {"actor", c.actor}});
  }
  Json bans = Json::array();
  const uint64_t now = m_server.ClockUs();
  {
    std::lock_guard lock(m_bansMutex);
    // Must come before the loop: for a ban already past its end, the unsigned `untilUs - now`
    // would wrap to a huge number of seconds.
    m_bans.Expire(now);
    for (const auto& b : m_bans.bans())
      bans.push_back({{b.kind == BanList::Kind::Address ? "address" : "name", b.value},
                      {"secondsLeft", static_cast<double>(b.untilUs - now) / 1e6},
                      {"reason", b.reason}});
  }
  Json rooms = Json::array();
  for (const Room* room : m_server.Rooms())
    rooms.push_back({{"name", room->name()}, {"version", room->appVersion()}, {"players", room->members().size()},
                     {"worker", 0}});
  if (m_service.workerCount() > 0)
    for (const std::string& version : m_service.directory().Versions())
      for (const DirectoryRoom& room : m_service.directory().List(version))
        if (room.process.empty())
          rooms.push_back({{"name", room.listing.name}, {"version", room.appVersion},
                           {"players", room.listing.playerCount}, {"worker", room.worker}});
  return JsonReply(200, {{"clients", clients}, {"rooms", rooms}, {"bans", bans}, {"draining", m_server.draining()}});
}

// Kicks each client that `match` accepts and returns two parallel arrays, so kicked[i] was on
// server workers[i]. A negative `only` means the lobby and all workers, 0 the lobby alone, and a
// positive number that worker alone. `match` is also called on worker threads, so it should own
// what it reads, as the callers' by-value captures do.
Json AdminCommands::KickWhere(std::function<bool(const RoomServer::ClientView&)> match, const std::string& reason,
                              int only) {
  struct Kicked {
    net::PeerId peer;
    std::string nick;
  };
  // Runs on the thread of the server it is given.
  auto kickOn = [match, reason](RoomServer& server) {
    std::vector<Kicked> out;
    for (const auto& c : server.Clients())
      if (match(c) && server.Kick(c.peer, reason)) out.push_back({c.peer, c.nickName});
    return out;
  };
  std::vector<std::optional<std::vector<Kicked>>> answers;  // the lobby's, then worker n's
  // The index in `answers` is the server's number, so skipped servers need a filler. With only =
  // 3, entries 0 to 2 are empty lists and entry 3 is the worker's answer. The fillers are lists
  // and not nullopt, which the loop below would report as a worker that did not answer.
  answers.push_back(only <= 0 ? std::optional(kickOn(m_server)) : std::optional(std::vector<Kicked>{}));
  if (only < 0) {
    for (auto& a : m_service.OnEveryWorker(kickOn)) answers.push_back(std::move(a));
  } else if (only > 0) {
    answers.resize(static_cast<size_t>(only), std::vector<Kicked>{});
    answers.push_back(m_service.OnWorker(only, kickOn));
  }
  Json peers = Json::array(), workers = Json::array();
  for (int n = 0; n < static_cast<int>(answers.size()); ++n) {
    const auto& kicked = answers[static_cast<size_t>(n)];
    if (!kicked) {
      Log(LogLevel::Warning, "kick: worker " + std::to_string(n) + " did not answer in time");
      continue;
    }
    for (const Kicked& k : *kicked) {
      m_counters.kicks++;
      Log(LogLevel::Log, "kicked client " + std::to_string(k.peer) + (n ? " of worker " + std::to_string(n) : "") +
                             " (" + Utf8::Printable(k.nick) + "): " + reason);
      peers.push_back(k.peer);
      workers.push_back(n);
    }
  }
  return Json{{"kicked", std::move(peers)}, {"workers", std::move(workers)}};
}

// When both peer and name are given, peer wins. A peer number is looked up on a single server, the
// lobby unless worker= says otherwise; a name can match several clients, and each of them is
// kicked.
StatusEndpoint::Reply AdminCommands::Kick(const Request& r) {
  const std::string reason = Param(r, "reason").empty() ? "kicked by the operator" : Clean(Param(r, "reason"));
  const std::string peerText = Param(r, "peer"), name = Param(r, "name"), workerText = Param(r, "worker");
  Json kicked;
  if (!peerText.empty()) {
    int64_t peer = 0, worker = 0;
    if (!ParseInt(peerText, peer) || peer < 0) return Error(400, "peer must be a client's number (see /admin/list)");
    if (!workerText.empty() && (!ParseInt(workerText, worker) || worker < 0 || worker > m_service.workerCount()))
      return Error(400, "worker must be 0 (the lobby) .. " + std::to_string(m_service.workerCount()) +
                            " (see /admin/list)");
    const auto id = static_cast<net::PeerId>(peer);
    kicked = KickWhere([id](const RoomServer::ClientView& c) { return c.peer == id; }, reason, static_cast<int>(worker));
  } else if (!name.empty()) {
    kicked = KickWhere([name](const RoomServer::ClientView& c) { return c.nickName == name; }, reason);
  } else {
    return Error(400, "kick needs peer=ID (and worker=N for a client on a worker) or name=NICK");
  }
  if (kicked["kicked"].empty()) return Error(404, "no such client");
  return JsonReply(200, kicked);
}

StatusEndpoint::Reply AdminCommands::Ban(const Request& r) {
  const std::string address = Param(r, "address"), name = Param(r, "name");
  // Equal emptiness means both or neither were given; a ban is by exactly one of them.
  if (address.empty() == name.empty()) return Error(400, "ban needs one of address=IPv4 or name=NICK");
  in_addr parsed{};
  if (!address.empty() && inet_pton(AF_INET, address.c_str(), &parsed) != 1)
    return Error(400, "address must be an IPv4 address such as 203.0.113.7");
  int64_t seconds = 0;
  // The lower bound also protects the cast below, where a negative number would turn into a huge
  // unsigned one.
  if (!ParseInt(Param(r, "seconds"), seconds) || seconds < 1 || seconds > kMaxBanSeconds)
    return Error(400, "seconds must be a whole number in 1.." + std::to_string(kMaxBanSeconds));
  BanList::Ban ban;
  ban.kind = address.empty() ? BanList::Kind::Name : BanList::Kind::Address;
  ban.value = address.empty() ? name : address;
  // The end is set by the lobby's clock, but Admit compares it with the clock of the server being
  // joined, so the servers' clocks must share one time base. A ban of 60 seconds ends at now +
  // 60,000,000.
  ban.untilUs = m_server.ClockUs() + static_cast<uint64_t>(seconds) * 1000000;
  ban.reason = Clean(Param(r, "reason"));
  {
    std::lock_guard lock(m_bansMutex);
    m_bans.Add(ban);
  }
  m_counters.bans++;
  Log(LogLevel::Log, "banned " + std::string(address.empty() ? "name " : "address ") + Utf8::Printable(ban.value) +
                         " for " + std::to_string(seconds) + " s" + (ban.reason.empty() ? "" : ": " + ban.reason));
  const bool byAddress = ban.kind == BanList::Kind::Address;
  // Comes after the ban is in the list, so a client kicked here that reconnects at once is already
  // met by Admit.
  Json kicked = KickWhere(
      [byAddress, value = ban.value](const RoomServer::ClientView& c) {
        // A name counts only for welcomed clients, whereas an address ban also removes those not
        // yet welcomed.
        return byAddress ? BanList::HostOf(c.address) == value : c.welcomed && c.nickName == value;
      },
      "banned" + (ban.reason.empty() ? std::string() : ": " + ban.reason));
  return JsonReply(200, {{"banned", ban.value}, {"seconds", seconds}, {"kicked", kicked["kicked"]},
                         {"workers", kicked["workers"]}});
}

StatusEndpoint::Reply AdminCommands::Unban(const Request& r) {
  const std::string address = Param(r, "address"), name = Param(r, "name");
  if (address.empty() == name.empty()) return Error(400, "unban needs one of address=IPv4 or name=NICK");
  bool removed = false;
  {
    std::lock_guard lock(m_bansMutex);
    // Names and addresses are separate kinds, so lifting one leaves a ban of the other kind in
    // force. Admit reads the same list, so the change holds from the next join.
    removed = address.empty() ? m_bans.Remove(BanList::Kind::Name, name) : m_bans.Remove(BanList::Kind::Address, address);
  }
  if (!removed) return Error(404, "no such ban");
  Log(LogLevel::Log, "lifted the ban of " + Utf8::Printable(address.empty() ? name : address));
  return JsonReply(200, {{"unbanned", address.empty() ? name : address}});
}

// Gives a target only for exactly one match; otherwise it fills `error`, with 404 for none and 409
// for several. Without version=, a room name in use under two versions counts as two matches.
// Reserved directory entries are passed over. The target holds copies, not a Room pointer, so it
// can be handed to another thread.
std::optional<AdminCommands::RoomTarget> AdminCommands::RoomOf(const Request& r, Reply& error) const {
  const std::string name = Param(r, "room"), version = Param(r, "version");
  std::vector<RoomTarget> found;
  auto wanted = [&](const std::string& n, const std::string& v) { return n == name && (version.empty() || v == version); };
  for (const Room* room : m_server.Rooms())
    if (wanted(room->name(), room->appVersion())) found.push_back({0, room->name(), room->appVersion(), room->members().size()});
  // The workers' rooms, as the directory has them (another process's rooms are its operator's).
  if (m_service.workerCount() > 0)
    for (const std::string& v : m_service.directory().Versions())
      if (auto room = m_service.directory().Find(v, name); room && !room->reserved && room->process.empty() && wanted(name, v))
        found.push_back({room->worker, name, v, room->listing.playerCount});
  if (found.empty()) error = Error(404, "no room named \"" + Clean(name) + "\"");
  if (found.size() > 1) error = Error(409, "rooms of that name exist in several versions: add version=");
  if (found.size() != 1) return std::nullopt;
  return found.front();
}

StatusEndpoint::Reply AdminCommands::CloseRoom(const Request& r) {
  if (Param(r, "room").empty()) return Error(400, "close-room needs room=NAME");
  Reply error;
  const auto room = RoomOf(r, error);
  if (!room) return error;
  const std::string reason = Param(r, "reason").empty() ? "closed by the operator" : Clean(Param(r, "reason"));
  // The players it had when it closed, on its own server's thread: -1 when it was gone by then.
  auto close = [version = room->version, name = room->name, reason](RoomServer& server) -> int {
    // Looks the room up again, since it may have ended after RoomOf found it. The members are
    // counted before CloseRoom, after which `found` must not be used.
    const Room* found = server.FindRoom(version, name);
    const int players = found ? static_cast<int>(found->members().size()) : -1;
    return server.CloseRoom(version, name, reason) ? players : -1;
  };
  // The lobby's result is wrapped in an optional to match the worker's. An empty optional then
  // means no answer (503), and -1 inside it means the room was gone (404).
  const auto players = room->worker ? m_service.OnWorker(room->worker, close) : std::optional(close(m_server));
  if (!players) return Error(503, "room worker " + std::to_string(room->worker) + " did not answer in time");
  if (*players < 0) return Error(404, "no room named \"" + Clean(room->name) + "\"");
  Log(LogLevel::Log, "closed room \"" + Utf8::Printable(room->name) + "\"" +
                         (room->worker ? " on worker " + std::to_string(room->worker) : "") + " (" +
                         std::to_string(*players) + " players): " + reason);
  return JsonReply(200, {{"closed", room->name}, {"players", *players}, {"worker", room->worker}});
}

StatusEndpoint::Reply AdminCommands::Broadcast(const Request& r) {
  // Cleaned before the test, so a text of which cleaning leaves nothing is refused as well.
  const std::string text = Clean(Param(r, "text"));
  if (text.empty()) return Error(400, "broadcast needs text=...");
  std::optional<RoomTarget> room;
  if (!Param(r, "room").empty()) {
    Reply error;
    room = RoomOf(r, error);
    if (!room) return error;
  }
  // To one room (none when it is gone by then), or to every welcomed client of the server.
  auto notify = [room, text](RoomServer& server) -> int {
    if (!room) return server.Notify(nullptr, text);
    const Room* found = server.FindRoom(room->version, room->name);
    return found ? server.Notify(found, text) : 0;
  };
  std::vector<std::optional<int>> counts;  // the lobby's, then worker n's
  if (room && room->worker > 0) {
    // Zeros fill the places of the servers not asked, keeping the index equal to the worker's
    // number: for worker 2, entries 0 and 1 are 0 and entry 2 is its answer.
    counts.resize(static_cast<size_t>(room->worker), 0);
    counts.push_back(m_service.OnWorker(room->worker, notify));
  } else {
    counts.push_back(notify(m_server));
    if (!room)
      for (auto& c : m_service.OnEveryWorker(notify)) counts.push_back(c);
  }
  int sent = 0;
  for (size_t n = 0; n < counts.size(); ++n) {
    if (!counts[n]) Log(LogLevel::Warning, "broadcast: worker " + std::to_string(n) + " did not answer in time");
    // A worker without an answer adds 0, so sentTo covers only the servers that replied.
    sent += counts[n].value_or(0);
  }
  return JsonReply(200, {{"sentTo", sent}});
}

// Can be repeated: the log line is written only when draining starts, while each call returns the
// current room count, so the operator can watch it fall.
StatusEndpoint::Reply AdminCommands::Drain(const Request&) {
  if (!m_server.draining()) Log(LogLevel::Log, "draining: no new rooms; the server stops after the last room ends");
  m_server.SetDraining(true);
  return JsonReply(200, {{"draining", true}, {"rooms", m_service.RoomCount()}});
}

}  // namespace sk::server
