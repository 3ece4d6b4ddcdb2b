/*
 * Mirrors one process's record and rooms into Redis hashes and reads back those of the other
 * processes. Sync encodes the rooms into a map of field to value, hands it to Publish and then
 * calls Read, so a snapshot is taken after this process's own write. Publish compares that map
 * with m_published and sends the differences while m_registered holds, otherwise the whole state
 * in a transaction. Any failure clears m_registered, which forces the full write next time. There
 * is no locking here, so calls on one store must not overlap.
 */
#include "server/directory/RedisDirectoryStore.h"

#include <charconv>

#include "platform/net/protocol/WireTraits.h"

namespace sk::server {

namespace {

// First byte of every stored room. DecodeRoom rejects any other number, so a change to the field
// order or types below needs a new one.
constexpr uint8_t kRoomFormat = 1;
// A lobby's version is the client's version and its call catalogue's fingerprint.
constexpr uint32_t kMaxStoredVersionBytes = 2 * net::kMaxVersionBytes;
constexpr uint32_t kMaxAddressBytes = 300;

// True only when the whole text is a number that fits an int: "12" passes, while "", "12x" and
// "99999999999" fail. After "12x" `out` already holds 12, so callers must drop the result on
// false.
bool ParseInt(const std::string& text, int& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool IsArray(const RedisReply& r) { return r.type == RedisReply::Type::Array; }

}  // namespace

// m_keys and m_client are built from m_options, which therefore has to stay declared before them
// in the class.
RedisDirectoryStore::RedisDirectoryStore(Options options)
    : m_options(std::move(options)),
      m_keys(m_options.prefix, m_options.protocolHash),
      m_client(m_options.redis) {}

bool RedisDirectoryStore::Connect(std::string& error) { return m_client.Connect(error); }

std::string RedisDirectoryStore::EncodeRoom(const DirectoryEntry& room) {
  ByteWriter w;
  w.U8(kRoomFormat);
  w.String(room.appVersion);
  w.Bool(room.isVisible);
  // The stored number is unsigned: a worker of -1 goes out as 0 instead of wrapping to 4294967295.
  w.VarU32(static_cast<uint32_t>(std::max(room.worker, 0)));
  w.U64(room.createdOrder);
  w.String(room.workerAddress);
  sk::wire::Wire<net::Properties>::Write(w, room.properties, net::kMaxProperties);
  sk::wire::Wire<net::RoomInfo>::Write(w, room.listing, 0);
  return std::string(reinterpret_cast<const char*>(w.data().data()), w.size());
}

bool RedisDirectoryStore::DecodeRoom(std::string_view value, DirectoryEntry& room, std::string& why) {
  ByteReader r(std::span(reinterpret_cast<const uint8_t*>(value.data()), value.size()));
  uint8_t format = 0;
  uint32_t worker = 0;
  // Checked before the other fields, whose layout is only known for this format. An empty value
  // fails the read itself and is reported through r.error() further down.
  if (r.U8(format) && format != kRoomFormat) {
    why = "stored in format " + std::to_string(format) + ", this build reads format " + std::to_string(kRoomFormat);
    return false;
  }
  // Same order as EncodeRoom. Results are not tested one by one; r.ok() after the last field
  // decides for all of them. `room` may be partly filled when this returns false.
  r.String(room.appVersion, kMaxStoredVersionBytes);
  r.Bool(room.isVisible);
  r.VarU32(worker);
  r.U64(room.createdOrder);
  r.String(room.workerAddress, kMaxAddressBytes);
  sk::wire::Wire<net::Properties>::Read(r, room.properties, net::kMaxProperties);
  sk::wire::Wire<net::RoomInfo>::Read(r, room.listing, 0);
  if (r.ok() && !r.AtEnd()) r.Fail(std::to_string(r.remaining()) + " bytes after the listing");
  // 1024 is still accepted and 1025 is not, which also keeps the cast to int below within range.
  if (r.ok() && worker > 1024) r.Fail("worker " + std::to_string(worker) + " out of range");
  if (!r.ok()) {
    why = r.error();
    return false;
  }
  room.worker = static_cast<int>(worker);
  return true;
}

// Read matches these field names literally and ignores names it does not know, so a rename has to
// be made in both places.
RedisClient::Command RedisDirectoryStore::ProcessRecord(const DirectoryProcess& self) const {
  return {"HSET",
          m_keys.Process(m_options.processId),
          "address",
          self.address,
          "players",
          std::to_string(self.players),
          "rooms",
          std::to_string(self.rooms),
          "accepts-rooms",
          self.acceptsRooms ? "1" : "0",
          "worker",
          std::to_string(self.worker),
          "worker-address",
          self.workerAddress};
}

bool RedisDirectoryStore::Sync(const DirectoryProcess& self, const std::vector<DirectoryEntry>& rooms,
                               DirectorySnapshot& out, std::string& error) {
  std::map<std::string, std::string> wanted;
  // Keyed by version and name, so if two rooms share both, the later one in `rooms` wins.
  for (const DirectoryEntry& room : rooms)
    wanted[DirectoryKeys::RoomField(room.appVersion, room.listing.name)] = EncodeRoom(room);
  if (!Publish(self, wanted, error)) {
    // Some commands may have taken effect before the failure, so m_published can no longer be
    // relied on for a comparison.
    m_registered = false;
    return false;
  }
  if (!Read(out, error)) {
    m_registered = false;
    return false;
  }
  return true;
}

bool RedisDirectoryStore::Publish(const DirectoryProcess& self, const std::map<std::string, std::string>& wanted,
                                  std::string& error) {
  const std::string processKey = m_keys.Process(m_options.processId);
  const std::string roomsKey = m_keys.Rooms(m_options.processId);
  const std::string ttl = std::to_string(m_options.expiryMs);
  std::vector<RedisReply> replies;
  if (m_registered) {
    // The changes only, behind a check that our keys are still there: PEXPIRE answers 0 for a key
    // that has gone (expired in a stall, or a Redis that restarted empty).
    std::vector<RedisClient::Command> commands;
    commands.push_back({"PEXPIRE", processKey, ttl});
    commands.push_back({"PEXPIRE", roomsKey, ttl});
    // Both start with two words, the command and the key. A size above 2 means there is something
    // to send: one changed room makes HSET four words long.
    RedisClient::Command set{"HSET", roomsKey}, del{"HDEL", roomsKey};
    for (const auto& [field, value] : wanted)
      if (auto it = m_published.find(field); it == m_published.end() || it->second != value) {
        set.push_back(field);
        set.push_back(value);
      }
    for (const auto& [field, value] : m_published)
      if (!wanted.count(field)) del.push_back(field);
    if (set.size() > 2) commands.push_back(set);
    if (del.size() > 2) commands.push_back(del);
    commands.push_back(ProcessRecord(self));
    // Repeated because HSET on a key that had gone creates it anew without an expiry; a process
    // dying right then would otherwise stay listed.
    commands.push_back({"PEXPIRE", processKey, ttl});
    commands.push_back({"PEXPIRE", roomsKey, ttl});
    // Sent on every pass, since another process's Read takes this id out of the set once it finds
    // the record missing.
    commands.push_back({"SADD", m_keys.Processes(), m_options.processId});
    if (!m_client.Run(commands, replies, error)) return false;
    for (const RedisReply& r : replies)
      if (r.IsError()) {
        error = "redis " + m_client.options().address.Text() + ": " + r.text;
        return false;
      }
    const bool processGone = replies[0].integer == 0;
    // Redis keeps no empty hash, so with no rooms published a 0 here is normal and no reason to
    // register again.
    const bool roomsGone = replies[1].integer == 0 && !m_published.empty();
    if (!processGone && !roomsGone) {
      m_published = wanted;
      return true;
    }
    m_registered = false;
  }
  // Everything, in one transaction: a reader never sees this process with half its rooms.
  std::vector<RedisClient::Command> commands;
  commands.push_back({"MULTI"});
  // HSET only adds or overwrites, so rooms left from an earlier registration have to be deleted
  // first.
  commands.push_back({"DEL", roomsKey});
  // HSET without any field is an error in Redis; with no rooms the key simply stays absent.
  if (!wanted.empty()) {
    RedisClient::Command set{"HSET", roomsKey};
    for (const auto& [field, value] : wanted) {
      set.push_back(field);
      set.push_back(value);
    }
    commands.push_back(std::move(set));
    commands.push_back({"PEXPIRE", roomsKey, ttl});
  }
  commands.push_back(ProcessRecord(self));
  commands.push_back({"PEXPIRE", processKey, ttl});
  commands.push_back({"SADD", m_keys.Processes(), m_options.processId});
  commands.push_back({"EXEC"});
  if (!m_client.Run(commands, replies, error)) return false;
  const RedisReply& exec = replies.back();
  // EXEC answers with an array of results, one per queued command. One of them can fail while the
  // rest apply, so the elements are checked as well as the outer replies.
  bool failed = !IsArray(exec);
  for (const RedisReply& r : exec.elements) failed = failed || r.IsError();
  for (const RedisReply& r : replies) failed = failed || r.IsError();
  if (failed) {
    std::string why = exec.IsError() ? exec.text : "the registration's transaction failed";
    for (const RedisReply& r : replies)
      if (r.IsError()) why = r.text;
    for (const RedisReply& r : exec.elements)
      if (r.IsError()) why = r.text;
    error = "redis " + m_client.options().address.Text() + ": " + why;
    return false;
  }
  m_published = wanted;
  m_registered = true;
  ++m_registrations;
  return true;
}

bool RedisDirectoryStore::Read(DirectorySnapshot& out, std::string& error) {
  out = {};
  RedisReply members;
  if (!m_client.Run(RedisClient::Command{"SMEMBERS", m_keys.Processes()}, members, error)) return false;
  std::vector<std::string> ids;
  std::vector<RedisClient::Command> commands;
  for (const RedisReply& m : members.elements) {
    if (!DirectoryKeys::ValidId(m.text)) {
      out.problems.push_back("a process id that is no id of ours is listed; skipped");
      continue;
    }
    // An id and its two commands are added together, which lets the loop below find the replies by
    // position: id 3 has its record in reply 6 and its rooms in reply 7.
    ids.push_back(m.text);
    commands.push_back({"HGETALL", m_keys.Process(m.text)});
    commands.push_back({"HGETALL", m_keys.Rooms(m.text)});
  }
  std::vector<RedisReply> replies;
  if (!commands.empty() && !m_client.Run(commands, replies, error)) return false;
  RedisClient::Command gone{"SREM", m_keys.Processes()};
  for (size_t i = 0; i < ids.size(); ++i) {
    const RedisReply& record = replies[2 * i];
    const RedisReply& rooms = replies[2 * i + 1];
    if (!IsArray(record) || record.elements.empty()) {
      // Its record expired: the process is gone (or has not registered again yet; it adds itself back).
      gone.push_back(ids[i]);
      continue;
    }
    DirectoryProcess p;
    p.id = ids[i];
    bool readable = true;
    for (size_t f = 0; f + 1 < record.elements.size(); f += 2) {
      const std::string& field = record.elements[f].text;
      const std::string& value = record.elements[f + 1].text;
      if (field == "address") p.address = value.substr(0, kMaxAddressBytes);
      else if (field == "players") readable = readable && ParseInt(value, p.players);
      else if (field == "rooms") readable = readable && ParseInt(value, p.rooms);
      else if (field == "accepts-rooms") p.acceptsRooms = value == "1";
      else if (field == "worker") readable = readable && ParseInt(value, p.worker);
      else if (field == "worker-address") p.workerAddress = value.substr(0, kMaxAddressBytes);
    }
    if (!readable || p.address.empty()) {
      out.problems.push_back("process " + p.id + ": its record cannot be read; skipped");
      continue;
    }
    // Taken before the move below empties `p`. This process is listed, but its rooms are left out
    // of the snapshot.
    const bool self = p.id == m_options.processId;
    out.processes.push_back(std::move(p));
    if (self || !IsArray(rooms)) continue;
    for (size_t f = 0; f + 1 < rooms.elements.size(); f += 2) {
      DirectoryEntry room;
      std::string version, name, why;
      // Version and name are stored in both the field and the value; an entry where they disagree
      // is skipped like one that cannot be decoded, without dropping the process's other rooms.
      if (!DirectoryKeys::SplitRoomField(rooms.elements[f].text, version, name) ||
          !DecodeRoom(rooms.elements[f + 1].text, room, why) || room.appVersion != version ||
          room.listing.name != name) {
        out.problems.push_back("process " + ids[i] + ": a room entry cannot be read" + (why.empty() ? "" : ": " + why) +
                               "; skipped");
        continue;
      }
      // The holder's id is not part of the encoded value; it comes from the key the room was read
      // under.
      room.process = ids[i];
      out.rooms.push_back(std::move(room));
    }
  }
  if (gone.size() > 2) {
    RedisReply removed;
    if (!m_client.Run(gone, removed, error)) return false;
  }
  return true;
}

// The local state is reset even when Redis fails, so a later Sync registers from scratch. Keys
// that could not be deleted run out after expiryMs.
bool RedisDirectoryStore::Remove(std::string& error) {
  std::vector<RedisReply> replies;
  const bool ok = m_client.Run({{"DEL", m_keys.Rooms(m_options.processId), m_keys.Process(m_options.processId)},
                                {"SREM", m_keys.Processes(), m_options.processId}},
                               replies, error);
  m_registered = false;
  m_published.clear();
  return ok;
}

}  // namespace sk::server
