// NavGeometry: the solid triangles a navigation mesh is built from, gathered from a Runtime's
// static colliders (boxes, spheres, capsules and meshes in world space), and a hash of them
// that keys the process-wide mesh cache: two Runtimes on the same map gather the same
// triangles and so share one mesh.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Math.h"

namespace sk {

class Runtime;

struct NavGeometry {
  std::vector<float> vertices;  // x, y, z per vertex, world space
  std::vector<int> triangles;   // three vertex indices per triangle
  // Where walkers appear (spawn points): when there are any, only the part of the mesh they
  // can walk to is kept (the tops of crates and containers are walkable but out of reach).
  std::vector<Vector3> seeds;

  int vertexCount() const { return static_cast<int>(vertices.size() / 3); }
  int triangleCount() const { return static_cast<int>(triangles.size() / 3); }
  bool empty() const { return triangles.empty(); }

  void AddTriangle(const Vector3& a, const Vector3& b, const Vector3& c);
  // FNV-1a over the vertex bits, the indices and the seeds.
  uint64_t Hash() const;
  // The nearest hit of the segment from `origin` along `direction` (unit) within `maxDistance`;
  // both faces count. Brute force: for build-time checks only.
  bool Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, float* distance = nullptr) const;

  // The active, enabled, solid colliders of `runtime` that stand still: not triggers, not on a
  // body that moves (a non-kinematic Rigidbody), not part of a character (an entity under a
  // CharacterController), and on a layer inside `layerMask`.
  // Seeds are the positions of the active entities carrying one of `seedTags`.
  static NavGeometry FromColliders(const Runtime& runtime, int layerMask = -1,
                                   const std::vector<std::string>& seedTags = {});
};

}  // namespace sk
