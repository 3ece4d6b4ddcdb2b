// NavMesh: a navigation mesh built once with Recast from a NavGeometry and kept read-only in
// Detour form, with the cover points found along its walls. Several Runtimes (on several
// threads) query one NavMesh at the same time, each through its own NavQuery (Navigation), so
// nothing here changes after Build.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "platform/nav/NavGeometry.h"

class dtNavMesh;

namespace sk {

// The walker the mesh is built for (a soldier's capsule) and the grid it is sampled on.
struct NavAgentSettings {
  float radius = 0.4f;
  float height = 1.8f;
  float maxClimb = 0.3f;     // ledges a walker steps onto
  float maxSlope = 45.0f;    // degrees
  float cellSize = 0.25f;    // horizontal sampling
  float cellHeight = 0.1f;   // vertical sampling
  float crouchHeight = 1.0f; // an obstacle at least this tall hides a crouching walker
  float standHeight = 1.6f;  // ... and this tall a standing one
  bool operator==(const NavAgentSettings&) const = default;
};

// A place on the mesh beside a wall: `away` points from the wall into the open (a threat on
// the wall's far side, against `away`, cannot see a walker crouching here).
struct CoverPoint {
  Vector3 position;
  Vector3 away;
  bool standing = false;  // the wall hides a standing walker too
};

class NavMesh {
 public:
  ~NavMesh();
  NavMesh(const NavMesh&) = delete;
  NavMesh& operator=(const NavMesh&) = delete;

  // Builds the mesh; null with `error` set when Recast finds nothing walkable or fails.
  static std::unique_ptr<NavMesh> Build(const NavGeometry& geometry, const NavAgentSettings& agent,
                                        std::string& error);

  const dtNavMesh& detour() const { return *m_mesh; }
  const NavAgentSettings& agent() const { return m_agent; }
  const std::vector<CoverPoint>& coverPoints() const { return m_cover; }
  int polygonCount() const { return m_polygons; }
  Vector3 boundsMin() const { return m_min; }
  Vector3 boundsMax() const { return m_max; }

 private:
  NavMesh() = default;
  void KeepReachable(const std::vector<Vector3>& seeds);
  void FindCover(const NavGeometry& geometry);

  dtNavMesh* m_mesh = nullptr;
  NavAgentSettings m_agent;
  std::vector<CoverPoint> m_cover;
  int m_polygons = 0;
  Vector3 m_min, m_max;
};

}  // namespace sk
