// PeerStepper: every peer is stepped exactly once a frame, never by two threads at once and
// never after the frame is over, whatever the threads; and a thread held up inside one of its
// peers does not keep its other peers from being stepped by the rest.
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
    PeerStepper stepper(c.threads, c.peers, [&](std::size_t i) {
      if (busy[i].exchange(true)) ++faults;                  // two threads in one peer
      if (stepped[i].load() != frame.load() - 1) ++faults;  // twice this frame, or a frame missed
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
  PeerStepper stepper(2, 4, [&](std::size_t i) {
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

}  // namespace
}  // namespace sk
