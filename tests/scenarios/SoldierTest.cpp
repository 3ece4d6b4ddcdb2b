// The soldier on three peers (Ann the master, Bob, Cid) and a late joiner (Dan), on the test map:
// walking seen by the others, falls, deaths and their credit, damage rules, world triggers, the
// third-person body.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "ModeKit.h"
#include "match/EventManager.h"
#include "match/KillsDeathsExtensions.h"
#include "match/NetMessageCatalogue.h"
#include "platform/anim/Animator.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/AudioSystem.h"
#include "platform/graphics/Renderer.h"
#include "platform/input/InputSystem.h"
#include "platform/physics/CharacterController.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ui/Text.h"
#include "player/PlayerMovementController.h"
#include "player/PlayerStats.h"
#include "player/PlayerThirdPersonController.h"
#include "player/Trigger.h"
#include "server/Room.h"
#include "ui/ScoreBoardEntry.h"

namespace sk::test {

namespace {

class SoldierTest : public ModeScenario {
 protected:
  // Ann makes a room of `mode` on the test map, Bob and Cid join from the list; all spawn.
  void StartMatch(const std::string& mode) {
    a = &AddPeer("Ann");
    b = &AddPeer("Bob");
    c = &AddPeer("Cid");
    CreateRoom(*a, mode, 10, "Proving");
    JoinFromList(*b);
    JoinFromList(*c);
    // On a slow line the spawn menu may come up a few frames after the mode runs.
    for (BotPeer* p : {a, b, c})
      ASSERT_TRUE(StepUntil([&] { return PressSpawn(*p); }, 120)) << p->name() << "\n" << p->runtime().log().Dump();
    Step(30);
    for (BotPeer* p : {a, b, c}) ASSERT_TRUE(Own(*p)) << p->name() << "\n" << p->runtime().log().Dump();
    ASSERT_TRUE(StepUntil([&] { return CopiesEverywhere(); }));
  }
  bool CopiesEverywhere() {
    for (BotPeer* on : {a, b, c})
      for (BotPeer* whose : {a, b, c})
        if (!Soldier(*on, *whose)) return false;
    return true;
  }
  static Entity* Own(BotPeer& p) {
    NetPlayer* me = p.net().LocalPlayer();
    return me && me->TagObject && !me->TagObject->destroyPending() ? me->TagObject.get() : nullptr;
  }
  static Entity* Soldier(BotPeer& on, BotPeer& whose) {
    auto all = SoldiersNamed(on, whose.net().LocalPlayer()->NickName());
    return all.empty() ? nullptr : all.back();
  }
  static PlayerStats* Stats(BotPeer& on, BotPeer& whose) {
    Entity* e = Soldier(on, whose);
    return e ? e->GetComponent<PlayerStats>() : nullptr;
  }
  // Footstep calls a peer ran (only Ann walks in these tests).
  int FootstepCalls(BotPeer& on, const std::string& type) const {
    return m_heard.Count(on, Call("PlayFootstepSoundNetwork", type.empty() ? "" : "(" + type + ")"));
  }
  // Stands the player's own soldier at a place of the map, facing +z; its copies snap there.
  void PlaceAt(BotPeer& p, const Vector3& at) {
    On(p, [&] { Own(p)->transform()->SetPosition(at); });
    Step(20);
  }
  static InputSystem& Keys(BotPeer& p) { return p.runtime().Service<InputSystem>(); }
  void Hold(BotPeer& p, KeyCode key) { Keys(p).PressKey(key); }
  void Release(BotPeer& p, KeyCode key) { Keys(p).ReleaseKey(key); }
  void Tap(BotPeer& p, KeyCode key) {
    Hold(p, key);
    Step();
    Release(p, key);
    Step();
  }
  static NetPlayer* PlayerOn(BotPeer& on, BotPeer& who) {
    return on.net().FindPlayer(who.net().LocalPlayer()->ActorNumber());
  }
  static int Kills(BotPeer& on, BotPeer& who) { return KillsDeathsExtensions::GetKills(PlayerOn(on, who)); }
  static int Deaths(BotPeer& on, BotPeer& who) { return KillsDeathsExtensions::GetDeaths(PlayerOn(on, who)); }
  int KillEvents(BotPeer& p) const { return m_heard.Count(p, BusEvent("OnPlayerKilled")); }
  // `shooter` hits `victim` as a shot would: through the victim's copy on the shooter's peer.
  void Hit(BotPeer& shooter, BotPeer& victim, int dmg, float mod = 1, const std::string& source = "M4") {
    On(shooter, [&] {
      NetCalls::ApplyPlayerDamage(Soldier(shooter, victim)->GetComponent<NetView>(), MessageTarget::All, dmg, source,
                                  shooter.net().LocalPlayer(), mod, false);
    });
  }
  const std::string kAnn = "Ann", kBob = "Bob", kCid = "Cid";
  BotPeer* a = nullptr;
  BotPeer* b = nullptr;
  BotPeer* c = nullptr;
};

TEST_F(SoldierTest, AWalkIsSeenSmoothlyOneDelayBehindWithFootstepsOnTheOthers) {
  StartMatch("DM");
  PlaceAt(*a, {0, 0.05f, -10});
  m_heard.Clear();
  std::deque<Vector3> history;
  float worstLag[2] = {0, 0}, worstStep[2] = {0, 0};
  Vector3 last[2] = {Soldier(*b, *a)->transform()->position(), Soldier(*c, *a)->transform()->position()};
  Hold(*a, KeyCode::W);
  for (int f = 0; f < 180; ++f) {
    Step();
    history.push_back(Own(*a)->transform()->position());
    for (int i = 0; i < 2; ++i) {
      const Vector3 seen = Soldier(i == 0 ? *b : *c, *a)->transform()->position();
      if (f > 30) worstLag[i] = std::max(worstLag[i], (seen - history[history.size() - 1 - 6]).magnitude());
      worstStep[i] = std::max(worstStep[i], (seen - last[i]).magnitude());
      last[i] = seen;
    }
  }
  Release(*a, KeyCode::W);
  EXPECT_GT(Own(*a)->transform()->position().z, 5) << "Ann walked";
  for (int i = 0; i < 2; ++i) {
    EXPECT_LT(worstLag[i], 0.5f) << "copy " << i << " within half a unit of where Ann was 0.1 s before";
    EXPECT_LT(worstStep[i], 0.5f) << "copy " << i << " moved smoothly";
  }
  Step(60);
  for (BotPeer* p : {b, c})
    EXPECT_LT((Soldier(*p, *a)->transform()->position() - Own(*a)->transform()->position()).magnitude(), 0.1f);
  EXPECT_GT(FootstepCalls(*b, "Normal"), 5);
  EXPECT_GT(FootstepCalls(*c, "Normal"), 5);
  EXPECT_EQ(FootstepCalls(*a, ""), 0) << "footstep calls go to the others";
  EXPECT_GT(b->runtime().Service<AudioSystem>().Count("Step_Concrete1") +
                b->runtime().Service<AudioSystem>().Count("Step_Concrete2") +
                b->runtime().Service<AudioSystem>().Count("Step_Concrete3") +
                b->runtime().Service<AudioSystem>().Count("Step_Concrete4"),
            5);

  // Through the water: the wading sound, here and there.
  PlaceAt(*a, {30, 0.05f, -4});
  Hold(*a, KeyCode::W);
  Step(60);
  Release(*a, KeyCode::W);
  EXPECT_TRUE(Own(*a)->GetComponent<PlayerMovementController>()->InWater || Own(*a)->transform()->position().z > 3);
  EXPECT_GT(FootstepCalls(*b, "Water"), 0);
  EXPECT_GT(b->runtime().Service<AudioSystem>().Count("Water"), 0);
}

TEST_F(SoldierTest, FallsHurtFromTwelveKillFromFifteenAndTheSoldierComesBackOnce) {
  StartMatch("DM");
  auto stepOff = [&](float x, float top, bool crouched) {
    PlaceAt(*a, {x, top + 0.05f, 0});
    if (crouched) Hold(*a, KeyCode::C);
    Step(10);
    Hold(*a, KeyCode::W);
    Step(40);
    Release(*a, KeyCode::W);
    Step(90);
    if (crouched) Release(*a, KeyCode::C);
    Step(10);
  };
  stepOff(-20, 12, false);
  EXPECT_EQ(Stats(*a, *a)->PlayerHealth, 16) << a->runtime().log().Dump();
  EXPECT_EQ(Stats(*b, *a)->PlayerHealth, 16);
  EXPECT_EQ(TextOf(Ui(*a)->PlayerHealthText), "16");
  stepOff(-30, 10, false);
  EXPECT_EQ(Stats(*a, *a)->PlayerHealth, 16) << "ten units hurt nobody";
  stepOff(-10, 15, true);
  EXPECT_EQ(Stats(*a, *a)->PlayerHealth, 16) << "a crouched soldier starts no fall";
  EXPECT_GT(Own(*a)->transform()->position().z, 2) << "it did walk off";

  EXPECT_TRUE(m_heard.HeardOnEach({a, b, c}, Call("OnPlayerKilled"), 0)) << "no fall so far killed";

  stepOff(-10, 15, false);
  Step(10);
  EXPECT_TRUE(m_heard.HeardOnEach({a, b, c}, FeedLine("Ann [Falling] Ann")));
  EXPECT_TRUE(m_heard.HeardOnEach({a, b, c}, Call("OnPlayerKilled", "(Falling, #" + std::to_string(a->net().LocalPlayer()->ActorNumber()) + ", True)")));
  for (BotPeer* p : {a, b, c}) {
    EXPECT_EQ(Deaths(*p, *a), 1) << p->name();
    EXPECT_EQ(Kills(*p, *a), 0) << p->name();
  }
  EXPECT_FALSE(Stats(*b, *a)->isAlive);
  StepSeconds(5.5f);
  // One respawn, raised on Ann's peer alone; one new soldier named Ann on every peer.
  EXPECT_TRUE(m_heard.HeardOnEach({a}, BusEvent("OnPlayerRespawn")));
  EXPECT_TRUE(m_heard.HeardOnEach({b, c}, BusEvent("OnPlayerRespawn"), 0));
  for (BotPeer* p : {a, b, c}) {
    auto named = SoldiersNamed(*p, kAnn);
    ASSERT_EQ(named.size(), 1u) << p->name();
    EXPECT_EQ(named[0]->GetComponent<PlayerStats>()->PlayerHealth, 100) << p->name();
    EXPECT_TRUE(named[0]->GetComponent<PlayerStats>()->isAlive) << p->name();
  }
}

TEST_F(SoldierTest, SuicideInTestCountsADeathAndBringsTheSpawnMenuBack) {
  StartMatch("Test");
  Tap(*a, KeyCode::P);
  Step(10);
  EXPECT_TRUE(m_heard.HeardOnEach({a, b, c}, FeedLine("Ann [World] Ann")));
  for (BotPeer* p : {a, b, c}) {
    EXPECT_EQ(Deaths(*p, *a), 1);
    EXPECT_EQ(Kills(*p, *a), 0);
  }
  EXPECT_FALSE(Gm(*a)->IsAlive);
  EXPECT_FALSE(Shown(Ui(*a)->PlayerHUDPanel));
  StepSeconds(5.5f);
  EXPECT_TRUE(Shown(Ui(*a)->DMSpawnMenu));
  for (BotPeer* p : {a, b, c}) EXPECT_TRUE(SoldiersNamed(*p, kAnn).empty()) << p->name() << ": the body is gone";
}

TEST_F(SoldierTest, KillsAreCreditedOncePerLifeAndNeverLost) {
  StartMatch("DM");
  // Bob shoots Ann dead.
  Hit(*b, *a, 100);
  Step(10);
  for (BotPeer* p : {a, b, c}) {
    EXPECT_EQ(Kills(*p, *b), 1) << p->name();
    EXPECT_EQ(Deaths(*p, *a), 1) << p->name();
  }
  EXPECT_TRUE(m_heard.HeardOnEach({a, b, c}, FeedLine("Bob [M4] Ann")));
  EXPECT_TRUE(m_heard.HeardOnEach({b}, BusEvent("OnPlayerKilled")));
  EXPECT_TRUE(m_heard.HeardOnEach({a, c}, BusEvent("OnPlayerKilled"), 0));
  StepSeconds(5.5f);
  ASSERT_TRUE(Soldier(*b, *a) && Soldier(*c, *a) && Stats(*a, *a)->isAlive);

  // Bob and Cid both send fatal damage in one frame: both messages reach every peer, yet one
  // death, one feed line, one kill.
  m_heard.Clear();
  Hit(*b, *a, 100);
  Hit(*c, *a, 100);
  Step(10);
  EXPECT_TRUE(m_heard.HeardOnEach({a, b, c}, Call("ApplyPlayerDamage"), 2));
  EXPECT_TRUE(m_heard.HeardOnEach({a, b, c}, Call("OnPlayerKilled")));
  EXPECT_TRUE(m_heard.HeardOnEach({a, b, c}, Call("AddKillFeedEntry")));
  for (BotPeer* p : {a, b, c}) {
    EXPECT_EQ(Deaths(*p, *a), 2) << p->name();
    EXPECT_EQ(Kills(*p, *b) + Kills(*p, *c), 2) << p->name();
    EXPECT_EQ(m_heard.Count(*p, FeedLine("Bob [M4] Ann")) + m_heard.Count(*p, FeedLine("Cid [M4] Ann")), 1)
        << p->name();
  }
  EXPECT_EQ(KillEvents(*b) + KillEvents(*c), 1) << "the credited killer's peer alone hears of it";
  EXPECT_EQ(KillEvents(*a), 0);
  StepSeconds(5.5f);

  // Two victims' peers credit Bob at once: both kills count.
  const int before = Kills(*a, *b);
  m_heard.Clear();
  Hit(*b, *a, 100);
  Hit(*b, *c, 100);
  Step(10);
  for (BotPeer* p : {a, b, c}) EXPECT_EQ(Kills(*p, *b), before + 2) << p->name();
  EXPECT_TRUE(m_heard.HeardOnEach({b}, BusEvent("OnPlayerKilled"), 2));
  EXPECT_TRUE(m_heard.HeardOnEach({a, b, c}, FeedLine("Bob [M4] Ann")));
  EXPECT_TRUE(m_heard.HeardOnEach({a, b, c}, FeedLine("Bob [M4] Cid")));
}

// Every player on a poor line of his own (5 % of packets lost, 40 ± 20 ms each way): walking, a
// kill and the scoreboards still come out the same on every peer. A few seeds, a few ways for the
// packets to fall (one of them once let a player into the room before its map was known).
class SoldierOnLossyLines : public SoldierTest, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(SoldierOnLossyLines, EveryPeerEndsTheSame) {
  UseSeed(GetParam());
  for (const std::string& name : {kAnn, kBob, kCid}) SetLink(name, {20, 40, 0.05f, 0});
  StartMatch("DM");
  for (BotPeer* p : {a, b, c}) EXPECT_GE(p->net().lastRoundTripMs(), 40) << p->name() << " is on the slow line";
  PlaceAt(*a, {0, 0.05f, -10});
  Step(30);
  // While Ann walks, each copy shows a place she really was, at most half a second before: it may
  // wait for a late update, never invent a pose or fall further behind.
  std::deque<Vector3> track;
  float worstOffTrack[2] = {0, 0};
  Hold(*a, KeyCode::W);
  for (int f = 0; f < 120; ++f) {
    Step();
    track.push_back(Own(*a)->transform()->position());
    if (track.size() > 30) track.pop_front();
    if (f < 30) continue;
    for (int i = 0; i < 2; ++i) {
      const Vector3 seen = Soldier(i == 0 ? *b : *c, *a)->transform()->position();
      float nearest = 1e9f;
      for (size_t k = 0; k + 6 < track.size(); ++k) nearest = std::min(nearest, (seen - track[k]).magnitude());
      worstOffTrack[i] = std::max(worstOffTrack[i], nearest);
    }
  }
  Release(*a, KeyCode::W);
  EXPECT_GT(Own(*a)->transform()->position().z, 0) << "Ann walked";
  for (int i = 0; i < 2; ++i)
    EXPECT_LT(worstOffTrack[i], 0.5f) << "copy " << i << " within half a unit of where Ann was 0.1 to 0.5 s before";
  // A lost last update heals with the next whole pose that gets through (one goes each second).
  auto offBy = [&](BotPeer& p) {
    return (Soldier(p, *a)->transform()->position() - Own(*a)->transform()->position()).magnitude();
  };
  StepUntil([&] { return offBy(*b) < 0.1f && offBy(*c) < 0.1f; }, 210);
  for (BotPeer* p : {b, c}) EXPECT_LT(offBy(*p), 0.1f) << p->name() << " sees Ann where she stopped";

  // Bob kills Cid, then Cid (back again) kills Ann.
  Hit(*b, *c, 100);
  Step(60);
  StepSeconds(5.5f);
  ASSERT_TRUE(Own(*c) && Soldier(*a, *c) && Soldier(*b, *c));
  Hit(*c, *a, 100);
  Step(60);
  EXPECT_TRUE(m_heard.HeardOnEach({a, b, c}, FeedLine("Bob [M4] Cid")));
  EXPECT_TRUE(m_heard.HeardOnEach({a, b, c}, FeedLine("Cid [M4] Ann")));
  EXPECT_TRUE(m_heard.HeardOnEach({b, c}, BusEvent("OnPlayerKilled")));
  EXPECT_TRUE(m_heard.HeardOnEach({a}, BusEvent("OnPlayerKilled"), 0));

  // Every scoreboard, row by row: name, score, kills, deaths.
  auto board = [&](BotPeer& p) {
    std::vector<std::string> rows;
    for (Transform* row : Ui(p)->DeatMatchScoreBoardEntryAnchor->children())
      if (auto* e = row->entity()->GetComponent<ScoreBoardEntry>(); e && !row->entity()->destroyPending())
        rows.push_back(TextOf(e->PlayerNameText) + " " + TextOf(e->PlayerScoreText) + " " +
                       TextOf(e->PlayerKillsText) + " " + TextOf(e->PlayerDeathsText));
    return rows;
  };
  for (BotPeer* p : {a, b, c}) Hold(*p, KeyCode::Tab);
  Step(3);
  const std::vector<std::string> want = {"Ann 0 0 1", "Bob 0 1 0", "Cid 0 1 1"};
  for (BotPeer* p : {a, b, c}) EXPECT_EQ(board(*p), want) << p->name();
}

INSTANTIATE_TEST_SUITE_P(Runs, SoldierOnLossyLines, ::testing::Values(100, 6, 30),
                         [](const ::testing::TestParamInfo<uint64_t>& info) { return "Seed" + std::to_string(info.param); });

TEST_F(SoldierTest, DamageIsJudgedAlikeOnEveryCopy) {
  StartMatch("DM");
  struct Case {
    int dmg;
    float mod;
    int health;  // after the hit, from 100 before
  } cases[] = {{30, 1.5f, 55}, {25, 0.5f, 88}, {-50, 1, 100}, {10, NAN, 100}, {10, -1, 100}, {10, INFINITY, 100}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.dmg) + " x " + std::to_string(k.mod));
    for (BotPeer* p : {a, b, c}) Stats(*p, *a)->PlayerHealth = 100;
    Hit(*b, *a, k.dmg, k.mod);
    Step(5);
    for (BotPeer* p : {a, b, c}) EXPECT_EQ(Stats(*p, *a)->PlayerHealth, k.health) << p->name();
  }
  // A huge factor is held at 10; self-inflicted damage counts only from the soldier's own player.
  for (BotPeer* p : {a, b, c}) Stats(*p, *a)->PlayerHealth = 100;
  On(*b, [&] {
    NetCalls::ApplyPlayerDamage(Soldier(*b, *a)->GetComponent<NetView>(), MessageTarget::All, 5, "Grenade",
                                b->net().LocalPlayer(), 1, true);
  });
  Step(5);
  for (BotPeer* p : {a, b, c}) EXPECT_EQ(Stats(*p, *a)->PlayerHealth, 100) << p->name();
  Hit(*b, *a, 9, 1000);
  Step(5);
  for (BotPeer* p : {a, b, c}) EXPECT_EQ(Stats(*p, *a)->PlayerHealth, 10) << p->name();
}

TEST_F(SoldierTest, MinesHurtZonesAndTheUseTrigger) {
  StartMatch("DM");
  PlaceAt(*a, {40, 0.05f, -3});
  Hold(*a, KeyCode::W);
  Step(40);
  Release(*a, KeyCode::W);
  Step(10);
  EXPECT_TRUE(m_heard.HeardOnEach({a, b, c}, FeedLine("Ann [Mine] Ann")));
  for (BotPeer* p : {a, b, c}) {
    int effects = 0;
    for (Entity* e : p->runtime().AllEntities())
      if (e->name() == "MineExplosion" && (e->transform()->position() - Vector3(40, 0, 0)).magnitude() < 2) ++effects;
    EXPECT_EQ(effects, 1) << p->name() << ": effect 0 where Ann stepped";
  }
  StepSeconds(5.5f);
  ASSERT_TRUE(Own(*a));

  // The harmless zone first, then the deadly one.
  PlaceAt(*a, {56, 0.05f, 0});
  EXPECT_EQ(Stats(*a, *a)->PlayerHealth, 100);
  EXPECT_TRUE(m_heard.HeardOnEach({a, b, c}, FeedLine("Ann [HurtTrigger] Ann"), 0));
  PlaceAt(*a, {50, 0.05f, 0});
  Step(10);
  EXPECT_TRUE(m_heard.HeardOnEach({a, b, c}, FeedLine("Ann [HurtTrigger] Ann")));
  StepSeconds(5.5f);
  ASSERT_TRUE(Own(*a));

  // Ann uses the radio: it plays everywhere, she scores 5, nobody can use it again.
  PlaceAt(*a, {62, 0.05f, 0});
  EXPECT_EQ(TextOf(Ui(*a)->PlayerUseText), "Press F to play the radio");
  Tap(*a, KeyCode::F);
  Step(10);
  for (BotPeer* p : {a, b, c}) {
    EXPECT_EQ(PlayerOn(*p, *a)->GetScore(), 5) << p->name();
    EXPECT_TRUE(p->runtime().Find("Zones/Radio")->GetComponent<Trigger>()->Triggered) << p->name();
    AudioSource* ambient = Gm(*p)->AmbientAudioSource.get();
    ASSERT_TRUE(ambient && ambient->clip) << p->name();
    EXPECT_EQ(ambient->clip->name, "Ambient_Radio") << p->name();
  }
  EXPECT_EQ(TextOf(Ui(*a)->PlayerUseText), "");
  // Nobody else writes Ann's score or deaths; only +1 on her kills is anyone's to give.
  On(*b, [&] { PlayerOn(*b, *a)->SetCustomProperties({{"score", Value(int32_t{9999})}, {"deaths", Value(int32_t{0})}}); });
  On(*b, [&] { PlayerOn(*b, *a)->AddCustomProperty("kills", 5); });
  Step(10);
  for (BotPeer* p : {a, b, c}) {
    EXPECT_EQ(PlayerOn(*p, *a)->GetScore(), 5) << p->name();
    EXPECT_EQ(Deaths(*p, *a), 2) << p->name();
    EXPECT_EQ(Kills(*p, *a), 0) << p->name();
  }
  PlaceAt(*b, {62, 0.05f, 0});
  EXPECT_EQ(TextOf(Ui(*b)->PlayerUseText), "");
  Tap(*b, KeyCode::F);
  Step(10);
  EXPECT_EQ(PlayerOn(*a, *b)->GetScore(), 0);
  EXPECT_TRUE(m_heard.HeardOnEach({a, b, c}, Call("SyncInteractableState", "(Radio, True)")))
      << "Ann's use ran once everywhere; Bob's ran nowhere";

  // Ann leaves; a later arrival still finds the radio used.
  a->net().LeaveRoom();
  Step(30);
  BotPeer& d = AddPeer("Dan");
  JoinFromList(d);
  Step(30);
  EXPECT_TRUE(d.runtime().Find("Zones/Radio")->GetComponent<Trigger>()->Triggered);
}

TEST_F(SoldierTest, TheBodyCarriesTheAimHidesFromItsOwnerAndFallsAtDeath) {
  StartMatch("DM");
  auto* own = Own(*a)->FindChild("ThirdPersonBody")->GetComponent<PlayerThirdPersonController>();
  auto* seen = Soldier(*b, *a)->FindChild("ThirdPersonBody")->GetComponent<PlayerThirdPersonController>();
  // Ann looks up.
  for (int i = 0; i < 20; ++i) {
    Keys(*a).MoveMouseBy({0, 20});
    Step();
  }
  Step(120);
  const float aim = own->PlayerThirdPersonAnimator->GetFloat("Aim");
  EXPECT_GT(std::fabs(aim), 0.1f) << "Ann's pitch makes an aim";
  EXPECT_NEAR(seen->SyncedAimangle, aim, 1e-3f);
  EXPECT_NEAR(seen->PlayerThirdPersonAnimator->GetFloat("Aim"), aim, 0.05f);

  for (const Ref<Renderer>& r : own->ThirdPersonRenderers) EXPECT_FALSE(r->isVisible());
  for (const Ref<Collider>& col : own->PlayerThirdPersonColliders) EXPECT_FALSE(col->enabled());
  for (const Ref<Renderer>& r : seen->ThirdPersonRenderers) EXPECT_TRUE(r->isVisible());
  for (const Ref<Collider>& col : seen->PlayerThirdPersonColliders) EXPECT_TRUE(col->isActiveAndEnabled());
  EXPECT_GE(seen->PlayerThirdPersonColliders.size(), 8u);
  EXPECT_FALSE(seen->ThirdPersonModelCollider->enabled());

  Hit(*c, *a, 100);
  Step(30);
  for (BotPeer* p : {b, c}) {
    auto* body = Soldier(*p, *a)->FindChild("ThirdPersonBody")->GetComponent<PlayerThirdPersonController>();
    EXPECT_EQ(body->PlayerThirdPersonAnimator->GetCurrentAnimatorStateInfo(0).name, "Dying") << p->name();
    EXPECT_TRUE(body->ThirdPersonModelCollider->enabled()) << p->name();
    EXPECT_FALSE(body->ThirdPersonModelRigidbody->isKinematic) << p->name();
  }
  EXPECT_FALSE(Own(*a)->GetComponent<CharacterController>()->enabled()) << "the ragdoll does not fight the capsule";
  for (const Ref<Renderer>& r : own->ThirdPersonRenderers) EXPECT_FALSE(r->isVisible()) << "hidden even in death";
}


TEST_F(SoldierTest, TheWeaponInHandIsStoredOncePerSoldierAndBadIdsAreIgnored) {
  StartMatch("DM");
  auto body = [](Entity* soldier) {
    return soldier->FindChild("ThirdPersonBody")->GetComponent<PlayerThirdPersonController>();
  };
  PlayerThirdPersonController* mine = body(Own(*a));
  for (int weapon : {0, 1, 2}) {
    On(*a, [&] { mine->SendThirdPersonWeapon(weapon, false, 0); });
    Step(5);
  }
  const std::string model = Gm(*a)->AllGameWeapons[2].ThirdPersonTemplate.name;
  const int bodyView = mine->ThirdPersonNetView->viewId();
  auto storedWeaponCalls = [&] {
    int n = 0;
    for (const auto& e : m_server->Rooms().front()->cache())
      n += e.kind == server::Room::CachedEvent::Kind::Call && e.viewId == bodyView ? 1 : 0;
    return n;
  };
  EXPECT_EQ(storedWeaponCalls(), 1) << "the room keeps the latest weapon of the body only";
  ASSERT_TRUE(mine->ThirdPersonWorldWeapon);
  EXPECT_FALSE(mine->ThirdPersonWorldWeapon->activeSelf()) << "the owner never sees his own model";
  auto holds = [&](BotPeer& on) {
    PlayerThirdPersonController* seen = body(Soldier(on, *a));
    int models = 0;
    for (Transform* t : seen->ThirdPersonWeaponHolder->children()) models += t->entity()->destroyPending() ? 0 : 1;
    return std::pair{seen->ThirdPersonWorldWeapon ? seen->ThirdPersonWorldWeapon->name() : std::string(), models};
  };
  EXPECT_EQ(holds(*b), std::pair(model, 1));

  // B's copy holds the model's grip with its left hand, and keeps holding it as A walks on.
  auto leftHandGoal = [&] {
    return body(Soldier(*b, *a))->PlayerThirdPersonAnimator->GetIKPosition(AvatarIKGoal::LeftHand);
  };
  Entity* grip = body(Soldier(*b, *a))->ThirdPersonWorldWeapon->FindChild("LeftHand");
  ASSERT_TRUE(grip);
  EXPECT_LT((leftHandGoal() - grip->transform()->position()).magnitude(), 0.05f);
  const Vector3 before = leftHandGoal();
  On(*a, [&] { Own(*a)->transform()->SetPosition(Own(*a)->transform()->position() + Vector3(3, 0, 0)); });
  Step(30);
  EXPECT_NEAR(leftHandGoal().x - before.x, 3, 0.3f);

  // Ids from the wire outside the catalogue change nothing, here or there.
  On(*a, [&] { mine->SendThirdPersonWeapon(999, false, 0); });
  On(*a, [&] { mine->SendThirdPersonWeapon(-1, false, 0); });
  Step(5);
  EXPECT_EQ(holds(*b), std::pair(model, 1));
  EXPECT_TRUE(b->runtime().log().Contains(LogLevel::Warning, "weapon 999 has no third-person model"));

  // A later arrival ends with the current model (and every soldier's team through the root view).
  On(*a, [&] { mine->SendThirdPersonWeapon(2, false, 0); });
  Step(5);
  BotPeer& d = AddPeer("Dan");
  JoinFromList(d);
  Step(30);
  EXPECT_EQ(holds(d), std::pair(model, 1));
  for (BotPeer* whose : {a, b, c}) EXPECT_EQ(Stats(d, *whose)->PlayerTeam, Team::none) << whose->name();
  EXPECT_EQ(Soldier(d, *a)->GetComponent<PlayerStats>()->PlayerNameText->text, "<color=red>Ann</color>");
}

TEST_F(SoldierTest, ASkinPaintsOnlyTheModelOfItsOwnWeapon) {
  StartMatch("DM");
  PlayerThirdPersonController* mine = Own(*a)->FindChild("ThirdPersonBody")->GetComponent<PlayerThirdPersonController>();
  PlayerThirdPersonController* seen =
      Soldier(*b, *a)->FindChild("ThirdPersonBody")->GetComponent<PlayerThirdPersonController>();
  auto texture = [&] {
    Entity* model = seen->ThirdPersonWorldWeapon.get();
    auto meshes = PlayerThirdPersonController::FindEntitiesWithTagUnderParent(model ? model->transform() : nullptr,
                                                                             "SkinMesh");
    if (meshes.empty()) return std::string("<no skin mesh>");
    const Texture* t = meshes[0]->GetComponent<Renderer>()->material.mainTexture;
    return t ? t->name : std::string();
  };
  // Skin 1 dresses the M4 (weapon 0), skin 3 the AK (weapon 1).
  On(*a, [&] { mine->SendThirdPersonWeapon(0, true, 1); });
  Step(10);
  EXPECT_EQ(texture(), "Skin_M4_Desert");
  On(*a, [&] { mine->SendThirdPersonWeapon(0, true, 3); });
  Step(10);
  EXPECT_NE(texture(), "Skin_AK_Rust") << "a skin of another weapon paints nothing";
  EXPECT_TRUE(b->runtime().log().Contains(LogLevel::Warning, "skin 3 is not a skin of weapon 0"));
  On(*a, [&] { mine->SendThirdPersonWeapon(1, true, 3); });
  Step(10);
  EXPECT_EQ(texture(), "Skin_AK_Rust");
  // Two changes in one frame: the first call's skin is for the first call's model, which the
  // second replaced; the second's bad id is only a log line.
  On(*a, [&] { mine->SendThirdPersonWeapon(1, true, 3); });
  On(*a, [&] { mine->SendThirdPersonWeapon(1, true, 99999); });
  Step(10);
  EXPECT_EQ(texture(), "") << "the new model keeps its own texture";
  EXPECT_TRUE(b->runtime().log().Contains(LogLevel::Warning, "skin 99999 is not a skin of weapon 1"));
}

// One soldier alone on the test map, for the movement's guards.
class SoldierAloneTest : public SoldierTest {
 protected:
  void StartAlone() {
    a = &AddPeer("Ann");
    CreateRoom(*a, "DM", 10, "Proving");
    ASSERT_TRUE(PressSpawn(*a));
    Step(30);
    ASSERT_TRUE(Own(*a));
  }
  PlayerMovementController* Move() { return Own(*a)->GetComponent<PlayerMovementController>(); }
  int Footsteps() {
    auto& audio = a->runtime().Service<AudioSystem>();
    return audio.Count("Step_Concrete1") + audio.Count("Step_Concrete2") + audio.Count("Step_Concrete3") +
           audio.Count("Step_Concrete4");
  }
};

TEST_F(SoldierAloneTest, MovementGuardsSlidesLeansAndSilentSteps) {
  StartAlone();
  // A flat "Slide" surface has no downhill: the soldier walks across it.
  PlaceAt(*a, {20, 0.25f, -2});
  const float z0 = Own(*a)->transform()->position().z;
  Hold(*a, KeyCode::W);
  Step(60);
  Release(*a, KeyCode::W);
  EXPECT_GT(Own(*a)->transform()->position().z - z0, 4) << "not stuck on the flat Slide floor";

  // Steeper than the slope limit: it slides down to the ground.
  PlaceAt(*a, {10, 7, 0});
  Step(180);
  EXPECT_LT(Own(*a)->transform()->position().y, 1.5f);

  // Both lean keys lean left; Left Shift suppresses both.
  Hold(*a, KeyCode::Q);
  Hold(*a, KeyCode::E);
  Step(30);
  EXPECT_NEAR(Move()->currentLeanAngle(), 20, 1e-3f);
  Hold(*a, KeyCode::LeftShift);
  Step(30);
  EXPECT_NEAR(Move()->currentLeanAngle(), 0, 1e-3f);
  for (KeyCode k : {KeyCode::Q, KeyCode::E, KeyCode::LeftShift}) Release(*a, k);

  // A soldier who cannot move gathers no fall speed while he waits.
  PlaceAt(*a, {0, 0.05f, -10});
  Gm(*a)->IsAlive = false;
  StepSeconds(2);
  EXPECT_FALSE(Move()->isGrounded());
  Gm(*a)->IsAlive = true;
  Step(2);
  EXPECT_GT(Move()->velocity().y, -5) << "no speed built up over two seconds";
  Step(10);
  EXPECT_TRUE(Move()->isGrounded());

  // A zero step interval or a zero speed plays no footstep and breaks nothing.
  Stats(*a, *a)->StepInterval = 0;
  const int before = Footsteps();
  Hold(*a, KeyCode::W);
  Step(60);
  EXPECT_EQ(Footsteps(), before);
  Stats(*a, *a)->StepInterval = 3;
  Move()->walkSpeed = 0;
  Step(60);
  Release(*a, KeyCode::W);
  EXPECT_TRUE(std::isfinite(Stats(*a, *a)->StepTimer));
  EXPECT_FALSE(a->runtime().log().Contains(LogLevel::Error, "PlayerMovementController"));
}

}  // namespace
}  // namespace sk::test
