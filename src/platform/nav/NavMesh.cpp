// NavMesh: the Recast pipeline (heightfield, filters, regions, contours, polygons, detail) for
// one single-tile mesh, its Detour data, and the cover points along its boundary.
#include "platform/nav/NavMesh.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <cmath>

namespace sk {

namespace {

// Frees Recast's intermediate products on every way out of Build.
template <class T, void (*Free)(T*)>
struct Owned {
  T* p;
  explicit Owned(T* ptr) : p(ptr) {}
  ~Owned() { Free(p); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  T& operator*() const { return *p; }
  T* operator->() const { return p; }
};

constexpr unsigned short kWalkFlag = 1;

}  // namespace

NavMesh::~NavMesh() { dtFreeNavMesh(m_mesh); }

std::unique_ptr<NavMesh> NavMesh::Build(const NavGeometry& geometry, const NavAgentSettings& agent, std::string& error) {
  if (geometry.empty()) {
    error = "no solid colliders to walk on";
    return nullptr;
  }
  rcConfig cfg{};
  cfg.cs = agent.cellSize;
  cfg.ch = agent.cellHeight;
  cfg.walkableSlopeAngle = agent.maxSlope;
  cfg.walkableHeight = static_cast<int>(std::ceil(agent.height / cfg.ch));
  cfg.walkableClimb = static_cast<int>(std::floor(agent.maxClimb / cfg.ch));
  cfg.walkableRadius = static_cast<int>(std::ceil(agent.radius / cfg.cs));
  cfg.maxEdgeLen = static_cast<int>(12.0f / cfg.cs);
  cfg.maxSimplificationError = 1.3f;
  cfg.minRegionArea = 8 * 8;
  cfg.mergeRegionArea = 20 * 20;
  cfg.maxVertsPerPoly = 6;
  cfg.detailSampleDist = cfg.cs * 6;
  cfg.detailSampleMaxError = cfg.ch;
  const float* verts = geometry.vertices.data();
  const int nverts = geometry.vertexCount();
  const int* tris = geometry.triangles.data();
  const int ntris = geometry.triangleCount();
  rcCalcBounds(verts, nverts, cfg.bmin, cfg.bmax);
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
  if (cfg.width <= 0 || cfg.height <= 0 || static_cast<int64_t>(cfg.width) * cfg.height > 16'000'000) {
    error = "the map is " + std::to_string(cfg.width) + " x " + std::to_string(cfg.height) +
            " cells; at most 16 million fit one mesh";
    return nullptr;
  }

  rcContext ctx(false);
  Owned<rcHeightfield, rcFreeHeightField> solid(rcAllocHeightfield());
  if (!solid.p || !rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch)) {
    error = "out of memory for the heightfield";
    return nullptr;
  }
  std::vector<unsigned char> areas(static_cast<std::size_t>(ntris), 0);
  rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts, nverts, tris, ntris, areas.data());
  if (!rcRasterizeTriangles(&ctx, verts, nverts, tris, areas.data(), ntris, *solid, cfg.walkableClimb)) {
    error = "rasterizing the colliders failed";
    return nullptr;
  }
  rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
  rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
  rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

  Owned<rcCompactHeightfield, rcFreeCompactHeightfield> chf(rcAllocCompactHeightfield());
  if (!chf.p || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf) ||
      !rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf) || !rcBuildDistanceField(&ctx, *chf) ||
      !rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea)) {
    error = "building the walkable regions failed";
    return nullptr;
  }
  Owned<rcContourSet, rcFreeContourSet> contours(rcAllocContourSet());
  if (!contours.p || !rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *contours)) {
    error = "tracing the region contours failed";
    return nullptr;
  }
  Owned<rcPolyMesh, rcFreePolyMesh> poly(rcAllocPolyMesh());
  if (!poly.p || !rcBuildPolyMesh(&ctx, *contours, cfg.maxVertsPerPoly, *poly)) {
    error = "building the polygons failed";
    return nullptr;
  }
  if (poly->npolys == 0) {
    error = "nothing on the map is walkable for a walker of radius " + std::to_string(agent.radius) + " m";
    return nullptr;
  }
  Owned<rcPolyMeshDetail, rcFreePolyMeshDetail> detail(rcAllocPolyMeshDetail());
  if (!detail.p || !rcBuildPolyMeshDetail(&ctx, *poly, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *detail)) {
    error = "building the detail mesh failed";
    return nullptr;
  }
  for (int i = 0; i < poly->npolys; ++i) poly->flags[i] = poly->areas[i] == RC_WALKABLE_AREA ? kWalkFlag : 0;

  dtNavMeshCreateParams params{};
  params.verts = poly->verts;
  params.vertCount = poly->nverts;
  params.polys = poly->polys;
  params.polyAreas = poly->areas;
  params.polyFlags = poly->flags;
  params.polyCount = poly->npolys;
  params.nvp = poly->nvp;
  params.detailMeshes = detail->meshes;
  params.detailVerts = detail->verts;
  params.detailVertsCount = detail->nverts;
  params.detailTris = detail->tris;
  params.detailTriCount = detail->ntris;
  params.walkableHeight = agent.height;
  params.walkableRadius = agent.radius;
  params.walkableClimb = agent.maxClimb;
  rcVcopy(params.bmin, poly->bmin);
  rcVcopy(params.bmax, poly->bmax);
  params.cs = cfg.cs;
  params.ch = cfg.ch;
  params.buildBvTree = true;
  unsigned char* data = nullptr;
  int dataSize = 0;
  if (!dtCreateNavMeshData(&params, &data, &dataSize)) {
    error = "Detour refused the polygons (too many vertices for one tile?)";
    return nullptr;
  }
  std::unique_ptr<NavMesh> mesh(new NavMesh());
  mesh->m_mesh = dtAllocNavMesh();
  if (!mesh->m_mesh || dtStatusFailed(mesh->m_mesh->init(data, dataSize, DT_TILE_FREE_DATA))) {
    dtFree(data);
    error = "Detour could not take the mesh data";
    return nullptr;
  }
  mesh->m_agent = agent;
  mesh->m_polygons = poly->npolys;
  mesh->m_min = Vector3(poly->bmin[0], poly->bmin[1], poly->bmin[2]);
  mesh->m_max = Vector3(poly->bmax[0], poly->bmax[1], poly->bmax[2]);
  if (!geometry.seeds.empty()) mesh->KeepReachable(geometry.seeds);
  mesh->FindCover(geometry);
  return mesh;
}

// Switches off the polygons no seed can walk to: queries then never end up on them.
void NavMesh::KeepReachable(const std::vector<Vector3>& seeds) {
  dtNavMeshQuery* query = dtAllocNavMeshQuery();
  if (!query || dtStatusFailed(query->init(m_mesh, 64))) {
    dtFreeNavMeshQuery(query);
    return;
  }
  dtQueryFilter filter;
  std::vector<dtPolyRef> open;
  std::vector<bool> seen;
  const dtMeshTile* tile = const_cast<const dtNavMesh*>(m_mesh)->getTile(0);
  const dtPolyRef base = m_mesh->getPolyRefBase(tile);
  seen.assign(static_cast<std::size_t>(tile->header->polyCount), false);
  const float extents[3] = {2, 4, 2};
  for (const Vector3& s : seeds) {
    dtPolyRef ref = 0;
    float nearest[3];
    const float at[3] = {s.x, s.y, s.z};
    if (dtStatusSucceed(query->findNearestPoly(at, extents, &filter, &ref, nearest)) && ref) open.push_back(ref);
  }
  dtFreeNavMeshQuery(query);
  if (open.empty()) return;  // no seed on the mesh: keep it all rather than nothing
  while (!open.empty()) {
    const dtPolyRef ref = open.back();
    open.pop_back();
    const unsigned int index = ref - base;
    if (index >= seen.size() || seen[index]) continue;
    seen[index] = true;
    const dtPoly& poly = tile->polys[index];
    for (unsigned int l = poly.firstLink; l != DT_NULL_LINK; l = tile->links[l].next) open.push_back(tile->links[l].ref);
  }
  for (std::size_t i = 0; i < seen.size(); ++i)
    if (!seen[i]) m_mesh->setPolyFlags(base | static_cast<dtPolyRef>(i), 0);
}

// Walks the mesh's boundary edges (edges without a neighbouring polygon) in steps and keeps
// the places where a solid face stands right beside the edge at crouching height: the edge
// of a drop has no face there, a wall or a crate has.
void NavMesh::FindCover(const NavGeometry& geometry) {
  constexpr float kStep = 1.5f;
  const float reach = m_agent.radius + 0.5f;
  const dtNavMesh& nav = *m_mesh;
  for (int t = 0; t < nav.getMaxTiles(); ++t) {
    const dtMeshTile* tile = nav.getTile(t);
    if (!tile || !tile->header) continue;
    for (int p = 0; p < tile->header->polyCount; ++p) {
      const dtPoly& poly = tile->polys[p];
      if (poly.getType() != DT_POLYTYPE_GROUND || poly.flags == 0) continue;
      Vector3 centroid;
      for (int v = 0; v < poly.vertCount; ++v) {
        const float* a = &tile->verts[poly.verts[v] * 3];
        centroid += Vector3(a[0], a[1], a[2]);
      }
      centroid = centroid / static_cast<float>(poly.vertCount);
      for (int e = 0; e < poly.vertCount; ++e) {
        if (poly.neis[e] != 0) continue;  // a neighbour (or a portal): not a boundary
        const float* a = &tile->verts[poly.verts[e] * 3];
        const float* b = &tile->verts[poly.verts[(e + 1) % poly.vertCount] * 3];
        const Vector3 va(a[0], a[1], a[2]), vb(b[0], b[1], b[2]);
        Vector3 along = vb - va;
        along.y = 0;
        const float length = along.magnitude();
        if (length < 0.5f) continue;
        Vector3 out = Vector3(along.z, 0, -along.x) / length;
        Vector3 mid = (va + vb) * 0.5f - centroid;
        mid.y = 0;
        if (Vector3::Dot(out, mid) < 0) out = out * -1.0f;
        const int samples = std::max(1, static_cast<int>(length / kStep));
        for (int s = 0; s < samples; ++s) {
          const Vector3 at = va + (vb - va) * ((s + 0.5f) / samples);
          if (!geometry.Raycast(at + Vector3(0, m_agent.crouchHeight * 0.8f, 0), out, reach)) continue;
          bool crowded = false;
          for (const CoverPoint& c : m_cover) crowded = crowded || (c.position - at).sqrMagnitude() < 1.0f;
          if (crowded) continue;
          CoverPoint c;
          c.position = at;
          c.away = out * -1.0f;
          c.standing = geometry.Raycast(at + Vector3(0, m_agent.standHeight, 0), out, reach);
          m_cover.push_back(c);
        }
      }
    }
  }
}

}  // namespace sk
