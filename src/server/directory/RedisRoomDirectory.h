// RedisRoomDirectory: the room directory several server processes share in Redis. This process's rooms
// and workers live in an in-process directory, as with one process; a thread of its own publishes them
// to Redis (RedisDirectoryStore) and brings back every other live process's rooms and load, so the lobby
// lists, finds and joins rooms of the whole directory without waiting on Redis.
//
// A remote room comes back with `process` set and `address` where clients reach its worker. When Redis
// is lost while running, this process keeps its own rooms and lists only them, says so (log lines,
// Status()), and registers everything again once Redis is back.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/Logger.h"
#include "server/directory/LocalRoomDirectory.h"
#include "server/directory/RedisDirectoryStore.h"

namespace sk::server {

class RedisRoomDirectory final : public RoomDirectory {
 public:
  struct Options {
    RedisDirectoryStore::Options store;
    // Where clients reach this process (host:port of its lobby); a worker address without a host gets
    // this one's host, since a client of another process's lobby has not reached this host.
    std::string address;
    int refreshMs = 1000;  // how often this process's keys are refreshed and the others' are read
  };
  struct Status {
    std::string redis;   // host:port
    bool connected = false;
    std::string lastError;  // why the last Sync failed (empty while connected)
    int processes = 0;      // live processes, this one included (1 while Redis is lost)
    int remoteRooms = 0;
    int registrations = 0;  // the first one and every re-registration after Redis was lost
    uint64_t syncs = 0;
  };

  explicit RedisRoomDirectory(Options options);
  ~RedisRoomDirectory() override;

  // Connects and registers this process; false with a clear reason when Redis cannot be reached (the
  // server does not start). Then the refresh thread runs until Stop().
  bool Start(std::string& error);
  // Ends the thread and takes this process's keys out of Redis.
  void Stop();
  // One refresh now, on the caller's thread (tests; Start runs the first one).
  bool SyncNow();

  // A draining process takes no new rooms from the other processes' lobbies either.
  void SetDraining(bool draining) { m_draining.store(draining); }
    Status status() const;
  // The log lines of the refresh thread since the last call (it never writes to the log itself).
  std::vector<LogEntry> TakeLogLines();
  const std::string& processId() const { return m_options.store.processId; }
  // Every live process as the last refresh saw it (this one included), for picking where a room goes.
  std::vector<DirectoryProcess> Processes() const;
  // The other processes' rooms as the last refresh saw them (none while Redis is lost).
  std::vector<DirectoryRoom> RoomsElsewhere() const;

  // ---- RoomDirectory ----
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
  std::optional<WorkerElsewhere> WorkerElsewhereForNewRoom(int localPlayers) override;
  void SentElsewhere(const std::string& appVersion, const std::string& name, const WorkerElsewhere& where) override;

 private:
  using Key = std::pair<std::string, std::string>;
  void Run();
  bool SyncOnce();  // with m_syncMutex held
  bool Refresh();   // SyncOnce and the name claims
  void Say(LogLevel level, std::string line);
  std::string WorkerAddress(const std::string& workerAddress) const;
  static DirectoryRoom FromEntry(const DirectoryEntry& e);
  // Room names are claimed in Redis, so two processes never open the same name at once. Claim: true
  // when this process holds `key`'s name now (free, its own, or held by a process that died), false
  // when another live process does; nullopt when Redis could not answer.
  static std::optional<bool> Claim(RedisClient& client, const DirectoryKeys& keys, const std::string& id,
                                   const Key& key, std::string& error);
  static void Release(RedisClient& client, const DirectoryKeys& keys, const std::string& id, const Key& key);
  // With the refresh: claims this process's rooms it has not claimed yet, releases the names it no
  // longer holds. Call with m_syncMutex held.
  void SyncClaims();
  // Rooms are ordered for random joins by when they were reserved, in microseconds of the wall clock,
  // so that the order means the same in every process. Call with m_mutex held.
  uint64_t OrderOf(const Key& key) const;
  DirectoryRoom WithOrder(DirectoryRoom room) const;

  Options m_options;
  LocalRoomDirectory m_local;
  std::atomic<bool> m_draining{false};
  std::mutex m_syncMutex;       // one Sync at a time (the thread's, SyncNow's, Stop's removal)
  RedisDirectoryStore m_store;

  mutable std::mutex m_mutex;  // guards what follows
  std::map<Key, DirectoryRoom> m_remote;  // other processes' rooms, as the last refresh saw them
  std::vector<DirectoryProcess> m_processes;
  Status m_status;
  std::deque<LogEntry> m_lines;
  std::vector<std::string> m_lastProblems;
  mutable std::map<Key, uint64_t> m_orders;  // this process's rooms and reservations
  mutable uint64_t m_lastOrder = 0;
  std::map<std::string, int> m_placed;   // rooms sent to each other process since its last report
  std::map<Key, WorkerElsewhere> m_sentElsewhere;  // reservations for rooms made by other processes
    std::set<Key> m_claimed;  // names this process holds in Redis (guarded by m_mutex)
  // The lobby's connection for claims at reservation (the refresh thread has its own).
  std::mutex m_claimMutex;
  RedisClient m_claimClient;

  std::mutex m_wakeMutex;
  std::condition_variable m_wake;
  bool m_stop = false;
  bool m_wakeUp = false;  // a new room: published at once rather than at the next refresh
  std::thread m_thread;
};

}  // namespace sk::server
