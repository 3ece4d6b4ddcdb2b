// Component basics: access to the entity and runtime, waiting routines and delayed calls.
#include "platform/engine/Component.h"

#include <algorithm>
#include <utility>

#include "platform/engine/Behaviour.h"
#include "platform/engine/Runtime.h"
#include "platform/engine/RuntimeInternals.h"

namespace sk {

const TypeInfo& Component::StaticType() {
  // The local static makes the registration run once, on the first call from anywhere. The
  // TypeInfo is never deleted, so references to it stay valid until the process ends.
  static const TypeInfo& info = [] () -> const TypeInfo& {
    auto* t = new TypeInfo();
    t->name = "Component";
    TypeRegistry::Get().Register(*t);
    return *t;
  }();
  return info;
}
// Forces the registration during static initialization, even if nobody asks for the type.
[[maybe_unused]] static const TypeInfo& g_componentType = Component::StaticType();

Component::~Component() = default;

Transform* Component::transform() const { return m_entity->transform(); }
Runtime& Component::runtime() const { return m_entity->runtime(); }
const std::string& Component::name() const { return m_entity->name(); }

// Reads the flag kept by activation rather than working it out from the switch and the hierarchy.
bool Component::isActiveAndEnabled() const { return m_active; }

// ---- Routines -------------------------------------------------------------------------

RoutineHandle Component::StartRoutine(Routine routine) {
  if (!routine.valid()) return {};
  Runtime& rt = runtime();
  Runtime::HookScope hooks(rt);
  auto& in = rt.internals();
  if (!m_entity->activeInHierarchy()) {
    rt.log().Error("StartRoutine: entity \"" + m_entity->name() + "\" is inactive; the routine does not run");
    return {};
  }
  RoutineEntry entry;
  // Ids only grow and entries are appended, which keeps the list sorted by id as FindRoutine
  // requires.
  entry.id = in.nextRoutineId++;
  entry.handle = routine.Release();
  entry.owner = this;
  ++m_routineCount;
  // The entry is listed before the first run, so the routine can already be found and stopped by
  // code it calls.
  in.routines.push_back(entry);
  in.RunRoutine(entry.id, entry.handle);
  // The first run may have started other routines and moved the list's storage, so the entry is
  // looked up by id. It is still there, because an entry that holds its frame is not swept.
  RoutineEntry* r = in.FindRoutine(entry.id);
  if (r->stopped || r->handle.done()) in.EndRoutine(*r);
  in.SweepRoutines();
  return RoutineHandle{entry.id};
}

void Component::StopRoutine(RoutineHandle handle) {
  if (!handle) return;
  auto& in = runtime().internals();
  RoutineEntry* r = in.FindRoutine(handle.id);
  // A routine that has already ended, or that belongs to another component, is left alone.
  if (!r || r->owner != this) return;
  in.EndRoutine(*r);
  in.SweepRoutines();
}

void Component::StopAllRoutines() { runtime().internals().StopRoutinesOf(this); }

bool Component::IsRoutineRunning(RoutineHandle handle) const {
  if (!handle) return false;
  const RoutineEntry* r = runtime().internals().FindRoutine(handle.id);
  return r && r->owner == this && !r->stopped;
}

// Binary search over the ids. The pointer is good only until the list grows or is swept, so look
// it up again after running game code.
RoutineEntry* Runtime::Internals::FindRoutine(uint64_t id) {
  auto it = std::lower_bound(routines.begin(), routines.end(), id,
                             [](const RoutineEntry& r, uint64_t value) { return r.id < value; });
  return it != routines.end() && it->id == id ? &*it : nullptr;
}

void Runtime::Internals::RunRoutine(uint64_t id, Routine::Handle handle) {
  FindRoutine(id)->running = true;
  // A count rather than a flag, because a running routine can start another. While it is above
  // zero no entry is erased, so the indexes used by the loops over the list stay correct.
  ++routinesBusy;
  handle.resume();
  --routinesBusy;
  FindRoutine(id)->running = false;  // looked up again: routines started meanwhile may have moved it
}

// May be called twice for one routine: the first call takes it from its owner, and if it was on
// the stack then, a second call after it has returned frees the frame. Clearing the owner keeps
// the count from dropping twice.
void Runtime::Internals::EndRoutine(RoutineEntry& r) {
  r.stopped = true;
  if (r.owner) {
    --r.owner->m_routineCount;
    r.owner = nullptr;
  }
  // A routine on the stack (it stopped itself, or a routine it started stopped it) keeps its
  // frame until it next waits; its runner frees it then.
  if (!r.running && r.handle) {
    // The handle is emptied before the frame is destroyed, so a destructor that stops this routine
    // again cannot free it twice. Such code may also grow the list, so r is not used after
    // destroy().
    Routine::Handle h = std::exchange(r.handle, {});
    ++routinesBusy;  // the frame's destructors may run game code
    h.destroy();
    --routinesBusy;
  }
}

void Runtime::Internals::SweepRoutines() {
  if (routinesBusy > 0) return;
  // Stopped entries that still hold a frame stay until their runner has freed it.
  std::erase_if(routines, [](const RoutineEntry& r) { return r.stopped && !r.handle; });
}

void Runtime::Internals::StopRoutinesOf(Component* owner) {
  if (owner->m_routineCount == 0) return;
  // Keeps a nested stop from sweeping entries out from under the index. The loop ends early once
  // the owner has no routines left.
  ++routinesBusy;
  for (std::size_t i = 0; i < routines.size() && owner->m_routineCount > 0; ++i)
    if (routines[i].owner == owner) EndRoutine(routines[i]);
  --routinesBusy;
  SweepRoutines();
}

namespace {
// Whether the innermost routine of a chain may go on; returns that innermost routine.
Routine::Handle Innermost(Routine::Handle h) {
  // Stops at a routine whose child is already done, which Ready then lets go on.
  while (h.promise().wait == RoutineWait::Child && h.promise().child && !h.promise().child.done())
    h = h.promise().child;
  return h;
}

bool Ready(const Routine::promise_type& p, const Runtime& rt) {
  switch (p.wait) {
    case RoutineWait::None: return true;
    case RoutineWait::Frame: return rt.frameCount() >= p.resumeFrame;
    // The microsecond of slack absorbs rounding in summed frame times: a wait until 2.0 is over at
    // 1.9999995.
    case RoutineWait::GameTime: return rt.timeAsDouble() >= p.resumeAt - 1e-6;
    case RoutineWait::RealTime: return rt.realtimeSinceStartup() >= p.resumeAt - 1e-6;
    case RoutineWait::Until: return !p.until || p.until();
    case RoutineWait::Child: return !p.child || p.child.done();
  }
  return true;
}
}  // namespace

void Runtime::Internals::ResumeRoutines(Runtime& rt) {
  if (routines.empty()) return;
  // Routines started during this pass are appended past `n` and wait for the next frame.
  ++routinesBusy;
  const std::size_t n = routines.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A routine resumed earlier in this pass may have stopped this one.
    if (routines[i].stopped) continue;
    const uint64_t id = routines[i].id;
    const Routine::Handle top = routines[i].handle;
    Routine::Handle inner = Innermost(top);
    if (!Ready(inner.promise(), rt)) continue;
    // Cleared before resuming, so the old wait is not taken for a new one afterwards.
    inner.promise().wait = RoutineWait::None;
    RunRoutine(id, inner);
    // A finished child hands control back to the routine that awaited it.
    while (inner.done() && inner != top && !routines[i].stopped) {
      // Frames link only from parent to child, so the parent is found by walking down from the
      // top. If A awaits B and B awaits C, the end of C resumes B in this same pass, and the end
      // of B resumes A.
      Routine::Handle parent = top;
      while (parent.promise().child != inner) parent = parent.promise().child;
      parent.promise().wait = RoutineWait::None;
      parent.promise().child = {};
      inner = parent;
      RunRoutine(id, inner);
    }
    // For a routine that was stopped while it ran, this is the call that frees its frame.
    if (routines[i].stopped || top.done()) EndRoutine(routines[i]);
  }
  --routinesBusy;
  SweepRoutines();
}

// ---- Delayed calls ----------------------------------------------------------------------

void Component::Invoke(std::string_view method, float delaySeconds) {
  Runtime& rt = runtime();
  const NameId id = InternName(method);
  // Checked now, so a misspelt name is reported at the call rather than when the delay is over.
  if (!m_type->FindMethod(id, nullptr, 0)) {
    rt.log().Error("Invoke: " + m_type->name + " has no method \"" + std::string(method) + "\" without arguments");
    return;
  }
  auto& in = rt.internals();
  // A negative delay counts as zero. The rising id tells calls apart and orders those due at the
  // same moment.
  in.invokes.push_back({Ref<Component>(this), id, rt.timeAsDouble() + std::max(0.0f, delaySeconds), in.nextInvokeId++});
}

void Component::CancelInvoke() {
  std::erase_if(runtime().internals().invokes, [this](const InvokeEntry& e) { return e.target.get() == this; });
}

void Component::CancelInvoke(std::string_view method) {
  const NameId id = InternName(method);
  std::erase_if(runtime().internals().invokes,
                [this, id](const InvokeEntry& e) { return e.target.get() == this && e.method == id; });
}

bool Component::IsInvoking(std::string_view method) const {
  const NameId id = InternName(method);
  for (auto& e : runtime().internals().invokes)
    if (e.target.get() == this && e.method == id) return true;
  return false;
}

bool Component::IsInvoking() const {
  for (auto& e : runtime().internals().invokes)
    if (e.target.get() == this) return true;
  return false;
}

void Runtime::Internals::RunInvokes(Runtime& rt) {
  if (invokes.empty()) return;
  const double now = rt.timeAsDouble() + 1e-6;
  // Due calls are collected first, because running them may add or remove entries. A call added
  // meanwhile is not in this list and waits for the next pass, even with no delay.
  std::vector<std::pair<double, uint64_t>> due;
  std::erase_if(invokes, [&](const InvokeEntry& e) {
    if (!e.target) return true;  // its component is gone
    if (e.at <= now) due.emplace_back(e.at, e.id);
    return false;
  });
  if (due.empty()) return;
  // Sorts by time, then by id: (1.0, 7), (0.5, 9), (1.0, 4) run as 9, 4, 7.
  std::sort(due.begin(), due.end());
  // Each call is looked up again just before it runs: an earlier one may have cancelled it.
  for (const auto& [at, id] : due) {
    auto it = std::find_if(invokes.begin(), invokes.end(), [id](const InvokeEntry& e) { return e.id == id; });
    if (it == invokes.end()) continue;
    Ref<Component> target = std::move(it->target);
    const NameId method = it->method;
    // Removed before the call, so the method can schedule itself again and IsInvoking no longer
    // counts this one. The iterator would not survive such changes either.
    invokes.erase(it);
    Component* c = target.get();
    // An earlier call in this pass may have destroyed the component.
    if (!c) continue;
    if (const MethodInfo* m = c->type().FindMethod(method, nullptr, 0)) m->invoke(c, nullptr);
  }
}

// ---- Behaviour --------------------------------------------------------------------------

SKIRMISH_REGISTER(Behaviour, Component) {}

void Behaviour::SetEnabled(bool enabled) {
  if (m_enabled == enabled) return;
  // Set before any hook runs, so Activated and Deactivated already see the new state.
  m_enabled = enabled;
  Entity* e = entity();
  // Without an active entity only the switch changes and no hook runs.
  if (!e || !e->activeInHierarchy()) return;
  Runtime& rt = runtime();
  Runtime::HookScope hooks(rt);
  // Comparing with m_active keeps Activated and Deactivated paired, whatever the switch did
  // before.
  if (enabled && !m_active)
    rt.ActivateComponent(this);
  else if (!enabled && m_active)
    rt.DeactivateComponent(this);
}

}  // namespace sk
