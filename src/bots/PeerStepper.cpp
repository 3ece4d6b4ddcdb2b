// PeerStepper: what may be stepped when, the shares, the taking over, and the waiting.
#include "bots/PeerStepper.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <numeric>

namespace sk {

namespace {

// Service frames between two looks at the shares.
constexpr uint64_t kDealEvery = 64;
constexpr uint64_t kNoLimit = UINT64_MAX / 4;

void FutexWait(std::atomic<uint32_t>& word, uint32_t expected) {
  // Returns at once if the word no longer holds `expected`; a spurious return is harmless, the
  // callers look again.
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWake(std::atomic<uint32_t>& word, int count) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

uint64_t NowNs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// A state word: frames done twice over, plus one while the next is being stepped.
inline uint64_t Done(uint64_t state) { return state / 2; }
inline bool Busy(uint64_t state) { return (state & 1) != 0; }

}  // namespace

PeerStepper::PeerStepper(std::size_t threads, std::size_t peers, PeerStep step, ServiceStep service,
                         PeerStepperTiming timing, PeerStepperLags lags)
    : m_step(std::move(step)),
      m_serviceStep(std::move(service)),
      m_timing(timing),
      m_lags{std::max<uint64_t>(lags.toService, 1), std::max<uint64_t>(lags.toPeers, 1)},
      m_peerCount(peers),
      m_threadCount(std::min(std::max<std::size_t>(threads, 1), std::max<std::size_t>(peers, 1))),
      m_costNs(new std::atomic<uint64_t>[std::max<std::size_t>(peers, 1)]),
      m_owner(new std::atomic<uint32_t>[std::max<std::size_t>(peers, 1)]),
      m_peerState(new std::atomic<uint64_t>[std::max<std::size_t>(peers, 1)]) {
  static_assert(std::atomic<uint32_t>::is_always_lock_free && sizeof(std::atomic<uint32_t>) == 4,
                "the futex word must be a plain 32-bit word");
  for (std::size_t i = 0; i < peers; ++i) {
    m_costNs[i].store(0);
    m_peerState[i].store(0);
    m_owner[i].store(static_cast<uint32_t>(i % m_threadCount));
  }
  for (std::size_t t = 1; t < m_threadCount; ++t) m_helpers.emplace_back([this, t] { Helper(t); });
}

PeerStepper::~PeerStepper() {
  m_quit.store(true);
  Progress(true);
  for (std::thread& t : m_helpers) t.join();
}

void PeerStepper::Progress(bool wake) {
  m_progress.fetch_add(1, std::memory_order_seq_cst);
  if (wake && m_sleepers.load(std::memory_order_seq_cst) > 0) FutexWake(m_progress, INT_MAX);
}

template <class Done>
void PeerStepper::WaitForProgress(uint32_t seen, Done done) {
  auto moved = [&] { return m_progress.load(std::memory_order_acquire) != seen || done(); };
  const bool yield = !m_paced.load(std::memory_order_relaxed);
  const uint64_t start = NowNs();
  const uint64_t spinUntil = start + static_cast<uint64_t>(m_timing.spinMicros) * 1000;
  const uint64_t yieldUntil = spinUntil + (yield ? static_cast<uint64_t>(m_timing.yieldMicros) * 1000 : 0);
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      if (moved()) return;
      Relax();
    }
    const uint64_t now = NowNs();
    if (now >= yieldUntil) break;
    if (now >= spinUntil) sched_yield();
  }
  // Asleep only until a step that leaves work for others (a service frame, the end of a run):
  // a peer's frame done leaves its thread to step what follows.
  m_sleepers.fetch_add(1, std::memory_order_seq_cst);
  while (m_progress.load(std::memory_order_seq_cst) == seen && !done()) FutexWait(m_progress, seen);
  m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
}

void PeerStepper::StepPeer(std::size_t peer, uint64_t frame) {
  const uint64_t start = NowNs();
  m_step(peer, frame);
  const uint64_t took = NowNs() - start;
  // Smoothed, so one frame's spike (a scene load) does not move peers about.
  const uint64_t cost = m_costNs[peer].load(std::memory_order_relaxed);
  m_costNs[peer].store(cost == 0 ? took : (cost * 15 + took) / 16, std::memory_order_relaxed);
}

bool PeerStepper::TryService() {
  uint64_t state = m_service.load(std::memory_order_acquire);
  if (Busy(state)) return false;
  const uint64_t done = Done(state);
  if (done >= m_serviceLimit.load(std::memory_order_acquire)) return false;
  // Its next frame reads what every peer sent up to `toService` frames before.
  for (std::size_t i = 0; i < m_peerCount; ++i)
    if (Done(m_peerState[i].load(std::memory_order_acquire)) + m_lags.toService < done + 1) return false;
  if (!m_service.compare_exchange_strong(state, state + 1, std::memory_order_acq_rel)) return false;
  // A run told no to this frame while this thread looked (and put the word back as it was).
  if (done >= m_serviceLimit.load()) {
    m_service.store(state);
    return false;
  }
  const uint64_t frame = done + 1;
  if (const auto* mayServe = m_mayServe.load(std::memory_order_acquire); mayServe && !(*mayServe)(frame)) {
    m_serviceLimit.store(done);
    m_service.store(state, std::memory_order_release);
    Progress(true);
    return true;
  }
  if (m_serviceStep) m_serviceStep(frame);
  if (frame % kDealEvery == 0) Deal();
  // The peers' new limit before the service's frame shows as done: whoever sees it done, sees
  // the peers' frame it allows as still to come.
  const uint64_t peerLimit = m_ahead.load() ? frame + m_lags.toPeers : frame;
  if (peerLimit > m_peerLimit.load()) m_peerLimit.store(peerLimit);
  m_service.store(2 * frame, std::memory_order_seq_cst);
  Progress(true);
  return true;
}

bool PeerStepper::WorkOnce(std::size_t thread) {
  if (TryService()) return true;
  const uint64_t limit = m_peerLimit.load(std::memory_order_acquire);
  // The peer furthest behind first (the service waits for it), of this thread's own before
  // another's.
  std::size_t best = m_peerCount;
  uint64_t bestKey = UINT64_MAX, bestState = 0;
  for (std::size_t i = 0; i < m_peerCount; ++i) {
    const uint64_t state = m_peerState[i].load(std::memory_order_acquire);
    if (Busy(state) || Done(state) >= limit) continue;
    const bool own = m_owner[i].load(std::memory_order_relaxed) == thread;
    const uint64_t key = Done(state) * 2 + (own ? 0 : 1);
    if (key < bestKey) {
      best = i;
      bestKey = key;
      bestState = state;
    }
  }
  if (best == m_peerCount) return false;
  // Another thread may have taken it meanwhile: then look again.
  if (!m_peerState[best].compare_exchange_strong(bestState, bestState + 1, std::memory_order_acq_rel)) return true;
  const uint64_t frame = Done(bestState) + 1;
  StepPeer(best, frame);
  if (bestKey % 2 == 1) m_taken.fetch_add(1, std::memory_order_relaxed);
  m_peerState[best].store(2 * frame, std::memory_order_release);
  Progress(Settled());
  return true;
}

bool PeerStepper::Settled() const {
  const uint64_t service = m_service.load(std::memory_order_acquire);
  if (Busy(service) || Done(service) < m_serviceLimit.load(std::memory_order_acquire)) return false;
  const uint64_t limit = m_peerLimit.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < m_peerCount; ++i) {
    const uint64_t state = m_peerState[i].load(std::memory_order_acquire);
    if (Busy(state) || Done(state) < limit) return false;
  }
  return true;
}

void PeerStepper::Helper(std::size_t thread) {
  while (!m_quit.load()) {
    const uint32_t seen = m_progress.load(std::memory_order_acquire);
    if (!WorkOnce(thread)) WaitForProgress(seen, [this] { return m_quit.load(std::memory_order_relaxed); });
  }
}

void PeerStepper::Session(uint64_t serviceLimit, const std::function<bool(uint64_t)>* mayServe) {
  m_ahead.store(mayServe != nullptr);
  m_mayServe.store(mayServe);
  if (mayServe) {
    const uint64_t peerLimit = serviceFrames() + m_lags.toPeers;
    if (peerLimit > m_peerLimit.load()) m_peerLimit.store(peerLimit);
  }
  m_serviceLimit.store(serviceLimit);
  Progress(true);
  for (;;) {
    const uint32_t seen = m_progress.load(std::memory_order_acquire);
    if (WorkOnce(0)) continue;
    if (Settled()) break;
    WaitForProgress(seen, [this] { return Settled(); });
  }
  m_mayServe.store(nullptr);
}

void PeerStepper::StepAll() { Session(serviceFrames() + 1, nullptr); }

void PeerStepper::Run(const std::function<bool(uint64_t)>& mayServe) { Session(kNoLimit, &mayServe); }

void PeerStepper::Deal() {
  // The costliest peer first, each to the thread with the least so far.
  std::vector<uint64_t> cost(m_peerCount);
  for (std::size_t i = 0; i < m_peerCount; ++i) cost[i] = m_costNs[i].load(std::memory_order_relaxed);
  std::vector<std::size_t> order(m_peerCount);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return cost[a] > cost[b]; });
  std::vector<uint32_t> owner(m_peerCount);
  std::vector<uint64_t> load(m_threadCount, 0), now(m_threadCount, 0);
  for (std::size_t peer : order) {
    const std::size_t t = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    owner[peer] = static_cast<uint32_t>(t);
    load[t] += cost[peer];
    now[m_owner[peer].load(std::memory_order_relaxed)] += cost[peer];
  }
  if (*std::max_element(load.begin(), load.end()) * 10 >= *std::max_element(now.begin(), now.end()) * 9) return;
  for (std::size_t peer = 0; peer < m_peerCount; ++peer) m_owner[peer].store(owner[peer], std::memory_order_relaxed);
}

}  // namespace sk
