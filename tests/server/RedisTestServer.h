// RedisTestServer: a redis-server of the test's own, on a free port of 127.0.0.1 with a temporary
// folder and no persistence (`--save ''`), stopped by its pid. A restart comes back on the same port
// empty, as a Redis without persistence does. Tests that need one skip, saying why, only when the
// binary is not installed.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#define SK_SKIP_WITHOUT_REDIS()                                                                             \
  if (::sk::test::RedisTestServer::Binary().empty())                                                        \
  GTEST_SKIP() << "redis-server is not installed (scripts/setup installs it): the Redis directory tests are " \
                  "skipped"

namespace sk::test {

class RedisTestServer {
 public:
  RedisTestServer() = default;
  ~RedisTestServer();
  RedisTestServer(const RedisTestServer&) = delete;
  RedisTestServer& operator=(const RedisTestServer&) = delete;

  // redis-server's path on PATH (or /usr/bin, /usr/sbin), empty when it is not installed.
  static std::string Binary();

  // Starts on a free port with `extraArgs` (e.g. {"--requirepass", "x"}); waits until it answers PING.
  bool Start(std::string& error, std::vector<std::string> extraArgs = {});
  // Stops it (SIGTERM, then SIGKILL after 5 s) and waits for it.
  void Stop();
  // Stops and starts again on the same port, with the same arguments, empty.
  bool Restart(std::string& error);
  // Freezes and thaws the process (SIGSTOP / SIGCONT): a Redis that stalls.
  void Pause();
  void Resume();

  int port() const { return m_port; }
  pid_t pid() const { return m_pid; }
  bool running() const { return m_pid > 0; }
  std::string url() const { return "redis://127.0.0.1:" + std::to_string(m_port); }
  // The server's own log, for failure messages.
  std::string Log() const;

 private:
  bool Launch(std::string& error);

  std::filesystem::path m_dir;
  std::vector<std::string> m_args;
  int m_port = 0;
  pid_t m_pid = -1;
};

// A port of 127.0.0.1 that nothing listens on right now.
int FreeLocalPort();

}  // namespace sk::test
