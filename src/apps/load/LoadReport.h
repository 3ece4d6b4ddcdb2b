// LoadReport: the figures of one load run, and how they are printed. Every figure says what it was
// measured on (cores, which of them the servers and the players used, the machine's load), since the
// same run on a busy machine gives other numbers.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "apps/load/LatencyHistogram.h"
#include "apps/load/LoadServers.h"

namespace sk::apps {

struct LoadReport {
  // The setup.
  int players = 0, roomSize = 0, clientThreads = 0;
  int servers = 0;           // threads of the service in this process (0: an outside service)
  int workers = 0;           // of them room workers (the first thread then is their lobby)
  std::string service;       // where the players went ("127.0.0.1:port, ..." or --server)
  int coresOnline = 0;
  std::vector<int> serverCpus, playerCpus;  // empty: not pinned (the scheduler's choice)
  std::string allowedCpus;                  // what this process may use ("0-14")
  std::array<double, 3> loadBefore{}, loadAfter{};  // the machine's 1, 5 and 15 minute load averages

  // Filling.
  int inRoom = 0;  // players in rooms when measuring began
  double fillSeconds = 0, measuredSeconds = 0;

  // The in-process servers (zeros with an outside service).
  double offeredDeliveriesPerSecond = 0;  // what full rooms ask for at the configured rates
  double deliveriesPerSecond = 0, messagesInPerSecond = 0;
  std::vector<double> serverCpuShare;     // of one core, per server thread
  double serverWaitShare = 0;             // of the time, the server threads waiting for a CPU (summed)
  double datagramsOutPerSecond = 0, datagramsInPerSecond = 0;
  double shedPerSecond = 0;  // stale state updates the servers dropped (a newer one of the view went instead)
  uint64_t refused = 0;
  std::vector<std::pair<std::string, uint64_t>> refusedByOperation;
  double meanRoundTripMs = 0;
  uint32_t highestRoundTripMs = 0;
  uint64_t reliableSent = 0, reliableResent = 0;
  bool hasBreakdown = false;
  ServerBreakdown breakdown;

  // The players.
  double playerCores = 0;                 // CPU the player threads used, in cores
  double playerWaitShare = 0;             // of the time, a player thread waiting for a CPU (mean)
  double stampedPerSecond = 0;            // stamped messages the players received
  LatencyHistogram latency;         // to the datagram reaching the receiver's socket
  LatencyHistogram decodedLatency;  // to the receiver's thread decoding it
  // The relay latency of the calls (reliable, ordered) and of the state updates (unreliable, the
  // newest of a view wins), which an overloaded server treats apart.
  LatencyHistogram callLatency, stateLatency;
  double payloadPerPlayer = 0;            // bytes/s of the service's messages per player
  double wirePerPlayer = 0;               // bytes/s of the datagrams carrying them (with ENet's headers)
  double datagramsPerPlayer = 0;          // datagrams/s each player received
  double datagramsOutPerPlayer = 0;       // datagrams/s each player sent (acknowledgements included)
  double frameHz = 0;                     // the players' frames per second, as set
  double framesPerPlayer = 0;             // the frames a player ran per second
  // Where the payload goes: per player, each kind of message received, most bytes first.
  struct MessageShare {
    std::string name;
    double perSecond = 0, bytesPerSecond = 0;
  };
  std::vector<MessageShare> payloadByMessage;
  uint64_t relayPassed = 0, relayDropped = 0;
  int disconnected = 0;
  uint64_t redirects = 0;    // entries the lobby sent on to a worker
  std::vector<std::pair<std::string, uint64_t>> refusalsSeen;  // by the players, by code
  std::string firstRefusal;
  double residentMb = 0;                  // the process's resident memory at the end of measuring
};

void PrintLoadReport(std::FILE* out, const LoadReport& r);

}  // namespace sk::apps
