// PeerStepper: every peer is stepped exactly once a frame, never by two threads at once and
// never after the frame is over, whatever the threads; a thread held up inside one of its peers
// does not keep its other peers from being stepped by the rest. In a run the service's frame N
// comes only after every peer's N-1 and a peer's N only after the service's N-1, the run ends
// where it was told, and a peer plays ahead while another is held up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bots/PeerStepper.h"

namespace sk {
namespace {

TEST(PeerStepper, StepsEveryPeerOnceAFrame) {
  struct Case {
    std::size_t threads, peers;
  };
  for (const Case c : {Case{1, 5}, Case{3, 12}, Case{8, 12}, Case{12, 12}, Case{16, 4}}) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.peers << " peers");
    std::vector<std::atomic<int>> stepped(c.peers);
    std::vector<std::atomic<bool>> busy(c.peers);
    std::atomic<int> frame{0}, faults{0};
    PeerStepper stepper(c.threads, c.peers, [&](std::size_t i, uint64_t f) {
      if (busy[i].exchange(true)) ++faults;                  // two threads in one peer
      if (stepped[i].load() != frame.load() - 1) ++faults;  // twice this frame, or a frame missed
      if (f != static_cast<uint64_t>(frame.load())) ++faults;
      // Uneven work, so the threads finish at different times and take from each other.
      volatile unsigned spin = 0;
      for (unsigned k = 0; k < 200u * static_cast<unsigned>(i % 4); ++k) spin = spin + k;
      stepped[i].store(frame.load());
      busy[i].store(false);
    });
    EXPECT_EQ(stepper.threads(), std::min(c.threads, c.peers));
    for (int f = 1; f <= 300; ++f) {
      frame.store(f);
      stepper.StepAll();
      for (std::size_t i = 0; i < c.peers; ++i) ASSERT_EQ(stepped[i].load(), f) << "peer " << i;
    }
    EXPECT_EQ(faults.load(), 0);
  }
}

TEST(PeerStepper, APeerHeldUpDoesNotHoldUpTheOthersOfItsThread) {
  // Two threads, four peers: 0 and 2 are the caller's, 1 and 3 the helper's. Peer 0 waits inside
  // its step for peer 2, so only the helper can step peer 2.
  std::vector<std::atomic<int>> stepped(4);
  std::atomic<int> frame{0};
  std::atomic<bool> gaveUp{false};
  PeerStepper stepper(2, 4, [&](std::size_t i, uint64_t) {
    if (i == 0 && !gaveUp.load()) {
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (stepped[2].load() != frame.load() && !gaveUp.load())
        if (std::chrono::steady_clock::now() > giveUp) gaveUp.store(true);
        else std::this_thread::yield();
    }
    stepped[i].store(frame.load());
  });
  for (int f = 1; f <= 20; ++f) {
    frame.store(f);
    stepper.StepAll();
    for (std::size_t i = 0; i < 4; ++i) ASSERT_EQ(stepped[i].load(), f) << "peer " << i << " in frame " << f;
  }
  EXPECT_FALSE(gaveUp.load()) << "peer 2 waited for its own thread";
  EXPECT_GE(stepper.taken(), 20u);
}

TEST(PeerStepper, ARunKeepsToWhatEachFrameNeedsAndEndsWhereItIsTold) {
  struct Case {
    std::size_t threads, peers;
    PeerStepperLags lags;
  };
  for (const Case c : {Case{1, 3, {1, 1}}, Case{3, 12, {1, 1}}, Case{12, 12, {1, 1}}, Case{16, 4, {1, 1}},
                       Case{1, 3, {1, 2}}, Case{12, 12, {1, 2}}, Case{5, 12, {2, 3}}}) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.peers << " peers, lags " << c.lags.toService
                                    << "/" << c.lags.toPeers);
    const uint64_t a = c.lags.toService, b = c.lags.toPeers;
    std::vector<std::atomic<uint64_t>> done(c.peers);
    std::vector<std::atomic<bool>> busy(c.peers);
    std::atomic<uint64_t> serviceDone{0};
    std::atomic<int> faults{0};
    uint64_t asked = 0;  // the frames asked about, in order (only the service's thread asks)
    auto slowest = [&] {
      uint64_t least = UINT64_MAX;
      for (auto& d : done) least = std::min<uint64_t>(least, d.load());
      return least;
    };
    PeerStepper stepper(
        c.threads, c.peers,
        [&](std::size_t i, uint64_t frame) {
          if (busy[i].exchange(true)) ++faults;
          if (frame != done[i].load() + 1) ++faults;      // out of order
          if (serviceDone.load() + b < frame) ++faults;  // before the service's frame-b
          if (slowest() + a + b < frame) ++faults;       // further ahead of the slowest than a round trip
          volatile unsigned spin = 0;  // uneven work
          for (unsigned k = 0; k < 300u * static_cast<unsigned>((i + frame) % 5); ++k) spin = spin + k;
          done[i].store(frame);
          busy[i].store(false);
        },
        [&](uint64_t frame) {
          if (frame != serviceDone.load() + 1) ++faults;
          if (slowest() + a < frame) ++faults;  // before every peer's frame-a
          serviceDone.store(frame);
        },
        PeerStepperTiming{}, c.lags);
    stepper.Run([&](uint64_t frame) {
      if (frame != ++asked) ++faults;
      return frame < 200;
    });
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(serviceDone.load(), 199u);
    EXPECT_EQ(stepper.serviceFrames(), 199u);
    // The peers play what the service's last frame let them.
    for (std::size_t i = 0; i < c.peers; ++i) EXPECT_EQ(done[i].load(), 199u + b) << "peer " << i;
    // Whole frames after a run start with the service's frames the run left out.
    for (uint64_t f = 200; f <= 203; ++f) {
      stepper.StepAll();
      EXPECT_EQ(serviceDone.load(), f);
      for (std::size_t i = 0; i < c.peers; ++i) EXPECT_EQ(done[i].load(), std::max(f, 199u + b)) << "peer " << i;
    }
    EXPECT_EQ(faults.load(), 0);
  }
}

TEST(PeerStepper, InARunAPeerPlaysAheadOfOneHeldUp) {
  // Two threads, one peer each. Peer 1 waits inside its frame 5 until peer 0 has begun frame 6:
  // stepping both through every frame together, that never comes.
  std::atomic<uint64_t> begun0{0};
  std::atomic<bool> gaveUp{false};
  PeerStepper stepper(2, 2, [&](std::size_t i, uint64_t frame) {
    if (i == 0) begun0.store(frame);
    if (i == 1 && frame == 5) {
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (begun0.load() < 6 && !gaveUp.load())
        if (std::chrono::steady_clock::now() > giveUp) gaveUp.store(true);
        else std::this_thread::yield();
    }
  });
  stepper.Run([](uint64_t frame) { return frame <= 10; });
  EXPECT_FALSE(gaveUp.load()) << "peer 0 waited for peer 1's frame 5";
  EXPECT_EQ(stepper.peerFrames(0), 11u);
  EXPECT_EQ(stepper.peerFrames(1), 11u);
}

}  // namespace
}  // namespace sk
