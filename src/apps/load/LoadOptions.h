// LoadOptions: what `skirmish load` simulates (players, rooms, their traffic, the link under them),
// how it is measured, and the checks that turn a bad combination into a clear error before anything
// starts.
#pragma once

#include <cstdint>
#include <string>

namespace CLI {
class App;
}

namespace sk::apps {

// The frame rate of the game's client (its frames when no display paces them).
double GameClientFrameHz();

struct LoadOptions {
  int players = 1000;
  int roomSize = 16;
  double stateHz = 10;
  int stateBytes = 32;
  double callsPerSecond = 5;
  double seconds = 10;
  double warmupSeconds = 10;  // at most this long to fill the rooms
  double settleSeconds = 1;   // then this long before measuring
  int clientThreads = 0;  // 0: one for each CPU the players have (PlayerThreads)
  // The players' frames per second. As the game's client, a player reads what arrived once a frame
  // and sends its frame's messages in one flush, so a frame's acknowledgements share one datagram.
  double frameHz = GameClientFrameHz();
  // The room service: `servers` room servers in this process (each with its own thread and port;
  // room r goes to server r % servers), or, with `server` set, the service at that host:port.
  int servers = 1;
  std::string server;
  // The in-process service as a lobby and this many room workers, each on its own thread and port;
  // players enter through the lobby and follow its redirect to their room's worker. 0: no workers.
  int workers = 0;
  bool pin = false;     // server threads each on a CPU of their own, the player threads on the rest
  int serverNice = 0;   // the server threads' nice value (below 0 needs the right to raise priority)
  int tickUs = 0;
  // The in-process service's send-gather-us, send-gather-busy-percent and stream-gather-ms
  // (-1: the service's default).
  int sendGatherUs = -1;
  int sendGatherBusyPercent = -1;
  int overloadBusyPercent = -1;
  int streamGatherMs = -1;
  bool breakdown = false;
  // How the players of a room time their state streams: on their room's phase, as a game's clients
  // timing their streams by the shared server clock do, each off by its own error of the clock
  // estimate (up to stateJitterUs); or each on a phase of its own (spread over the period).
  bool stateOnRoomPhase = true;
  int stateJitterUs = 1000;
  // The link between each player and the service, one way (each direction on its own): datagrams
  // lost at random, and held for delay plus up to jitter (so they may arrive out of order). The same
  // seed gives the same sequence of losses and delays on each player thread.
  double lossPercent = 0;
  double delayMs = 0;
  double jitterMs = 0;
  uint64_t seed = 1;

  bool shapesLink() const { return lossPercent > 0 || delayMs > 0 || jitterMs > 0; }
};

// ENet numbers a host's peers with 12 bits: one host (a player thread's, a room server's) holds at most
// this many connections.
constexpr int kMaxPeersPerHost = 4095;
// What one in-process room server keeps free beyond its players (handshakes, a late reconnect).
constexpr int kServerSpareSlots = 16;

// Registers the options of `skirmish load` on its sub-command, writing into `o`; ranges of single
// values are checked by the parser.
void AddLoadOptions(CLI::App& command, LoadOptions& o);
// What the parser cannot check one value at a time: "" when the options can run, else what is wrong
// and how to mend it.
std::string CheckLoadOptions(const LoadOptions& o);
// The threads that drive the players: --client-threads when given, else one for each of the
// `playerCpus` CPUs the players have (a thread of its own per CPU keeps a frame's sends from waiting
// on another thread's), and never fewer than the players' hosts need nor more than the players.
int PlayerThreads(const LoadOptions& o, size_t playerCpus);
// The help's closing part: what the tool does and what its report's words mean.
const char* LoadHelpFooter();

}  // namespace sk::apps
