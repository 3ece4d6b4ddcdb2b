// BotPeer: one headless copy of the game — a Runtime on the game's content with its own
// settings and data folders, its room-service client on a given clock, and (optionally) a
// BotBrain that plays it. The demo, `skirmish bot`, the scenario tests and the benchmarks
// all run peers this way; the caller chooses the server (loopback or UDP) before Start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bots/BotBrain.h"
#include "platform/engine/Runtime.h"
#include "platform/net/client/NetClient.h"

namespace sk {

struct BotPeerOptions {
  std::string name = "bot";
  uint64_t seed = 1;
  std::filesystem::path settingsDir;  // required: a bot never touches the player's settings
  std::filesystem::path dataDir;
  std::filesystem::path contentDir;   // empty: the game's content
  float frameTime = 1.0f / 60.0f;
  // Microseconds of the clock the client measures the server time against (steady by default).
  std::function<uint64_t()> clock;
  bool withBrain = true;
};

class BotPeer {
 public:
  explicit BotPeer(BotPeerOptions options);
  ~BotPeer();
  BotPeer(const BotPeer&) = delete;
  BotPeer& operator=(const BotPeer&) = delete;

  Runtime& runtime() const { return *m_runtime; }
  NetClient& net() const { return *m_net; }
  BotBrain* brain() const { return m_brain.get(); }
  const std::string& name() const { return m_options.name; }

  // Loads the main menu (which connects to the service) and puts the brain in place.
  bool Start(const BotPlan& plan = {});
  void Step() { m_runtime->Step(); }

 private:
  BotPeerOptions m_options;
  std::unique_ptr<Runtime> m_runtime;
  NetClient* m_net = nullptr;
  Ref<BotBrain> m_brain;
};

}  // namespace sk
