// MeshCollider: registration and shape description.
#include "platform/physics/MeshCollider.h"

namespace sk {

SKIRMISH_REGISTER(MeshCollider, Collider) {
  t.field("vertices", &MeshCollider::vertices);
  t.field("triangles", &MeshCollider::triangles);
  t.field("convex", &MeshCollider::convex);
  t.field("sharedMesh", &MeshCollider::sharedMesh);
}

void MeshCollider::SetMesh(std::vector<Vector3> newVertices, std::vector<int> newTriangles) {
  vertices = std::move(newVertices);
  triangles = std::move(newTriangles);
  ++m_version;
}

ColliderShape MeshCollider::Shape() const {
  ColliderShape s;
  s.kind = ColliderShape::Kind::Mesh;
  s.isTrigger = isTrigger;
  s.convex = convex;
  s.vertices = &vertices;
  s.triangles = &triangles;
  // Sizes catch a list replaced in place; SetMesh catches the rest.
  s.meshVersion = m_version * 2654435761u ^ static_cast<uint32_t>(vertices.size() * 31 + triangles.size());
  return s;
}

}  // namespace sk
