#include "server/RoomService.h"

#include "platform/net/transport/LoopbackNetwork.h"
#include "server/directory/LocalRoomDirectory.h"

namespace sk::server {

RoomService::RoomService(std::unique_ptr<net::ServerTransport> lobby, std::vector<WorkerEndpoint> workers,
                         ServerSettings settings, std::string ticketKey, std::shared_ptr<RoomDirectory> directory)
    : m_directory(directory ? std::move(directory) : std::make_shared<LocalRoomDirectory>()) {
  m_lobby = std::make_unique<RoomServer>(std::move(lobby), settings);
  m_lobby->ShareClientCount(m_clients);
  if (workers.empty()) return;
  m_tickets = std::make_unique<TicketAuthority>(ticketKey.empty() ? TicketAuthority::RandomKey() : std::move(ticketKey));
  m_lobby->ServeAsLobby(*m_directory, *m_tickets);
  int n = 0;
  for (auto& w : workers) {
    auto server = std::make_unique<RoomServer>(std::move(w.transport), settings);
    server->AlignClock(*m_lobby);
    server->ShareClientCount(m_clients);
    server->ServeAsWorker(++n, std::move(w.address), *m_directory, *m_tickets);
    m_workers.push_back(std::move(server));
  }
}

RoomService::~RoomService() {
  m_stopWorkers.store(true);
  for (auto& t : m_threads) t.join();
}

std::unique_ptr<RoomService> RoomService::OnLoopback(net::LoopbackNetwork& network, const std::string& name,
                                                     int workers, ServerSettings settings, std::string ticketKey) {
  std::vector<WorkerEndpoint> endpoints;
  for (int n = 1; n <= workers; ++n) {
    const std::string address = name + "/worker" + std::to_string(n);
    endpoints.push_back({network.Listen(address), address});
  }
  return std::make_unique<RoomService>(network.Listen(name), std::move(endpoints), settings, std::move(ticketKey));
}

size_t RoomService::RoomCount() const {
  return m_workers.empty() ? m_lobby->Rooms().size() : m_directory->RoomCount();
}

void RoomService::SetClock(std::function<uint64_t()> nowUs) {
  m_lobby->SetClock(nowUs);
  for (auto& w : m_workers) {
    w->SetClock(nowUs);
    w->AlignClock(*m_lobby);
  }
}

void RoomService::Service(int timeoutMs) {
  m_lobby->Service(timeoutMs);
  for (auto& w : m_workers) w->Service(0);
}

void RoomService::StartWorkers() {
  if (!m_threads.empty()) return;
  m_stopWorkers.store(false);
  for (auto& w : m_workers) {
    RoomServer* server = w.get();
    m_threads.emplace_back([this, server] { server->Run(m_stopWorkers); });
  }
}

void RoomService::Shutdown() {
  m_stopWorkers.store(true);
  for (auto& t : m_threads) t.join();
  const bool ranOnThreads = !m_threads.empty();
  m_threads.clear();
  // Run() tells a worker's clients itself; stepped workers are told here.
  if (!ranOnThreads)
    for (auto& w : m_workers) w->Shutdown();
  m_lobby->Shutdown();
}

}  // namespace sk::server
