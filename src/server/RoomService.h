// RoomService: the room service as a lobby and its room workers. With no workers it is one RoomServer
// doing everything on one thread, as it always was. With N workers the lobby (connect, room list,
// create, join, random join) hands each room to one of them; each worker has its own transport
// endpoint and, once started, its own thread; a client entering a room is redirected to the worker with
// a ticket the lobby signed, and comes back to the lobby when it leaves (docs/net-protocol.md).
//
//   auto service = RoomService::OnLoopback(network, "rooms", 2, settings);
//   service->StartWorkers();                 // or service->Service(0) each round, for tests
//   while (running) service->lobby().RunTick();
//   service->Shutdown();
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/transport/ServerTransport.h"
#include "server/RoomServer.h"
#include "server/RoomTicket.h"
#include "server/ServiceClients.h"
#include "server/directory/RoomDirectory.h"

namespace sk::net {
class LoopbackNetwork;
}

namespace sk::server {

class RoomService {
 public:
  // A worker's endpoint and the address clients reach it at (as NetClient's worker endpoint reads it:
  // "host:port" or ":port" over UDP, a listener's name on the loopback).
  struct WorkerEndpoint {
    std::unique_ptr<net::ServerTransport> transport;
    std::string address;
  };
  // `ticketKey`: the secret the lobby signs tickets with (at least 16 bytes); empty: a random one,
  // which is right for every service whose lobby and workers live in one process. `directory`: the
  // rooms' directory; nullptr: one of this process.
  RoomService(std::unique_ptr<net::ServerTransport> lobby, std::vector<WorkerEndpoint> workers,
              ServerSettings settings, std::string ticketKey = {}, std::shared_ptr<RoomDirectory> directory = nullptr);
  ~RoomService();
  RoomService(const RoomService&) = delete;
  RoomService& operator=(const RoomService&) = delete;

  // The lobby listens under `name`, worker n under "<name>/worker<n>".
  static std::unique_ptr<RoomService> OnLoopback(net::LoopbackNetwork& network, const std::string& name, int workers,
                                                 ServerSettings settings, std::string ticketKey = {});

  RoomServer& lobby() { return *m_lobby; }
  int workerCount() const { return static_cast<int>(m_workers.size()); }
  RoomServer& worker(int n) { return *m_workers.at(static_cast<size_t>(n - 1)); }  // 1-based
  RoomDirectory& directory() { return *m_directory; }
  // Rooms of the whole service (the lobby's own without workers).
  size_t RoomCount() const;
  // Welcomed clients of the whole service, the lobby's and the workers' (what maxClients bounds).
  int ClientCount() const { return m_clients.welcomed(); }

  // Runs `task` with worker n (1-based) on the worker's thread and returns its answer; nullopt when
  // the worker did not answer within kOperatorWait (its thread is stuck or stopping). While the
  // workers are stepped by the caller (Service), it runs at once. The task outlives a wait that gave
  // up: it takes what it needs by value.
  static constexpr std::chrono::milliseconds kOperatorWait{500};
  template <class Task>
  auto OnWorker(int n, Task task) -> std::optional<decltype(task(std::declval<RoomServer&>()))>;
  // The same on every worker at once, within one wait: answer n-1 is worker n's.
  template <class Task>
  auto OnEveryWorker(Task task) -> std::vector<std::optional<decltype(task(std::declval<RoomServer&>()))>>;

  // Every server on one clock, with one start: the shared server time is the same on all of them.
  void SetClock(std::function<uint64_t()> nowUs);
  // One round of the lobby and then of each worker, on the caller's thread (tests and benches; not
  // while the workers run on their own threads).
  void Service(int timeoutMs = 0);
  // Each worker runs its rounds on its own thread until Shutdown; the lobby stays with the caller.
  void StartWorkers();
  bool workersRunning() const { return !m_threads.empty(); }
  // Stops the workers' threads (telling their clients), then the lobby.
  void Shutdown();

 private:
  ServiceClients m_clients;
  std::shared_ptr<RoomDirectory> m_directory;
  std::unique_ptr<TicketAuthority> m_tickets;
  std::unique_ptr<RoomServer> m_lobby;
  std::vector<std::unique_ptr<RoomServer>> m_workers;
  std::vector<std::thread> m_threads;
  std::atomic<bool> m_stopWorkers{false};
};

template <class Task>
auto RoomService::OnWorker(int n, Task task) -> std::optional<decltype(task(std::declval<RoomServer&>()))> {
  using Answer = decltype(task(std::declval<RoomServer&>()));
  RoomServer& server = worker(n);
  if (!workersRunning()) return task(server);
  auto job = std::make_shared<std::packaged_task<Answer(RoomServer&)>>(std::move(task));
  std::future<Answer> answer = job->get_future();
  server.Post([job](RoomServer& s) { (*job)(s); });
  if (answer.wait_for(kOperatorWait) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

template <class Task>
auto RoomService::OnEveryWorker(Task task) -> std::vector<std::optional<decltype(task(std::declval<RoomServer&>()))>> {
  using Answer = decltype(task(std::declval<RoomServer&>()));
  std::vector<std::optional<Answer>> answers(m_workers.size());
  if (!workersRunning()) {
    for (size_t i = 0; i < m_workers.size(); ++i) answers[i] = task(*m_workers[i]);
    return answers;
  }
  std::vector<std::future<Answer>> futures;
  for (auto& w : m_workers) {
    auto job = std::make_shared<std::packaged_task<Answer(RoomServer&)>>(task);
    futures.push_back(job->get_future());
    w->Post([job](RoomServer& s) { (*job)(s); });
  }
  const auto deadline = std::chrono::steady_clock::now() + kOperatorWait;
  for (size_t i = 0; i < futures.size(); ++i)
    if (futures[i].wait_until(deadline) == std::future_status::ready) answers[i] = futures[i].get();
  return answers;
}

}  // namespace sk::server
