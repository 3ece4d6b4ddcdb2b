// NetClient: connection life cycle, lobby and room state, dispatch of what the server sends, and
// the sending side of calls, instantiations, transfers and state streams.
#include "platform/net/client/NetClient.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <typeinfo>

#include "platform/core/SteadyClock.h"
#include "platform/core/Utf8.h"
#include "platform/net/transport/EnetClientTransport.h"
#include "platform/net/transport/LoopbackNetwork.h"

namespace sk {

using namespace sk::net;

namespace {

std::string DescribeArgs(const std::vector<Value>& args) {
  std::string s = "(";
  for (size_t i = 0; i < args.size(); ++i) s += (i ? ", " : "") + std::string(ValueTypeName(args[i].type()));
  return s + ")";
}

constexpr uint64_t kPingIntervalUs = 1'000'000;
// Nothing from the server for this long while connected (it answers a ping every second): it is gone.
constexpr uint64_t kServerSilenceUs = 20'000'000;
constexpr int kInitialPings = 5;
// On the way to a room worker or back to the lobby, nothing heard (no connection, no welcome) for
// this long: the other end is not coming. The server's own bound on a handshake.
constexpr uint64_t kHopSilenceUs = 5'000'000;

}  // namespace

NetClient::NetClient(Runtime& runtime) : m_runtime(runtime), m_now(SteadyMicros) {
  m_local = std::make_unique<NetPlayer>(*this, 0, "", true);
  runtime.AddPhaseListener(FramePhase::Network, this);
  runtime.AddPhaseListener(FramePhase::EndOfFrame, this);
}

NetClient::~NetClient() {
  if (m_transport) m_transport->Disconnect();
}

NetClient* NetClient::Current() {
  Runtime* r = Runtime::current();
  return r ? r->FindService<NetClient>() : nullptr;
}

void NetClient::LogLine(LogLevel level, std::string_view line) {
  // Room names, nick names, call and template names and the server's reasons come off the network: a
  // control character in one must not forge a log line or reach a terminal.
  m_runtime.log().Write(level, Utf8::Printable(line, kMaxLogLineBytes));
}

void NetClient::SetEndpoint(std::function<std::unique_ptr<ClientTransport>(std::string&)> factory) {
  m_endpoint = std::move(factory);
}

void NetClient::UseLoopback(LoopbackNetwork& network, const std::string& name, const std::string& host) {
  m_endpoint = [&network, name, host](std::string&) { return network.Connect(name, host); };
  m_workerEndpoint = [&network, host](const std::string& address, std::string&) { return network.Connect(address, host); };
}

void NetClient::UseServer(const std::string& host, uint16_t port) {
  m_endpoint = [host, port](std::string& error) -> std::unique_ptr<ClientTransport> {
    return EnetClientTransport::Create(host, port, error);
  };
  // "host:port", or ":port" on the host the lobby was reached at.
  m_workerEndpoint = [host](const std::string& address, std::string& error) -> std::unique_ptr<ClientTransport> {
    const size_t colon = address.rfind(':');
    const std::string portText = colon == std::string::npos ? "" : address.substr(colon + 1);
    char* end = nullptr;
    const unsigned long port = std::strtoul(portText.c_str(), &end, 10);
    if (portText.empty() || *end != 0 || port == 0 || port > 65535) {
      error = "the room worker's address \"" + address + "\" is not host:port";
      return nullptr;
    }
    const std::string workerHost = colon == 0 ? host : address.substr(0, colon);
    return EnetClientTransport::Create(workerHost, static_cast<uint16_t>(port), error);
  };
}

void NetClient::SetClock(std::function<uint64_t()> nowUs) { m_now = std::move(nowUs); }

// ---- connection ----

bool NetClient::Connect(const std::string& appVersion) {
  if (m_state == State::Disconnecting) ConnectionLost(kClientDisconnectReason);
  if (m_state != State::Disconnected) {
    LogLine(LogLevel::Warning, "NetClient::Connect: already " + std::string(StateName()));
    return false;
  }
  if (!m_endpoint) {
    LogLine(LogLevel::Error, "NetClient::Connect: no room server configured (UseServer or UseLoopback first)");
    return false;
  }
  std::string error;
  m_transport = m_endpoint(error);
  if (!m_transport) {
    LogLine(LogLevel::Error, "NetClient::Connect: " + (error.empty() ? std::string("no transport") : error));
    return false;
  }
  m_appVersion = appVersion;
  m_disconnectReason.clear();
  m_state = State::Connecting;
  m_hop = Hop::None;
  m_onWorker = false;
  m_failureInLobby.reset();
  m_refusedCode = ErrorCode::None;
  m_roomLostReason.clear();
  m_haveClock = false;
  m_bestRoundTripUs = UINT64_MAX;
  m_pingsSent = 0;
  return true;
}

void NetClient::Disconnect() {
  if (m_state == State::Disconnected || m_state == State::Disconnecting) return;
  if (m_transport) m_transport->Disconnect();
  m_state = State::Disconnecting;  // finished at the next Network phase
  // Nor on the way between the lobby and a worker any more: not connected, so the menu connects anew.
  m_hop = Hop::None;
}

const char* NetClient::StateName() const {
  switch (m_state) {
    case State::Disconnected: return "Disconnected";
    case State::Connecting: return "Connecting";
    case State::InitializingApplication: return "InitializingApplication";
    case State::Connected: return "Connected";
    case State::Disconnecting: return "Disconnecting";
  }
  return "?";
}

void NetClient::ConnectionLost(const std::string& reason) {
  const bool wasInRoom = m_inRoom;
  m_transport.reset();
  m_incoming.clear();
  m_state = State::Disconnected;
  m_hop = Hop::None;
  m_onWorker = false;
  m_ticket.clear();
  m_failureInLobby.reset();
  m_inLobby = false;
  m_roomList.clear();
  if (m_disconnectReason.empty()) m_disconnectReason = reason;
  if (wasInRoom) {
    ClearRoom();
    Notify([](NetCallbacks& c) { c.LeftRoom(); });
  }
  LogLine(LogLevel::Log, "room service: disconnected: " + m_disconnectReason);
  const std::string why = m_disconnectReason;
  Notify([&](NetCallbacks& c) { c.Disconnected(why); });
}

template <class T>
bool NetClient::Send(const T& msg) {
  if (!m_transport) return false;
  m_out.Clear();
  // The server drops a whole packet it cannot read (and, after a few, the client), so what its
  // decoder would refuse — a name past the length limit, too many keys, a NaN — is not sent at all.
  std::string why;
  if (!MessageCodec::Encode(m_out, msg, &why)) {
    LogLine(LogLevel::Error, "room service: request not sent: " + why);
    return false;
  }
  m_transport->Send(T::kChannel, m_out.data());
  return true;
}

void NetClient::OnPhase(FramePhase phase) {
  if (phase == FramePhase::Network) {
    if (m_state == State::Disconnecting) {
      ConnectionLost(kClientDisconnectReason);
      return;
    }
    Receive();
    if (m_state == State::Connected && m_transport && NowUs() - m_lastHeardUs > kServerSilenceUs) {
      if (m_onWorker && m_inRoom)
        return RoomWorkerLost("the room's worker stopped answering (nothing heard for " +
                              std::to_string(kServerSilenceUs / 1'000'000) + " s)");
      ConnectionLost("the room server stopped answering (nothing heard for " +
                     std::to_string(kServerSilenceUs / 1'000'000) + " s)");
      return;
    }
    // (What has arrived but waits for a level load has been heard.)
    if (m_hop != Hop::None && m_transport && m_incoming.empty() && NowUs() - m_lastHeardUs > kHopSilenceUs)
      return HopTimedOut();
    ProcessIncoming();
    return;
  }
  if (phase == FramePhase::EndOfFrame && m_transport) {
    if (m_state == State::Connected) {
      const uint64_t now = NowUs();
      if (m_pingsSent < kInitialPings || now - m_lastPingUs >= kPingIntervalUs) SendPing();
      SendStates();
    }
    m_transport->Flush();
  }
}

void NetClient::Receive() {
  if (!m_transport) return;
  bool lost = false;
  ClientTransport* polled = m_transport.get();
  m_transport->Poll(0, [&](const TransportEvent& e) {
    switch (e.type) {
      case TransportEvent::Type::Connected:
        m_lastHeardUs = NowUs();
        m_state = State::InitializingApplication;
        // A worker's ticket names the player as the lobby knew it; a change made since follows the welcome.
        m_helloNickName = m_hop == Hop::None ? m_local->m_nickName : m_serverNickName;
        m_serverNickName = m_helloNickName;
        Send(Hello{MessageCodec::ProtocolHash(), m_appVersion, m_helloNickName, m_callsHash,
                   m_onWorker ? m_ticket : std::vector<uint8_t>{}});
        m_transport->Flush();
        break;
      case TransportEvent::Type::Disconnected: lost = true; break;
      case TransportEvent::Type::Received: {
        m_lastHeardUs = NowUs();
        ByteReader r(e.data);
        ServerMessage m;
        while (MessageCodec::DecodeNext(r, m)) m_incoming.push_back(std::move(m));
        if (!r.ok()) LogLine(LogLevel::Error, "room service: malformed packet from the server dropped: " + r.error());
        break;
      }
    }
  });
  if (lost) {
    // What arrived before the link went (a refusal's reason) is handled first.
    ProcessIncoming();
    // A redirect or the way back to the lobby handled meanwhile replaced the link that went.
    if (m_transport.get() != polled && m_transport) return;
    // On the way into a room on a worker that could not be reached or refused the ticket: the lobby
    // is still there, so back to it, where the entry is told as failed.
    if (m_onWorker && !m_inRoom && m_transport) {
      const ErrorCode code = m_refusedCode != ErrorCode::None ? m_refusedCode : ErrorCode::TimedOut;
      const std::string why = m_disconnectReason.empty() ? "the room worker could not be reached" : m_disconnectReason;
      m_disconnectReason.clear();
      m_refusedCode = ErrorCode::None;
      m_failureInLobby = Failure{m_entryOperation, code, why};
      LogLine(LogLevel::Warning, "room service: back to the lobby: " + why);
      BackToLobby();
      return;
    }
    // In a room on a worker whose link went without a word (no refusal: not kicked, not the service
    // stopping): the room is lost, the lobby may well be there.
    if (m_onWorker && m_inRoom && m_transport && m_refusedCode == ErrorCode::None)
      return RoomWorkerLost("the connection to the room's worker was lost");
    ConnectionLost(m_state == State::Connecting ? "the room server could not be reached"
                                                : "the connection to the room server was lost");
  }
}

void NetClient::ProcessIncoming() {
  while (!m_incoming.empty() && m_transport) {
    // Calls and entities wait while a level loads, so none reach the old level.
    if (m_runtime.sceneLoadPending()) return;
    ServerMessage m = std::move(m_incoming.front());
    m_incoming.pop_front();
    std::visit([this](const auto& msg) { Handle(msg); }, m);
  }
}

namespace {

// Whether a component's class implements `Interface`, found out once per class: a failing
// cross-cast searches the whole class hierarchy, and the client asks it of every component of the
// scene for each notification (a room of soldiers has thousands) and of each component of a view
// for each state update.
template <class Interface>
bool ClassImplements(Component* c) {
  thread_local std::unordered_map<const std::type_info*, bool> known;
  const std::type_info* type = &typeid(*c);
  auto it = known.find(type);
  if (it == known.end()) it = known.emplace(type, dynamic_cast<Interface*>(c) != nullptr).first;
  return it->second;
}

}  // namespace

template <class F>
void NetClient::Notify(F&& call) {
  Runtime::Scope scope(m_runtime);
  std::vector<NetCallbacks*> targets = m_callbackTargets;
  // A room of soldiers has thousands of components and few that take callbacks; the walk is
  // redone only when components have come or gone since the last one.
  if (m_callbackComponentsVersion != m_runtime.sceneComponentsVersion()) {
    m_callbackComponents.clear();
    for (Entity* e : m_runtime.AllEntities())
      for (const auto& c : e->components())
        if (c && ClassImplements<NetCallbacks>(c.get())) m_callbackComponents.emplace_back(c.get());
    m_callbackComponentsVersion = m_runtime.sceneComponentsVersion();
  }
  std::vector<Ref<Component>> components;
  for (const Ref<Component>& c : m_callbackComponents)
    if (c && c->isActiveAndEnabled()) components.emplace_back(c.get());
  for (NetCallbacks* t : targets) call(*t);
  for (auto& ref : components)
    if (Component* c = ref.get(); c && c->isActiveAndEnabled()) call(*dynamic_cast<NetCallbacks*>(c));
}

void NetClient::AddCallbackTarget(NetCallbacks* target) {
  if (std::find(m_callbackTargets.begin(), m_callbackTargets.end(), target) == m_callbackTargets.end())
    m_callbackTargets.push_back(target);
}

void NetClient::RemoveCallbackTarget(NetCallbacks* target) { std::erase(m_callbackTargets, target); }

// ---- handshake, clock, lobby ----

void NetClient::Handle(const Welcome& m) {
  m_state = State::Connected;
  m_lastHeardUs = NowUs();
  m_sampleServerMs = static_cast<uint32_t>(m.serverTimeMs);
  m_sampleSubUs = 0;
  m_sampleLocalUs = NowUs();
  m_bestRoundTripUs = UINT64_MAX;
  m_haveClock = true;
  // A name set while the handshake was under way was only kept locally; the server hears it now.
  if (m_local->m_nickName != m_helloNickName && Send(net::SetNickName{m_local->m_nickName}))
    m_serverNickName = m_local->m_nickName;
  const Hop hop = m_hop;
  m_hop = Hop::None;
  if (hop == Hop::ToWorker) {
    // A worker's clock is the service's, but the link is another: the estimate starts afresh.
    m_pingsSent = 0;
    LogLine(LogLevel::Log, "room service: on the room worker, entering \"" +
                               (m_entryOperation == Operation::CreateRoom ? m_createRequest.name : m_joinRequest.name) + "\"");
    if (m_entryOperation == Operation::CreateRoom) Send(m_createRequest);
    else Send(m_joinRequest);
    return;
  }
  if (hop == Hop::ToLobby) {
    m_pingsSent = 0;
    return;  // JoinedLobby follows
  }
  LogLine(LogLevel::Log, "room service: connected, version \"" + m_appVersion + "\"");
  Notify([](NetCallbacks& c) { c.ConnectedToServer(); });
}

void NetClient::Handle(const net::RoomRedirect& m) {
  if (m_onWorker || !m_inLobby || m_inRoom) {
    LogLine(LogLevel::Warning, "room service: a redirect to \"" + m.address + "\" outside the lobby was ignored");
    return;
  }
  std::string error;
  std::unique_ptr<ClientTransport> worker =
      m_workerEndpoint ? m_workerEndpoint(m.address, error) : nullptr;
  if (!worker) {
    const std::string why = "the room worker at \"" + m.address + "\" cannot be reached: " +
                            (error.empty() ? std::string("this client has no way to reach room workers") : error);
    LogLine(LogLevel::Error, "room service: " + why);
    return ReportFailure(m_entryOperation, ErrorCode::ServerFull, why);
  }
  if (m_entryOperation == Operation::CreateRoom) m_createRequest.name = m.roomName;
  else m_joinRequest.name = m.roomName;
  m_ticket = m.ticket;
  // The lobby's link goes; what it still had to say (room list changes) no longer matters.
  m_transport->Disconnect();
  m_transport = std::move(worker);
  m_incoming.clear();
  m_state = State::Connecting;
  m_inLobby = false;
  m_onWorker = true;
  m_hop = Hop::ToWorker;
  m_lastHeardUs = NowUs();
  LogLine(LogLevel::Log, "room service: room \"" + m.roomName + "\" is on the worker at \"" + m.address + "\"");
}

void NetClient::BackToLobby() {
  m_transport->Disconnect();
  m_incoming.clear();
  std::string error;
  m_transport = m_endpoint ? m_endpoint(error) : nullptr;
  m_onWorker = false;
  m_ticket.clear();
  if (!m_transport) {
    ConnectionLost("the lobby cannot be reached again: " + (error.empty() ? std::string("no endpoint") : error));
    return;
  }
  m_state = State::Connecting;
  m_hop = Hop::ToLobby;
  m_lastHeardUs = NowUs();
}

void NetClient::Handle(const Refused& m) {
  m_refusedCode = static_cast<ErrorCode>(m.code);
  m_disconnectReason = std::string("refused by the room server: ") + ErrorCodeName(static_cast<ErrorCode>(m.code)) +
                       ": " + Utf8::Printable(m.reason, kMaxReasonBytes);
  LogLine(LogLevel::Error, "room service: " + m_disconnectReason);
}

void NetClient::Handle(const ServerNotice& m) {
  std::string text = Utf8::Printable(m.text, kMaxReasonBytes);
  LogLine(LogLevel::Log, "room service notice: " + text);
  if (m_serverNotices.size() == kMaxServerNotices) m_serverNotices.erase(m_serverNotices.begin());
  m_serverNotices.push_back(std::move(text));
}

void NetClient::SendPing() {
  m_lastPingUs = NowUs();
  ++m_pingsSent;
  Send(Ping{m_lastPingUs});
}

void NetClient::Handle(const Pong& m) {
  const uint64_t now = NowUs();
  if (m.clientTimeUs > now) return;
  const uint64_t rtt = now - m.clientTimeUs;
  // The shortest round trip is the least skewed; a sample ages out so drift is followed.
  const bool stale = now - m_bestAgeUs > 10'000'000;
  if (m_bestRoundTripUs != UINT64_MAX && rtt > m_bestRoundTripUs && !stale) return;
  m_bestRoundTripUs = rtt;
  m_bestAgeUs = now;
  m_sampleServerMs = static_cast<uint32_t>(m.serverTimeMs);
  m_sampleSubUs = m.serverTimeSubUs;
  m_sampleLocalUs = now;
  m_haveClock = true;
}

int32_t NetClient::ServerTimestamp() const {
  if (!m_haveClock) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(ServerTimeUs() / 1000));
}

uint64_t NetClient::ServerTimeUs() const {
  if (!m_haveClock) return 0;
  const uint64_t halfTrip = m_bestRoundTripUs == UINT64_MAX ? 0 : m_bestRoundTripUs / 2;
  return static_cast<uint64_t>(m_sampleServerMs) * 1000 + m_sampleSubUs + halfTrip + (NowUs() - m_sampleLocalUs);
}

void NetClient::Handle(const JoinedLobby&) {
  m_inLobby = true;
  // Back from a worker that refused the entry: the game hears of the failure, in the lobby as before.
  if (m_failureInLobby) {
    Failure f = std::move(*m_failureInLobby);
    m_failureInLobby.reset();
    return ReportFailure(f.op, f.code, f.message);
  }
  Notify([](NetCallbacks& c) { c.JoinedLobby(); });
}

void NetClient::Handle(const net::RoomList& m) {
  if (m.replace) m_roomList.clear();
  for (const auto& info : m.rooms) {
    auto it = std::find_if(m_roomList.begin(), m_roomList.end(), [&](const RoomListing& r) { return r.Name == info.name; });
    if (info.removed) {
      if (it != m_roomList.end()) m_roomList.erase(it);
      continue;
    }
    RoomListing l{info.name, info.playerCount, info.maxPlayers, info.isOpen, info.lobbyProperties};
    if (it != m_roomList.end()) *it = std::move(l);
    else m_roomList.push_back(std::move(l));
  }
  Notify([this](NetCallbacks& c) { c.RoomListUpdated(m_roomList); });
}

void NetClient::Handle(const net::OperationFailed& m) {
  const auto op = static_cast<Operation>(m.operation);
  const auto code = static_cast<ErrorCode>(m.code);
  LogLine(LogLevel::Warning, std::string("room service refused ") + OperationName(op) + ": " + ErrorCodeName(code) + ": " +
                          m.message);
  if (m_onWorker && !m_inRoom && (op == Operation::CreateRoom || op == Operation::JoinRoom)) {
    m_failureInLobby = Failure{m_entryOperation, code, m.message};
    return BackToLobby();
  }
  ReportFailure(op, code, m.message);
}

void NetClient::ReportFailure(Operation op, ErrorCode code, const std::string& message) {
  if (op == Operation::CreateRoom) {
    m_creatingRoom = false;
    m_levelWhileCreating.clear();
    Notify([&](NetCallbacks& c) { c.CreateRoomFailed(code, message); });
  } else if (op == Operation::JoinRoom) {
    Notify([&](NetCallbacks& c) { c.JoinRoomFailed(code, message); });
  } else if (op == Operation::JoinRandomRoom) {
    Notify([](NetCallbacks& c) { c.RandomJoinFailed(); });
  } else if (op == Operation::AddProperty && !m_pendingAdds.empty()) {
    ResolveAdds(m_pendingAdds.front().requestId, std::nullopt);
  }
  Notify([&](NetCallbacks& c) { c.OperationFailed(op, code, message); });
}

bool NetClient::CreateRoom(const std::string& name, const RoomOptions& options) {
  if (!m_inLobby || m_inRoom) {
    LogLine(LogLevel::Error, "NetClient::CreateRoom(\"" + name + "\"): not in the lobby (state " + StateName() + ")");
    return false;
  }
  net::CreateRoom msg;
  msg.name = name;
  msg.maxPlayers = options.maxPlayers;
  msg.isOpen = options.isOpen;
  msg.isVisible = options.isVisible;
  msg.roomProperties = options.customProperties;
  msg.lobbyKeys = options.lobbyProperties;
  msg.playerProperties = m_local->m_properties;
  msg.rules = options.propertyRules;
  if (std::string why; !ValidRules(msg.rules, why)) {
    LogLine(LogLevel::Error, "NetClient::CreateRoom(\"" + name + "\"): " + why);
    return false;
  }
  if (!Send(msg)) return false;
  m_creatingRoom = true;
  m_entryOperation = Operation::CreateRoom;
  m_createRequest = std::move(msg);
  return true;
}

bool NetClient::JoinRoom(const std::string& name) {
  if (!m_inLobby || m_inRoom) {
    LogLine(LogLevel::Error, "NetClient::JoinRoom(\"" + name + "\"): not in the lobby (state " + StateName() + ")");
    return false;
  }
  if (!Send(net::JoinRoom{name, m_local->m_properties})) return false;
  m_entryOperation = Operation::JoinRoom;
  m_joinRequest = net::JoinRoom{name, m_local->m_properties};
  return true;
}

bool NetClient::JoinRandomRoom(const NetProperties& filter, uint8_t maxPlayers) {
  if (!m_inLobby || m_inRoom) {
    LogLine(LogLevel::Error, "NetClient::JoinRandomRoom: not in the lobby (state " + std::string(StateName()) + ")");
    return false;
  }
  if (!Send(net::JoinRandomRoom{filter, maxPlayers, m_local->m_properties})) return false;
  m_entryOperation = Operation::JoinRandomRoom;
  m_joinRequest = net::JoinRoom{"", m_local->m_properties};
  return true;
}

bool NetClient::LeaveRoom() {
  if (!m_inRoom) return false;
  return Send(net::LeaveRoom{});
}

// ---- the room ----

void NetClient::Handle(const JoinedRoom& m) {
  m_roomLostReason.clear();
  m_inLobby = false;
  m_inRoom = true;
  m_roomName = m.name;
  m_roomMaxPlayers = m.maxPlayers;
  m_roomOpen = m.isOpen;
  m_roomVisible = m.isVisible;
  m_masterActor = m.masterActor;
  m_roomProperties = m.roomProperties;
  m_roomLevel = m.level;
  m_roomRules = m.rules;
  m_others.clear();
  m_arrivalOrder.clear();
  m_nextViewSlot = 1;
  for (const auto& p : m.players) {
    if (p.actor == m.actor) {
      m_local->m_actor = p.actor;
      m_local->m_properties = p.properties;
    } else {
      auto player = std::make_unique<NetPlayer>(*this, p.actor, p.nickName, false);
      player->m_properties = p.properties;
      m_others[p.actor] = std::move(player);
    }
    m_arrivalOrder.push_back(p.actor);
  }
  RebuildPlayerList();
  LogLine(LogLevel::Log, "room service: entered room \"" + m_roomName + "\" as actor " + std::to_string(m.actor));
  // The room's level first: what the room holds (entities, stored calls) belongs to it.
  if (AutomaticallySyncScene && !m.level.empty() && m.level != m_runtime.activeScene().name)
    m_runtime.LoadScene(m.level);
  const bool created = m_creatingRoom;
  m_creatingRoom = false;
  // A creator that loaded its level while the room was being made gives the room that level, so
  // later arrivals load it too.
  if (created && AutomaticallySyncScene && m.level.empty() && IsMasterClient() && !m_levelWhileCreating.empty()) {
    m_roomLevel = m_levelWhileCreating;
    Send(SetLevel{m_roomLevel});
  }
  m_levelWhileCreating.clear();
  if (created) Notify([](NetCallbacks& c) { c.CreatedRoom(); });
  Notify([](NetCallbacks& c) { c.JoinedRoom(); });
  const NetProperties props = m_roomProperties;
  Notify([&](NetCallbacks& c) { c.RoomPropertiesChanged(props); });
}

void NetClient::ClearRoom() {
  // Networked entities go with the room; scene views stay, back in the room's hands.
  std::vector<Entity*> spawned;
  std::vector<NetView*> views;
  for (auto& [id, v] : m_views) views.push_back(v);
  for (NetView* v : views) {
    if (v->m_firstViewId != 0 && v->m_viewId == v->m_firstViewId) spawned.push_back(v->entity());
    v->m_owner = 0;
    v->m_haveSequence = false;
  }
  for (Entity* e : spawned) {
    for (NetView* v : e->GetComponentsInChildren<NetView>(true)) UnregisterView(v);
    m_runtime.Destroy(e);
  }
  m_inRoom = false;
  m_others.clear();
  m_arrivalOrder.clear();
  m_playerList.clear();
  for (auto& t : m_teams) t.clear();
  m_roomProperties.clear();
  m_roomRules.clear();
  m_roomName.clear();
  m_roomLevel.clear();
  m_masterActor = 0;
  m_local->m_actor = 0;
  // Increments still under way will not be answered now.
  ResolveAdds(UINT32_MAX, std::nullopt);
}

void NetClient::HopTimedOut() {
  const std::string silence = " did not answer within " + std::to_string(kHopSilenceUs / 1'000'000) + " s";
  if (m_hop == Hop::ToLobby) {
    m_hop = Hop::None;
    return ConnectionLost("the lobby" + silence);
  }
  // The worker the lobby sent this client to: the lobby is still there, and hears of the failed
  // entry once the client is back.
  const std::string why = "the room worker" + silence;
  m_failureInLobby = Failure{m_entryOperation, ErrorCode::TimedOut, why};
  LogLine(LogLevel::Warning, "room service: back to the lobby: " + why);
  BackToLobby();
}

void NetClient::RoomWorkerLost(const std::string& why) {
  m_roomLostReason = why;
  LogLine(LogLevel::Warning, "room service: " + why + ": the room is lost; back to the lobby");
  BackToLobby();
  // (A lobby that cannot be reached again is a lost connection, which has told the room's end.)
  if (!m_inRoom) return;
  ClearRoom();
  Notify([](NetCallbacks& c) { c.LeftRoom(); });
}

void NetClient::Handle(const net::LeftRoom&) {
  if (!m_inRoom) return;
  ClearRoom();
  LogLine(LogLevel::Log, "room service: left the room");
  Notify([](NetCallbacks& c) { c.LeftRoom(); });
  // From a worker the way back to the lobby is a connection of its own.
  if (m_onWorker && m_transport) BackToLobby();
}

void NetClient::RebuildPlayerList() {
  m_playerList.clear();
  for (int actor : m_arrivalOrder)
    if (NetPlayer* p = FindPlayer(actor)) m_playerList.push_back(p);
  RebuildTeams();
}

void NetClient::RebuildTeams() {
  for (auto& t : m_teams) t.clear();
  for (NetPlayer* p : m_playerList) {
    const auto team = static_cast<size_t>(p->GetTeam());
    if (team < 3) m_teams[team].push_back(p);
  }
}

const std::vector<NetPlayer*>& NetClient::PlayersOfTeam(Team team) const {
  static const std::vector<NetPlayer*> kNone;
  const auto t = static_cast<size_t>(team);
  return t < 3 ? m_teams[t] : kNone;
}

std::vector<NetPlayer*> NetClient::PlayerListOthers() const {
  std::vector<NetPlayer*> out;
  for (NetPlayer* p : m_playerList)
    if (!p->IsLocal()) out.push_back(p);
  return out;
}

NetPlayer* NetClient::FindPlayer(int actor) const {
  if (!m_inRoom || actor == 0) return nullptr;
  if (actor == m_local->m_actor) return m_local.get();
  auto it = m_others.find(actor);
  return it == m_others.end() ? nullptr : it->second.get();
}

void NetClient::Handle(const PlayerJoined& m) {
  if (!m_inRoom) return;
  auto player = std::make_unique<NetPlayer>(*this, m.player.actor, m.player.nickName, false);
  player->m_properties = m.player.properties;
  NetPlayer* p = player.get();
  m_others[m.player.actor] = std::move(player);
  m_arrivalOrder.push_back(m.player.actor);
  RebuildPlayerList();
  Notify([p](NetCallbacks& c) { c.PlayerConnected(p); });
}

void NetClient::Handle(const PlayerLeft& m) {
  auto it = m_others.find(m.actor);
  if (it == m_others.end()) return;
  std::unique_ptr<NetPlayer> gone = std::move(it->second);
  m_others.erase(it);
  std::erase(m_arrivalOrder, m.actor);
  RebuildPlayerList();
  NetPlayer* p = gone.get();
  Notify([p](NetCallbacks& c) { c.PlayerDisconnected(p); });
}

void NetClient::Handle(const MasterChanged& m) {
  m_masterActor = m.actor;
  NetPlayer* p = FindPlayer(m.actor);
  Notify([p](NetCallbacks& c) { c.MasterClientSwitched(p); });
}

const Value* NetClient::GetRoomProperty(const std::string& key) const {
  for (const auto& p : m_roomProperties)
    if (p.key == key) return &p.value;
  return nullptr;
}

bool NetClient::SetRoomProperties(const NetProperties& changes) {
  if (!m_inRoom) {
    LogLine(LogLevel::Error, "NetClient::SetRoomProperties: not in a room");
    return false;
  }
  for (const auto& p : changes)
    if (!MayWrite(m_roomRules, m_local->m_actor, m_masterActor, 0, p.key)) {
      LogLine(LogLevel::Error, "NetClient::SetRoomProperties: room key \"" + p.key + "\" is not this player's to set");
      return false;
    }
  // Only a write the others will hear of changes this copy.
  if (!Send(net::SetRoomProperties{changes})) return false;
  MergeProperties(m_roomProperties, changes);
  return true;
}

void NetClient::Handle(const net::RoomPropertiesChanged& m) {
  if (!m_inRoom) return;
  MergeProperties(m_roomProperties, m.properties);
  Notify([&](NetCallbacks& c) { c.RoomPropertiesChanged(m.properties); });
}

bool NetClient::SetPlayerProperties(NetPlayer& player, const NetProperties& changes) {
  if (!m_inRoom) {
    if (&player == m_local.get()) {
      MergeProperties(player.m_properties, changes);  // carried into the next room
      return true;
    }
    LogLine(LogLevel::Error, "NetClient::SetPlayerProperties: not in a room");
    return false;
  }
  for (const auto& p : changes)
    if (!MayWrite(m_roomRules, m_local->m_actor, m_masterActor, player.m_actor, p.key)) {
      LogLine(LogLevel::Error, "NetClient::SetPlayerProperties: key \"" + p.key + "\" of actor " +
                                   std::to_string(player.m_actor) + " is not this player's to set");
      return false;
    }
  if (!Send(net::SetPlayerProperties{player.m_actor, changes})) return false;
  MergeProperties(player.m_properties, changes);
  RebuildTeams();
  return true;
}

void NetClient::Handle(const net::PlayerPropertiesChanged& m) {
  NetPlayer* p = FindPlayer(m.actor);
  if (!p) return;
  MergeProperties(p->m_properties, m.properties);
  RebuildTeams();
  Notify([&](NetCallbacks& c) { c.PlayerPropertiesChanged(p, m.properties); });
}

bool NetClient::SetNickName(const std::string& nickName) {
  // The protocol limits names in bytes: a longer one is cut at a character boundary, not refused, so
  // a name of 24 wide characters still reaches the server.
  std::string name = Utf8::Cut(nickName, kMaxNameBytes);
  if (name.size() != nickName.size())
    LogLine(LogLevel::Warning, "NetClient::SetNickName: \"" + nickName + "\" is over " + std::to_string(kMaxNameBytes) +
                                   " bytes; cut to \"" + name + "\"");
  m_local->m_nickName = std::move(name);
  if (m_state == State::Connected) {
    if (!Send(net::SetNickName{m_local->m_nickName})) return false;
    m_serverNickName = m_local->m_nickName;
  }
  return true;
}

bool NetClient::AddRoomProperty(const std::string& key, int32_t delta, AddResult done) {
  return AddProperty(0, key, delta, std::move(done));
}

bool NetClient::AddPlayerProperty(NetPlayer& player, const std::string& key, int32_t delta, AddResult done) {
  return AddProperty(player.m_actor, key, delta, std::move(done));
}

bool NetClient::AddProperty(int actor, const std::string& key, int32_t delta, AddResult done) {
  if (!m_inRoom) {
    LogLine(LogLevel::Error, "NetClient: adding to \"" + key + "\": not in a room");
    return false;
  }
  if (!MayWrite(m_roomRules, m_local->m_actor, m_masterActor, actor, key, delta)) {
    LogLine(LogLevel::Error, "NetClient: adding " + std::to_string(delta) + " to " +
                                 (actor ? "key \"" + key + "\" of actor " + std::to_string(actor)
                                        : "room key \"" + key + "\"") +
                                 ": not this player's to change so");
    return false;
  }
  const uint32_t id = m_nextAddId++;
  if (!Send(net::AddProperty{id, actor, key, delta})) return false;
  m_pendingAdds.push_back({id, std::move(done)});
  return true;
}

void NetClient::ResolveAdds(uint32_t requestId, std::optional<int32_t> value) {
  while (!m_pendingAdds.empty() && m_pendingAdds.front().requestId <= requestId) {
    PendingAdd add = std::move(m_pendingAdds.front());
    m_pendingAdds.pop_front();
    if (!add.done) continue;
    Runtime::Scope scope(m_runtime);
    add.done(add.requestId == requestId ? value : std::nullopt);
  }
}

void NetClient::Handle(const PropertyAdded& m) {
  if (!m_inRoom) return;
  const NetProperties change{{m.key, Value(m.value)}};
  if (m.actor == 0) {
    MergeProperties(m_roomProperties, change);
    Notify([&](NetCallbacks& c) { c.RoomPropertiesChanged(change); });
  } else if (NetPlayer* p = FindPlayer(m.actor)) {
    MergeProperties(p->m_properties, change);
    RebuildTeams();
    Notify([&](NetCallbacks& c) { c.PlayerPropertiesChanged(p, change); });
  }
  if (m.sender == m_local->m_actor) ResolveAdds(m.requestId, m.value);
}

bool NetClient::SetMasterClient(NetPlayer* player) {
  if (!IsMasterClient()) {
    LogLine(LogLevel::Error, "NetClient::SetMasterClient: only the master client hands its role on");
    return false;
  }
  if (!player || !FindPlayer(player->m_actor)) {
    LogLine(LogLevel::Error, "NetClient::SetMasterClient: that player is not in the room");
    return false;
  }
  return Send(net::SetMasterClient{player->m_actor});
}

void NetClient::Handle(const NickNameChanged& m) {
  if (NetPlayer* p = FindPlayer(m.actor); p && !p->IsLocal()) p->m_nickName = m.nickName;
}

void NetClient::SetRoomOpen(bool open) {
  if (!IsMasterClient()) return LogLine(LogLevel::Error, "NetClient::SetRoomOpen: only the master client may");
  m_roomOpen = open;
  Send(SetRoomOptions{m_roomOpen, m_roomVisible});
}

void NetClient::SetRoomVisible(bool visible) {
  if (!IsMasterClient()) return LogLine(LogLevel::Error, "NetClient::SetRoomVisible: only the master client may");
  m_roomVisible = visible;
  Send(SetRoomOptions{m_roomOpen, m_roomVisible});
}

void NetClient::Handle(const RoomOptionsChanged& m) {
  m_roomOpen = m.isOpen;
  m_roomVisible = m.isVisible;
}

// ---- levels ----

void NetClient::LoadLevel(const std::string& level) {
  if (m_inRoom && AutomaticallySyncScene) {
    if (!IsMasterClient()) {
      LogLine(LogLevel::Warning, "NetClient::LoadLevel(\"" + level + "\"): only the master client loads the room's level");
      return;
    }
    m_roomLevel = level;
    Send(SetLevel{level});
  } else if (m_creatingRoom) {
    m_levelWhileCreating = level;
  }
  m_runtime.LoadScene(level);
}

void NetClient::Handle(const LevelChanged& m) {
  m_roomLevel = m.level;
  if (AutomaticallySyncScene) m_runtime.LoadScene(m.level);
}

// ---- views and entities ----

void NetClient::RegisterView(NetView* view) {
  auto [it, added] = m_views.emplace(view->m_viewId, view);
  if (!added && it->second != view) {
    LogLine(LogLevel::Error, "NetView id " + std::to_string(view->m_viewId) + " on \"" + view->entity()->Path() +
                          "\" is already used by \"" + it->second->entity()->Path() + "\"");
    return;
  }
  view->m_registered = true;
}

void NetClient::UnregisterView(NetView* view) {
  auto it = m_views.find(view->m_viewId);
  if (it != m_views.end() && it->second == view) m_views.erase(it);
  view->m_registered = false;
}

NetView* NetClient::FindView(int viewId) const {
  auto it = m_views.find(viewId);
  return it == m_views.end() ? nullptr : it->second;
}

bool NetClient::ViewIsMine(const NetView& view) const {
  if (!m_inRoom) return true;  // offline, every view is the local player's
  return view.m_owner == m_local->m_actor || (view.m_owner == 0 && IsMasterClient());
}

int NetClient::AllocateViewIds(int count) {
  const int base = m_local->m_actor * kViewsPerActor;
  const int last = kViewsPerActor - count;  // highest usable first slot
  if (last < 1) return 0;
  for (int tries = 0; tries < kViewsPerActor; ++tries) {
    int slot = m_nextViewSlot;
    if (slot > last) slot = 1;
    bool free = true;
    for (int i = 0; i < count && free; ++i) free = !m_views.count(base + slot + i);
    m_nextViewSlot = slot + (free ? count : 1);
    if (free) return base + slot;
  }
  return 0;
}

Entity* NetClient::SpawnNetworked(const std::string& templateName, const Vector3& position,
                                  const Quaternion& rotation, int firstViewId, int owner, int creator,
                                  bool roomObject, bool fromRemote) {
  TemplateRef tmpl = m_runtime.FindTemplate(templateName);
  if (!tmpl) {
    LogLine(LogLevel::Error, "room service: cannot instantiate \"" + templateName + "\": no such template");
    return nullptr;
  }
  Entity* e = m_runtime.Instantiate(tmpl, position, rotation);
  if (!e) return nullptr;
  auto views = e->GetComponentsInChildren<NetView>(true);
  if (fromRemote && views.size() > 255) views.resize(255);
  for (size_t i = 0; i < views.size(); ++i) {
    NetView* v = views[i];
    v->m_viewId = firstViewId + static_cast<int>(i);
    v->m_owner = owner;
    v->m_creator = creator;
    v->m_firstViewId = firstViewId;
    v->m_roomObject = roomObject;
    RegisterView(v);
  }
  return e;
}

Entity* NetClient::Unspawn(Entity* e) {
  // The others never heard of it: it must not stay here alone.
  for (NetView* v : e->GetComponentsInChildren<NetView>(true)) UnregisterView(v);
  m_runtime.Destroy(e);
  return nullptr;
}

Entity* NetClient::Instantiate(const std::string& templateName, const Vector3& position,
                               const Quaternion& rotation) {
  if (!m_inRoom) {
    LogLine(LogLevel::Error, "NetClient::Instantiate(\"" + templateName + "\"): not in a room");
    return nullptr;
  }
  TemplateRef tmpl = m_runtime.FindTemplate(templateName);
  if (!tmpl) {
    LogLine(LogLevel::Error, "NetClient::Instantiate: no template \"" + templateName + "\"");
    return nullptr;
  }
  const size_t count = tmpl.entity->GetComponentsInChildren<NetView>(true).size();
  if (count == 0 || count > 255) {
    LogLine(LogLevel::Error, "NetClient::Instantiate: template \"" + templateName + "\" has " + std::to_string(count) +
                          " NetViews (1..255 needed)");
    return nullptr;
  }
  const int first = AllocateViewIds(static_cast<int>(count));
  if (first == 0) {
    LogLine(LogLevel::Error, "NetClient::Instantiate: no free view ids left for \"" + templateName + "\"");
    return nullptr;
  }
  const int me = m_local->m_actor;
  Entity* e = SpawnNetworked(templateName, position, rotation, first, me, me, false, false);
  if (e && !Send(net::Instantiate{first, static_cast<uint8_t>(count), templateName, position, rotation, false}))
    return Unspawn(e);
  return e;
}

Entity* NetClient::InstantiateRoomObject(const std::string& templateName, const Vector3& position,
                                         const Quaternion& rotation) {
  if (!IsMasterClient()) {
    LogLine(LogLevel::Error, "NetClient::InstantiateRoomObject(\"" + templateName + "\"): only the master client may");
    return nullptr;
  }
  TemplateRef tmpl = m_runtime.FindTemplate(templateName);
  if (!tmpl) {
    LogLine(LogLevel::Error, "NetClient::InstantiateRoomObject: no template \"" + templateName + "\"");
    return nullptr;
  }
  const size_t count = tmpl.entity->GetComponentsInChildren<NetView>(true).size();
  if (count == 0 || count > 255) {
    LogLine(LogLevel::Error, "NetClient::InstantiateRoomObject: template \"" + templateName + "\" has " +
                          std::to_string(count) + " NetViews (1..255 needed)");
    return nullptr;
  }
  const int first = AllocateViewIds(static_cast<int>(count));
  if (first == 0) return nullptr;
  Entity* e = SpawnNetworked(templateName, position, rotation, first, 0, m_local->m_actor, true, false);
  if (e && !Send(net::Instantiate{first, static_cast<uint8_t>(count), templateName, position, rotation, true}))
    return Unspawn(e);
  return e;
}

void NetClient::Handle(const InstantiateEvent& m) {
  if (!m_inRoom) return;
  if (m_instantiateFilter) {
    Runtime::Scope scope(m_runtime);
    if (!m_instantiateFilter(IncomingInstantiation{m.templateName, m.owner, m.sender})) {
      LogLine(LogLevel::Warning, "room service: instantiation of \"" + m.templateName + "\" (view " +
                              std::to_string(m.firstViewId) + ") from actor " + std::to_string(m.sender) +
                              " refused by the instantiation filter");
      return;
    }
  }
  Entity* e = SpawnNetworked(m.templateName, m.position, m.rotation, m.firstViewId, m.owner, m.sender, m.owner == 0,
                             true);
  if (!e) return;
  const size_t have = e->GetComponentsInChildren<NetView>(true).size();
  if (have != m.viewCount)
    LogLine(LogLevel::Error, "room service: template \"" + m.templateName + "\" has " + std::to_string(have) +
                          " NetViews here but " + std::to_string(m.viewCount) +
                          " on its creator's peer: the peers' content differs");
}

bool NetClient::Destroy(Entity* entity) {
  NetView* root = entity ? entity->GetComponent<NetView>() : nullptr;
  if (!root || root->m_firstViewId == 0 || root->m_viewId != root->m_firstViewId) {
    LogLine(LogLevel::Error, "NetClient::Destroy: \"" + (entity ? entity->Path() : std::string("null")) +
                          "\" is not a networked instantiation");
    return false;
  }
  if (m_inRoom && !ViewIsMine(*root)) {
    LogLine(LogLevel::Error, "NetClient::Destroy: \"" + entity->Path() + "\" (view " + std::to_string(root->m_viewId) +
                          ") belongs to " +
                          (root->m_owner ? "actor " + std::to_string(root->m_owner) : std::string("the room")) +
                          "; only its owner (the master client for room objects) destroys it");
    return false;
  }
  const int viewId = root->m_viewId;
  for (NetView* v : entity->GetComponentsInChildren<NetView>(true)) UnregisterView(v);
  m_runtime.Destroy(entity);
  if (m_inRoom) Send(net::Destroy{viewId});
  return true;
}

bool NetClient::DestroyPlayerObjects(NetPlayer* player) {
  if (!m_inRoom || !player) return false;
  if (!player->IsLocal() && !IsMasterClient()) {
    LogLine(LogLevel::Error, "NetClient::DestroyPlayerObjects: only the master client destroys another player's entities");
    return false;
  }
  std::vector<Entity*> mine;
  for (auto& [id, v] : m_views)
    if (v->m_viewId == v->m_firstViewId && v->m_creator == player->m_actor && !v->m_roomObject)
      mine.push_back(v->entity());
  for (Entity* e : mine) {
    for (NetView* v : e->GetComponentsInChildren<NetView>(true)) UnregisterView(v);
    m_runtime.Destroy(e);
  }
  Send(net::DestroyPlayerObjects{player->m_actor});
  return true;
}

void NetClient::Handle(const DestroyEvent& m) {
  NetView* v = FindView(m.viewId);
  if (!v) return;
  Entity* e = v->entity();
  for (NetView* child : e->GetComponentsInChildren<NetView>(true)) UnregisterView(child);
  m_runtime.Destroy(e);
}

bool NetClient::RemoveRpcs(NetView* view) {
  if (!m_inRoom || !view) return false;
  Send(net::RemoveRpcs{view->m_viewId});
  return true;
}

void NetClient::TransferOwnership(NetView& view, int actor) {
  if (!m_inRoom) {
    view.m_owner = actor;
    return;
  }
  const int previous = view.m_owner;
  if (previous == actor) return;
  view.m_owner = actor;
  view.m_haveSequence = false;
  Send(net::TransferOwnership{view.m_viewId, actor});
  NetView* v = &view;
  Notify([&](NetCallbacks& c) { c.OwnershipTransferred(v, previous); });
}

void NetClient::Handle(const OwnershipChanged& m) {
  NetView* v = FindView(m.viewId);
  if (!v || v->m_owner == m.owner) return;
  const int previous = v->m_owner;
  v->m_owner = m.owner;
  v->m_haveSequence = false;
  Notify([&](NetCallbacks& c) { c.OwnershipTransferred(v, previous); });
}

// ---- remote calls ----

bool NetClient::SendCall(NetView& view, std::string_view method, MessageTarget target, std::vector<Value> args) {
  const std::string name(method);
  if (!m_inRoom) {
    LogLine(LogLevel::Error, "RPC \"" + name + "\": not in a room");
    return false;
  }
  if (view.m_viewId == 0 || !view.m_registered) {
    LogLine(LogLevel::Error, "RPC \"" + name + "\" on \"" + view.entity()->Path() + "\": the NetView has no view id");
    return false;
  }
  if (args.size() > kMaxCallArgs || name.size() > kMaxNameBytes) {
    LogLine(LogLevel::Error, "RPC \"" + name + "\": more than " + std::to_string(kMaxCallArgs) +
                          " arguments or a name over " + std::to_string(kMaxNameBytes) + " bytes");
    return false;
  }
  const bool runsHere = target == MessageTarget::All || target == MessageTarget::AllBuffered ||
                        (target == MessageTarget::MasterClient && IsMasterClient());
  // Sent before it runs here, so whatever the handler sends in turn (a level load, more calls)
  // reaches the others after the call that caused it.
  // A call the others will not get does not run here either.
  const auto listed = m_callIndex.find(name);
  const bool sent = listed != m_callIndex.end()
                        ? Send(Rpc{view.m_viewId, "", static_cast<uint8_t>(target), args, listed->second})
                        : Send(Rpc{view.m_viewId, name, static_cast<uint8_t>(target), args});
  if (!sent) return false;
  if (runsHere) RunCall(view, name, args, m_local->m_actor);
  return true;
}

void NetClient::SetCallCatalogue(const std::vector<CallSignature>& calls) {
  m_callNames.clear();
  m_callIndex.clear();
  std::string text;
  for (const auto& c : calls) {
    if (m_callNames.size() >= UINT16_MAX || m_callIndex.count(c.name)) {
      LogLine(LogLevel::Error, "NetClient::SetCallCatalogue: \"" + c.name + "\" listed twice or past the index range");
      continue;
    }
    m_callNames.push_back(c.name);
    m_callIndex.emplace(c.name, static_cast<uint16_t>(m_callNames.size()));
    text += c.name + "(";
    for (ValueType t : c.params) text += std::string(ValueTypeName(t)) + ",";
    text += ");";
  }
  // Set while connected, the fingerprint reaches the server at the next connection; peers of one build
  // list the same calls, so their indexes agree meanwhile.
  m_callsHash = calls.empty() ? 0 : MessageCodec::HashOf(text);
}

void NetClient::Handle(const RpcEvent& m) {
  const std::string* method = &m.method;
  if (m.call != 0) {
    if (m.call > m_callNames.size()) {
      LogLine(LogLevel::Warning, "room service: call #" + std::to_string(m.call) + " for view " +
                                     std::to_string(m.viewId) + " dropped: this peer's catalogue has no such call");
      return;
    }
    method = &m_callNames[m.call - 1];
  }
  NetView* v = FindView(m.viewId);
  if (!v || !v->entity() || v->entity()->destroyPending()) {
    LogLine(LogLevel::Log, "room service: call \"" + *method + "\" for view " + std::to_string(m.viewId) +
                        " dropped: that entity no longer exists here");
    return;
  }
  RunCall(*v, *method, m.args, m.sender);
}

NameId NetClient::MethodId(const std::string& method) {
  // The process-wide name table is asked once per name this client meets; only names that exist are
  // kept, so a flood of made-up method names grows nothing.
  if (auto it = m_methodIds.find(method); it != m_methodIds.end()) return it->second;
  const NameId id = FindName(method);
  if (id != kNoName) m_methodIds.emplace(method, id);
  return id;
}

void NetClient::RunCall(NetView& view, const std::string& method, const std::vector<Value>& args, int senderActor) {
  Runtime::Scope scope(m_runtime);
  NetPlayer* sender = FindPlayer(senderActor);
  if (m_callFilter && !m_callFilter(IncomingCall{&view, method, args, sender, senderActor})) {
    LogLine(LogLevel::Warning, "room service: call \"" + method + "\"" + DescribeArgs(args) + " on view " +
                            std::to_string(view.m_viewId) + " from actor " + std::to_string(senderActor) +
                            " refused by the call filter");
    return;
  }
  if (m_callObserver) m_callObserver(IncomingCall{&view, method, args, sender, senderActor});
  NetPlayer* outerSender = m_callSender;
  const int outerActor = m_callSenderActor;
  m_callSender = sender;
  m_callSenderActor = senderActor;
  bool ran = false;
  const NameId methodId = MethodId(method);
  // A copy: a handler may add or remove components.
  std::vector<Ref<Component>> components;
  for (const auto& c : view.entity()->components()) components.emplace_back(c.get());
  for (auto& ref : components) {
    Component* c = ref.get();
    if (!c) continue;
    if (methodId == kNoName) break;
    if (const MethodInfo* mi = c->type().FindMethod(methodId, args.data(), args.size())) {
      mi->invoke(c, args.data());
      ran = true;
    }
  }
  m_callSender = outerSender;
  m_callSenderActor = outerActor;
  if (!ran)
    LogLine(LogLevel::Warning, "room service: call \"" + method + "\"" + DescribeArgs(args) + " on \"" +
                            view.entity()->Path() + "\" (view " + std::to_string(view.m_viewId) +
                            ") ran nothing: no component has a method of that name taking exactly those arguments");
}

// ---- state streams ----

bool NetClient::StatesDue(uint64_t now) {
  const auto periodUs = std::max<uint64_t>(static_cast<uint64_t>(1e6 / SerializationRate), 2);
  const bool first = m_lastStateSendUs == 0;
  const uint64_t since = now - m_lastStateSendUs;
  if (!StatesOnRoomPhase || !m_haveClock) return first || since >= periodUs - 1;
  // The period of the shared clock we are in, counted from the room's moment. A frame ends after
  // that moment; every owner of the room sends in the frame that passes it, so their updates reach
  // the server together. The Runtime's clock keeps the rate: no second send within 3/4 of a period
  // (a clock estimate that steps back a little), and a send after 5/4 of one even when the estimate
  // has not moved on (a shared clock that runs slower than this Runtime's, as in a stepped test).
  const uint64_t phaseUs = MessageCodec::HashOf(m_roomName) % periodUs;
  const uint64_t slot = (ServerTimeUs() + periodUs - phaseUs) / periodUs;
  const bool due = first || (slot != m_lastStateSlot && since >= periodUs * 3 / 4) || since >= periodUs * 5 / 4;
  if (due) m_lastStateSlot = slot;
  return due;
}

void NetClient::SendStates() {
  if (!m_inRoom || SerializationRate <= 0) return;
  // Paced by the Runtime's own clock, so a stepped (headless) peer streams at the same rate per frame.
  const auto now = static_cast<uint64_t>(m_runtime.realtimeSinceStartup() * 1e6);
  if (!StatesDue(now)) return;
  m_lastStateSendUs = now ? now : 1;
  Runtime::Scope scope(m_runtime);
  // Copies throughout: a serializer may add or remove components, or make and destroy entities.
  std::vector<std::pair<int, Ref<NetView>>> views;
  for (auto& [id, v] : m_views) views.emplace_back(id, v);
  std::sort(views.begin(), views.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [id, ref] : views) {
    NetView* v = ref.get();
    if (!v || !v->m_registered || !ViewIsMine(*v) || !v->entity()->activeInHierarchy()) continue;
    const std::vector<Ref<Component>> serializers = SerializersOf(*v);
    bool any = false;
    for (auto& component : serializers)
      if (auto* s = dynamic_cast<NetStateSerializer*>(component.get()); s && s->HasStateToSend()) any = true;
    if (!any) continue;
    ByteWriter w;
    NetStream stream(w);
    for (auto& component : serializers)
      if (auto* s = dynamic_cast<NetStateSerializer*>(component.get())) s->SerializeState(stream);
    if (!ref) continue;
    if (w.size() > kMaxStateBytes) {
      LogLine(LogLevel::Error, "state of view " + std::to_string(v->m_viewId) + " is " + std::to_string(w.size()) +
                            " bytes, over the limit of " + std::to_string(kMaxStateBytes) + "; not sent");
      continue;
    }
    Send(StateUpdate{v->m_viewId, ++m_stateSequence, std::move(w.data())});
  }
}

void NetClient::Handle(const StateEvent& m) {
  NetView* v = FindView(m.viewId);
  if (!v || v->entity()->destroyPending()) return;
  // The server relays a view's stream only from its owner (the master for a room view). Sequences
  // are compared in serial order on 16 bits, so they may wrap: stale or reordered updates are dropped.
  if (v->m_haveSequence && static_cast<int16_t>(static_cast<uint16_t>(m.sequence - v->m_lastSequence)) <= 0) return;
  v->m_lastSequence = m.sequence;
  v->m_haveSequence = true;
  Runtime::Scope scope(m_runtime);
  // The serializers share one reader in component order, as they wrote.
  ByteReader r(m.data);
  NetStream stream(r);
  for (auto& ref : SerializersOf(*v))
    if (auto* s = dynamic_cast<NetStateSerializer*>(ref.get())) s->SerializeState(stream);
}

std::vector<Ref<Component>> NetClient::SerializersOf(NetView& view) {
  // Taken before any runs: a serializer that adds a component to its entity reallocates the list.
  std::vector<Ref<Component>> components;
  for (const auto& c : view.entity()->components())
    if (c && ClassImplements<NetStateSerializer>(c.get())) components.emplace_back(c.get());
  return components;
}

}  // namespace sk
