// EconomyKit: the match scenarios' loopback service and peers, with the economy's handles: a
// peer's inventory, its save file and backup, and a save file laid down before a peer starts.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "economy/Inventory.h"
#include "match/MatchKit.h"
#include "platform/core/Paths.h"
#include "platform/ui/Button.h"

namespace sk::test {

// Where the economy's controls are in the main menu.
inline const std::string kShopPanel = "Canvas/ShopPanel";
inline const std::string kInventoryPanel = "Canvas/InventoryPanel";
inline const std::string kRoulettePanel = "Canvas/RoulettePanel";

// The live children of an entity (those not waiting for the end of the frame to go).
inline std::vector<Entity*> Children(Entity* parent) {
  std::vector<Entity*> out;
  for (std::size_t i = 0; parent && i < parent->ChildCount(); ++i)
    if (!parent->ChildAt(i)->destroyPending()) out.push_back(parent->ChildAt(i));
  return out;
}

class EconomyScenario : public MatchScenario {
 protected:
  std::filesystem::path DataDir(const std::string& peer) const { return m_dir / ("data-" + peer); }
  std::filesystem::path SaveFile(const std::string& peer) const { return DataDir(peer) / "Invent"; }
  // A save file for a peer that has not started yet.
  void LayDown(const std::string& peer, const std::string& text, const std::string& name = "Invent") {
    std::filesystem::create_directories(DataDir(peer));
    ASSERT_TRUE(Paths::WriteTextFile(DataDir(peer) / name, text));
  }
  static std::string Read(const std::filesystem::path& file) {
    std::string text;
    return Paths::ReadTextFile(file, text) ? text : std::string("<missing>");
  }
  // The files set aside beside the save file.
  std::vector<std::filesystem::path> SetAside(const std::string& peer) const {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(DataDir(peer)))
      if (entry.path().filename().string().find(".broken-") != std::string::npos) out.push_back(entry.path());
    return out;
  }
  Inventory& Inv(Peer& p) {
    Inventory* inv = p.runtime->Singleton<Inventory>();
    EXPECT_TRUE(inv) << p.log().Dump();
    return *inv;
  }
  // A peer on the main menu, its first frames run (the inventory has loaded). `before` runs on
  // the new Runtime before the menu loads (a platform, an advertising provider's options).
  Peer& Start(const std::string& name, const std::function<void(Runtime&)>& before = {}) {
    auto peer = std::make_unique<Peer>();
    RuntimeOptions options;
    options.name = name;
    options.seed = 1000 + m_peers.size();
    options.settingsDir = m_dir / ("settings-" + name);
    options.dataDir = DataDir(name);
    peer->runtime = std::make_unique<Runtime>(options);
    Runtime& rt = *peer->runtime;
    {
      Runtime::Scope scope(rt);
      peer->net = &NetClient::Of(rt);
      peer->net->UseLoopback(m_network, "rooms");
      if (before) before(rt);
      EXPECT_TRUE(rt.LoadScene("MainMenu")) << rt.log().Dump();
    }
    m_peers.push_back(std::move(peer));
    Settle(2);
    return *m_peers.back();
  }
  // Presses a control of a peer's screen as a player would (outside any frame).
  void Tap(Peer& p, Entity* control) {
    ASSERT_TRUE(control);
    Button* button = control->GetComponent<Button>();
    ASSERT_TRUE(button) << control->Path();
    EXPECT_TRUE(On(p, [&] { return button->Press(); })) << control->Path();
  }
};

}  // namespace sk::test
