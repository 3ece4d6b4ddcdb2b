// NavMeshCache: the process's navigation meshes, one per map content. Every Runtime of the
// process that loads a map asks here, so a dozen bots on one map share one mesh built once.
// This is the one object Runtimes share on purpose: they may step on different threads, so it
// is guarded, and a second Runtime asking for a mesh that is being built waits for that build
// instead of starting its own. A map whose build failed is remembered as failed.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/nav/NavMesh.h"

namespace sk {

class NavMeshCache {
 public:
  struct Result {
    std::shared_ptr<const NavMesh> mesh;  // null when the build failed
    std::string error;
    double buildMilliseconds = 0;  // of the build that made it
  };

  static NavMeshCache& Process();

  Result Get(const NavGeometry& geometry, const NavAgentSettings& agent);

  int builds() const;   // meshes built so far (failed builds included)
  int entries() const;
  void Clear();         // forgets every mesh (Runtimes holding one keep theirs)

 private:
  struct Key {
    uint64_t hash;
    int vertices, triangles;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const { return k.hash ^ (static_cast<uint64_t>(k.vertices) << 32) ^ k.triangles; }
  };

  mutable std::mutex m_mutex;
  std::unordered_map<Key, std::shared_future<std::shared_ptr<const Result>>, KeyHash> m_entries;
  int m_builds = 0;
};

}  // namespace sk
