// Navigation: one Runtime's way finding (a service: Navigation::Of(runtime)). Once created it
// takes a navigation mesh for every scene that loads — from the process's NavMeshCache, keyed
// by the scene's solid colliders, so peers on the same map share one — and answers path,
// nearest-point, random-point and straight-walk queries with its own Detour query (a query
// keeps search state, so each Runtime has one and they may run on different threads).
// A scene without solid colliders (a menu) has no mesh; queries then fail.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Runtime.h"
#include "platform/nav/NavMesh.h"

class dtNavMeshQuery;
class dtQueryFilter;

namespace sk {

enum class NavPathStatus {
  None,      // no mesh, or a point off the mesh
  Partial,   // the goal cannot be reached: the corners lead as near as the mesh allows
  Complete,
};

class Navigation : public RuntimeService {
 public:
  explicit Navigation(Runtime& runtime);
  ~Navigation() override;
  static Navigation& Of(Runtime& runtime) { return runtime.Service<Navigation>(); }

  // What the next mesh is built for, and which collider layers it is built from.
  NavAgentSettings agent;
  int geometryLayers = -1;
  // Tags of the entities where walkers appear; when set, the mesh is cut to what they reach.
  std::vector<std::string> seedTags;

  // Takes the mesh for the active scene now (done by itself on every scene load).
  bool Refresh();
  void OnSceneUnloading() override;

  bool ready() const { return m_mesh != nullptr; }
  const NavMesh* mesh() const { return m_mesh.get(); }
  // Why the active scene has no mesh ("" when it has one or the scene has no colliders).
  const std::string& error() const { return m_error; }
  double lastBuildMilliseconds() const { return m_buildMs; }

  // The corners of a path from `from` to `to`, both first moved to the nearest mesh point
  // (within `reach` metres horizontally and twice that vertically); corners[0] is the start.
  NavPathStatus FindPath(const Vector3& from, const Vector3& to, std::vector<Vector3>& corners, float reach = 2.0f);
  bool NearestPoint(const Vector3& point, Vector3& onMesh, float reach = 2.0f) const;
  // A point on the mesh drawn with the Runtime's random generator.
  bool RandomPoint(Vector3& out);
  // A point on the mesh within `radius` of `around` (reachable from it).
  bool RandomPointNear(const Vector3& around, float radius, Vector3& out);
  // Whether a walker can go from `from` to `to` in a straight line on the mesh.
  bool CanWalkStraight(const Vector3& from, const Vector3& to) const;

 private:
  bool Nearest(const Vector3& point, float reach, unsigned int& ref, Vector3& onMesh) const;

  Runtime& m_runtime;
  Event<const SceneInfo&>::Id m_subscription = 0;
  std::shared_ptr<const NavMesh> m_mesh;
  dtNavMeshQuery* m_query = nullptr;
  std::unique_ptr<dtQueryFilter> m_filter;
  std::string m_error;
  double m_buildMs = 0;
};

}  // namespace sk
