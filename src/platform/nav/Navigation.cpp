// Navigation: the scene's mesh from the cache and the Detour queries on it.
#include "platform/nav/Navigation.h"

#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "platform/core/Logger.h"
#include "platform/nav/NavGeometry.h"
#include "platform/nav/NavMeshCache.h"

namespace sk {

static_assert(std::is_same_v<dtPolyRef, unsigned int>, "Navigation.h declares polygon refs as unsigned int");
static_assert(sizeof(Vector3) == 3 * sizeof(float), "Detour reads a Vector3 as three floats");

namespace {
constexpr int kMaxNodes = 2048;
// Caps the polygons of a path and also its corners. A route through more than 256 polygons is cut
// off before the goal and reported as Partial.
constexpr int kMaxPolys = 256;

// Detour draws random points through a plain function; it reads the Runtime's generator.
thread_local Random* t_random = nullptr;
// The factor turns a draw of exactly 1 into 0.99999, as Detour expects values below 1. With no
// generator set, every draw is 0.5, so callers set t_random before drawing and clear it
// afterwards.
float DrawRandom() { return t_random ? t_random->Value() * 0.99999f : 0.5f; }

const float* F(const Vector3& v) { return &v.x; }
}  // namespace

Navigation::Navigation(Runtime& runtime) : m_runtime(runtime), m_filter(std::make_unique<dtQueryFilter>()) {
  m_subscription = runtime.sceneLoaded.Subscribe([this](const SceneInfo&) { Refresh(); });
}

// The subscribed lambda captures this, so it must be gone before the object is.
Navigation::~Navigation() {
  m_runtime.sceneLoaded.Unsubscribe(m_subscription);
  dtFreeNavMeshQuery(m_query);
}

void Navigation::OnSceneUnloading() {
  // The query points into the mesh, so it is freed before the reference to the mesh is dropped.
  dtFreeNavMeshQuery(m_query);
  m_query = nullptr;
  m_mesh.reset();
  m_error.clear();
}

// Drops the old mesh first, so after any failure there is neither query nor mesh. Empty geometry
// returns false with m_error left empty, which tells a scene without colliders to walk on from a
// failed build.
bool Navigation::Refresh() {
  OnSceneUnloading();
  const NavGeometry geometry = NavGeometry::FromColliders(m_runtime, geometryLayers, seedTags);
  if (geometry.empty()) return false;
  NavMeshCache::Result result = NavMeshCache::Process().Get(geometry, agent);
  m_buildMs = result.buildMilliseconds;
  if (!result.mesh) {
    m_error = result.error;
    m_runtime.log().Error("navigation: scene \"" + m_runtime.activeScene().name + "\" has no navigation mesh: " +
                          result.error);
    return false;
  }
  m_query = dtAllocNavMeshQuery();
  if (!m_query || dtStatusFailed(m_query->init(&result.mesh->detour(), kMaxNodes))) {
    m_error = "out of memory for a navigation query";
    m_runtime.log().Error("navigation: " + m_error);
    dtFreeNavMeshQuery(m_query);
    m_query = nullptr;
    return false;
  }
  // Taking over the pointer leaves the mesh where it is, so the query set up above stays valid.
  // This reference keeps the mesh alive even if the cache is cleared. From here on a non-null
  // m_query implies a non-null m_mesh, which RandomPoint relies on.
  m_mesh = std::move(result.mesh);
  return true;
}

bool Navigation::Nearest(const Vector3& point, float reach, unsigned int& ref, Vector3& onMesh) const {
  if (!m_query || !std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) return false;
  // Half sizes of the search box, twice as far vertically: a reach of 2 looks 2 m to each side and
  // 4 m up and down.
  const float extents[3] = {reach, reach * 2, reach};
  float nearest[3];
  ref = 0;
  // Detour reports success even when the box holds no polygon and leaves the ref at 0, so both are
  // checked.
  if (dtStatusFailed(m_query->findNearestPoly(F(point), extents, m_filter.get(), &ref, nearest)) || ref == 0)
    return false;
  onMesh = Vector3(nearest[0], nearest[1], nearest[2]);
  return true;
}

bool Navigation::NearestPoint(const Vector3& point, Vector3& onMesh, float reach) const {
  unsigned int ref = 0;
  return Nearest(point, reach, ref, onMesh);
}

// Snaps both ends to the mesh, finds the corridor of polygons between them, then pulls it tight
// into corners. The corners therefore start and end on the mesh, not at the points given, and stay
// empty when None is returned.
NavPathStatus Navigation::FindPath(const Vector3& from, const Vector3& to, std::vector<Vector3>& corners, float reach) {
  corners.clear();
  unsigned int startRef = 0, endRef = 0;
  Vector3 start, end;
  if (!Nearest(from, reach, startRef, start) || !Nearest(to, reach, endRef, end)) return NavPathStatus::None;
  dtPolyRef polys[kMaxPolys];
  int polyCount = 0;
  const dtStatus status = m_query->findPath(startRef, endRef, F(start), F(end), m_filter.get(), polys, &polyCount, kMaxPolys);
  if (dtStatusFailed(status) || polyCount == 0) return NavPathStatus::None;
  // A partial path ends on the polygon nearest the goal; its corners end at the nearest point.
  Vector3 goal = end;
  if (polys[polyCount - 1] != endRef) m_query->closestPointOnPoly(polys[polyCount - 1], F(end), &goal.x, nullptr);
  float straight[kMaxPolys * 3];
  int cornerCount = 0;
  if (dtStatusFailed(m_query->findStraightPath(F(start), F(goal), polys, polyCount, straight, nullptr, nullptr,
                                               &cornerCount, kMaxPolys)))
    return NavPathStatus::None;
  corners.reserve(static_cast<std::size_t>(cornerCount));
  for (int i = 0; i < cornerCount; ++i) corners.emplace_back(straight[3 * i], straight[3 * i + 1], straight[3 * i + 2]);
  // Complete needs the goal's own polygon at the end of the corridor; a cut-off or blocked search
  // ends elsewhere.
  return polys[polyCount - 1] == endRef && !dtStatusDetail(status, DT_PARTIAL_RESULT) ? NavPathStatus::Complete
                                                                                        : NavPathStatus::Partial;
}

// Evenly by area over the reachable polygons of every tile (Detour's own draw takes a tile first,
// a corner tile as often as a full one, and fails on a tile nobody can walk to).
bool Navigation::RandomPoint(Vector3& out) {
  if (!m_query || m_mesh->walkableAreas().empty()) return false;
  const std::vector<NavMesh::WalkableArea>& areas = m_mesh->walkableAreas();
  t_random = &m_runtime.random();
  const float pick = DrawRandom() * areas.back().areaSoFar;
  // Finds the first polygon whose running total exceeds the pick. With totals 2, 5 and 9, a draw
  // of 0.5 gives 4.5 and takes the second polygon, which owns the range from 2 up to 5. The step
  // back below covers a pick that rounding brings up to the last total.
  auto it = std::upper_bound(areas.begin(), areas.end(), pick,
                             [](float at, const NavMesh::WalkableArea& a) { return at < a.areaSoFar; });
  if (it == areas.end()) --it;
  const dtMeshTile* tile = nullptr;
  const dtPoly* poly = nullptr;
  // This call does not check the ref. It relies on the refs coming from this same mesh, which does
  // not change after its build.
  m_mesh->detour().getTileAndPolyByRefUnsafe(it->polygon, &tile, &poly);
  float corners[3 * DT_VERTS_PER_POLYGON], weights[DT_VERTS_PER_POLYGON];
  for (int v = 0; v < poly->vertCount; ++v) dtVcopy(&corners[3 * v], &tile->verts[3 * poly->verts[v]]);
  // Both draws must come before t_random is cleared, or each would be the fixed 0.5.
  const float s = DrawRandom(), t = DrawRandom();
  t_random = nullptr;
  float p[3], onMesh[3];
  dtRandomPointInConvexPoly(corners, poly->vertCount, weights, s, t, p);
  // The point on the polygon's detail surface (its height).
  if (dtStatusFailed(m_query->closestPointOnPoly(it->polygon, p, onMesh, nullptr))) return false;
  out = Vector3(onMesh[0], onMesh[1], onMesh[2]);
  return true;
}

// The search spreads from the start polygon through its neighbours, so the point can be walked to
// from there. The circle limits which polygons are visited, not the exact spot: a large polygon
// that it touches can give a point beyond the radius. The output is left alone on failure.
bool Navigation::RandomPointNear(const Vector3& around, float radius, Vector3& out) {
  unsigned int startRef = 0;
  Vector3 start;
  if (!Nearest(around, 2.0f, startRef, start)) return false;
  t_random = &m_runtime.random();
  dtPolyRef ref = 0;
  float p[3];
  const bool ok = dtStatusSucceed(
      m_query->findRandomPointAroundCircle(startRef, F(start), radius, m_filter.get(), DrawRandom, &ref, p));
  t_random = nullptr;
  if (ok) out = Vector3(p[0], p[1], p[2]);
  return ok;
}

// Only the start is snapped to the mesh, within 1 m. The ray follows the surface towards the end
// point and ignores that point's height. A wall halfway along gives t = 0.5 and so false.
bool Navigation::CanWalkStraight(const Vector3& from, const Vector3& to) const {
  unsigned int startRef = 0;
  Vector3 start;
  if (!Nearest(from, 1.0f, startRef, start)) return false;
  float t = 0, normal[3];
  dtPolyRef polys[kMaxPolys];
  int count = 0;
  if (dtStatusFailed(m_query->raycast(startRef, F(start), F(to), m_filter.get(), &t, normal, polys, &count, kMaxPolys)))
    return false;
  return t >= 1.0f;  // FLT_MAX: the ray reached the end point without crossing a wall
}

}  // namespace sk
