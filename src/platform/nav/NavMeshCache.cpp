// NavMeshCache: a map of shared futures, so one thread builds and the others wait.
#include "platform/nav/NavMeshCache.h"

#include <bit>
#include <chrono>

namespace sk {

NavMeshCache& NavMeshCache::Process() {
  static NavMeshCache cache;
  return cache;
}

NavMeshCache::Result NavMeshCache::Get(const NavGeometry& geometry, const NavAgentSettings& agent) {
  uint64_t hash = geometry.Hash();
  // Every setting goes into the key bit by bit, so agents that differ in one field get separate
  // meshes. A field added to NavAgentSettings must be folded in here too, or agents that differ
  // only in it would be handed the same mesh.
  for (float f : {agent.radius, agent.height, agent.maxClimb, agent.maxSlope, agent.cellSize, agent.cellHeight,
                  agent.crouchHeight, agent.standHeight})
    hash = (hash ^ std::bit_cast<uint32_t>(f)) * 1099511628211ull;
  hash = (hash ^ static_cast<uint32_t>(agent.tileCells)) * 1099511628211ull;
  const Key key{hash, geometry.vertexCount(), geometry.triangleCount()};

  std::promise<std::shared_ptr<const Result>> promise;
  std::shared_future<std::shared_ptr<const Result>> future;
  bool mine = false;
  {
    // The lock covers only the lookup and the registration. The build runs outside it, so requests
    // for other maps go on meanwhile; the future is stored before building starts, so a second
    // caller finds it and waits.
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(key);
    if (it != m_entries.end()) {
      future = it->second;
    } else {
      future = promise.get_future().share();
      m_entries.emplace(key, future);
      ++m_builds;
      mine = true;
    }
  }
  if (mine) {
    auto result = std::make_shared<Result>();
    const auto start = std::chrono::steady_clock::now();
    try {
      result->mesh = NavMesh::Build(geometry, agent, result->error);
    } catch (const std::exception& e) {
      // Whoever waits for this build must hear of the failure, not wait for ever.
      result->error = std::string("the build failed: ") + e.what();
    }
    result->buildMilliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    promise.set_value(result);
  }
  // The builder finds its own future ready; other callers block here until set_value. Each gets a
  // copy of the Result that shares the mesh.
  return *future.get();
}

int NavMeshCache::builds() const {
  std::lock_guard lock(m_mutex);
  return m_builds;
}

int NavMeshCache::entries() const {
  std::lock_guard lock(m_mutex);
  return static_cast<int>(m_entries.size());
}

// Callers already waiting hold their own copy of the future and still get their result. The build
// count is kept, and a later Get for the same map builds again.
void NavMeshCache::Clear() {
  std::lock_guard lock(m_mutex);
  m_entries.clear();
}

}  // namespace sk
