// Bot fill on a loopback room service: with no room the bots make one and fill it to the wanted
// count; a person joining the full room makes one bot leave, and the master role passes to the
// person.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "bots/BotFill.h"
#include "bots/BotPeer.h"
#include "platform/net/client/NetClient.h"
#include "platform/net/transport/LoopbackNetwork.h"
#include "server/Room.h"
#include "server/RoomServer.h"

namespace sk {
namespace {

// Server, bots and person share one thread, one in-memory network and one hand-moved clock,
// m_nowUs. Nothing advances except through Frame(), so waits are counted in frames rather than
// real time.
class BotFillScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's files.
    m_dir = std::filesystem::temp_directory_path() / ("skirmish-botfill-test-" + std::to_string(getpid()));
    m_network.SetClock([this] { return m_nowUs; });
    m_server = std::make_unique<server::RoomServer>(m_network.Listen("fill"), server::ServerSettings{});
    m_server->SetClock([this] { return m_nowUs; });
  }
  void TearDown() override {
    // The fill's log callback writes to m_lines, which is declared last and so would be destroyed
    // first. Resetting here ends the fill while the lines, server and network still exist, and
    // before its files are deleted.
    m_fill.reset();
    m_person.reset();
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  void StartFill(int players) {
    BotFillOptions o;
    o.playersPerRoom = players;
    o.workDir = m_dir / "fill";
    // The name must match the one passed to Listen() in SetUp().
    o.connect = [this](NetClient& net) { net.UseLoopback(m_network, "fill"); };
    o.clock = [this] { return m_nowUs; };
    m_fill = std::make_unique<BotFill>(o, [this](const std::string& line) { m_lines.push_back(line); });
    m_fill->Start();
  }
  // Needs StartFill() first, as m_fill is used unchecked; the person is optional. All three see
  // the same time within a frame, then the clock moves on a thirtieth of a second.
  void Frame() {
    m_server->Service(0);
    m_fill->Step();
    if (m_person) m_person->Step();
    m_nowUs += 33'333;
  }
  // The last check after the loop lets a condition met by the final frame count.
  bool FramesUntil(const std::function<bool()>& done, int maxFrames) {
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      Frame();
    }
    return done();
  }
  std::vector<std::string> RoomNames() const {
    std::vector<std::string> names;
    for (const server::Room* r : m_server->Rooms()) names.push_back(r->name());
    return names;
  }
  // Gives 0 for a room that does not exist as well.
  int Members(const std::string& room) const {
    for (const server::Room* r : m_server->Rooms())
      if (r->name() == room) return static_cast<int>(r->members().size());
    return 0;
  }
  std::string Lines() const {
    std::string all;
    for (const auto& l : m_lines) all += l + "\n";
    return all;
  }
  std::filesystem::path m_dir;
  uint64_t m_nowUs = 1'000'000;
  net::LoopbackNetwork m_network{7};
  std::unique_ptr<server::RoomServer> m_server;
  std::unique_ptr<BotFill> m_fill;
  std::unique_ptr<BotPeer> m_person;
  std::vector<std::string> m_lines;
};

TEST_F(BotFillScenario, BotsMakeAndFillARoomAndMakeWayForAPerson) {
  StartFill(4);
  std::string room;
  // Allows 2,700 frames, about 90 simulated seconds. The fill's own count and the server's must
  // agree, and the room's name is kept for the checks below.
  ASSERT_TRUE(FramesUntil(
      [&] {
        const auto& rooms = RoomNames();
        if (rooms.size() != 1) return false;
        room = rooms.front();
        return m_fill->BotsIn(room) == 4 && Members(room) == 4;
      },
      30 * 90))
      << Lines();
  // It stays at four: no fifth bot comes.
  for (int i = 0; i < 30 * 5; ++i) Frame();
  EXPECT_EQ(m_fill->bots(), 4) << Lines();
  EXPECT_EQ(RoomNames().size(), 1u);

  // A person joins the full room.
  BotPeerOptions o;
  o.name = "Person";
  o.settingsDir = m_dir / "person" / "settings";
  o.dataDir = m_dir / "person" / "data";
  // Matches the 33'333 us that Frame() adds to the clock.
  o.frameTime = 1.0f / 30.0f;
  o.clock = [this] { return m_nowUs; };
  m_person = std::make_unique<BotPeer>(o);
  {
    Runtime::Scope scope(m_person->runtime());
    m_person->net().UseLoopback(m_network, "fill");
    BotPlan plan;
    plan.nickName = "Person";
    plan.role = BotRole::JoinRandom;
    m_person->Start(plan);
  }
  NetClient& net = m_person->net();
  ASSERT_TRUE(FramesUntil([&] { return net.InRoom(); }, 30 * 30)) << Lines();
  EXPECT_EQ(net.RoomName(), room);
  // All three must hold in the same frame: three bots plus the person make four players, and the
  // person is master. BotsIn() leaves the person out, though it too is a BotPeer.
  ASSERT_TRUE(FramesUntil(
      [&] { return m_fill->BotsIn(room) == 3 && net.PlayerList().size() == 4 && net.IsMasterClient(); },
      30 * 20))
      << Lines();
  EXPECT_EQ(m_fill->botsLeft(), 1);
  EXPECT_EQ(m_fill->handOvers(), 1);
  // And it stays so.
  for (int i = 0; i < 30 * 5; ++i) Frame();
  EXPECT_EQ(net.PlayerList().size(), 4u) << Lines();
  EXPECT_EQ(Members(room), 4);
  EXPECT_EQ(m_fill->BotsIn(room), 3);
  EXPECT_TRUE(net.IsMasterClient());
}

}  // namespace
}  // namespace sk
