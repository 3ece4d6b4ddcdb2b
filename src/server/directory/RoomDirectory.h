// RoomDirectory: what the lobby knows of the rooms the workers hold: each room's listing (name, players,
// limit, open, lobby-visible properties), whether it is visible, the table random joins filter on, and
// which worker holds it; and each worker's address and load. The lobby reads it to list rooms, admit
// joins and pick a worker for a new room; each worker writes its own rooms and its load.
//
// Implementations: LocalRoomDirectory (one process, a lock) and one over Redis for several processes.
// Every call may come from any thread. Times are microseconds of the room service's shared clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/protocol/Messages.h"

namespace sk::server {

struct DirectoryRoom {
  std::string appVersion;     // the lobby it is listed in
  net::RoomInfo listing;      // name, player count, limit, open, lobby-visible properties (never `removed`)
  bool isVisible = true;      // an invisible room is joined by name only
  net::Properties properties; // the room's whole table: what a random join's filter is matched against
  int worker = 0;             // the worker holding it (1-based)
  uint64_t createdOrder = 0;  // random joins take the oldest matching room first
  // Reserved by the lobby for a creator on the way to its worker; not listed, not joinable. A
  // reservation whose creator never arrives expires and frees the name.
  bool reserved = false;
  uint64_t reservedUntilUs = 0;
  // A room of another process sharing the directory (RedisRoomDirectory): that process's id and where
  // clients reach the worker holding it. Both empty for this process's rooms.
  std::string process;
  std::string address;
};

struct WorkerLoad {
  int worker = 0;       // 1-based
  std::string address;  // where clients reach it (the transport's address form)
  int rooms = 0;
  int players = 0;
  double busy = 0;      // share of the last measuring window the worker's thread spent working, 0..1
  bool overloaded = false;  // past its limits: it takes no new rooms (its rooms play on)
  uint64_t reportedUs = 0;
};

// A worker of another process sharing the directory.
struct WorkerElsewhere {
  std::string process;  // its process's id
  int worker = 0;       // 1-based, in that process
  std::string address;  // where clients reach it
};

class RoomDirectory {
 public:
  virtual ~RoomDirectory() = default;

  // ---- rooms ----
  // Claims `name` in `appVersion`'s lobby for a room about to be created on `worker`, until `untilUs`.
  // False when a room or a reservation of that name exists. Also returns the order the room gets.
  virtual bool Reserve(const std::string& appVersion, const std::string& name, int worker, uint64_t untilUs,
                       uint64_t& createdOrder) = 0;
  // The holding worker's view of a room: on creation (ending the reservation) and whenever its listing,
  // visibility or table changes. Replaces what was there; a `createdOrder` of 0 keeps the order the
  // reservation (or an earlier publication) gave.
  virtual void Publish(const DirectoryRoom& room) = 0;
  // The room is gone (last player left, closed) or its reservation is given up.
  virtual void Remove(const std::string& appVersion, const std::string& name) = 0;
  virtual std::optional<DirectoryRoom> Find(const std::string& appVersion, const std::string& name) const = 0;
  // The rooms of one lobby (reservations left out), in name order.
  virtual std::vector<DirectoryRoom> List(const std::string& appVersion) const = 0;
  // Every lobby that has rooms or reservations.
  virtual std::vector<std::string> Versions() const = 0;
  // Drops reservations past their time; returns how many went.
  virtual size_t ExpireReservations(uint64_t nowUs) = 0;
  // Rooms and reservations in all lobbies.
  virtual size_t RoomCount() const = 0;

  // ---- workers ----
  virtual void ReportLoad(const WorkerLoad& load) = 0;
  // Every worker that reported, by worker number.
  virtual std::vector<WorkerLoad> Loads() const = 0;

  // ---- processes sharing the directory ----
  // A new room goes to the least-loaded process: when another process that takes rooms holds fewer
  // players than this one's `localPlayers`, its least-loaded worker; otherwise nullopt, and the room
  // stays here. Counts the room as placed there until that process's next report. A directory of one
  // process never has one.
  virtual std::optional<WorkerElsewhere> WorkerElsewhereForNewRoom(int localPlayers) {
    (void)localPlayers;
    return std::nullopt;
  }
  // The room this lobby reserved `name` for is being made on that worker of another process: till the
  // room is listed, Find answers with where it goes, so its joiners follow the creator at once.
  virtual void SentElsewhere(const std::string& appVersion, const std::string& name, const WorkerElsewhere& where) {
    (void)appVersion, (void)name, (void)where;
  }
};

}  // namespace sk::server
