// DemoRunner: the peers of the demo, their clock, their pacing and the end of the run.
#include "bots/DemoRunner.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "bots/BotNames.h"
#include "bots/ScoreTicker.h"
#include "platform/net/transport/LoopbackNetwork.h"

namespace sk {

namespace {

// The time of the frame the calling thread steps (0: none, the runner's clock of what comes next).
thread_local uint64_t t_frameUs = 0;

class FrameClock {
 public:
  explicit FrameClock(uint64_t us) : m_previous(t_frameUs) { t_frameUs = us; }
  ~FrameClock() { t_frameUs = m_previous; }
  FrameClock(const FrameClock&) = delete;
  FrameClock& operator=(const FrameClock&) = delete;

 private:
  uint64_t m_previous;
};

}  // namespace

DemoRunner::DemoRunner(DemoOptions options, net::LoopbackNetwork& network, std::string serverName)
    : m_options(std::move(options)),
      m_network(network),
      m_serverName(std::move(serverName)),
      m_frameUs(static_cast<uint64_t>(static_cast<double>(m_options.frameTime) * 1e6)) {
  if (m_options.bots < 1) m_options.bots = 1;
  m_workDir = m_options.workDir;
  if (m_workDir.empty()) {
    static std::atomic<int> counter{0};
    m_workDir = std::filesystem::temp_directory_path() /
                ("skirmish-demo-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    m_ownsWorkDir = true;
  }
  std::error_code ec;
  std::filesystem::remove_all(m_workDir, ec);
  std::filesystem::create_directories(m_workDir, ec);
  m_network.SetClock([this] { return NowUs(); });
  // What is sent in a frame arrives at the start of the other side's next one.
  // What a peer sends in a frame reaches the service at its next; what the service sends, the
  // peers `peerLagFrames` later.
  m_lags.toService = 1;
  m_lags.toPeers = static_cast<uint64_t>(std::max(1, m_options.peerLagFrames));
  m_network.SetLatencyUs(m_frameUs * m_lags.toService, m_frameUs * m_lags.toPeers);
}

uint64_t DemoRunner::NowUs() const { return t_frameUs != 0 ? t_frameUs : m_nowUs; }

DemoRunner::~DemoRunner() {
  m_stepper.reset();
  m_peers.clear();
  if (m_ownsWorkDir) {
    std::error_code ec;
    std::filesystem::remove_all(m_workDir, ec);
  }
}

std::size_t DemoRunner::ThreadsFor(int asked, std::size_t peers) {
  // One per core, up to one per peer. Twelve bots on fifteen cores, one 1-minute match, medians
  // of 3 (bench/scenarios), the PeerStepper against the fixed slices between two barriers the
  // demo had before: at load 7.5, 23x/28x/75x/88x/118x/123x real time at 1/2/4/8/12/15 threads
  // (before 24x/18x/53x/56x/51x/53x); at load 15-18, 64x/76x/70x/76x at 4/8/12/15 (before
  // 48x/47x/32x/31x). A thread more than the machine has free costs little (its peers are
  // taken by the others); one less leaves a core idle.
  if (asked > 0) return static_cast<std::size_t>(asked);
  // The cores this process may run on (taskset, a container's share), not all the machine has.
  std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) cores = static_cast<std::size_t>(std::max(1, CPU_COUNT(&allowed)));
  return std::max<std::size_t>(1, std::min(cores, peers));
}

void DemoRunner::Say(const std::string& line) {
  if (m_sink) m_sink(line);
}

void DemoRunner::Start() {
  for (int i = 0; i < m_options.bots; ++i) {
    BotPeerOptions o;
    o.name = BotName(i);
    o.seed = m_options.seed * 1000 + static_cast<uint64_t>(i);
    o.settingsDir = m_workDir / o.name / "settings";
    o.dataDir = m_workDir / o.name / "data";
    o.frameTime = m_options.frameTime;
    o.clock = [this] { return NowUs(); };
    auto peer = std::make_unique<BotPeer>(o);
    BotPlan plan;
    plan.nickName = o.name;
    plan.skill = m_options.skill.LevelFor(i, m_options.bots);
    if (i == 0) {
      plan.role = BotRole::CreateRoom;
      plan.mode = m_options.mode;
      plan.map = m_options.map;
      plan.timeLimit = m_options.timeLimit;
      plan.roomEndGameTime = m_options.endGameTime;
    } else {
      plan.role = i % 2 == 1 ? BotRole::JoinFromList : BotRole::JoinRandom;
      // Everyone else arrives a little later than the creator, one after another.
      plan.minThinkTime = 0.5f + 0.3f * static_cast<float>(i);
      plan.maxThinkTime = plan.minThinkTime + 1.0f;
    }
    {
      Runtime::Scope scope(peer->runtime());
      peer->net().UseLoopback(m_network, m_serverName);
      if (i == 0) {
        Entity* e = peer->runtime().CreateEntity("Spectator");
        peer->runtime().DontDestroyOnLoad(e);
        m_reporter = e->AddComponent<MatchReporter>();
        if (m_reporter) {
          m_reporter->reportClock = m_options.reportClock;
          m_reporter->matchesPlanned = m_options.matches;
          m_reporter->sink = [this](const std::string& line) { Say(line); };
          if (m_clockSink) m_reporter->clockSink = m_clockSink;
        }
        if (auto* ticker = e->AddComponent<ScoreTicker>()) {
          ticker->interval = m_options.scoreInterval;
          ticker->sink = [this](const std::string& line) { Say(line); };
        }
      }
      peer->Start(plan);
    }
    m_peers.push_back(std::move(peer));
  }
  m_stepper = std::make_unique<PeerStepper>(
      ThreadsFor(m_options.threads, m_peers.size()), m_peers.size(),
      [this](std::size_t i, uint64_t frame) { StepPeer(i, frame); },
      [this](uint64_t frame) {
        FrameClock clock(FrameUs(frame));
        if (m_serviceServer) m_serviceServer();
      }, PeerStepperTiming{}, m_lags);
}

bool DemoRunner::ReporterFinished() const {
  return m_options.matches > 0 && m_reporter && m_reporter->matchesEnded() >= m_options.matches &&
         m_reporter->mapsAfterEnd() >= m_options.matches;
}

void DemoRunner::StepPeer(std::size_t peer, uint64_t frame) {
  FrameClock clock(FrameUs(frame));
  m_peers[peer]->Step();
  // The reporter sits on the first peer: whether the matches are played is known after its frame.
  if (peer == 0 && m_finishedAfter.load(std::memory_order_relaxed) == 0 && ReporterFinished())
    m_finishedAfter.store(frame);
}

void DemoRunner::StepFrame() {
  if (!m_stepper) return;  // not started: no frames to step
  m_stepper->SetPaced(false);
  m_stepper->StepAll();
  m_frames = static_cast<int64_t>(m_stepper->peerFrames(0));
  m_nowUs = FrameUs(static_cast<uint64_t>(m_frames) + 1);
}

DemoStats DemoRunner::Stats() const {
  DemoStats s;
  s.frames = m_frames;
  s.simulatedSeconds = static_cast<double>(m_frames) * m_options.frameTime;
  s.wallSeconds = m_wallSeconds;
  if (m_reporter) {
    s.matchesEnded = m_reporter->matchesEnded();
    s.mapsAfterEnd = m_reporter->mapsAfterEnd();
  }
  for (const auto& p : m_peers) {
    if (BotBrain* b = p->brain()) s.spawns += b->spawns();
    if (p->net().InRoom()) ++s.peersInRoom;
  }
  s.finished = m_options.matches > 0 && s.matchesEnded >= m_options.matches && s.mapsAfterEnd >= m_options.matches;
  return s;
}

DemoStats DemoRunner::Run(const std::atomic<bool>* stop) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  if (!m_stepper) return Stats();
  // A generous budget: every match, its pause, and a minute of getting into the room each.
  const double matchSeconds = m_options.timeLimit > 0 ? m_options.timeLimit * 60.0 : 0;
  const double budget = m_options.matches > 0 && matchSeconds > 0
                            ? (matchSeconds + 120.0) * m_options.matches + 120.0
                            : 1e18;
  const uint64_t firstFrame = m_stepper->serviceFrames() + 1;
  bool overBudget = false;
  // Asked before each of the service's frames, once every peer has played the one before.
  const std::function<bool(uint64_t)> mayServe = [&](uint64_t frame) {
    if (stop && stop->load()) return false;
    const uint64_t finished = m_finishedAfter.load();
    if (finished != 0 && finished + m_lags.toService <= frame) return false;
    if (static_cast<double>(frame - 1) * m_options.frameTime > budget) {
      overBudget = true;
      return false;
    }
    if (m_options.speed > 0) {
      const double due = static_cast<double>(frame - firstFrame) * m_options.frameTime / m_options.speed;
      const auto wake = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(due));
      if (wake > Clock::now()) std::this_thread::sleep_until(wake);
    }
    return true;
  };
  m_stepper->SetPaced(m_options.speed > 0);
  m_stepper->Run(mayServe);
  m_frames = static_cast<int64_t>(m_stepper->peerFrames(0));
  m_nowUs = FrameUs(static_cast<uint64_t>(m_frames) + 1);
  if (overBudget) Say("== The demo did not finish in " + std::to_string(static_cast<int>(budget)) + " simulated seconds ==");
  m_wallSeconds += std::chrono::duration<double>(Clock::now() - start).count();
  return Stats();
}

}  // namespace sk
