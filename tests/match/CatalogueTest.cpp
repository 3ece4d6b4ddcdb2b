// The message catalogue: its table agrees with the handlers, senders cannot send what it does not
// allow, and every peer refuses forged calls — a sender named falsely, a call about another
// player's soldier, a map switch from a peer that is not the master, unknown calls and wrong types.
#include "MatchKit.h"
#include "player/PlayerStats.h"

#include <set>

#include "match/NetMessageCatalogue.h"
#include "platform/audio/AudioSource.h"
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

// The wire table of the game's remote calls, written out here on its own: every call's name, its
// parameter types in order, the target groups its senders use, the component that runs it and
// who may send it.
TEST(NetMessageCatalogue, RowsAreTheWireTable) {
  using T = MessageTarget;
  using S = CallSender;
  constexpr ValueType I = ValueType::Int, F = ValueType::Float, B = ValueType::Bool, Str = ValueType::String,
                      Tm = ValueType::Byte, P = ValueType::Player, V = ValueType::Vector3;
  struct Row {
    std::string name;
    std::vector<ValueType> params;
    std::set<T> targets;
    std::string host;
    S sender;
    int senderArgument = -1;
  };
  const std::vector<Row> wire = {
      {"EndGame", {Str}, {T::AllBuffered}, "GameManager", S::Anyone},
      {"LoadNextMap", {Str}, {T::All}, "GameManager", S::MasterClient},
      {"AddKillFeedEntry", {Str, Str, Str}, {T::All}, "GameManager", S::Anyone},
      {"AddChatMessage", {Str, P}, {T::All}, "GameManager", S::ArgumentIsSender, 1},
      {"SyncAmbientSoundNetwork", {I}, {T::AllBuffered}, "GameManager", S::Anyone},
      {"SyncInteractableState", {Str, B}, {T::AllBuffered}, "GameManager", S::Anyone},
      {"SyncPlayerTeam", {Tm}, {T::AllBuffered}, "PlayerStats", S::ViewOwner},
      {"ApplyPlayerDamage", {I, Str, P, F, B}, {T::All}, "PlayerStats", S::ArgumentIsSender, 2},
      {"OnPlayerKilled", {Str, P, B}, {T::All}, "PlayerStats", S::ViewOwner},
      {"PlayFootstepSoundNetwork", {Str}, {T::Others}, "PlayerStats", S::ViewOwner},
      {"PlayFXAtPosition", {I, V, V}, {T::All}, "PlayerStats", S::ViewOwner},
      {"SetThirdPersonWeapon", {I, B, I}, {T::AllBuffered}, "PlayerThirdPersonController", S::ViewOwner},
      {"ThirdPersonFireWeapon", {}, {T::All, T::Others}, "PlayerThirdPersonController", S::ViewOwner},
      {"ThirdPersonReload", {}, {T::All}, "PlayerThirdPersonController", S::ViewOwner},
      {"FinishReload", {}, {T::Others}, "PlayerThirdPersonController", S::ViewOwner},
      {"ThirdPersonEnableWeaponIK", {B}, {}, "PlayerThirdPersonController", S::Nobody},
      {"OnThirdPersonDeath", {}, {T::All}, "PlayerThirdPersonController", S::ViewOwner},
      {"OnPlayerEnter", {P, I}, {T::AllBufferedViaServer}, "VehicleStats", S::ArgumentIsSender, 0},
      {"OnPlayerSeatChange", {P, I, I}, {T::AllBufferedViaServer}, "VehicleStats", S::ArgumentIsSender, 0},
      {"OnPlayerExit", {P, I}, {T::AllBufferedViaServer}, "VehicleStats", S::ArgumentIsSenderOrAbsent, 0},
      {"Stryker_Main_Gun_Visuals", {}, {T::All}, "Stryker_Weapons", S::Anyone},
      {"ApplyDamage", {I}, {T::All}, "DestroyableObject", S::Anyone},
  };
  ASSERT_EQ(NetMessageCatalogue::Calls().size(), wire.size());
  for (const Row& row : wire) {
    SCOPED_TRACE(row.name);
    const CallEntry* entry = NetMessageCatalogue::Find(row.name);
    ASSERT_TRUE(entry);
    std::vector<ValueType> params;
    for (const CallParam& p : entry->params) params.push_back(p.type);
    EXPECT_EQ(params, row.params);
    for (uint8_t t = 0; t < net::kMessageTargetCount; ++t)
      EXPECT_EQ(entry->AllowsTarget(static_cast<T>(t)), row.targets.count(static_cast<T>(t)) == 1)
          << net::MessageTargetName(static_cast<T>(t));
    EXPECT_EQ(entry->host, row.host);
    EXPECT_EQ(entry->sender, row.sender) << CallSenderName(entry->sender);
    if (row.sender == S::ArgumentIsSender || row.sender == S::ArgumentIsSenderOrAbsent) {
      EXPECT_EQ(entry->senderArgument, row.senderArgument);
    }
  }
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
  // Refusals of `call` logged on the peer, only those for `why` when it is given.
  int Refusals(Peer& p, const std::string& call, const std::string& why = "") {
    int n = 0;
    for (const LogEntry& e : p.log().entries())
      n += e.message.find("refused remote call \"" + call + "\"") != std::string::npos &&
                   e.message.find(why) != std::string::npos
               ? 1
               : 0;
    return n;
  }
  // The newest soldier as this peer sees it (soldiers go by their players' names).
  NetView* RedSoldierOf(Peer& on) {
    NetView* view = nullptr;
    for (Entity* e : on.runtime->AllEntities())
      if (e->GetComponent<PlayerStats>() && !e->destroyPending()) view = e->GetComponent<NetView>();
    return view;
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
  auto soldierOf = [&](Peer& on) -> NetView* { return RedSoldierOf(on); };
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

// A call the game never sends runs nowhere, not even when the soldier's own owner sends it.
TEST_F(Catalogue, ACallWithoutASenderIsRefusedFromEveryone) {
  On(*a, [&] { a->gm()->SpawnPlayer("red"); });
  Settle();
  ASSERT_TRUE(RedSoldierOf(*b));
  for (const MessageTarget t : {MessageTarget::All, MessageTarget::Others, MessageTarget::AllBuffered})
    EXPECT_FALSE(On(*a, [&] {
      return NetMessageCatalogue::Send(RedSoldierOf(*a), "ThirdPersonEnableWeaponIK", t, {Value(true)});
    })) << net::MessageTargetName(t);
  On(*a, [&] { RedSoldierOf(*a)->RPC("ThirdPersonEnableWeaponIK", MessageTarget::All, true); });
  Settle();
  for (Peer* p : {a, b, c})
    EXPECT_EQ(Refusals(*p, "ThirdPersonEnableWeaponIK", "the game never sends it"), 1) << p->runtime->name();
}

// A peer entering later gets the room's stored calls replayed; each is judged by the peer that
// sent it, not by the one that stored or replays it.
TEST_F(Catalogue, StoredCallsReachALateJoinerJudgedByTheirOriginalSender) {
  On(*a, [&] { a->gm()->SpawnPlayer("red"); });
  Settle();
  ASSERT_TRUE(RedSoldierOf(*b));
  const std::string aActor = std::to_string(a->net->LocalPlayer()->ActorNumber());
  const std::string bActor = std::to_string(b->net->LocalPlayer()->ActorNumber());
  // b speaks for a's soldier (stored by the room all the same); a for its own; b starts a sound.
  On(*b, [&] { RedSoldierOf(*b)->RPC("SyncPlayerTeam", MessageTarget::AllBuffered, Team::blue); });
  On(*a, [&] { NetCalls::SyncPlayerTeam(RedSoldierOf(*a), MessageTarget::AllBuffered, Team::red); });
  On(*b, [&] { NetCalls::SyncAmbientSoundNetwork(Match(*b), MessageTarget::AllBuffered, 2); });
  Settle();

  Peer& d = AddPeer("d");
  Settle();
  Press(d, kBrowser + "/JoinRandomButton");
  ASSERT_TRUE(SettleUntil([&] { return d.net->InRoom() && d.scene() == a->scene(); })) << d.log().Dump();
  Settle(12);
  ASSERT_TRUE(RedSoldierOf(d));
  EXPECT_EQ(Refusals(d, "SyncPlayerTeam", "sender #" + bActor + " is not the owner of the entity"), 1)
      << d.log().Dump();
  EXPECT_EQ(Refusals(d, "SyncPlayerTeam", "sender #" + aActor), 0) << "the owner's own call passes the sender rule";
  // The sound from an ordinary player plays for the newcomer.
  auto* source = d.gm()->GetComponent<AudioSource>();
  ASSERT_TRUE(source->isPlaying());
  EXPECT_EQ(source->clip->name, "Ambient_Radio");
  EXPECT_EQ(Refusals(d, "SyncAmbientSoundNetwork"), 0);
}

// Networked instantiation is deny-by-default too: a peer makes only the templates the table lists,
// and only as the kind it gives them (a player's own, or the room's), also for a later arrival.
TEST_F(Catalogue, OnlyListedTemplatesAreMadeAndAsTheirKind) {
  const int aActor = a->net->LocalPlayer()->ActorNumber();
  a->gm()->VehicleTemplates = {TemplateRef{{}, "Stryker"}};
  struct Case {
    std::string name;
    int owner;
    bool allowed;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"RedTeamSoldier", aActor, true, ""},
      {"BlueTeamSoldier", aActor, true, ""},
      {"NoneTeamSoldier", aActor, true, ""},
      {"RedTeamSoldier", 0, false, "is a player's own, not the room's"},
      {"Stryker", 0, true, ""},
      {"Stryker", aActor, false, "belongs to the room, not to a player"},
      {"InGameUI", aActor, false, "is not a networked template"},
      {"ServerListEntry", 0, false, "is not a networked template"},
  };
  for (const Case& k : cases) {
    std::string why;
    const bool allowed = On(*a, [&] {
      return NetMessageCatalogue::AllowsInstantiation(*a->runtime, IncomingInstantiation{k.name, k.owner, aActor},
                                                      why);
    });
    EXPECT_EQ(allowed, k.allowed) << k.name << " owner " << k.owner;
    EXPECT_NE(why.find(k.why), std::string::npos) << why;
  }
  a->gm()->VehicleTemplates.clear();

  // The sender's side refuses an unlisted template before it leaves.
  EXPECT_FALSE(On(*a, [&] {
    return NetMessageCatalogue::Spawn(*a->runtime, NetTemplate::Soldier, "InGameUI", Vector3(), Quaternion());
  }));
  EXPECT_TRUE(a->log().Contains(LogLevel::Error, "\"InGameUI\" is not a networked template named by"));

  // The master makes a soldier as a room object: nobody else takes it, nor does a later arrival.
  On(*a, [&] { a->net->InstantiateRoomObject("RedTeamSoldier", Vector3(), Quaternion()); });
  Settle();
  Peer& d = AddPeer("d");
  Settle();
  Press(d, kBrowser + "/JoinRandomButton");
  ASSERT_TRUE(SettleUntil([&] { return d.net->InRoom() && d.scene() == a->scene(); })) << d.log().Dump();
  Settle(4);
  EXPECT_TRUE(RedSoldierOf(*a)) << "made on the master itself";
  for (Peer* p : {b, c, &d}) {
    SCOPED_TRACE(p->runtime->name());
    EXPECT_FALSE(RedSoldierOf(*p));
    EXPECT_TRUE(p->log().Contains(LogLevel::Warning, "refused networked instantiation of \"RedTeamSoldier\" from actor " +
                                                         std::to_string(aActor)));
  }
}
