// NavMesh: the Recast pipeline (heightfield, filters, regions, contours, polygons, detail) run
// for each tile of the map on a few threads, the tiles joined into one Detour mesh, and the cover
// points along its boundary.
#include "platform/nav/NavMesh.h"

#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace sk {

namespace {

// Frees Recast's intermediate products on every way out of a tile's build.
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
// Detour's 32-bit polygon refs keep at least 10 bits for the salt: tile and polygon bits share 22.
constexpr int kTileAndPolygonBits = 22;
constexpr int kMaxTileBits = 14;

// Runs job(i) for every i in [0, count) on up to `threads` threads, the caller's among them. The
// first exception a job throws stops the handing out and is thrown here once all are done.
void ForEachInParallel(int count, int threads, const std::function<void(int)>& job) {
  threads = std::clamp(threads, 1, std::max(1, count));
  std::atomic<int> next{0};
  std::mutex failureMutex;
  std::exception_ptr failure;
  auto work = [&] {
    for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      try {
        job(i);
      } catch (...) {
        std::lock_guard lock(failureMutex);
        if (!failure) failure = std::current_exception();
        next = count;
      }
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(static_cast<std::size_t>(threads - 1));
  for (int t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running share the rest
    }
  }
  work();
  for (std::thread& h : helpers) h.join();
  if (failure) std::rethrow_exception(failure);
}

// The Recast settings every tile shares and the grid of tiles over the map's bounds.
struct TileGrid {
  rcConfig cfg{};  // width/height: a tile with its border; bmin/bmax: the whole map
  int columns = 0, rows = 0;
};

// A place beside a wall found while its tile is built, with the tile's polygon it stands on: once
// the tiles are joined it is kept only where that polygon can be walked to.
struct CoverCandidate {
  CoverPoint point;
  int polygon = 0;
};

// One tile's Detour data (freed here unless the mesh took it) and the cover along its walls.
struct TileData {
  unsigned char* data = nullptr;
  int size = 0;
  int polygons = 0;
  std::vector<CoverCandidate> cover;
  std::string error;
  TileData() = default;
  TileData(const TileData&) = delete;
  TileData& operator=(const TileData&) = delete;
  ~TileData() { dtFree(data); }
};

// Walks the boundary edges of a tile's polygons (edges without a neighbouring polygon; an edge on
// the tile's border leads into the next tile and is none) in steps and keeps the places where a
// solid face stands right beside the edge at crouching height: the edge of a drop has no face
// there, a wall or a crate has. Positions as Detour makes them from the same cells.
void FindCover(const rcPolyMesh& mesh, const NavGeometry& geometry, const NavAgentSettings& agent,
               std::vector<CoverCandidate>& out) {
  constexpr float kStep = 1.5f;
  const float reach = agent.radius + 0.5f;
  auto vertex = [&mesh](int i) {
    const unsigned short* v = &mesh.verts[3 * i];
    return Vector3(mesh.bmin[0] + v[0] * mesh.cs, mesh.bmin[1] + v[1] * mesh.ch, mesh.bmin[2] + v[2] * mesh.cs);
  };
  for (int p = 0; p < mesh.npolys; ++p) {
    if (mesh.areas[p] != RC_WALKABLE_AREA) continue;
    const unsigned short* poly = &mesh.polys[p * 2 * mesh.nvp];
    const unsigned short* neighbours = poly + mesh.nvp;
    int count = 0;
    while (count < mesh.nvp && poly[count] != RC_MESH_NULL_IDX) ++count;
    if (count < 3) continue;
    Vector3 centroid;
    for (int v = 0; v < count; ++v) centroid += vertex(poly[v]);
    centroid = centroid / static_cast<float>(count);
    for (int e = 0; e < count; ++e) {
      // A neighbour, or a portal to the next tile (the 0x8000 bit with a side): not a boundary.
      if (!(neighbours[e] & 0x8000) || (neighbours[e] & 0xf) != 0xf) continue;
      const Vector3 va = vertex(poly[e]), vb = vertex(poly[(e + 1) % count]);
      Vector3 along = vb - va;
      along.y = 0;
      const float length = along.magnitude();
      if (length < 0.5f) continue;
      Vector3 outward = Vector3(along.z, 0, -along.x) / length;
      Vector3 mid = (va + vb) * 0.5f - centroid;
      mid.y = 0;
      if (Vector3::Dot(outward, mid) < 0) outward = outward * -1.0f;
      const int samples = std::max(1, static_cast<int>(length / kStep));
      for (int s = 0; s < samples; ++s) {
        const Vector3 at = va + (vb - va) * ((s + 0.5f) / samples);
        if (!geometry.Raycast(at + Vector3(0, agent.crouchHeight * 0.8f, 0), outward, reach)) continue;
        CoverCandidate c;
        c.polygon = p;
        c.point.position = at;
        c.point.away = outward * -1.0f;
        c.point.standing = geometry.Raycast(at + Vector3(0, agent.standHeight, 0), outward, reach);
        out.push_back(c);
      }
    }
  }
}

// Builds the tile at column `tx`, row `ty` from the triangles that reach into it or its border
// (the border lets the walls beside the tile erode it as they would a whole map). A tile with
// nothing walkable has no data and no error.
void BuildTile(const TileGrid& grid, const NavGeometry& geometry, const std::vector<unsigned char>& walkable,
               const NavAgentSettings& agent, int tx, int ty, TileData& out) {
  rcConfig cfg = grid.cfg;
  const float tileWidth = static_cast<float>(cfg.tileSize) * cfg.cs;
  const float pad = static_cast<float>(cfg.borderSize) * cfg.cs;
  cfg.bmin[0] = grid.cfg.bmin[0] + static_cast<float>(tx) * tileWidth - pad;
  cfg.bmin[2] = grid.cfg.bmin[2] + static_cast<float>(ty) * tileWidth - pad;
  cfg.bmax[0] = grid.cfg.bmin[0] + static_cast<float>(tx + 1) * tileWidth + pad;
  cfg.bmax[2] = grid.cfg.bmin[2] + static_cast<float>(ty + 1) * tileWidth + pad;

  const float* verts = geometry.vertices.data();
  const int nverts = geometry.vertexCount();
  std::vector<int> tris;
  std::vector<unsigned char> areas;
  for (int t = 0; t < geometry.triangleCount(); ++t) {
    const int* tri = &geometry.triangles[static_cast<std::size_t>(3 * t)];
    float lo[2] = {verts[3 * tri[0]], verts[3 * tri[0] + 2]}, hi[2] = {lo[0], lo[1]};
    for (int k = 1; k < 3; ++k) {
      lo[0] = std::min(lo[0], verts[3 * tri[k]]);
      hi[0] = std::max(hi[0], verts[3 * tri[k]]);
      lo[1] = std::min(lo[1], verts[3 * tri[k] + 2]);
      hi[1] = std::max(hi[1], verts[3 * tri[k] + 2]);
    }
    if (hi[0] < cfg.bmin[0] || lo[0] > cfg.bmax[0] || hi[1] < cfg.bmin[2] || lo[1] > cfg.bmax[2]) continue;
    tris.insert(tris.end(), tri, tri + 3);
    areas.push_back(walkable[static_cast<std::size_t>(t)]);
  }
  if (areas.empty()) return;
  const int ntris = static_cast<int>(areas.size());

  rcContext ctx(false);
  Owned<rcHeightfield, rcFreeHeightField> solid(rcAllocHeightfield());
  if (!solid.p || !rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch)) {
    out.error = "out of memory for the heightfield";
    return;
  }
  if (!rcRasterizeTriangles(&ctx, verts, nverts, tris.data(), areas.data(), ntris, *solid, cfg.walkableClimb)) {
    out.error = "rasterizing the colliders failed";
    return;
  }
  rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
  rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
  rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

  Owned<rcCompactHeightfield, rcFreeCompactHeightfield> chf(rcAllocCompactHeightfield());
  if (!chf.p || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf) ||
      !rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf) || !rcBuildDistanceField(&ctx, *chf) ||
      !rcBuildRegions(&ctx, *chf, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea)) {
    out.error = "building the walkable regions failed";
    return;
  }
  Owned<rcContourSet, rcFreeContourSet> contours(rcAllocContourSet());
  if (!contours.p || !rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *contours)) {
    out.error = "tracing the region contours failed";
    return;
  }
  if (contours->nconts == 0) return;
  Owned<rcPolyMesh, rcFreePolyMesh> poly(rcAllocPolyMesh());
  if (!poly.p || !rcBuildPolyMesh(&ctx, *contours, cfg.maxVertsPerPoly, *poly)) {
    out.error = "building the polygons failed";
    return;
  }
  if (poly->npolys == 0) return;
  Owned<rcPolyMeshDetail, rcFreePolyMeshDetail> detail(rcAllocPolyMeshDetail());
  if (!detail.p || !rcBuildPolyMeshDetail(&ctx, *poly, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *detail)) {
    out.error = "building the detail mesh failed";
    return;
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
  params.tileX = tx;
  params.tileY = ty;
  params.tileLayer = 0;
  params.userId = static_cast<unsigned int>(ty * grid.columns + tx);
  rcVcopy(params.bmin, poly->bmin);
  rcVcopy(params.bmax, poly->bmax);
  params.cs = cfg.cs;
  params.ch = cfg.ch;
  params.buildBvTree = true;
  if (!dtCreateNavMeshData(&params, &out.data, &out.size)) {
    out.error = "Detour refused the polygons of tile " + std::to_string(tx) + ", " + std::to_string(ty) +
                " (too many vertices for one tile?)";
    return;
  }
  out.polygons = poly->npolys;
  FindCover(*poly, geometry, agent, out.cover);
}

}  // namespace

int NavMesh::CoresAllowed() {
  int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) cores = std::max(1, CPU_COUNT(&allowed));
  return cores;
}

NavMesh::~NavMesh() { dtFreeNavMesh(m_mesh); }

std::unique_ptr<NavMesh> NavMesh::Build(const NavGeometry& geometry, const NavAgentSettings& agent, std::string& error,
                                        int threads) {
  if (geometry.empty()) {
    error = "no solid colliders to walk on";
    return nullptr;
  }
  if (agent.tileCells < 16 || agent.tileCells > 1024) {
    error = "a navigation tile is 16 to 1024 cells wide, not " + std::to_string(agent.tileCells);
    return nullptr;
  }
  TileGrid grid;
  rcConfig& cfg = grid.cfg;
  cfg.cs = agent.cellSize;
  cfg.ch = agent.cellHeight;
  cfg.walkableSlopeAngle = agent.maxSlope;
  cfg.walkableHeight = static_cast<int>(std::ceil(agent.height / cfg.ch));
  cfg.walkableClimb = static_cast<int>(std::floor(agent.maxClimb / cfg.ch));
  cfg.walkableRadius = static_cast<int>(std::ceil(agent.radius / cfg.cs));
  cfg.maxEdgeLen = static_cast<int>(12.0f / cfg.cs);
  // Walls traced within 0.9 cells of the eroded edge: a path past a corner keeps its distance
  // whatever regions (and tiles) meet there.
  cfg.maxSimplificationError = 0.9f;
  cfg.minRegionArea = 8 * 8;
  cfg.mergeRegionArea = 20 * 20;
  cfg.maxVertsPerPoly = 6;
  cfg.detailSampleDist = cfg.cs * 6;
  cfg.detailSampleMaxError = cfg.ch;
  cfg.tileSize = agent.tileCells;
  cfg.borderSize = cfg.walkableRadius + 3;
  cfg.width = cfg.height = cfg.tileSize + 2 * cfg.borderSize;
  const float* verts = geometry.vertices.data();
  const int nverts = geometry.vertexCount();
  rcCalcBounds(verts, nverts, cfg.bmin, cfg.bmax);
  int cellsX = 0, cellsZ = 0;
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cellsX, &cellsZ);
  if (cellsX <= 0 || cellsZ <= 0 || static_cast<int64_t>(cellsX) * cellsZ > 16'000'000) {
    error = "the map is " + std::to_string(cellsX) + " x " + std::to_string(cellsZ) +
            " cells; at most 16 million fit one mesh";
    return nullptr;
  }
  grid.columns = (cellsX + cfg.tileSize - 1) / cfg.tileSize;
  grid.rows = (cellsZ + cfg.tileSize - 1) / cfg.tileSize;
  const int tileCount = grid.columns * grid.rows;
  const int tileBits = static_cast<int>(dtIlog2(dtNextPow2(static_cast<unsigned int>(tileCount))));
  if (tileBits > kMaxTileBits) {
    error = "the map needs " + std::to_string(tileCount) + " tiles of " + std::to_string(cfg.tileSize) +
            " cells; at most " + std::to_string(1 << kMaxTileBits) + " fit one mesh";
    return nullptr;
  }
  const int maxTilePolygons = 1 << (kTileAndPolygonBits - tileBits);

  std::vector<unsigned char> walkable(static_cast<std::size_t>(geometry.triangleCount()), 0);
  rcContext ctx(false);
  rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts, nverts, geometry.triangles.data(),
                          geometry.triangleCount(), walkable.data());

  if (threads <= 0) threads = CoresAllowed();
  std::vector<TileData> tiles(static_cast<std::size_t>(tileCount));
  ForEachInParallel(tileCount, threads, [&](int i) {
    BuildTile(grid, geometry, walkable, agent, i % grid.columns, i / grid.columns, tiles[static_cast<std::size_t>(i)]);
  });
  // Tiles join in grid order: the same refs and links whichever thread finished first.
  int polygons = 0;
  for (const TileData& t : tiles) {
    if (!t.error.empty()) {
      error = t.error;
      return nullptr;
    }
    if (t.polygons > maxTilePolygons) {
      error = "a tile of " + std::to_string(cfg.tileSize) + " cells has " + std::to_string(t.polygons) +
              " polygons; at most " + std::to_string(maxTilePolygons) + " fit";
      return nullptr;
    }
    polygons += t.polygons;
  }
  if (polygons == 0) {
    error = "nothing on the map is walkable for a walker of radius " + std::to_string(agent.radius) + " m";
    return nullptr;
  }
  std::unique_ptr<NavMesh> mesh(new NavMesh());
  mesh->m_mesh = dtAllocNavMesh();
  dtNavMeshParams params{};
  rcVcopy(params.orig, cfg.bmin);
  params.tileWidth = params.tileHeight = static_cast<float>(cfg.tileSize) * cfg.cs;
  params.maxTiles = tileCount;
  params.maxPolys = maxTilePolygons;
  if (!mesh->m_mesh || dtStatusFailed(mesh->m_mesh->init(&params))) {
    error = "Detour could not make a mesh of " + std::to_string(tileCount) + " tiles";
    return nullptr;
  }
  for (TileData& t : tiles) {
    if (!t.data) continue;
    if (dtStatusFailed(mesh->m_mesh->addTile(t.data, t.size, DT_TILE_FREE_DATA, 0, nullptr))) {
      error = "Detour could not take the mesh data";
      return nullptr;
    }
    t.data = nullptr;  // the mesh frees it now
    ++mesh->m_tiles;
  }
  mesh->m_agent = agent;
  mesh->m_polygons = polygons;
  mesh->m_min = Vector3(cfg.bmin[0], cfg.bmin[1], cfg.bmin[2]);
  mesh->m_max = Vector3(cfg.bmax[0], cfg.bmax[1], cfg.bmax[2]);
  if (!geometry.seeds.empty()) mesh->KeepReachable(geometry.seeds);
  mesh->SumWalkableAreas();
  // The places found along the walls, tile by tile in grid order, on polygons a walker can reach;
  // a place within a metre of one kept before is dropped.
  const dtNavMesh& nav = *mesh->m_mesh;
  for (int i = 0; i < tileCount; ++i) {
    const dtMeshTile* tile = nav.getTileAt(i % grid.columns, i / grid.columns, 0);
    if (!tile || !tile->header) continue;
    for (const CoverCandidate& place : tiles[static_cast<std::size_t>(i)].cover) {
      if (tile->polys[place.polygon].flags == 0) continue;
      bool crowded = false;
      for (const CoverPoint& c : mesh->m_cover)
        crowded = crowded || (c.position - place.point.position).sqrMagnitude() < 1.0f;
      if (!crowded) mesh->m_cover.push_back(place.point);
    }
  }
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
  const float extents[3] = {2, 4, 2};
  for (const Vector3& s : seeds) {
    dtPolyRef ref = 0;
    float nearest[3];
    const float at[3] = {s.x, s.y, s.z};
    if (dtStatusSucceed(query->findNearestPoly(at, extents, &filter, &ref, nearest)) && ref) open.push_back(ref);
  }
  dtFreeNavMeshQuery(query);
  if (open.empty()) return;  // no seed on the mesh: keep it all rather than nothing
  const dtNavMesh& nav = *m_mesh;
  std::vector<std::vector<bool>> seen(static_cast<std::size_t>(nav.getMaxTiles()));
  for (int t = 0; t < nav.getMaxTiles(); ++t)
    if (const dtMeshTile* tile = nav.getTile(t); tile && tile->header)
      seen[static_cast<std::size_t>(t)].assign(static_cast<std::size_t>(tile->header->polyCount), false);
  while (!open.empty()) {
    const dtPolyRef ref = open.back();
    open.pop_back();
    const unsigned int it = nav.decodePolyIdTile(ref), ip = nav.decodePolyIdPoly(ref);
    if (it >= seen.size() || ip >= seen[it].size() || seen[it][ip]) continue;
    seen[it][ip] = true;
    const dtMeshTile* tile = nav.getTile(static_cast<int>(it));
    const dtPoly& poly = tile->polys[ip];
    // The links reach the neighbours in this tile and across its borders alike.
    for (unsigned int l = poly.firstLink; l != DT_NULL_LINK; l = tile->links[l].next) open.push_back(tile->links[l].ref);
  }
  for (int t = 0; t < nav.getMaxTiles(); ++t) {
    const dtMeshTile* tile = nav.getTile(t);
    if (!tile || !tile->header) continue;
    const dtPolyRef base = nav.getPolyRefBase(tile);
    for (std::size_t p = 0; p < seen[static_cast<std::size_t>(t)].size(); ++p)
      if (!seen[static_cast<std::size_t>(t)][p]) m_mesh->setPolyFlags(base | static_cast<dtPolyRef>(p), 0);
  }
}

void NavMesh::SumWalkableAreas() {
  const dtNavMesh& nav = *m_mesh;
  float total = 0;
  for (int t = 0; t < nav.getMaxTiles(); ++t) {
    const dtMeshTile* tile = nav.getTile(t);
    if (!tile || !tile->header) continue;
    const dtPolyRef base = nav.getPolyRefBase(tile);
    for (int p = 0; p < tile->header->polyCount; ++p) {
      const dtPoly& poly = tile->polys[p];
      if (poly.getType() != DT_POLYTYPE_GROUND || poly.flags == 0) continue;
      float area = 0;
      const float* a = &tile->verts[poly.verts[0] * 3];
      for (int v = 2; v < poly.vertCount; ++v)
        area += dtTriArea2D(a, &tile->verts[poly.verts[v - 1] * 3], &tile->verts[poly.verts[v] * 3]);
      total += 0.5f * std::fabs(area);
      m_walkable.push_back({base | static_cast<dtPolyRef>(p), total});
    }
  }
}

}  // namespace sk
