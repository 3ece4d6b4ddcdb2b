// LocalAdProvider: placement loading, showing and the scripted results on a clock.
#include "platform/ads/LocalAdProvider.h"

namespace sk {

// Simulates ads on the clock passed to Update: Initialize schedules the placements, Show starts
// one, and Update ends it and schedules it again. Notifications wait in m_pending until Update
// sends them, so none goes out from inside Initialize or Show.
LocalAdProvider::Placement* LocalAdProvider::Find(const std::string& name) {
  for (auto& p : m_placements)
    if (p.name == name) return &p;
  return nullptr;
}

const LocalAdProvider::Placement* LocalAdProvider::Find(const std::string& name) const {
  for (auto& p : m_placements)
    if (p.name == name) return &p;
  return nullptr;
}

void LocalAdProvider::Initialize(const std::string& gameId, bool testMode) {
  if (!m_options.supported || m_initialized) return;
  if (gameId.empty()) {
    // m_initialized stays false, so a later call with an id can still succeed.
    m_pending.push_back({Pending::Error, "Initialize: the game id is empty"});
    return;
  }
  m_initialized = true;
  m_gameId = gameId;
  m_testMode = testMode;
  m_placements.clear();
  for (const std::string& name : m_options.placements)
    m_placements.push_back({name, m_now + m_options.readyDelay, false});
}

bool LocalAdProvider::IsReady(const std::string& placement) const {
  const Placement* p = Find(placement);
  return m_initialized && !isShowing() && p && p->ready;
}

void LocalAdProvider::Fail(const std::string& placement, const std::string& message) {
  m_pending.push_back({Pending::Error, message});
  // A refused Show still ends in a Finished event, after its Error, and takes no scripted result.
  m_pending.push_back({Pending::Finished, placement, ShowResult::Failed});
}

void LocalAdProvider::Show(const std::string& placement) {
  if (!m_initialized) return Fail(placement, "Show \"" + placement + "\": not initialised");
  Placement* p = Find(placement);
  if (!p) return Fail(placement, "Show: no placement \"" + placement + "\"");
  if (isShowing()) return Fail(placement, "Show \"" + placement + "\": \"" + m_showing + "\" is still showing");
  if (!p->ready) return Fail(placement, "Show \"" + placement + "\": not ready");
  p->ready = false;
  m_showing = placement;
  // m_now is the time of the last Update.
  m_showEnd = m_now + m_options.playDuration;
  ++m_showCount;
  m_pending.push_back({Pending::Started, placement});
}

void LocalAdProvider::Update(double now) {
  m_now = now;
  // Small slack so that a delay of whole frames lands on the frame that reaches it.
  constexpr double kSlack = 1e-6;
  if (isShowing() && m_showEnd <= now + kSlack) {
    ShowResult result = ShowResult::Finished;
    if (!m_results.empty()) {
      result = m_results.front();
      m_results.pop_front();
    }
    // Counted from the planned end, not from now: shown at 10 with playDuration 5 and readyDelay
    // 2, it is ready at 17 even if this Update comes at 15.3.
    if (Placement* p = Find(m_showing)) p->readyAt = m_showEnd + m_options.readyDelay;
    m_pending.push_back({Pending::Finished, m_showing, result});
    m_showing.clear();
  }
  for (Placement& p : m_placements) {
    // A negative readyAt means no load is scheduled, as while the placement is showing.
    if (p.ready || p.readyAt < 0 || p.readyAt > now + kSlack) continue;
    p.ready = true;
    p.readyAt = -1;
    m_pending.push_back({Pending::Ready, p.name});
  }
  // Listeners may call back into the provider (show at once when ready): take the list first.
  std::vector<Pending> out;
  // Events queued by listeners land in the emptied m_pending and go out on the next Update,
  // leaving the loop's list untouched.
  out.swap(m_pending);
  for (const Pending& e : out) {
    switch (e.kind) {
      case Pending::Ready: NotifyReady(e.text); break;
      case Pending::Error: NotifyError(e.text); break;
      case Pending::Started: NotifyStarted(e.text); break;
      case Pending::Finished: NotifyFinished(e.text, e.result); break;
    }
  }
}

}  // namespace sk
