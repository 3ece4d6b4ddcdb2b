/*
 * Carries out one load run: it starts room servers in this process or resolves an outside one,
 * spreads the simulated players over threads, waits for the rooms to fill, measures for a set time
 * and fills the report. Server counters and CPU times are read just before and just after
 * measuring, and their differences are divided by the time that really passed. The main thread
 * steers the player threads through the shared SwarmControl, reading inRoom and setting measuring
 * and stop. What the swarms gathered is merged only after their threads are joined, and the
 * servers' breakdown is read only after they have stopped.
 */
#include "apps/load/LoadRun.h"

#include <enet/enet.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "apps/Cli.h"
#include "apps/load/ClientSwarm.h"
#include "apps/load/LoadServers.h"
#include "platform/net/transport/EnetLibrary.h"

namespace sk::apps {

namespace {

using Clock = std::chrono::steady_clock;

// The CPUs in this process's affinity mask, in ascending order, which CpuRanges and the pinning
// below rely on. Empty when the mask cannot be read; with in-process servers, --pin then ends in
// the "not pinned" message.
std::vector<int> AllowedCpus() {
  std::vector<int> cpus;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) cpus.push_back(c);
  return cpus;
}

// False when the kernel refuses the mask, as it does for an empty list; the thread then keeps the
// CPUs it had.
bool PinThread(pthread_t thread, const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cpus) CPU_SET(c, &set);
  return pthread_setaffinity_np(thread, sizeof set, &set) == 0;
}

// All zeros when /proc/loadavg cannot be opened.
std::array<double, 3> LoadAverage() {
  std::array<double, 3> a{};
  std::ifstream in("/proc/loadavg");
  in >> a[0] >> a[1] >> a[2];
  return a;
}

double ResidentMb() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    // The kernel gives VmRSS in kB, so 51200 is returned as 50.
    if (key == "VmRSS:") {
      double kb = 0;
      in >> kb;
      return kb / 1024.0;
    }
    // Drops the rest of the line, so that the next word read is a key again and not a value.
    std::getline(in, key);
  }
  return 0;
}

// CPU time of all threads of the process together, the in-process servers and the main thread
// included.
double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Joins runs of neighbouring numbers: {0, 1, 2, 5} gives "0-2,5". From i = 0, j walks on to 2 and
// the run is written; i = 3 then stands alone. The list has to be ascending.
std::string CpuRanges(const std::vector<int>& cpus) {
  std::string s;
  for (size_t i = 0; i < cpus.size();) {
    size_t j = i;
    while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1) ++j;
    s += (s.empty() ? "" : ",") + std::to_string(cpus[i]) + (j > i ? "-" + std::to_string(cpus[j]) : "");
    i = j + 1;
  }
  return s;
}

}  // namespace

// An early return after the servers have started is covered by the LoadServers destructor, which
// stops their threads. A swarm's error is found only after measuring, so false can also come with
// a partly filled report.
bool RunLoad(const LoadOptions& o, LoadReport& report, std::string& error, bool quiet) {
  error = CheckLoadOptions(o);
  if (!error.empty()) return false;
  // Starts from an empty report, since lists are appended to and histograms merged below: a reused
  // one would mix two runs.
  report = LoadReport{};
  report.players = o.players;
  report.roomSize = o.roomSize;
  report.coresOnline = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  const std::vector<int> allowed = AllowedCpus();
  report.allowedCpus = CpuRanges(allowed);
  report.loadBefore = LoadAverage();
  // Rounded up, so a last, partly filled room counts: 10 players in rooms of 4 give (10 + 3) / 4 =
  // 3 rooms, the last with 2 players.
  const int rooms = (o.players + o.roomSize - 1) / o.roomSize;

  // The service: where each room's players connect.
  LoadServers servers;
  std::vector<SwarmTarget> targets;
  if (!o.server.empty()) {
    std::string host;
    uint16_t port = 0;
    SplitHostPort(o.server, host, port);
    if (!net::EnetLibrary::Ensure(error)) return false;
    ENetAddress address{};
    if (enet_address_set_host(&address, host.c_str()) != 0) {
      error = "--server " + o.server + ": host \"" + host + "\" does not resolve";
      return false;
    }
    targets.push_back({ENET_NET_TO_HOST_32(address.host), port});
    report.service = o.server;
  } else {
    // Counts each server's players, to size its endpoint. 10 players in rooms of 4 on 2 servers:
    // rooms of 4, 4 and 2 go to servers 0, 1 and 0, giving 6 and 4. With fewer rooms than servers
    // only as many servers as rooms are started, and room % o.servers stays within the list.
    std::vector<int> perServer(static_cast<size_t>(std::min(o.servers, rooms)), 0);
    for (int room = 0; room < rooms; ++room)
      perServer[static_cast<size_t>(room % o.servers)] += std::min(o.roomSize, o.players - room * o.roomSize);
    if (!servers.Start(o, perServer, error)) return false;
    for (uint16_t port : servers.entryPorts()) {
      targets.push_back({0x7F000001u, port});
      report.service += (report.service.empty() ? "127.0.0.1:" : ", ") + std::to_string(port);
    }
    report.servers = static_cast<int>(servers.size());
    report.workers = o.workers;
  }
  std::vector<int> playerCpus = allowed;
  // A lobby only sees players enter (a few percent of a core): it shares the players' CPUs rather
  // than keep one to itself. Every room thread gets a CPU of its own.
  const size_t firstPinned = servers.hasWorkers() ? 1 : 0;
  // Threads that need a CPU to themselves: 3 for a lobby with 3 workers, 0 for an outside service.
  // The min keeps the unsigned subtraction from wrapping when there are no servers.
  const size_t pinned = servers.size() - std::min(servers.size(), firstPinned);
  if (o.pin && !servers.size()) {
    report.playerCpus = playerCpus;
  } else if (o.pin && playerCpus.size() > pinned) {
    // Takes CPUs from the top of the list: of 0-7, three room threads get 7, 6 and 5, and the
    // players keep 0-4. The condition above leaves the players at least one.
    for (size_t i = firstPinned; i < servers.size(); ++i) {
      const int cpu = playerCpus.back();
      playerCpus.pop_back();
      if (PinThread(servers.thread(i), {cpu})) report.serverCpus.push_back(cpu);
    }
    std::sort(report.serverCpus.begin(), report.serverCpus.end());
    if (firstPinned) PinThread(servers.thread(0), playerCpus);
    report.playerCpus = playerCpus;
  } else if (o.pin) {
    std::fprintf(stderr, "skirmish load: --pin needs more CPUs than the %zu room server thread(s): not pinned\n", pinned);
  }

  // The players, dealt to the threads in turn (so each thread has players of many rooms).
  LoadOptions swarmOptions = o;
  // Without pinning, the thread count is still worked out from the CPUs left after one for each
  // room thread, 5 of 8 with three of them. It is set on a copy before SwarmControl is made from
  // it.
  swarmOptions.clientThreads =
      PlayerThreads(o, report.playerCpus.empty() ? allowed.size() - std::min(allowed.size(), pinned) : report.playerCpus.size());
  SwarmControl control(swarmOptions);
  const int threads = swarmOptions.clientThreads;
  report.clientThreads = threads;
  std::vector<std::unique_ptr<ClientSwarm>> swarms;
  for (int t = 0; t < threads; ++t) {
    std::vector<int> mine;
    // With 3 threads, thread 1 gets players 1, 4, 7 and so on.
    for (int i = t; i < o.players; i += threads) mine.push_back(i);
    // Room r's players go to target r % targets (one target: everyone to it).
    swarms.push_back(std::make_unique<ClientSwarm>(control, t, std::move(mine), targets));
  }
  std::vector<std::thread> playerThreads;
  playerThreads.reserve(swarms.size());
  for (auto& s : swarms) {
    // The thread holds a bare pointer: `swarms` owns the object and has to outlive the join below.
    playerThreads.emplace_back([swarm = s.get()] { swarm->Run(); });
    pthread_setname_np(playerThreads.back().native_handle(), "load-players");
    // Every player thread may run on the whole set, not on one CPU each.
    if (!report.playerCpus.empty()) PinThread(playerThreads.back().native_handle(), report.playerCpus);
  }
  if (!quiet) {
    std::printf("load: %d players in rooms of %d on %s, %g Hz x %d-byte state, %g Others calls/s each\n", o.players,
                o.roomSize, report.service.c_str(), o.stateHz, o.stateBytes, o.callsPerSecond);
    if (o.shapesLink())
      std::printf("load: link: %.2f%% loss, %.1f ms delay, up to %.1f ms jitter, each way (seed %llu)\n", o.lossPercent,
                  o.delayMs, o.jitterMs, static_cast<unsigned long long>(o.seed));
    std::fflush(stdout);
  }

  const auto fillStart = Clock::now();
  // Running out of warm-up time is no error: the run goes on with the players who made it, and
  // inRoom shows how many.
  while (control.inRoom.load() < o.players && !control.stop.load() &&
         std::chrono::duration<double>(Clock::now() - fillStart).count() < o.warmupSeconds)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  report.fillSeconds = std::chrono::duration<double>(Clock::now() - fillStart).count();
  if (!control.stop.load()) std::this_thread::sleep_for(std::chrono::duration<double>(o.settleSeconds));
  // Read after settling, so late arrivals count. The per-player figures below are divided by this
  // number.
  report.inRoom = control.inRoom.load();

  // The starting values of all differences, taken before measuring is switched on.
  ServerSnapshot first;
  std::vector<double> cpuBefore;
  double waitBefore = 0;
  if (servers.size()) {
    first = servers.TakeSnapshot();
    cpuBefore = servers.CpuSeconds();
    waitBefore = servers.WaitSeconds();
  }
  // Summed over the player threads. They have to be alive at both readings, as an ended thread has
  // no schedstat file and would count as 0.
  auto playersWaited = [&swarms] {
    double wait = 0;
    for (auto& s : swarms) wait += SchedWaitSeconds(s->threadId());
    return wait;
  };
  const double playersWaitBefore = playersWaited();
  const double processCpuBefore = ProcessCpuSeconds();
  const auto start = Clock::now();
  control.measuring = true;
  servers.SetMeasuring(true);
  const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
  while (Clock::now() < end && !control.stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  control.measuring = false;
  servers.SetMeasuring(false);
  // Rates use the real length, not o.seconds: a run of 10 s stopped after 4 s is divided by 4.
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  report.measuredSeconds = elapsed;
  const double processCpu = ProcessCpuSeconds() - processCpuBefore;
  report.playerWaitShare = (playersWaited() - playersWaitBefore) / elapsed / std::max(threads, 1);
  double serverCpu = 0;
  if (servers.size()) {
    const ServerSnapshot last = servers.TakeSnapshot();
    const std::vector<double> cpuAfter = servers.CpuSeconds();
    for (size_t i = 0; i < cpuAfter.size(); ++i) {
      // Both lists follow the servers' order, so index i is the same thread before and after. 5
      // CPU seconds in 10 s give a share of 0.5.
      report.serverCpuShare.push_back((cpuAfter[i] - cpuBefore[i]) / elapsed);
      serverCpu += cpuAfter[i] - cpuBefore[i];
    }
    report.serverWaitShare = (servers.WaitSeconds() - waitBefore) / elapsed;
    const auto& a = last.stats;
    const auto& b = first.stats;
    report.deliveriesPerSecond = static_cast<double>(a.messagesOut - b.messagesOut) / elapsed;
    report.messagesInPerSecond = static_cast<double>(a.messagesIn - b.messagesIn) / elapsed;
    report.shedPerSecond = static_cast<double>(a.streamUpdatesShed - b.streamUpdatesShed) / elapsed;
    report.datagramsOutPerSecond = static_cast<double>(last.datagramsSent - first.datagramsSent) / elapsed;
    report.datagramsInPerSecond = static_cast<double>(last.datagramsReceived - first.datagramsReceived) / elapsed;
    report.refused = a.refused - b.refused;
    for (size_t op = 0; op < a.refusedByOperation.size(); ++op)
      if (a.refusedByOperation[op] != b.refusedByOperation[op])
        report.refusedByOperation.emplace_back(net::OperationName(static_cast<net::Operation>(op)),
                                               a.refusedByOperation[op] - b.refusedByOperation[op]);
    // Round trips are taken as they stand at the end, not as a difference.
    report.meanRoundTripMs = last.meanRoundTripMs;
    report.highestRoundTripMs = last.highestRoundTripMs;
    // Sums over the connections of the moment: one that closed takes its counts along.
    report.reliableSent = last.reliableSent > first.reliableSent ? last.reliableSent - first.reliableSent : 0;
    report.reliableResent = last.reliableResent > first.reliableResent ? last.reliableResent - first.reliableResent : 0;
  }
  // What the server threads did not use: 30 CPU seconds for the process and 12 for the servers
  // over 10 s make 1.8 cores. The main thread's own small share is counted in.
  report.playerCores = (processCpu - serverCpu) / elapsed;
  // Read while players and servers are still up, so their memory is included.
  report.residentMb = ResidentMb();
  // What full rooms offer: each of a room's n players sends to the n - 1 others.
  for (int room = 0; room < rooms; ++room) {
    // Rooms of 4, 4 and 2 players give 12 + 12 + 2 = 26 sender-receiver pairs; at 10 states and 2
    // calls a second that is 312 deliveries a second.
    const double n = std::min(o.roomSize, o.players - room * o.roomSize);
    report.offeredDeliveriesPerSecond += n * (n - 1) * (o.stateHz + o.callsPerSecond);
  }

  // The players end first, while the servers still run. Without stop set, the joins could wait
  // forever; after them the swarms' results can be read without a lock.
  control.stop = true;
  for (auto& t : playerThreads) t.join();
  servers.Stop();
  report.loadAfter = LoadAverage();
  // After Stop, because the server threads write the breakdown without a lock.
  if (o.breakdown) {
    report.hasBreakdown = true;
    report.breakdown = servers.Breakdown();
  }
  // Indexed by the error code's number; each swarm's refusedByCode has to be at least this long.
  std::array<uint64_t, 64> refusals{};
  std::array<MessageTally, kServerMessageKinds> received{};
  uint64_t payload = 0, wire = 0, datagrams = 0, datagramsOut = 0, frames = 0, stamped = 0;
  for (auto& s : swarms) {
    const SwarmResult& r = s->result();
    if (!r.error.empty()) {
      error = r.error;
      return false;
    }
    report.latency.Merge(r.latency);
    report.decodedLatency.Merge(r.decodedLatency);
    report.callLatency.Merge(r.callLatency);
    report.stateLatency.Merge(r.stateLatency);
    stamped += r.stamped;
    payload += r.payloadBytes;
    wire += r.wireBytesIn;
    datagrams += r.datagramsIn;
    datagramsOut += r.datagramsOut;
    frames += r.frames;
    for (size_t k = 0; k < received.size(); ++k) {
      received[k].count += r.received[k].count;
      received[k].bytes += r.received[k].bytes;
    }
    report.relayPassed += r.relayPassed;
    report.relayDropped += r.relayDropped;
    report.disconnected += r.disconnected;
    report.redirects += r.redirects;
    for (size_t c = 0; c < refusals.size(); ++c) refusals[c] += r.refusedByCode[c];
    if (report.firstRefusal.empty()) report.firstRefusal = r.firstRefusal;
  }
  for (size_t c = 0; c < refusals.size(); ++c)
    if (refusals[c]) report.refusalsSeen.emplace_back(net::ErrorCodeName(static_cast<net::ErrorCode>(c)), refusals[c]);
  report.stampedPerSecond = static_cast<double>(stamped) / elapsed;
  // Player-seconds: 200 players in rooms for 10 s make 2000, so 4,000,000 payload bytes are 2000
  // bytes/s per player. The max avoids a division by zero when nobody got into a room.
  const double perPlayer = elapsed * std::max(report.inRoom, 1);
  report.payloadPerPlayer = static_cast<double>(payload) / perPlayer;
  report.wirePerPlayer = static_cast<double>(wire) / perPlayer;
  report.datagramsPerPlayer = static_cast<double>(datagrams) / perPlayer;
  report.datagramsOutPerPlayer = static_cast<double>(datagramsOut) / perPlayer;
  report.frameHz = o.frameHz;
  // Divided by all players asked for, not only those in rooms.
  report.framesPerPlayer = static_cast<double>(frames) / (elapsed * std::max(o.players, 1));
  for (size_t k = 0; k < received.size(); ++k)
    if (received[k].count)
      report.payloadByMessage.push_back({ServerMessageName(k), static_cast<double>(received[k].count) / perPlayer,
                                         static_cast<double>(received[k].bytes) / perPlayer});
  std::sort(report.payloadByMessage.begin(), report.payloadByMessage.end(),
            [](const auto& a, const auto& b) { return a.bytesPerSecond > b.bytesPerSecond; });
  // Only for an outside service: in-process servers get a per-address limit as large as their
  // slots (LoadServers::SettingsFor).
  if (refusals[static_cast<size_t>(net::ErrorCode::TooManyConnections)] && !o.server.empty())
    report.firstRefusal += " (every simulated player comes from this machine: start the service with "
                           "--max-connections-per-address " + std::to_string(o.players + 16) + " or more)";
  return true;
}

}  // namespace sk::apps
