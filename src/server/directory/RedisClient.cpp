#include "server/directory/RedisClient.h"

#include <hiredis/hiredis.h>

#include <charconv>
#include <sys/time.h>

#include "platform/core/SteadyClock.h"

namespace sk::server {

namespace {

timeval TimeVal(int ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return tv;
}

bool HostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

RedisReply Convert(const redisReply* r) {
  RedisReply out;
  switch (r->type) {
    case REDIS_REPLY_STATUS: out.type = RedisReply::Type::Status; out.text.assign(r->str, r->len); break;
    case REDIS_REPLY_ERROR: out.type = RedisReply::Type::Error; out.text.assign(r->str, r->len); break;
    case REDIS_REPLY_STRING: out.type = RedisReply::Type::String; out.text.assign(r->str, r->len); break;
    case REDIS_REPLY_INTEGER: out.type = RedisReply::Type::Integer; out.integer = r->integer; break;
    case REDIS_REPLY_ARRAY:
      out.type = RedisReply::Type::Array;
      out.elements.reserve(r->elements);
      for (size_t i = 0; i < r->elements; ++i) out.elements.push_back(Convert(r->element[i]));
      break;
    default: out.type = RedisReply::Type::Nil; break;
  }
  return out;
}

}  // namespace

bool ParseRedisAddress(std::string_view text, RedisAddress& out, std::string& error) {
  constexpr std::string_view kScheme = "redis://";
  if (text.substr(0, kScheme.size()) != kScheme) {
    error = "a directory address starts with redis:// (redis://HOST:PORT)";
    return false;
  }
  std::string_view rest = text.substr(kScheme.size());
  if (rest.find('@') != std::string_view::npos) {
    error = "a directory address carries no user or password (redis://HOST:PORT); the password has its own setting";
    return false;
  }
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  std::string_view host = rest, port;
  if (const size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  if (host.empty() || host.size() > 253) {
    error = "a directory address names its host (redis://HOST:PORT)";
    return false;
  }
  for (char c : host)
    if (!HostCharacter(c)) {
      error = "the directory's host is a name or an IPv4 address (letters, digits, '.', '-')";
      return false;
    }
  int number = 6379;
  if (!port.empty() || rest.find(':') != std::string_view::npos) {
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (ec != std::errc() || end != port.data() + port.size() || number < 1 || number > 65535) {
      error = "the directory's port is a number from 1 to 65535";
      return false;
    }
  }
  out.host = std::string(host);
  out.port = number;
  return true;
}

RedisClient::RedisClient(Options options)
    : m_options(std::move(options)), m_nowMs([] { return SteadyMicros() / 1000; }) {}

RedisClient::~RedisClient() { Close(); }

void RedisClient::Close() {
  if (m_context) redisFree(m_context);
  m_context = nullptr;
}

std::string RedisClient::Where() const { return "redis " + m_options.address.Text(); }

bool RedisClient::Connect(std::string& error) {
  Close();
  m_attempted = true;
  m_lastAttemptMs = m_nowMs();
  redisContext* c = redisConnectWithTimeout(m_options.address.host.c_str(), m_options.address.port,
                                            TimeVal(m_options.connectTimeoutMs));
  if (!c) {
    error = Where() + ": cannot allocate a connection";
    return false;
  }
  if (c->err) {
    error = Where() + ": " + c->errstr;
    redisFree(c);
    return false;
  }
  redisSetTimeout(c, TimeVal(m_options.commandTimeoutMs));
  redisEnableKeepAlive(c);
  m_context = c;
  RedisReply reply;
  if (!m_options.password.empty()) {
    // The reply may quote the command, never its argument: Redis' AUTH errors name no password.
    if (!Run(Command{"AUTH", m_options.password}, reply, error)) {
      error = Where() + ": authentication refused (" + (reply.IsError() ? reply.text : error) + ")";
      Close();
      return false;
    }
  }
  if (!Run(Command{"PING"}, reply, error)) {
    Close();
    return false;
  }
  if (reply.type != RedisReply::Type::Status || reply.text != "PONG") {
    error = Where() + ": answered PING with something other than PONG: not a Redis server?";
    Close();
    return false;
  }
  return true;
}

bool RedisClient::EnsureConnected(std::string& error) {
  if (m_context) return true;
  const uint64_t now = m_nowMs();
  if (m_attempted && now - m_lastAttemptMs < static_cast<uint64_t>(m_options.reconnectIntervalMs)) {
    error = m_lastConnectError.empty() ? Where() + ": not connected" : m_lastConnectError;
    return false;
  }
  if (Connect(error)) {
    m_lastConnectError.clear();
    return true;
  }
  m_lastConnectError = error;
  return false;
}

bool RedisClient::Run(const std::vector<Command>& commands, std::vector<RedisReply>& replies, std::string& error) {
  replies.clear();
  if (!EnsureConnected(error)) return false;
  std::vector<const char*> argv;
  std::vector<size_t> lengths;
  for (const Command& command : commands) {
    argv.clear();
    lengths.clear();
    for (const std::string& a : command) {
      argv.push_back(a.data());
      lengths.push_back(a.size());
    }
    if (redisAppendCommandArgv(m_context, static_cast<int>(argv.size()), argv.data(), lengths.data()) != REDIS_OK) {
      error = Where() + ": " + m_context->errstr;
      Close();
      return false;
    }
  }
  replies.reserve(commands.size());
  for (size_t i = 0; i < commands.size(); ++i) {
    void* raw = nullptr;
    if (redisGetReply(m_context, &raw) != REDIS_OK || !raw) {
      // A time-out or a broken link leaves the replies out of step with the commands: start afresh.
      error = Where() + ": " + (m_context->err ? std::string(m_context->errstr) : std::string("no reply"));
      if (raw) freeReplyObject(raw);
      Close();
      replies.clear();
      return false;
    }
    replies.push_back(Convert(static_cast<redisReply*>(raw)));
    freeReplyObject(raw);
  }
  return true;
}

bool RedisClient::Run(const Command& command, RedisReply& reply, std::string& error) {
  std::vector<RedisReply> replies;
  if (!Run(std::vector<Command>{command}, replies, error)) return false;
  reply = std::move(replies.front());
  if (reply.IsError()) {
    error = Where() + ": " + (command.empty() ? std::string("?") : command.front()) + ": " + reply.text;
    return false;
  }
  return true;
}

}  // namespace sk::server
