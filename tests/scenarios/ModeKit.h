// ModeKit: a loopback room service and headless peers on the game's real content, all on one
// simulated clock and stepped frame by frame. Tests act as players do: they press the menu's
// and the interface's buttons, script keys, and read what is on screen. Each player's machine may
// sit on a line of its own (loss, delay, jitter); every random draw of a run comes from one seed,
// printed when a test fails; a recorder hears what each peer received. The service is one room
// server, or (StartService) a lobby with room workers, all stepped on the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bots/BotPeer.h"
#include "core/TempDir.h"
#include "match/GameManager.h"
#include "scenarios/support/MatchRecorder.h"
#include "platform/net/transport/LoopbackNetwork.h"
#include "server/RoomServer.h"
#include "server/RoomService.h"
#include "ui/InGameUI.h"

namespace sk::test {

class ModeScenario : public ::testing::Test {
 protected:
  static constexpr float kFrame = 1.0f / 60.0f;

  void SetUp() override;
  void TearDown() override;
  // Replaces the server (before any peer is added), e.g. to start its clock near the wrap.
  void StartServer(server::ServerSettings settings);
  // Replaces the server (before any peer is added) with a lobby where the peers connect and
  // `workers` room workers ("rooms/worker1", ...), each stepped every frame after the lobby.
  void StartService(int workers, server::ServerSettings settings = {});
  // Worker n's thread is stuck (true) or runs again: the frames skip it, the rest of the service goes on.
  void HoldWorker(int n, bool held) { m_heldWorkers.at(static_cast<size_t>(n - 1)) = held; }

  // The run's seed: each peer's generator (spawn points, spread, footsteps, bots) is seeded from it
  // and the peer's place in the order of arrival, each link's chances from it and the machine's
  // name. SKIRMISH_SCENARIO_SEED chooses it from outside, a number or "random", and then wins over
  // UseSeed, which a test calls before it adds peers. A failing test prints it.
  void UseSeed(uint64_t seed);
  uint64_t seed() const { return m_seed; }
  // The line of one player's machine, both ways, before it arrives or after: one peer on a bad
  // line. The others keep the network's (perfect, unless m_network.SetConditions changed it).
  void SetLink(const std::string& peerName, const net::LinkConditions& conditions);
  static std::string MachineOf(const std::string& peerName) { return "machine-" + peerName; }

  // A peer on the main menu, in the lobby after a few frames.
  BotPeer& AddPeer(const std::string& name);
  void DropPeer(BotPeer& peer);  // the process of that player ends: its link goes silent

  void Step(int frames = 1);
  bool StepUntil(const std::function<bool()>& done, int maxFrames = 900);
  void StepSeconds(float seconds) { Step(static_cast<int>(seconds / kFrame + 0.5f)); }
  // Long waits in frames of `frame` seconds (the shared clock keeps pace); nothing is skipped,
  // the frames are only coarser. Stops early once `until` holds.
  void FastForward(float seconds, float frame = 0.25f, const std::function<bool()>& until = {});
  // Moves the shared clock (server and clients) on without stepping the peers' game time.
  void AdvanceClock(double seconds) { m_nowUs += static_cast<uint64_t>(seconds * 1e6); }

  // ---- As a player would ----
  // On the main menu: picks the mode by its load name, then creates the room (its map loads).
  // `map` names a scene to play instead of the menu's choice (the test map is not in the menu).
  // `scoreLimit`, when not negative, replaces the menu's score limit.
  void CreateRoom(BotPeer& p, const std::string& mode, float timeLimitMinutes, const std::string& map = "",
                  float scoreLimit = -1);
  // The same choices and the create button, without waiting for the room.
  void PressCreate(BotPeer& p, const std::string& mode, float timeLimitMinutes, const std::string& map = "",
                   float scoreLimit = -1);
  // Refreshes the server list and joins the room listed as `room` (empty: the first room listed).
  void JoinFromList(BotPeer& p, const std::string& room = "");
  // The same row pressed, without waiting for the room.
  void PressJoin(BotPeer& p, const std::string& room = "");
  // Presses the spawn menu's spawn button.
  bool PressSpawn(BotPeer& p);
  bool Press(BotPeer& p, const std::string& path);

  // ---- What a player sees ----
  static GameManager* Gm(BotPeer& p);
  static bool ModeRunning(BotPeer& p);
  static InGameUI* Ui(BotPeer& p);
  static bool Shown(const Ref<Entity>& e) { return e && e->activeInHierarchy(); }
  static std::string TextOf(const Ref<class Text>& t);
  // The living soldiers named `nick` on `on`'s peer (one, unless something went wrong).
  static std::vector<Entity*> SoldiersNamed(BotPeer& on, const std::string& nick);
  // The nick names of the scoreboard's rows, in order.
  static std::vector<std::string> BoardRows(BotPeer& p);
  template <class F>
  static auto On(BotPeer& p, F&& body) {
    Runtime::Scope scope(p.runtime());
    return body();
  }

  void Serve();  // one round of the server, or of the lobby and each worker

  TempDir m_dir;
  uint64_t m_seed = kDefaultSeed;
  bool m_seedFromOutside = false;
  static constexpr uint64_t kDefaultSeed = 100;
  MatchRecorder m_heard;  // what each peer received, from its arrival on
  uint64_t m_nowUs = 1'000'000;
  net::LoopbackNetwork m_network;
  std::unique_ptr<server::RoomServer> m_server;
  std::unique_ptr<server::RoomService> m_service;  // instead of m_server: a lobby and room workers
  std::vector<bool> m_heldWorkers;
  std::vector<std::unique_ptr<BotPeer>> m_peers;
};

}  // namespace sk::test
