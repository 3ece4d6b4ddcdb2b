// BotFill: the hosted bots, the scout, and the once-a-second look at the rooms.
#include "bots/BotFill.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>

#include "bots/BotNames.h"
#include "platform/net/client/NetClient.h"

namespace sk {

BotFill::BotFill(BotFillOptions options, std::function<void(const std::string&)> say)
    : m_options(std::move(options)), m_say(std::move(say)) {
  m_workDir = m_options.workDir;
  if (m_workDir.empty()) {
    // The process id keeps two programs apart and the counter keeps two instances in one process
    // apart, so no two share a folder.
    static std::atomic<int> counter{0};
    m_workDir = std::filesystem::temp_directory_path() /
                ("skirmish-botfill-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    m_ownsWorkDir = true;
  }
  std::error_code ec;
  // Whatever an earlier run left here is wiped, in a folder given through the options too. The
  // error code overloads make a failure pass silently instead of throwing.
  std::filesystem::remove_all(m_workDir, ec);
  std::filesystem::create_directories(m_workDir, ec);
}

BotFill::~BotFill() {
  // The peers go first, because their settings and data folders lie under the one removed next. A
  // folder named by the options stays on disk.
  Stop();
  if (m_ownsWorkDir) {
    std::error_code ec;
    std::filesystem::remove_all(m_workDir, ec);
  }
}

std::string BotFill::NextName() { return BotName(m_made++); }

void BotFill::Start() {
  BotPeerOptions o;
  o.name = "scout";
  o.seed = m_options.seed * 7919;
  o.settingsDir = m_workDir / "scout" / "settings";
  o.dataDir = m_workDir / "scout" / "data";
  o.frameTime = m_options.frameTime;
  o.clock = m_options.clock;
  o.withBrain = false;
  m_scout = std::make_unique<BotPeer>(o);
  Runtime::Scope scope(m_scout->runtime());
  if (m_options.connect) m_options.connect(m_scout->net());
  m_scout->Start();
}

// Does nothing once maxBots is reached, so callers need not check. One running number, read before
// NextName() raises it, gives the bot its name, seed, folders and skill level: with seed 2, the
// bot of index 3 gets seed 2003.
void BotFill::Add(BotRole role, const std::string& room) {
  if (bots() >= m_options.maxBots) return;
  const int index = m_made;
  BotPeerOptions o;
  o.name = NextName();
  o.seed = m_options.seed * 1000 + static_cast<uint64_t>(index);
  o.settingsDir = m_workDir / std::to_string(index) / "settings";
  o.dataDir = m_workDir / std::to_string(index) / "data";
  o.frameTime = m_options.frameTime;
  o.clock = m_options.clock;
  Hosted h;
  h.peer = std::make_unique<BotPeer>(o);
  h.target = room;
  h.startedAt = m_time;
  BotPlan plan;
  plan.nickName = o.name;
  plan.role = role;
  plan.roomName = room;
  plan.mode = m_options.mode;
  plan.map = m_options.map;
  plan.timeLimit = m_options.timeLimit;
  plan.skill = m_options.skill.LevelFor(index, std::max(1, m_options.playersPerRoom));
  {
    Runtime::Scope scope(h.peer->runtime());
    if (m_options.connect) m_options.connect(h.peer->net());
    h.peer->Start(plan);
  }
  m_say("bots: " + o.name + (role == BotRole::CreateRoom ? " creates a room" : " joins \"" + room + "\"") +
        " (skill " + std::to_string(plan.skill) + ")");
  m_bots.push_back(std::move(h));
}

// Only disconnects and marks the bot. A leaveAt of 0 or more means leaving: BotsIn() and
// Rebalance() skip it, while Step() keeps stepping its peer for half a second before erasing it.
void BotFill::Leave(Hosted& bot, const std::string& why) {
  m_say("bots: " + bot.peer->name() + " leaves \"" + bot.peer->net().RoomName() + "\" (" + why + ")");
  {
    Runtime::Scope scope(bot.peer->runtime());
    bot.peer->net().Disconnect();
  }
  bot.leaveAt = m_time + 0.5;
  ++m_left;
}

int BotFill::BotsIn(const std::string& room) const {
  int n = 0;
  for (const Hosted& b : m_bots)
    if (b.leaveAt < 0 && b.peer->net().InRoom() && b.peer->net().RoomName() == room) ++n;
  return n;
}

// Time here is the sum of frameTime over the calls, not the wall clock, so all the waits below
// scale with how often this is called.
void BotFill::Step() {
  if (m_scout) m_scout->Step();
  for (Hosted& b : m_bots) b.peer->Step();
  m_time += m_options.frameTime;
  std::erase_if(m_bots, [this](const Hosted& b) { return b.leaveAt >= 0 && m_time >= b.leaveAt; });
  if (m_time >= m_nextLook) {
    m_nextLook = m_time + 1.0;
    Rebalance();
  }
}

// Disconnects everybody, then steps the peers three more times so that the disconnects can be
// worked through before the peers are destroyed. A second call finds nothing left to do, so the
// destructor may follow an explicit Stop().
void BotFill::Stop() {
  for (Hosted& b : m_bots) {
    Runtime::Scope scope(b.peer->runtime());
    b.peer->net().Disconnect();
  }
  if (m_scout) {
    Runtime::Scope scope(m_scout->runtime());
    m_scout->net().Disconnect();
  }
  for (int i = 0; i < 3; ++i) {
    for (Hosted& b : m_bots) b.peer->Step();
    if (m_scout) m_scout->Step();
  }
  m_bots.clear();
  m_scout.reset();
}

void BotFill::Rebalance() {
  // The room list comes from the scout, so without it in the lobby nothing is balanced.
  if (!m_scout || !m_scout->net().InLobby()) return;
  const int wanted = m_options.playersPerRoom;
  // Where the bots are: in a room, or on their way to one.
  std::map<std::string, std::vector<Hosted*>> inRoom;
  std::map<std::string, int> onTheWay;
  for (Hosted& b : m_bots) {
    if (b.leaveAt >= 0) continue;
    NetClient& net = b.peer->net();
    if (net.InRoom()) inRoom[net.RoomName()].push_back(&b);
    else if (m_time - b.startedAt < 20) ++onTheWay[b.target];
    else Leave(b, "never got in");
  }
  std::set<std::string> rooms;
  std::map<std::string, const RoomListing*> listed;
  for (const RoomListing& r : m_scout->net().RoomList()) {
    if (m_options.looksAfter && !m_options.looksAfter(r.Name)) continue;
    rooms.insert(r.Name);
    listed[r.Name] = &r;
  }
  // Rooms with our own bots count even when the lobby does not list them or looksAfter turns them
  // down.
  for (const auto& [name, _] : inRoom) rooms.insert(name);
  if (rooms.empty()) {
    // A creating bot is counted under the target it was added with, so no second room is started
    // while the first is still being made.
    if (onTheWay[""] == 0) Add(BotRole::CreateRoom, "");
    return;
  }
  for (const std::string& room : rooms) {
    if (m_quietUntil[room] > m_time) continue;
    std::vector<Hosted*>& ours = inRoom[room];
    const RoomListing* listing = listed.count(room) ? listed[room] : nullptr;
    // A bot inside sees the room as it is; the lobby's count comes a little later.
    const int players = !ours.empty() ? static_cast<int>(ours.front()->peer->net().PlayerList().size())
                                      : (listing ? listing->PlayerCount : 0);
    const int coming = onTheWay[room];
    // Anyone in the room whose actor number is not in this set is taken for a person.
    std::set<int> botActors;
    for (Hosted* b : ours)
      if (NetPlayer* me = b->peer->net().LocalPlayer()) botActors.insert(me->ActorNumber());

    // The master role goes to a person as soon as one is there.
    for (Hosted* b : ours) {
      NetClient& net = b->peer->net();
      if (!net.IsMasterClient()) continue;
      for (NetPlayer* p : net.PlayerList())
        if (!botActors.count(p->ActorNumber())) {
          Runtime::Scope scope(b->peer->runtime());
          if (net.SetMasterClient(p)) {
            ++m_handOvers;
            m_say("bots: " + b->peer->name() + " hands the master role of \"" + room + "\" to " + p->NickName());
          }
          // One person is asked per pass, whether or not the request went through; a bot that is
          // still master tries again at the next look.
          break;
        }
    }

    const bool open = !listing || (listing->IsOpen && (listing->MaxPlayers == 0 || players < listing->MaxPlayers));
    // Bots on their way count as present: with 4 wanted, 2 inside and 1 coming, one more is added,
    // and with 2 coming none. One bot is added per pass, and the quiet time skips the look a
    // second later.
    if (players + coming < wanted && open && listing) {
      Add(BotRole::JoinNamed, room);
      m_quietUntil[room] = m_time + 1.5;
    } else if (players > wanted && !ours.empty()) {
      // A person came into a full room: a bot that is not the master makes way.
      Hosted* leaver = ours.back();
      // Ends on the last bot that is not master; if there is none, the last bot in the list leaves
      // although it is master.
      for (Hosted* b : ours)
        if (!b->peer->net().IsMasterClient()) leaver = b;
      Leave(*leaver, "making room for a player");
      m_quietUntil[room] = m_time + 2.0;
    }
  }
}

}  // namespace sk
