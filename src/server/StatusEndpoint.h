// StatusEndpoint: the server's HTTP endpoint (status, metrics, admin) on its own port and threads.
// Requests are handed over to the server's thread, which answers them between rounds (ServePending),
// so nothing of the room server is read or changed from another thread and it needs no lock.
#pragma once

#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace sk::server {

class StatusEndpoint {
 public:
  struct Request {
    std::string method;  // "GET", "POST"
    std::string path;
    std::string remoteAddress;
    std::string authorization;  // the Authorization header as sent
    std::map<std::string, std::string> params;  // query string and form body
  };
  struct Reply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
  };
  using Handler = std::function<Reply(const Request&)>;

  // How long an HTTP thread waits for the server's thread before answering 503.
  static constexpr int kAnswerTimeoutMs = 5000;

  explicit StatusEndpoint(Handler handler);
  ~StatusEndpoint();

  // Binds bind:port (port 0 picks a free one) and starts serving; false with the reason.
  bool Start(const std::string& bind, int port, std::string& error);
  void Stop();
  int port() const { return m_port; }

  // On the server's thread: answers every request waiting; returns how many.
  int ServePending();

 private:
  struct Pending {
    Request request;
    std::promise<Reply> reply;
  };
  Reply Submit(Request request);

  Handler m_handler;
  std::unique_ptr<httplib::Server> m_http;
  std::thread m_thread;
  int m_port = 0;
  std::mutex m_mutex;
  std::deque<std::shared_ptr<Pending>> m_pending;
};

}  // namespace sk::server
