// AdminCommands: the operator's commands over the status endpoint, each authenticated by the token
// from the configuration ("Authorization: Bearer <token>"). The token is compared in constant time and
// never logged, not even a wrong one. They reach the whole room service: its lobby and, on their own
// threads, its workers (a client there is named by its peer and its worker, as /admin/list shows).
//
//   GET/POST /admin/list                       clients with addresses and workers, rooms, bans
//   POST /admin/kick        peer=ID [worker=N] | name=NICK [reason=...]
//   POST /admin/ban         address=IPv4 | name=NICK  seconds=N [reason=...]   (kicks who matches now)
//   POST /admin/unban       address=IPv4 | name=NICK
//   POST /admin/close-room  room=NAME [version=V] [reason=...]
//   POST /admin/broadcast   text=... [room=NAME [version=V]]
//   POST /admin/drain       refuse new rooms; the server stops after the last room ends
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Logger.h"
#include "server/BanList.h"
#include "server/RoomServer.h"
#include "server/RoomService.h"
#include "server/ServerStatus.h"
#include "server/StatusEndpoint.h"

namespace sk::server {

class AdminCommands {
 public:
  static constexpr int64_t kMaxBanSeconds = 366LL * 24 * 3600;

  // Installs the ban check on the service's lobby and workers. An empty token turns every command off.
  AdminCommands(RoomService& service, std::string token, OperatorCounters& counters);

  // Answers a request whose path starts with /admin/.
  StatusEndpoint::Reply Handle(const StatusEndpoint::Request& request);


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
  // A room of the service: on the lobby's own thread (worker 0) or on a worker.
  struct RoomTarget {
    int worker = 0;
    std::string name, version;
    size_t players = 0;
  };
  // The room a request names (room=, and version= when the name is in several versions), or an error.
  std::optional<RoomTarget> RoomOf(const Request& r, Reply& error) const;
  // Kicks every client of the service that `match` picks (it runs on each server's thread); the
  // kicked as {"peer", "worker"}, each logged.
  // `only`: one server (0 the lobby, N worker N); -1: all.
  Json KickWhere(std::function<bool(const RoomServer::ClientView&)> match, const std::string& reason, int only = -1);
  // The admission check of every server: the ban that keeps this client out, as its refusal.
  std::string Admit(RoomServer& server, const std::string& address, const std::string& nickName);
  void Log(LogLevel level, const std::string& line);

  RoomService& m_service;
  RoomServer& m_server;  // the lobby
  std::string m_token;
  OperatorCounters& m_counters;
  std::mutex m_bansMutex;  // the workers check bans on their threads
  BanList m_bans;
};

}  // namespace sk::server
