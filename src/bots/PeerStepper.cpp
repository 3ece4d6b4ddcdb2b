// PeerStepper: the shares, the taking over, and the waiting between frames.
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

// Frames between two looks at the shares.
constexpr uint64_t kDealEvery = 64;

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


}  // namespace

PeerStepper::PeerStepper(std::size_t threads, std::size_t peers, std::function<void(std::size_t)> step,
                         PeerStepperTiming timing)
    : m_step(std::move(step)),
      m_timing(timing),
      m_peerCount(peers),
      m_threadCount(std::min(std::max<std::size_t>(threads, 1), std::max<std::size_t>(peers, 1))),
      m_costNs(peers, 0),
      m_owner(new std::atomic<uint32_t>[std::max<std::size_t>(peers, 1)]),
      m_claimed(new std::atomic<uint64_t>[std::max<std::size_t>(peers, 1)]) {
  static_assert(std::atomic<uint32_t>::is_always_lock_free && sizeof(std::atomic<uint32_t>) == 4,
                "the futex words must be plain 32-bit words");
  for (std::size_t i = 0; i < peers; ++i) {
    m_claimed[i].store(0);
    m_owner[i].store(static_cast<uint32_t>(i % m_threadCount));
  }
  for (std::size_t t = 1; t < m_threadCount; ++t) m_helpers.emplace_back([this, t] { Helper(t); });
}

PeerStepper::~PeerStepper() {
  m_quit.store(true);
  m_frame.fetch_add(1);
  FutexWake(m_frame, INT_MAX);
  for (std::thread& t : m_helpers) t.join();
}

template <class Done>
bool PeerStepper::WaitBriefly(Done done, bool yield) const {
  const uint64_t start = NowNs();
  const uint64_t spinUntil = start + static_cast<uint64_t>(m_timing.spinMicros) * 1000;
  const uint64_t yieldUntil = spinUntil + (yield ? static_cast<uint64_t>(m_timing.yieldMicros) * 1000 : 0);
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      if (done()) return true;
      Relax();
    }
    const uint64_t now = NowNs();
    if (now >= yieldUntil) return done();
    if (now >= spinUntil) sched_yield();
  }
}

void PeerStepper::StepPeer(std::size_t peer) {
  const uint64_t start = NowNs();
  m_step(peer);
  const uint64_t took = NowNs() - start;
  // Smoothed, so one frame's spike (a scene load) does not move peers about.
  m_costNs[peer] = m_costNs[peer] == 0 ? took : (m_costNs[peer] * 15 + took) / 16;
  if (m_left.fetch_sub(1) == 1 && m_callerSleeps.load()) FutexWake(m_left, 1);
}

void PeerStepper::Work(std::size_t thread, uint64_t frame) {
  // A peer is taken for this frame only from the last one: a thread that comes late, with a
  // frame that is already over, takes nothing.
  auto claim = [&](std::size_t peer) {
    uint64_t last = frame - 1;
    return m_claimed[peer].load(std::memory_order_relaxed) == last &&
           m_claimed[peer].compare_exchange_strong(last, frame);
  };
  for (std::size_t peer = 0; peer < m_peerCount; ++peer)
    if (m_owner[peer].load(std::memory_order_relaxed) == thread && claim(peer)) StepPeer(peer);
  // Then those the others have not started, from the end (their owners start at the front).
  for (std::size_t k = m_peerCount; k-- > 0;)
    if (claim(k)) {
      StepPeer(k);
      m_taken.fetch_add(1, std::memory_order_relaxed);
    }
}

void PeerStepper::Helper(std::size_t thread) {
  uint32_t seen = 0;
  for (;;) {
    if (!WaitBriefly([&] { return m_frame.load(std::memory_order_acquire) != seen; }, !m_paced.load())) {
      m_sleepers.fetch_add(1);
      while (m_frame.load() == seen) FutexWait(m_frame, seen);
      m_sleepers.fetch_sub(1);
    }
    seen = m_frame.load(std::memory_order_acquire);
    if (m_quit.load()) return;
    Work(thread, m_frameNumber.load());
  }
}

void PeerStepper::Deal() {
  // The costliest peer first, each to the thread with the least so far.
  std::vector<std::size_t> order(m_peerCount);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) { return m_costNs[a] > m_costNs[b]; });
  std::vector<uint32_t> owner(m_peerCount);
  std::vector<uint64_t> load(m_threadCount, 0), now(m_threadCount, 0);
  for (std::size_t peer : order) {
    const std::size_t t = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    owner[peer] = static_cast<uint32_t>(t);
    load[t] += m_costNs[peer];
    now[m_owner[peer].load(std::memory_order_relaxed)] += m_costNs[peer];
  }
  if (*std::max_element(load.begin(), load.end()) * 10 >= *std::max_element(now.begin(), now.end()) * 9) return;
  for (std::size_t peer = 0; peer < m_peerCount; ++peer) m_owner[peer].store(owner[peer], std::memory_order_relaxed);
}

void PeerStepper::StepAll() {
  ++m_frames;
  if (m_helpers.empty()) {
    for (std::size_t i = 0; i < m_peerCount; ++i) m_step(i);
    return;
  }
  if (m_frames % kDealEvery == 0) Deal();
  if (m_lastEndNs != 0) m_paced.store(NowNs() - m_lastEndNs > static_cast<uint64_t>(m_timing.yieldMicros) * 1000);
  m_left.store(static_cast<uint32_t>(m_peerCount));
  m_frameNumber.store(m_frames);
  m_frame.fetch_add(1);  // publishes the shares, the count and the number
  if (m_sleepers.load() > 0) FutexWake(m_frame, INT_MAX);
  Work(0, m_frames);
  if (!WaitBriefly([this] { return m_left.load(std::memory_order_acquire) == 0; }, !m_paced.load())) {
    m_callerSleeps.store(true);
    for (uint32_t left = m_left.load(); left != 0; left = m_left.load()) FutexWait(m_left, left);
    m_callerSleeps.store(false);
  }
  m_lastEndNs = NowNs();
}

}  // namespace sk
