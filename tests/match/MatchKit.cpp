// MatchKit: the scenario fixture's server and peers.
#include "MatchKit.h"

#include <unistd.h>

#include <atomic>

#include "platform/ui/Text.h"
#include "platform/ui/UiDriver.h"
#include "scenarios/support/ScenarioSeed.h"

namespace sk::test {

// Process id plus counter gives each fixture its own folder: the second one in process 4242 uses
// skirmish-match-test-4242-1, so runs side by side do not share settings.
void MatchScenario::SetUp() {
  static std::atomic<int> counter{0};
  m_dir = std::filesystem::temp_directory_path() /
          ("skirmish-match-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(m_dir);
  if (std::optional<uint64_t> chosen = SeedFromOutside()) m_seed = *chosen;
  // The seed must be final by here, since the network takes it now and AddPeer later derives the
  // peers' seeds from it.
  m_network.SetSeed(m_seed);
  server::ServerSettings settings;
  settings.lobbyUpdateIntervalMs = 0;
  m_server = std::make_unique<server::RoomServer>(m_network.Listen("rooms"), settings);
}

void MatchScenario::TearDown() {
  ReportSeed(m_seed);
  // Peers go before the server, so no client outlives the service it talks to.
  m_peers.clear();
  m_server.reset();
  std::error_code ec;
  // The error_code overload keeps a failed delete from throwing out of the teardown.
  std::filesystem::remove_all(m_dir, ec);
}

// A seed of 0 means "derive one": with a run seed of 1000 the first peer gets 1000 and the second
// 1001. The returned reference stays valid as more peers arrive, because the vector holds
// pointers.
Peer& MatchScenario::AddPeer(const std::string& name, uint64_t seed) {
  auto peer = std::make_unique<Peer>();
  RuntimeOptions options;
  options.name = name;
  options.seed = seed ? seed : m_seed + m_peers.size();
  options.settingsDir = m_dir / ("settings-" + name);
  options.dataDir = m_dir / ("data-" + name);
  peer->runtime = std::make_unique<Runtime>(options);
  Runtime& rt = *peer->runtime;
  Runtime::Scope scope(rt);
  peer->net = &NetClient::Of(rt);
  // Must come before the main menu loads, as that load starts the connection.
  peer->net->UseLoopback(m_network, "rooms");
  EXPECT_TRUE(rt.LoadScene("MainMenu")) << rt.log().Dump();
  m_peers.push_back(std::move(peer));
  return *m_peers.back();
}

// The server runs first in each frame, so what a peer sends while stepping is handled in the next
// frame at the earliest.
void MatchScenario::Settle(int frames) {
  for (int i = 0; i < frames; ++i) {
    if (m_server) m_server->Service(0);  // a test may stop the service
    for (auto& p : m_peers) p->runtime->Step();
  }
}

bool MatchScenario::SettleUntil(const std::function<bool()>& done, int maxFrames) {
  for (int i = 0; i < maxFrames; ++i) {
    if (done()) return true;
    Settle(1);
  }
  // One last look, so a condition met by the final frame still counts.
  return done();
}

void MatchScenario::Press(Peer& p, const std::string& path) {
  EXPECT_TRUE(On(p, [&] { return UiDriver::Press(*p.runtime, path); })) << path << "\n" << p.log().Dump();
}

void MatchScenario::Type(Peer& p, const std::string& path, const std::string& text) {
  EXPECT_TRUE(On(p, [&] { return UiDriver::Type(*p.runtime, path, text); })) << path << "\n" << p.log().Dump();
}

std::string MatchScenario::Label(Peer& p, const std::string& path) {
  Entity* e = UiDriver::FindEntity(*p.runtime, path);
  Text* t = e ? e->GetComponent<Text>() : nullptr;
  EXPECT_TRUE(t) << "no label at " << path;
  return t ? t->text : std::string();
}

// A wrong path fails the test here, so expecting false cannot pass merely because nothing was
// found.
bool MatchScenario::Active(Peer& p, const std::string& path) {
  Entity* e = UiDriver::FindEntity(*p.runtime, path);
  EXPECT_TRUE(e) << "no entity at " << path;
  return e && e->activeInHierarchy();
}

void MatchScenario::ExpectBackOnMenuWithError(Peer& p, const std::string& error) {
  SCOPED_TRACE(error);
  // A failed ASSERT leaves only this helper; the calling test carries on.
  ASSERT_TRUE(SettleUntil([&] { return p.scene() == "MainMenu" && p.net->InLobby(); })) << p.log().Dump();
  Settle();
  EXPECT_TRUE(Active(p, kErrorPanel));
  EXPECT_EQ(Label(p, kErrorPanel + "/ErrorText"), error);
  EXPECT_FALSE(Active(p, kLoadingPanel));
  EXPECT_TRUE(Active(p, kMenuPanel));
  EXPECT_FALSE(p.gm()->Ingame);
  Press(p, kErrorPanel + "/CloseButton");
  EXPECT_FALSE(Active(p, kErrorPanel));
}

void MatchScenario::CreateRoomFromMenu(Peer& p, const std::string& name) {
  Type(p, kCreatePanel + "/GameNameInputField", name);
  Press(p, kCreatePanel + "/CreateButton");
  EXPECT_TRUE(SettleUntil([&] { return p.net->InRoom() && p.scene() != "MainMenu"; })) << p.log().Dump();
  Settle();
}

void MatchScenario::StartMatch(Peer& host, std::vector<Peer*> joiners, const std::string& room) {
  Settle();
  CreateRoomFromMenu(host, room);
  // Joiners enter one at a time, each reaching the host's scene before the next presses the
  // button.
  for (Peer* j : joiners) {
    Press(*j, kBrowser + "/JoinRandomButton");
    EXPECT_TRUE(SettleUntil([&] { return j->net->InRoom() && j->scene() == host.scene(); })) << j->log().Dump();
  }
  // Twelve frames at 1/60 s make 0.2 s, twice the wait.
  Settle(12);  // past the 0.1 s wait for the mode
}

}  // namespace sk::test
