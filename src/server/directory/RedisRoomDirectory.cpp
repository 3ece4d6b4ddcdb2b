#include "server/directory/RedisRoomDirectory.h"

#include <algorithm>
#include <chrono>

namespace sk::server {

namespace {

std::string HostOf(const std::string& address) {
  const size_t colon = address.rfind(':');
  return colon == std::string::npos ? address : address.substr(0, colon);
}

}  // namespace

RedisRoomDirectory::RedisRoomDirectory(Options options) : m_options(std::move(options)), m_store(m_options.store) {
  m_status.redis = m_options.store.redis.address.Text();
}

RedisRoomDirectory::~RedisRoomDirectory() { Stop(); }

bool RedisRoomDirectory::Start(std::string& error) {
  if (!m_store.Connect(error)) {
    error = "the room directory cannot reach " + error;
    return false;
  }
  if (!SyncOnce()) {
    error = "the room directory cannot register this process: " + status().lastError;
    return false;
  }
  Say(LogLevel::Log, "directory: process " + processId() + " registered in redis " + m_status.redis + " (" +
                         std::to_string(status().processes) + " processes, keys expire after " +
                         std::to_string(m_options.store.expiryMs) + " ms)");
  m_thread = std::thread([this] { Run(); });
  return true;
}

void RedisRoomDirectory::Stop() {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard lock(m_wakeMutex);
    m_stop = true;
  }
  m_wake.notify_all();
  m_thread.join();
  std::lock_guard syncing(m_syncMutex);
  std::string error;
  if (m_store.Remove(error)) Say(LogLevel::Log, "directory: process " + processId() + " left the directory");
  else Say(LogLevel::Warning, "directory: could not take this process out (" + error + "); its keys expire by themselves");
}

bool RedisRoomDirectory::SyncNow() { return SyncOnce(); }

void RedisRoomDirectory::Run() {
  using Clock = std::chrono::steady_clock;
  auto next = Clock::now() + std::chrono::milliseconds(m_options.refreshMs);
  for (;;) {
    {
      std::unique_lock lock(m_wakeMutex);
      m_wake.wait_until(lock, next, [this] { return m_stop; });
      if (m_stop) return;
    }
    SyncOnce();
    next = Clock::now() + std::chrono::milliseconds(m_options.refreshMs);
  }
}

std::string RedisRoomDirectory::WorkerAddress(const std::string& workerAddress) const {
  if (workerAddress.empty() || workerAddress.front() == ':') return HostOf(m_options.address) + workerAddress;
  return workerAddress;
}

DirectoryRoom RedisRoomDirectory::FromEntry(const DirectoryEntry& e) {
  DirectoryRoom r;
  r.appVersion = e.appVersion;
  r.listing = e.listing;
  r.listing.removed = false;
  r.isVisible = e.isVisible;
  r.properties = e.properties;
  r.worker = e.worker;
  r.createdOrder = e.createdOrder;
  r.process = e.process;
  r.address = e.workerAddress;
  return r;
}

bool RedisRoomDirectory::SyncOnce() {
  std::lock_guard syncing(m_syncMutex);
  DirectoryProcess self;
  self.id = processId();
  self.address = m_options.address;
  const std::vector<WorkerLoad> loads = m_local.Loads();
  std::map<int, std::string> addresses;
  int bestPlayers = 0;
  for (const WorkerLoad& l : loads) {
    self.players += l.players;
    addresses[l.worker] = WorkerAddress(l.address);
    if (!l.overloaded && (!self.worker || l.players < bestPlayers)) {
      self.worker = l.worker;
      self.workerAddress = addresses[l.worker];
      bestPlayers = l.players;
    }
  }
  self.acceptsRooms = self.worker != 0 && !m_draining.load();
  std::vector<DirectoryEntry> entries;
  for (const std::string& version : Versions())
    for (const DirectoryRoom& room : List(version)) {
      if (!room.process.empty()) continue;
      DirectoryEntry e;
      e.process = self.id;
      e.appVersion = room.appVersion;
      e.listing = room.listing;
      e.isVisible = room.isVisible;
      e.properties = room.properties;
      e.worker = room.worker;
      e.createdOrder = room.createdOrder;
      auto it = addresses.find(room.worker);
      e.workerAddress = it == addresses.end() ? m_options.address : it->second;
      entries.push_back(std::move(e));
    }
  self.rooms = static_cast<int>(entries.size());

  const int registrationsBefore = m_store.registrations();
  DirectorySnapshot snapshot;
  std::string error;
  const bool ok = m_store.Sync(self, entries, snapshot, error);

  std::lock_guard lock(m_mutex);
  m_status.syncs++;
  if (!ok) {
    if (m_status.connected)
      m_lines.push_back({LogLevel::Warning, "directory: lost the connection (" + error +
                                                "): this process keeps its " + std::to_string(entries.size()) +
                                                " rooms and lists only them until it is back"});
    m_status.connected = false;
    m_status.lastError = error;
    m_status.processes = 1;
    m_status.remoteRooms = 0;
    m_remote.clear();
    m_processes = {self};
    return false;
  }
  if (m_status.registrations > 0 && m_store.registrations() > registrationsBefore)
    m_lines.push_back({LogLevel::Log, "directory: redis " + m_status.redis + " is back: this process's " +
                                          std::to_string(entries.size()) + " rooms are registered again (" +
                                          std::to_string(snapshot.processes.size()) + " processes)"});
  m_status.connected = true;
  m_status.lastError.clear();
  m_placed.clear();
  std::erase_if(m_orders, [&](const auto& kv) { return !m_local.Find(kv.first.first, kv.first.second); });
  m_status.registrations = m_store.registrations();
  m_remote.clear();
  for (const DirectoryEntry& e : snapshot.rooms) {
    // A reservation of this lobby for a creator it sent to that process has done its work.
    if (auto local = m_local.Find(e.appVersion, e.listing.name); local && local->reserved)
      m_local.Remove(e.appVersion, e.listing.name);
    // One name in one lobby held by two processes (created at once on both): the older room is listed.
    DirectoryRoom room = FromEntry(e);
    auto [it, added] = m_remote.try_emplace(Key{e.appVersion, e.listing.name}, room);
    if (!added && room.createdOrder < it->second.createdOrder) it->second = std::move(room);
  }
  m_processes = std::move(snapshot.processes);
  m_status.processes = static_cast<int>(m_processes.size());
  m_status.remoteRooms = static_cast<int>(m_remote.size());
  for (const std::string& p : snapshot.problems)
    if (std::find(m_lastProblems.begin(), m_lastProblems.end(), p) == m_lastProblems.end())
      m_lines.push_back({LogLevel::Warning, "directory: " + p});
  m_lastProblems = std::move(snapshot.problems);
  return true;
}

void RedisRoomDirectory::Say(LogLevel level, std::string line) {
  std::lock_guard lock(m_mutex);
  m_lines.push_back({level, std::move(line)});
}

RedisRoomDirectory::Status RedisRoomDirectory::status() const {
  std::lock_guard lock(m_mutex);
  return m_status;
}

std::vector<LogEntry> RedisRoomDirectory::TakeLogLines() {
  std::lock_guard lock(m_mutex);
  std::vector<LogEntry> out(m_lines.begin(), m_lines.end());
  m_lines.clear();
  return out;
}

std::vector<DirectoryRoom> RedisRoomDirectory::RoomsElsewhere() const {
  std::lock_guard lock(m_mutex);
  std::vector<DirectoryRoom> out;
  for (const auto& [key, room] : m_remote) out.push_back(room);
  return out;
}

std::vector<DirectoryProcess> RedisRoomDirectory::Processes() const {
  std::lock_guard lock(m_mutex);
  return m_processes;
}

bool RedisRoomDirectory::Reserve(const std::string& appVersion, const std::string& name, int worker,
                                 uint64_t untilUs, uint64_t& createdOrder) {
  std::lock_guard lock(m_mutex);
  const Key key{appVersion, name};
  if (m_remote.count(key) || !m_local.Reserve(appVersion, name, worker, untilUs, createdOrder)) return false;
  m_orders.erase(key);
  createdOrder = OrderOf(key);
  return true;
}

uint64_t RedisRoomDirectory::OrderOf(const Key& key) const {
  auto [it, added] = m_orders.try_emplace(key, 0);
  if (added) {
    const auto wallUs = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                  std::chrono::system_clock::now().time_since_epoch())
                                                  .count());
    it->second = m_lastOrder = std::max(m_lastOrder + 1, wallUs);
  }
  return it->second;
}

DirectoryRoom RedisRoomDirectory::WithOrder(DirectoryRoom room) const {
  room.createdOrder = OrderOf(Key{room.appVersion, room.listing.name});
  return room;
}

void RedisRoomDirectory::Publish(const DirectoryRoom& room) {
  std::lock_guard lock(m_mutex);
  m_local.Publish(room);
  OrderOf(Key{room.appVersion, room.listing.name});
}

void RedisRoomDirectory::Remove(const std::string& appVersion, const std::string& name) {
  std::lock_guard lock(m_mutex);
  m_local.Remove(appVersion, name);
  m_orders.erase(Key{appVersion, name});
}

std::optional<DirectoryRoom> RedisRoomDirectory::Find(const std::string& appVersion, const std::string& name) const {
  std::lock_guard lock(m_mutex);
  auto local = m_local.Find(appVersion, name);
  // A name this lobby reserved for a room it sent to another process: once that process lists the
  // room, the room is what the name means.
  if (local && !local->reserved) return WithOrder(*local);
  if (auto it = m_remote.find(Key{appVersion, name}); it != m_remote.end()) return it->second;
  if (local) return WithOrder(*local);
  return std::nullopt;
}

std::vector<DirectoryRoom> RedisRoomDirectory::List(const std::string& appVersion) const {
  std::lock_guard lock(m_mutex);
  std::vector<DirectoryRoom> out = m_local.List(appVersion);
  for (DirectoryRoom& room : out) room = WithOrder(std::move(room));
  for (auto it = m_remote.lower_bound(Key{appVersion, ""}); it != m_remote.end() && it->first.first == appVersion; ++it)
    if (auto local = m_local.Find(appVersion, it->first.second); !local || local->reserved) out.push_back(it->second);
  std::sort(out.begin(), out.end(),
            [](const DirectoryRoom& a, const DirectoryRoom& b) { return a.listing.name < b.listing.name; });
  return out;
}

std::vector<std::string> RedisRoomDirectory::Versions() const {
  std::vector<std::string> out = m_local.Versions();
  {
    std::lock_guard lock(m_mutex);
    for (const auto& [key, room] : m_remote) out.push_back(key.first);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

size_t RedisRoomDirectory::ExpireReservations(uint64_t nowUs) { return m_local.ExpireReservations(nowUs); }

size_t RedisRoomDirectory::RoomCount() const { return m_local.RoomCount(); }

void RedisRoomDirectory::ReportLoad(const WorkerLoad& load) { m_local.ReportLoad(load); }

std::vector<WorkerLoad> RedisRoomDirectory::Loads() const { return m_local.Loads(); }

std::optional<WorkerElsewhere> RedisRoomDirectory::WorkerElsewhereForNewRoom(int localPlayers) {
  std::lock_guard lock(m_mutex);
  const DirectoryProcess* best = nullptr;
  int bestPlayers = 0;
  for (const DirectoryProcess& p : m_processes) {
    if (p.id == processId() || !p.acceptsRooms || p.worker <= 0 || p.workerAddress.empty()) continue;
    const int players = p.players + m_placed[p.id];
    if (!best || players < bestPlayers) {
      best = &p;
      bestPlayers = players;
    }
  }
  if (!best || bestPlayers >= localPlayers) return std::nullopt;
  // A room sent there counts as a player until that process reports its load again.
  m_placed[best->id]++;
  return WorkerElsewhere{best->id, best->worker, best->workerAddress};
}

}  // namespace sk::server
