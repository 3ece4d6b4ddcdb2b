// Component: a piece of behaviour or data on an entity, with every lifecycle hook the engine
// calls. Behaviour (Behaviour.h) adds the enabled switch.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Value.h"
#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"
#include "platform/engine/TypeInfo.h"

namespace sk {

class Entity;
class Transform;
class Runtime;

// Defined by the platform layers that raise these hooks (physics, animation, interface).
class Collider;
struct Collision;
struct ControllerColliderHit;
struct PointerEvent;
struct AnimStateInfo;

class Component : public Object {
  SKIRMISH_COMPONENT(Component)
 public:
  Component() = default;
  ~Component() override;

  Entity* entity() const { return m_entity; }
  Transform* transform() const;
  Runtime& runtime() const;
  const std::string& name() const;  // the entity's name
  const TypeInfo& type() const { return *m_type; }

  // Behaviours can be switched off; plain components are always enabled.
  virtual bool enabled() const { return true; }
  // Enabled and on an entity that is active in the hierarchy.
  bool isActiveAndEnabled() const;

  template <class T>
  T* GetComponent() const;

  // Lifecycle hooks. Created runs once, when the entity first is active; Activated and
  // Deactivated each time the component becomes active or inactive (enable switch or the
  // hierarchy's activation); FirstFrame once before the first Frame; Destroyed before the
  // component is freed.
  virtual void Created() {}
  virtual void Activated() {}
  virtual void Deactivated() {}
  virtual void FirstFrame() {}
  virtual void Frame() {}
  virtual void LateFrame() {}
  virtual void PhysicsStep() {}
  virtual void Destroyed() {}
  // Raised by the platform layers at their fixed places in the frame.
  virtual void TriggerEntered(Collider* /*other*/) {}
  virtual void TriggerExited(Collider* /*other*/) {}
  virtual void CollisionEntered(const Collision& /*collision*/) {}
  virtual void ControllerHit(const ControllerColliderHit& /*hit*/) {}
  virtual void IkPass(int /*layerIndex*/) {}
  virtual void AppPaused(bool /*paused*/) {}
  virtual void AppQuitting() {}
  virtual void PointerDown(const PointerEvent& /*event*/) {}
  virtual void PointerUp(const PointerEvent& /*event*/) {}
  virtual void AnimStateEntered(const AnimStateInfo& /*state*/) {}
  virtual void AnimStateExited(const AnimStateInfo& /*state*/) {}
  virtual void DrawHud() {}

  // Waiting routines: run now until their first wait, then resumed between frames. They end
  // when this entity is deactivated or destroyed, not when a behaviour is merely disabled.
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(RoutineHandle handle);
  void StopAllRoutines();
  // Started by this component and neither finished nor stopped.
  bool IsRoutineRunning(RoutineHandle handle) const;

  // Delayed calls of a method of this component by name (a registered method without arguments).
  void Invoke(std::string_view method, float delaySeconds);
  void CancelInvoke();                         // all of this component's
  void CancelInvoke(std::string_view method);  // one method's
  bool IsInvoking(std::string_view method) const;
  bool IsInvoking() const;

 private:
  friend class Entity;
  friend class Behaviour;
  friend class Runtime;
  friend class EntityBuilder;
  Entity* m_entity = nullptr;
  const TypeInfo* m_type = nullptr;
  bool m_created = false;     // Created has run
  bool m_active = false;      // Activated has run without a Deactivated since
  bool m_started = false;     // FirstFrame has run
  bool m_startQueued = false; // waiting in the runtime's FirstFrame queue
  // Places in the runtime's Frame, LateFrame, PhysicsStep, IkPass and DrawHud lists.
  int32_t m_slots[5] = {-1, -1, -1, -1, -1};
  uint32_t m_routineCount = 0;        // its routines that have not ended, so most stops scan nothing
};

}  // namespace sk

#include "platform/engine/Entity.h"
#include "platform/engine/Transform.h"

template <class T>
T* sk::Component::GetComponent() const {
  return m_entity->GetComponent<T>();
}
