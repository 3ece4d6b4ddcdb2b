// PeerStepper: steps a room's service and a fixed set of peers frame after frame on a few
// threads, the calling thread among them. A frame is the service's step, then every peer's.
// What one side sends in a frame reaches the other a frame or more later (the room's network
// has latency), so the service's frame N needs only every peer's frame N-1 done (with the lags
// of one frame), and a peer's frame N only the service's frame N-1 and its own N-1: a peer
// runs ahead of the slowest (by one frame less than the round trip) instead of waiting for it
// at every frame, and the service runs while the peers do. Within those rules whatever thread
// steps what, the run is the same.
// Each thread keeps its own peers from frame to frame, so a peer's world stays in that core's
// caches (handing the peers out afresh each frame made every peer frame a third slower); a
// thread with nothing of its own to step takes the service, or a peer its owner has not
// started, the furthest behind first. Now and then the peers are dealt out again by what they
// cost, the costliest first to the least loaded thread, when that shortens the longest share by
// a tenth.
// A thread with nothing to step spins for a moment, then yields its core to whoever else wants
// it while it keeps looking, and only then sleeps on a futex. Spinning alone cost the busy
// machine's cores to other processes; sleeping at once cost a wake-up of every thread each
// frame. A paced run (frames further apart than the yielding) skips the yielding.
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

// Frames between a step and the first that reads what it sent.
struct PeerStepperLags {
  uint64_t toService = 1;  // the service's frame N reads the peers' frames up to N - toService
  uint64_t toPeers = 1;    // a peer's frame N reads the service's up to N - toPeers
};

class PeerStepper {
 public:
  // `step(i, frame)` steps peer i through its frame `frame` (1, 2, ...); `service(frame)` steps
  // the service (none: the service's frames are only the rule above). Each is called from any of
  // the threads, never on two at once for the same peer, in frame order.
  using PeerStep = std::function<void(std::size_t peer, uint64_t frame)>;
  using ServiceStep = std::function<void(uint64_t frame)>;
  PeerStepper(std::size_t threads, std::size_t peers, PeerStep step, ServiceStep service = {},
              PeerStepperTiming timing = {}, PeerStepperLags lags = {});
  ~PeerStepper();
  PeerStepper(const PeerStepper&) = delete;
  PeerStepper& operator=(const PeerStepper&) = delete;

  // One whole frame: the service's next, then every peer up to it; returns when all are done.
  void StepAll();
  // Frames until `mayServe(frame)` says no, asked (on any of the threads) before the service's
  // frame `frame` once every peer has done frame-1. The peers still play that frame, which some
  // may have begun: a run ends with every peer at that frame and the service one behind (the
  // next StepAll or Run starts with the service's).
  void Run(const std::function<bool(uint64_t frame)>& mayServe);
  // A run whose frames come further apart than the yielding (a demo paced to real time): a
  // thread with nothing to step sleeps at once.
  void SetPaced(bool paced) { m_paced.store(paced); }

  std::size_t threads() const { return m_helpers.size() + 1; }
  uint64_t serviceFrames() const { return m_service.load() / 2; }
  uint64_t peerFrames(std::size_t i) const { return m_peerState[i].load() / 2; }
  // Nanoseconds peer i took, smoothed over the last frames (what the peers are dealt out by).
  uint64_t CostNs(std::size_t i) const { return m_costNs[i].load(std::memory_order_relaxed); }
  // Peer frames stepped by a thread other than the one the peer is dealt to, so far.
  uint64_t taken() const { return m_taken.load(); }

 private:
  void Helper(std::size_t thread);
  // Steps what it can; false when nothing was there to step.
  bool WorkOnce(std::size_t thread);
  bool TryService();
  void StepPeer(std::size_t peer, uint64_t frame);
  bool Settled() const;
  void Session(uint64_t serviceLimit, const std::function<bool(uint64_t)>* mayServe);
  void Deal();
  void Progress(bool wake);
  // Waits until the progress word moves away from `seen` or `done()` holds.
  template <class Done>
  void WaitForProgress(uint32_t seen, Done done);

  PeerStep m_step;
  ServiceStep m_serviceStep;
  PeerStepperTiming m_timing;
  PeerStepperLags m_lags;
  std::size_t m_peerCount;
  std::size_t m_threadCount;
  std::unique_ptr<std::atomic<uint64_t>[]> m_costNs;
  std::unique_ptr<std::atomic<uint32_t>[]> m_owner;  // the thread each peer is dealt to
  // Each peer's frames done, twice, plus one while a thread steps its next; the service's alike.
  std::unique_ptr<std::atomic<uint64_t>[]> m_peerState;
  alignas(64) std::atomic<uint64_t> m_service{0};
  // Peers may go up to this frame: the service's frames done plus one in a run, the service's
  // frame in StepAll. Only grows.
  std::atomic<uint64_t> m_peerLimit{0};
  // The service may go up to this frame (asking the run's mayServe for each).
  std::atomic<uint64_t> m_serviceLimit{0};
  std::atomic<const std::function<bool(uint64_t)>*> m_mayServe{nullptr};  // set while a run is on
  std::atomic<bool> m_ahead{false};  // a run: the peers may go a frame past the service
  std::vector<std::thread> m_helpers;

  alignas(64) std::atomic<uint32_t> m_progress{0};  // the futex word: moves at every step done
  alignas(64) std::atomic<uint32_t> m_sleepers{0};  // threads asleep (or about to be) on it
  std::atomic<bool> m_paced{false};
  std::atomic<uint64_t> m_taken{0};
  std::atomic<bool> m_quit{false};
};

}  // namespace sk
