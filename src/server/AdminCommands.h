// AdminCommands: the operator's commands over the status endpoint, each authenticated by the token
// from the configuration ("Authorization: Bearer <token>"). The token is compared in constant time and
// never logged, not even a wrong one.
//
//   GET/POST /admin/list                       clients with addresses, rooms, bans
//   POST /admin/kick        peer=ID | name=NICK [reason=...]
//   POST /admin/ban         address=IPv4 | name=NICK  seconds=N [reason=...]   (kicks who matches now)
//   POST /admin/unban       address=IPv4 | name=NICK
//   POST /admin/close-room  room=NAME [version=V] [reason=...]
//   POST /admin/broadcast   text=... [room=NAME [version=V]]
//   POST /admin/drain       refuse new rooms; the server stops after the last room ends
#pragma once

#include <string>
#include <string_view>

#include "platform/core/Logger.h"
#include "server/BanList.h"
#include "server/RoomServer.h"
#include "server/ServerStatus.h"
#include "server/StatusEndpoint.h"

namespace sk::server {

class AdminCommands {
 public:
  static constexpr int64_t kMaxBanSeconds = 366LL * 24 * 3600;

  // Installs the ban check on `server`. An empty token turns every command off.
  AdminCommands(RoomServer& server, std::string token, OperatorCounters& counters);

  // Answers a request whose path starts with /admin/.
  StatusEndpoint::Reply Handle(const StatusEndpoint::Request& request);

  BanList& bans() { return m_bans; }

  // Equal in time whatever the contents: how long it takes says nothing of how much of a guess was right.
  static bool SameSecret(std::string_view a, std::string_view b);

 private:
  using Reply = StatusEndpoint::Reply;
  using Request = StatusEndpoint::Request;
  Reply List();
  Reply Kick(const Request& r);
  Reply Ban(const Request& r);
  Reply Unban(const Request& r);
  Reply CloseRoom(const Request& r);
  Reply Broadcast(const Request& r);
  Reply Drain(const Request& r);
  // The room a request names (room=, and version= when the name is in several versions), or an error.
  const Room* RoomOf(const Request& r, Reply& error) const;
  void Log(LogLevel level, const std::string& line);

  RoomServer& m_server;
  std::string m_token;
  OperatorCounters& m_counters;
  BanList m_bans;
};

}  // namespace sk::server
