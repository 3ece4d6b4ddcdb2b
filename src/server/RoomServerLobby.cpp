// The room server's parts for rooms on workers: the lobby answers a create or join with a redirect to
// a worker and a ticket it signs; a worker admits only ticketed clients, each into the one room its
// ticket names, and keeps the directory up to date with its rooms and its load.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

#include "server/RoomServer.h"
#include "server/directory/RoomDirectory.h"

namespace sk::server {

using namespace sk::net;

namespace {

// A worker whose last report is older than this is not answering: it gets no new room.
constexpr uint64_t kWorkerReportStaleUs = 5'000'000;

bool SameListing(const RoomInfo& a, const RoomInfo& b) {
  if (a.name != b.name || a.playerCount != b.playerCount || a.maxPlayers != b.maxPlayers || a.isOpen != b.isOpen ||
      a.lobbyProperties.size() != b.lobbyProperties.size())
    return false;
  for (size_t i = 0; i < a.lobbyProperties.size(); ++i)
    if (a.lobbyProperties[i].key != b.lobbyProperties[i].key || !(a.lobbyProperties[i].value == b.lobbyProperties[i].value))
      return false;
  return true;
}

bool IsFull(const RoomInfo& listing) {
  const size_t limit = listing.maxPlayers != 0 ? listing.maxPlayers : kMaxPlayersListed;
  return listing.playerCount >= limit;
}

std::string Percent(double share) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.0f %%", share * 100);
  return buf;
}

}  // namespace

void RoomServer::ServeAsLobby(RoomDirectory& directory, const TicketAuthority& tickets) {
  m_directory = &directory;
  m_tickets = &tickets;
  m_isLobby = true;
  m_worker = 0;
}

void RoomServer::ServeAsWorker(int worker, std::string address, RoomDirectory& directory,
                               const TicketAuthority& tickets) {
  m_directory = &directory;
  m_tickets = &tickets;
  m_isLobby = false;
  m_worker = worker;
  m_workerAddress = std::move(address);
  ReportLoad(NowUs());  // the lobby sends no room to a worker it has not heard of
}

uint64_t RoomServer::TicketNowUs() const {
  // The steady clock of one machine means nothing on another: a lobby and workers in other processes
  // (a shared directory) may be on other machines, so tickets expire on the wall clock, which they
  // keep in step. A clock set for tests is everyone's.
  if (m_clockSet) return m_now();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// ---- the lobby ----

int RoomServer::PickWorker(std::string& address, std::string& why) {
  const uint64_t now = NowUs();
  int best = 0;
  int bestPlayers = 0, bestRooms = 0;
  std::string past;
  for (const WorkerLoad& load : m_directory->Loads()) {
    const bool stale = now > load.reportedUs && now - load.reportedUs > kWorkerReportStaleUs;
    if (load.overloaded || stale) {
      past += (past.empty() ? "" : "; ") + std::string("worker ") + std::to_string(load.worker) + ": " +
              (stale ? "not answering" : Percent(load.busy) + " busy, " + std::to_string(load.players) + " players");
      continue;
    }
    // Rooms sent to a worker since its last report count as players already there.
    auto& [report, sent] = m_assignedSinceReport[load.worker];
    if (report != load.reportedUs) {
      report = load.reportedUs;
      sent = 0;
    }
    const int players = load.players + sent;
    if (!best || players < bestPlayers || (players == bestPlayers && load.rooms < bestRooms)) {
      best = load.worker;
      bestPlayers = players;
      bestRooms = load.rooms;
      address = load.address;
    }
  }
  if (best) {
    m_assignedSinceReport[best].second++;
    return best;
  }
  why = past.empty() ? "no room worker is running"
                     : "every room worker is past its load limit (" + past +
                           "): no new room is taken now; rooms that exist can still be joined";
  return 0;
}

void RoomServer::SendRedirect(Client& c, Operation op, const std::string& room, int worker, const std::string& address,
                              const std::string& process) {
  RoomTicket ticket;
  ticket.operation = op == Operation::CreateRoom ? Operation::CreateRoom : Operation::JoinRoom;
  ticket.worker = worker;
  ticket.appVersion = c.appVersion;
  ticket.room = room;
  ticket.nickName = c.nickName;
  ticket.expiresUs = TicketNowUs() + static_cast<uint64_t>(std::max(m_settings.ticketLifetimeMs, 0)) * 1000;
  ticket.nonce = m_nonces();
  SendTo(c, RoomRedirect{static_cast<uint8_t>(op), room, address, m_tickets->Sign(ticket)});
  LogLine(LogLevel::Log, "client " + std::to_string(c.peer) + " (" + c.nickName + ") sent to worker " +
                             std::to_string(worker) + (process.empty() ? "" : " of process " + process) +
                             " for room \"" + room + "\"");
}

void RoomServer::RedirectCreate(Client& c, const CreateRoom& m) {
  if (!c.roomEntries.Take(NowUs()))
    return Refuse(c, Operation::CreateRoom, ErrorCode::RateLimited, "too many room entries per second");
  if (m_draining)
    return Refuse(c, Operation::CreateRoom, ErrorCode::ServerStopping,
                  "the server is draining: it takes no new rooms and stops after the last one");
  if (static_cast<int>(m_directory->RoomCount()) >= m_settings.maxRooms)
    return Refuse(c, Operation::CreateRoom, ErrorCode::TooManyRooms,
                  "the server holds its limit of " + std::to_string(m_settings.maxRooms) + " rooms");
  std::string why;
  if (!ValidRules(m.rules, why)) return Refuse(c, Operation::CreateRoom, ErrorCode::Malformed, why);
  // With a directory shared by several processes, the least-loaded process takes the room; another
  // process's worker also takes it when every worker here is past its limits.
  std::string address;
  int worker = 0;
  int localPlayers = 0;
  for (const WorkerLoad& load : m_directory->Loads()) {
    // Rooms sent to a worker since its last report count as players already there (as in PickWorker).
    auto sent = m_assignedSinceReport.find(load.worker);
    localPlayers += load.players + (sent != m_assignedSinceReport.end() && sent->second.first == load.reportedUs
                                        ? sent->second.second
                                        : 0);
  }
  auto elsewhere = m_directory->WorkerElsewhereForNewRoom(localPlayers);
  if (!elsewhere) worker = PickWorker(address, why);
  if (!worker && !elsewhere) elsewhere = m_directory->WorkerElsewhereForNewRoom(std::numeric_limits<int>::max());
  if (elsewhere) {
    worker = elsewhere->worker;
    address = elsewhere->address;
  }
  if (!worker) return Refuse(c, Operation::CreateRoom, ErrorCode::Overloaded, why);
  // The lifetime of the ticket and a second for the worker to publish the room.
  const uint64_t until = NowUs() + (static_cast<uint64_t>(std::max(m_settings.ticketLifetimeMs, 0)) + 1000) * 1000;
  uint64_t order = 0;
  std::string name = m.name;
  if (name.empty()) {
    do name = "Room " + std::to_string(++m_roomsCreated);
    while (!m_directory->Reserve(c.appVersion, name, worker, until, order));
  } else if (!m_directory->Reserve(c.appVersion, name, worker, until, order)) {
    m_assignedSinceReport[worker].second--;  // it was not sent there after all
    return Refuse(c, Operation::CreateRoom, ErrorCode::RoomExists, "a room named \"" + name + "\" already exists");
  }
  if (elsewhere) m_directory->SentElsewhere(c.appVersion, name, *elsewhere);
  SendRedirect(c, Operation::CreateRoom, name, worker, address, elsewhere ? elsewhere->process : std::string());
}

void RoomServer::RedirectJoin(Client& c, const JoinRoom& m) {
  if (!c.roomEntries.Take(NowUs()))
    return Refuse(c, Operation::JoinRoom, ErrorCode::RateLimited, "too many room entries per second");
  const auto room = m_directory->Find(c.appVersion, m.name);
  if (!room || room->reserved)
    return Refuse(c, Operation::JoinRoom, ErrorCode::RoomNotFound, "no room named \"" + m.name + "\"");
  if (!room->listing.isOpen)
    return Refuse(c, Operation::JoinRoom, ErrorCode::RoomClosed, "room \"" + m.name + "\" is closed");
  if (IsFull(room->listing))
    return Refuse(c, Operation::JoinRoom, ErrorCode::RoomFull,
                  "room \"" + m.name + "\" is full (" + std::to_string(room->listing.playerCount) + " players)");
  // A room of another process sharing the directory carries where its worker is reached.
  std::string address = room->address;
  if (room->process.empty())
    for (const WorkerLoad& load : m_directory->Loads())
      if (load.worker == room->worker) address = load.address;
  if (address.empty())
    return Refuse(c, Operation::JoinRoom, ErrorCode::RoomNotFound,
                  "room \"" + m.name + "\" is on worker " + std::to_string(room->worker) + ", which is not running");
  SendRedirect(c, Operation::JoinRoom, m.name, room->worker, address, room->process);
}

void RoomServer::RedirectRandomJoin(Client& c, const JoinRandomRoom& m) {
  if (!c.roomEntries.Take(NowUs()))
    return Refuse(c, Operation::JoinRandomRoom, ErrorCode::RateLimited, "too many room entries per second");
  std::optional<DirectoryRoom> best;
  for (auto& room : m_directory->List(c.appVersion)) {
    if (!room.listing.isOpen || !room.isVisible || IsFull(room.listing)) continue;
    if (m.maxPlayers != 0 && room.listing.maxPlayers != m.maxPlayers) continue;
    const bool matches = std::all_of(m.filter.begin(), m.filter.end(), [&](const Property& f) {
      const Value* v = Room::Find(room.properties, f.key);
      return v && *v == f.value;
    });
    if (matches && (!best || room.createdOrder < best->createdOrder)) best = std::move(room);
  }
  std::string address = best ? best->address : std::string();
  if (best && best->process.empty())
    for (const WorkerLoad& load : m_directory->Loads())
      if (load.worker == best->worker) address = load.address;
  if (!best || address.empty())
    return Refuse(c, Operation::JoinRandomRoom, ErrorCode::NoMatchFound,
                  "no open, visible room with a free slot matches");
  SendRedirect(c, Operation::JoinRandomRoom, best->listing.name, best->worker, address, best->process);
}

void RoomServer::PushDirectoryUpdates() {
  // The lobby sees the workers' rooms through the directory: each push sends what changed there
  // since the last one to the lobby's members of that version.
  for (auto& [version, lobby] : m_lobbies) {
    auto& shown = m_lobbyShown[version];
    if (lobby.members.empty()) {
      shown.clear();
      continue;
    }
    std::map<std::string, RoomInfo> now;
    for (auto& room : m_directory->List(version))
      if (room.isVisible) now.emplace(room.listing.name, std::move(room.listing));
    for (const auto& [name, info] : now) {
      auto it = shown.find(name);
      if (it == shown.end() || !SameListing(it->second, info)) lobby.changed[name] = info;
    }
    for (const auto& [name, info] : shown)
      if (!now.count(name)) {
        RoomInfo gone = info;
        gone.removed = true;
        gone.playerCount = 0;
        lobby.changed[name] = gone;
      }
    shown = std::move(now);
  }
  PushLobbyUpdates();
}

// ---- a worker ----

ServerStats RoomServer::StatsSnapshot() const {
  std::lock_guard lock(m_snapshotMutex);
  return m_statsSnapshot;
}

std::string RoomServer::AdmitTicket(Client& c, const Hello& m) {
  if (m.ticket.empty())
    return "no ticket: room worker " + std::to_string(m_worker) + " takes only clients the lobby sent, with its ticket";
  std::string why;
  const auto ticket = m_tickets->Open(m.ticket, why);
  if (!ticket) return why;
  if (ticket->worker != m_worker)
    return "the ticket is for room worker " + std::to_string(ticket->worker) + ", this is worker " +
           std::to_string(m_worker);
  const uint64_t now = TicketNowUs();
  if (now >= ticket->expiresUs)
    return "the ticket expired " + std::to_string((now - ticket->expiresUs) / 1000) + " ms ago";
  if (ticket->appVersion != c.appVersion)
    return "the ticket is for version \"" + ticket->appVersion + "\", the client speaks \"" + c.appVersion + "\"";
  if (ticket->nickName != m.nickName)
    return "the ticket names player \"" + ticket->nickName + "\", not \"" + m.nickName + "\"";
  if (!m_usedTickets.emplace(ticket->nonce, ticket->expiresUs).second) return "the ticket was already used";
  c.ticket = ticket;
  return "";
}

bool RoomServer::TakeTicket(Client& c, Operation op, const std::string& room) {
  if (!c.ticket || c.ticket->operation != op || c.ticket->room != room) {
    Refuse(c, op, ErrorCode::BadTicket,
           std::string("no ticket admits this client to ") + (op == Operation::CreateRoom ? "create" : "join") +
               " room \"" + room + "\" on worker " + std::to_string(m_worker));
    return false;
  }
  c.ticket.reset();
  return true;
}

void RoomServer::MarkDirectoryChanged(const Room& room) {
  m_directoryChanged.insert(KeyOf(room.appVersion(), room.name()));
}

void RoomServer::PublishDirectory() {
  for (const RoomKey& key : m_directoryChanged) {
    auto it = m_rooms.find(key);
    if (it == m_rooms.end()) {
      // Gone; or a create this worker refused, whose name the lobby reserved for it.
      if (auto entry = m_directory->Find(key.first, key.second); entry && entry->worker == m_worker)
        m_directory->Remove(key.first, key.second);
      continue;
    }
    const Room& room = *it->second;
    DirectoryRoom d;
    d.appVersion = room.appVersion();
    d.listing = room.Listing();
    d.isVisible = room.isVisible;
    d.properties = room.properties();
    d.worker = m_worker;
    m_directory->Publish(d);
  }
  m_directoryChanged.clear();
}

void RoomServer::ReportLoad(uint64_t now) {
  WorkerLoad load;
  load.worker = m_worker;
  load.address = m_workerAddress;
  load.rooms = static_cast<int>(m_rooms.size());
  load.players = m_welcomed;
  load.busy = m_lastBusy;
  load.overloaded = m_lastBusy * 100 > m_settings.workerBusyPercent ||
                    (m_settings.maxPlayersPerWorker > 0 && m_welcomed >= m_settings.maxPlayersPerWorker);
  load.reportedUs = now;
  m_directory->ReportLoad(load);
}

void RoomServer::SweepWorker(uint64_t now) {
  // A client admitted for a room that it never entered, or that it left without going, holds a slot
  // here for nothing.
  const auto graceUs = static_cast<uint64_t>(std::max(m_settings.handshakeTimeoutMs, 0)) * 1000;
  std::vector<PeerId> idle;
  for (auto& [id, c] : m_clients)
    if (c.welcomed && !c.room && c.roomlessSinceUs && now - c.roomlessSinceUs > graceUs) idle.push_back(id);
  for (PeerId id : idle)
    DropAndForget(m_clients.at(id), ErrorCode::TimedOut,
                  "in no room for " + std::to_string(m_settings.handshakeTimeoutMs) + " ms on room worker " +
                      std::to_string(m_worker));
  std::erase_if(m_usedTickets, [ticketNow = TicketNowUs()](const auto& kv) { return kv.second <= ticketNow; });
  ReportLoad(now);
  std::lock_guard lock(m_snapshotMutex);
  m_statsSnapshot = m_stats;
}

}  // namespace sk::server
