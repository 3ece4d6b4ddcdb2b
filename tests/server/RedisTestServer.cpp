/*
 * Runs a real redis-server as a child process for tests: finds the binary, picks a free loopback
 * port, forks and execs the server, and counts it as up once a RedisClient connects. Start makes
 * the temporary folder and keeps the extra arguments; Launch builds the command line from them, so
 * Restart can run the same server again on the same port. The pid is the shared state: above zero
 * it is a child still to be reaped, otherwise Stop, Pause and Resume do nothing. The destructor
 * stops the child before removing the folder that holds its log.
 */
#include "server/RedisTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "server/directory/RedisClient.h"

namespace sk::test {

int FreeLocalPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose an unused port; getsockname then reads back which one it chose.
  // Any failure leaves the result at 0.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

std::string RedisTestServer::Binary() {
  std::vector<std::string> dirs;
  if (const char* path = std::getenv("PATH")) {
    std::stringstream s(path);
    for (std::string d; std::getline(s, d, ':');) dirs.push_back(d);
  }
  dirs.insert(dirs.end(), {"/usr/bin", "/usr/sbin", "/usr/local/bin"});
  for (const auto& d : dirs) {
    const std::filesystem::path p = std::filesystem::path(d) / "redis-server";
    // An empty PATH entry would give a path relative to the working folder, so it is skipped.
    if (!d.empty() && access(p.c_str(), X_OK) == 0) return p.string();
  }
  return {};
}

RedisTestServer::~RedisTestServer() {
  Stop();
  if (!m_dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
}

std::string RedisTestServer::Log() const {
  std::ifstream in(m_dir / "redis.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool RedisTestServer::Start(std::string& error, std::vector<std::string> extraArgs) {
  if (Binary().empty()) {
    error = "redis-server is not installed";
    return false;
  }
  // mkdtemp writes the folder's name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/skirmish-redis.XXXXXX";
  if (!mkdtemp(pattern)) {
    error = "cannot make a temporary folder";
    return false;
  }
  m_dir = pattern;
  m_args = std::move(extraArgs);
  // A port found free can be taken before redis binds it: a few tries.
  for (int attempt = 0; attempt < 5; ++attempt) {
    m_port = FreeLocalPort();
    if (Launch(error)) return true;
  }
  return false;
}

bool RedisTestServer::Launch(std::string& error) {
  const std::string binary = Binary();
  const std::string port = std::to_string(m_port), dir = m_dir.string(), log = (m_dir / "redis.log").string();
  // Without daemonizing, the forked child is the server itself, and m_pid can be signalled and
  // waited for.
  std::vector<std::string> args = {binary,         "--port",       port, "--bind",      "127.0.0.1",
                                   "--dir",        dir,            "--save", "",        "--appendonly",
                                   "no",           "--logfile",    log,  "--daemonize", "no"};
  args.insert(args.end(), m_args.begin(), m_args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    error = "fork failed";
    return false;
  }
  if (pid == 0) {
    execv(binary.c_str(), argv.data());
    // Reached only when execv fails. _exit leaves the exit handlers and the buffered output copied
    // from the parent alone.
    _exit(127);
  }
  m_pid = pid;
  // Ready when it answers; gone when it exits (a port taken after all).
  server::RedisClient::Options options;
  options.address = {"127.0.0.1", m_port};
  options.connectTimeoutMs = 200;
  options.reconnectIntervalMs = 0;
  // Stops one short of the end, so a last argument without a value is not read past.
  for (size_t i = 0; i + 1 < m_args.size(); ++i)
    if (m_args[i] == "--requirepass") options.password = m_args[i + 1];
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      // waitpid has reaped the child: Stop must not signal a pid the system may give to another
      // process.
      m_pid = -1;
      error = "redis-server on port " + port + " exited at start: " + Log();
      return false;
    }
    server::RedisClient client(options);
    std::string why;
    if (client.Connect(why)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  error = "redis-server on port " + port + " did not answer within 10 s";
  Stop();
  return false;
}

void RedisTestServer::Stop() {
  if (m_pid <= 0) return;
  // A server frozen by Pause would not act on SIGTERM until it is continued.
  kill(m_pid, SIGCONT);
  kill(m_pid, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (waitpid(m_pid, &status, WNOHANG) != m_pid) {
    if (std::chrono::steady_clock::now() >= until) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  m_pid = -1;
}

bool RedisTestServer::Restart(std::string& error) {
  Stop();
  return Launch(error);
}

void RedisTestServer::Pause() {
  if (m_pid > 0) kill(m_pid, SIGSTOP);
}

void RedisTestServer::Resume() {
  if (m_pid > 0) kill(m_pid, SIGCONT);
}

}  // namespace sk::test
