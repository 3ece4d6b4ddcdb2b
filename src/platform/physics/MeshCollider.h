// MeshCollider: a triangle mesh given in content as a list of local vertices and a list of
// triangle indices (three per triangle). Static and kinematic use keeps the triangles; a mesh
// on a moving (dynamic) body, or one marked convex, collides as the convex hull of its vertices.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/Assets.h"
#include "platform/physics/Collider.h"

namespace sk {

class MeshCollider : public Collider {
  SKIRMISH_COMPONENT(MeshCollider)
 public:
  std::vector<Vector3> vertices;
  std::vector<int> triangles;
  bool convex = false;
  // A named mesh asset; headless assets carry no geometry yet, so the lists above are what
  // collides.
  const Mesh* sharedMesh = nullptr;

  // Replaces the geometry at run time (the fields are read once at activation otherwise).
  void SetMesh(std::vector<Vector3> newVertices, std::vector<int> newTriangles);

  ColliderShape Shape() const override;

 private:
  uint32_t m_version = 0;
};

}  // namespace sk
