// RoomTicket: the lobby's signed word that one player may enter one room on one worker, once, until a
// time. The lobby signs it (HMAC-SHA256 with the service's ticket key); the worker opens it, checks the
// signature, its own number, the time and the player, and remembers its nonce so it works only once.
//
//   TicketAuthority tickets(settings.ticketKey);            // one key for the lobby and its workers
//   auto bytes = tickets.Sign({Operation::JoinRoom, 2, version, "Arena", "Ann", untilUs, nonce});
//   std::string why;
//   if (auto t = tickets.Open(bytes, why)) ...               // else `why` says how it is forged
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/net/protocol/Messages.h"

namespace sk::server {

struct RoomTicket {
  net::Operation operation = net::Operation::JoinRoom;  // CreateRoom or JoinRoom (a random join's choice)
  int worker = 0;                                       // 1-based
  std::string appVersion;  // the lobby the player is in (its version and call catalogue)
  std::string room;
  std::string nickName;
  uint64_t expiresUs = 0;  // wall-clock microseconds since 1970 (the machines of a service keep them in step)
  uint64_t nonce = 0;      // unique per ticket: what the worker remembers to take it once
};

class TicketAuthority {
 public:
  // `key`: the secret both sides hold; at least kMinKeyBytes.
  explicit TicketAuthority(std::string key);
  static constexpr size_t kMinKeyBytes = 16;
  // A key of 32 random bytes (64 hex digits), for a service given none.
  static std::string RandomKey();

  std::vector<uint8_t> Sign(const RoomTicket& ticket) const;
  // The ticket, when it decodes and its signature is this key's; otherwise nullopt and why.
  std::optional<RoomTicket> Open(std::span<const uint8_t> bytes, std::string& why) const;

 private:
  std::vector<uint8_t> Mac(std::span<const uint8_t> body) const;
  std::string m_key;
};

}  // namespace sk::server
