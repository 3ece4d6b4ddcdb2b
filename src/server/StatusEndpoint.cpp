// The HTTP side of the status endpoint: a small thread pool that queues each request for the server's
// thread and waits for its answer.
#include "server/StatusEndpoint.h"

#include <httplib.h>

namespace sk::server {

StatusEndpoint::StatusEndpoint(Handler handler) : m_handler(std::move(handler)) {}

StatusEndpoint::~StatusEndpoint() { Stop(); }

bool StatusEndpoint::Start(const std::string& bind, int port, std::string& error) {
  m_http = std::make_unique<httplib::Server>();
  // A monitor and an operator, not the public: two threads, small bodies, short time-outs.
  m_http->new_task_queue = [] { return new httplib::ThreadPool(2); };
  m_http->set_payload_max_length(64 * 1024);
  m_http->set_read_timeout(5, 0);
  m_http->set_write_timeout(5, 0);
  m_http->set_keep_alive_max_count(20);
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    Request r;
    r.method = req.method;
    r.path = req.path;
    r.remoteAddress = req.remote_addr;
    r.authorization = req.get_header_value("Authorization");
    for (const auto& [k, v] : req.params) r.params.emplace(k, v);
    Reply reply = Submit(std::move(r));
    res.status = reply.status;
    res.set_content(reply.body, reply.contentType.c_str());
  };
  m_http->Get(R"(/.*)", handle);
  m_http->Post(R"(/.*)", handle);
  if (port == 0) {
    m_port = m_http->bind_to_any_port(bind);
    if (m_port <= 0) {
      error = "cannot open the status endpoint on " + bind + " (a free port)";
      m_http.reset();
      return false;
    }
  } else {
    if (!m_http->bind_to_port(bind, port)) {
      error = "cannot open the status endpoint on " + bind + ":" + std::to_string(port) +
              " (in use, or not an address of this machine)";
      m_http.reset();
      return false;
    }
    m_port = port;
  }
  m_thread = std::thread([this] { m_http->listen_after_bind(); });
  // A stop() that comes before the thread listens is lost and would leave it in accept() for good.
  for (int i = 0; i < 2000 && !m_http->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void StatusEndpoint::Stop() {
  if (m_http) m_http->stop();
  if (m_thread.joinable()) m_thread.join();
  m_http.reset();
  // Whoever still waits is told the server has gone.
  std::lock_guard lock(m_mutex);
  for (auto& p : m_pending) p->reply.set_value({503, "text/plain", "the server is stopping\n"});
  m_pending.clear();
}

StatusEndpoint::Reply StatusEndpoint::Submit(Request request) {
  auto pending = std::make_shared<Pending>();
  pending->request = std::move(request);
  std::future<Reply> answer = pending->reply.get_future();
  {
    std::lock_guard lock(m_mutex);
    m_pending.push_back(pending);
  }
  if (answer.wait_for(std::chrono::milliseconds(kAnswerTimeoutMs)) != std::future_status::ready)
    return {503, "text/plain", "the server did not answer in time\n"};
  return answer.get();
}

int StatusEndpoint::ServePending() {
  std::deque<std::shared_ptr<Pending>> batch;
  {
    std::lock_guard lock(m_mutex);
    batch.swap(m_pending);
  }
  for (auto& p : batch) p->reply.set_value(m_handler(p->request));
  return static_cast<int>(batch.size());
}

}  // namespace sk::server
