// EconomyKit: the match scenarios' loopback service and peers, with the economy's handles: a
// peer's inventory, its save file and backup, and a save file laid down before a peer starts.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "economy/Inventory.h"
#include "match/MatchKit.h"
#include "platform/core/Paths.h"

namespace sk::test {

// Where the economy's controls are in the main menu.
inline const std::string kShopPanel = "Canvas/ShopPanel";
inline const std::string kInventoryPanel = "Canvas/InventoryPanel";
inline const std::string kRoulettePanel = "Canvas/RoulettePanel";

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
  // A peer on the main menu, its first frames run (the inventory has loaded).
  Peer& Start(const std::string& name) {
    Peer& p = AddPeer(name);
    Settle(2);
    return p;
  }
};

}  // namespace sk::test
