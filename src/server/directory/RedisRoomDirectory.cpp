/*
 * Overlays the rooms and loads that other processes publish in Redis on this process's own
 * directory, so that lookups are answered from memory. A refresh gathers the local state,
 * exchanges it through the store, replaces the remote picture, then brings the name claims in
 * Redis into line with the rooms held. Publish wakes the refresh thread for a new room, while
 * Reserve asks Redis itself, on the caller's thread and over a second connection. m_syncMutex is
 * held for a whole refresh and is taken before m_mutex; m_mutex covers short work in memory and is
 * released before a Redis call.
 */
#include "server/directory/RedisRoomDirectory.h"

#include <algorithm>
#include <chrono>

#include "platform/core/Utf8.h"

namespace sk::server {

namespace {

// Cuts at the last colon, so "[::1]:7000" gives "[::1]"; an address without a colon comes back
// whole.
std::string HostOf(const std::string& address) {
  const size_t colon = address.rfind(':');
  return colon == std::string::npos ? address : address.substr(0, colon);
}

}  // namespace

namespace {

// KEYS[1] the names hash; ARGV[1] the room's field, ARGV[2] this process, ARGV[3] the process keys' prefix.
constexpr const char* kClaimScript = R"(
local holder = redis.call('HGET', KEYS[1], ARGV[1])
if holder and holder ~= ARGV[2] and redis.call('EXISTS', ARGV[3] .. holder) == 1 then return 0 end
redis.call('HSET', KEYS[1], ARGV[1], ARGV[2])
return 1
)";
// Deletes the name only while this process is still its holder. The comparison and the deletion
// run as one script, so a claim by another process cannot slip in between and be wiped.
constexpr const char* kReleaseScript = R"(
if redis.call('HGET', KEYS[1], ARGV[1]) == ARGV[2] then return redis.call('HDEL', KEYS[1], ARGV[1]) end
return 0
)";

// Works on a copy, so the store's own connection keeps the configured timeouts. A shorter setting
// survives: 100 ms stays 100, 5000 becomes 300.
RedisClient::Options ClaimConnection(RedisClient::Options o) {
  // A reservation waits on this: a stalled Redis costs a create a fraction of a second, not more.
  o.connectTimeoutMs = std::min(o.connectTimeoutMs, 300);
  o.commandTimeoutMs = std::min(o.commandTimeoutMs, 300);
  return o;
}

}  // namespace

// Members are initialised in declaration order, so m_options is filled before the store and the
// claim client read from it. m_status.redis is written only here, which is why Start can read it
// without the lock.
RedisRoomDirectory::RedisRoomDirectory(Options options)
    : m_options(std::move(options)),
      m_store(m_options.store),
      m_claimClient(ClaimConnection(m_options.store.redis)) {
  m_status.redis = m_options.store.redis.address.Text();
}

// The thread uses this object's members, so it has to be joined before they are destroyed. After
// an earlier Stop this does nothing.
RedisRoomDirectory::~RedisRoomDirectory() { Stop(); }

// The first refresh runs on the caller's thread, so the other processes' rooms are known before
// Start returns true. On failure no thread exists, and a later Stop returns at once.
bool RedisRoomDirectory::Start(std::string& error) {
  if (!m_store.Connect(error)) {
    error = "the room directory cannot reach " + error;
    return false;
  }
  if (!Refresh()) {
    error = "the room directory cannot register this process: " + status().lastError;
    return false;
  }
  Say(LogLevel::Log, "directory: process " + processId() + " registered in redis " + m_status.redis + " (" +
                         std::to_string(status().processes) + " processes, keys expire after " +
                         std::to_string(m_options.store.expiryMs) + " ms)");
  m_thread = std::thread([this] { Run(); });
  return true;
}

// The flag is set under m_wakeMutex so that the thread cannot miss it between testing its
// condition and going to sleep. After the join, m_syncMutex still has to be taken, because a
// SyncNow on another thread may be using the store.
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

bool RedisRoomDirectory::SyncNow() { return Refresh(); }

void RedisRoomDirectory::Run() {
  using Clock = std::chrono::steady_clock;
  // Start has just refreshed, so the first wait is a full interval.
  auto next = Clock::now() + std::chrono::milliseconds(m_options.refreshMs);
  for (;;) {
    {
      std::unique_lock lock(m_wakeMutex);
      m_wake.wait_until(lock, next, [this] { return m_stop || m_wakeUp; });
      if (m_stop) return;
      // Cleared before the refresh, not after: a room published while Refresh runs sets the flag
      // again and gets a refresh of its own.
      m_wakeUp = false;
    }
    Refresh();
    // However many rooms open, at most twenty refreshes a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Counted from the end of the pause, so the period is longer than refreshMs: with 1000 ms and
    // a sync of 30 ms, refreshes start about 1080 ms apart.
    next = Clock::now() + std::chrono::milliseconds(m_options.refreshMs);
  }
}

// A worker that reports ":7001" in a process whose lobby is at "host:7000" is published as
// "host:7001". An address that has a host passes unchanged.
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

// Gathers and talks to Redis without m_mutex: Versions and List take that lock themselves, and
// lookups must not wait for the round trips. Only the result is applied under it.
bool RedisRoomDirectory::SyncOnce() {
  DirectoryProcess self;
  self.id = processId();
  self.address = m_options.address;
  const std::vector<WorkerLoad> loads = m_local.Loads();
  std::map<int, std::string> addresses;
  int bestPlayers = 0;
  for (const WorkerLoad& l : loads) {
    self.players += l.players;
    addresses[l.worker] = WorkerAddress(l.address);
    // Worker 0 means none chosen yet, so the first worker within its limits is taken whatever its
    // load. With worker 1 overloaded at 30 players, worker 2 at 12 and worker 3 at 8, worker 3 is
    // published and the process's load is 50. A tie keeps the earlier worker.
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
      // List also returns remote rooms, which carry their holder's id. Publishing those would list
      // them a second time, under this process.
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
      // A worker that has not reported a load has no known address, so its rooms are published
      // with the lobby's.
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
  // The warning is logged only on the change from connected to lost, so a long outage gives one
  // line rather than one per refresh. Dropping the remote rooms and leaving only this process in
  // m_processes also stops new rooms from being sent elsewhere.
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
  // m_status.registrations still holds the count from the last successful sync. It is zero at the
  // first registration, which therefore isn't reported as a return, so this test must come before
  // the count is updated below.
  if (m_status.registrations > 0 && m_store.registrations() > registrationsBefore)
    m_lines.push_back({LogLevel::Log, "directory: redis " + m_status.redis + " is back: this process's " +
                                          std::to_string(entries.size()) + " rooms are registered again (" +
                                          std::to_string(snapshot.processes.size()) + " processes)"});
  m_status.connected = true;
  m_status.lastError.clear();
  m_placed.clear();
  // Reservations that ran out were dropped by the local directory alone; their order numbers are
  // swept here.
  std::erase_if(m_orders, [&](const auto& kv) { return !m_local.Find(kv.first.first, kv.first.second); });
  // A redirect lasts as long as its reservation. m_remote still holds the previous refresh's rooms
  // at this point.
  std::erase_if(m_sentElsewhere, [&](const auto& kv) {
    const auto local = m_local.Find(kv.first.first, kv.first.second);
    return !local || !local->reserved || m_remote.count(kv.first);
  });
  m_status.registrations = m_store.registrations();
  m_remote.clear();
  for (const DirectoryEntry& e : snapshot.rooms) {
    // A reservation of this lobby for a creator it sent to that process has done its work.
    if (auto local = m_local.Find(e.appVersion, e.listing.name); local && local->reserved)
      m_local.Remove(e.appVersion, e.listing.name);
    // One name in one lobby held by two processes (created at once on both): the older room is listed.
    DirectoryRoom room = FromEntry(e);
    // try_emplace copies the room, so it can still be moved from on the next line. If orders 1000
    // and 900 arrive under one name, the room with 900 stays listed, whichever came first.
    auto [it, added] = m_remote.try_emplace(Key{e.appVersion, e.listing.name}, room);
    if (!added && room.createdOrder < it->second.createdOrder) it->second = std::move(room);
  }
  m_processes = std::move(snapshot.processes);
  m_status.processes = static_cast<int>(m_processes.size());
  m_status.remoteRooms = static_cast<int>(m_remote.size());
  for (const std::string& p : snapshot.problems)
    if (std::find(m_lastProblems.begin(), m_lastProblems.end(), p) == m_lastProblems.end())
      m_lines.push_back({LogLevel::Warning, "directory: " + p});
  // Kept for the next refresh to compare against: an unreadable entry is logged once while it
  // persists, and again if it goes away and returns.
  m_lastProblems = std::move(snapshot.problems);
  return true;
}

// False only when the sync itself failed; a claim that Redis could not answer is left to the next
// refresh.
bool RedisRoomDirectory::Refresh() {
  std::lock_guard syncing(m_syncMutex);
  const int registrationsBefore = m_store.registrations();
  if (!SyncOnce()) return false;
  if (m_store.registrations() != registrationsBefore) {
    // Registered afresh (the first time, or a Redis that lost everything): every name again.
    std::lock_guard lock(m_mutex);
    // The names may have gone with the rest of the data. Claiming one that is still there does no
    // harm, as the script accepts its present holder.
    m_claimed.clear();
  }
  SyncClaims();
  return true;
}

// Takes m_mutex, so code that already holds it must append to m_lines directly.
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

// Reserves locally first, then asks Redis with m_mutex released. False means the name is listed
// elsewhere, refused by the local directory, or claimed by another live process.
bool RedisRoomDirectory::Reserve(const std::string& appVersion, const std::string& name, int worker,
                                 uint64_t untilUs, uint64_t& createdOrder) {
  const Key key{appVersion, name};
  bool connected = false;
  {
    std::lock_guard lock(m_mutex);
    if (m_remote.count(key) || !m_local.Reserve(appVersion, name, worker, untilUs, createdOrder)) return false;
    // A leftover order from an earlier room of this name must not be reused. The fresh one
    // replaces the value the local directory returned.
    m_orders.erase(key);
    createdOrder = OrderOf(key);
    connected = m_status.connected;
  }
  // Two lobbies may reserve one name within a refresh of each other: Redis decides. Without Redis
  // the process goes on alone, as with its other rooms.
  if (!connected) return true;
  std::string error;
  std::optional<bool> mine;
  {
    // The separate connection and lock let a reservation proceed while the refresh thread is in
    // the middle of a sync.
    std::lock_guard claiming(m_claimMutex);
    mine = Claim(m_claimClient, m_store.keys(), processId(), key, error);
  }
  std::lock_guard lock(m_mutex);
  // True only for a definite refusal: an empty optional does not equal false. When Redis gave no
  // answer the reservation stands, and the name stays out of m_claimed for SyncClaims to claim
  // later.
  if (mine == false) {
    m_local.Remove(appVersion, name);
    m_orders.erase(key);
    return false;
  }
  if (mine) m_claimed.insert(key);
  return true;
}

// The script reads the holder, checks that its process key exists and writes the new holder in one
// atomic step. If process "b" holds the name but its key has expired, the claim overwrites it and
// returns 1. The "1" in the command is the number of keys.
std::optional<bool> RedisRoomDirectory::Claim(RedisClient& client, const DirectoryKeys& keys, const std::string& id,
                                              const Key& key, std::string& error) {
  RedisReply reply;
  if (!client.Run(RedisClient::Command{"EVAL", kClaimScript, "1", keys.Names(),
                                       DirectoryKeys::RoomField(key.first, key.second), id, keys.ProcessPrefix()},
                  reply, error))
    return std::nullopt;
  return reply.integer == 1;
}

void RedisRoomDirectory::Release(RedisClient& client, const DirectoryKeys& keys, const std::string& id,
                                 const Key& key) {
  RedisReply reply;
  std::string error;
  client.Run(RedisClient::Command{"EVAL", kReleaseScript, "1", keys.Names(),
                                  DirectoryKeys::RoomField(key.first, key.second), id},
             reply, error);
}

// Works out the differences under m_mutex, then makes the Redis calls without it, locking again
// just to record each result. It shares the store's connection, hence the need for m_syncMutex.
void RedisRoomDirectory::SyncClaims() {
  std::vector<Key> toClaim, toRelease;
  {
    std::lock_guard lock(m_mutex);
    std::set<Key> held;
    for (const std::string& version : m_local.Versions())
      for (const DirectoryRoom& room : m_local.List(version)) held.insert(Key{version, room.listing.name});
    for (const Key& k : held)
      if (!m_claimed.count(k)) toClaim.push_back(k);
    // The extra Find keeps the claim on a name the local directory still knows, such as a
    // reservation, even if its listing leaves it out.
    for (const Key& k : m_claimed)
      if (!held.count(k) && !m_local.Find(k.first, k.second)) toRelease.push_back(k);
  }
  RedisClient& client = m_store.client();
  for (const Key& k : toRelease) {
    Release(client, m_store.keys(), processId(), k);
    std::lock_guard lock(m_mutex);
    m_claimed.erase(k);
  }
  // A refused name is not added to m_claimed, so the next refresh asks for it again.
  for (const Key& k : toClaim) {
    std::string error;
    const auto mine = Claim(client, m_store.keys(), processId(), k, error);
    if (!mine) return;  // Redis went away: the next refresh tries again
    std::lock_guard lock(m_mutex);
    // Refused while another lobby's reservation for a room it sent here still holds the name: that
    // lobby lets go at its next refresh. Only a room of the same name listed elsewhere is a clash.
    if (*mine) m_claimed.insert(k);
    else if (m_remote.count(k))
      m_lines.push_back({LogLevel::Warning, "directory: room \"" + Utf8::Printable(k.second, 128) + "\" of version \"" +
                                                Utf8::Printable(k.first, 128) +
                                                "\" is also held by another process (both were opened at once)"});
  }
}

uint64_t RedisRoomDirectory::OrderOf(const Key& key) const {
  auto [it, added] = m_orders.try_emplace(key, 0);
  if (added) {
    const auto wallUs = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                  std::chrono::system_clock::now().time_since_epoch())
                                                  .count());
    // Orders strictly increase within this process even if the wall clock stalls or steps back:
    // after 5000, a clock reading of 4990 gives 5001, and one of 6000 gives 6000.
    it->second = m_lastOrder = std::max(m_lastOrder + 1, wallUs);
  }
  return it->second;
}

DirectoryRoom RedisRoomDirectory::WithOrder(DirectoryRoom room) const {
  room.createdOrder = OrderOf(Key{room.appVersion, room.listing.name});
  return room;
}

void RedisRoomDirectory::Publish(const DirectoryRoom& room) {
  bool opened = false;
  {
    std::lock_guard lock(m_mutex);
    const auto before = m_local.Find(room.appVersion, room.listing.name);
    // A reservation that turns into a room counts as new. Updates to a room already open wait for
    // the regular refresh.
    opened = !before || before->reserved;
    m_local.Publish(room);
    OrderOf(Key{room.appVersion, room.listing.name});
  }
  if (opened) {
    // The other lobbies learn of a new room at once: their players may be on the way to it.
    {
      std::lock_guard lock(m_wakeMutex);
      m_wakeUp = true;
    }
    m_wake.notify_all();
  }
}

// Recorded only while the reservation exists; from then on Find answers with the other process's
// worker, even before that process lists the room.
void RedisRoomDirectory::SentElsewhere(const std::string& appVersion, const std::string& name,
                                       const WorkerElsewhere& where) {
  std::lock_guard lock(m_mutex);
  if (auto local = m_local.Find(appVersion, name); local && local->reserved) m_sentElsewhere[Key{appVersion, name}] = where;
}

// Makes no Redis call. The next successful refresh withdraws the room from the directory and
// releases its name.
void RedisRoomDirectory::Remove(const std::string& appVersion, const std::string& name) {
  std::lock_guard lock(m_mutex);
  m_local.Remove(appVersion, name);
  m_orders.erase(Key{appVersion, name});
}

// Precedence is this process's own room, then a room listed by another process, then a redirect to
// where the room is being made, and last the bare reservation.
std::optional<DirectoryRoom> RedisRoomDirectory::Find(const std::string& appVersion, const std::string& name) const {
  std::lock_guard lock(m_mutex);
  auto local = m_local.Find(appVersion, name);
  // A name this lobby reserved for a room it sent to another process: once that process lists the
  // room, the room is what the name means.
  if (local && !local->reserved) return WithOrder(*local);
  if (auto it = m_remote.find(Key{appVersion, name}); it != m_remote.end()) return it->second;
  if (auto it = m_sentElsewhere.find(Key{appVersion, name}); local && it != m_sentElsewhere.end()) {
    DirectoryRoom going = *local;  // a reservation here for a room that other process is making
    going.reserved = false;
    going.listing.isOpen = true;
    going.process = it->second.process;
    going.worker = it->second.worker;
    going.address = it->second.address;
    return WithOrder(std::move(going));
  }
  if (local) return WithOrder(*local);
  return std::nullopt;
}

std::vector<DirectoryRoom> RedisRoomDirectory::List(const std::string& appVersion) const {
  std::lock_guard lock(m_mutex);
  std::vector<DirectoryRoom> out = m_local.List(appVersion);
  for (DirectoryRoom& room : out) room = WithOrder(std::move(room));
  // Keys sort by version and then name, so the empty name is the lowest possible key of this
  // version and the loop ends at the next version. A room open here hides a remote one of the same
  // name, as in Find.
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
  // Each remote room adds its version, so duplicates are normal; unique removes only neighbours,
  // which is why the sort comes first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

size_t RedisRoomDirectory::ExpireReservations(uint64_t nowUs) { return m_local.ExpireReservations(nowUs); }

// Counts what the local directory holds, not the rooms of other processes.
size_t RedisRoomDirectory::RoomCount() const { return m_local.RoomCount(); }

void RedisRoomDirectory::ReportLoad(const WorkerLoad& load) { m_local.ReportLoad(load); }

std::vector<WorkerLoad> RedisRoomDirectory::Loads() const { return m_local.Loads(); }

// Holds m_mutex throughout because best points into m_processes, which a refresh replaces.
std::optional<WorkerElsewhere> RedisRoomDirectory::WorkerElsewhereForNewRoom(int localPlayers) {
  std::lock_guard lock(m_mutex);
  const DirectoryProcess* best = nullptr;
  int bestPlayers = 0;
  for (const DirectoryProcess& p : m_processes) {
    if (p.id == processId() || !p.acceptsRooms || p.worker <= 0 || p.workerAddress.empty()) continue;
    // With 20 local players, a process reporting 12 with 3 rooms sent to it counts as 15 and beats
    // one reporting 16; it then counts as 16 for the next call.
    const int players = p.players + m_placed[p.id];
    if (!best || players < bestPlayers) {
      best = &p;
      bestPlayers = players;
    }
  }
  // The other process must have strictly fewer players; on a tie the room stays here.
  if (!best || bestPlayers >= localPlayers) return std::nullopt;
  // A room sent there counts as a player until that process reports its load again.
  m_placed[best->id]++;
  return WorkerElsewhere{best->id, best->worker, best->workerAddress};
}

}  // namespace sk::server
