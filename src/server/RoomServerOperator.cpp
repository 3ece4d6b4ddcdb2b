// The room server's side for its operator: what the status endpoint reads and what the admin commands do.
#include "server/RoomServer.h"

#include "platform/core/Utf8.h"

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

}  // namespace sk::server
