// `skirmish bot`: one headless bot that plays against a server like a player would: it names itself, joins a room
// (or creates one), spawns from the spawn menu and, for now, stands; it tells on the terminal what it sees.
#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include "apps/Cli.h"
#include "bots/BotPeer.h"
#include "bots/MatchReporter.h"
#include "match/GameType.h"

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
  bool wasInLobby = false, wasInRoom = false;
  int spawns = 0;
  std::string players;  // the room's nick names as last told, so a change is told once
  while (!g_stopBot.load()) {
    bot.Step();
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
      ->check(CLI::Range(0.0f, 600.0f))
      ->capture_default_str();
  command->add_option("--seconds", o->seconds, "Stop after this many seconds; 0 = until Ctrl-C")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  command->add_flag("--clock", o->reportClock, "Print the match clock every second");
  command->callback([&toRun, o] { toRun.run = [o] { return RunBot(*o); }; });
}

}  // namespace sk::apps
