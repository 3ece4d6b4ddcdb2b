// NavMesh: a navigation mesh built once with Recast from a NavGeometry and kept read-only in
// Detour form, with the cover points found along its walls. The map is cut into square tiles
// built side by side on several threads (a map's build is one frame every peer of the process
// waits for); the tiles are joined in a fixed order, so the mesh is the same whatever the
// thread count. Several Runtimes (on several threads) query one NavMesh at the same time, each
// through its own Detour query (Navigation), so nothing here changes after Build.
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
  // A tile's side in cells. Smaller tiles spread a map over more threads but cost a border of
  // cells each side that is built twice. On the 121 m maps (bench/nav, Outpost, load 9-18):
  // 48/64/96/128 cells build alike on 4 and 15 threads (31-37 and 13-23 ms); 48 costs 10-15 %
  // more on one. 64 (16 m, 64 tiles) keeps the pieces small, so a thread the system leaves
  // waiting holds the build up least.
  int tileCells = 64;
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

  // Builds the mesh on `threads` threads (0: one per core the process may run on); null with
  // `error` set when Recast finds nothing walkable or fails.
  static std::unique_ptr<NavMesh> Build(const NavGeometry& geometry, const NavAgentSettings& agent,
                                        std::string& error, int threads = 0);
  // The cores this process may run on (its affinity: taskset, a container's share).
  static int CoresAllowed();

  const dtNavMesh& detour() const { return *m_mesh; }
  const NavAgentSettings& agent() const { return m_agent; }
  const std::vector<CoverPoint>& coverPoints() const { return m_cover; }
  int polygonCount() const { return m_polygons; }
  int tileCount() const { return m_tiles; }
  // The reachable ground polygons with their running total of area, for drawing a point on
  // the mesh evenly by area (Detour's own draw picks a tile first, every tile alike).
  struct WalkableArea {
    unsigned int polygon;  // a Detour polygon ref
    float areaSoFar;       // this polygon's area and all before it
  };
  const std::vector<WalkableArea>& walkableAreas() const { return m_walkable; }
  Vector3 boundsMin() const { return m_min; }
  Vector3 boundsMax() const { return m_max; }

 private:
  NavMesh() = default;
  void KeepReachable(const std::vector<Vector3>& seeds);
  void SumWalkableAreas();

  dtNavMesh* m_mesh = nullptr;
  NavAgentSettings m_agent;
  std::vector<CoverPoint> m_cover;
  std::vector<WalkableArea> m_walkable;
  int m_polygons = 0;
  int m_tiles = 0;
  Vector3 m_min, m_max;
};

}  // namespace sk
