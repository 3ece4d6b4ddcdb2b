// ServerStatus: what the status endpoint shows of a room server: rooms and players as JSON, and the
// counters in the Prometheus text format. Read on the server's thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/Json.h"
#include "server/RoomServer.h"

namespace sk::server {

class RoomService;

// Counters kept outside the room server (admin commands, the endpoint itself).
struct OperatorCounters {
  uint64_t kicks = 0;
  uint64_t bans = 0;
  uint64_t bannedRefusals = 0;
  uint64_t adminRefused = 0;  // admin requests with a missing or wrong token
  uint64_t statusRequests = 0;
};

// Room keys the game writes and a monitor wants to see ("gm" = the mode, "map" = the map).
inline constexpr const char* kModePropertyKey = "gm";
inline constexpr const char* kMapPropertyKey = "map";

// {"server": {...}, "rooms": [{name, version, mode, map, level, players, maxPlayers, master, ageSeconds,
// worker, open, visible}], "players": [{peer, name, room, actor, roundTripMs, loss}]}. Addresses are
// left to the admin list.
// With a service of room workers (`service` given, its lobby `server`), the rooms come from the room
// directory (level, master and age are the workers' and shown as null) and "workerLoads" lists each
// worker's address, rooms, players, busy share and whether it takes new rooms.
Json StatusJson(const RoomServer& server, uint64_t startedUs, RoomService* service = nullptr);
std::string MetricsText(const RoomServer& server, const OperatorCounters& counters);

}  // namespace sk::server
