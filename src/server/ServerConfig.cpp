// The settings of `skirmish server`, declared once each, and their readers: TOML file, command line, help.
#include "server/ServerConfig.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>
#include <toml++/toml.h>
#include <type_traits>

#include "server/directory/DirectoryKeys.h"
#include "server/directory/RedisClient.h"

namespace sk::server {

namespace {

template <class Owner>
Owner& PartOf(ServerConfig& c) {
  if constexpr (std::is_same_v<Owner, ServerSettings>) return c.room;
  else return c;
}
template <class Owner>
const Owner& PartOf(const ServerConfig& c) {
  if constexpr (std::is_same_v<Owner, ServerSettings>) return c.room;
  else return c;
}

std::string NumberText(double v) {
  if (v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<int64_t>(v));
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::to_string(v);
}

std::string RangeText(double min, double max, std::string_view note) {
  std::string r = NumberText(min) + ".." + NumberText(max);
  if (!note.empty()) r += " (" + std::string(note) + ")";
  return r;
}

template <class Owner, class T>
SettingDeclaration Integer(std::string name, T Owner::*field, int64_t min, int64_t max, std::string_view note,
                           std::string description) {
  static_assert(std::is_integral_v<T>);
  SettingDeclaration d;
  d.name = std::move(name);
  d.kind = SettingKind::Integer;
  d.min = static_cast<double>(min);
  d.max = static_cast<double>(max);
  d.range = RangeText(d.min, d.max, note);
  d.description = std::move(description);
  d.show = [field](const ServerConfig& c) { return std::to_string(PartOf<Owner>(c).*field); };
  d.setInteger = [field](ServerConfig& c, int64_t v) { PartOf<Owner>(c).*field = static_cast<T>(v); };
  return d;
}

SettingDeclaration Number(std::string name, double ServerConfig::*field, double min, double max,
                          std::string_view note, std::string description) {
  SettingDeclaration d;
  d.name = std::move(name);
  d.kind = SettingKind::Number;
  d.min = min;
  d.max = max;
  d.range = RangeText(min, max, note);
  d.description = std::move(description);
  d.show = [field](const ServerConfig& c) { return NumberText(c.*field); };
  d.setNumber = [field](ServerConfig& c, double v) { c.*field = v; };
  return d;
}

SettingDeclaration Text(std::string name, std::string ServerConfig::*field, std::string range,
                        std::function<std::string(const std::string&)> check, std::string description,
                        bool secret = false) {
  SettingDeclaration d;
  d.name = std::move(name);
  d.kind = SettingKind::Text;
  d.range = std::move(range);
  d.description = std::move(description);
  d.secret = secret;
  d.checkText = std::move(check);
  d.show = [field](const ServerConfig& c) { return c.*field; };
  d.setText = [field](ServerConfig& c, const std::string& v) { c.*field = v; };
  return d;
}

SettingDeclaration Flag(std::string name, bool ServerConfig::*field, std::string description) {
  SettingDeclaration d;
  d.name = std::move(name);
  d.kind = SettingKind::Flag;
  d.range = "true or false";
  d.description = std::move(description);
  d.show = [field](const ServerConfig& c) { return std::string(c.*field ? "true" : "false"); };
  d.setFlag = [field](ServerConfig& c, bool v) { c.*field = v; };
  return d;
}

std::string CheckIpv4(const std::string& v) {
  in_addr addr{};
  return inet_pton(AF_INET, v.c_str(), &addr) == 1 ? "" : "not an IPv4 address";
}

std::string CheckToken(const std::string& v) {
  if (v.empty()) return "";
  if (v.size() < 16 || v.size() > 256) return "is " + std::to_string(v.size()) + " characters long";
  for (unsigned char ch : v)
    if (ch <= 0x20 || ch >= 0x7f) return "holds a space, a control or a non-ASCII character";
  return "";
}

std::string CheckHost(const std::string& v) {
  for (unsigned char ch : v)
    if (ch <= 0x20 || ch >= 0x7f || ch == ':') return "holds a space, a colon, a control or a non-ASCII character";
  return v.size() > 100 ? "is over 100 characters long" : "";
}

std::string CheckPath(const std::string& v) {
  for (unsigned char ch : v)
    if (ch < 0x20) return "holds a control character";
  return "";
}

std::string CheckBotMode(const std::string& v) {
  return v == "DM" || v == "TDM" || v == "GG" || v == "Test" ? "" : "is not a mode";
}

std::string CheckBotSkill(const std::string& v) {
  auto level = [](char c) { return c >= '1' && c <= '5'; };
  if (v.size() == 1 && level(v[0])) return "";
  if (v.size() == 3 && level(v[0]) && v[1] == '-' && level(v[2]) && v[0] <= v[2]) return "";
  return "is not a level or a rising range of levels";
}

std::string CheckDirectory(const std::string& v) {
  if (v.empty()) return "";
  RedisAddress address;
  std::string why;
  return ParseRedisAddress(v, address, why) ? "" : why;
}

std::string CheckDirectoryPassword(const std::string& v) {
  if (v.size() > 512) return "is " + std::to_string(v.size()) + " characters long";
  for (unsigned char ch : v)
    if (ch <= 0x20 || ch >= 0x7f) return "holds a space, a control or a non-ASCII character";
  return "";
}

std::string CheckDirectoryPrefix(const std::string& v) {
  return DirectoryKeys::ValidPrefix(v) ? "" : "is not 1..32 letters, digits, '_', '-' or '.'";
}

std::vector<SettingDeclaration> Declare() {
  using S = ServerSettings;
  using C = ServerConfig;
  std::vector<SettingDeclaration> d;
  // The game port.
  d.push_back(Text("bind", &C::bind, "an IPv4 address", CheckIpv4, "Address the room service listens on (UDP)"));
  d.push_back(Integer("port", &C::port, 0, 65535, "0 picks a free one", "UDP port of the room service"));
  // Limits of the room service.
  d.push_back(Integer("max-clients", &S::maxClients, 1, C::kMaxWorkers * C::kMaxClientsPerEndpoint, "",
                      "Clients the server holds at once, its lobby and all its room workers together; more are "
                      "refused with ServerFull at the lobby. Without room workers at most " +
                          std::to_string(C::kMaxClientsPerEndpoint) +
                          " (what one UDP endpoint holds). Also sizes each endpoint (this many slots, at most " +
                          std::to_string(C::kMaxClientsPerEndpoint) + ", and " + std::to_string(C::kHandshakeSlots) +
                          " for connections still shaking hands)"));
  d.push_back(Integer("max-connections-per-address", &S::maxConnectionsPerAddress, 1, C::kMaxTransportPeers, "",
                      "Connections from one IP address at once; more are refused with TooManyConnections (raise "
                      "it for many bots or a LAN behind one address)"));
  d.push_back(Integer("handshake-timeout-ms", &S::handshakeTimeoutMs, 100, 600000, "",
                      "A connection that has not sent its handshake by then is closed (milliseconds)"));
  d.push_back(Integer("silence-timeout-ms", &S::silenceTimeoutMs, 0, 3600000, "0 = never",
                      "A client not heard from for this long is dropped (milliseconds; clients ping every second)"));
  d.push_back(Integer("max-rooms", &S::maxRooms, 1, 100000, "",
                      "Rooms the server holds at once; creating one more is refused with TooManyRooms"));
  d.push_back(Integer("calls-per-second", &S::callsPerSecond, 0, 1000000, "0 = unlimited",
                      "Remote calls, instantiations, destroys, cache removals and transfers a client may send "
                      "per second (one second of burst)"));
  d.push_back(Integer("property-writes-per-second", &S::propertyWritesPerSecond, 0, 1000000, "0 = unlimited",
                      "Room and player property writes, nick name and level changes a client may send per second"));
  d.push_back(Integer("state-updates-per-second", &S::stateUpdatesPerSecond, 0, 1000000, "0 = unlimited",
                      "State-stream updates a client may send per second"));
  d.push_back(Integer("room-entries-per-second", &S::roomEntriesPerSecond, 0, 10000, "0 = unlimited",
                      "Room creations and joins a client may make per second (each replays the room's cache)"));
  d.push_back(Integer("refusal-reports-per-second", &S::refusalReportsPerSecond, 0, 10000, "0 = unlimited",
                      "Refusals answered and logged per client and second; past it only a client's 1st, 2nd, "
                      "4th, 8th... refusal is"));
  d.push_back(Integer("cache-limit", &S::maxCachedEventsPerRoom, 1, 1000000, "",
                      "Stored instantiations and buffered calls per room; more are refused with CacheFull"));
  d.push_back(Integer("cache-bytes-limit", &S::maxCachedBytesPerRoom, 1024, 1 << 30, "",
                      "Bytes of stored instantiations and buffered calls per room; more are refused with CacheFull"));
  d.push_back(Integer("max-queued-bytes-per-client", &S::maxQueuedBytesPerClient, 64 * 1024, 1 << 30, "",
                      "Data waiting for one client (queued or unacknowledged) past which it is disconnected as "
                      "one that cannot keep up"));
  d.push_back(Integer("stream-shed-bytes-per-client", &S::streamShedBytesPerClient, 0, 1 << 30, "0 = never",
                      "Data waiting for one client past which the state-stream updates relayed to it are shed: "
                      "only each view's newest is kept until the backlog is down again"));
  d.push_back(Integer("stream-gather-ms", &S::streamGatherMs, 0, 1000, "0 = no wait",
                      "How long state-stream updates bound for one client wait for the rest of their room's "
                      "round, to share one datagram (milliseconds of delay they may add)"));
  d.push_back(Integer("send-gather-us", &S::sendGatherUs, 0, 100000, "0 = no wait",
                      "While the server is busy: how long anything bound for one client may wait for more to "
                      "share its datagram (microseconds of delay it may add; a busy server sends far fewer "
                      "datagrams); a server still at work nearly all of the time waits up to 4 times as long"));
  d.push_back(Integer("send-gather-busy-percent", &S::sendGatherBusyPercent, 0, 100, "0 = always",
                      "Share of the last second a server thread worked from which it gathers (it stops below "
                      "seven tenths of it)"));
  d.push_back(Integer("overload-busy-percent", &S::overloadBusyPercent, 0, 100, "0 = never",
                      "Share of the last second a server thread worked past which, with rounds of 10 ms or more, it is overloaded: the "
                      "state updates bound for a client wait for company (up to 32 ms) and a newer one of a view "
                      "replaces the one waiting, while calls leave after the send gather or 1 ms (longer, doubling "
                      "each second, only while the thread is still nearly all at work); it stops below seven tenths "
                      "of it"));
  d.push_back(Integer("lobby-update-interval-ms", &S::lobbyUpdateIntervalMs, 0, 60000, "",
                      "Room-list changes reach the lobby at most this often (milliseconds)"));
  d.push_back(Integer("max-malformed-packets", &S::maxMalformedPackets, 1, 1000, "",
                      "Undecodable packets after which a client is disconnected"));
  d.push_back(Integer("tick-us", &S::tickUs, 0, 1000000, "0 = a round as soon as traffic arrives",
                      "Shortest round of the service loop (microseconds): fewer datagrams, up to a tick more delay"));
  d.push_back(Integer("idle-wait-ms", &S::idleWaitMs, 0, 1000, "",
                      "With tick-us 0: the longest wait for traffic before timed work (milliseconds)"));
  // Room workers.
  d.push_back(Integer("workers", &C::workers, -1, C::kMaxWorkers, "-1 = the cores less one; 0 or 1 = one thread",
                      "Room workers, each a thread with its own UDP port; the lobby on the game port hands each new "
                      "room to the least loaded one and sends its players there"));
  d.push_back(Integer("worker-port", &C::workerPort, 0, 65535, "0 = ports the system picks",
                      "UDP port of the first room worker; worker n listens on this plus n - 1"));
  d.push_back(Text("worker-host", &C::workerHost, "a host name or IPv4 address, or empty", CheckHost,
                   "Host clients reach the room workers at; empty: the host they reached the lobby at"));
  d.push_back(Text("ticket-key", &C::ticketKey, "empty (a random key at each start) or 16..256 printable ASCII characters",
                   CheckToken,
                   "Secret the lobby signs room-entry tickets with and the workers check them by; never logged",
                   true));
  d.push_back(Integer("worker-busy-percent", &S::workerBusyPercent, 1, 100, "",
                      "A room worker busier than this over the last second takes no new room; when every worker "
                      "is, creating a room is refused with Overloaded"));
  d.push_back(Integer("max-players-per-worker", &S::maxPlayersPerWorker, 0, 100000, "0 = no limit",
                      "A room worker holding this many players takes no new room (its rooms can still be joined)"));
  d.push_back(Integer("ticket-lifetime-ms", &S::ticketLifetimeMs, 100, 600000, "",
                      "How long a room-entry ticket stays good from the lobby's answer (milliseconds)"));
  d.push_back(Integer("clock-start-ms", &S::clockStartMs, 0, UINT32_MAX, "",
                      "The shared server clock's value at start (milliseconds; it wraps through the int32 range)"));
  // The status, metrics and admin endpoint.
  d.push_back(Flag("status", &C::status, "Serve the HTTP status, metrics and admin endpoint"));
  d.push_back(Text("status-bind", &C::statusBind, "an IPv4 address", CheckIpv4,
                   "Address of the HTTP endpoint (keep it on 127.0.0.1 unless a firewall guards it: the admin "
                   "token travels in the clear)"));
  d.push_back(Integer("status-port", &C::statusPort, 0, 65535, "0 picks a free one", "TCP port of the HTTP endpoint"));
  d.push_back(Text("admin-token", &C::adminToken, "empty (admin off) or 16..256 printable ASCII characters",
                   CheckToken,
                   "Token the admin commands must carry (Authorization: Bearer ...); never logged. Prefer the "
                   "configuration file to the command line, which other users can see",
                   true));
  // Logging and running.
  d.push_back(Text("log-file", &C::logFile, "a file path, or empty for standard error", CheckPath,
                   "File the timestamped log is appended to"));
  d.push_back(Number("status-interval", &C::statusIntervalSeconds, 0, 86400, "0 = none",
                     "Seconds between status lines on standard error"));
  d.push_back(Number("duration", &C::durationSeconds, 0, 1e9, "0 = until Ctrl-C",
                     "Stop after this many seconds"));
  // Bots hosted by this process.
  d.push_back(Integer("bots", &C::bots, 0, 64, "0 = none",
                      "Players each room is kept at with bots this process hosts (clients over 127.0.0.1): "
                      "they create a room when none exists, fill rooms that are short, leave when a person "
                      "joins a full room and hand the master role to a person"));
  d.push_back(Text("bot-mode", &C::botMode, "DM, TDM, GG or Test", CheckBotMode, "Mode of the rooms the bots create"));
  d.push_back(Text("bot-map", &C::botMap, "a map the main menu offers, or empty for its first", CheckPath,
                   "First map of the rooms the bots create"));
  d.push_back(Text("bot-skill", &C::botSkill, "a level 1..5 or a range such as 2-4", CheckBotSkill,
                   "Skill of the bots, spread over the range"));
  d.push_back(Number("bot-time-limit", &C::botTimeLimit, 0, 600, "0 = unlimited",
                     "Minutes per match of the rooms the bots create"));
  // The room directory several server processes share.
  d.push_back(Text("directory", &C::directory, "empty (this process only) or redis://HOST:PORT", CheckDirectory,
                   "Room directory shared with every server process naming the same Redis: each lists, joins "
                   "and sends players to the rooms of all",
                   // Shown masked: a refused value may hold a password ("redis://user:secret@host"); the
                   // directory's log lines name the host and port it parsed.
                   true));
  d.push_back(Text("directory-password", &C::directoryPassword, "empty (no AUTH) or printable ASCII",
                   CheckDirectoryPassword,
                   "Password of the directory's Redis; never logged. Prefer the configuration file to the "
                   "command line, which other users can see",
                   true));
  d.push_back(Number("directory-expiry", &C::directoryExpirySeconds, 0.5, 3600, "",
                     "Seconds after which a process that stopped refreshing (it died) drops out of the directory "
                     "with its rooms; it refreshes every third of this, at most every second"));
  d.push_back(Text("directory-prefix", &C::directoryPrefix, "1..32 letters, digits, '_', '-' or '.'",
                   CheckDirectoryPrefix, "First part of the directory's keys: several directories in one Redis"));
  return d;
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::string UnknownSetting(std::string_view name) {
  std::string msg = "unknown setting " + Quoted(name);
  std::string dashed(name);
  std::replace(dashed.begin(), dashed.end(), '_', '-');
  if (dashed != name && FindServerSetting(dashed)) msg += " (did you mean " + Quoted(dashed) + "?)";
  return msg;
}

std::string BadValue(const SettingDeclaration& d, const std::string& shown, const std::string& origin,
                     const std::string& why) {
  return "setting " + Quoted(d.name) + " from " + origin + ": " + shown + " " + why + "; accepted: " + d.range;
}

// One value, whatever its source, checked against its declaration.
struct Input {
  enum class Type { Integer, Number, Text, Flag } type;
  int64_t integer = 0;
  double number = 0;
  std::string text;
  bool flag = false;
};

bool Assign(ServerConfig& config, const SettingDeclaration& d, const Input& in, const std::string& origin,
            std::string& error) {
  const std::string shown = d.secret ? "the value" : (in.type == Input::Type::Text ? Quoted(in.text) : in.text);
  switch (d.kind) {
    case SettingKind::Integer: {
      if (in.type != Input::Type::Integer) return error = BadValue(d, shown, origin, "is not a whole number"), false;
      if (static_cast<double>(in.integer) < d.min || static_cast<double>(in.integer) > d.max)
        return error = BadValue(d, shown, origin, "is out of range"), false;
      d.setInteger(config, in.integer);
      return true;
    }
    case SettingKind::Number: {
      double v = in.type == Input::Type::Integer ? static_cast<double>(in.integer) : in.number;
      if (in.type != Input::Type::Integer && in.type != Input::Type::Number)
        return error = BadValue(d, shown, origin, "is not a number"), false;
      if (!std::isfinite(v) || v < d.min || v > d.max) return error = BadValue(d, shown, origin, "is out of range"), false;
      d.setNumber(config, v);
      return true;
    }
    case SettingKind::Text: {
      if (in.type != Input::Type::Text) return error = BadValue(d, shown, origin, "is not text"), false;
      if (d.checkText) {
        const std::string why = d.checkText(in.text);
        if (!why.empty()) return error = BadValue(d, shown, origin, why), false;
      }
      d.setText(config, in.text);
      return true;
    }
    case SettingKind::Flag: {
      if (in.type != Input::Type::Flag) return error = BadValue(d, shown, origin, "is not true or false"), false;
      d.setFlag(config, in.flag);
      return true;
    }
  }
  return false;
}

// Command-line text read as the declaration's kind; anything unreadable stays text and fails the check.
Input FromText(const SettingDeclaration& d, const std::string& text) {
  Input in;
  in.type = Input::Type::Text;
  in.text = text;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (d.kind == SettingKind::Integer) {
    int64_t v = 0;
    auto [end, ec] = std::from_chars(first, last, v);
    if (ec == std::errc() && end == last && !text.empty()) {
      in.type = Input::Type::Integer;
      in.integer = v;
    } else if (ec == std::errc::result_out_of_range) {
      in.type = Input::Type::Integer;  // past int64: out of every range
      in.integer = text[0] == '-' ? INT64_MIN : INT64_MAX;
    }
  } else if (d.kind == SettingKind::Number) {
    double v = 0;
    auto [end, ec] = std::from_chars(first, last, v);
    if (ec == std::errc() && end == last && !text.empty()) {
      in.type = Input::Type::Number;
      in.number = v;
    }
  } else if (d.kind == SettingKind::Flag) {
    const bool yes = text == "true" || text == "1" || text == "on";
    const bool no = text == "false" || text == "0" || text == "off";
    if (yes || no) {
      in.type = Input::Type::Flag;
      in.flag = yes;
    }
  }
  return in;
}

std::string Where(const std::string& origin, const toml::source_region& src) {
  return origin + ":" + std::to_string(src.begin.line) + ":" + std::to_string(src.begin.column);
}

}  // namespace

int ServerConfig::WorkerCount() const {
  int n = workers;
  if (n < 0) n = static_cast<int>(std::thread::hardware_concurrency()) - 1;
  return n <= 1 ? 0 : std::min(n, kMaxWorkers);
}

size_t ServerConfig::TransportPeers() const {
  return static_cast<size_t>(std::min(kMaxTransportPeers, room.maxClients + kHandshakeSlots));
}

const std::vector<SettingDeclaration>& ServerSettingDeclarations() {
  static const std::vector<SettingDeclaration> declarations = Declare();
  return declarations;
}

const SettingDeclaration* FindServerSetting(std::string_view name) {
  for (const auto& d : ServerSettingDeclarations())
    if (d.name == name) return &d;
  return nullptr;
}

bool SetServerSetting(ServerConfig& config, std::string_view name, const std::string& text, const std::string& origin,
                      std::string& error) {
  const SettingDeclaration* d = FindServerSetting(name);
  if (!d) return error = UnknownSetting(name) + " (from " + origin + ")", false;
  return Assign(config, *d, FromText(*d, text), origin, error);
}

bool LoadServerConfigText(std::string_view text, const std::string& origin, ServerConfig& config, std::string& error) {
  toml::table table;
  try {
    table = toml::parse(text, origin);
  } catch (const toml::parse_error& e) {
    error = Where(origin, e.source()) + ": " + std::string(e.description());
    return false;
  }
  for (const auto& [key, node] : table) {
    const std::string where = Where(origin, key.source());
    const SettingDeclaration* d = FindServerSetting(key.str());
    if (!d) {
      error = where + ": " + UnknownSetting(key.str()) +
              (node.is_table() ? "; settings are flat name = value pairs, without [sections]" : "");
      return false;
    }
    Input in;
    in.type = Input::Type::Text;
    if (auto v = node.value_exact<int64_t>()) {
      in.type = Input::Type::Integer;
      in.integer = *v;
      in.text = std::to_string(*v);
    } else if (auto f = node.value_exact<double>()) {
      in.type = Input::Type::Number;
      in.number = *f;
      in.text = NumberText(*f);
    } else if (auto s = node.value_exact<std::string>()) {
      in.text = *s;
    } else if (auto b = node.value_exact<bool>()) {
      in.type = Input::Type::Flag;
      in.flag = *b;
      in.text = *b ? "true" : "false";
    } else {
      error = where + ": setting " + Quoted(d->name) + " takes " + d->range + ", not a " +
              (node.is_table() ? "table" : node.is_array() ? "list" : "date or time");
      return false;
    }
    if (!Assign(config, *d, in, where, error)) return false;
  }
  return true;
}

bool LoadServerConfigFile(const std::string& file, ServerConfig& config, std::string& error) {
  toml::table table;
  std::string text;
  {
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return error = "cannot read the configuration file " + Quoted(file) + ": " + std::strerror(errno), false;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
      text.append(buf, n);
      if (text.size() > (1u << 20)) {
        std::fclose(f);
        return error = "the configuration file " + Quoted(file) + " is larger than 1 MiB", false;
      }
    }
    std::fclose(f);
  }
  return LoadServerConfigText(text, file, config, error);
}

bool ParseServerCommandLine(std::span<const std::string> args, ServerCommandLine& out, std::string& error) {
  struct Given {
    std::string name, value, origin;
  };
  std::vector<Given> flags, overrides;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto next = [&](const std::string& what) -> const std::string* {
      if (i + 1 >= args.size()) return error = what + " needs a value", nullptr;
      return &args[++i];
    };
    if (a == "--help" || a == "-h") {
      out.help = true;
    } else if (a == "--settings-table") {
      out.settingsTable = true;
    } else if (a == "+set") {
      if (i + 2 >= args.size()) return error = "+set needs a name and a value (+set max-clients 500)", false;
      overrides.push_back({args[i + 1], args[i + 2], "+set " + args[i + 1]});
      i += 2;
    } else if (a.rfind("--", 0) == 0 && a.size() > 2) {
      std::string name = a.substr(2), value;
      const size_t eq = name.find('=');
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
      } else {
        const std::string* v = next(a);
        if (!v) return false;
        value = *v;
      }
      if (name == "config") out.configFile = value;
      else flags.push_back({name, value, "--" + name});
    } else {
      return error = "unexpected argument " + Quoted(a) + " (settings are --name value or +set name value)", false;
    }
  }
  if (out.help || out.settingsTable) return true;
  if (!out.configFile.empty() && !LoadServerConfigFile(out.configFile, out.config, error)) return false;
  for (const auto* list : {&flags, &overrides})
    for (const Given& g : *list)
      if (!SetServerSetting(out.config, g.name, g.value, g.origin, error)) return false;
  return true;
}

std::string ServerHelpText() {
  const ServerConfig defaults;
  std::ostringstream s;
  s << "Run the room service on a UDP port, with an HTTP status, metrics and admin endpoint.\n\n"
       "Usage: skirmish server [--config FILE] [--NAME VALUE ...] [+set NAME VALUE ...]\n\n"
       "  --config FILE      read settings from a TOML file of NAME = VALUE lines\n"
       "  --NAME VALUE       set one setting (also --NAME=VALUE); later flags win\n"
       "  +set NAME VALUE    an override that wins over the file and the flags\n"
       "  --settings-table   print the settings as a Markdown table and exit\n"
       "  --help             print this help and exit\n\nSettings:\n";
  for (const auto& d : ServerSettingDeclarations()) {
    s << "  --" << d.name << "\n      " << d.description << ".\n      Accepted: " << d.range;
    if (!d.secret) s << "; default: " << (d.show(defaults).empty() ? "(empty)" : d.show(defaults));
    s << "\n";
  }
  return s.str();
}

std::string ServerSettingsTable() {
  const ServerConfig defaults;
  std::ostringstream s;
  s << "| Setting | Default | Accepted | Description |\n|---|---|---|---|\n";
  for (const auto& d : ServerSettingDeclarations()) {
    std::string def = d.show(defaults);
    s << "| `" << d.name << "` | " << (def.empty() ? "(empty)" : "`" + def + "`") << " | " << d.range << " | "
      << d.description << " |\n";
  }
  return s.str();
}

std::vector<std::string> DescribeServerConfig(const ServerConfig& config) {
  std::vector<std::string> lines;
  for (const auto& d : ServerSettingDeclarations()) {
    std::string v = d.show(config);
    if (d.secret) v = v.empty() ? "(not set)" : "(set)";
    else if (d.kind == SettingKind::Text) v = Quoted(v);
    lines.push_back(d.name + " = " + v);
  }
  return lines;
}

}  // namespace sk::server
