// The message catalogue: its table agrees with the handlers, senders cannot send what it does not
// allow, and every peer refuses forged calls — a sender named falsely, a call about another
// player's soldier, a map switch from a peer that is not the master, unknown calls and wrong types.
#include "MatchKit.h"

#include <set>

#include "match/NetMessageCatalogue.h"
#include "ui/InGameUI.h"

using namespace sk;
using namespace sk::test;

TEST(NetMessageCatalogue, TableIsConsistentWithItselfAndTheHandlers) {
  std::set<std::string> names;
  for (const CallEntry& c : NetMessageCatalogue::Calls()) {
    EXPECT_TRUE(names.insert(c.name).second) << "listed twice: " << c.name;
    EXPECT_FALSE(c.host.empty()) << c.name;
    if (c.sender == CallSender::ArgumentIsSender) {
      ASSERT_GE(c.senderArgument, 0) << c.name;
      ASSERT_LT(c.senderArgument, static_cast<int>(c.params.size())) << c.name;
      EXPECT_EQ(c.params[c.senderArgument].type, ValueType::Player) << c.name;
    }
  }
  EXPECT_EQ(names.size(), 22u);
  // Every handler already in the game takes exactly the listed parameters.
  EXPECT_EQ(NetMessageCatalogue::HandlerMismatches(), std::vector<std::string>{});
}

class Catalogue : public MatchScenario {
 protected:
  void SetUp() override {
    MatchScenario::SetUp();
    a = &AddPeer("a");
    b = &AddPeer("b");
    c = &AddPeer("c");
    StartMatch(*a, {b, c});
    ASSERT_TRUE(a->net->IsMasterClient());
  }
  NetView* Match(Peer& p) { return p.gm()->GameManagerNetView.get(); }
  // The local player's record of another peer's player.
  NetPlayer* PlayerOf(Peer& on, Peer& who) { return on.net->FindPlayer(who.net->LocalPlayer()->ActorNumber()); }
  int Refusals(Peer& p, const std::string& call) {
    int n = 0;
    for (const LogEntry& e : p.log().entries())
      n += e.message.find("refused remote call \"" + call + "\"") != std::string::npos ? 1 : 0;
    return n;
  }
  Peer* a = nullptr;
  Peer* b = nullptr;
  Peer* c = nullptr;
};

TEST_F(Catalogue, SendersCanOnlySendWhatTheTableAllows) {
  struct Case {
    std::string name;
    MessageTarget target;
    std::vector<Value> args;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"EndGame", MessageTarget::All, {Value("Red team wins!")}, "target All is not allowed"},
      {"EndGame", MessageTarget::AllBuffered, {Value(int32_t{3})}, "do not match EndGame(string Reason)"},
      {"AddKillFeedEntry", MessageTarget::All, {Value("a"), Value("b")}, "do not match"},
      {"Explode", MessageTarget::All, {}, "not in the message catalogue"},
  };
  for (const Case& k : cases) {
    EXPECT_FALSE(On(*a, [&] { return NetMessageCatalogue::Send(Match(*a), k.name, k.target, k.args); })) << k.name;
    EXPECT_TRUE(a->log().Contains(LogLevel::Error, k.why)) << k.why;
  }
  Settle();
  for (Peer* p : {a, b, c}) EXPECT_EQ(p->gm()->EndGameReason, "") << "nothing was sent";
  // The typed senders go through the same checks.
  EXPECT_FALSE(On(*a, [&] { return NetCalls::LoadNextMap(Match(*a), MessageTarget::Others, "TestMap"); }));
}

TEST_F(Catalogue, EveryPeerRefusesForgedCalls) {
  // Forged chat: b names a as the sender.
  On(*b, [&] { Match(*b)->RPC("AddChatMessage", MessageTarget::All, std::string("I am a"), PlayerOf(*b, *a)); });
  // A map switch from a peer that is not the master.
  On(*b, [&] { Match(*b)->RPC("LoadNextMap", MessageTarget::All, std::string("TestMap")); });
  // Unknown calls and wrong argument types go nowhere either.
  On(*c, [&] { Match(*c)->RPC("Explode", MessageTarget::All); });
  On(*c, [&] { Match(*c)->RPC("AddKillFeedEntry", MessageTarget::All, 1, 2, 3); });
  Settle();
  for (Peer* p : {a, b, c}) {
    SCOPED_TRACE(p->runtime->name());
    EXPECT_EQ(Refusals(*p, "AddChatMessage"), 1);
    EXPECT_TRUE(p->log().Contains("sender #" + std::to_string(b->net->LocalPlayer()->ActorNumber()) +
                                  " is not the player named in the call"));
    EXPECT_EQ(Refusals(*p, "LoadNextMap"), 1);
    EXPECT_TRUE(p->log().Contains("is not the master client"));
    EXPECT_EQ(Refusals(*p, "Explode"), 1);
    EXPECT_EQ(Refusals(*p, "AddKillFeedEntry"), 1);
    EXPECT_FALSE(p->gm()->MapChanged);
    InGameUI* ui = On(*p, [] { return InGameUI::instance(); });
    ASSERT_TRUE(ui && ui->ChatPanel);
    EXPECT_EQ(ui->ChatPanel->ChildCount(), 0u) << "no forged chat line";
  }

  // The honest chat line still runs everywhere.
  On(*b, [&] { NetCalls::AddChatMessage(Match(*b), MessageTarget::All, "hi", b->net->LocalPlayer()); });
  Settle();
  for (Peer* p : {a, b, c}) {
    InGameUI* ui = On(*p, [] { return InGameUI::instance(); });
    EXPECT_EQ(ui->ChatPanel->ChildCount(), 1u) << p->runtime->name();
  }
}

TEST_F(Catalogue, OnlyASoldiersOwnerAndTheRealAttackerAreBelieved) {
  On(*a, [&] { a->gm()->SpawnPlayer("red"); });
  Settle();
  auto soldierOf = [&](Peer& on) -> NetView* {
    for (Entity* e : on.runtime->AllEntities())
      if (e->name() == "RedTeamSoldier") return e->GetComponent<NetView>();
    return nullptr;
  };
  ASSERT_TRUE(soldierOf(*b) && soldierOf(*c));
  const std::string bActor = std::to_string(b->net->LocalPlayer()->ActorNumber());

  // b speaks for a's soldier, and claims a shot it.
  On(*b, [&] {
    NetView* s = soldierOf(*b);
    s->RPC("SyncPlayerTeam", MessageTarget::AllBuffered, Team::blue);
    s->RPC("OnPlayerKilled", MessageTarget::All, std::string("M4"), b->net->LocalPlayer(), false);
    s->RPC("SetThirdPersonWeapon", MessageTarget::AllBuffered, 3, false, 0);
    s->RPC("PlayFootstepSoundNetwork", MessageTarget::Others, std::string("Normal"));
    s->RPC("ApplyPlayerDamage", MessageTarget::All, 100, std::string("M4"), PlayerOf(*b, *a), 1.0f, false);
  });
  Settle();
  for (Peer* p : {a, b, c}) {
    SCOPED_TRACE(p->runtime->name());
    for (const char* call : {"SyncPlayerTeam", "OnPlayerKilled", "SetThirdPersonWeapon"}) {
      EXPECT_EQ(Refusals(*p, call), 1) << call;
    }
    EXPECT_EQ(Refusals(*p, "ApplyPlayerDamage"), 1);
    EXPECT_TRUE(p->log().Contains("sender #" + bActor + " is not the owner of the entity"));
    EXPECT_TRUE(p->log().Contains("sender #" + bActor + " is not the player named in the call"));
  }
  EXPECT_EQ(Refusals(*a, "PlayFootstepSoundNetwork"), 1);  // Others: not run on b itself

  // The same calls from the rightful senders pass the sender rule (their handlers come with the
  // soldier's components; until then the entity's missing host is the only refusal).
  auto count = [](Peer& p, const std::string& text) {
    int n = 0;
    for (const LogEntry& e : p.log().entries()) n += e.message.find(text) != std::string::npos ? 1 : 0;
    return n;
  };
  const int ownerRefusals = count(*c, "is not the owner");
  const int attackerRefusals = count(*c, "is not the player named in the call");
  EXPECT_EQ(attackerRefusals, 1) << "the forged attacker";
  On(*a, [&] { soldierOf(*a)->RPC("SyncPlayerTeam", MessageTarget::AllBuffered, Team::red); });
  On(*b, [&] {
    soldierOf(*b)->RPC("ApplyPlayerDamage", MessageTarget::All, 10, std::string("M4"), b->net->LocalPlayer(), 1.0f,
                       false);
  });
  Settle();
  EXPECT_EQ(count(*c, "is not the owner"), ownerRefusals);
  EXPECT_EQ(count(*c, "is not the player named in the call"), attackerRefusals);
}
