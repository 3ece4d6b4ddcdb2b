// Transform: an entity's pose and its place in the hierarchy (parent and children).
// World values are composed from the parent chain on demand.
#pragma once

#include <string_view>
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Component.h"

namespace sk {

// Stores a position, rotation and scale relative to the parent, and derives world values from them
// through the parent chain when asked. Local setters write the stored fields directly, while world
// setters first convert through the parent, so both end in the same three fields and the same
// version counter. Parent and child links are kept in step by re-parenting, which can also change
// the entity's scene and activation.
enum class Space { World, Self };

class Transform : public Component {
  SKIRMISH_COMPONENT(Transform)
 public:
  Vector3 localPosition() const { return m_localPosition; }
  Quaternion localRotation() const { return m_localRotation; }
  Vector3 localScale() const { return m_localScale; }
  void SetLocalPosition(const Vector3& p) { m_localPosition = p; Touch(); }
  void SetLocalRotation(const Quaternion& q) { m_localRotation = q; Touch(); }
  void SetLocalScale(const Vector3& s) { m_localScale = s; Touch(); }
  Vector3 localEulerAngles() const { return m_localRotation.eulerAngles(); }
  void SetLocalEulerAngles(const Vector3& e) { SetLocalRotation(Quaternion::Euler(e)); }

  Vector3 position() const;
  Quaternion rotation() const;
  // The product of the scales up the chain; it has no setter, since only the local scale can be
  // set.
  Vector3 lossyScale() const;
  void SetPosition(const Vector3& p);
  void SetRotation(const Quaternion& q);
  void SetPositionAndRotation(const Vector3& p, const Quaternion& q);
  Vector3 eulerAngles() const { return rotation().eulerAngles(); }
  void SetEulerAngles(const Vector3& e) { SetRotation(Quaternion::Euler(e)); }

  Vector3 forward() const { return rotation() * Vector3::forward(); }
  Vector3 right() const { return rotation() * Vector3::right(); }
  Vector3 up() const { return rotation() * Vector3::up(); }

  Vector3 TransformPoint(const Vector3& local) const;
  Vector3 InverseTransformPoint(const Vector3& world) const;
  Vector3 TransformDirection(const Vector3& local) const;
  Vector3 InverseTransformDirection(const Vector3& world) const;

  void Translate(const Vector3& delta, Space space = Space::Self);
  void Rotate(const Vector3& eulerDegrees, Space space = Space::Self);
  void LookAt(const Vector3& worldTarget, const Vector3& worldUp = Vector3::up());

  Transform* parent() const { return m_parent; }
  Transform* root() const;
  // keepWorldPose: the world pose stays and the local pose is recomputed.
  void SetParent(Transform* parent, bool keepWorldPose = true);
  // This is the live list, which SetParent and SetSiblingIndex modify; copy it before a loop that
  // may re-parent or reorder children.
  const std::vector<Transform*>& children() const { return m_children; }
  int childCount() const { return static_cast<int>(m_children.size()); }
  Transform* GetChild(int index) const;
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsLastSibling();
  // "Body/Head" below this transform.
  Transform* Find(std::string_view path) const;
  // A transform counts as a child of itself, which SetParent's cycle check allows for.
  bool IsChildOf(const Transform* other) const;

  // Bumped on every change of this transform's local pose; the physics layer reads it.
  uint32_t version() const { return m_version; }

 private:
  friend class Entity;
  friend class Runtime;
  friend class EntityBuilder;
  // Only this transform's counter moves. When a parent moves, its children's world poses change
  // but their versions do not, so a reader that needs world changes must look at the ancestors
  // too.
  void Touch() { ++m_version; }

  Vector3 m_localPosition;
  Quaternion m_localRotation;
  Vector3 m_localScale = Vector3::one();
  // Null for a root, whose local pose is then its world pose.
  Transform* m_parent = nullptr;
  // Vector order is the sibling order; a newly attached child goes last.
  std::vector<Transform*> m_children;
  uint32_t m_version = 0;
};

}  // namespace sk
