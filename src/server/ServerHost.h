// ServerHost: a running `skirmish server`: the room service with its configuration, the timestamped
// log, the status line, the HTTP status/metrics/admin endpoint and the drain that ends the process
// after the last room. The command line builds one over ENet; tests build one over the loopback.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/net/transport/ServerTransport.h"
#include "server/AdminCommands.h"
#include "server/RoomServer.h"
#include "server/RoomService.h"
#include "server/ServerConfig.h"
#include "server/ServerLog.h"
#include "server/ServerStatus.h"
#include "server/StatusEndpoint.h"
#include "server/directory/RedisRoomDirectory.h"

namespace sk::server {

class ServerHost {
 public:
  // With `workers` endpoints the transport is the lobby's and each room lives on a worker's thread;
  // without, one thread serves lobby and rooms.
  ServerHost(ServerConfig config, std::unique_ptr<net::ServerTransport> transport,
             std::vector<RoomService::WorkerEndpoint> workers = {});
  ~ServerHost();

  // Opens the log and, when configured, the HTTP endpoint; writes the settings to the log. False
  // with the reason.
  bool Start(std::string& error);
  // One round of the room service and the endpoint's waiting requests, and the status line when due.
  // False once the host is done: drained (the last room ended) or its duration is over.
  bool Step();
  // Steps until `stop` or done, then tells the clients the server stops.
  void Run(const std::atomic<bool>& stop);
  void Shutdown();

  // The lobby (with workers) or the whole room service (without).
  RoomServer& server() { return m_server; }
  RoomService& service() { return *m_service; }
  // The directory shared with other server processes; nullptr when the directory is this process's.
  RedisRoomDirectory* sharedDirectory() { return m_shared.get(); }
  AdminCommands& admin() { return m_admin; }
  const ServerConfig& config() const { return m_config; }
  // The HTTP endpoint's port (0 when it is off).
  int statusPort() const { return m_endpoint ? m_endpoint->port() : 0; }
  // Where the status line goes (standard error unless replaced).
  void SetStatusLineSink(std::function<void(const std::string&)> sink) { m_statusSink = std::move(sink); }
  // Microseconds of the clock behind the room server, bans, drains and the status interval.
  void SetClock(std::function<uint64_t()> nowUs);

 private:
  StatusEndpoint::Reply Answer(const StatusEndpoint::Request& request);
  void StatusLine();

  // The directory shared with other processes in Redis (`directory` set), or null for this process's own.
  static std::shared_ptr<RedisRoomDirectory> SharedDirectory(const ServerConfig& config);
  // The directory's lines (its thread never writes to the log) and its state on the status line.
  void PassDirectoryLines();
  std::string DirectoryStatusText() const;
  Json DirectoryJson() const;

  ServerConfig m_config;
  std::shared_ptr<RedisRoomDirectory> m_shared;
  std::unique_ptr<RoomService> m_service;
  RoomServer& m_server;
  OperatorCounters m_counters;
  AdminCommands m_admin;
  ServerLog m_log;
  std::unique_ptr<StatusEndpoint> m_endpoint;
  std::function<void(const std::string&)> m_statusSink;
  uint64_t m_startUs = 0;
  uint64_t m_lastStatusUs = 0;
  ServerStats m_lastStats;
  bool m_drained = false;
};

}  // namespace sk::server
