// ServerStatus: what the status endpoint shows of a room server: rooms and players as JSON, and the
// counters in the Prometheus text format. Read on the server's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Json.h"
#include "server/RoomServer.h"

namespace sk::server {

class RoomService;

// Counters kept outside the room server (admin commands, the endpoint itself).
struct OperatorCounters {
  uint64_t kicks = 0;
  uint64_t bans = 0;
  std::atomic<uint64_t> bannedRefusals{0};  // counted on the lobby's and the workers' threads
  uint64_t adminRefused = 0;  // admin requests with a missing or wrong token
  uint64_t statusRequests = 0;
};

// Room keys the game writes and a monitor wants to see ("gm" = the mode, "map" = the map).
inline constexpr const char* kModePropertyKey = "gm";
inline constexpr const char* kMapPropertyKey = "map";

// One client of a server as the operator's pages show it.
struct ClientReport {
  net::PeerId peer = 0;
  std::string address, nickName, appVersion;
  bool welcomed = false;
  std::optional<std::string> room;
  int32_t actor = 0;
  std::optional<net::PeerLink> link;
};

// What one server of the service tells its operator, taken on that server's own thread.
struct ServerReport {
  int worker = 0;  // 0: the lobby (or the one thread of a service without workers)
  bool answered = true;  // false: a worker that did not answer in time (the rest is empty)
  ServerStats stats;
  double cpuSeconds = 0;  // of its thread
  std::vector<ClientReport> clients;
};
// Only on `server`'s own thread; `withClients` false leaves the clients out (the metrics need none).
ServerReport ReportOf(const RoomServer& server, bool withClients = true);
// The lobby's (`server`, on the caller's thread) and then each worker's of `service`, in worker order.
std::vector<ServerReport> ReportsOf(const RoomServer& server, RoomService* service, bool withClients = true);

// {"server": {...}, "rooms": [{name, version, mode, map, level, players, maxPlayers, master, ageSeconds,
// worker, open, visible}], "players": [{peer, name, room, actor, roundTripMs, loss}]}. Addresses are
// left to the admin list.
// With a service of room workers (`service` given, its lobby `server`), the rooms come from the room
// directory (level, master and age are the workers' and shown as null) and "workerLoads" lists each
// worker's address, rooms, players, busy share, whether it takes new rooms and its own counters; the
// server's counters and its players are those of the lobby and every worker together.
Json StatusJson(const RoomServer& server, uint64_t startedUs, RoomService* service = nullptr);
// The counters of the whole service (lobby and workers summed), each thread's CPU time by worker.
std::string MetricsText(const RoomServer& server, const OperatorCounters& counters, RoomService* service = nullptr);

}  // namespace sk::server
