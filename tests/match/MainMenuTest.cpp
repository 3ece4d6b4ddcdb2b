// The main menu operated as players do: rooms created with their properties, listed, joined by
// the list and at random, failures back to the menu, names made unique, the setting cycles.
#include "MatchKit.h"

#include "match/RoomProps.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiDriver.h"
#include "ui/MainMenuUI.h"
#include "ui/ServerListItem.h"

using namespace sk;
using namespace sk::test;

namespace {

// The rows the server list shows now, as "name | players | mode | map".
std::vector<std::string> ServerRows(Peer& p) {
  std::vector<std::string> rows;
  Entity* content = UiDriver::FindEntity(*p.runtime, kServerRows);
  if (!content) return rows;
  for (std::size_t i = 0; i < content->ChildCount(); ++i) {
    Entity* row = content->ChildAt(i);
    if (row->destroyPending()) continue;
    auto* item = row->GetComponent<ServerListItem>();
    if (!item) continue;
    rows.push_back(item->ServerNameText->text + " | " + item->ServerPlayersText->text + " | " +
                   item->ServerGameTypeText->text + " | " + item->ServerMapNameText->text);
  }
  return rows;
}

Behaviour* ModeOf(Peer& p, int index) { return p.gm()->GameTypeList[index].GameTypeBehaviour.get(); }

}  // namespace

TEST_F(MatchScenario, RoomIsCreatedListedAndJoinedByListAndAtRandom) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  Peer& c = AddPeer("c");
  Peer& d = AddPeer("d");
  Settle();
  for (Peer* p : {&a, &b, &c, &d}) {
    ASSERT_TRUE(p->net->InLobby()) << p->log().Dump();
    EXPECT_TRUE(Active(*p, kMenuPanel)) << "JoinedLobby shows the menu";
    EXPECT_TRUE(p->net->AutomaticallySyncScene) << "and switches on scene synchronisation";
  }
  // Everyone calls himself Ann; the later arrivals get a number after it.
  for (Peer* p : {&a, &b, &c}) Type(*p, kMenuPanel + "/PlayerNameInputfield", "Ann");

  // a: a ten-minute, twenty-kill team deathmatch on the first map, the player limit untouched.
  Press(a, kCreatePanel + "/GameTypeSettingsButton");
  EXPECT_TRUE(Active(a, kCreatePanel + "/GameTypeSettingsPanel/ScoreLimitPanel")) << "TDM has a score limit";
  Press(a, kCreatePanel + "/GameTypeSettingsPanel/TimeLimitPanel/NextButton");
  Press(a, kCreatePanel + "/GameTypeSettingsPanel/TimeLimitPanel/NextButton");
  Press(a, kCreatePanel + "/GameTypeSettingsPanel/ScoreLimitPanel/NextButton");
  Press(a, kCreatePanel + "/GameTypeSettingsPanel/ScoreLimitPanel/NextButton");
  EXPECT_EQ(Label(a, kCreatePanel + "/GameTypeSettingsPanel/TimeLimitPanel/SelectedTimeLimitText"), "10");
  EXPECT_EQ(Label(a, kCreatePanel + "/GameTypeSettingsPanel/ScoreLimitPanel/SelectedScoreLimitText"), "20");
  CreateRoomFromMenu(a, "Room:1234");
  EXPECT_EQ(a.scene(), "Depot");
  EXPECT_FALSE(Active(a, kLoadingPanel)) << "the mode has started";

  // The five room properties, in the order added, with their wire types.
  const NetProperties& props = a.net->RoomProperties();
  std::vector<std::pair<std::string, ValueType>> expected = {{"map", ValueType::String},
                                                             {"gm", ValueType::String},
                                                             {"tl", ValueType::Float},
                                                             {"sl", ValueType::Float},
                                                             {"maxveh", ValueType::Int}};
  ASSERT_GE(props.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(props[i].key, expected[i].first);
    EXPECT_EQ(props[i].value.type(), expected[i].second) << props[i].key;
  }
  EXPECT_EQ(*a.net->GetRoomProperty("map"), Value("Depot"));
  EXPECT_EQ(*a.net->GetRoomProperty("gm"), Value("TDM"));
  EXPECT_EQ(*a.net->GetRoomProperty("tl"), Value(10.0f));
  EXPECT_EQ(*a.net->GetRoomProperty("sl"), Value(20.0f));
  EXPECT_EQ(*a.net->GetRoomProperty("maxveh"), Value(int32_t{2}));
  EXPECT_EQ(a.net->RoomMaxPlayers(), 20);
  EXPECT_TRUE(ModeOf(a, 0)->enabled());

  // b joins at random.
  Press(b, kBrowser + "/JoinRandomButton");
  EXPECT_TRUE(Active(b, kLoadingPanel));
  ASSERT_TRUE(SettleUntil([&] { return b.net->InRoom() && b.scene() == "Depot" && ModeOf(b, 0)->enabled(); }))
      << b.log().Dump();
  EXPECT_FALSE(Active(b, kLoadingPanel));
  EXPECT_EQ(b.gm()->GameTimeLimit, 10.0f) << "read from \"tl\"";
  // The score limit, a float on the wire, reads as the text "20" and parses as the int 20.
  EXPECT_EQ(RoomProps::AsText(b.net->GetRoomProperty("sl")), "20");
  EXPECT_EQ(RoomProps::AsInt(b.net->GetRoomProperty("sl")), 20);

  // c picks the room from the list.
  Press(c, kBrowser + "/RefreshButton");
  Settle(1);
  ASSERT_EQ(ServerRows(c), std::vector<std::string>{"Room:1234 | 2/20 | TDM | Depot"});
  Press(c, kServerRows + "/ServerListEntry");
  ASSERT_TRUE(SettleUntil([&] { return c.net->InRoom() && c.scene() == "Depot" && ModeOf(c, 0)->enabled(); }))
      << c.log().Dump();

  // d sees the room with three players; refreshing twice lists it once.
  Press(d, kBrowser + "/RefreshButton");
  Press(d, kBrowser + "/RefreshButton");
  Settle(1);
  EXPECT_EQ(ServerRows(d), std::vector<std::string>{"Room:1234 | 3/20 | TDM | Depot"});
  // The lobby lists "map" and "gm", in that order, and nothing else of the room's table.
  ASSERT_EQ(d.net->RoomList().size(), 1u);
  std::vector<std::string> listed;
  for (const auto& prop : d.net->RoomList()[0].CustomProperties) listed.push_back(prop.key);
  EXPECT_EQ(listed, (std::vector<std::string>{"map", "gm"}));
  EXPECT_EQ(d.net->RoomList()[0].MaxPlayers, 20);

  // The first Ann keeps her name; the others got a number from 0 to 98 after theirs.
  Settle();
  EXPECT_EQ(a.net->LocalPlayer()->NickName(), "Ann");
  for (Peer* p : {&b, &c}) {
    const std::string nick = p->net->LocalPlayer()->NickName();
    ASSERT_EQ(nick.rfind("Ann", 0), 0u) << nick;
    int suffix = -1;
    EXPECT_TRUE(ParseInt(nick.substr(3), suffix)) << nick;
    EXPECT_TRUE(suffix >= 0 && suffix <= 98) << nick;
  }
  EXPECT_NE(b.net->LocalPlayer()->NickName(), c.net->LocalPlayer()->NickName());
  EXPECT_EQ(a.runtime->settings().GetString("PlayerName"), "Ann");
  for (Peer* p : {&a, &b, &c, &d}) EXPECT_EQ(p->log().Count(LogLevel::Error), 0) << p->log().Dump();
}

// Every way into a room that fails ends on the menu, in the lobby, with the error panel saying
// why and no loading panel left up.
TEST_F(MatchScenario, FailedJoinsAndCreationReturnToTheMenuWithTheError) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  Peer& c = AddPeer("c");
  Settle();

  // No room at all.
  Press(a, kBrowser + "/JoinRandomButton");
  EXPECT_TRUE(Active(a, kLoadingPanel));
  ExpectBackOnMenuWithError(a, "Error: No random game could be found!");

  // A two-player room: b lists it, c fills it, then b's choice is full.
  Press(a, kCreatePanel + "/MaxPlayers/IncreaseButton");
  EXPECT_EQ(Label(a, kCreatePanel + "/MaxPlayers/SelectedMaxPlayersText"), "2");
  CreateRoomFromMenu(a, "Duel");
  Press(b, kBrowser + "/RefreshButton");
  Settle(1);
  ASSERT_EQ(ServerRows(b), std::vector<std::string>{"Duel | 1/2 | TDM | Depot"});
  Press(c, kBrowser + "/JoinRandomButton");
  ASSERT_TRUE(SettleUntil([&] { return c.net->InRoom(); }));
  Press(b, kServerRows + "/ServerListEntry");
  EXPECT_TRUE(Active(b, kLoadingPanel));
  ExpectBackOnMenuWithError(b, "Error: The game is full!");

  // A room that is gone since the list was made.
  Press(b, kBrowser + "/RefreshButton");
  Settle(1);
  ASSERT_EQ(ServerRows(b).size(), 1u);
  for (Peer* p : {&a, &c})  // leaving as the pause menu does: disconnect and back to the menu
    On(*p, [&] {
      p->net->Disconnect();
      p->runtime->LoadScene("MainMenu");
    });
  ASSERT_TRUE(SettleUntil([&] { return a.net->InLobby() && c.net->InLobby(); }));
  Press(b, kServerRows + "/ServerListEntry");
  ExpectBackOnMenuWithError(b, "Error: The game does not exist anymore!");

  // A name already taken: b's map had started loading; it still comes back.
  CreateRoomFromMenu(a, "Taken");
  Type(b, kCreatePanel + "/GameNameInputField", "Taken");
  Press(b, kCreatePanel + "/CreateButton");
  ExpectBackOnMenuWithError(b, "Error: A game with this name already exists!");

  // A name past the service's bytes (a field without the menu's limit) is not sent: b is back on
  // the menu with the error, not alone on a map.
  On(b, [&] {
    auto* field = UiDriver::FindEntity(*b.runtime, kCreatePanel + "/GameNameInputField")->GetComponent<InputField>();
    field->byteLimit = 0;
    field->characterLimit = 0;
    field->text = std::string(70, 'x');
  });
  Press(b, kCreatePanel + "/CreateButton");
  EXPECT_FALSE(Active(b, kLoadingPanel));
  ExpectBackOnMenuWithError(b, "Error: This game name cannot be used!");
  EXPECT_FALSE(b.net->InRoom());

  // A room its master closed after b listed it. (a's player limit is still the 2 chosen before:
  // a menu load resets mode, map and limits, not the player limit.)
  Press(b, kBrowser + "/RefreshButton");
  Settle(1);
  ASSERT_EQ(ServerRows(b), std::vector<std::string>{"Taken | 1/2 | TDM | Depot"});
  On(a, [&] { a.net->SetRoomOpen(false); });
  Settle();
  Press(b, kServerRows + "/ServerListEntry");
  ExpectBackOnMenuWithError(b, "Error: The game is closed!");
  for (Peer* p : {&a, &c}) EXPECT_EQ(p->log().Count(LogLevel::Error), 0) << p->log().Dump();
  EXPECT_EQ(b.log().Count(LogLevel::Error), 1) << "the request not sent: " << b.log().Dump();
}

// The service stops in the middle of a match: every player is back on the menu with the error
// panel (not left on the map with the mode running), and connects again once it is back.
TEST_F(MatchScenario, ALostConnectionInAMatchGoesBackToTheMenuWithTheError) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  StartMatch(a, {&b});
  ASSERT_NE(a.scene(), "MainMenu");
  ASSERT_TRUE(a.gm()->MatchActive);
  // Stopped and started again at once (the menu connects as it loads, and does not retry).
  m_server.reset();
  server::ServerSettings settings;
  settings.lobbyUpdateIntervalMs = 0;
  m_server = std::make_unique<server::RoomServer>(m_network.Listen("rooms"), settings);
  for (Peer* p : {&a, &b}) {
    ExpectBackOnMenuWithError(*p, "Error: Lost the connection to the game service!");
    EXPECT_FALSE(p->gm()->MatchActive) << "the mode stopped";
  }
}

// The lobby lost while the menu is up (the link dropped): the label says so, and each way into a
// room, refused by the client before anything is sent, brings the menu back connected with the
// error panel instead of a loading panel that waits for ever or a map outside any room.
TEST_F(MatchScenario, RequestsMadeOutsideTheLobbyReturnToTheMenuWithTheError) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  Settle();
  CreateRoomFromMenu(b, "Room:77");
  Press(a, kBrowser + "/RefreshButton");
  Settle(1);
  ASSERT_EQ(ServerRows(a).size(), 1u);
  const std::string status = kMenuPanel + "/ConnectionStatus";
  EXPECT_EQ(Label(a, status), "Connected");

  // While the player counts as in a game the label is left alone.
  a.gm()->Ingame = true;
  On(a, [&] { a.net->Disconnect(); });
  Settle();
  EXPECT_EQ(Label(a, status), "Connected");
  a.gm()->Ingame = false;
  Settle(2);
  EXPECT_EQ(Label(a, status), "Disconnected");

  const std::string error = "Error: Not connected to the game service!";
  Press(a, kServerRows + "/ServerListEntry");
  ExpectBackOnMenuWithError(a, error);
  EXPECT_EQ(Label(a, status), "Connected");

  On(a, [&] { a.net->Disconnect(); });
  Settle();
  Press(a, kBrowser + "/JoinRandomButton");
  ExpectBackOnMenuWithError(a, error);

  On(a, [&] { a.net->Disconnect(); });
  Settle();
  Press(a, kCreatePanel + "/CreateButton");
  EXPECT_FALSE(Active(a, kLoadingPanel));
  ExpectBackOnMenuWithError(a, error);
  EXPECT_FALSE(a.log().Contains("map \"Depot\" loaded")) << "no map outside a room";
  EXPECT_EQ(b.net->PlayerList().size(), 1u) << "a never reached the room";
}
