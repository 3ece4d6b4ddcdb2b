// `skirmish bot`: one headless bot that plays against a server like a player would: it names itself, joins a room
// (or creates one), spawns from the spawn menu and, for now, stands; it tells on the terminal what it sees.
#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "apps/Cli.h"
#include "apps/CliChecks.h"
#include "bots/BotPeer.h"
#include "bots/MatchReporter.h"
#include "match/GameType.h"
#include "platform/core/Utf8.h"

namespace sk::apps {

namespace {

std::atomic<bool> g_stopBot{false};
extern "C" void StopBotOnSignal(int) { g_stopBot.store(true); }

struct BotOptions {
  std::string server = "127.0.0.1:7777";
  std::string name = "Bot";
  bool create = false;
  std::string mode = "DM";
  float timeLimit = 5;
  double seconds = 0;  // 0 = until Ctrl-C
  bool reportClock = false;
};

// Hears of every lost connection that the client did not ask for, as it happens (the menu may
// connect again before the loop looks).
class LossWatcher : public NetCallbacks {
 public:
  void Disconnected(const std::string& reason) override {
    if (reason != NetClient::kClientDisconnectReason && m_connected) m_lost.push_back(Utf8::Printable(reason));
    m_connected = false;
  }
  void ConnectedToServer() override { m_connected = true; }
  std::vector<std::string> Take() { return std::exchange(m_lost, {}); }

 private:
  bool m_connected = false;  // only a connection that was made can be lost
  std::vector<std::string> m_lost;
};

// The last error line of the log, cleaned for the terminal ("" when there is none).
std::string LastError(const Logger& log) {
  const auto& entries = log.entries();
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (it->level == LogLevel::Error) return Utf8::Printable(it->message);
  return "no reason given";
}

int RunBot(const BotOptions& o) {
  std::string host;
  uint16_t port = 0;
  if (!SplitHostPort(o.server, host, port)) {
    std::fprintf(stderr, "skirmish bot: --server takes HOST:PORT, not \"%s\"\n", o.server.c_str());
    return kExitUsage;
  }
  const auto dir = std::filesystem::temp_directory_path() / ("skirmish-bot-" + std::to_string(getpid()));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);

  BotPeerOptions po;
  po.name = o.name;
  po.seed = static_cast<uint64_t>(getpid());
  po.settingsDir = dir / "settings";
  po.dataDir = dir / "data";
  po.frameTime = 1.0f / 30.0f;
  BotPeer bot(po);
  BotPlan plan;
  plan.nickName = o.name;
  plan.role = o.create ? BotRole::CreateRoom : BotRole::JoinRandom;
  plan.mode = o.mode;
  plan.timeLimit = o.timeLimit;
  auto say = [](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  };
  {
    Runtime::Scope scope(bot.runtime());
    bot.net().UseServer(host, port);
    Entity* e = bot.runtime().CreateEntity("Spectator");
    bot.runtime().DontDestroyOnLoad(e);
    if (auto* reporter = e->AddComponent<MatchReporter>()) {
      reporter->reportClock = o.reportClock;
      reporter->sink = say;
    }
  }
  if (!bot.Start(plan)) {
    std::fprintf(stderr, "skirmish bot: the main menu could not be loaded\n%s", bot.runtime().log().Dump().c_str());
    return 1;
  }
  say("bot " + o.name + ": connecting to " + o.server);
  std::signal(SIGINT, StopBotOnSignal);
  std::signal(SIGTERM, StopBotOnSignal);

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto next = start;
  // The service's reachability: a first connection that fails ends the bot with the reason; a
  // service lost later is tried again after a growing wait.
  bool everConnected = false;
  LossWatcher losses;
  bot.net().AddCallbackTarget(&losses);
  int disconnectedFrames = 0;
  double backoffSeconds = 1;
  Clock::time_point retryAt{};
  bool waitingToRetry = false;
  constexpr int kConnectSeconds = 10;
  Clock::time_point connectingSince{};
  bool wasInLobby = false, wasInRoom = false;
  int spawns = 0;
  std::string players;  // the room's nick names as last told, so a change is told once
  while (!g_stopBot.load()) {
    bot.Step();
    NetClient& net = bot.net();
    const bool disconnected = std::string(net.StateName()) == "Disconnected";
    for (const std::string& why : losses.Take())
      say("bot " + o.name + ": lost the room service at " + o.server + " (" + why + ")");
    if (net.IsConnected()) {
      if (!everConnected) say("bot " + o.name + ": connected to " + o.server);
      everConnected = true;
      backoffSeconds = 1;
      disconnectedFrames = 0;
    } else if (disconnected && !waitingToRetry) {
      // Half a second of it: the menu disconnects and connects again on its own in between.
      if (++disconnectedFrames >= 15) {
        std::string why = Utf8::Printable(net.lastDisconnectReason());
        if (why.empty() || why == NetClient::kClientDisconnectReason)
          why = everConnected ? std::string("not reachable") : LastError(bot.runtime().log());
        if (!everConnected) {
          std::fprintf(stderr, "skirmish bot: cannot reach the room service at %s: %s\n", o.server.c_str(),
                       why.c_str());
          std::filesystem::remove_all(dir, ec);
          bot.net().RemoveCallbackTarget(&losses);
          return kExitNoService;
        }
        say("bot " + o.name + ": no room service at " + o.server + " (" + why + "); trying again in " +
            FormatFloat(static_cast<float>(backoffSeconds)) + " s");
        retryAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(backoffSeconds));
        backoffSeconds = std::min(backoffSeconds * 2, 30.0);
        waitingToRetry = true;
      }
    } else {
      disconnectedFrames = 0;
    }
    // A handshake with no answer: nothing listens there (the transport alone would wait far longer).
    const std::string state = net.StateName();
    if (state == "Connecting" || state == "InitializingApplication") {
      if (connectingSince == Clock::time_point{}) connectingSince = Clock::now();
      if (Clock::now() - connectingSince > std::chrono::seconds(kConnectSeconds)) {
        connectingSince = {};
        const std::string why = "no answer within " + std::to_string(kConnectSeconds) + " s; is a server running there?";
        if (!everConnected) {
          std::fprintf(stderr, "skirmish bot: cannot reach the room service at %s: %s\n", o.server.c_str(),
                       why.c_str());
          std::filesystem::remove_all(dir, ec);
          bot.net().RemoveCallbackTarget(&losses);
          return kExitNoService;
        }
        net.Disconnect();  // and tried again after the wait, as a lost service is
      }
    } else {
      connectingSince = {};
    }
    if (waitingToRetry && Clock::now() >= retryAt) {
      waitingToRetry = false;
      disconnectedFrames = 0;
      say("bot " + o.name + ": connecting to " + o.server);
      Runtime::Scope scope(bot.runtime());
      bot.runtime().LoadScene("MainMenu");  // the menu connects as it loads
    }
    const bool inLobby = bot.net().InLobby(), inRoom = bot.net().InRoom();
    if (inLobby && !wasInLobby) say("bot " + o.name + ": in the lobby");
    if (inRoom && !wasInRoom) say("bot " + o.name + ": in room \"" + bot.net().RoomName() + "\" as " +
                                  bot.net().LocalPlayer()->NickName());
    if (!inRoom && wasInRoom) say("bot " + o.name + ": left the room");
    wasInLobby = inLobby;
    wasInRoom = inRoom;
    std::string now;
    if (inRoom)
      for (NetPlayer* p : bot.net().PlayerList()) now += (now.empty() ? "" : ", ") + p->NickName();
    if (now != players && !now.empty()) say("bot " + o.name + ": players in the room: " + now);
    players = now;
    if (BotBrain* brain = bot.brain(); brain && brain->spawns() != spawns) {
      spawns = brain->spawns();
      say("bot " + o.name + ": spawned");
    }
    if (o.seconds > 0 && std::chrono::duration<double>(Clock::now() - start).count() >= o.seconds) break;
    next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(po.frameTime));
    std::this_thread::sleep_until(next);
  }
  // Leave politely: the room hears of it at once instead of at the link's time-out.
  bot.net().RemoveCallbackTarget(&losses);
  bot.net().Disconnect();
  for (int i = 0; i < 3; ++i) bot.Step();
  say("bot " + o.name + ": stopped");
  std::filesystem::remove_all(dir, ec);
  return kExitOk;
}

}  // namespace

void AddBotCommand(CLI::App& app, CommandToRun& toRun) {
  CLI::App* command = app.add_subcommand("bot", "Run a headless bot against a server");
  auto o = std::make_shared<BotOptions>();
  command->add_option("--server", o->server, "The room service, HOST:PORT")->capture_default_str();
  command->add_option("--name", o->name, "The bot's nick name")->capture_default_str();
  command->add_flag("--create", o->create, "Create a room instead of joining one at random");
  command->add_option("--mode", o->mode, "Mode of a room the bot creates: DM, Test, TDM or GG")
      ->check(CLI::IsMember(GameType::LoadNames()))
      ->capture_default_str();
  command->add_option("--time-limit", o->timeLimit, "Minutes per match of a room the bot creates; 0 = unlimited")
      ->check(InRange(0.0, 600.0))
      ->capture_default_str();
  command->add_option("--seconds", o->seconds, "Stop after this many seconds; 0 = until Ctrl-C")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  command->add_flag("--clock", o->reportClock, "Print the match clock every second");
  command->callback([&toRun, o] { toRun.run = [o] { return RunBot(*o); }; });
}

}  // namespace sk::apps
