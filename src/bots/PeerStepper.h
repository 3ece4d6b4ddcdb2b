// PeerStepper: steps a fixed set of peers through one frame on a few threads, the calling thread
// among them. Each thread keeps its own peers from frame to frame, so a peer's world stays in
// that core's caches (handing the peers out afresh each frame made every peer frame a third
// slower); a thread done with its own takes those another thread has not started yet, so a
// thread the system left waiting does not hold the frame up. Now and then the peers are dealt
// out again by what they cost, the costliest first to the least loaded thread, when that
// shortens the longest share by a tenth.
// Between frames the helper threads spin for a moment, then yield their core to whoever else
// wants it while they keep looking, and only then sleep on a futex; the caller waits for the
// last peer the same way. Spinning alone cost the busy machine's cores to other processes;
// sleeping at once cost a wake-up of every thread each frame. When the frames come further
// apart than that (a demo paced to real time), the helpers skip the yielding and sleep.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace sk {

struct PeerStepperTiming {
  int spinMicros = 20;    // busy-waiting on the core
  int yieldMicros = 1000;  // then looking between yields, before sleeping
};

class PeerStepper {
 public:
  // `step(i)` steps peer i; it is called from any of the threads, once per peer and frame.
  PeerStepper(std::size_t threads, std::size_t peers, std::function<void(std::size_t)> step,
              PeerStepperTiming timing = {});
  ~PeerStepper();
  PeerStepper(const PeerStepper&) = delete;
  PeerStepper& operator=(const PeerStepper&) = delete;

  // Every peer once; returns when the last is done.
  void StepAll();
  std::size_t threads() const { return m_helpers.size() + 1; }
  // Nanoseconds peer i took, smoothed over the last frames (what the peers are dealt out by).
  uint64_t CostNs(std::size_t i) const { return m_costNs[i]; }
  // Peers stepped by a thread other than the one they were dealt to, so far.
  uint64_t taken() const { return m_taken.load(); }

 private:
  void Helper(std::size_t thread);
  void Work(std::size_t thread, uint64_t frame);
  void StepPeer(std::size_t peer);
  void Deal();
  template <class Done>
  bool WaitBriefly(Done done, bool yield) const;

  std::function<void(std::size_t)> m_step;
  PeerStepperTiming m_timing;
  std::size_t m_peerCount;
  std::size_t m_threadCount;
  std::vector<uint64_t> m_costNs;                      // written by whoever stepped the peer
  std::unique_ptr<std::atomic<uint32_t>[]> m_owner;    // the thread each peer is dealt to
  std::unique_ptr<std::atomic<uint64_t>[]> m_claimed;  // the frame each peer was last taken for
  std::vector<std::thread> m_helpers;
  uint64_t m_frames = 0;
  uint64_t m_lastEndNs = 0;  // when the last frame was done

  alignas(64) std::atomic<uint32_t> m_frame{0};      // a helper's futex: a new frame is out
  std::atomic<uint64_t> m_frameNumber{0};            // which (set before m_frame moves)
  alignas(64) std::atomic<uint32_t> m_sleepers{0};   // helpers asleep (or about to be) on m_frame
  alignas(64) std::atomic<uint32_t> m_left{0};       // the caller's futex: peers not yet done
  alignas(64) std::atomic<bool> m_callerSleeps{false};
  std::atomic<bool> m_paced{false};  // the last gap between frames was longer than the yielding
  std::atomic<uint64_t> m_taken{0};
  std::atomic<bool> m_quit{false};
};

}  // namespace sk
