// BotFill: bots hosted by a room service's own process that keep every room at a number of
// players. Each bot is an ordinary client (its own Runtime and net client, connected like any
// player — over 127.0.0.1 to the service's port, or a loopback network in tests) that plays
// through the game's menus and controls. A scout client waits in the lobby and watches the room
// list. Once a second the fill looks at each room:
//   - no room at all: a bot creates one (mode, map and time limit from the options);
//   - fewer players than wanted: a bot joins that room from the server list;
//   - more (a person joined a full room): one of the room's bots leaves;
//   - a person in a room whose master client is a bot: the bot hands the master role over.
// The room service knows nothing of this: to it these are players.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bots/BotPeer.h"
#include "bots/BotSkill.h"

namespace sk {

struct BotFillOptions {
  int playersPerRoom = 4;
  std::string mode = "DM";
  std::string map;          // "" keeps the menu's first
  float timeLimit = 5;      // minutes
  BotSkillRange skill;
  int maxBots = 64;         // never more bots than this, whatever the rooms ask
  float frameTime = 1.0f / 30.0f;
  uint64_t seed = 1;
  std::filesystem::path workDir;  // the bots' settings and data; empty: a fresh temporary folder
  // Points a new client at the room service (UseServer or UseLoopback).
  std::function<void(NetClient&)> connect;
  // The clock of the clients' server-time estimate (steady by default).
  std::function<uint64_t()> clock;
  // The rooms this fill looks after; empty: every room the lobby lists. Beside a server process that
  // shares its room directory with others, only that process's rooms (the others' own fills keep theirs).
  std::function<bool(const std::string& room)> looksAfter;
};

class BotFill {
 public:
  BotFill(BotFillOptions options, std::function<void(const std::string&)> say);
  ~BotFill();
  BotFill(const BotFill&) = delete;
  BotFill& operator=(const BotFill&) = delete;

  // Connects the scout.
  void Start();
  // One frame of every client; the rooms are looked at once a second of this clock.
  void Step();
  // Every bot disconnects (a few frames are stepped so the service hears it at once).
  void Stop();

  int bots() const { return static_cast<int>(m_bots.size()); }
  int botsLeft() const { return m_left; }
  int handOvers() const { return m_handOvers; }
  // The bots in a room of that name.
  int BotsIn(const std::string& room) const;

 private:
  struct Hosted {
    std::unique_ptr<BotPeer> peer;
    std::string target;      // the room it is going to ("" for a creator)
    double leaveAt = -1;     // set when it disconnected; removed at that time
    double startedAt = 0;
  };
  void Rebalance();
  void Add(BotRole role, const std::string& room);
  void Leave(Hosted& bot, const std::string& why);
  std::string NextName();

  BotFillOptions m_options;
  std::function<void(const std::string&)> m_say;
  std::filesystem::path m_workDir;
  bool m_ownsWorkDir = false;
  std::unique_ptr<BotPeer> m_scout;
  std::vector<Hosted> m_bots;
  std::map<std::string, double> m_quietUntil;  // a room just acted on waits for the lists to catch up
  double m_time = 0, m_nextLook = 1;
  int m_made = 0, m_left = 0, m_handOvers = 0;
};

}  // namespace sk
