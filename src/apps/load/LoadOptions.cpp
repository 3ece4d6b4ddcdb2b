/*
 * Turns the command line into the settings of a load run and refuses combinations that cannot run.
 * AddLoadOptions binds the flags to the fields of one LoadOptions, which the parser fills while
 * checking single ranges. CheckLoadOptions then weighs the fields against each other, so it
 * belongs after parsing, and PlayerThreads settles the thread count once the players' CPUs are
 * known. Both rely on the peer limit of one UDP host: the check covers a thread count the user
 * gave, PlayerThreads the automatic one.
 */
#include "apps/load/LoadOptions.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>

#include "apps/Cli.h"
#include "platform/engine/Runtime.h"

namespace sk::apps {

// The runtime keeps a period and this turns it into a rate. Rounding removes what a shortened
// period adds: 0.016667 s gives 59.9988, so 60.
double GameClientFrameHz() { return std::round(1.0 / static_cast<double>(RuntimeOptions{}.frameTime)); }

// The parser keeps references to the fields of `o`, so `o` has to outlive the parse.
// capture_default_str takes the text for the help from the field as it is now, so defaults must be
// in place before this call. CLI::Range includes both ends.
void AddLoadOptions(CLI::App& command, LoadOptions& o) {
  command.add_option("--players", o.players, "Simulated players")->capture_default_str()->check(CLI::Range(1, 100000));
  command.add_option("--room-size", o.roomSize, "Players per room")->capture_default_str()->check(CLI::Range(1, 255));
  command.add_option("--state-hz", o.stateHz, "State updates per second per player (0: none)")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 1000.0));
  // At least 8 bytes, because a state update carries its send time in its first 8; StampOf returns
  // 0 for anything shorter and no latency could be taken from it.
  command.add_option("--state-bytes", o.stateBytes, "Bytes per state update")->capture_default_str()->check(CLI::Range(8, 1024));
  command.add_option("--calls-per-second", o.callsPerSecond, "Others calls per second per player (0: none)")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 1000.0));
  command.add_option("--seconds", o.seconds, "Measured seconds")->capture_default_str()->check(CLI::Range(0.1, 3600.0));
  command.add_option("--warmup", o.warmupSeconds, "Longest wait for the rooms to fill before measuring")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 600.0));
  command.add_option("--settle", o.settleSeconds, "Seconds between the rooms filling and measuring")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 600.0));
  // The 0 stays in the field after parsing: PlayerThreads turns it into a number, and
  // CheckLoadOptions skips its per-thread limit for it.
  command.add_option("--client-threads", o.clientThreads,
                     "Threads driving the simulated players (each has its players in frame groups, a UDP socket per "
                     "group); 0: one for each CPU the players have (with --pin, the CPUs the server threads leave)")
      ->capture_default_str()
      ->check(CLI::Range(0, 256));
  command.add_option("--frame-hz", o.frameHz,
                     "Frames per second of each player: once a frame it reads what arrived and flushes what it sends "
                     "(default: the game client's)")
      ->capture_default_str()
      ->check(CLI::Range(1.0, 1000.0));
  command.add_option("--servers", o.servers,
                     "Room servers in this process, each on its own thread and UDP port; room r goes to server r % N")
      ->capture_default_str()
      ->check(CLI::Range(1, 64));
  command.add_option("--workers", o.workers,
                     "The service in this process as a lobby and N room workers (threads with a UDP port each); "
                     "players follow the lobby's redirect to their room's worker. 0: no workers")
      ->capture_default_str()
      ->check(CLI::Range(0, 64));
  // Taken as plain text here; CheckLoadOptions splits it into host and port. An empty string means
  // that the service runs in this process.
  command.add_option("--server", o.server,
                     "HOST:PORT of a running room service to load instead (start it with --max-connections-per-address "
                     "above --players: every simulated player comes from this machine's address)");
  command.add_option("--server-nice", o.serverNice,
                     "Nice value of the server threads (negative: ahead of other work on a shared machine)")
      ->capture_default_str()
      ->check(CLI::Range(-20, 19));
  // The ! makes --state-own-phase write false to the same bool, so the two names are one setting
  // and not two that could disagree.
  command.add_flag("--state-on-room-phase,!--state-own-phase", o.stateOnRoomPhase,
                   "Players of a room send their state updates together on the shared clock, as a game's clients do "
                   "(the default); --state-own-phase: each player on a phase of its own");
  command.add_option("--state-jitter-us", o.stateJitterUs,
                     "With --state-on-room-phase: each player's clock error, up to this many microseconds")
      ->capture_default_str()
      ->check(CLI::Range(0, 1000000));
  command.add_option("--loss", o.lossPercent, "Percent of the datagrams lost each way between a player and the service")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 100.0));
  command.add_option("--delay-ms", o.delayMs, "One-way delay each datagram is held for, each way")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 10000.0));
  command.add_option("--jitter-ms", o.jitterMs,
                     "Up to this much more delay, drawn for each datagram (later ones may overtake earlier ones)")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 10000.0));
  // No range check: every value of the 64-bit field is a usable seed.
  command.add_option("--seed", o.seed, "Seed of the losses and delays (the same seed, the same sequence)")
      ->capture_default_str();
  command.add_flag("--pin", o.pin, "Give each server thread a CPU of its own, the player threads the rest");
  command.add_flag("--breakdown", o.breakdown,
                   "Also time the stamped messages on the server threads (costs the servers some CPU)");
  // This and the next three options show no captured default, because the field holds -1 for "the
  // service's own". The range refuses -1 on the command line, so a value of 0 or more proves that
  // the option was given; CheckLoadOptions relies on that.
  command.add_option("--send-gather-us", o.sendGatherUs,
                     "Server: while busy, how long anything bound for a player may wait for more to share its "
                     "datagram (0: never; default: the service's)")
      ->check(CLI::Range(0, 100000));
  command.add_option("--send-gather-busy-percent", o.sendGatherBusyPercent,
                     "Server: the share of a second a server thread works from which it gathers (0: always; "
                     "default: the service's)")
      ->check(CLI::Range(0, 100));
  command.add_option("--overload-busy-percent", o.overloadBusyPercent,
                     "Server: the share of a second a server thread works past which it is overloaded and sheds "
                     "stale state updates (0: never; default: the service's)")
      ->check(CLI::Range(0, 100));
  command.add_option("--stream-gather-ms", o.streamGatherMs,
                     "Server: how long state updates bound for a player may wait for the rest of their room's "
                     "round (default: the service's)")
      ->check(CLI::Range(0, 1000));
  command.add_option("--tick-us", o.tickUs,
                     "Server pacing: 0 handles traffic as it arrives; N holds each receive-handle-flush round to N us")
      ->capture_default_str()
      ->check(CLI::Range(0, 1000000));
}

// Expects options that passed CheckLoadOptions: a thread count the user gave is not raised here,
// even when it is too small for the players.
int PlayerThreads(const LoadOptions& o, size_t playerCpus) {
  // Division rounded up: 10000 players need (10000 + 4094) / 4095 = 3 hosts, where plain division
  // would give 2 and leave 1810 players without a slot.
  const int needed = (o.players + kMaxPeersPerHost - 1) / kMaxPeersPerHost;
  // With 10000 players on 2 CPUs the automatic count is 3, the hosts' need; on 8 CPUs it is 8.
  const int wanted = o.clientThreads > 0 ? o.clientThreads : std::max(static_cast<int>(playerCpus), needed);
  // No thread is left without a player: 3 players on 8 CPUs get 3 threads. The outer max keeps the
  // result at 1 or more, so it can be divided by.
  return std::max(std::min(wanted, o.players), 1);
}

// Returns the first complaint it meets. The thread limit comes first since it holds for every kind
// of service; after it exactly one of three cases is judged: a service elsewhere, a lobby with
// workers, or separate room servers.
std::string CheckLoadOptions(const LoadOptions& o) {
  // Uses the same cap as PlayerThreads, so the check sees the thread count the run would have.
  // With the automatic 0 this becomes 1 and perThread all the players, which is why the test below
  // also asks for clientThreads > 0.
  const int threads = std::max(std::min(o.clientThreads, o.players), 1);
  // The fullest thread, rounded up: 10000 players over 2 threads make 5000, above 4095, and the
  // message then asks for 3.
  const int perThread = (o.players + threads - 1) / threads;
  if (o.clientThreads > 0 && perThread > kMaxPeersPerHost)
    return "--players " + std::to_string(o.players) + " over --client-threads " + std::to_string(o.clientThreads) +
           " puts " + std::to_string(perThread) + " players on a thread, and a thread's one UDP host holds at most " +
           std::to_string(kMaxPeersPerHost) + ": use --client-threads " +
           std::to_string((o.players + kMaxPeersPerHost - 1) / kMaxPeersPerHost) + " or more";
  if (!o.server.empty()) {
    std::string host;
    uint16_t port = 0;
    if (!SplitHostPort(o.server, host, port))
      return "--server \"" + o.server + "\" is not HOST:PORT (a port from 1 to 65535, e.g. 127.0.0.1:7777)";
    // A value equal to its default cannot be told from an option left out, so --servers 1 beside
    // --server is accepted.
    if (o.servers != 1 || o.workers != 0)
      return "--servers and --workers start room servers in this process; with --server the service runs elsewhere";
    // Two kinds of "was it given": the gathers and the overload share start at -1 and 0 is a real
    // setting for them, so they are tested with >= 0; the tick and the nice value start at 0 and
    // mean nothing special there.
    if (o.breakdown || o.tickUs != 0 || o.serverNice != 0 || o.sendGatherUs >= 0 || o.sendGatherBusyPercent >= 0 ||
        o.streamGatherMs >= 0 || o.overloadBusyPercent >= 0)
      return "--breakdown, --tick-us, the gathers and --server-nice shape the room servers in this process; with --server the "
             "service runs elsewhere (set its own settings there)";
    // The capacity limits below describe servers started in this process, so they are not applied
    // to a service elsewhere.
    return "";
  }
  if (o.workers > 0) {
    // The worker count alone sizes this kind of service, so a second count is refused instead of
    // silently ignored.
    if (o.servers != 1) return "--workers makes one service of a lobby and its workers: leave out --servers";
    // The lobby puts each room on its least loaded worker, so the workers share the players.
    const int perWorker = (o.players + o.workers - 1) / o.workers;
    // The spare slots leave 4095 - 16 = 4079 players per worker. 10000 players on 2 workers are
    // 5000 each and fail; the message rounds 10000 / 4079 up to 3, which makes 3334 each.
    if (perWorker + kServerSpareSlots > kMaxPeersPerHost)
      return "--players " + std::to_string(o.players) + " on --workers " + std::to_string(o.workers) + " is " +
             std::to_string(perWorker) + " players per worker, and a worker holds at most " +
             std::to_string(kMaxPeersPerHost - kServerSpareSlots) + ": use --workers " +
             std::to_string((o.players + kMaxPeersPerHost - kServerSpareSlots - 1) / (kMaxPeersPerHost - kServerSpareSlots)) +
             " or more";
    return "";
  }
  // Rooms go to the servers in turn, whole: the busiest server holds ceil(rooms / servers) rooms.
  const int rooms = (o.players + o.roomSize - 1) / o.roomSize;
  // Both divisions round up: 1000 players in rooms of 16 fill 63 rooms, and 4 servers get at most
  // 16 of them.
  const int roomsOnBusiest = (rooms + o.servers - 1) / o.servers;
  // Counts those rooms as full, 16 * 16 = 256 players in that example. The min corrects for a last
  // room that is not: 10 players in one room of 16 are 10, not 16.
  const int onBusiest = std::min(o.players, roomsOnBusiest * o.roomSize);
  // 5000 players on one server fail (5000 + 16 > 4095) and the message asks for 2; with rooms of
  // 16 the busier one then has 157 rooms, at most 2512 players.
  if (onBusiest + kServerSpareSlots > kMaxPeersPerHost)
    return "--players " + std::to_string(o.players) + " on --servers " + std::to_string(o.servers) + " puts " +
           std::to_string(onBusiest) + " players on one room server, which holds at most " +
           std::to_string(kMaxPeersPerHost - kServerSpareSlots) + " (one UDP host's " + std::to_string(kMaxPeersPerHost) +
           " connections less " + std::to_string(kServerSpareSlots) + " for handshakes): use --servers " +
           std::to_string((o.players + kMaxPeersPerHost - kServerSpareSlots - 1) / (kMaxPeersPerHost - kServerSpareSlots)) +
           " or more";
  return "";
}

// The literal lives as long as the program, so the caller has nothing to free. Being a raw string,
// its line breaks and indentation are part of the text. It explains words that PrintLoadReport
// prints and behaviour set by the options above, so a change to either needs a matching change
// here.
const char* LoadHelpFooter() {
  return R"(What it does:
  Starts a room service (or uses the one named by --server) and simulated players on this machine's
  UDP loopback. Players fill rooms of --room-size; in a room each player streams --state-hz state
  updates of --state-bytes and sends --calls-per-second small remote calls to the room's others.
  After the rooms filled and --settle passed, it measures for --seconds and prints a report.

How the players act:
  Like the game's client on the wire. Each player runs --frame-hz frames a second (the game's own
  rate by default); in a frame it reads everything that arrived for it at once (ENet acknowledges
  what it read in one datagram), then sends its frame's state update, calls and ping, all in one
  flush. State updates leave at the first frame after their moment on the shared clock (a room's
  players share the moment; --state-own-phase gives each its own). The players of a thread are in
  frame groups, one UDP socket each, whose frames are spread over the frame time.

Words of the report:
  delivery      one message handed by the server to one receiving player. A state update in a room
                of 16 makes 15 deliveries (the sender does not get its own).
  offered       the deliveries the players' sending asks for; a server that keeps up delivers them all.
  lobby, worker with --workers the service is a lobby (connect, room list, create, join) and room
                workers; the lobby sends each player on to its room's worker (a redirect with a
                single-use ticket), where the room's traffic runs.
  round         one pass of a server thread: receive what arrived, handle it, send what it produced.
                Everything bound for one player in a round leaves in one datagram.
  datagram      one UDP packet on the wire; one can carry several deliveries.
  relay latency from the sender's frame flushing a message (it is stamped as it is encoded, just
                before the flush) to its datagram reaching the receiver's socket (the kernel's stamp),
                through the server (both ends read one clock); "decoded" ends later, when the
                receiver's next frame has read it (up to a frame later). With --delay-ms it includes
                the delay of both legs.
  p50, p99 ...  percentiles: p99 is the latency 99 % of the deliveries stayed at or under, p99.9
                the one 999 in 1000 did. "Relay p99 < 5 ms" is the usual pass mark here.
  held          players a setup serves at relay p99 under 5 ms.
  payload       the bytes of the service's messages a player receives per second, without the UDP
                and ENet headers (which the "on the wire" figure includes).

Link conditions:
  --loss, --delay-ms and --jitter-ms act between the players and the service, each way on its own,
  on the players' side (a relay on each player thread holds or drops their datagrams), so they work
  against any server. Unreliable state updates that are lost stay lost; reliable calls are sent
  again. --seed fixes the sequence of losses and delays.

Measuring fairly:
  Keep the server threads and the players on different cores (--pin, or run `skirmish server` under
  taskset -c A and this tool under taskset -c B with --server), and note the machine's load: the
  report prints the load average before and after.
)";
}

}  // namespace sk::apps
