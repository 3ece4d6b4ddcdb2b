// The operator's commands: list, kick, ban, unban, close a room, broadcast, drain.
#include "server/AdminCommands.h"

#include <arpa/inet.h>

#include <charconv>

#include "platform/core/Json.h"
#include "platform/core/Utf8.h"

namespace sk::server {

namespace {

StatusEndpoint::Reply JsonReply(int status, const Json& body) { return {status, "application/json", DumpJsonCompact(body) + "\n"}; }

StatusEndpoint::Reply Error(int status, const std::string& why) { return JsonReply(status, {{"error", why}}); }

std::string Param(const StatusEndpoint::Request& r, const std::string& key) {
  auto it = r.params.find(key);
  return it == r.params.end() ? std::string() : it->second;
}

bool ParseInt(const std::string& text, int64_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Texts from the operator go on the wire and into the log: one clean line within the protocol's bound.
std::string Clean(const std::string& text) { return Utf8::Printable(text, net::kMaxReasonBytes); }

}  // namespace

AdminCommands::AdminCommands(RoomServer& server, std::string token, OperatorCounters& counters)
    : m_server(server), m_token(std::move(token)), m_counters(counters) {
  m_server.SetAdmission([this](const std::string& address, const std::string& nickName) -> std::string {
    const BanList::Ban* ban = m_bans.Find(address, nickName, m_server.ClockUs());
    if (!ban) return {};
    m_counters.bannedRefusals++;
    const uint64_t left = (ban->untilUs - m_server.ClockUs()) / 1000000 + 1;
    std::string why = std::string(ban->kind == BanList::Kind::Address ? "this address" : "this name") +
                      " is banned for " + std::to_string(left) + " more seconds";
    if (!ban->reason.empty()) why += ": " + ban->reason;
    why = Utf8::Cut(why, net::kMaxReasonBytes);
    Log(LogLevel::Log, "ban: refused " + Utf8::Printable(nickName) + " from " + address + " (" + why + ")");
    return why;
  });
}

bool AdminCommands::SameSecret(std::string_view a, std::string_view b) {
  // Walks the whole of `a` whatever `b` holds; the lengths enter the result, not the time.
  unsigned diff = a.size() != b.size();
  for (size_t i = 0; i < a.size(); ++i) {
    const unsigned char other = b.empty() ? 0 : static_cast<unsigned char>(b[i % b.size()]);
    diff |= static_cast<unsigned char>(a[i]) ^ other;
  }
  return diff == 0 && !a.empty();
}

void AdminCommands::Log(LogLevel level, const std::string& line) { m_server.log().Write(level, "admin: " + line); }

StatusEndpoint::Reply AdminCommands::Handle(const Request& r) {
  const std::string command = r.path.substr(std::string_view("/admin/").size());
  const std::string who = Clean(command) + " from " + r.remoteAddress;
  if (m_token.empty()) {
    m_counters.adminRefused++;
    Log(LogLevel::Warning, "refused " + who + ": admin commands are off (no admin-token configured)");
    return Error(403, "admin commands are off: the server has no admin-token");
  }
  constexpr std::string_view kBearer = "Bearer ";
  const std::string_view given = std::string_view(r.authorization).substr(0, kBearer.size()) == kBearer
                                     ? std::string_view(r.authorization).substr(kBearer.size())
                                     : std::string_view();
  if (!SameSecret(m_token, given)) {
    m_counters.adminRefused++;
    Log(LogLevel::Warning, "refused " + who + ": " + (given.empty() ? "no token" : "wrong token"));
    return Error(401, "a valid admin token is needed (Authorization: Bearer <token>)");
  }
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

StatusEndpoint::Reply AdminCommands::List() {
  Json clients = Json::array();
  for (const auto& c : m_server.Clients())
    clients.push_back({{"peer", c.peer},
                       {"address", c.address},
                       {"name", c.nickName},
                       {"version", c.appVersion},
                       {"welcomed", c.welcomed},
                       {"room", c.room ? Json(c.room->name()) : Json(nullptr)},
                       {"actor", c.actor}});
  Json bans = Json::array();
  const uint64_t now = m_server.ClockUs();
  m_bans.Expire(now);
  for (const auto& b : m_bans.bans())
    bans.push_back({{b.kind == BanList::Kind::Address ? "address" : "name", b.value},
                    {"secondsLeft", static_cast<double>(b.untilUs - now) / 1e6},
                    {"reason", b.reason}});
  Json rooms = Json::array();
  for (const Room* room : m_server.Rooms())
    rooms.push_back({{"name", room->name()}, {"version", room->appVersion()}, {"players", room->members().size()}});
  return JsonReply(200, {{"clients", clients}, {"rooms", rooms}, {"bans", bans}, {"draining", m_server.draining()}});
}

StatusEndpoint::Reply AdminCommands::Kick(const Request& r) {
  const std::string reason = Param(r, "reason").empty() ? "kicked by the operator" : Clean(Param(r, "reason"));
  const std::string peerText = Param(r, "peer"), name = Param(r, "name");
  std::vector<net::PeerId> targets;
  int64_t peer = 0;
  if (!peerText.empty()) {
    if (!ParseInt(peerText, peer) || peer < 0) return Error(400, "peer must be a client's number (see /admin/list)");
    targets.push_back(static_cast<net::PeerId>(peer));
  } else if (!name.empty()) {
    for (const auto& c : m_server.Clients())
      if (c.nickName == name) targets.push_back(c.peer);
  } else {
    return Error(400, "kick needs peer=ID or name=NICK");
  }
  Json kicked = Json::array();
  for (net::PeerId p : targets) {
    std::string nick;
    for (const auto& c : m_server.Clients())
      if (c.peer == p) nick = c.nickName;
    if (!m_server.Kick(p, reason)) continue;
    m_counters.kicks++;
    Log(LogLevel::Log, "kicked client " + std::to_string(p) + " (" + Utf8::Printable(nick) + "): " + reason);
    kicked.push_back(p);
  }
  if (kicked.empty()) return Error(404, "no such client");
  return JsonReply(200, {{"kicked", kicked}});
}

StatusEndpoint::Reply AdminCommands::Ban(const Request& r) {
  const std::string address = Param(r, "address"), name = Param(r, "name");
  if (address.empty() == name.empty()) return Error(400, "ban needs one of address=IPv4 or name=NICK");
  in_addr parsed{};
  if (!address.empty() && inet_pton(AF_INET, address.c_str(), &parsed) != 1)
    return Error(400, "address must be an IPv4 address such as 203.0.113.7");
  int64_t seconds = 0;
  if (!ParseInt(Param(r, "seconds"), seconds) || seconds < 1 || seconds > kMaxBanSeconds)
    return Error(400, "seconds must be a whole number in 1.." + std::to_string(kMaxBanSeconds));
  BanList::Ban ban;
  ban.kind = address.empty() ? BanList::Kind::Name : BanList::Kind::Address;
  ban.value = address.empty() ? name : address;
  ban.untilUs = m_server.ClockUs() + static_cast<uint64_t>(seconds) * 1000000;
  ban.reason = Clean(Param(r, "reason"));
  m_bans.Add(ban);
  m_counters.bans++;
  Log(LogLevel::Log, "banned " + std::string(address.empty() ? "name " : "address ") + Utf8::Printable(ban.value) +
                         " for " + std::to_string(seconds) + " s" + (ban.reason.empty() ? "" : ": " + ban.reason));
  Json kicked = Json::array();
  for (const auto& c : m_server.Clients()) {
    const bool match = ban.kind == BanList::Kind::Address ? BanList::HostOf(c.address) == ban.value
                                                          : c.welcomed && c.nickName == ban.value;
    if (match && m_server.Kick(c.peer, "banned" + (ban.reason.empty() ? std::string() : ": " + ban.reason))) {
      m_counters.kicks++;
      Log(LogLevel::Log, "kicked client " + std::to_string(c.peer) + " (" + Utf8::Printable(c.nickName) + "): banned");
      kicked.push_back(c.peer);
    }
  }
  return JsonReply(200, {{"banned", ban.value}, {"seconds", seconds}, {"kicked", kicked}});
}

StatusEndpoint::Reply AdminCommands::Unban(const Request& r) {
  const std::string address = Param(r, "address"), name = Param(r, "name");
  if (address.empty() == name.empty()) return Error(400, "unban needs one of address=IPv4 or name=NICK");
  const bool removed = address.empty() ? m_bans.Remove(BanList::Kind::Name, name)
                                       : m_bans.Remove(BanList::Kind::Address, address);
  if (!removed) return Error(404, "no such ban");
  Log(LogLevel::Log, "lifted the ban of " + Utf8::Printable(address.empty() ? name : address));
  return JsonReply(200, {{"unbanned", address.empty() ? name : address}});
}

const Room* AdminCommands::RoomOf(const Request& r, Reply& error) const {
  const std::string name = Param(r, "room"), version = Param(r, "version");
  const Room* found = nullptr;
  int matches = 0;
  for (const Room* room : m_server.Rooms())
    if (room->name() == name && (version.empty() || room->appVersion() == version)) {
      found = room;
      ++matches;
    }
  if (matches == 0) error = Error(404, "no room named \"" + Clean(name) + "\"");
  if (matches > 1) error = Error(409, "rooms of that name exist in several versions: add version=");
  return matches == 1 ? found : nullptr;
}

StatusEndpoint::Reply AdminCommands::CloseRoom(const Request& r) {
  if (Param(r, "room").empty()) return Error(400, "close-room needs room=NAME");
  Reply error;
  const Room* room = RoomOf(r, error);
  if (!room) return error;
  const std::string name = room->name(), version = room->appVersion();
  const std::string reason = Param(r, "reason").empty() ? "closed by the operator" : Clean(Param(r, "reason"));
  const size_t players = room->members().size();
  m_server.CloseRoom(version, name, reason);
  Log(LogLevel::Log, "closed room \"" + Utf8::Printable(name) + "\" (" + std::to_string(players) + " players): " + reason);
  return JsonReply(200, {{"closed", name}, {"players", players}});
}

StatusEndpoint::Reply AdminCommands::Broadcast(const Request& r) {
  const std::string text = Clean(Param(r, "text"));
  if (text.empty()) return Error(400, "broadcast needs text=...");
  const Room* room = nullptr;
  if (!Param(r, "room").empty()) {
    Reply error;
    room = RoomOf(r, error);
    if (!room) return error;
  }
  const int sent = m_server.Notify(room, text);
  return JsonReply(200, {{"sentTo", sent}});
}

StatusEndpoint::Reply AdminCommands::Drain(const Request&) {
  if (!m_server.draining()) Log(LogLevel::Log, "draining: no new rooms; the server stops after the last room ends");
  m_server.SetDraining(true);
  return JsonReply(200, {{"draining", true}, {"rooms", m_server.stats().rooms}});
}

}  // namespace sk::server
