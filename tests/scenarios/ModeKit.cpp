// ModeKit: the scenario fixture's service, clock and peers.
#include "ModeKit.h"

#include <algorithm>

#include "scenarios/support/ScenarioSeed.h"

#include "platform/ui/Text.h"
#include "player/PlayerStats.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/Button.h"
#include "ui/ScoreBoardEntry.h"
#include "ui/ServerListItem.h"

namespace sk::test {

namespace {
const std::string kMenuPanel = "Canvas/MainMenu/MainMenuPanel";
const std::string kCreatePanel = kMenuPanel + "/CreatePanel";
const std::string kBrowser = kMenuPanel + "/ServerBrowser";
}  // namespace

void ModeScenario::SetUp() {
  if (std::optional<uint64_t> chosen = SeedFromOutside()) {
    m_seed = *chosen;
    m_seedFromOutside = true;
  }
  m_network.SetSeed(m_seed);
  // The callback reads m_nowUs each time it is called, so simulated time moves only when Step,
  // FastForward or AdvanceClock adds to it.
  m_network.SetClock([this] { return m_nowUs; });
  StartServer({});
}

// Peers are destroyed first, while the server and the network they are connected to still exist.
void ModeScenario::TearDown() {
  ReportSeed(m_seed);
  m_peers.clear();
  m_server.reset();
  m_service.reset();
}

void ModeScenario::UseSeed(uint64_t seed) {
  // AddPeer copies the seed into each peer, so a later change would leave earlier peers on the old
  // one. The check only records a failure; the function still goes on.
  EXPECT_TRUE(m_peers.empty()) << "the seed is chosen before the first peer arrives";
  if (m_seedFromOutside) return;
  m_seed = seed;
  m_network.SetSeed(seed);
}

void ModeScenario::SetLink(const std::string& peerName, const net::LinkConditions& conditions) {
  // Conditions are keyed by machine name, the same MachineOf string AddPeer connects with, which
  // is why a line can be set before its peer exists.
  m_network.SetHostConditions(MachineOf(peerName), conditions);
}

void ModeScenario::StartServer(server::ServerSettings settings) {
  settings.lobbyUpdateIntervalMs = 0;
  // The old server has to go before Listen claims "rooms" again: plain assignment would build the
  // new one while the old one still held the name.
  m_server.reset();
  m_service.reset();
  m_server = std::make_unique<server::RoomServer>(m_network.Listen("rooms"), settings);
  m_server->SetClock([this] { return m_nowUs; });
}

void ModeScenario::StartService(int workers, server::ServerSettings settings) {
  EXPECT_TRUE(m_peers.empty()) << "the service is chosen before the first peer arrives";
  settings.lobbyUpdateIntervalMs = 0;
  // Exactly one of m_server and m_service is left set; Serve picks its branch by that.
  m_server.reset();
  m_service.reset();
  m_service = server::RoomService::OnLoopback(m_network, "rooms", workers, settings);
  m_service->SetClock([this] { return m_nowUs; });
  // Worker n sits at index n - 1. Assigning afresh also releases workers held under an earlier
  // service.
  m_heldWorkers.assign(static_cast<size_t>(workers), false);
}

void ModeScenario::Serve() {
  if (!m_service) return m_server->Service(0);
  m_service->lobby().Service(0);
  for (int n = 1; n <= m_service->workerCount(); ++n)
    if (!m_heldWorkers[static_cast<size_t>(n - 1)]) m_service->worker(n).Service(0);
}

BotPeer& ModeScenario::AddPeer(const std::string& name) {
  BotPeerOptions o;
  o.name = name;
  // With the default seed 100, the first peer gets 100 and the second 101.
  o.seed = m_seed + m_peers.size();
  o.settingsDir = m_dir / ("settings-" + name);
  o.dataDir = m_dir / ("data-" + name);
  o.frameTime = kFrame;
  o.clock = [this] { return m_nowUs; };
  o.withBrain = false;
  auto peer = std::make_unique<BotPeer>(o);
  {
    // The scope makes this peer's runtime the current one just for the block; transport and stored
    // name must be in place before Start.
    Runtime::Scope scope(peer->runtime());
    peer->net().UseLoopback(m_network, "rooms", MachineOf(name));
    peer->runtime().settings().SetString("PlayerName", name);
  }
  m_heard.Attach(*peer);
  EXPECT_TRUE(peer->Start()) << peer->runtime().log().Dump();
  // The peer joins the list before the wait below, because Step advances only listed peers. The
  // reference stays valid when the vector grows, since the vector holds pointers.
  m_peers.push_back(std::move(peer));
  BotPeer& p = *m_peers.back();
  // EXPECT rather than ASSERT, as a function that returns a value cannot use ASSERT; on a timeout
  // the caller still gets the peer.
  EXPECT_TRUE(StepUntil([&] { return p.net().InLobby() && UiDriver::FindEntity(p.runtime(), kMenuPanel) &&
                                      UiDriver::FindEntity(p.runtime(), kMenuPanel)->activeInHierarchy(); }))
      << p.runtime().log().Dump();
  // The name as a player types it into the menu (the menu shows the stored one already).
  UiDriver::Type(p.runtime(), kMenuPanel + "/PlayerNameInputfield", name);
  return p;
}

void ModeScenario::DropPeer(BotPeer& peer) {
  for (auto it = m_peers.begin(); it != m_peers.end(); ++it)
    if (it->get() == &peer) {
      // Erasing destroys the peer, so the caller's reference dangles from here on.
      m_peers.erase(it);
      return;
    }
}

// Within a frame the server runs first, then the peers in order of arrival, then the recorder. The
// clock moves last, so all of them see the same time.
void ModeScenario::Step(int frames) {
  for (int i = 0; i < frames; ++i) {
    Serve();
    for (auto& p : m_peers) p->Step();
    m_heard.Observe(m_peers);
    // The cast drops the fraction: a frame adds 16666 us, so 60 frames move the clock 999,960 us,
    // slightly under a second.
    m_nowUs += static_cast<uint64_t>(kFrame * 1e6);
  }
}

// The condition is tested before each frame but not after the last. Thirty seconds at the default
// 0.25 make 120 frames of 250,000 us.
void ModeScenario::FastForward(float seconds, float frame, const std::function<bool()>& until) {
  for (float t = 0; t < seconds; t += frame) {
    if (until && until()) return;
    Serve();
    for (auto& p : m_peers) p->runtime().Step(frame);
    m_heard.Observe(m_peers);
    m_nowUs += static_cast<uint64_t>(frame * 1e6);
  }
}

// A condition that already holds costs no frame, and one met by the last frame still counts. The
// default 900 frames are about 15 simulated seconds.
bool ModeScenario::StepUntil(const std::function<bool()>& done, int maxFrames) {
  for (int i = 0; i < maxFrames; ++i) {
    if (done()) return true;
    Step();
  }
  return done();
}

bool ModeScenario::Press(BotPeer& p, const std::string& path) { return UiDriver::Press(p.runtime(), path); }

void ModeScenario::CreateRoom(BotPeer& p, const std::string& mode, float timeLimitMinutes, const std::string& map,
                              float scoreLimit) {
  // A failed ASSERT leaves only the function it is in, so this wrapper is what stops CreateRoom
  // when PressCreate fails.
  ASSERT_NO_FATAL_FAILURE(PressCreate(p, mode, timeLimitMinutes, map, scoreLimit));
  ASSERT_TRUE(StepUntil([&] { return p.net().InRoom() && Gm(p)->MatchActive && ModeRunning(p); }))
      << p.runtime().log().Dump();
}

void ModeScenario::PressCreate(BotPeer& p, const std::string& mode, float timeLimitMinutes, const std::string& map,
                               float scoreLimit) {
  GameManager* gm = Gm(p);
  ASSERT_NE(gm, nullptr);
  // The mode is read again after each press. The list's size bounds the presses, so an unknown
  // name ends in the assertion below instead of an endless loop.
  for (std::size_t i = 0; i < gm->GameTypeList.size() && gm->CurrentGameType.GameTypeLoadName != mode; ++i)
    Press(p, kCreatePanel + "/GameType/NextButton");
  ASSERT_EQ(gm->CurrentGameType.GameTypeLoadName, mode);
  gm->GameTimeLimit = timeLimitMinutes;  // the test's own limit, whatever the menu offers
  // Zero is passed on as a limit; only a negative value keeps the menu's.
  if (scoreLimit >= 0) gm->GameScoreLimit = scoreLimit;
  if (!map.empty()) gm->CurrentMap = MapSettings{map, nullptr, false};
  ASSERT_TRUE(Press(p, kCreatePanel + "/CreateButton")) << p.runtime().log().Dump();
}

void ModeScenario::JoinFromList(BotPeer& p, const std::string& room) {
  ASSERT_NO_FATAL_FAILURE(PressJoin(p, room));
  // In: the mode has started on the room's map (its spawn menu or, in a match that has
  // ended, the end panel shows).
  ASSERT_TRUE(StepUntil([&] { return p.net().InRoom() && ModeRunning(p); })) << p.runtime().log().Dump();
}

void ModeScenario::PressJoin(BotPeer& p, const std::string& room) {
  // Waits on the client's own room list first, so that the refresh below has the room to show.
  ASSERT_TRUE(StepUntil([&] {
    const auto& list = p.net().RoomList();
    return room.empty() ? !list.empty()
                        : std::any_of(list.begin(), list.end(), [&](const RoomListing& r) { return r.Name == room; });
  })) << "\"" << room << "\" is not listed";
  ASSERT_TRUE(Press(p, kBrowser + "/RefreshButton"));
  Step();
  Entity* rows = UiDriver::FindEntity(p.runtime(), kBrowser + "/ServerList/Content");
  ASSERT_TRUE(rows && rows->ChildCount() > 0);
  Entity* row = nullptr;
  for (std::size_t i = 0; i < rows->ChildCount() && !row; ++i) {
    Entity* r = rows->ChildAt(i);
    const auto* item = r->GetComponent<ServerListItem>();
    // Rows awaiting destruction can still be children here, so they are passed over. An empty name
    // takes the first remaining row.
    if (!r->destroyPending() && (room.empty() || (item && item->Server.Name == room))) row = r;
  }
  ASSERT_NE(row, nullptr) << "no row for \"" << room << "\" in the server list";
  ASSERT_TRUE(On(p, [&] { return row->GetComponent<Button>()->Press(); }));
}

bool ModeScenario::PressSpawn(BotPeer& p) {
  InGameUI* ui = Ui(p);
  // A missing interface or menu gives false instead of a crash, so tests can poll this through
  // StepUntil until the button can be pressed.
  return ui && ui->DMSpawnMenu && Press(p, ui->DMSpawnMenu->Path() + "/SpawnButton");
}

bool ModeScenario::ModeRunning(BotPeer& p) {
  GameManager* gm = Gm(p);
  if (!gm) return false;
  // A mode counts as running once the behaviour of some listed game type exists and is enabled,
  // whichever type that is.
  for (const GameType& type : gm->GameTypeList)
    if (type.GameTypeBehaviour && type.GameTypeBehaviour->enabled()) return true;
  return false;
}

GameManager* ModeScenario::Gm(BotPeer& p) {
  // All peers share one process, so the instance is looked up with p's runtime current. It can be
  // null, which PressCreate and ModeRunning check.
  return On(p, [] { return GameManager::instance(); });
}

std::vector<Entity*> ModeScenario::SoldiersNamed(BotPeer& on, const std::string& nick) {
  std::vector<Entity*> out;
  for (Entity* e : on.runtime().AllEntities())
    if (e->GetComponent<PlayerStats>() && !e->destroyPending() && e->name() == nick) out.push_back(e);
  return out;
}

InGameUI* ModeScenario::Ui(BotPeer& p) {
  return On(p, [] { return InGameUI::instance(); });
}

// The placeholder makes a missing label show up as a text mismatch in the test's output.
std::string ModeScenario::TextOf(const Ref<Text>& t) { return t ? t->text : std::string("<no label>"); }

std::vector<std::string> ModeScenario::BoardRows(BotPeer& p) {
  std::vector<std::string> out;
  InGameUI* ui = Ui(p);
  if (!ui || !ui->DeatMatchScoreBoardEntryAnchor) return out;
  for (Transform* row : ui->DeatMatchScoreBoardEntryAnchor->children()) {
    // A row on its way out would otherwise appear beside its replacement.
    if (row->entity()->destroyPending()) continue;
    if (auto* entry = row->entity()->GetComponent<ScoreBoardEntry>()) out.push_back(TextOf(entry->PlayerNameText));
  }
  return out;
}

}  // namespace sk::test
