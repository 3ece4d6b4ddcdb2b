// Entity: activation, components, named messages and look-ups below an entity.
#include "platform/engine/Entity.h"

#include "platform/engine/Runtime.h"
#include "platform/engine/Transform.h"

namespace sk {

// Switches entities on and off, adds components, delivers messages by method name and looks things
// up in the tree. The hierarchy itself is held by the Transforms, so parents, children and paths
// are read through m_transform, which starts null and must be set before those calls. SetActive
// and AddComponent only record state while the entity is a template or not yet in a scene;
// otherwise they work inside a Runtime::HookScope, as message delivery does.
Entity::Entity(Runtime& runtime, std::string name) : m_runtime(&runtime), m_name(std::move(name)) {}

Entity::~Entity() = default;

bool Entity::persistent() const {
  // The root decides: a child of a persistent root is persistent whatever its own m_sceneId says.
  return m_transform->root()->entity()->m_sceneId == -1;
}

void Entity::SetActive(bool active) {
  if (m_activeSelf == active) return;
  m_activeSelf = active;
  if (!m_inScene || m_isTemplate) return;
  Runtime::HookScope hooks(*m_runtime);
  Transform* parent = m_transform->parent();
  // A root has no parent to hold it back, so it is refreshed as if under an active one.
  m_runtime->RefreshActivation(this, parent ? parent->entity()->m_activeInHierarchy : true);
}

Component* Entity::AddComponent(const TypeInfo& type) {
  if (!type.create) {
    m_runtime->log().Error("AddComponent: type \"" + type.name + "\" cannot be created");
    return nullptr;
  }
  auto owned = type.create();
  // Taken before the move into the list; the component keeps its address when its owner changes.
  Component* c = owned.get();
  c->m_entity = this;
  c->m_type = &type;
  m_components.push_back(std::move(owned));
  if (!m_inScene || m_isTemplate) return c;
  // Its own hooks may destroy it (or this entity) before the caller sees it: nullptr then.
  Ref<Component> alive(c);
  {
    Runtime::HookScope hooks(*m_runtime);
    m_runtime->RegisterComponent(c);
    if (m_activeInHierarchy) {
      // Set before the call, so code reached from the Created hook already sees the component as
      // created.
      c->m_created = true;
      c->Created();
      // Everything is tested again because Created may have deactivated the entity, disabled the
      // component or already brought about its activation.
      if (m_activeInHierarchy && c->enabled() && !c->m_active) m_runtime->ActivateComponent(c);
    }
  }
  return alive.get();
}

Component* Entity::GetComponent(const TypeInfo& type) const {
  for (auto& c : m_components)
    if (c->type().IsA(type)) return c.get();
  return nullptr;
}

bool Entity::SendMessage(std::string_view method, const Value& argument, bool requireReceiver) {
  const NameId id = InternName(method);
  bool received = false;
  if (m_activeInHierarchy) {
    Runtime::HookScope hooks(*m_runtime);
    // Walked by index with the size read each round, since a handler may add components and make
    // the vector reallocate. Ones added this way get the message too.
    for (std::size_t i = 0; i < m_components.size(); ++i) {
      Component* c = m_components[i].get();
      const MethodInfo* m = nullptr;
      // The form taking the argument is tried first and the one without parameters second, which
      // then runs without the argument.
      if (!argument.isNone()) m = c->type().FindMethod(id, &argument, 1);
      if (m) {
        m->invoke(c, &argument);
      } else if ((m = c->type().FindMethod(id, nullptr, 0))) {
        m->invoke(c, nullptr);
      } else {
        // A method of that name that cannot take this argument is a mistake, not a non-receiver.
        if (const MethodInfo* other = c->type().FindMethodByName(id))
          m_runtime->log().Error("SendMessage \"" + std::string(method) + "\" to \"" + Path() + "\": " +
                                 c->type().name + "." + other->name + " takes " + other->Signature() + ", not (" +
                                 (argument.isNone() ? "" : ValueTypeName(argument.type())) + ")");
        continue;
      }
      received = true;
    }
  }
  // A component whose method could not take the argument has logged its own error and does not
  // count as a receiver.
  if (!received && requireReceiver)
    m_runtime->log().Error("SendMessage " + std::string(method) + " has no receiver on \"" + Path() + "\"");
  return received;
}

void Entity::BroadcastMessage(std::string_view method, const Value& argument) {
  SendMessage(method, argument);
  // Iterates over a copy, as handlers may add, remove or reparent children during the loop.
  std::vector<Transform*> children = m_transform->children();
  for (Transform* child : children) child->entity()->BroadcastMessage(method, argument);
}

Entity* Entity::FindChild(std::string_view path) const {
  Transform* t = m_transform->Find(path);
  return t ? t->entity() : nullptr;
}

Entity* Entity::Parent() const {
  return m_transform->parent() ? m_transform->parent()->entity() : nullptr;
}

std::size_t Entity::ChildCount() const { return m_transform->children().size(); }

// No range check: `index` must be below ChildCount().
Entity* Entity::ChildAt(std::size_t index) const { return m_transform->children()[index]->entity(); }

std::string Entity::Path() const {
  std::string path = m_name;
  for (Transform* p = m_transform->parent(); p; p = p->parent()) path = p->entity()->m_name + "/" + path;
  return path;
}

}  // namespace sk
