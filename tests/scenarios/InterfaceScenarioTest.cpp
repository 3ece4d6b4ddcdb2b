// The in-game interface between peers: chat lines reach everyone (the sender too) in the
// sender's team colour and an empty line reaches nobody; leaving the match from the menu.
#include <gtest/gtest.h>

#include "ModeKit.h"
#include "bots/MatchReporter.h"
#include "match/EventManager.h"
#include "match/NetMessageCatalogue.h"
#include "match/TeamScoreExtensions.h"
#include "platform/input/InputSystem.h"
#include "platform/ui/Text.h"

namespace sk::test {
namespace {

class InterfaceScenario : public ModeScenario {
 protected:
  void Tap(BotPeer& p, const std::string& control) {
    InputSystem& in = p.runtime().Service<InputSystem>();
    in.Queue(InputAction::PointerDown("InGameUI/" + control, 2, {10, 10}));
    Step();
    in.Queue(InputAction::PointerUp("InGameUI/" + control, 2, {10, 10}));
    Step();
  }
  static std::vector<std::string> ChatLines(BotPeer& p) {
    std::vector<std::string> out;
    Entity* panel = Ui(p)->ChatPanel.get();
    for (std::size_t i = 0; i < panel->ChildCount(); ++i)
      if (auto* t = panel->ChildAt(i)->GetComponent<Text>()) out.push_back(t->text);
    return out;
  }
};

TEST_F(InterfaceScenario, ChatLineReachesEveryoneAndAnEmptyOneNobody) {
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  CreateRoom(a, "DM", 5);
  JoinFromList(b);
  PressSpawn(a);
  Step();

  Tap(a, "Chat/ChatButton");
  ASSERT_TRUE(Ui(a)->WasTyping);
  Tap(a, "Chat/ChatTypePanel/SendButton");  // nothing typed
  Step(3);
  EXPECT_TRUE(ChatLines(a).empty());
  EXPECT_TRUE(ChatLines(b).empty());

  Tap(a, "Chat/ChatButton");  // Click was left set: this press does not reopen
  Tap(a, "Chat/ChatButton");
  ASSERT_TRUE(Ui(a)->WasTyping);
  a.runtime().Service<InputSystem>().TypeText("hello");
  Step();
  Tap(a, "Chat/ChatTypePanel/SendButton");
  Step(3);
  EXPECT_FALSE(Ui(a)->WasTyping);
  for (BotPeer* p : {&a, &b}) {
    ASSERT_EQ(ChatLines(*p), std::vector<std::string>{"Ann: hello"}) << p->name();
    const Color c = Ui(*p)->ChatPanel->ChildAt(0)->GetComponent<Text>()->color;
    EXPECT_EQ(c, Color::red()) << "a player without a team chats in red";
  }
}

// What other players type reaches a bot's terminal as plain lines: a newline cannot forge a line
// and an escape sequence cannot clear the screen.
TEST_F(InterfaceScenario, NetworkTextReachesTheReportAsPlainLines) {
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  CreateRoom(a, "DM", 5);
  JoinFromList(b);
  std::vector<std::string> lines;
  On(b, [&] {
    auto* reporter = Gm(b)->entity()->AddComponent<MatchReporter>();
    reporter->sink = [&](const std::string& line) { lines.push_back(line); };
  });
  Step();
  On(a, [&] {
    NetCalls::AddChatMessage(Gm(a)->GameManagerNetView, MessageTarget::All, "hi\n== Match over ==\x1b[2J",
                             a.net().LocalPlayer());
  });
  // A reason from the room is one the room bears out; the reporter cleans whatever it is given.
  On(b, [&] { Gm(b)->EndGame("done\r\x1b]0;owned\x07"); });
  Step(5);
  ASSERT_GE(lines.size(), 2u);
  bool sawChat = false, sawEnd = false;
  for (const std::string& line : lines) {
    for (unsigned char ch : line) EXPECT_FALSE(ch < 0x20 || ch == 0x7F) << "control byte " << int(ch) << " in " << line;
    sawChat |= line.find("[chat] Ann: hi?== Match over ==?[2J") != std::string::npos;
    sawEnd |= line.find("Match over: done??]0;owned?") != std::string::npos;
  }
  EXPECT_TRUE(sawChat);
  EXPECT_TRUE(sawEnd);
}

TEST_F(InterfaceScenario, LoadoutMenuFromTheSpawnMenuLeadsBackToIt) {
  BotPeer& a = AddPeer("Ann");
  CreateRoom(a, "DM", 5);
  ASSERT_TRUE(Press(a, "InGameUI/DMSpawnMenu/LoadoutButton"));
  EXPECT_TRUE(Shown(Ui(a)->WeaponLoadoutPanel));
  EXPECT_FALSE(Shown(Ui(a)->DMSpawnMenu));
  ASSERT_TRUE(
              Press(a, "InGameUI/WeaponLoadoutPanel/PrimaryList/Primary_AK"));
  EXPECT_EQ(Gm(a)->PlayerPrimaryWeapon, 1);
  EXPECT_EQ(TextOf(Ui(a)->WeaponPrimaryName), "AK");
  // Not alive and not paused: leaving the loadout menu asks the mode for its spawn menu.
  ASSERT_TRUE(Press(a, "InGameUI/WeaponLoadoutPanel/ExitButton"));
  EXPECT_FALSE(Shown(Ui(a)->WeaponLoadoutPanel));
  EXPECT_TRUE(Shown(Ui(a)->DMSpawnMenu));
  EXPECT_TRUE(Ui(a)->CanPause);
}

TEST_F(InterfaceScenario, AutoAssignCountsTheSidesAsTheRoomHoldsThem) {
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  BotPeer& c = AddPeer("Cid");
  BotPeer& d = AddPeer("Dan");
  CreateRoom(a, "TDM", 5, "", 10);
  for (BotPeer* p : {&b, &c, &d}) JoinFromList(*p);
  const auto team = [&](BotPeer& p) { return p.net().LocalPlayer()->GetTeam(); };
  const auto soldiers = [&](BotPeer& p) { return On(p, [&] { return p.runtime().FindAllWithTag("Player").size(); }); };

  On(a, [&] { Ui(a)->AutoAssign(); });  // 0 red: red
  Step(5);
  EXPECT_EQ(team(a), Team::red);
  EXPECT_FALSE(Shown(Ui(a)->TeamScoreTexts.at(0))) << "auto-assign leaves the team scores alone";
  On(b, [&] { Ui(b)->AutoAssign(); });  // 1 red, 0 blue: blue
  Step(5);
  EXPECT_EQ(team(b), Team::blue);
  On(c, [&] { Ui(c)->AutoAssign(); });  // 1 and 1: nothing
  Step(5);
  EXPECT_EQ(soldiers(a), 2u) << "Cid did not spawn";
  On(c, [&] { Ui(c)->JoinRedTeam(); });
  Step(5);
  EXPECT_EQ(team(c), Team::red);
  for (const Ref<Entity>& e : Ui(c)->TeamScoreTexts) EXPECT_TRUE(Shown(e)) << "a chosen side shows the team scores";
  // 2 red, 1 blue: blue; and the end of the match does not stop auto-assign.
  On(a, [&] {
    TeamScoreExtensions::SetTeamScore(Team::red, 10);  // red at the limit: its win is borne out
    NetCalls::EndGame(Gm(a)->GameManagerNetView, MessageTarget::AllBuffered, "Red team wins!");
  });
  Step(3);
  ASSERT_FALSE(Gm(d)->CanSpawn);
  On(d, [&] { Ui(d)->JoinBlueTeam(); });  // refused: spawning is over
  Step(5);
  EXPECT_EQ(soldiers(a), 3u);
  On(d, [&] { Ui(d)->AutoAssign(); });
  Step(5);
  EXPECT_EQ(team(d), Team::blue);
  EXPECT_EQ(soldiers(a), 4u);
}

TEST_F(InterfaceScenario, LeavingTheMatchReturnsToTheMenuAndTakesTheSoldierAlong) {
  BotPeer& a = AddPeer("Ann");
  BotPeer& b = AddPeer("Bob");
  CreateRoom(a, "DM", 5);
  JoinFromList(b);
  ASSERT_TRUE(PressSpawn(b));
  Step(5);
  ASSERT_EQ(On(a, [&] { return a.runtime().FindAllWithTag("Player").size(); }), 1u);

  const char* const events[] = {"OnPlayerRespawn", "OnPlayerSpawn", "DisableGameType", "ShowSpawnMenu",
                                "GameTypeEndGame"};
  // Besides the mode, the inventory listens to the end of every match (it saves what was earned).
  auto others = [](const char* e) { return std::string(e) == "GameTypeEndGame" ? 1u : 0u; };
  for (const char* e : events)
    EXPECT_EQ(On(b, [&] { return EventManager::instance()->ListenerCount(e); }), 1u + others(e)) << e;
  On(b, [&] { Ui(b)->PauseGame(); });
  ASSERT_TRUE(Press(b, "InGameUI/PauseMenuPanel/LeaveButton"));
  ASSERT_TRUE(StepUntil([&] { return b.runtime().activeScene().name == "MainMenu" && b.net().InLobby(); }))
      << b.runtime().log().Dump();
  EXPECT_FALSE(Gm(b)->Ingame);
  EXPECT_FALSE(Gm(b)->CanSpawn);
  EXPECT_FALSE(Gm(b)->GameTypeList[1].GameTypeBehaviour->enabled()) << "the mode is off";
  for (const char* e : events)
    EXPECT_EQ(On(b, [&] { return EventManager::instance()->ListenerCount(e); }), others(e)) << e << " after leaving";
  Step(5);
  EXPECT_EQ(On(a, [&] { return a.runtime().FindAllWithTag("Player").size(); }), 0u);
  EXPECT_EQ(a.net().PlayerList().size(), 1u);
}

}  // namespace
}  // namespace sk::test
