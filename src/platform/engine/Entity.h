// Entity: a scene object with a name, tag, layer, activation, a Transform and components.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Value.h"
#include "platform/engine/Object.h"

namespace sk {

class Component;
class Transform;
class Runtime;
struct TypeInfo;

class Entity : public Object {
 public:
  ~Entity() override;

  Runtime& runtime() const { return *m_runtime; }
  Transform* transform() const { return m_transform; }

  const std::string& name() const { return m_name; }
  void SetName(std::string name) { m_name = std::move(name); }
  const std::string& tag() const { return m_tag; }
  void SetTag(std::string tag) { m_tag = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return m_tag == tag; }
  int layer() const { return m_layer; }
  void SetLayer(int layer) { m_layer = layer; }

  bool activeSelf() const { return m_activeSelf; }
  bool activeInHierarchy() const { return m_activeInHierarchy; }
  // Raises Created / Activated / Deactivated on this entity and its children as their
  // hierarchy activation changes.
  void SetActive(bool active);

  // A template's stored entity: never in a scene, never gets hooks or look-ups.
  bool isTemplate() const { return m_isTemplate; }
  // Survives scene loads.
  bool persistent() const;
  int sceneId() const { return m_sceneId; }

  const std::vector<std::unique_ptr<Component>>& components() const { return m_components; }
  // The new component; nullptr when its own hooks destroyed it (or this entity) at once.
  Component* AddComponent(const TypeInfo& type);
  template <class T>
  T* AddComponent();
  template <class T>
  T* GetComponent() const;
  template <class T>
  void GetComponents(std::vector<T*>& out) const;
  // This entity and its descendants, depth first.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
  template <class T>
  T* GetComponentInParent() const;
  Component* GetComponent(const TypeInfo& type) const;

  // Calls the method of that name on every component of this entity that has one, with the
  // argument when given. Without a receiver nothing happens, unless `requireReceiver`, which
  // logs an error. Returns whether any component ran it.
  bool SendMessage(std::string_view method, const Value& argument = {}, bool requireReceiver = false);
  // The same on this entity and its children.
  void BroadcastMessage(std::string_view method, const Value& argument = {});

  // "Body/Head" below this entity; nullptr when missing.
  Entity* FindChild(std::string_view path) const;
  Entity* Parent() const;
  std::size_t ChildCount() const;
  Entity* ChildAt(std::size_t index) const;
  // The path from the root, e.g. "Soldier/Body/Head".
  std::string Path() const;

 private:
  friend class Runtime;
  friend class Transform;
  friend class EntityBuilder;
  explicit Entity(Runtime& runtime, std::string name);
  template <class T>
  void CollectInChildren(std::vector<T*>& out, bool includeInactive, bool firstOnly) const;

  Runtime* m_runtime;
  Transform* m_transform = nullptr;  // also m_components[0]
  std::string m_name;
  std::string m_tag = "Untagged";
  int m_layer = 0;
  bool m_activeSelf = true;
  bool m_activeInHierarchy = false;
  bool m_isTemplate = false;
  bool m_inScene = false;  // registered with the runtime's live entities
  int m_sceneId = 0;       // -1: persistent
  uint32_t m_order = 0;
  std::size_t m_slot = 0;  // place in the runtime's owner list
  std::vector<std::unique_ptr<Component>> m_components;
};

}  // namespace sk

#include "platform/engine/TypeInfo.h"

namespace sk {

// A component as a T, or null. A class registered under its own name is recognised by its
// reflection record (a walk up a short chain of static records); interfaces that are not
// components themselves, and classes that only inherit a registration, by dynamic_cast.
template <class T, class C>
T* ComponentAs(C* c) {  // C is Component, left open so this reads it only where it is complete
  if constexpr (requires { typename T::SkirmishSelf; }) {
    if constexpr (std::is_same_v<typename T::SkirmishSelf, std::remove_const_t<T>>) {
      static const TypeInfo& wanted = T::StaticType();
      return c->type().IsA(wanted) ? static_cast<T*>(c) : nullptr;
    } else {
      return dynamic_cast<T*>(c);
    }
  } else {
    return dynamic_cast<T*>(c);
  }
}

template <class T>
T* Entity::AddComponent() {
  return static_cast<T*>(AddComponent(TypeOf<T>()));
}

template <class T>
T* Entity::GetComponent() const {
  for (auto& c : m_components)
    if (auto* t = ComponentAs<T>(c.get())) return t;
  return nullptr;
}

template <class T>
void Entity::GetComponents(std::vector<T*>& out) const {
  for (auto& c : m_components)
    if (auto* t = ComponentAs<T>(c.get())) out.push_back(t);
}

template <class T>
void Entity::CollectInChildren(std::vector<T*>& out, bool includeInactive, bool firstOnly) const {
  if (!includeInactive && !m_activeInHierarchy && !m_isTemplate) return;
  if (!includeInactive && m_isTemplate && !m_activeSelf) return;
  for (auto& c : m_components) {
    if (auto* t = ComponentAs<T>(c.get())) {
      out.push_back(t);
      if (firstOnly) return;
    }
  }
  for (std::size_t i = 0, n = ChildCount(); i < n; ++i) {
    ChildAt(i)->CollectInChildren(out, includeInactive, firstOnly);
    if (firstOnly && !out.empty()) return;
  }
}

template <class T>
T* Entity::GetComponentInChildren(bool includeInactive) const {
  std::vector<T*> out;
  CollectInChildren(out, includeInactive, true);
  return out.empty() ? nullptr : out.front();
}

template <class T>
std::vector<T*> Entity::GetComponentsInChildren(bool includeInactive) const {
  std::vector<T*> out;
  CollectInChildren(out, includeInactive, false);
  return out;
}

template <class T>
T* Entity::GetComponentInParent() const {
  for (const Entity* e = this; e; e = e->Parent())
    if (auto* t = e->GetComponent<T>()) return t;
  return nullptr;
}

}  // namespace sk
