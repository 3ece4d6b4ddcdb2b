// The Runtime's frame loop, entity lifecycle, services and scene loading.
#include "platform/engine/Runtime.h"

#include <algorithm>
#include <array>

#include "platform/core/Paths.h"
#include "platform/engine/Behaviour.h"
#include "platform/engine/ContentLibrary.h"
#include "platform/engine/EntityBuilder.h"
#include "platform/engine/RuntimeInternals.h"

namespace sk {

namespace {
// The runtime whose code is running on this thread. Scope sets it and puts the former one back, so
// scopes of several runtimes can nest.
thread_local Runtime* t_current = nullptr;
// The hooks whose components the runtime keeps in lists, in the order of Component::m_slots.
constexpr int kHookLists = 5;
constexpr uint32_t kListedHooks[kHookLists] = {kHookFrame, kHookLateFrame, kHookPhysicsStep, kHookIkPass,
                                               kHookDrawHud};
}  // namespace

namespace {
// The order must match kListedHooks: the same index picks the hook bit, the list and the
// component's entry in m_slots.
std::array<std::vector<Component*>*, kHookLists> HookLists(Runtime::Internals& in) {
  return {&in.frame, &in.lateFrame, &in.physicsStep, &in.ikPass, &in.drawHud};
}
}  // namespace

Runtime* Runtime::current() { return t_current; }

Runtime::Scope::Scope(Runtime& runtime) : m_previous(t_current) { t_current = &runtime; }
Runtime::Scope::~Scope() { t_current = m_previous; }

// Held around code that may call hooks. While the depth is above zero, Destroy only queues, so
// objects on the call stack are not freed under the code using them.
Runtime::HookScope::HookScope(Runtime& runtime) : m_runtime(runtime), m_scope(runtime) {
  ++m_runtime.m_activationDepth;
}

Runtime::HookScope::~HookScope() {
  // The outermost scope empties the queue, unless a frame is running, which does so at its end.
  // m_scope is still alive here, so Destroyed hooks see this runtime as current.
  if (--m_runtime.m_activationDepth == 0 && !m_runtime.m_inFrame) m_runtime.ProcessDestroyQueue();
}

Runtime::Runtime(RuntimeOptions options)
    : m_options(std::move(options)),
      m_log(m_options.name),
      m_random(m_options.seed),
      m_internals(std::make_unique<Internals>()) {
  m_fixedDeltaTime = m_options.fixedDeltaTime;
  m_settingsDir = m_options.settingsDir.empty() ? Paths::DefaultSettingsDir() : m_options.settingsDir;
  m_dataDir = m_options.dataDir.empty() ? Paths::DefaultDataDir() : m_options.dataDir;
  m_settings = std::make_unique<Settings>(m_settingsDir / "settings.json", &m_log);
  m_settings->Load();
  m_content = ContentLibrary::ForDirectory(m_options.contentDir.empty() ? Paths::ContentDir()
                                                                        : m_options.contentDir);
  // A content setup error is logged and construction goes on.
  if (!m_content->setupError().empty()) m_log.Error(m_content->setupError());
}

Runtime::~Runtime() {
  HookScope hooks(*this);
  // Entities first: their components may still talk to the services while they go.
  auto& in = *m_internals;
  // By index: Destroyed hooks may still create entities, which go the same way.
  for (std::size_t i = 0; i < in.entities.size(); ++i) {
    // Roots are enough, as DestroyNow takes the children along. The slot may be empty when the
    // entity has already gone.
    Entity* e = in.entities[i].get();
    if (e && !e->transform()->parent()) DestroyNow(e);
  }
  // Takes what the hooks above queued; the scope at the top held it back until now.
  ProcessDestroyQueue();
  for (auto& r : in.routines)
    if (r.handle) r.handle.destroy();
  in.routines.clear();
  in.entities.clear();
  in.templateEntities.clear();
  for (auto& l : m_phaseListeners) l.clear();
  // Services go in reverse order of being added, so one added later can still use an earlier one
  // while it is destroyed.
  for (auto it = m_serviceOrder.rbegin(); it != m_serviceOrder.rend(); ++it) m_services.erase(*it);
}

// ---- Services -------------------------------------------------------------------------

RuntimeService* Runtime::GetService(std::type_index type) const {
  auto it = m_services.find(type);
  return it == m_services.end() ? nullptr : it->second.get();
}

void Runtime::AddService(std::type_index type, std::unique_ptr<RuntimeService> service) {
  m_serviceOrder.push_back(type);
  m_services[type] = std::move(service);
}

std::vector<RuntimeService*> Runtime::ServicesInOrder() const {
  std::vector<RuntimeService*> out;
  out.reserve(m_serviceOrder.size());
  for (const auto& type : m_serviceOrder) out.push_back(GetService(type));
  return out;
}

void Runtime::AddPhaseListener(FramePhase phase, RuntimeService* service) {
  m_phaseListeners[static_cast<int>(phase)].push_back(service);
}

void Runtime::RunPhase(FramePhase phase) {
  auto& listeners = m_phaseListeners[static_cast<int>(phase)];
  // By index with the size read afresh: a listener added during the phase is called in the same
  // phase.
  for (std::size_t i = 0; i < listeners.size(); ++i) listeners[i]->OnPhase(phase);
}

// ---- Frame loop -----------------------------------------------------------------------

void Runtime::Step() { Step(m_options.frameTime); }

void Runtime::StepFor(float seconds) {
  // The small slack absorbs rounding in the summed frame times. With 0.02 frames, one second is 50
  // steps; a sum just under 1 would otherwise cause a 51st.
  double until = m_realTime + seconds - 1e-6;
  while (m_realTime < until) Step();
}

void Runtime::Step(float unscaledDelta) {
  HookScope hooks(*this);
  auto& in = *m_internals;
  m_inFrame = true;
  ++m_frameCount;
  m_unscaledDeltaTime = unscaledDelta;
  m_realTime += unscaledDelta;
  // The frame is capped before it is scaled: 0.5 seconds with a maximum of 0.1 and a time scale of
  // 2 gives 0.2. The real-time clock above still gets the full 0.5.
  m_deltaTime = std::min(unscaledDelta, m_options.maximumDeltaTime) * m_timeScale;
  m_time += m_deltaTime;

  RunPhase(FramePhase::Input);
  RunPhase(FramePhase::Network);

  // Fixed steps: game time is already at the end of the frame; the steps catch up with it.
  m_physicsAccumulator += m_deltaTime;
  int steps = 0;
  // With a fixed step of 0.02, a delta of 0.05 runs two steps and leaves 0.01 for the next frame.
  // The tolerance lets a sum that rounding left just short of a step still count. A fixed step of
  // zero or less runs none.
  while (m_physicsAccumulator >= m_fixedDeltaTime - 1e-7 && m_fixedDeltaTime > 0) {
    m_physicsAccumulator -= m_fixedDeltaTime;
    m_inFixedStep = true;
    // Before each step, so a component activated in the previous one gets FirstFrame ahead of its
    // first PhysicsStep.
    ProcessFirstFrames();
    // The size is taken beforehand, so components registered by these hooks wait for the next
    // round. Indexing survives growth of the list, and removed components leave null entries
    // rather than shifting the rest. The Frame and LateFrame loops work the same way.
    const std::size_t n = in.physicsStep.size();
    for (std::size_t i = 0; i < n; ++i) {
      Component* c = in.physicsStep[i];
      if (c && c->m_active && c->m_started) c->PhysicsStep();
    }
    RunPhase(FramePhase::PhysicsWorld);
    m_inFixedStep = false;
    if (++steps >= 16) {  // a long stall does not turn into a spiral of steps
      // The time still owed is dropped: with 0.02 steps and a delta of 0.5, 16 steps cover 0.32
      // and the other 0.18 is not simulated.
      m_physicsAccumulator = 0;
      break;
    }
  }

  // Needed again for components activated during the fixed steps, and for frames in which no fixed
  // step ran.
  ProcessFirstFrames();
  {
    const std::size_t n = in.frame.size();
    for (std::size_t i = 0; i < n; ++i) {
      Component* c = in.frame[i];
      if (c && c->m_active && c->m_started) c->Frame();
    }
  }
  // Routines and invokes run between Frame and LateFrame, so LateFrame sees what they changed.
  in.ResumeRoutines(*this);
  in.RunInvokes(*this);
  {
    const std::size_t n = in.lateFrame.size();
    for (std::size_t i = 0; i < n; ++i) {
      Component* c = in.lateFrame[i];
      if (c && c->m_active && c->m_started) c->LateFrame();
    }
  }
  RunPhase(FramePhase::Animation);
  RunPhase(FramePhase::Draw);

  // Delayed destruction that has come due joins this frame's.
  for (auto it = in.delayedDestroys.begin(); it != in.delayedDestroys.end();) {
    if (it->at <= m_time + 1e-6) {  // the clock adds up float frame times
      // The entry holds a Ref, so an object destroyed earlier by other means reads as empty and is
      // skipped when the queue runs.
      in.destroyQueue.push_back(*it);
      it = in.delayedDestroys.erase(it);
    } else {
      ++it;
    }
  }
  ProcessDestroyQueue();
  // Cleared before the scene load: DoLoadScene follows up further scene requests only outside a
  // frame.
  m_inFrame = false;
  if (m_pendingScene) {
    SceneInfo scene = *m_pendingScene;
    m_pendingScene.reset();
    DoLoadScene(scene);
  }
  RunPhase(FramePhase::EndOfFrame);

  // Compact the hook lists once enough holes have gathered.
  if (in.holes > 64 && in.holes * 4 > in.frame.size()) {
    // Runs when holes exceed both 64 and a quarter of the Frame list: a list of 400 needs 101 of
    // them. The hook loops above have finished by now, so entries may move.
    const auto lists = HookLists(in);
    for (int l = 0; l < kHookLists; ++l) {
      auto& list = *lists[l];
      std::size_t w = 0;
      // Moves the live entries down in their old order and rewrites their slots: in [a, null, b],
      // b goes to index 1 and its slot becomes 1. UnregisterComponent relies on that slot.
      for (std::size_t r = 0; r < list.size(); ++r) {
        if (!list[r]) continue;
        list[w] = list[r];
        list[w]->m_slots[l] = static_cast<int32_t>(w);
        ++w;
      }
      list.resize(w);
    }
    in.holes = 0;
    std::erase_if(in.entities, [](const std::unique_ptr<Entity>& e) { return !e; });
    // DestroyNow finds an entity's owner by m_slot, so the slots must be renumbered after the
    // erase.
    for (std::size_t i = 0; i < in.entities.size(); ++i) in.entities[i]->m_slot = i;
  }
}

void Runtime::ProcessFirstFrames() {
  // Starts the queued components that are active. Step calls this ahead of its hook loops, which
  // skip anything with m_started unset.
  auto& queue = m_internals->firstFrameQueue;
  // FirstFrame may activate more components; they start in this same pass.
  for (std::size_t i = 0; i < queue.size(); ++i) {
    Component* c = queue[i].get();
    if (!c) continue;
    if (!c->m_active) continue;  // stays unstarted until it is active again
    c->m_startQueued = false;
    // Set before the hook, so switching the component off and on inside FirstFrame does not queue
    // it again.
    c->m_started = true;
    c->FirstFrame();
  }
  // Inactive components stay queued for a later pass; started and destroyed ones leave.
  std::erase_if(queue, [](const Ref<Component>& r) {
    Component* c = r.get();
    return !c || c->m_started;
  });
  // The flag must stay set for whatever remains, or ActivateComponent would queue it a second
  // time.
  for (auto& r : queue)
    if (r) r->m_startQueued = true;
}

// ---- Entities -------------------------------------------------------------------------

Entity* Runtime::AllocateEntity(std::string name, bool asTemplate) {
  // Makes an entity whose first component is its Transform. No hook runs here and the entity is
  // not in the scene yet; RegisterTree does that for scene entities.
  auto& in = *m_internals;
  auto entity = std::unique_ptr<Entity>(new Entity(*this, std::move(name)));
  Entity* e = entity.get();
  e->m_order = in.nextOrder++;
  e->m_isTemplate = asTemplate;
  auto transform = std::unique_ptr<Component>(TypeOf<Transform>().create());
  transform->m_entity = e;
  transform->m_type = &TypeOf<Transform>();
  e->m_transform = static_cast<Transform*>(transform.get());
  e->m_components.push_back(std::move(transform));
  // Templates live in a list of their own, so searches and scene unloading, which walk the
  // entities list, do not meet them.
  auto& owners = asTemplate ? in.templateEntities : in.entities;
  // The size before the push is the index the entity is about to get.
  e->m_slot = owners.size();
  owners.push_back(std::move(entity));
  return e;
}

Entity* Runtime::CreateEntity(std::string name, Transform* parent) {
  HookScope hooks(*this);
  Entity* e = AllocateEntity(std::move(name), false);
  // The parent must be set before RegisterTree, which takes the scene id and the active state from
  // it.
  if (parent) e->m_transform->SetParent(parent, false);
  RegisterTree(e);
  return e;
}

void Runtime::RegisterTree(Entity* root) {
  // A tree placed under a persistent entity inherits its scene id of -1 and so outlives scene
  // changes too.
  Entity* parentEntity = root->m_transform->parent() ? root->m_transform->parent()->entity() : nullptr;
  const int sceneId = parentEntity ? parentEntity->m_sceneId : m_currentSceneId;
  std::vector<Entity*> stack{root};
  while (!stack.empty()) {
    Entity* e = stack.back();
    stack.pop_back();
    e->m_inScene = true;
    e->m_sceneId = sceneId;
    // The whole tree is registered before RefreshActivation runs the first hook, so hooks find
    // every entity of it in the scene.
    for (auto& c : e->m_components) RegisterComponent(c.get());
    // Reversed onto the stack, so the lists get the tree in its own order.
    const auto& children = e->m_transform->children();
    // For children a and b, b is pushed first; a is popped first, and its own children come before
    // b.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back((*it)->entity());
  }
  RefreshActivation(root, parentEntity ? parentEntity->m_activeInHierarchy : true);
}

void Runtime::RegisterComponent(Component* c) {
  ++m_sceneComponentsVersion;
  auto& in = *m_internals;
  const uint32_t hooks = c->m_type->hooks;
  const auto lists = HookLists(in);
  for (int l = 0; l < kHookLists; ++l) {
    // A slot of 0 or more means the component is already listed, so registering twice adds no
    // duplicate.
    if (!(hooks & kListedHooks[l]) || c->m_slots[l] >= 0) continue;
    c->m_slots[l] = static_cast<int32_t>(lists[l]->size());
    lists[l]->push_back(c);
  }
}

// Leaves a null in place instead of erasing: the slots of other components stay right, and a hook
// loop running over the list neither skips nor repeats one. Step closes the holes later.
void Runtime::UnregisterComponent(Component* c) {
  ++m_sceneComponentsVersion;
  auto& in = *m_internals;
  const auto lists = HookLists(in);
  for (int l = 0; l < kHookLists; ++l) {
    if (c->m_slots[l] < 0) continue;
    (*lists[l])[c->m_slots[l]] = nullptr;
    c->m_slots[l] = -1;
    ++in.holes;
  }
}

void Runtime::RefreshActivation(Entity* e, bool parentActive) {
  HookScope hooks(*this);
  // Being active takes an active parent, the entity's own switch and a place in the scene; a
  // template is never active.
  const bool active = parentActive && e->m_activeSelf && e->m_inScene && !e->m_isTemplate;
  if (active == e->m_activeInHierarchy) {
    if (active)  // children may differ (a child set active while its parent was off)
      for (std::size_t i = 0; i < e->m_transform->children().size(); ++i)
        RefreshActivation(e->m_transform->children()[i]->entity(), true);
    return;
  }
  // Stored before the hooks run, so they read the new state and a nested refresh compares against
  // it.
  e->m_activeInHierarchy = active;
  if (active) {
    for (std::size_t i = 0; i < e->m_components.size(); ++i) {
      Component* c = e->m_components[i].get();
      // Created waits for the first activation and runs once, before Activated. DestroyNow calls
      // Destroyed only where Created has run.
      if (!c->m_created) {
        c->m_created = true;
        c->Created();
      }
      // The nested refresh that switched the entity off has already deactivated its components and
      // children.
      if (!e->m_activeInHierarchy) return;  // a hook switched the entity off again
      // The m_active test matters when a hook has activated this component in the meantime.
      if (c->enabled() && !c->m_active) ActivateComponent(c);
    }
  } else {
    for (std::size_t i = 0; i < e->m_components.size(); ++i) {
      Component* c = e->m_components[i].get();
      if (c->m_active) DeactivateComponent(c);
      // Also for components that were not active, since a disabled one may still have routines.
      m_internals->StopRoutinesOf(c);
    }
  }
  // Children may be removed by the hooks: walk a copy.
  std::vector<Transform*> children = e->m_transform->children();
  // A child moved elsewhere by a hook is left alone. The entity's flag is read again for each
  // child, so if one child's hook switches this entity off, the remaining children are not
  // switched on.
  for (Transform* child : children)
    if (child->parent() == e->m_transform) RefreshActivation(child->entity(), active && e->m_activeInHierarchy);
}

// Queues FirstFrame once in a component's life; a later activation brings only Activated. A
// component without that hook counts as started at once, otherwise Step would skip its Frame hooks
// for good.
void Runtime::ActivateComponent(Component* c) {
  c->m_active = true;
  if (!c->m_started && !c->m_startQueued) {
    if (c->m_type->hooks & kHookFirstFrame) {
      c->m_startQueued = true;
      m_internals->firstFrameQueue.push_back(Ref<Component>(c));
    } else {
      c->m_started = true;
    }
  }
  c->Activated();
}

void Runtime::DeactivateComponent(Component* c) {
  // Cleared before the hook, so a nested refresh does not deactivate the component twice.
  c->m_active = false;
  c->Deactivated();
}

Entity* Runtime::Find(std::string_view nameOrPath) const {
  // A plain name matches an entity at any depth. For "A/B/C", a root named A is sought and asked
  // for "B/C"; if that fails, the search goes on to the next root named A. Inactive entities and
  // those about to be destroyed are passed over.
  const auto slash = nameOrPath.find('/');
  for (auto& e : m_internals->entities) {
    if (!e || !e->m_activeInHierarchy || e->destroyPending()) continue;
    if (slash == std::string_view::npos) {
      if (e->m_name == nameOrPath) return e.get();
    } else if (!e->m_transform->parent() && e->m_name == nameOrPath.substr(0, slash)) {
      if (Entity* found = e->FindChild(nameOrPath.substr(slash + 1)); found && found->m_activeInHierarchy)
        return found;
    }
  }
  return nullptr;
}

Entity* Runtime::FindWithTag(std::string_view tag) const {
  for (auto& e : m_internals->entities)
    if (e && e->m_activeInHierarchy && !e->destroyPending() && e->m_tag == tag) return e.get();
  return nullptr;
}

std::vector<Entity*> Runtime::FindAllWithTag(std::string_view tag) const {
  std::vector<Entity*> out;
  for (auto& e : m_internals->entities)
    if (e && e->m_activeInHierarchy && !e->destroyPending() && e->m_tag == tag) out.push_back(e.get());
  return out;
}

// Unlike the searches above, this includes inactive entities and those waiting for destruction.
std::vector<Entity*> Runtime::AllEntities() const {
  std::vector<Entity*> out;
  out.reserve(m_internals->entities.size());
  for (auto& e : m_internals->entities)
    if (e && e->m_inScene) out.push_back(e.get());
  return out;
}

std::vector<Component*> Runtime::ComponentsWithHook(uint32_t hookBit) const {
  std::vector<Component*> out;
  const auto lists = HookLists(*m_internals);
  for (int l = 0; l < kHookLists; ++l) {
    // Expects a single hook bit. The hooks with lists are answered from their list; for others,
    // the loop below walks the components of active entities.
    if (kListedHooks[l] != hookBit) continue;
    for (Component* c : *lists[l])
      if (c && c->m_active) out.push_back(c);
    return out;
  }
  for (auto& e : m_internals->entities) {
    if (!e || !e->m_activeInHierarchy) continue;
    for (auto& c : e->m_components)
      if ((c->m_type->hooks & hookBit) && c->m_active) out.push_back(c.get());
  }
  return out;
}

// ---- Instantiation ----------------------------------------------------------------------

Entity* Runtime::Instantiate(Entity* original, Transform* parent) {
  return InstantiateCopy(original, parent, nullptr, nullptr);
}

Entity* Runtime::Instantiate(Entity* original, const Vector3& position, const Quaternion& rotation,
                             Transform* parent) {
  return InstantiateCopy(original, parent, &position, &rotation);
}

Entity* Runtime::InstantiateCopy(Entity* original, Transform* parent, const Vector3* position,
                                 const Quaternion* rotation) {
  if (!original) {
    m_log.Error("Instantiate: the original is missing");
    return nullptr;
  }
  // Held until the copy is registered, so a Destroy call from its hooks cannot free it halfway.
  HookScope hooks(*this);
  Entity* copy = EntityBuilder::CloneTree(*this, original, parent, false);
  Transform* t = copy->m_transform;
  // The two public overloads pass position and rotation either both set or both null.
  if (position) {
    t->SetPositionAndRotation(*position, *rotation);
  } else if (!parent && original->m_transform->parent()) {
    // Without a parent of its own, the copy of a child lands where the original is in the world.
    const Transform* o = original->m_transform;
    // World values become local ones, since the copy is a root. With an unrotated, unscaled parent
    // at x 10 and the original at local x 2, the copy gets 12.
    t->m_localPosition = o->position();
    t->m_localRotation = o->rotation();
    t->m_localScale = o->lossyScale();
  }
  // Placed before its hooks run: Created and Activated see the copy where it stands.
  RegisterTree(copy);
  return copy;
}

Entity* Runtime::Instantiate(const TemplateRef& original, const Vector3& position, const Quaternion& rotation,
                             Transform* parent) {
  if (!original.entity) {
    m_log.Error("Instantiate: template \"" + original.name + "\" is missing");
    return nullptr;
  }
  return Instantiate(original.entity.get(), position, rotation, parent);
}

// A failed load is logged and gives an empty TemplateRef, without the name. Scope rather than
// HookScope: the runtime becomes current, but leaving does not run the destroy queue.
TemplateRef Runtime::FindTemplate(std::string_view name) {
  Scope scope(*this);
  std::string error;
  Entity* e = EntityBuilder::LoadTemplate(*this, name, error);
  if (!e) {
    m_log.Error(error);
    return {};
  }
  return TemplateRef{Ref<Entity>(e), std::string(name)};
}

// ---- Destruction ------------------------------------------------------------------------

void Runtime::Destroy(Entity* entity, float delaySeconds) {
  // Templates are ignored, as copies are made from them.
  if (!entity || entity->m_isTemplate) return;
  if (delaySeconds > 0) {
    // The deadline is in game time, so it moves with the time scale: a delay of 1.5 at 12.0 comes
    // due at 13.5. The object is not marked yet, so an immediate Destroy can still come first.
    m_internals->delayedDestroys.push_back({Ref<Object>(entity), true, m_time + delaySeconds});
    return;
  }
  // A second call before the queue runs adds no second entry.
  if (entity->m_destroyPending) return;
  entity->m_destroyPending = true;
  m_internals->destroyQueue.push_back({Ref<Object>(entity), true, 0});
  // Outside frames and hooks the entity is gone when this returns; otherwise it stays usable until
  // the queue runs.
  if (!m_inFrame && m_activationDepth == 0) ProcessDestroyQueue();
}

void Runtime::Destroy(Component* component, float delaySeconds) {
  // A Transform cannot be destroyed on its own: the entity code uses m_transform without a null
  // check.
  if (!component || component == component->entity()->transform() || component->entity()->m_isTemplate) return;
  if (delaySeconds > 0) {
    m_internals->delayedDestroys.push_back({Ref<Object>(component), false, m_time + delaySeconds});
    return;
  }
  if (component->m_destroyPending) return;
  component->m_destroyPending = true;
  m_internals->destroyQueue.push_back({Ref<Object>(component), false, 0});
  if (!m_inFrame && m_activationDepth == 0) ProcessDestroyQueue();
}

void Runtime::ProcessDestroyQueue() {
  // Destroyed hooks may destroy more; those go in this same pass, not in a nested one.
  if (m_processingDestroys) return;
  m_processingDestroys = true;
  auto& queue = m_internals->destroyQueue;
  // The size is read on each turn, so entries added by Destroyed hooks are handled too. An object
  // that went along with an earlier entry reads as null.
  for (std::size_t i = 0; i < queue.size(); ++i) {
    Object* o = queue[i].object.get();
    if (!o) continue;
    // The flag picks the overload: an entity goes with its whole tree, a component alone.
    if (queue[i].isEntity)
      DestroyNow(static_cast<Entity*>(o));
    else
      DestroyNow(static_cast<Component*>(o));
  }
  queue.clear();
  m_processingDestroys = false;
}

// The hooks run in the order Deactivated, then Destroyed, with the component still in its entity.
// It is unregistered before the erase frees it, so no hook list keeps a pointer to it.
void Runtime::DestroyNow(Component* c) {
  HookScope hooks(*this);
  Entity* e = c->m_entity;
  if (c->m_active) DeactivateComponent(c);
  m_internals->StopRoutinesOf(c);
  if (c->m_created) c->Destroyed();
  UnregisterComponent(c);
  auto& list = e->m_components;
  // Searched for only now, because the hooks above may have changed the list.
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->get() == c) {
      list.erase(it);
      break;
    }
  }
}

void Runtime::DestroyNow(Entity* root) {
  HookScope hooks(*this);
  // Deactivated first (as if switched off), then Destroyed, children included.
  if (root->m_activeInHierarchy) {
    // The entity's own switch is turned off for the refresh and then restored, so Destroyed hooks
    // read the setting it had before.
    const bool self = root->m_activeSelf;
    root->m_activeSelf = false;
    RefreshActivation(root, false);
    root->m_activeSelf = self;
  }
  // Collected after the Deactivated hooks, which may have changed the children. A parent is added
  // before its children, which the reverse walk at the end relies on.
  std::vector<Entity*> tree;
  std::vector<Entity*> stack{root};
  while (!stack.empty()) {
    Entity* e = stack.back();
    stack.pop_back();
    tree.push_back(e);
    for (Transform* child : e->m_transform->children()) stack.push_back(child->entity());
  }
  for (Entity* e : tree) {
    e->m_destroyPending = true;
    // A copy: a Destroyed hook may add components to its entity, which moves the list.
    for (const Ref<Component>& ref : ComponentsOf(e)) {
      // Empty when an earlier hook's work has already removed the component.
      Component* c = ref.get();
      if (!c) continue;
      m_internals->StopRoutinesOf(c);
      if (c->m_created) c->Destroyed();
    }
  }
  if (Transform* p = root->m_transform->parent()) {
    // Without this the surviving parent would keep a pointer to a freed transform.
    auto& siblings = p->m_children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), root->m_transform), siblings.end());
    root->m_transform->m_parent = nullptr;
  }
  for (Entity* e : tree) {
    // After the Destroyed hooks of the whole tree, and over the current lists, so components added
    // by those hooks are unregistered too.
    for (auto& c : e->m_components) UnregisterComponent(c.get());
    e->m_inScene = false;
  }
  // Free children before parents so no transform points at a freed parent.
  auto& owners = m_internals->entities;
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
    Entity* e = *it;
    // Checks that the slot really holds this entity before freeing it. The emptied slot stays
    // until Step compacts the list, so index loops over the entities keep their place.
    if (e->m_slot < owners.size() && owners[e->m_slot].get() == e) {
      owners[e->m_slot].reset();
      ++m_internals->holes;
    }
  }
}

void Runtime::DontDestroyOnLoad(Entity* entity) {
  if (!entity) return;
  // Marks the whole tree from its root, even when a child is passed: unloading looks at the scene
  // id of roots and destroys everything beneath them.
  Transform* root = entity->m_transform->root();
  std::vector<Entity*> stack{root->entity()};
  while (!stack.empty()) {
    Entity* e = stack.back();
    stack.pop_back();
    e->m_sceneId = -1;
    for (Transform* child : e->m_transform->children()) stack.push_back(child->entity());
  }
}

// ---- Scenes -----------------------------------------------------------------------------

bool Runtime::LoadScene(std::string_view name) {
  // Scene names arrive over the network: nothing but a plain name may pick a file.
  if (!ContentLibrary::IsPlainName(name)) {
    m_log.Error("LoadScene: \"" + std::string(name) + "\" is not a plain scene name");
    return false;
  }
  // A scene missing from the build list can still be loaded by name if the content has it; its
  // index is then negative.
  const int index = m_content->BuildIndexOf(name);
  if (index < 0 && !m_content->HasScene(name)) {
    m_log.Error("LoadScene: no scene \"" + std::string(name) + "\" in the content");
    return false;
  }
  SceneInfo scene{std::string(name), index};
  // During a frame, or while a scene is being loaded (a new scene's hook or a scene-loaded
  // listener asking for the next one), the load waits until the current work is done.
  if (m_inFrame || m_loadingScene) {
    // A later request replaces one still waiting. True means here that the request was accepted,
    // not that the scene has loaded.
    m_pendingScene = scene;
    return true;
  }
  return DoLoadScene(scene);
}

bool Runtime::LoadScene(int buildIndex) {
  const auto& list = m_content->BuildList();
  if (buildIndex < 0 || buildIndex >= static_cast<int>(list.size())) {
    m_log.Error("LoadScene: no scene at build index " + std::to_string(buildIndex) + " (the build list has " +
                std::to_string(list.size()) + ")");
    return false;
  }
  return LoadScene(list[buildIndex]);
}

bool Runtime::DoLoadScene(const SceneInfo& scene) {
  HookScope hooks(*this);
  bool loaded = LoadSceneNow(scene);
  // Requests made during a load are taken up here one after another, so a chain of scenes does not
  // nest load inside load. The result is that of the last one.
  while (loaded && m_pendingScene && !m_inFrame) {
    const SceneInfo next = *m_pendingScene;
    m_pendingScene.reset();
    loaded = LoadSceneNow(next);
  }
  return loaded;
}

bool Runtime::LoadSceneNow(const SceneInfo& scene) {
  // Clears the flag on every way out, the early return on a content error included.
  struct Loading {
    bool& flag;
    explicit Loading(bool& f) : flag(f) { flag = true; }
    ~Loading() { flag = false; }
  } loading(m_loadingScene);
  // Built first, without hooks: a content error stops the load and leaves the current scene
  // as it was.
  std::vector<Entity*> built;
  std::string error;
  if (!EntityBuilder::BuildScene(*this, scene.name, built, error)) {
    m_lastContentError = error;
    m_log.Error(error);
    return false;
  }
  m_lastContentError.clear();
  // Services hear of the unloading while the old entities still exist.
  for (RuntimeService* service : ServicesInOrder()) service->OnSceneUnloading();
  // Destroyed hooks may still create entities in the old scene; those go too. The new scene's
  // entities are not registered yet, so they are not among the roots.
  for (;;) {
    // Repeats until no root is left, as hooks may add more. Refs are kept because destroying one
    // root can take others with it.
    std::vector<Ref<Entity>> roots;
    for (auto& e : m_internals->entities)
      if (e && e->m_inScene && !e->m_transform->parent() && e->m_sceneId != -1) roots.emplace_back(e.get());
    if (roots.empty()) break;
    for (const Ref<Entity>& ref : roots) {
      Entity* e = ref.get();
      if (!e || !e->m_inScene) continue;  // went with an earlier one
      // Marked first, so a Destroy call on this entity from its own hooks does nothing.
      e->m_destroyPending = true;
      DestroyNow(e);
    }
  }
  // Changed only after the old scene is gone: entities created by its Destroyed hooks still got
  // the old id, and the new trees take this one in RegisterTree.
  m_currentSceneId = m_nextSceneId++;
  m_activeScene = scene;
  // Trees are registered one at a time, so the hooks of an earlier root run before the later roots
  // can be found.
  for (Entity* e : built) RegisterTree(e);
  const SceneInfo loaded = m_activeScene;  // a copy: listeners may ask for the next scene
  // m_loadingScene is still set, so a LoadScene call from a listener waits for DoLoadScene's loop.
  sceneLoaded.Raise(loaded);
  return true;
}

// ---- Application ------------------------------------------------------------------------

// The hooks may add and remove components and entities: both walks go over a copy of what was
// active when they began.
void Runtime::Pause(bool paused) {
  HookScope hooks(*this);
  // An earlier hook may have destroyed or deactivated a component in the copy, hence the second
  // check.
  for (const Ref<Component>& ref : ActiveComponents())
    if (Component* c = ref.get(); c && c->m_active) c->AppPaused(paused);
}

void Runtime::Quit() {
  if (m_quitting) return;
  HookScope hooks(*this);
  // Set before the hooks, so a Quit call from one of them returns at once.
  m_quitting = true;
  for (const Ref<Component>& ref : ActiveComponents())
    if (Component* c = ref.get(); c && c->m_active) c->AppQuitting();
}

// Returns Refs rather than pointers: a component destroyed during the caller's walk then reads as
// null.
std::vector<Ref<Component>> Runtime::ComponentsOf(const Entity* e) {
  std::vector<Ref<Component>> out;
  out.reserve(e->m_components.size());
  for (auto& c : e->m_components) out.emplace_back(c.get());
  return out;
}

std::vector<Ref<Component>> Runtime::ActiveComponents() const {
  std::vector<Ref<Component>> out;
  for (auto& e : m_internals->entities)
    if (e && e->m_inScene)
      for (auto& c : e->m_components)
        if (c->m_active) out.emplace_back(c.get());
  return out;
}

}  // namespace sk
