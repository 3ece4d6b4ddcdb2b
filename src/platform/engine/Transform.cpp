// Transform: world poses composed from the parent chain, re-parenting, look-ups by path.
#include "platform/engine/Transform.h"

#include <algorithm>

#include "platform/engine/Runtime.h"

namespace sk {

// Turns local poses into world poses and back by walking the parent links on each call, so no
// world value is stored that could go stale when an ancestor moves. World setters convert their
// argument into the parent's space, store it as the local pose and bump the version counter.
// Re-parenting edits both child lists, can restore the world pose through those same setters, and
// then lets the Runtime update activation for an entity in the scene.
SKIRMISH_REGISTER(Transform, Component) {}

Vector3 Transform::position() const {
  Vector3 p = m_localPosition;
  // Each ancestor applies scale, then rotation, then translation. With an unrotated parent at x =
  // 10 and scale 2, local x = 1 gives 1 * 2 + 10 = 12.
  for (const Transform* t = m_parent; t; t = t->m_parent)
    p = t->m_localRotation * Vector3::Scale(t->m_localScale, p) + t->m_localPosition;
  return p;
}

Quaternion Transform::rotation() const {
  Quaternion q = m_localRotation;
  for (const Transform* t = m_parent; t; t = t->m_parent) q = t->m_localRotation * q;
  return q;
}

Vector3 Transform::lossyScale() const {
  Vector3 s = m_localScale;
  // Scales multiply axis by axis and the rotations between levels are ignored, so a rotated child
  // under an unevenly scaled parent gets only an approximation.
  for (const Transform* t = m_parent; t; t = t->m_parent) s = Vector3::Scale(t->m_localScale, s);
  return s;
}

void Transform::SetPosition(const Vector3& p) {
  m_localPosition = m_parent ? m_parent->InverseTransformPoint(p) : p;
  Touch();
}

void Transform::SetRotation(const Quaternion& q) {
  m_localRotation = m_parent ? Quaternion::Inverse(m_parent->rotation()) * q : q;
  Touch();
}

void Transform::SetPositionAndRotation(const Vector3& p, const Quaternion& q) {
  SetPosition(p);
  SetRotation(q);
}

Vector3 Transform::TransformPoint(const Vector3& local) const {
  Vector3 p = local;
  // Starts at this transform, not its parent, so its own pose is applied too; the local origin
  // maps to position().
  for (const Transform* t = this; t; t = t->m_parent)
    p = t->m_localRotation * Vector3::Scale(t->m_localScale, p) + t->m_localPosition;
  return p;
}

Vector3 Transform::InverseTransformPoint(const Vector3& world) const {
  // Recurses up to the root first, because the outermost pose must be undone first. Each level
  // then reverses translation, rotation and scale: x = 12 under a pose at 10 with scale 2 gives
  // (12 - 10) / 2 = 1.
  Vector3 p = m_parent ? m_parent->InverseTransformPoint(world) : world;
  p = Quaternion::Inverse(m_localRotation) * (p - m_localPosition);
  // An axis with almost no scale cannot be inverted, so it yields 0 instead of infinity.
  auto inv = [](float s) { return std::abs(s) < 1e-8f ? 0.0f : 1.0f / s; };
  return {p.x * inv(m_localScale.x), p.y * inv(m_localScale.y), p.z * inv(m_localScale.z)};
}

Vector3 Transform::TransformDirection(const Vector3& local) const { return rotation() * local; }

Vector3 Transform::InverseTransformDirection(const Vector3& world) const {
  return Quaternion::Inverse(rotation()) * world;
}

void Transform::Translate(const Vector3& delta, Space space) {
  SetPosition(position() + (space == Space::Self ? TransformDirection(delta) : delta));
}

void Transform::Rotate(const Vector3& euler, Space space) {
  const Quaternion r = Quaternion::Euler(euler);
  // Multiplying on the right turns about the transform's own axes, on the left about the world
  // axes.
  if (space == Space::Self)
    SetLocalRotation(m_localRotation * r);
  else
    SetRotation(r * rotation());
}

void Transform::LookAt(const Vector3& target, const Vector3& worldUp) {
  const Vector3 dir = target - position();
  // A target within about 1e-6 units gives no usable direction, so the rotation stays as it was.
  if (dir.sqrMagnitude() < 1e-12f) return;
  SetRotation(Quaternion::LookRotation(dir, worldUp));
}

Transform* Transform::root() const {
  const Transform* t = this;
  while (t->m_parent) t = t->m_parent;
  return const_cast<Transform*>(t);
}

void Transform::SetParent(Transform* parent, bool keepWorldPose) {
  if (parent == m_parent) return;
  // A cycle in the parent links would make every walk to the root endless.
  if (parent && (parent == this || parent->IsChildOf(this))) {
    runtime().log().Error("SetParent: \"" + entity()->Path() + "\" cannot become a child of itself or its own child");
    return;
  }
  // Read before the links change, since these values come from the old parent chain.
  const Vector3 worldPos = position();
  const Quaternion worldRot = rotation();
  const Vector3 worldScale = lossyScale();
  if (m_parent) {
    auto& siblings = m_parent->m_children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  m_parent = parent;
  if (parent) parent->m_children.push_back(this);
  if (keepWorldPose) {
    SetPosition(worldPos);
    SetRotation(worldRot);
    // The world scale is divided by the new parent's: 6 under a parent of 2 becomes 3. An axis
    // where the parent's scale is near zero keeps the world value.
    const Vector3 ps = parent ? parent->lossyScale() : Vector3::one();
    auto div = [](float a, float b) { return std::abs(b) < 1e-8f ? a : a / b; };
    m_localScale = {div(worldScale.x, ps.x), div(worldScale.y, ps.y), div(worldScale.z, ps.z)};
  }
  Touch();
  Entity* e = entity();
  if (e->m_isTemplate || !e->m_inScene) return;
  // The entity takes its new parent's scene, and its activation follows the new hierarchy.
  Runtime& rt = runtime();
  // Refreshing activation can run hooks that destroy entities; outside a frame, this scope delays
  // that destruction until the outermost engine call ends.
  Runtime::HookScope hooks(rt);
  // The whole subtree takes the scene id. Moving to the root, with no parent, leaves the ids
  // unchanged.
  if (parent && parent->entity()->m_inScene) {
    std::vector<Entity*> stack{e};
    const int sceneId = parent->entity()->m_sceneId;
    while (!stack.empty()) {
      Entity* x = stack.back();
      stack.pop_back();
      x->m_sceneId = sceneId;
      for (Transform* c : x->m_transform->m_children) stack.push_back(c->entity());
    }
  }
  rt.RefreshActivation(e, parent ? parent->entity()->activeInHierarchy() : true);
}

Transform* Transform::GetChild(int index) const {
  if (index < 0 || index >= childCount()) return nullptr;
  return m_children[index];
}

int Transform::GetSiblingIndex() const {
  if (!m_parent) return 0;
  auto& s = m_parent->m_children;
  return static_cast<int>(std::find(s.begin(), s.end(), this) - s.begin());
}

void Transform::SetSiblingIndex(int index) {
  if (!m_parent) return;
  auto& s = m_parent->m_children;
  s.erase(std::remove(s.begin(), s.end(), this), s.end());
  // Clamped after the removal, so the largest index is the end of the remaining list.
  index = std::clamp(index, 0, static_cast<int>(s.size()));
  s.insert(s.begin() + index, this);
}

void Transform::SetAsLastSibling() { SetSiblingIndex(1 << 30); }

Transform* Transform::Find(std::string_view path) const {
  const Transform* t = this;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    const Transform* next = nullptr;
    if (part == ".") {
      next = t;
    } else {
      // Among children with the same name the first in sibling order wins, and inactive ones are
      // found too.
      for (Transform* c : t->m_children)
        if (c->entity()->name() == part) {
          next = c;
          break;
        }
    }
    if (!next) return nullptr;
    t = next;
    if (slash == std::string_view::npos) break;
    path = path.substr(slash + 1);
  }
  return const_cast<Transform*>(t);
}

bool Transform::IsChildOf(const Transform* other) const {
  for (const Transform* t = this; t; t = t->m_parent)
    if (t == other) return true;
  return false;
}

}  // namespace sk
