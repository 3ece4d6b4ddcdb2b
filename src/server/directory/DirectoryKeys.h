// DirectoryKeys: the Redis key schema of a room directory shared by several server processes.
//
//   <prefix>:<protocol>:processes      set   the ids of the processes that registered
//   <prefix>:<protocol>:process:<id>   hash  one process: where clients reach it, its load   (expires)
//   <prefix>:<protocol>:rooms:<id>     hash  one process's rooms: field = version and name,
//                                            value = the room's listing and where it is held (expires)
//   <prefix>:<protocol>:names          hash  field = version and name, value = the id of the process
//                                            that claimed the name (a dead holder's claim is taken over)
//
// <protocol> is the wire protocol's hash in hex: builds that cannot talk to each other's clients do not
// share a directory, and a listing stored by one build is read by the same build's decoder. Versions of
// the game are kept apart inside a directory, as in one process's lobby, by the room field.
//
// Keys are built only from the prefix (a setting) and process ids, both checked here; room names and
// versions come from clients and only ever travel as field names and values, never inside a key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sk::server {

class DirectoryKeys {
 public:
  static constexpr size_t kMaxIdBytes = 64;
  static constexpr size_t kMaxPrefixBytes = 32;

  // Letters, digits, '_', '-' and '.', 1 to kMaxIdBytes of them.
  static bool ValidId(std::string_view id);
  static bool ValidPrefix(std::string_view prefix);
  // A process id no other process is likely to pick: "p" and 16 random hex digits.
  static std::string NewProcessId();

  // The prefix must be valid (ValidPrefix); the constructor does not check it again.
  DirectoryKeys(std::string prefix, uint32_t protocolHash);

  const std::string& base() const { return m_base; }
  std::string Processes() const { return m_base + ":processes"; }
  std::string Names() const { return m_base + ":names"; }
  // What Process(id) is for every id: the part before it.
  std::string ProcessPrefix() const { return m_base + ":process:"; }
  // The id must be valid (ValidId).
  std::string Process(std::string_view id) const { return m_base + ":process:" + std::string(id); }
  std::string Rooms(std::string_view id) const { return m_base + ":rooms:" + std::string(id); }

  // The field of a room: the version's length, ':', the version, the name. No choice of version and
  // name can make one room's field another's.
  static std::string RoomField(std::string_view appVersion, std::string_view name);
  static bool SplitRoomField(std::string_view field, std::string& appVersion, std::string& name);

 private:
  std::string m_base;
};

}  // namespace sk::server
