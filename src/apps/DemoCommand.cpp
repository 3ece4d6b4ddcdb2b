// `skirmish demo`: the embedded default: a room service in this process, bots that create and join a room and play
// matches through the map rotation, and a live kill feed and scoreboard on the terminal.
#include "apps/DemoCommand.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>

#include <unistd.h>

#include "apps/Cli.h"
#include "apps/CliChecks.h"
#include "match/GameManager.h"
#include "match/GameType.h"
#include "platform/core/Value.h"
#include "platform/engine/ContentLibrary.h"
#include "platform/net/transport/LoopbackNetwork.h"
#include "server/RoomServer.h"

namespace sk::apps {

namespace {

std::atomic<bool> g_stopDemo{false};
extern "C" void StopDemoOnSignal(int) { g_stopDemo.store(true); }

// "max" or a positive factor.
bool ParseSpeed(const std::string& text, double& speed) {
  if (text == "max") {
    speed = 0;
    return true;
  }
  float f = 0;
  if (!ParseFloat(text, f) || f <= 0) return false;
  speed = f;
  return true;
}

// The demo's lines on standard output. On a terminal the clock stays on one line that each tick
// rewrites; into a file or a pipe it is printed at most once a minute of the clock.
class DemoPrinter {
 public:
  DemoPrinter() : m_terminal(isatty(fileno(stdout)) != 0) {}

  void Line(const std::string& line) {
    if (m_clockShown) std::fputs("\r\033[K", stdout);  // the clock's line becomes this one
    m_clockShown = false;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }

  // A clock left on its line is cleared before what follows.
  void EndClockLine() {
    if (m_clockShown) std::fputs("\r\033[K", stdout);
    m_clockShown = false;
  }

  void Clock(const std::string& clock) {  // "  [4:07]"
    if (m_terminal) {
      std::printf("\r\033[K%s", clock.c_str());
      std::fflush(stdout);
      m_clockShown = true;
      return;
    }
    // Once a minute of the clock, and at the start of each match (the clock goes up again).
    const std::size_t open = clock.find('['), colon = clock.find(':');
    int minutes = 0, seconds = 0;
    if (open == std::string::npos || colon == std::string::npos ||
        std::sscanf(clock.c_str() + open + 1, "%d:%d", &minutes, &seconds) != 2)
      return;
    const int left = minutes * 60 + seconds;
    const bool newMatch = m_lastSeen < 0 || left > m_lastSeen;
    m_lastSeen = left;
    if (!newMatch && m_lastPrinted - left < 60) return;
    m_lastPrinted = left;
    Line(clock);
  }

 private:
  bool m_terminal;
  bool m_clockShown = false;
  int m_lastPrinted = -1;  // seconds left on the clock last printed (not a terminal)
  int m_lastSeen = -1;     // and last shown to this printer
};

}  // namespace

DemoStats RunDemo(const DemoOptions& options, const std::function<void(const std::string&)>& sink,
                  const std::atomic<bool>* stop, const std::function<void(const std::string&)>& clockSink) {
  net::LoopbackNetwork network(options.seed);
  DemoRunner runner(options, network, "demo");
  server::ServerSettings settings;
  server::RoomServer server(network.Listen("demo"), settings);
  server.SetClock([&runner] { return runner.NowUs(); });
  runner.SetServiceStep([&server] { server.Service(0); });
  runner.SetSink(sink);
  if (clockSink) runner.SetClockSink(clockSink);
  runner.Start();
  {
    // Without its content, or without a main menu that loads, nothing can play: say why and stop.
    Runtime& first = runner.peers().front()->runtime();
    std::string why = first.content().setupError();
    const std::filesystem::path& root = first.content().root();
    std::error_code ec;
    if (why.empty() && !std::filesystem::is_directory(root, ec))
      why = "no content folder at \"" + root.string() + "\" (SKIRMISH_CONTENT_DIR picks another)";
    if (why.empty() && first.activeScene().name != "MainMenu")
      why = first.lastContentError().empty() ? "the main menu did not load from \"" + root.string() + "\""
                                             : first.lastContentError();
    if (!why.empty()) {
      std::fprintf(stderr, "skirmish demo: cannot start: %s\n", why.c_str());
      return {};
    }
  }
  if (!options.map.empty()) {
    BotPeer& creator = *runner.peers().front();
    Runtime::Scope scope(creator.runtime());
    GameManager* gm = GameManager::instance();
    bool offered = false;
    std::string maps;
    for (const MapSettings& m : gm ? gm->MapList : std::vector<MapSettings>{}) {
      offered = offered || m.MapName == options.map;
      maps += (maps.empty() ? "" : ", ") + m.MapName;
    }
    if (!offered) {
      sink("the main menu offers no map \"" + options.map + "\" (it offers " + maps + ")");
      return {};
    }
  }
  sink("Skirmish demo: " + std::to_string(options.bots) + " bots on a room service in this process, " + options.mode +
       ", " + (options.timeLimit > 0 ? FormatFloat(options.timeLimit) + " min" : std::string("no time limit")) +
       (options.matches > 0 ? ", " + std::to_string(options.matches) + (options.matches == 1 ? " match" : " matches")
                           : std::string()) +
       ", skill " + options.skill.Describe());
  return runner.Run(stop);
}

void AddDemoCommand(CLI::App& app, CommandToRun& toRun) {
  CLI::App* command =
      app.add_subcommand("demo", "Bots play matches on a room service in this process; live kill feed and scoreboard");
  auto options = std::make_shared<DemoOptions>();
  auto speed = std::make_shared<std::string>("10");  // three five-minute matches in about two minutes
  command->add_option("--bots", options->bots, "Number of headless players (the first creates the room)")
      ->check(InRange(1, 64))
      ->capture_default_str();
  command->add_option("--mode", options->mode, "Game mode of the room: DM, Test, TDM or GG")
      ->check(CLI::IsMember(GameType::LoadNames()))
      ->capture_default_str();
  command->add_option("--map", options->map, "First map of the room, one the main menu offers (default: its first)");
  command->add_option("--time-limit", options->timeLimit, "Minutes per match; 0 = unlimited")
      ->check(InRange(0.0, 600.0))
      ->capture_default_str();
  command->add_option("--matches", options->matches, "Matches to play before stopping; 0 = until Ctrl-C")
      ->check(InRange(0, 1000))
      ->capture_default_str();
  command->add_option("--speed", *speed, "Simulated seconds per real second, or \"max\"")->capture_default_str();
  command->add_option("--seed", options->seed, "Seed of the bots' choices")->capture_default_str();
  command->add_option("--threads", options->threads, "Threads stepping the bots; 0 = one per core, up to one per bot")
      ->check(CLI::Range(0, 64))
      ->capture_default_str();
  auto skill = std::make_shared<std::string>("3");
  command->add_option("--skill", *skill, "Bot skill: a level 1..5, or a range such as 1-5 spread over the bots")
      ->capture_default_str();
  command->add_flag("--no-clock", [options](std::int64_t) { options->reportClock = false; },
                    "Do not print the match clock every second");
  command->callback([&toRun, options, speed, skill] {
    toRun.run = [options, speed, skill] {
      DemoOptions o = *options;
      std::string skillError;
      if (!o.skill.Parse(*skill, skillError)) {
        std::fprintf(stderr, "skirmish demo: --skill: %s\n", skillError.c_str());
        return kExitUsage;
      }
      if (!ParseSpeed(*speed, o.speed)) {
        std::fprintf(stderr, "skirmish demo: --speed takes a positive factor or \"max\", not \"%s\"\n", speed->c_str());
        return kExitUsage;
      }
      std::signal(SIGINT, StopDemoOnSignal);
      std::signal(SIGTERM, StopDemoOnSignal);
      DemoPrinter printer;
      const DemoStats stats = RunDemo(
          o, [&printer](const std::string& line) { printer.Line(line); }, &g_stopDemo,
          [&printer](const std::string& clock) { printer.Clock(clock); });
      printer.EndClockLine();
      if (stats.frames == 0) return kExitUsage;  // refused before any play (said why)
      const double factor = stats.wallSeconds > 0 ? stats.simulatedSeconds / stats.wallSeconds : 0;
      std::printf("demo: %d match%s played, %.0f s of play in %.1f s (%.0fx real time)\n", stats.matchesEnded,
                  stats.matchesEnded == 1 ? "" : "es", stats.simulatedSeconds, stats.wallSeconds, factor);
      return stats.finished || g_stopDemo.load() || o.matches == 0 ? kExitOk : 1;
    };
  });
}

}  // namespace sk::apps
