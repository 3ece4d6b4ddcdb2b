// MatchKit: a loopback room server and headless peers running the game's real content, stepped
// frame by frame; each peer starts on the main menu, which connects it to the lobby.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "match/GameManager.h"
#include "match/RoomNetworkManager.h"
#include "platform/engine/Runtime.h"
#include "platform/net/client/NetClient.h"
#include "platform/net/transport/LoopbackNetwork.h"
#include "server/RoomServer.h"

namespace sk::test {

// Where the main menu's controls are.
inline const std::string kMenuPanel = "Canvas/MainMenu/MainMenuPanel";
inline const std::string kCreatePanel = kMenuPanel + "/CreatePanel";
inline const std::string kBrowser = kMenuPanel + "/ServerBrowser";
inline const std::string kServerRows = kBrowser + "/ServerList/Content";
inline const std::string kErrorPanel = "GameManager/Canvas/ErrorPanel";
inline const std::string kLoadingPanel = "GameManager/Canvas/LoadingPanel";

struct Peer {
  std::unique_ptr<Runtime> runtime;
  NetClient* net = nullptr;

  GameManager* gm() const {
    Runtime::Scope scope(*runtime);
    return GameManager::instance();
  }
  Logger& log() const { return runtime->log(); }
  const std::string& scene() const { return runtime->activeScene().name; }
  Entity* Find(const std::string& path) const { return runtime->Find(path); }
};

class MatchScenario : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A peer with its own settings folder, on the main menu and (after Settle) in the lobby. Its
  // generator is seeded from the run's seed (SKIRMISH_SCENARIO_SEED, else 1000) and its place in
  // the order of arrival, unless the test names a seed of its own.
  Peer& AddPeer(const std::string& name, uint64_t seed = 0);
  // Steps the server and every peer `frames` frames of 1/60 s.
  void Settle(int frames = 8);
  // Steps until `done` holds (at most `maxFrames`); false when it never did.
  bool SettleUntil(const std::function<bool()>& done, int maxFrames = 600);
  // Runs `body` with the peer's Runtime current, as its own frame code would.
  template <class F>
  auto On(Peer& p, F&& body) {
    Runtime::Scope scope(*p.runtime);
    return body();
  }

  // The menu as a player uses it: press a button, type into a field, read a label (paths as
  // Entity::Path prints them). A control that cannot be used fails the test.
  void Press(Peer& p, const std::string& path);
  void Type(Peer& p, const std::string& path, const std::string& text);
  std::string Label(Peer& p, const std::string& path);
  bool Active(Peer& p, const std::string& path);
  // A way into a room that failed: the peer ends on the menu, in the lobby, with the error panel
  // showing `error` and no loading panel left up; the error panel's button then closes it.
  void ExpectBackOnMenuWithError(Peer& p, const std::string& error);
  // A room made through the main menu: name typed, then the create button; settled into the map.
  void CreateRoomFromMenu(Peer& p, const std::string& name);
  // `host` makes a room through the menu, the others join it at random; all settle on its map
  // with the room's mode running.
  void StartMatch(Peer& host, std::vector<Peer*> joiners, const std::string& room = "Room:1234");

  std::filesystem::path m_dir;
  uint64_t m_seed = 1000;
  net::LoopbackNetwork m_network;
  std::unique_ptr<server::RoomServer> m_server;
  std::vector<std::unique_ptr<Peer>> m_peers;
};

}  // namespace sk::test
