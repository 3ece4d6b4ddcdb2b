// RedisDirectoryStore: what one server process writes to and reads from a room directory in Redis
// (key schema in DirectoryKeys.h). Each Sync publishes this process's record and its rooms under keys
// that expire unless refreshed, and reads every live process's record and rooms. A process that dies
// stops refreshing and drops out of the directory by itself when its keys expire.
//
// Writes are the changes since the last Sync; after any failure, or when this process's keys turn
// out to be gone (expired during a stall, or a Redis that restarted empty), the next Sync writes
// everything again, so a Redis that comes back loses no room.
//
// Blocking (each Sync is two round trips at most): the room directory runs it on its own thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/net/protocol/Messages.h"
#include "server/directory/DirectoryKeys.h"
#include "server/directory/RedisClient.h"

namespace sk::server {

// One room as the shared directory holds it.
struct DirectoryEntry {
  std::string process;     // the id of the process that holds it
  std::string appVersion;  // the lobby it is listed in
  net::RoomInfo listing;   // name, players, limit, open; the lobby-visible properties
  bool isVisible = true;   // an invisible room is joined by name only
  net::Properties properties;  // the room's whole table: what a random join's filter is matched against
  int worker = 0;          // the holding process's worker
  uint64_t createdOrder = 0;  // random joins take the oldest matching room first
  std::string workerAddress;  // where clients reach that worker
};

// One process as the directory lists it.
struct DirectoryProcess {
  std::string id;
  std::string address;  // host:port where clients reach its lobby
  int players = 0;      // clients it holds (lobby and rooms): its load
  int rooms = 0;
  bool acceptsRooms = true;  // false while every worker is past its limits
  int worker = 0;            // its least-loaded worker that takes rooms (0: none)
  std::string workerAddress;  // where clients reach that worker

  bool operator==(const DirectoryProcess&) const = default;
};

struct DirectorySnapshot {
  std::vector<DirectoryProcess> processes;  // every live process, this one included
  std::vector<DirectoryEntry> rooms;         // the rooms of the other processes
  std::vector<std::string> problems;        // entries that could not be read (skipped)
};

class RedisDirectoryStore {
 public:
  struct Options {
    RedisClient::Options redis;
    std::string prefix = "skirmish";  // must pass DirectoryKeys::ValidPrefix
    uint32_t protocolHash = 0;
    std::string processId;  // must pass DirectoryKeys::ValidId
    int expiryMs = 10000;   // how long this process's keys outlive its last Sync
  };

  explicit RedisDirectoryStore(Options options);

  // Connects; false with the reason (the server refuses to start on it).
  bool Connect(std::string& error);
  // Publishes `self` (its id is this store's) and `rooms` (all of this process's rooms), then reads
  // the directory into `out`. False with the reason when Redis could not be reached or broke.
  bool Sync(const DirectoryProcess& self, const std::vector<DirectoryEntry>& rooms, DirectorySnapshot& out,
            std::string& error);
  // Removes this process's keys (a clean stop). False with the reason.
  bool Remove(std::string& error);

  const DirectoryKeys& keys() const { return m_keys; }
  const std::string& processId() const { return m_options.processId; }
  // How many times the whole state was written (the first registration and every re-registration).
  int registrations() const { return m_registrations; }
  RedisClient& client() { return m_client; }

  // The stored form of a room (binary: the wire's listing record with the holder), and back. False
  // with the reason for a value this build cannot read.
  static std::string EncodeRoom(const DirectoryEntry& room);
  static bool DecodeRoom(std::string_view value, DirectoryEntry& room, std::string& why);

 private:
  bool Publish(const DirectoryProcess& self, const std::map<std::string, std::string>& rooms, std::string& error);
  bool Read(DirectorySnapshot& out, std::string& error);
  RedisClient::Command ProcessRecord(const DirectoryProcess& self) const;

  Options m_options;
  DirectoryKeys m_keys;
  RedisClient m_client;
  std::map<std::string, std::string> m_published;  // field -> value as Redis holds them
  bool m_registered = false;  // false: the next Sync writes everything
  int m_registrations = 0;
};

}  // namespace sk::server
