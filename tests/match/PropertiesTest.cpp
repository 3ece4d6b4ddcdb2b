// Room and player properties: kills and deaths, team scores, vehicle counts, the text form the
// room settings are read through, the team colours.
#include "MatchKit.h"

#include "match/KillsDeathsExtensions.h"
#include "match/RoomProps.h"
#include "match/TeamScoreExtensions.h"
#include "match/VehicleExtensions.h"

using namespace sk;
using namespace sk::test;

// Each peer holds its own copy of the room and player properties, so the test writes on one peer,
// lets both settle, then reads on either. Adds must combine at the server, while sets replace the
// value.
TEST_F(MatchScenario, KillsDeathsAndTeamScoresAddOnTheServer) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  StartMatch(a, {&b});
  // With two peers in the room, the only other player a sees is b. This object belongs to a's copy
  // of the room, so it is used inside a's scope; b reads the same counters through its own
  // LocalPlayer().
  NetPlayer* bOnA = a.net->PlayerListOthers().front();

  On(a, [&] {
    EXPECT_EQ(KillsDeathsExtensions::GetKills(bOnA), 0) << "never scored";
    EXPECT_EQ(KillsDeathsExtensions::GetDeaths(bOnA), 0);
    KillsDeathsExtensions::AddKill(bOnA, 1);
    KillsDeathsExtensions::AddKill(bOnA, 1);
    EXPECT_EQ(KillsDeathsExtensions::GetKills(bOnA), 0) << "an add changes no copy before the server's result";
    KillsDeathsExtensions::AddDeath(a.net->LocalPlayer(), 1);
    KillsDeathsExtensions::SetDeaths(bOnA, 5);  // another player's deaths: the room's rules refuse it

    TeamScoreExtensions::AddTeamScore(Team::red, 3);
    EXPECT_EQ(TeamScoreExtensions::GetTeamScore(Team::red), 0) << "an add changes no copy before the server's result";
    TeamScoreExtensions::SetTeamScore(Team::blue, 4);
    TeamScoreExtensions::SetTeamScore(Team::none, 5);
    TeamScoreExtensions::AddTeamScore(Team::none, 5);
    EXPECT_EQ(TeamScoreExtensions::GetTeamScore(Team::none), 0);

    VehicleExtensions::SetMaxVehicle(4);
    VehicleExtensions::AddCurrentVehicle();  // writes the count back unchanged
  });
  // b adds to red at the same time: both points count.
  On(b, [] { TeamScoreExtensions::AddTeamScore(Team::red, 1); });
  // Until both peers have settled, their copies can still hold the old scores. Red then stands at
  // 0 + 3 from a + 1 from b = 4, which a plain overwrite by either peer would miss.
  Settle();
  EXPECT_EQ(On(a, [] { return TeamScoreExtensions::GetTeamScore(Team::red); }), 4);
  // A negative amount takes points away: 4 - 1 leaves the 3 read below.
  On(b, [] { TeamScoreExtensions::AddTeamScore(Team::red, -1); });
  Settle();
  On(b, [&] {
    NetPlayer* me = b.net->LocalPlayer();
    EXPECT_EQ(KillsDeathsExtensions::GetKills(me), 2);
    EXPECT_EQ(KillsDeathsExtensions::GetDeaths(me), 0) << "only the player writes his deaths";
    // From b's side the only other player is a, who added one death to himself.
    EXPECT_EQ(KillsDeathsExtensions::GetDeaths(b.net->PlayerListOthers().front()), 1);
    EXPECT_EQ(TeamScoreExtensions::GetTeamScore(Team::red), 3);
    EXPECT_EQ(TeamScoreExtensions::GetTeamScore(Team::blue), 4);
    EXPECT_EQ(VehicleExtensions::GetMaxVehicleAmount(), 4);
    EXPECT_EQ(VehicleExtensions::GetCurrentVehicleAmount(), 0);
  });
  // Exactly the keys written, with their types; team none wrote nothing.
  EXPECT_EQ(*b.net->GetRoomProperty("teamredscore"), Value(int32_t{3}));
  // The unchanged count is still written, so the key exists and holds an int 0.
  EXPECT_EQ(*b.net->GetRoomProperty("currentveh"), Value(int32_t{0}));
  for (const auto& p : b.net->RoomProperties()) EXPECT_NE(p.key.find("none"), 0u) << p.key;
  EXPECT_EQ(*b.net->LocalPlayer()->GetProperty("kills"), Value(int32_t{2}));

  // Setting replaces the 3 instead of adding to it, so 0 clears the score on both peers.
  On(a, [] { TeamScoreExtensions::SetTeamScore(Team::red, 0); });
  Settle();
  EXPECT_EQ(On(b, [] { return TeamScoreExtensions::GetTeamScore(Team::red); }), 0);
}

TEST(RoomProps, SettingsAreReadThroughTheirTextForm) {
  // A score limit written as the float 20 reads "20" and parses as the int 20.
  const Value sl(20.0f);
  EXPECT_EQ(RoomProps::AsText(&sl), "20");
  EXPECT_EQ(RoomProps::AsInt(&sl), 20);
  struct Case {
    Value value;
    std::optional<float> asFloat;
    std::optional<int> asInt;
  };
  // A number counts as an int only when its text is a whole number: 10.0f gives 10, but 2.5f gives
  // a float and no int. Words, an empty value and a bool give neither.
  const std::vector<Case> cases = {
      {Value(10.0f), 10.0f, 10},      {Value(2.5f), 2.5f, std::nullopt}, {Value(int32_t{7}), 7.0f, 7},
      {Value("15"), 15.0f, 15},       {Value("ten"), std::nullopt, std::nullopt},
      {Value(), std::nullopt, std::nullopt}, {Value(true), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoomProps::AsFloat(&c.value), c.asFloat) << c.value.ToString();
    EXPECT_EQ(RoomProps::AsInt(&c.value), c.asInt) << c.value.ToString();
  }
  // A null pointer stands for no value at all: no number, and empty text.
  EXPECT_EQ(RoomProps::AsFloat(nullptr), std::nullopt);
  EXPECT_EQ(RoomProps::AsText(nullptr), "");
}

TEST(TeamScoreExtensions, TeamColours) {
  EXPECT_EQ(TeamScoreExtensions::GetTeamColor(Team::none), Color(1, 0, 0, 1));
  EXPECT_EQ(TeamScoreExtensions::GetTeamColor(Team::red), Color(1, 0, 0, 1));
  EXPECT_EQ(TeamScoreExtensions::GetTeamColor(Team::blue), Color(0, 0, 1, 1));
  // A value that is none of the three teams above falls back to white, while none shares red's
  // colour.
  EXPECT_EQ(TeamScoreExtensions::GetTeamColor(static_cast<Team>(3)), Color(1, 1, 1, 1));
}
