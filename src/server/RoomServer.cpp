// The room service's message handlers, room life cycle, lobby pushes and relay.
#include "server/RoomServer.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/core/SteadyClock.h"
#include "platform/core/Utf8.h"
#include "server/directory/RoomDirectory.h"

namespace sk::server {

using namespace sk::net;

namespace {

// A call by name, or by its index in the senders' catalogue.
std::string CallLabel(const Rpc& m) { return m.call ? "#" + std::to_string(m.call) : m.method; }

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

bool ValidKeys(const Properties& props, std::string& why) {
  for (const auto& p : props)
    if (p.key.empty()) {
      why = "property keys must not be empty";
      return false;
    }
  return true;
}

// Each lobby key once: a key named sixteen times would list its value sixteen times to every lobby.
bool UniqueLobbyKeys(const std::vector<std::string>& keys, std::string& why) {
  for (size_t i = 0; i < keys.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (keys[i] == keys[j]) {
        why = "lobby key \"" + keys[i] + "\" is named twice";
        return false;
      }
  return true;
}

// The table `changes` would leave, if it stays within its bounds (every table must fit a JoinedRoom).
bool MergedFits(const Properties& table, const Properties& changes, size_t maxBytes, Properties& merged,
                std::string& why) {
  merged = table;
  Room::Merge(merged, changes);
  return Room::Fits(merged, maxBytes, why);
}

// The values `changes` names as the table holds them (None for absent keys): what puts back the copy of
// a writer whose write was refused.
Properties CurrentValues(const Properties& table, const Properties& changes) {
  Properties out;
  for (const auto& p : changes) {
    const Value* v = FindProperty(table, p.key);
    out.push_back({p.key, v ? *v : Value()});
  }
  return out;
}

// Room lists go out in chunks that stay well within a frame whatever the listings hold.
constexpr size_t kRoomListChunkBytes = 64 * 1024;

size_t ListingBytes(const RoomInfo& info) {
  ByteWriter w;
  wire::Wire<RoomInfo>::Write(w, info, 0);
  return w.size();
}

}  // namespace

RoomServer::RoomServer(std::unique_ptr<ServerTransport> transport, ServerSettings settings)
    : m_transport(std::move(transport)), m_settings(settings), m_now(SteadyMicros) {
  m_startUs = NowUs();
  m_transport->SetSendQueueLimit(static_cast<size_t>(std::max(m_settings.maxQueuedBytesPerClient, 0)));
  m_transport->SetStreamShedBytes(static_cast<size_t>(std::max(m_settings.streamShedBytesPerClient, 0)));
  m_transport->SetStreamGatherUs(static_cast<uint64_t>(std::max(m_settings.streamGatherMs, 0)) * 1000);
  m_busyWindowStartUs = m_startUs;
  if (m_settings.sendGatherBusyPercent <= 0) m_gatherUs = static_cast<uint64_t>(std::max(m_settings.sendGatherUs, 0));
  if (m_gatherUs) m_transport->SetSendGatherUs(m_gatherUs);
}

RoomServer::~RoomServer() = default;

void RoomServer::SetClock(std::function<uint64_t()> nowUs) {
  m_now = std::move(nowUs);
  m_clockSet = true;
  m_startUs = NowUs();
  m_busyWindowStartUs = m_startUs;
  m_busyUs = m_trafficRoundUs = m_trafficRounds = 0;
}

int32_t RoomServer::ServerTimeMs() const {
  const uint64_t elapsedMs = (NowUs() - m_startUs) / 1000;
  return static_cast<int32_t>(static_cast<uint32_t>(m_settings.clockStartMs + elapsedMs));
}

const Room* RoomServer::FindRoom(const std::string& appVersion, const std::string& name) const {
  auto it = m_rooms.find(KeyOf(appVersion, name));
  return it == m_rooms.end() ? nullptr : it->second.get();
}

RoomServer::RoomKey RoomServer::KeyOf(const std::string& appVersion, const std::string& name) {
  return {appVersion, name};
}

// ---- service loop ----

void RoomServer::Service(int timeoutMs) {
  // The server measures how much of its time goes to work rather than to waiting for traffic: the
  // round's work starts with its first event (or after the wait, when none came).
  uint64_t workStartUs = 0;
  bool traffic = false;
  if (m_hasPosted.load(std::memory_order_acquire)) RunPosted();
  m_transport->Poll(timeoutMs, [this, &workStartUs, &traffic](const TransportEvent& e) {
    if (!workStartUs) workStartUs = m_now();
    traffic = true;
    switch (e.type) {
      case TransportEvent::Type::Connected: OnConnected(e.peer); break;
      case TransportEvent::Type::Disconnected: OnDisconnected(e.peer, e.reason); break;
      case TransportEvent::Type::Received: OnPacket(e.peer, e.data); break;
    }
  });
  const uint64_t now = NowUs();
  if (!workStartUs) workStartUs = now;
  if (now - m_lastLobbyPushUs >= static_cast<uint64_t>(m_settings.lobbyUpdateIntervalMs) * 1000) {
    if (m_isLobby) PushDirectoryUpdates();
    else PushLobbyUpdates();
    m_lastLobbyPushUs = now;
  }
  if (now - m_lastSweepUs >= kSweepIntervalUs) {
    Sweep(now);
    m_lastSweepUs = now;
  }
  if (m_worker) PublishDirectory();
  m_transport->Flush();
  m_stats.streamUpdatesShed = m_transport->StreamFramesShed();
  const uint64_t end = m_now();
  m_busyUs += end - std::min(end, workStartUs);
  if (traffic) {
    m_trafficRoundUs += end - std::min(end, workStartUs);
    ++m_trafficRounds;
  }
  if (!m_roundPacketUs.empty()) {
    const uint64_t flushedUs = m_now();
    for (uint64_t arrivedUs : m_roundPacketUs) m_stats.ObserveRelayLatency(flushedUs - std::min(flushedUs, arrivedUs));
    m_roundPacketUs.clear();
  }
}

void RoomServer::UpdateBusy(uint64_t now) {
  if (now - m_busyWindowStartUs < kBusyWindowUs) return;
  m_lastBusy = std::min(1.0, static_cast<double>(m_busyUs) / static_cast<double>(now - m_busyWindowStartUs));
  const uint64_t meanRoundUs = m_trafficRounds ? m_trafficRoundUs / m_trafficRounds : 0;
  m_busyUs = 0;
  m_trafficRoundUs = m_trafficRounds = 0;
  m_busyWindowStartUs = now;
  // A server with time to spare sends everything with its round; a busy one spends most of it
  // sending datagrams, whatever is in them, and lets each client's frames wait a moment for company.
  // It goes on gathering until it is well below the mark again, so as not to flap at the mark. One
  // that is still nearly always at work waits longer each second (up to kMaxGatherSteps times the
  // setting), so that more goes in each datagram.
  //
  // Overloaded, it holds the state updates whatever the setting, at once as long as it will: a
  // server past what it can send must not let its rounds and the kernel's queues grow (its socket's
  // buffer overflows, and the reliable data lost there stalls every channel it was on). The updates
  // that wait are only the newest of each view, so the hold costs them a few milliseconds and the
  // stale ones it drops instead of seconds. The calls (shots, kills, chat) and the room's other
  // messages leave after the gather above, or 1 ms (what a peer's calls of one moment share),
  // taking the held updates of their client along: a call held as long would be a shot the others
  // see late. Only while the server is still nearly always at work do the calls wait longer too
  // (doubling each second, never longer than the updates), since a flood of calls must not undo the
  // hold; with time to spare the calls' wait shortens first, then the updates' hold.
  const int mark = m_settings.sendGatherBusyPercent;
  const int overloadMark = m_settings.overloadBusyPercent;
  const double busy = m_lastBusy * 100;
  const bool wasOverloaded = m_overloaded;
  // A thread at work nearly all of the time is not yet overloaded: its rounds batch by themselves
  // (what arrives during one makes the next), and waiting would only add delay. It is when its rounds
  // have grown long as well, so that each sends more than the last.
  // It stays overloaded until its hold is back at its shortest: the longest hold may leave it with
  // plenty of time, and dropping it at once would only overload it again.
  const auto base = static_cast<uint64_t>(std::max(m_settings.sendGatherUs, 0));
  const uint64_t shortest = std::max(base, kOverloadGatherUs);
  const uint64_t longest = std::max(base * kMaxGatherSteps, kMaxOverloadGatherUs);
  m_overloaded = overloadMark > 0 && ((busy >= overloadMark && meanRoundUs >= kOverloadRoundUs) ||
                                      (m_overloaded && (busy >= overloadMark * 0.7 || m_holdUs > shortest)));
  // Longer when nearly always at work, shorter with time to spare.
  auto step = [busy](uint64_t us, uint64_t shortest, uint64_t longest) {
    if (busy >= kGatherLongerBusyPercent) return std::min(us * 2, longest);
    if (busy < kGatherShorterBusyPercent) return std::max(us / 2, shortest);
    return std::clamp(us, shortest, longest);
  };
  const bool configured = base > 0 && (mark <= 0 || busy >= mark || (m_gatherUs && busy >= mark * 0.7));
  uint64_t gather = 0;
  if (configured) gather = m_gatherUs ? step(m_gatherUs, base, base * kMaxGatherSteps) : base;
  uint64_t hold = 0, calls = 0;
  const uint64_t callsShortest = std::max(gather, kOverloadGatherUs);
  if (m_overloaded) {
    hold = wasOverloaded ? m_holdUs : longest;
    calls = wasOverloaded ? m_callsUs : callsShortest;
    if (wasOverloaded && busy >= kGatherLongerBusyPercent) {
      if (hold < longest) hold = step(hold, shortest, longest);
      else calls = std::min(calls * 2, hold);
    } else if (wasOverloaded && busy < kGatherShorterBusyPercent) {
      if (calls > callsShortest) calls = std::max(calls / 2, callsShortest);
      else hold = step(hold, shortest, longest);
    }
    calls = std::max(calls, callsShortest);
  }
  if (m_overloaded != wasOverloaded)
    LogLine(m_overloaded ? LogLevel::Warning : LogLevel::Log,
            std::string(m_overloaded ? "overloaded: " : "no longer overloaded: ") +
                std::to_string(static_cast<int>(busy)) + " % of the last second at work, rounds of " +
                std::to_string(meanRoundUs / 1000) + " ms" +
                (m_overloaded ? "; state updates wait for company and stale ones are shed" : ""));
  if (calls > callsShortest && m_callsUs <= callsShortest)
    LogLine(LogLevel::Warning, "still overloaded with state updates held " + std::to_string(hold / 1000) +
                                   " ms: calls wait up to " + std::to_string(calls) + " us for company too");
  else if (m_overloaded && calls <= callsShortest && m_callsUs > callsShortest)
    LogLine(LogLevel::Log, "calls wait no longer than " + std::to_string(calls) + " us again, only state updates are held");
  if ((gather != 0) != (m_gatherUs != 0))
    LogLine(LogLevel::Log, std::string(gather ? "busy " : "no longer busy ") + std::to_string(static_cast<int>(busy)) +
                               " % of the last second: client frames " +
                               (gather ? "wait up to " + std::to_string(gather) + " us for company" : "leave with their round"));
  if (std::max(gather, calls) != SendGatherUs()) m_transport->SetSendGatherUs(std::max(gather, calls));
  if (hold != m_holdUs) m_transport->SetStreamHoldUs(hold);
  m_gatherUs = gather;
  m_callsUs = calls;
  m_holdUs = hold;
}

void RoomServer::Sweep(uint64_t now) {
  UpdateBusy(now);
  const auto handshakeUs = static_cast<uint64_t>(std::max(m_settings.handshakeTimeoutMs, 0)) * 1000;
  while (!m_handshakes.empty()) {
    auto [peer, since] = m_handshakes.front();
    auto it = m_clients.find(peer);
    if (it != m_clients.end() && !it->second.welcomed && it->second.connectedUs == since) {
      if (now - since < handshakeUs) break;
      DropAndForget(it->second, ErrorCode::TimedOut,
                    "no handshake within " + std::to_string(m_settings.handshakeTimeoutMs) + " ms");
    }
    m_handshakes.pop_front();
  }
  if (m_settings.silenceTimeoutMs > 0) {
    const auto silenceUs = static_cast<uint64_t>(m_settings.silenceTimeoutMs) * 1000;
    std::vector<PeerId> silent;
    for (auto& [id, c] : m_clients)
      if (c.welcomed && now - c.lastHeardUs > silenceUs) silent.push_back(id);
    for (PeerId id : silent)
      DropAndForget(m_clients.at(id), ErrorCode::TimedOut,
                    "nothing heard for " + std::to_string(m_settings.silenceTimeoutMs) + " ms");
  }
  if (m_worker) SweepWorker(now);
  if (m_isLobby && m_directory) {
    if (size_t expired = m_directory->ExpireReservations(now))
      LogLine(LogLevel::Log, std::to_string(expired) + " room name reservations expired: their creators never reached a worker");
  }
  // A lobby of a version nobody uses any more (no clients, no rooms, nothing left to push) goes, so
  // that versions made up by clients do not pile up.
  for (auto it = m_lobbies.begin(); it != m_lobbies.end();) {
    auto room = m_rooms.lower_bound(KeyOf(it->first, ""));
    const bool hasRooms = room != m_rooms.end() && room->first.first == it->first;
    if (it->second.members.empty() && it->second.changed.empty() && !hasRooms) it = m_lobbies.erase(it);
    else ++it;
  }
}

void RoomServer::DropAndForget(Client& c, ErrorCode code, const std::string& why) {
  const PeerId peer = c.peer;
  Drop(c, code, why);
  OnDisconnected(peer);
}

void RoomServer::RunTick() {
  if (m_settings.tickUs <= 0) {
    // Waits on the socket, so a packet is handled as soon as it arrives rather than at the next
    // tick. Under load rounds get longer by themselves and a peer's relays share a datagram.
    // A worker nobody is on has no timers to keep (no resends, no pings): it sleeps longer, as a
    // connection still wakes it at once. Many idle workers would otherwise cost a core between them.
    const int wait = m_worker && m_clients.empty() ? std::max(m_settings.idleWaitMs, kIdleWorkerWaitMs)
                                                   : m_settings.idleWaitMs;
    Service(std::max(wait, 0));
    return;
  }
  // One receive-handle-flush round per tick: everything bound for a peer during the tick leaves in
  // one datagram, at the price of up to a tick of delay.
  const uint64_t start = NowUs();
  Service(0);
  const uint64_t spent = NowUs() - start;
  const auto tick = static_cast<uint64_t>(std::max(m_settings.tickUs, 0));
  if (spent < tick) std::this_thread::sleep_for(std::chrono::microseconds(tick - spent));
}

void RoomServer::Run(const std::atomic<bool>& stop) {
  while (!stop.load(std::memory_order_relaxed)) RunTick();
  Shutdown();
}

void RoomServer::Shutdown() {
  std::vector<PeerId> peers;
  for (auto& [id, c] : m_clients) peers.push_back(id);
  for (PeerId id : peers) {
    auto it = m_clients.find(id);
    if (it != m_clients.end()) Drop(it->second, ErrorCode::ServerStopping, "the room server is shutting down");
  }
  m_transport->Flush();
  // Give the goodbyes a moment to leave the socket.
  for (int i = 0; i < 10; ++i) m_transport->Poll(5, [](const TransportEvent&) {});
}

void RoomServer::OnConnected(PeerId peer) {
  Client& c = m_clients[peer];
  c.peer = peer;
  c.address = m_transport->PeerAddress(peer);
  c.host = m_transport->PeerHost(peer);
  c.connectedUs = c.lastHeardUs = NowUs();
  m_handshakes.emplace_back(peer, c.connectedUs);
  c.calls = RateLimiter(m_settings.callsPerSecond);
  c.propertyWrites = RateLimiter(m_settings.propertyWritesPerSecond);
  c.states = RateLimiter(m_settings.stateUpdatesPerSecond);
  c.roomEntries = RateLimiter(m_settings.roomEntriesPerSecond);
  c.refusalReports = RateLimiter(m_settings.refusalReportsPerSecond);
  m_stats.clients = static_cast<int>(m_clients.size());
  LogLine(LogLevel::Log, "client " + std::to_string(peer) + " connected from " + c.address);
  if (++m_connectionsPerHost[c.host] > m_settings.maxConnectionsPerAddress)
    DropAndForget(c, ErrorCode::TooManyConnections,
                  "address " + c.host + " holds the limit of " + std::to_string(m_settings.maxConnectionsPerAddress) +
                      " connections");
}

void RoomServer::OnDisconnected(PeerId peer, std::string_view reason) {
  auto it = m_clients.find(peer);
  if (it == m_clients.end()) return;
  Client& c = it->second;
  LogLine(reason.empty() ? LogLevel::Log : LogLevel::Warning,
          "client " + std::to_string(peer) + " (" + c.nickName + ") disconnected" +
              (reason.empty() ? std::string() : ": " + std::string(reason)));
  if (c.room) LeaveCurrentRoom(c, false);
  if (c.welcomed) {
    std::erase(m_lobbies[c.appVersion].members, peer);
    CountWelcomed(c, -1);
  }
  if (auto host = m_connectionsPerHost.find(c.host); host != m_connectionsPerHost.end() && --host->second <= 0)
    m_connectionsPerHost.erase(host);
  m_clients.erase(it);
  m_stats.clients = static_cast<int>(m_clients.size());
}

void RoomServer::OnPacket(PeerId peer, std::span<const uint8_t> data) {
  auto it = m_clients.find(peer);
  if (it == m_clients.end() || it->second.closing) return;
  Client& c = it->second;
  m_packetUs = m_now();
  c.lastHeardUs = m_packetUs;
  m_roundPacketUs.push_back(m_packetUs);
  m_stats.packetsIn++;
  m_stats.bytesIn += data.size();
  ByteReader r(data);
  if (data.size() > kMaxPacketBytes)
    r.Fail("packet of " + std::to_string(data.size()) + " bytes exceeds the limit of " +
           std::to_string(kMaxPacketBytes));
  ClientMessage msg;
  while (!c.closing && MessageCodec::DecodeNext(r, msg)) {
    m_stats.messagesIn++;
    std::visit([&](const auto& m) { Dispatch(c, m); }, msg);
  }
  if (!r.ok() && !c.closing) {
    m_stats.malformedPackets++;
    c.malformed++;
    // A handshake that cannot be read is answered and the connection closed: it is no client of ours.
    if (!c.welcomed) Drop(c, ErrorCode::BadHandshake, "malformed handshake: " + r.error());
    LogLine(LogLevel::Warning, "client " + std::to_string(peer) + " (" + c.address + "): malformed packet refused: " + r.error());
    if (c.malformed >= m_settings.maxMalformedPackets)
      Drop(c, ErrorCode::Malformed,
           "disconnected after " + std::to_string(c.malformed) + " malformed packets; last: " + r.error());
  }
  m_packetUs = 0;
  if (c.closing) OnDisconnected(peer);
}

template <class T>
void RoomServer::Dispatch(Client& c, const T& msg) {
  constexpr Operation op = T::kOperation;
  if constexpr (T::kNeeds == Needs::Nothing) {
    if (c.welcomed) return Drop(c, ErrorCode::BadHandshake, "a second Hello on a welcomed connection");
  } else {
    if (!c.welcomed) return Drop(c, ErrorCode::BadHandshake, std::string(T::kRecordName) + " before Hello");
    if constexpr (T::kNeeds == Needs::Lobby) {
      if (c.room) return Refuse(c, op, ErrorCode::NotInLobby, "already in room \"" + c.room->name() + "\"");
    }
    if constexpr (T::kNeeds == Needs::Room || T::kNeeds == Needs::Master) {
      if (!c.room) return Refuse(c, op, ErrorCode::NotInRoom, std::string(T::kRecordName) + " needs a room");
    }
    if constexpr (T::kNeeds == Needs::Master) {
      if (c.room->master() != c.actor)
        return Refuse(c, op, ErrorCode::NotAllowed, std::string("only the master client sends ") + T::kRecordName);
    }
  }
  Handle(c, msg);
}

// ---- sending ----

template <class T>
bool RoomServer::EncodeScratch(const T& msg) {
  m_scratch.Clear();
  std::string why;
  if (MessageCodec::Encode(m_scratch, msg, &why)) return true;
  // Only a fault of the server itself gets here: what it relays passed the same bounds on the way in.
  LogLine(LogLevel::Error, "not sent, out of the protocol's bounds: " + why);
  return false;
}

template <class T>
void RoomServer::SendTo(Client& c, const T& msg) {
  if (EncodeScratch(msg)) SendFrame(c, T::kChannel, m_scratch.data());
}

void RoomServer::SendFrame(Client& c, Channel channel, std::span<const uint8_t> frame) {
  if (c.closing) return;
  m_transport->Send(c.peer, channel, frame);
  m_stats.messagesOut++;
}

template <class T>
void RoomServer::Broadcast(Room& room, const T& msg, const Client* except) {
  if (!EncodeScratch(msg)) return;
  for (const auto& m : room.members()) {
    if (except && m.actor == except->actor) continue;
    if (m.connection) SendFrame(static_cast<Client&>(*m.connection), T::kChannel, m_scratch.data());
  }
}

void RoomServer::Refuse(Client& c, Operation op, ErrorCode code, const std::string& why) {
  RefuseReported(c, op, code, why);
}

bool RoomServer::RefuseReported(Client& c, Operation op, ErrorCode code, const std::string& why) {
  m_stats.refused++;
  m_stats.refusedByOperation[static_cast<size_t>(op)]++;
  m_stats.refusedByCode[static_cast<size_t>(code)]++;
  c.refusals++;
  // Requests that come in streams are logged and answered at the 1st, 2nd, 4th, 8th, ... refusal of a
  // client, so a flood cannot flood the log or the link; the others are answered every time while the
  // client stays within refusalReportsPerSecond, and past it as the streamed ones are.
  const bool streamed = code == ErrorCode::RateLimited || op == Operation::StateUpdate ||
                        op == Operation::TransferOwnership || op == Operation::Rpc;
  const bool withinBudget = !streamed && c.refusalReports.Take(NowUs());
  if (!streamed && !withinBudget && !c.pastRefusalBudget)
    LogLine(LogLevel::Warning, "client " + std::to_string(c.peer) + " (" + c.address + ") passed its refusal budget of " +
                                   std::to_string(m_settings.refusalReportsPerSecond) +
                                   " a second: its refusals are now answered and logged at the 1st, 2nd, 4th, 8th...");
  if (!streamed) c.pastRefusalBudget = !withinBudget;
  const bool report = std::has_single_bit(c.refusals) || withinBudget;
  if (!report) return false;
  std::string who = "client " + std::to_string(c.peer) + (c.room ? " (actor " + std::to_string(c.actor) + " in \"" +
                                                                       c.room->name() + "\")"
                                                                 : "");
  LogLine(LogLevel::Warning, "refused " + std::string(OperationName(op)) + " from " + who + ": " + ErrorCodeName(code) + ": " +
                why + " (" + std::to_string(c.refusals) + " refusals so far)");
  SendTo(c, OperationFailed{static_cast<uint8_t>(op), static_cast<uint8_t>(code), Utf8::Cut(why, kMaxReasonBytes)});
  return true;
}

void RoomServer::Drop(Client& c, ErrorCode code, const std::string& why) {
  if (c.closing) return;
  LogLine(LogLevel::Warning, "dropping client " + std::to_string(c.peer) + " (" + c.address + "): " + ErrorCodeName(code) +
                ": " + why);
  SendTo(c, Refused{static_cast<uint8_t>(code), Utf8::Cut(why, kMaxReasonBytes)});
  m_stats.droppedByCode[static_cast<size_t>(code)]++;
  c.closing = true;
  m_transport->Disconnect(c.peer);
}

void RoomServer::LogLine(LogLevel level, std::string_view line) {
  // Names, room names, levels and reasons in a line come from clients: a newline in a nick name must
  // not forge a second line, nor an escape sequence reach the operator's terminal.
  if (m_worker) m_log.Write(level, Utf8::Printable("worker " + std::to_string(m_worker) + ": " + std::string(line), kMaxLogLineBytes));
  else m_log.Write(level, Utf8::Printable(line, kMaxLogLineBytes));
}

bool RoomServer::CacheTakes(const Room& room, size_t frameBytes) const {
  return room.CacheTakes(static_cast<size_t>(std::max(m_settings.maxCachedEventsPerRoom, 0)),
                         static_cast<size_t>(std::max(m_settings.maxCachedBytesPerRoom, 0)), frameBytes);
}

std::string RoomServer::CacheLimitText(const Room& room) const {
  return "room cache holds " + std::to_string(room.cache().size()) + " events of " +
         std::to_string(room.cacheBytes()) + " bytes (limits " + std::to_string(m_settings.maxCachedEventsPerRoom) +
         " events, " + std::to_string(m_settings.maxCachedBytesPerRoom) + " bytes)";
}

RoomServer::Client* RoomServer::ClientOfActor(Room& room, int32_t actor) {
  Room::Member* m = room.FindMember(actor);
  return m ? static_cast<Client*>(m->connection) : nullptr;
}

// ---- handshake, clock, lobby ----

void RoomServer::Handle(Client& c, const Hello& m) {
  if (m.protocolHash != MessageCodec::ProtocolHash())
    return Drop(c, ErrorCode::ProtocolMismatch,
                "protocol hash " + Hex(m.protocolHash) + " differs from the server's " +
                    Hex(MessageCodec::ProtocolHash()) + ": client and server speak different message tables");
  if (AtClientLimit(c, m.nickName))
    return Drop(c, ErrorCode::ServerFull, "the server holds its limit of " + std::to_string(m_settings.maxClients) +
                                               " clients");
  if (m_admission)
    if (std::string why = m_admission(c.address, m.nickName); !why.empty()) return Drop(c, ErrorCode::Banned, why);
  // Clients with different call catalogues must not share rooms: a call's index would mean another
  // call on the other side. The catalogue's fingerprint is part of the lobby they meet in.
  c.appVersion = m.callsHash ? m.appVersion + " calls " + Hex(m.callsHash) : m.appVersion;
  c.nickName = m.nickName;
  if (m_worker) {
    if (std::string why = AdmitTicket(c, m); !why.empty()) return Drop(c, ErrorCode::BadTicket, why);
  } else if (!m.ticket.empty()) {
    return Drop(c, ErrorCode::BadTicket, "this server is not a room worker: tickets are for workers");
  }
  c.welcomed = true;
  CountWelcomed(c, +1);
  LogLine(LogLevel::Log, "client " + std::to_string(c.peer) + " (" + c.nickName + ") welcomed, version \"" + c.appVersion + "\"");
  SendTo(c, Welcome{ServerTimeMs()});
  // A worker's client came for one room and asks for it next; the lobby is elsewhere.
  if (m_worker) c.roomlessSinceUs = NowUs();
  else EnterLobby(c);
}

void RoomServer::Handle(Client& c, const Ping& m) {
  const uint64_t now = NowUs();
  Pong p;
  p.clientTimeUs = m.clientTimeUs;
  const uint64_t elapsedUs = now - m_startUs;
  p.serverTimeMs = static_cast<int32_t>(static_cast<uint32_t>(m_settings.clockStartMs + elapsedUs / 1000));
  p.serverTimeSubUs = static_cast<uint16_t>(elapsedUs % 1000);
  SendTo(c, p);
}

void RoomServer::EnterLobby(Client& c) {
  auto& lobby = m_lobbies[c.appVersion];
  if (std::find(lobby.members.begin(), lobby.members.end(), c.peer) == lobby.members.end())
    lobby.members.push_back(c.peer);
  SendTo(c, JoinedLobby{});
  std::vector<RoomInfo> listings;
  if (m_isLobby) {
    for (auto& room : m_directory->List(c.appVersion))
      if (room.isVisible) listings.push_back(std::move(room.listing));
  } else {
    for (auto it = m_rooms.lower_bound(KeyOf(c.appVersion, ""));
         it != m_rooms.end() && it->first.first == c.appVersion; ++it)
      if (it->second->isVisible) listings.push_back(it->second->Listing());
  }
  // The whole list, in chunks; the first chunk starts the list afresh.
  RoomList list;
  list.replace = true;
  size_t bytes = 0;
  for (RoomInfo& info : listings) {
    const size_t size = ListingBytes(info);
    if (!list.rooms.empty() && (list.rooms.size() == kMaxRoomsPerMessage || bytes + size > kRoomListChunkBytes)) {
      SendTo(c, list);
      list.rooms.clear();
      list.replace = false;
      bytes = 0;
    }
    list.rooms.push_back(std::move(info));
    bytes += size;
  }
  if (list.replace || !list.rooms.empty()) SendTo(c, list);
}

void RoomServer::MarkListingChanged(const Room& room) {
  if (m_worker) return MarkDirectoryChanged(room);
  m_lobbies[room.appVersion()].changed[room.name()] = room.Listing();
}

void RoomServer::PushLobbyUpdates() {
  for (auto& [version, lobby] : m_lobbies) {
    if (lobby.changed.empty()) continue;
    std::vector<RoomList> lists(1);
    size_t bytes = 0;
    for (auto& [name, info] : lobby.changed) {
      const size_t size = ListingBytes(info);
      if (!lists.back().rooms.empty() &&
          (lists.back().rooms.size() == kMaxRoomsPerMessage || bytes + size > kRoomListChunkBytes)) {
        lists.emplace_back();
        bytes = 0;
      }
      lists.back().rooms.push_back(std::move(info));
      bytes += size;
    }
    lobby.changed.clear();
    for (PeerId peer : lobby.members) {
      auto it = m_clients.find(peer);
      if (it == m_clients.end()) continue;
      for (const auto& l : lists) SendTo(it->second, l);
    }
  }
}

void RoomServer::Handle(Client& c, const SetNickName& m) {
  if (!c.propertyWrites.Take(NowUs()))
    return Refuse(c, Operation::SetNickName, ErrorCode::RateLimited, "too many writes per second");
  c.nickName = m.nickName;
  if (!c.room) return;
  if (Room::Member* me = c.room->FindMember(c.actor)) me->nickName = m.nickName;
  Broadcast(*c.room, NickNameChanged{c.actor, m.nickName}, nullptr);
}

// ---- rooms ----

void RoomServer::Handle(Client& c, const CreateRoom& m) {
  if (m_isLobby) return RedirectCreate(c, m);
  if (m_worker) {
    if (!TakeTicket(c, Operation::CreateRoom, m.name)) return;
    // Published if it is made; if it is refused, the lobby's reservation of the name goes.
    m_directoryChanged.insert(KeyOf(c.appVersion, m.name));
  }
  if (!c.roomEntries.Take(NowUs()))
    return Refuse(c, Operation::CreateRoom, ErrorCode::RateLimited, "too many room entries per second");
  std::string name = m.name;
  if (name.empty()) {
    do name = "Room " + std::to_string(++m_roomsCreated);
    while (m_rooms.count(KeyOf(c.appVersion, name)));
  }
  const RoomKey key = KeyOf(c.appVersion, name);
  if (m_rooms.count(key))
    return Refuse(c, Operation::CreateRoom, ErrorCode::RoomExists, "a room named \"" + name + "\" already exists");
  if (m_draining)
    return Refuse(c, Operation::CreateRoom, ErrorCode::ServerStopping,
                  "the server is draining: it takes no new rooms and stops after the last one");
  if (static_cast<int>(m_rooms.size()) >= m_settings.maxRooms)
    return Refuse(c, Operation::CreateRoom, ErrorCode::TooManyRooms,
                  "the server holds its limit of " + std::to_string(m_settings.maxRooms) + " rooms");
  std::string why;
  if (!ValidKeys(m.roomProperties, why) || !ValidKeys(m.playerProperties, why) || !ValidRules(m.rules, why) ||
      !UniqueLobbyKeys(m.lobbyKeys, why))
    return Refuse(c, Operation::CreateRoom, ErrorCode::Malformed, why);
  Properties roomTable, playerTable;
  if (!MergedFits({}, m.roomProperties, kMaxRoomPropertyBytes, roomTable, why) ||
      !MergedFits({}, m.playerProperties, kMaxPlayerPropertyBytes, playerTable, why))
    return Refuse(c, Operation::CreateRoom, ErrorCode::NotAllowed, why);
  auto room = std::make_unique<Room>(name, c.appVersion);
  room->maxPlayers = m.maxPlayers;
  room->isOpen = m.isOpen;
  room->isVisible = m.isVisible;
  room->lobbyKeys = m.lobbyKeys;
  room->rules = m.rules;
  room->createdOrder = ++m_roomsCreated;
  room->createdUs = NowUs();
  Room::Merge(room->properties(), m.roomProperties);
  Room& r = *room;
  m_rooms[key] = std::move(room);
  m_stats.rooms = static_cast<int>(m_rooms.size());
  LogLine(LogLevel::Log, "room \"" + name + "\" created by client " + std::to_string(c.peer) + " (" + c.nickName + "), version \"" +
            c.appVersion + "\", limit " + std::to_string(m.maxPlayers));
  EnterRoom(c, r, m.playerProperties);
}

void RoomServer::Handle(Client& c, const JoinRoom& m) {
  if (m_isLobby) return RedirectJoin(c, m);
  if (m_worker && !TakeTicket(c, Operation::JoinRoom, m.name)) return;
  if (!c.roomEntries.Take(NowUs()))
    return Refuse(c, Operation::JoinRoom, ErrorCode::RateLimited, "too many room entries per second");
  auto it = m_rooms.find(KeyOf(c.appVersion, m.name));
  if (it == m_rooms.end())
    return Refuse(c, Operation::JoinRoom, ErrorCode::RoomNotFound, "no room named \"" + m.name + "\"");
  Room& room = *it->second;
  if (!room.isOpen) return Refuse(c, Operation::JoinRoom, ErrorCode::RoomClosed, "room \"" + m.name + "\" is closed");
  if (room.IsFull())
    return Refuse(c, Operation::JoinRoom, ErrorCode::RoomFull,
                  "room \"" + m.name + "\" is full (" + std::to_string(room.members().size()) + " players)");
  std::string why;
  if (!ValidKeys(m.playerProperties, why)) return Refuse(c, Operation::JoinRoom, ErrorCode::Malformed, why);
  if (Properties table; !MergedFits({}, m.playerProperties, kMaxPlayerPropertyBytes, table, why) ||
                        !MayEnterWith(room.rules, m.playerProperties, why))
    return Refuse(c, Operation::JoinRoom, ErrorCode::NotAllowed, why);
  EnterRoom(c, room, m.playerProperties);
}

void RoomServer::Handle(Client& c, const JoinRandomRoom& m) {
  if (m_isLobby) return RedirectRandomJoin(c, m);
  if (m_worker)
    return Refuse(c, Operation::JoinRandomRoom, ErrorCode::NotAllowed,
                  "random joins are made in the lobby; this is room worker " + std::to_string(m_worker));
  if (!c.roomEntries.Take(NowUs()))
    return Refuse(c, Operation::JoinRandomRoom, ErrorCode::RateLimited, "too many room entries per second");
  Room* best = nullptr;
  for (auto it = m_rooms.lower_bound(KeyOf(c.appVersion, "")); it != m_rooms.end() && it->first.first == c.appVersion;
       ++it) {
    Room& room = *it->second;
    if (!room.isOpen || !room.isVisible || room.IsFull()) continue;
    if (m.maxPlayers != 0 && room.maxPlayers != m.maxPlayers) continue;
    bool matches = std::all_of(m.filter.begin(), m.filter.end(), [&](const Property& f) {
      const Value* v = Room::Find(room.properties(), f.key);
      return v && *v == f.value;
    });
    if (matches && (!best || room.createdOrder < best->createdOrder)) best = &room;
  }
  if (!best)
    return Refuse(c, Operation::JoinRandomRoom, ErrorCode::NoMatchFound,
                  "no open, visible room with a free slot matches");
  std::string why;
  if (!ValidKeys(m.playerProperties, why)) return Refuse(c, Operation::JoinRandomRoom, ErrorCode::Malformed, why);
  if (Properties table; !MergedFits({}, m.playerProperties, kMaxPlayerPropertyBytes, table, why) ||
                        !MayEnterWith(best->rules, m.playerProperties, why))
    return Refuse(c, Operation::JoinRandomRoom, ErrorCode::NotAllowed, why);
  EnterRoom(c, *best, m.playerProperties);
}

void RoomServer::EnterRoom(Client& c, Room& room, const Properties& playerProperties) {
  std::erase(m_lobbies[c.appVersion].members, c.peer);
  Room::Member& member = room.AddMember(c.peer, c.nickName, playerProperties);
  member.connection = &c;
  c.roomlessSinceUs = 0;
  const int32_t actor = member.actor;
  c.room = &room;
  c.actor = actor;

  JoinedRoom joined;
  joined.name = room.name();
  joined.actor = actor;
  joined.masterActor = room.master();
  joined.maxPlayers = room.maxPlayers;
  joined.isOpen = room.isOpen;
  joined.isVisible = room.isVisible;
  joined.roomProperties = room.properties();
  joined.lobbyKeys = room.lobbyKeys;
  joined.level = room.level;
  joined.rules = room.rules;
  for (const auto& m : room.members()) joined.players.push_back({m.actor, m.nickName, m.properties});
  SendTo(c, joined);
  Broadcast(room, PlayerJoined{joined.players.back()}, &c);

  // The room's history, in order, then the owners that changed since each entity was announced.
  for (const auto& e : room.cache()) SendFrame(c, Channel::Reliable, e.frame);
  std::vector<std::pair<int32_t, int32_t>> changed;
  for (const auto& [id, v] : room.views())
    if (v.owner != v.initialOwner) changed.emplace_back(id, v.owner);
  std::sort(changed.begin(), changed.end());
  for (auto [id, owner] : changed) SendTo(c, OwnershipChanged{0, id, owner});

  MarkListingChanged(room);
  LogLine(LogLevel::Log, "client " + std::to_string(c.peer) + " (" + c.nickName + ") entered room \"" + room.name() +
            "\" as actor " + std::to_string(actor) + " (" + std::to_string(room.members().size()) + " players)");
}

void RoomServer::DestroyInstantiation(Room& room, int32_t firstViewId, int32_t sender, const Client* except) {
  Broadcast(room, DestroyEvent{sender, firstViewId}, except);
  room.RemoveInstantiation(firstViewId);
}

void RoomServer::LeaveCurrentRoom(Client& c, bool backToLobby) {
  Room& room = *c.room;
  const int32_t actor = c.actor;
  // The leaver's own entities go everywhere, and with them what the cache holds of them. A stored call
  // stays while the entity it was sent through exists: what the leaver said through scene views
  // (the match manager's "the match is over") and room objects still reaches later arrivals.
  for (int32_t id : room.PlayerOwnedInstantiationsOf(actor)) DestroyInstantiation(room, id, 0, &c);
  room.RemoveMember(actor);
  c.room = nullptr;
  c.actor = 0;
  std::vector<int32_t> orphaned;
  for (auto& [id, v] : room.views())
    if (v.owner == actor) orphaned.push_back(id);
  std::sort(orphaned.begin(), orphaned.end());
  for (int32_t id : orphaned) {
    room.SetOwner(id, 0);
    Broadcast(room, OwnershipChanged{0, id, 0}, nullptr);
  }
  Broadcast(room, PlayerLeft{actor}, nullptr);
  if (room.master() == actor) {
    const int32_t next = room.NextMasterAfter(actor);
    room.SetMaster(next);
    if (next) {
      Broadcast(room, MasterChanged{next}, nullptr);
      LogLine(LogLevel::Log, "room \"" + room.name() + "\": master client is now actor " + std::to_string(next));
    }
  }
  LogLine(LogLevel::Log, "client " + std::to_string(c.peer) + " (" + c.nickName + ") left room \"" + room.name() + "\"");
  if (room.members().empty()) {
    RoomInfo gone = room.Listing();
    gone.removed = true;
    gone.playerCount = 0;
    m_lobbies[room.appVersion()].changed[room.name()] = gone;
    LogLine(LogLevel::Log, "room \"" + room.name() + "\" closed: last player left");
    if (m_worker) m_directoryChanged.insert(KeyOf(room.appVersion(), room.name()));
    m_rooms.erase(KeyOf(room.appVersion(), room.name()));
    m_stats.rooms = static_cast<int>(m_rooms.size());
  } else {
    MarkListingChanged(room);
  }
  if (backToLobby) {
    SendTo(c, LeftRoom{});
    // A worker's client goes back to the lobby by itself; till it does, it holds no room here.
    if (m_worker) c.roomlessSinceUs = NowUs();
    else EnterLobby(c);
  }
}

void RoomServer::Handle(Client& c, const LeaveRoom&) { LeaveCurrentRoom(c, true); }

void RoomServer::Handle(Client& c, const SetRoomProperties& m) {
  if (!c.propertyWrites.Take(NowUs()))
    return Refuse(c, Operation::SetRoomProperties, ErrorCode::RateLimited, "too many property writes per second");
  std::string why;
  if (!ValidKeys(m.properties, why)) return Refuse(c, Operation::SetRoomProperties, ErrorCode::Malformed, why);
  Room& room = *c.room;
  // Refused whole, before anyone hears of it, so that every table always fits a JoinedRoom; the writer,
  // which changed its copy at once, gets the real values back.
  for (const auto& p : m.properties)
    if (!MayWrite(room.rules, c.actor, room.master(), 0, p.key)) {
      if (RefuseReported(c, Operation::SetRoomProperties, ErrorCode::NotAllowed,
                 "room key \"" + p.key + "\" is not actor " + std::to_string(c.actor) + "'s to set"))
        SendTo(c, RoomPropertiesChanged{0, CurrentValues(room.properties(), m.properties)});
      return;
    }
  Properties merged;
  if (!MergedFits(room.properties(), m.properties, kMaxRoomPropertyBytes, merged, why)) {
    if (RefuseReported(c, Operation::SetRoomProperties, ErrorCode::NotAllowed, why))
      SendTo(c, RoomPropertiesChanged{0, CurrentValues(room.properties(), m.properties)});
    return;
  }
  room.properties() = std::move(merged);
  Broadcast(room, RoomPropertiesChanged{c.actor, m.properties}, nullptr);
  if (m_worker) MarkDirectoryChanged(room);  // random joins filter on the whole table
  for (const auto& p : m.properties)
    if (std::find(room.lobbyKeys.begin(), room.lobbyKeys.end(), p.key) != room.lobbyKeys.end()) {
      MarkListingChanged(room);
      break;
    }
}

void RoomServer::Handle(Client& c, const SetPlayerProperties& m) {
  if (!c.propertyWrites.Take(NowUs()))
    return Refuse(c, Operation::SetPlayerProperties, ErrorCode::RateLimited, "too many property writes per second");
  std::string why;
  if (!ValidKeys(m.properties, why)) return Refuse(c, Operation::SetPlayerProperties, ErrorCode::Malformed, why);
  Room::Member* target = c.room->FindMember(m.actor);
  if (!target)
    return Refuse(c, Operation::SetPlayerProperties, ErrorCode::NotAllowed,
                  "actor " + std::to_string(m.actor) + " is not in the room");
  for (const auto& p : m.properties)
    if (!MayWrite(c.room->rules, c.actor, c.room->master(), m.actor, p.key)) {
      if (RefuseReported(c, Operation::SetPlayerProperties, ErrorCode::NotAllowed,
                 "player key \"" + p.key + "\" of actor " + std::to_string(m.actor) + " is not actor " +
                     std::to_string(c.actor) + "'s to set"))
        SendTo(c, PlayerPropertiesChanged{0, m.actor, CurrentValues(target->properties, m.properties)});
      return;
    }
  Properties merged;
  if (!MergedFits(target->properties, m.properties, kMaxPlayerPropertyBytes, merged, why)) {
    if (RefuseReported(c, Operation::SetPlayerProperties, ErrorCode::NotAllowed, why))
      SendTo(c, PlayerPropertiesChanged{0, m.actor, CurrentValues(target->properties, m.properties)});
    return;
  }
  target->properties = std::move(merged);
  Broadcast(*c.room, PlayerPropertiesChanged{c.actor, m.actor, m.properties}, nullptr);
}

// Master only (the lists say so; Dispatch checks it).
void RoomServer::Handle(Client& c, const SetRoomOptions& m) {
  Room& room = *c.room;
  if (!c.propertyWrites.Take(NowUs()))
    return Refuse(c, Operation::SetRoomOptions, ErrorCode::RateLimited, "too many writes per second");
  room.isOpen = m.isOpen;
  room.isVisible = m.isVisible;
  Broadcast(room, RoomOptionsChanged{m.isOpen, m.isVisible}, nullptr);
  MarkListingChanged(room);
}

void RoomServer::Handle(Client& c, const SetLevel& m) {
  Room& room = *c.room;
  if (!c.propertyWrites.Take(NowUs()))
    return Refuse(c, Operation::SetLevel, ErrorCode::RateLimited, "too many writes per second");
  room.level = m.level;
  room.ClearForNewLevel();
  Broadcast(room, LevelChanged{c.actor, m.level}, &c);
  LogLine(LogLevel::Log, "room \"" + room.name() + "\" loads level \"" + m.level + "\"");
}

void RoomServer::Handle(Client& c, const AddProperty& m) {
  if (!c.propertyWrites.Take(NowUs()))
    return Refuse(c, Operation::AddProperty, ErrorCode::RateLimited, "too many property writes per second");
  Room& room = *c.room;
  if (m.key.empty()) return Refuse(c, Operation::AddProperty, ErrorCode::Malformed, "property keys must not be empty");
  Room::Member* target = m.actor != 0 ? room.FindMember(m.actor) : nullptr;
  if (m.actor != 0 && !target)
    return Refuse(c, Operation::AddProperty, ErrorCode::NotAllowed,
                       "actor " + std::to_string(m.actor) + " is not in the room");
  if (!MayWrite(room.rules, c.actor, room.master(), m.actor, m.key, m.delta))
    return Refuse(c, Operation::AddProperty, ErrorCode::NotAllowed,
                       (m.actor ? "player key \"" : "room key \"") + m.key + "\" may not be changed by actor " +
                           std::to_string(c.actor) + " adding " + std::to_string(m.delta));
  Properties& table = target ? target->properties : room.properties();
  const Value* current = FindProperty(table, m.key);
  const int32_t* now = current ? current->tryGet<int32_t>() : nullptr;
  if (current && !now)
    return Refuse(c, Operation::AddProperty, ErrorCode::NotAllowed,
                       "\"" + m.key + "\" holds a " + ValueTypeName(current->type()) + ", not an int");
  const int64_t sum = int64_t{now ? *now : 0} + m.delta;
  if (sum < INT32_MIN || sum > INT32_MAX)
    return Refuse(c, Operation::AddProperty, ErrorCode::NotAllowed,
                       "adding " + std::to_string(m.delta) + " to \"" + m.key + "\" would pass the int range");
  const Properties change{{m.key, Value(static_cast<int32_t>(sum))}};
  Properties merged;
  std::string why;
  if (!MergedFits(table, change, target ? kMaxPlayerPropertyBytes : kMaxRoomPropertyBytes, merged, why))
    return Refuse(c, Operation::AddProperty, ErrorCode::NotAllowed, why);
  table = std::move(merged);
  Broadcast(room, PropertyAdded{c.actor, m.requestId, m.actor, m.key, m.delta, static_cast<int32_t>(sum)}, nullptr);
  if (!target && m_worker) MarkDirectoryChanged(room);
  if (!target && std::find(room.lobbyKeys.begin(), room.lobbyKeys.end(), m.key) != room.lobbyKeys.end())
    MarkListingChanged(room);
}

void RoomServer::Handle(Client& c, const SetMasterClient& m) {
  Room& room = *c.room;
  if (!room.FindMember(m.actor))
    return Refuse(c, Operation::SetMasterClient, ErrorCode::NotAllowed,
                       "actor " + std::to_string(m.actor) + " is not in the room");
  if (m.actor == c.actor) return;
  room.SetMaster(m.actor);
  Broadcast(room, MasterChanged{m.actor}, nullptr);
  LogLine(LogLevel::Log, "room \"" + room.name() + "\": actor " + std::to_string(c.actor) +
                             " handed the master client role to actor " + std::to_string(m.actor));
}

// ---- relay ----

void RoomServer::Handle(Client& c, const Rpc& m) {
  if (!c.calls.Take(NowUs())) return Refuse(c, Operation::Rpc, ErrorCode::RateLimited, "too many calls per second");
  if (m.target >= kMessageTargetCount)
    return Refuse(c, Operation::Rpc, ErrorCode::Malformed, "unknown target group " + std::to_string(m.target));
  Room& room = *c.room;
  if (!room.FindView(m.viewId))
    return Refuse(c, Operation::Rpc, ErrorCode::UnknownView,
                  "call \"" + CallLabel(m) + "\" on view " + std::to_string(m.viewId) + ", which does not exist");
  const auto target = static_cast<MessageTarget>(m.target);
  if (!EncodeScratch(RpcEvent{c.actor, m.viewId, m.method, m.args, m.call}))
    return Refuse(c, Operation::Rpc, ErrorCode::Malformed, "call \"" + CallLabel(m) + "\" does not fit a frame");
  if (target == MessageTarget::AllBuffered || target == MessageTarget::OthersBuffered ||
      target == MessageTarget::AllBufferedViaServer) {
    if (!CacheTakes(room, m_scratch.size())) {
      std::vector<uint8_t> frame = m_scratch.data();  // Refuse reuses the scratch writer
      Refuse(c, Operation::Rpc, ErrorCode::CacheFull,
             CacheLimitText(room) + "; \"" + CallLabel(m) + "\" was relayed but not stored");
      m_scratch.data() = std::move(frame);
    } else {
      room.Cache({Room::CachedEvent::Kind::Call, m.viewId, c.actor, m_scratch.data()});
    }
  }
  if (target == MessageTarget::MasterClient) {
    if (room.master() == c.actor) return;  // the sender ran it itself
    if (Client* master = ClientOfActor(room, room.master())) SendFrame(*master, Channel::Reliable, m_scratch.data());
    return;
  }
  // All and AllBuffered as well: the sender has run the call before sending it. Through the
  // server, the sender gets its own call back in the room's order.
  const bool echo = target == MessageTarget::AllBufferedViaServer;
  for (const auto& member : room.members()) {
    if (member.actor == c.actor && !echo) continue;
    if (member.connection) SendFrame(static_cast<Client&>(*member.connection), Channel::Reliable, m_scratch.data());
  }
}

void RoomServer::Handle(Client& c, const Instantiate& m) {
  if (!c.calls.Take(NowUs()))
    return Refuse(c, Operation::Instantiate, ErrorCode::RateLimited, "too many calls per second");
  Room& room = *c.room;
  const int32_t first = m.firstViewId;
  // In 64 bits: ids near INT32_MAX must not wrap past the end of the sender's range.
  const int64_t rangeStart = int64_t{c.actor} * kViewsPerActor;
  const int64_t last = int64_t{first} + m.viewCount - 1;
  if (m.viewCount == 0 || first <= rangeStart || last >= rangeStart + kViewsPerActor)
    return Refuse(c, Operation::Instantiate, ErrorCode::NotAllowed,
                  "view ids " + std::to_string(first) + ".." + std::to_string(last) +
                      " are outside actor " + std::to_string(c.actor) + "'s range");
  if (m.roomOwned && room.master() != c.actor)
    return Refuse(c, Operation::Instantiate, ErrorCode::NotAllowed,
                  "only the master client instantiates room objects (\"" + m.templateName + "\")");
  InstantiateEvent e;
  e.sender = c.actor;
  e.owner = m.roomOwned ? 0 : c.actor;
  e.firstViewId = first;
  e.viewCount = m.viewCount;
  e.templateName = m.templateName;
  e.position = m.position;
  e.rotation = m.rotation;
  if (!EncodeScratch(e)) return;
  if (!CacheTakes(room, m_scratch.size()))
    return Refuse(c, Operation::Instantiate, ErrorCode::CacheFull,
                  CacheLimitText(room) + "; \"" + m.templateName + "\" was not instantiated for the others");
  if (!room.AddInstantiation({first, m.viewCount, c.actor, m.roomOwned}))
    return Refuse(c, Operation::Instantiate, ErrorCode::NotAllowed,
                  "view id " + std::to_string(first) + " is already in use");
  room.Cache({Room::CachedEvent::Kind::Instantiation, first, c.actor, m_scratch.data()});
  for (const auto& member : room.members()) {
    if (member.actor == c.actor) continue;
    if (member.connection) SendFrame(static_cast<Client&>(*member.connection), Channel::Reliable, m_scratch.data());
  }
}

void RoomServer::Handle(Client& c, const Destroy& m) {
  if (!c.calls.Take(NowUs())) return Refuse(c, Operation::Destroy, ErrorCode::RateLimited, "too many calls per second");
  Room& room = *c.room;
  if (!room.FindInstantiation(m.viewId))
    return Refuse(c, Operation::Destroy, ErrorCode::UnknownView,
                  "view " + std::to_string(m.viewId) + " is not an instantiated entity");
  const int32_t owner = room.OwnerOf(m.viewId);
  if (!(owner == c.actor || (owner == 0 && room.master() == c.actor)))
    return Refuse(c, Operation::Destroy, ErrorCode::NotAllowed,
                  "actor " + std::to_string(c.actor) + " may not destroy view " + std::to_string(m.viewId) +
                      (owner ? ", owned by actor " + std::to_string(owner) : ", a room object (master only)"));
  DestroyInstantiation(room, m.viewId, c.actor, &c);
}

void RoomServer::Handle(Client& c, const DestroyPlayerObjects& m) {
  if (!c.calls.Take(NowUs()))
    return Refuse(c, Operation::DestroyPlayerObjects, ErrorCode::RateLimited, "too many calls per second");
  Room& room = *c.room;
  if (m.actor != c.actor && room.master() != c.actor)
    return Refuse(c, Operation::DestroyPlayerObjects, ErrorCode::NotAllowed,
                  "actor " + std::to_string(c.actor) + " may not destroy actor " + std::to_string(m.actor) +
                      "'s entities (only its own, or any as master client)");
  for (int32_t id : room.PlayerOwnedInstantiationsOf(m.actor)) DestroyInstantiation(room, id, c.actor, &c);
}

void RoomServer::Handle(Client& c, const RemoveRpcs& m) {
  if (!c.calls.Take(NowUs()))
    return Refuse(c, Operation::RemoveRpcs, ErrorCode::RateLimited, "too many calls per second");
  Room& room = *c.room;
  if (!room.FindView(m.viewId))
    return Refuse(c, Operation::RemoveRpcs, ErrorCode::UnknownView, "view " + std::to_string(m.viewId) + " does not exist");
  const int32_t owner = room.OwnerOf(m.viewId);
  if (owner != c.actor && room.master() != c.actor)
    return Refuse(c, Operation::RemoveRpcs, ErrorCode::NotAllowed,
                  "only the owner or the master client removes the stored calls of view " + std::to_string(m.viewId));
  room.RemoveCachedCalls(m.viewId);
}

void RoomServer::Handle(Client& c, const TransferOwnership& m) {
  if (!c.calls.Take(NowUs()))
    return Refuse(c, Operation::TransferOwnership, ErrorCode::RateLimited, "too many calls per second");
  Room& room = *c.room;
  Room::View* view = room.FindView(m.viewId);
  if (!view)
    return Refuse(c, Operation::TransferOwnership, ErrorCode::UnknownView,
                  "view " + std::to_string(m.viewId) + " does not exist");
  if (m.newOwner != 0 && !room.FindMember(m.newOwner))
    return Refuse(c, Operation::TransferOwnership, ErrorCode::NotAllowed,
                  "actor " + std::to_string(m.newOwner) + " is not in the room");
  if (view->owner == m.newOwner) return;  // already so: every peer running the same handler agrees
  const bool allowed = view->owner == c.actor || (view->owner == 0 && room.master() == c.actor);
  if (!allowed) {
    // The sender changed its copy at once; put it back to the real owner.
    const int32_t owner = view->owner;
    SendTo(c, OwnershipChanged{0, m.viewId, owner});
    return Refuse(c, Operation::TransferOwnership, ErrorCode::NotAllowed,
                  "actor " + std::to_string(c.actor) + " may not give away view " + std::to_string(m.viewId) +
                      (owner ? ", owned by actor " + std::to_string(owner) : ", a room view (master only)"));
  }
  view->owner = m.newOwner;
  Broadcast(room, OwnershipChanged{c.actor, m.viewId, m.newOwner}, nullptr);
}

void RoomServer::Handle(Client& c, const StateUpdate& m) {
  if (!c.states.Take(NowUs()))
    return Refuse(c, Operation::StateUpdate, ErrorCode::RateLimited, "too many state updates per second");
  Room& room = *c.room;
  Room::View* view = room.FindView(m.viewId);
  if (!view)
    return Refuse(c, Operation::StateUpdate, ErrorCode::UnknownView, "view " + std::to_string(m.viewId) + " does not exist");
  if (!(view->owner == c.actor || (view->owner == 0 && room.master() == c.actor)))
    return Refuse(c, Operation::StateUpdate, ErrorCode::NotAllowed,
                  "actor " + std::to_string(c.actor) + " does not own view " + std::to_string(m.viewId) +
                      " and may not stream its state");
  if (!EncodeScratch(StateEvent{m.viewId, static_cast<uint16_t>(m.sequence), m.data})) return;
  for (const auto& member : room.members()) {
    if (member.actor == c.actor || !member.connection) continue;
    auto& to = static_cast<Client&>(*member.connection);
    if (to.closing) continue;
    m_transport->SendStream(to.peer, static_cast<uint32_t>(m.viewId), m_scratch.data());
    m_stats.messagesOut++;
  }
}

}  // namespace sk::server

namespace sk::server {
// The lobby's part (RoomServerLobby.cpp) sends through the same template.
template void RoomServer::SendTo<net::RoomRedirect>(Client&, const net::RoomRedirect&);
}  // namespace sk::server
