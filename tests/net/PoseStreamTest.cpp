// The pose streams: a walker moved by its owner is seen by another peer smoothly, one
// interpolation delay behind, snapping over long jumps; only changes travel; bad values are
// dropped; animator parameters follow.
#include <cmath>
#include <deque>

#include "NetTestKit.h"
#include "platform/anim/Animator.h"
#include "platform/netsync/NetAnimatorView.h"
#include "platform/netsync/NetTransformView.h"

namespace sk::net::test {
namespace {

// Runs a server and two peers in one process on a hand-driven clock, so timing assertions can be
// made frame by frame. SetUp has one peer instantiate a walker and finds the other peer's entity
// with the same view id. Each test then changes the owner's entity inside a Frames callback and,
// after enough frames for delivery and interpolation, checks the viewer's copy. The copy is only
// read, so what it shows has come through the streams.
class PoseStreamTest : public NetScenario {
 protected:
  static constexpr float kFrame = 1.0f / 60.0f;

  void SetUp() override {
    NetScenario::SetUp();
    UseFakeClock();
    owner = &AddPeer("Ann");
    viewer = &AddPeer("Bob");
    CreateRoom(*owner, "Poses");
    Join(*viewer, "Poses");
    Runtime::Scope scope(*owner->runtime);
    mine = owner->net->Instantiate("Walker", {0, 0, 0}, {});
    ASSERT_NE(mine, nullptr);
    // The viewer has no entity for this view until the spawn has passed through the server, so the
    // lookup below needs these frames first.
    Frames(10);
    NetView* v = viewer->net->FindView(mine->GetComponent<NetView>()->viewId());
    ASSERT_NE(v, nullptr);
    copy = v->entity();
  }
  // Frames of 1/60 s on one clock for the server, the links and both peers.
  void Frames(int n, const std::function<void()>& each = {}) {
    for (int i = 0; i < n; ++i) {
      // The cast drops the fraction: each frame adds 16666 µs while the runtimes step 1/60 s, so
      // 180 frames leave the clock about 120 µs behind.
      m_now += static_cast<uint64_t>(kFrame * 1e6);
      // The callback runs before the server and the peers advance, so a read of the copy inside it
      // sees the result of the previous frame.
      if (each) {
        Runtime::Scope scope(*owner->runtime);
        each();
      }
      m_server->Service(0);
      for (auto& p : m_peers) p->runtime->Step(kFrame);
    }
  }
  NetTransformView* Stream(Entity* e) { return e->GetComponent<NetTransformView>(); }

  Peer* owner = nullptr;
  Peer* viewer = nullptr;
  Entity* mine = nullptr;
  Entity* copy = nullptr;
};

TEST_F(PoseStreamTest, AWalkIsSeenSmoothlyOneDelayBehindAndExactlyOnceStopped) {
  std::deque<Vector3> history;  // the owner's positions, newest last
  Vector3 last = copy->transform()->position();
  float worstLag = 0, worstStep = 0;
  int frame = 0;
  Frames(180, [&] {
    Vector3 p = mine->transform()->position() + Vector3(6 * kFrame, 0, 0);
    mine->transform()->SetPosition(p);
    mine->transform()->SetRotation(Quaternion::Euler({0, frame * 0.5f, 0}));
    history.push_back(p);
    ++frame;
    // The first 30 frames are left out while the stream settles; this also guarantees that the
    // index below, seven back from the end, exists.
    if (frame > 30) {
      // One interpolation delay (6 frames) earlier than the owner's newest position.
      const Vector3 then = history[history.size() - 1 - 6];
      worstLag = std::max(worstLag, (copy->transform()->position() - then).magnitude());
    }
    // The walk covers 0.1 units a frame, so 0.5 allows five frames' worth; a stall followed by a
    // catch-up leap would exceed it.
    worstStep = std::max(worstStep, (copy->transform()->position() - last).magnitude());
    last = copy->transform()->position();
  });
  EXPECT_LT(worstLag, 0.5f);
  EXPECT_LT(worstStep, 0.5f);
  // The owner ends at x = 18, and six frames of delay put the copy near 17.4.
  EXPECT_GT(copy->transform()->position().x, 15) << "it did move";
  EXPECT_NEAR(Mathf::DeltaAngle(copy->transform()->eulerAngles().y, mine->transform()->eulerAngles().y), 0, 10);

  Frames(60);
  EXPECT_LT((copy->transform()->position() - mine->transform()->position()).magnitude(), 0.1f);
  EXPECT_NEAR(Mathf::DeltaAngle(copy->transform()->eulerAngles().y, mine->transform()->eulerAngles().y), 0, 0.1f);

  // Standing still sends nothing but a whole pose each second.
  const int before = Stream(copy)->receivedUpdates();
  Frames(180);
  // Three seconds at one whole pose a second gives about 3; the bounds of 2 and 4 allow for where
  // the window starts.
  EXPECT_LE(Stream(copy)->receivedUpdates() - before, 4);
  EXPECT_GE(Stream(copy)->receivedUpdates() - before, 2);
}

TEST_F(PoseStreamTest, AJumpPastTheSnapDistanceIsShownAtOnce) {
  Frames(1, [&] { mine->transform()->SetPosition({20, 0, 0}); });
  float worstMiss = 0;  // the copy never shows a point between the two places
  for (int i = 0; i < 40; ++i) {
    Frames(1);
    const float x = copy->transform()->position().x;
    // Distance to the nearer end: x = 0 or x = 20 gives 0, while a blended x = 10 would give 10.
    worstMiss = std::max(worstMiss, std::min(std::fabs(x), std::fabs(x - 20)));
  }
  EXPECT_LT(worstMiss, 1e-3f);
  // A copy that never left 0 would also pass the check above, so arrival is tested separately.
  EXPECT_NEAR(copy->transform()->position().x, 20, 1e-3f);
}

TEST_F(PoseStreamTest, NonFinitePosesAndFloatsAreDroppedOnReceipt) {
  Frames(1, [&] { mine->transform()->SetPosition({3, 0, 0}); });
  Frames(30);
  ASSERT_NEAR(copy->transform()->position().x, 3, 1e-3f);
  Frames(1, [&] {
    mine->transform()->SetPosition({NAN, 0, 0});
    mine->GetComponent<Animator>()->SetFloat("Vertical", INFINITY);
  });
  Frames(30);
  // A NaN that got through would fail here too, since no comparison with NaN holds.
  EXPECT_NEAR(copy->transform()->position().x, 3, 1e-3f);
  EXPECT_GE(Stream(copy)->droppedUpdates(), 1);
  EXPECT_GE(copy->GetComponent<NetAnimatorView>()->droppedValues(), 1);
  EXPECT_TRUE(std::isfinite(copy->GetComponent<Animator>()->GetFloat("Vertical")));
  // The next good pose is taken again.
  Frames(1, [&] { mine->transform()->SetPosition({4, 0, 0}); });
  Frames(30);
  EXPECT_NEAR(copy->transform()->position().x, 4, 1e-3f);
}

TEST_F(PoseStreamTest, AnimatorParametersAndThePitchFollowTheOwner) {
  Frames(1, [&] {
    auto* a = mine->GetComponent<Animator>();
    a->SetBool("Grounded", true);
    a->SetBool("Crouched", true);
    a->SetFloat("Vertical", 1);
    a->SetInteger("WeaponType", 3);
    mine->transform()->Find("Head")->SetLocalRotation(Quaternion::Euler({-30, 0, 0}));
  });
  Frames(40);
  auto* seen = copy->GetComponent<Animator>();
  EXPECT_TRUE(seen->GetBool("Grounded"));
  EXPECT_TRUE(seen->GetBool("Crouched"));
  EXPECT_EQ(seen->GetInteger("WeaponType"), 3);
  EXPECT_NEAR(seen->GetFloat("Vertical"), 1, 0.02f);
  // Euler angles read back in the range 0 to 360, so the pitch of -30 appears as 330.
  EXPECT_NEAR(copy->transform()->Find("Head")->localEulerAngles().x, 330, 0.1f);
  Frames(1, [&] { mine->GetComponent<Animator>()->SetBool("Crouched", false); });
  Frames(20);
  EXPECT_FALSE(seen->GetBool("Crouched"));
  // Changing one bool must leave the others as they were.
  EXPECT_TRUE(seen->GetBool("Grounded"));
}

}  // namespace
}  // namespace sk::net::test
