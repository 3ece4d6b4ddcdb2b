// Component basics: access to the entity and runtime, waiting routines and delayed calls.
#include "platform/engine/Component.h"

#include <algorithm>

#include "platform/engine/Behaviour.h"
#include "platform/engine/Runtime.h"
#include "platform/engine/RuntimeInternals.h"

namespace sk {

const TypeInfo& Component::StaticType() {
  static const TypeInfo& info = [] () -> const TypeInfo& {
    auto* t = new TypeInfo();
    t->name = "Component";
    TypeRegistry::Get().Register(*t);
    return *t;
  }();
  return info;
}
[[maybe_unused]] static const TypeInfo& g_componentType = Component::StaticType();

Component::~Component() = default;

Transform* Component::transform() const { return m_entity->transform(); }
Runtime& Component::runtime() const { return m_entity->runtime(); }
const std::string& Component::name() const { return m_entity->name(); }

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
  entry.id = in.nextRoutineId++;
  entry.handle = routine.Release();
  entry.owner = this;
  in.routines.push_back(entry);
  const uint64_t id = entry.id;
  const uint64_t outer = in.runningRoutine;
  in.runningRoutine = id;
  entry.handle.resume();
  in.runningRoutine = outer;
  for (auto it = in.routines.begin(); it != in.routines.end(); ++it) {
    if (it->id != id) continue;
    if (it->stopped || it->handle.done()) {
      it->handle.destroy();
      in.routines.erase(it);
    }
    break;
  }
  return RoutineHandle{id};
}

void Component::StopRoutine(RoutineHandle handle) {
  if (!handle) return;
  auto& in = runtime().internals();
  for (auto it = in.routines.begin(); it != in.routines.end(); ++it) {
    if (it->id != handle.id || it->owner != this) continue;
    if (in.runningRoutine == it->id) {
      it->stopped = true;  // freed once it next waits
    } else {
      it->handle.destroy();
      in.routines.erase(it);
    }
    return;
  }
}

void Component::StopAllRoutines() { runtime().internals().StopRoutinesOf(this); }

bool Component::IsRoutineRunning(RoutineHandle handle) const {
  if (!handle) return false;
  for (const RoutineEntry& r : runtime().internals().routines)
    if (r.id == handle.id) return r.owner == this && !r.stopped;
  return false;
}

void Runtime::Internals::StopRoutinesOf(Component* owner) {
  for (auto it = routines.begin(); it != routines.end();) {
    if (it->owner != owner) {
      ++it;
      continue;
    }
    if (runningRoutine == it->id || it->stopped) {
      it->stopped = true;
      it->owner = nullptr;
      ++it;
    } else {
      it->handle.destroy();
      it = routines.erase(it);
    }
  }
}

namespace {
// Whether the innermost routine of a chain may go on; returns that innermost routine.
Routine::Handle Innermost(Routine::Handle h) {
  while (h.promise().wait == RoutineWait::Child && h.promise().child && !h.promise().child.done())
    h = h.promise().child;
  return h;
}

bool Ready(const Routine::promise_type& p, const Runtime& rt) {
  switch (p.wait) {
    case RoutineWait::None: return true;
    case RoutineWait::Frame: return rt.frameCount() >= p.resumeFrame;
    case RoutineWait::GameTime: return rt.timeAsDouble() >= p.resumeAt - 1e-6;
    case RoutineWait::RealTime: return rt.realtimeSinceStartup() >= p.resumeAt - 1e-6;
    case RoutineWait::Until: return !p.until || p.until();
    case RoutineWait::Child: return !p.child || p.child.done();
  }
  return true;
}
}  // namespace

void Runtime::Internals::ResumeRoutines(Runtime& rt) {
  // Routines started during this pass wait for the next frame.
  const std::size_t n = routines.size();
  std::vector<uint64_t> ids;
  ids.reserve(n);
  for (std::size_t i = 0; i < n; ++i) ids.push_back(routines[i].id);
  for (uint64_t id : ids) {
    auto find = [&]() -> RoutineEntry* {
      for (auto& r : routines)
        if (r.id == id) return &r;
      return nullptr;
    };
    RoutineEntry* entry = find();
    if (!entry || entry->stopped) continue;
    Routine::Handle top = entry->handle;
    Routine::Handle inner = Innermost(top);
    if (!Ready(inner.promise(), rt)) continue;
    runningRoutine = id;
    inner.promise().wait = RoutineWait::None;
    inner.resume();
    // A finished child hands control back to the routine that awaited it.
    while (inner.done() && inner != top) {
      Routine::Handle parent = top;
      while (parent.promise().child != inner) parent = parent.promise().child;
      parent.promise().wait = RoutineWait::None;
      parent.promise().child = {};
      inner = parent;
      inner.resume();
      RoutineEntry* again = find();
      if (!again || again->stopped) break;
    }
    runningRoutine = 0;
    entry = find();
    if (entry && (entry->stopped || entry->handle.done())) {
      entry->handle.destroy();
      std::erase_if(routines, [id](const RoutineEntry& r) { return r.id == id; });
    }
  }
  std::erase_if(routines, [this](RoutineEntry& r) {
    if (r.stopped && runningRoutine != r.id) {
      r.handle.destroy();
      return true;
    }
    return false;
  });
}

// ---- Delayed calls ----------------------------------------------------------------------

void Component::Invoke(std::string_view method, float delaySeconds) {
  Runtime& rt = runtime();
  const NameId id = InternName(method);
  if (!m_type->FindMethod(id, nullptr, 0)) {
    rt.log().Error("Invoke: " + m_type->name + " has no method \"" + std::string(method) + "\" without arguments");
    return;
  }
  auto& in = rt.internals();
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
  std::vector<std::pair<double, uint64_t>> due;
  std::erase_if(invokes, [&](const InvokeEntry& e) {
    if (!e.target) return true;  // its component is gone
    if (e.at <= now) due.emplace_back(e.at, e.id);
    return false;
  });
  if (due.empty()) return;
  std::sort(due.begin(), due.end());
  // Each call is looked up again just before it runs: an earlier one may have cancelled it.
  for (const auto& [at, id] : due) {
    auto it = std::find_if(invokes.begin(), invokes.end(), [id](const InvokeEntry& e) { return e.id == id; });
    if (it == invokes.end()) continue;
    Ref<Component> target = std::move(it->target);
    const NameId method = it->method;
    invokes.erase(it);
    Component* c = target.get();
    if (!c) continue;
    if (const MethodInfo* m = c->type().FindMethod(method, nullptr, 0)) m->invoke(c, nullptr);
  }
}

// ---- Behaviour --------------------------------------------------------------------------

SKIRMISH_REGISTER(Behaviour, Component) {}

void Behaviour::SetEnabled(bool enabled) {
  if (m_enabled == enabled) return;
  m_enabled = enabled;
  Entity* e = entity();
  if (!e || !e->activeInHierarchy()) return;
  Runtime& rt = runtime();
  Runtime::HookScope hooks(rt);
  if (enabled && !m_active)
    rt.ActivateComponent(this);
  else if (!enabled && m_active)
    rt.DeactivateComponent(this);
}

}  // namespace sk
