// The scenario fixture's content folder, test components and peers.
#include "NetTestKit.h"

namespace sk::net::test {

// Builds the world the loopback tests run in: a content folder on disk and peers that each own a
// runtime. The folder is written once, on the first ContentDir call, and each peer is pointed at
// it. AddPeer brings a runtime up, connects it and steps until it should be in the lobby, so a
// server or service must already be running. Settle drives both sides from one thread, in a fixed
// order each round.
SKIRMISH_REGISTER(Recorder, Component) {
  t.method("Note", &Recorder::Note);
  t.method("Hit", &Recorder::Hit);
  t.method("SyncTeam", &Recorder::SyncTeam);
}

SKIRMISH_REGISTER(Listener, Component) {}

namespace {

void Write(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

}  // namespace

std::filesystem::path NetScenario::ContentDir() {
  static const std::filesystem::path dir = [] {
    // The process id keeps test processes running side by side out of each other's folder.
    auto d = std::filesystem::temp_directory_path() / ("skirmish-net-test-" + std::to_string(::getpid()));
    // Gone when the test process ends (peers' settings and data folders live inside it too).
    static struct RemoveAtExit {
      // Needs its own copy of the path: this static is finished before the outer one, so it is
      // destroyed after it.
      std::filesystem::path dir;
      ~RemoveAtExit() {
        // With an error code remove_all reports failure instead of throwing, which in a destructor
        // at exit would end the process.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
      }
    } cleanup{d};
    Write(d / "build.json", R"({"scenes": ["MainMenu", "Depot", "Harbor"]})");
    // Scene view 1 lives on a persistent-looking entity in every scene; 2 only in Depot, 3 only in Harbor.
    Write(d / "scenes/MainMenu.json", R"({"name": "MainMenu", "entities": [
      {"name": "Match", "components": [{"type": "NetView", "fields": {"ViewID": 1}}, {"type": "Recorder"}]}]})");
    Write(d / "scenes/Depot.json", R"({"name": "Depot", "entities": [
      {"name": "Match", "components": [{"type": "NetView", "fields": {"ViewID": 1}}, {"type": "Recorder"}]},
      {"name": "DepotGate", "components": [{"type": "NetView", "fields": {"ViewID": 2}}, {"type": "Recorder"}]}]})");
    Write(d / "scenes/Harbor.json", R"({"name": "Harbor", "entities": [
      {"name": "Match", "components": [{"type": "NetView", "fields": {"ViewID": 1}}, {"type": "Recorder"}]},
      {"name": "HarborCrane", "components": [{"type": "NetView", "fields": {"ViewID": 3}}, {"type": "Recorder"}]}]})");
    // Templates give no ViewID, unlike scenes; tests read the number from viewId() after
    // Instantiate.
    Write(d / "templates/Soldier.json", R"({"name": "Soldier",
      "components": [{"type": "NetView"}, {"type": "Recorder"}]})");
    // A moving, animated entity for the pose streams.
    Write(d / "templates/Walker.json", R"({"name": "Walker", "components": [{"type": "NetView"},
      {"type": "NetTransformView", "fields": {"pitchTransform": "Head"}},
      {"type": "Animator", "fields": {"parameters": [{"name": "Grounded", "type": "Bool"},
        {"name": "Crouched", "type": "Bool"}, {"name": "Vertical", "type": "Float"},
        {"name": "WeaponType", "type": "Int"}, {"name": "Shoot", "type": "Trigger"}]}},
      {"type": "NetAnimatorView", "fields": {"animator": ".",
        "parameters": ["Grounded", "Crouched", "Vertical", "WeaponType"]}}],
      "children": [{"name": "Head"}]})");
    Write(d / "templates/Vehicle.json", R"({"name": "Vehicle", "components": [{"type": "NetView"}, {"type": "Recorder"}],
      "children": [{"name": "Seat0", "components": [{"type": "NetView"}, {"type": "Recorder"}]},
                   {"name": "Seat1", "components": [{"type": "NetView"}, {"type": "Recorder"}]}]})");
    return d;
  }();
  return dir;
}

Peer& NetScenario::AddPeer(const std::string& nick, const std::string& version, const std::string& host) {
  auto peer = std::make_unique<Peer>();
  RuntimeOptions options;
  options.name = nick;
  options.contentDir = ContentDir();
  options.settingsDir = ContentDir() / ("settings-" + nick);
  options.dataDir = ContentDir() / ("data-" + nick);
  peer->runtime = std::make_unique<Runtime>(options);
  Runtime& rt = *peer->runtime;
  Runtime::Scope scope(rt);
  rt.LoadScene("MainMenu");
  Entity* keeper = rt.CreateEntity("NetListener");
  rt.DontDestroyOnLoad(keeper);
  peer->listener = keeper->AddComponent<Listener>();
  peer->net = &NetClient::Of(rt);
  peer->net->UseLoopback(m_network, "rooms", host);
  // Only peers added after UseFakeClock get the shared clock.
  if (m_fakeClock) peer->net->SetClock([this] { return m_now; });
  peer->net->SetNickName(nick);
  EXPECT_TRUE(peer->net->Connect(version));
  // Must come before Settle, which steps only the peers in m_peers. The move leaves `peer` null,
  // hence m_peers.back() below.
  m_peers.push_back(std::move(peer));
  Settle(m_fakeClock ? 20 : 6);
  EXPECT_TRUE(m_peers.back()->net->InLobby()) << m_peers.back()->runtime->log().Dump();
  // Stays valid as more peers are added, since the vector holds pointers.
  return *m_peers.back();
}

void NetScenario::Settle(int frames) {
  for (int i = 0; i < frames; ++i) {
    // Moves first, so server and peers see one time within a round: six rounds of 1000 take
    // 5,000,000 to 5,006,000.
    if (m_fakeClock) m_now += m_stepUs;
    if (m_service) m_service->Service(0);
    else m_server->Service(0);
    // Peers step after the server, so what they send now is served next round at the earliest.
    for (auto& p : m_peers) p->runtime->Step();
  }
}

}  // namespace sk::net::test
