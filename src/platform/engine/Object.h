// Object: the base of entities and components, and Ref<T>, a reference that reads as empty
// once its object is gone (as designers expect of a destroyed object).
#pragma once

#include <cstdint>
#include <memory>

namespace sk {

class Object;

// Shared between an object and every Ref to it; cleared when the object dies.
struct ObjectLife {
  Object* object = nullptr;
};

class Object {
 public:
  Object() : m_life(std::make_shared<ObjectLife>(ObjectLife{this})) {}
  virtual ~Object() { m_life->object = nullptr; }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const std::shared_ptr<ObjectLife>& life() const { return m_life; }
  // Marked for destruction at the end of this frame (still usable until then).
  bool destroyPending() const { return m_destroyPending; }

 private:
  friend class Runtime;
  std::shared_ptr<ObjectLife> m_life;
  bool m_destroyPending = false;
};

// A weak reference to an entity or component: empty after the object is destroyed.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* object) : m_life(object ? object->life() : nullptr) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) : m_life(other.m_life) {}

  T* get() const { return m_life && m_life->object ? static_cast<T*>(m_life->object) : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  operator T*() const { return get(); }
  bool operator==(const Ref& o) const { return get() == o.get(); }
  bool operator==(const T* o) const { return get() == o; }
  void reset() { m_life.reset(); }

 private:
  template <class U>
  friend class Ref;
  std::shared_ptr<ObjectLife> m_life;
};

}  // namespace sk
