// DemoRunner: a room full of bots in one process — N headless peers on one simulated clock,
// the first creating a room through the main menu, the others finding it in the server list or
// joining at random, all spawning from the spawn menu; matches run to their time limit, the
// end panel shows and the room moves through the rotation. A MatchReporter on the first peer
// tells what happens. The caller owns the room service (it shares only the loopback network
// and the clock) and steps it through `serviceServer`.
// The network carries what a peer sends in a frame to the service's next, and what the service
// sends a frame or two later; each peer and the service step on a clock of their own (the time
// of the frame each is in), so in a run a peer plays a frame or two ahead of the slowest, and
// the run is the same whatever the threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bots/BotPeer.h"
#include "bots/BotSkill.h"
#include "bots/MatchReporter.h"
#include "bots/PeerStepper.h"

namespace sk {

namespace net {
class LoopbackNetwork;
}

struct DemoOptions {
  int bots = 6;
  std::string mode = "DM";   // a GameTypeLoadName
  std::string map;           // a MapName; "" keeps the menu's first map
  float timeLimit = 5;       // minutes; 0 = unlimited
  int matches = 3;           // matches to play to their end; 0 = until stopped
  double speed = 1;          // simulated seconds per real second; <= 0 as fast as possible
  float frameTime = 1.0f / 30.0f;
  float endGameTime = -1;    // seconds of the end-of-match pause; < 0 keeps the designers'
  uint64_t seed = 1;
  bool reportClock = true;
  float scoreInterval = 60;  // seconds of match time between score lines; 0: none
  BotSkillRange skill;       // spread over the bots
  int threads = 0;           // threads stepping the peers; 0: one per core, up to one per bot
  // Frames before a peer reads what the service sent (the service reads a peer's at its next):
  // a round trip of this plus one frame, and the frames a peer may play ahead of the slowest
  // (one less than the round trip). Twelve bots, one 1-minute match, 12 threads, load 9-11,
  // medians of 6 alternating: 1: 54x, 2: 64x (2 on the way to the service as well: 60x).
  int peerLagFrames = 2;
  std::filesystem::path workDir;  // the bots' settings and data; empty: a fresh temporary folder
};

struct DemoStats {
  int matchesEnded = 0;
  int mapsAfterEnd = 0;
  int spawns = 0;
  int peersInRoom = 0;
  int64_t frames = 0;
  double simulatedSeconds = 0;
  double wallSeconds = 0;
  bool finished = false;  // the matches asked for were played and the room moved on
};

class DemoRunner {
 public:
  DemoRunner(DemoOptions options, net::LoopbackNetwork& network, std::string serverName);
  ~DemoRunner();

  // Microseconds of the simulated clock: inside a peer's or the service's step, the time of the
  // frame it is in; elsewhere, the time of the frame to come.
  uint64_t NowUs() const;
  void SetServiceStep(std::function<void()> serviceServer) { m_serviceServer = std::move(serviceServer); }
  void SetSink(std::function<void(const std::string&)> sink) { m_sink = std::move(sink); }
  // Where the match clock goes (set before Start); unset, it goes to the sink with the rest.
  void SetClockSink(std::function<void(const std::string&)> sink) { m_clockSink = std::move(sink); }

  // Creates the peers and starts them on the main menu.
  void Start();
  // One frame of the service, then of every peer.
  void StepFrame();
  // Frames until the matches are played, the time budget is used up or `stop` turns true. The
  // peers play peerLagFrames more than the service (what they may have begun while it was
  // decided).
  DemoStats Run(const std::atomic<bool>* stop = nullptr);

  DemoStats Stats() const;
  // The stepping threads for a `threads` option (0: one per core it may use, up to one per peer).
  static std::size_t ThreadsFor(int threads, std::size_t peers);
  std::vector<std::unique_ptr<BotPeer>>& peers() { return m_peers; }
  MatchReporter* reporter() const { return m_reporter.get(); }

 private:
  std::function<void(const std::string&)> m_clockSink;
  void Say(const std::string& line);
  // The time of frame `frame` (1, 2, ...).
  uint64_t FrameUs(uint64_t frame) const { return kStartUs + (frame - 1) * m_frameUs; }
  void StepPeer(std::size_t peer, uint64_t frame);
  bool ReporterFinished() const;
  static constexpr uint64_t kStartUs = 1'000'000;

  DemoOptions m_options;
  net::LoopbackNetwork& m_network;
  std::string m_serverName;
  std::filesystem::path m_workDir;
  bool m_ownsWorkDir = false;
  uint64_t m_frameUs;
  PeerStepperLags m_lags;
  uint64_t m_nowUs = kStartUs;
  int64_t m_frames = 0;                     // the peers' frames done
  std::atomic<uint64_t> m_finishedAfter{0};  // the first frame after which the matches were played
  double m_wallSeconds = 0;
  std::function<void()> m_serviceServer;
  std::function<void(const std::string&)> m_sink;
  std::vector<std::unique_ptr<BotPeer>> m_peers;
  Ref<MatchReporter> m_reporter;

  // Steps the peers in parallel (the calling thread among its threads).
  std::unique_ptr<PeerStepper> m_stepper;
};

}  // namespace sk
