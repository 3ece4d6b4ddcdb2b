// LoadServers: the room servers of a load run in this process, each on its own thread and its own
// UDP port on 127.0.0.1, with what the report reads of them: their counters (taken between rounds, on
// their own threads), their threads' CPU time, and optionally the timing of stamped messages inside
// them (--breakdown).
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/load/LatencyHistogram.h"
#include "apps/load/LoadOptions.h"
#include "platform/net/transport/EnetServerTransport.h"
#include "server/ServerSettings.h"
#include "server/ServerStats.h"

namespace sk::server {
class RoomService;
}

namespace sk::apps {

// What a server thread's timing wrapper saw (send -> the server has it, and so on), microseconds.
struct ServerBreakdown {
  LatencyHistogram received, sent, round, poll;
  void Merge(const ServerBreakdown& other) {
    received.Merge(other.received);
    sent.Merge(other.sent);
    round.Merge(other.round);
    poll.Merge(other.poll);
  }
};

struct ServerSnapshot {
  server::ServerStats stats;  // summed over the servers
  uint64_t datagramsSent = 0, datagramsReceived = 0;
  double meanRoundTripMs = 0;
  uint32_t highestRoundTripMs = 0;
  uint64_t reliableSent = 0, reliableResent = 0;
};

// Time a thread of this process spent runnable but waiting for a CPU (the scheduler's account in
// /proc/self/task/<tid>/schedstat), in seconds; 0 where the kernel does not keep it.
double SchedWaitSeconds(long tid);

class LoadServers {
 public:
  LoadServers();
  ~LoadServers();
  LoadServers(const LoadServers&) = delete;
  LoadServers& operator=(const LoadServers&) = delete;

  // One server per entry of `playersPerServer`, each made for that many players and a few more.
  bool Start(const LoadOptions& o, const std::vector<int>& playersPerServer, std::string& error);
  void Stop();

  const std::vector<uint16_t>& ports() const { return m_ports; }
  // Where players connect: every server's port, or with workers the lobby's alone.
  const std::vector<uint16_t>& entryPorts() const { return m_entryPorts; }
  bool hasWorkers() const { return m_service != nullptr; }
  // The most clients the service welcomes at once (with workers, summed over lobby and workers).
  int clientLimit() const;
  size_t size() const { return m_servers.size(); }
  pthread_t thread(size_t i);
  long threadId(size_t i) const;

  ServerSnapshot TakeSnapshot();
  // CPU seconds each server thread has used so far.
  std::vector<double> CpuSeconds();
  // Seconds the server threads spent runnable, waiting for a CPU (the scheduler's account), summed.
  double WaitSeconds() const;
  void SetMeasuring(bool measuring);
  // The timing of all servers (only with --breakdown; read after Stop).
  ServerBreakdown Breakdown() const;

 private:
  struct Server;
  static server::ServerSettings SettingsFor(const LoadOptions& o, int slots);
  // A server's transport on 127.0.0.1 (timed with --breakdown); its Server entry is added, room unset.
  std::unique_ptr<net::ServerTransport> Endpoint(const LoadOptions& o, int slots, std::string& error);

  std::vector<std::unique_ptr<Server>> m_servers;  // with workers: the lobby first, then worker 1..N
  std::vector<uint16_t> m_ports, m_entryPorts;
  std::unique_ptr<server::RoomService> m_service;
};

}  // namespace sk::apps
