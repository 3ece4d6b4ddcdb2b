// LocalRoomDirectory: the room directory of one process (the lobby and its workers share it), behind
// one lock: every call is short and none calls out while holding it.
#pragma once

#include <map>
#include <mutex>
#include <utility>

#include "server/directory/RoomDirectory.h"

namespace sk::server {

class LocalRoomDirectory final : public RoomDirectory {
 public:
  bool Reserve(const std::string& appVersion, const std::string& name, int worker, uint64_t untilUs,
               uint64_t& createdOrder) override;
  void Publish(const DirectoryRoom& room) override;
  void Remove(const std::string& appVersion, const std::string& name) override;
  std::optional<DirectoryRoom> Find(const std::string& appVersion, const std::string& name) const override;
  std::vector<DirectoryRoom> List(const std::string& appVersion) const override;
  std::vector<std::string> Versions() const override;
  size_t ExpireReservations(uint64_t nowUs) override;
  size_t RoomCount() const override;
  void ReportLoad(const WorkerLoad& load) override;
  std::vector<WorkerLoad> Loads() const override;

 private:
  // Version and name as two strings, so that no choice of either can make one version's key another's.
  using Key = std::pair<std::string, std::string>;
  mutable std::mutex m_mutex;
  std::map<Key, DirectoryRoom> m_rooms;
  std::map<int, WorkerLoad> m_loads;
  uint64_t m_nextOrder = 0;
};

}  // namespace sk::server
