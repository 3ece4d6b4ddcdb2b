#include "server/directory/LocalRoomDirectory.h"

namespace sk::server {

bool LocalRoomDirectory::Reserve(const std::string& appVersion, const std::string& name, int worker,
                                 uint64_t untilUs, uint64_t& createdOrder) {
  std::lock_guard lock(m_mutex);
  auto [it, added] = m_rooms.try_emplace(Key{appVersion, name});
  if (!added) return false;
  DirectoryRoom& r = it->second;
  r.appVersion = appVersion;
  r.listing.name = name;
  r.worker = worker;
  r.createdOrder = createdOrder = ++m_nextOrder;
  r.reserved = true;
  r.reservedUntilUs = untilUs;
  return true;
}

void LocalRoomDirectory::Publish(const DirectoryRoom& room) {
  std::lock_guard lock(m_mutex);
  DirectoryRoom& r = m_rooms[Key{room.appVersion, room.listing.name}];
  const uint64_t order = room.createdOrder ? room.createdOrder : r.createdOrder;
  r = room;
  r.listing.removed = false;
  r.reserved = false;
  r.createdOrder = order ? order : ++m_nextOrder;
}

void LocalRoomDirectory::Remove(const std::string& appVersion, const std::string& name) {
  std::lock_guard lock(m_mutex);
  m_rooms.erase(Key{appVersion, name});
}

std::optional<DirectoryRoom> LocalRoomDirectory::Find(const std::string& appVersion, const std::string& name) const {
  std::lock_guard lock(m_mutex);
  auto it = m_rooms.find(Key{appVersion, name});
  if (it == m_rooms.end()) return std::nullopt;
  return it->second;
}

std::vector<DirectoryRoom> LocalRoomDirectory::List(const std::string& appVersion) const {
  std::lock_guard lock(m_mutex);
  std::vector<DirectoryRoom> out;
  for (auto it = m_rooms.lower_bound(Key{appVersion, ""}); it != m_rooms.end() && it->first.first == appVersion; ++it)
    if (!it->second.reserved) out.push_back(it->second);
  return out;
}

std::vector<std::string> LocalRoomDirectory::Versions() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> out;
  for (const auto& [key, room] : m_rooms)
    if (out.empty() || out.back() != key.first) out.push_back(key.first);
  return out;
}

size_t LocalRoomDirectory::ExpireReservations(uint64_t nowUs) {
  std::lock_guard lock(m_mutex);
  return std::erase_if(m_rooms, [&](const auto& kv) { return kv.second.reserved && kv.second.reservedUntilUs <= nowUs; });
}

size_t LocalRoomDirectory::RoomCount() const {
  std::lock_guard lock(m_mutex);
  return m_rooms.size();
}

void LocalRoomDirectory::ReportLoad(const WorkerLoad& load) {
  std::lock_guard lock(m_mutex);
  m_loads[load.worker] = load;
}

std::vector<WorkerLoad> LocalRoomDirectory::Loads() const {
  std::lock_guard lock(m_mutex);
  std::vector<WorkerLoad> out;
  for (const auto& [worker, load] : m_loads) out.push_back(load);
  return out;
}

}  // namespace sk::server
