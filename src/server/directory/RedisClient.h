// RedisClient: one connection to a Redis server (hiredis), for the room directory that several server
// processes share. Commands go in hiredis' argument-vector form only: every argument reaches Redis as
// one binary-safe string, so no room name, version or value can change what a command does.
//
// Blocking, with time-outs on connecting and on every reply. A connection that breaks is closed; the
// next command connects again, at most once per reconnect interval, so a Redis that is down costs one
// failed attempt per interval, not one per command. Errors name the address, never the password.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct redisContext;

namespace sk::server {

struct RedisAddress {
  std::string host;
  int port = 6379;
  std::string Text() const { return host + ":" + std::to_string(port); }
};

// "redis://HOST:PORT" or "redis://HOST" (port 6379); HOST a name or an IPv4 address. A password in the
// address ("redis://user:secret@host") is refused: it would end up in logs and process lists, and has
// its own secret setting. False with the reason.
bool ParseRedisAddress(std::string_view text, RedisAddress& out, std::string& error);

struct RedisReply {
  enum class Type { Nil, Status, Error, Integer, String, Array };
  Type type = Type::Nil;
  long long integer = 0;
  std::string text;  // Status, Error and String
  std::vector<RedisReply> elements;

  bool IsError() const { return type == Type::Error; }
  bool IsNil() const { return type == Type::Nil; }
};

class RedisClient {
 public:
  struct Options {
    RedisAddress address;
    std::string password;  // empty: no AUTH. A secret: never logged.
    int connectTimeoutMs = 1000;
    int commandTimeoutMs = 1000;
    int reconnectIntervalMs = 1000;
  };
  using Command = std::vector<std::string>;

  explicit RedisClient(Options options);
  ~RedisClient();
  RedisClient(const RedisClient&) = delete;
  RedisClient& operator=(const RedisClient&) = delete;

  // Connects now (and authenticates), whatever the reconnect interval. False with the reason.
  bool Connect(std::string& error);
  bool connected() const { return m_context != nullptr; }
  void Close();

  // Sends the commands in one round trip and reads one reply each, in order. A Redis error reply to
  // one command is that command's reply (the call still succeeds); false (and the connection closed)
  // only when the connection could not be made or broke, with the reason in `error`.
  bool Run(const std::vector<Command>& commands, std::vector<RedisReply>& replies, std::string& error);
  // One command; a Redis error reply fails it too, with Redis' message.
  bool Run(const Command& command, RedisReply& reply, std::string& error);

  const Options& options() const { return m_options; }
  // Milliseconds of the clock behind the reconnect interval (steady by default).
  void SetClock(std::function<uint64_t()> nowMs) { m_nowMs = std::move(nowMs); }

 private:
  bool EnsureConnected(std::string& error);
  std::string Where() const;

  Options m_options;
  redisContext* m_context = nullptr;
  std::function<uint64_t()> m_nowMs;
  uint64_t m_lastAttemptMs = 0;
  bool m_attempted = false;
  std::string m_lastConnectError;
};

}  // namespace sk::server
