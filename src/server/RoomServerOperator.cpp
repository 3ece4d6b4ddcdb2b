// The room server's side for its operator: what the status endpoint reads and what the admin commands do.
#include "server/RoomServer.h"

#include "platform/core/Utf8.h"
#include "server/ServiceClients.h"

namespace sk::server {

using namespace sk::net;

std::vector<RoomServer::ClientView> RoomServer::Clients() const {
  std::vector<ClientView> out;
  out.reserve(m_clients.size());
  for (const auto& [peer, c] : m_clients)
    out.push_back({peer, c.address, c.nickName, c.appVersion, c.welcomed, c.room, c.actor});
  std::sort(out.begin(), out.end(), [](const ClientView& a, const ClientView& b) { return a.peer < b.peer; });
  return out;
}

std::vector<const Room*> RoomServer::Rooms() const {
  std::vector<const Room*> out;
  out.reserve(m_rooms.size());
  for (const auto& [key, room] : m_rooms) out.push_back(room.get());
  return out;
}

std::optional<PeerLink> RoomServer::LinkOf(PeerId peer) const { return m_transport->LinkOf(peer); }

bool RoomServer::Kick(PeerId peer, const std::string& reason) {
  auto it = m_clients.find(peer);
  if (it == m_clients.end() || it->second.closing) return false;
  Drop(it->second, ErrorCode::Kicked, Utf8::Cut(reason, kMaxReasonBytes));
  // Gone from its room and the lobby now, not when the transport reports the goodbye.
  OnDisconnected(peer);
  return true;
}

bool RoomServer::CloseRoom(const std::string& appVersion, const std::string& name, const std::string& reason) {
  auto it = m_rooms.find(KeyOf(appVersion, name));
  if (it == m_rooms.end()) return false;
  Room& room = *it->second;
  room.isOpen = false;
  LogLine(LogLevel::Log, "room \"" + name + "\" closed by the operator: " + reason);
  std::vector<Client*> members;
  for (const auto& m : room.members())
    if (m.connection) members.push_back(static_cast<Client*>(m.connection));
  m_scratch.Clear();
  MessageCodec::Encode(m_scratch, ServerNotice{Utf8::Cut("room \"" + name + "\" was closed: " + reason, kMaxReasonBytes)});
  for (Client* c : members) SendFrame(*c, Channel::Reliable, m_scratch.data());
  // The last one out removes the room.
  for (Client* c : members) LeaveCurrentRoom(*c, true);
  return true;
}

int RoomServer::Notify(const Room* room, const std::string& text) {
  m_scratch.Clear();
  MessageCodec::Encode(m_scratch, ServerNotice{Utf8::Cut(text, kMaxReasonBytes)});
  int sent = 0;
  for (auto& [peer, c] : m_clients) {
    if (!c.welcomed || c.closing || (room && c.room != room)) continue;
    SendFrame(c, Channel::Reliable, m_scratch.data());
    ++sent;
  }
  LogLine(LogLevel::Log, "notice to " + (room ? "room \"" + room->name() + "\"" : std::string("everyone")) + " (" +
                             std::to_string(sent) + " clients): " + text);
  return sent;
}

void RoomServer::Post(std::function<void(RoomServer&)> task) {
  std::lock_guard lock(m_postedMutex);
  m_posted.push_back(std::move(task));
  m_hasPosted.store(true, std::memory_order_release);
}

void RoomServer::RunPosted() {
  std::vector<std::function<void(RoomServer&)>> tasks;
  {
    std::lock_guard lock(m_postedMutex);
    tasks.swap(m_posted);
    m_hasPosted.store(false, std::memory_order_relaxed);
  }
  for (auto& task : tasks) task(*this);
}

bool RoomServer::AtClientLimit(const Client& c, const std::string& nickName) {
  // The lobby holds the service to its limit; a worker takes whom the lobby sent it, up to what its
  // own transport holds.
  if (!m_isLobby || !m_serviceClients) return m_welcomed >= m_settings.maxClients;
  if (m_serviceClients->welcomed() < m_settings.maxClients) return false;
  return !m_serviceClients->TakeReturning(c.host, nickName, NowUs());
}

void RoomServer::CountWelcomed(const Client& c, int delta) {
  m_welcomed += delta;
  if (!m_serviceClients) return;
  m_serviceClients->Add(delta);
  // A worker's client that went by itself (not dropped) is on its way back to the lobby, or gone.
  if (delta < 0 && m_worker && !c.closing) m_serviceClients->Returning(c.host, c.nickName, NowUs());
}

}  // namespace sk::server
