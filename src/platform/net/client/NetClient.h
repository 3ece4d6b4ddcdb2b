// NetClient: a Runtime's connection to the room service (one per Runtime: runtime.Service<NetClient>()).
//
//   auto& net = NetClient::Of(runtime);
//   net.UseLoopback(network, "rooms");   // or UseServer("127.0.0.1", 7777)
//   net.Connect("1.0");                  // -> ConnectedToServer, JoinedLobby (see NetCallbacks.h)
//   net.CreateRoom("Arena", options);    // -> CreatedRoom, JoinedRoom, RoomPropertiesChanged
//   net.Instantiate("Soldier", pos, rot);
//   view->RPC("ApplyPlayerDamage", MessageTarget::All, 10, std::string("Rifle"), net.LocalPlayer(), 1.0f, false);
//
// Everything arrives in the Network phase of the Runtime's frame (between frames): callbacks, remote
// calls, instantiations, state updates. The outgoing batch leaves at the end of each frame, state
// streams at the end of the frame in which their room's moment of the period comes round on the shared
// clock. While a level loads, incoming messages wait, so calls never reach the old level's entities.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/engine/Runtime.h"
#include "platform/net/client/NetCallbacks.h"
#include "platform/net/client/NetPlayer.h"
#include "platform/net/client/NetStream.h"
#include "platform/net/client/NetView.h"
#include "platform/net/client/RoomListing.h"
#include "platform/net/protocol/MessageCodec.h"
#include "platform/net/protocol/PropertyTable.h"
#include "platform/net/transport/ClientTransport.h"

namespace sk {

namespace net {
class LoopbackNetwork;
}

// One incoming remote call, as the call filter sees it before the call runs.
struct IncomingCall {
  NetView* view = nullptr;
  std::string_view method;
  const std::vector<Value>& args;
  NetPlayer* sender = nullptr;  // nullptr if the sender already left
  int senderActor = 0;
};

// One incoming networked instantiation, as the instantiation filter sees it before it is made.
struct IncomingInstantiation {
  const std::string& templateName;
  int owner = 0;  // 0 = the room
  int senderActor = 0;
};

class NetClient final : public RuntimeService {
 public:
  explicit NetClient(Runtime& runtime);
  ~NetClient() override;

  static NetClient& Of(Runtime& runtime) { return runtime.Service<NetClient>(); }
  // The client of the Runtime stepping on this thread (nullptr outside a Runtime).
  static NetClient* Current();

  // ---- Where the server is ----
  void SetEndpoint(std::function<std::unique_ptr<net::ClientTransport>(std::string& error)> factory);
  // Where a room worker is reached, for a service whose lobby sends its players to workers: the address
  // a redirect names -> a connection. UseLoopback and UseServer set it with the lobby's endpoint.
  using WorkerEndpoint = std::function<std::unique_ptr<net::ClientTransport>(const std::string& address, std::string& error)>;
  void SetWorkerEndpoint(WorkerEndpoint factory) { m_workerEndpoint = std::move(factory); }
  // `host`: the machine the server sees this client come from ("" = a machine of its own).
  void UseLoopback(net::LoopbackNetwork& network, const std::string& name, const std::string& host = "");
  void UseServer(const std::string& host, uint16_t port);
  // Microseconds of the clock behind the server-time estimate and the send rates (steady clock by default).
  void SetClock(std::function<uint64_t()> nowUs);

  // ---- Connection ----
  // Peers of different app versions never see each other's rooms. False when no connection can start.
  bool Connect(const std::string& appVersion);
  void Disconnect();
  // "Disconnected", "Connecting", "InitializingApplication", "Connected", "Disconnecting".
  const char* StateName() const;
  // Also while moving between the lobby and a room worker: the service is still there.
  bool IsConnected() const { return m_state == State::Connected || m_hop != Hop::None; }
  bool InLobby() const { return m_inLobby; }
  bool InRoom() const { return m_inRoom; }
  // Connected to (or on the way to) a room worker rather than the lobby.
  bool OnWorker() const { return m_onWorker; }
  const std::string& AppVersion() const { return m_appVersion; }
  const std::string& lastDisconnectReason() const { return m_disconnectReason; }
  // The reason when the client itself asked (Disconnect): every other reason is a loss.
  static constexpr const char* kClientDisconnectReason = "disconnected by the client";
  // Why the last room was lost while the service stayed (its worker went silent or its link broke:
  // LeftRoom came, and the client is on its way back to the lobby); empty once in a room again.
  const std::string& roomLostReason() const { return m_roomLostReason; }
  // Lines from the server's operator (maintenance, a restart), in order of arrival; each is also logged.
  const std::vector<std::string>& ServerNotices() const { return m_serverNotices; }

  // ---- Lobby ----
  const std::vector<RoomListing>& RoomList() const { return m_roomList; }
  bool CreateRoom(const std::string& name, const RoomOptions& options = {});
  bool JoinRoom(const std::string& name);
  // An open, visible room with a free slot whose properties include `filter` (0 = any player limit).
  bool JoinRandomRoom(const NetProperties& filter = {}, uint8_t maxPlayers = 0);
  bool LeaveRoom();

  // ---- The room ----
  const std::string& RoomName() const { return m_roomName; }
  int RoomMaxPlayers() const { return m_roomMaxPlayers; }
  bool RoomIsOpen() const { return m_roomOpen; }
  bool RoomIsVisible() const { return m_roomVisible; }
  void SetRoomOpen(bool open);       // master only
  void SetRoomVisible(bool visible);  // master only
  NetPlayer* LocalPlayer() { return m_local.get(); }
  // In order of arrival, the local player included.
  const std::vector<NetPlayer*>& PlayerList() const { return m_playerList; }
  std::vector<NetPlayer*> PlayerListOthers() const;
  NetPlayer* FindPlayer(int actor) const;
  NetPlayer* MasterClient() const { return FindPlayer(m_masterActor); }
  bool IsMasterClient() const { return m_inRoom && m_masterActor == m_local->m_actor; }
  const NetProperties& RoomProperties() const { return m_roomProperties; }
  const Value* GetRoomProperty(const std::string& key) const;
  // To every peer, the writer included; this copy changes at once. None values remove keys.
  // False when the change was not sent (not in a room, or past the protocol's bounds): then nothing
  // changed here either.
  bool SetRoomProperties(const NetProperties& changes);
  bool SetPlayerProperties(NetPlayer& player, const NetProperties& changes);
  // Cut to the protocol's byte limit at a character boundary.
  bool SetNickName(const std::string& nickName);
  // Adds `delta` to an integer property (absent counts as 0) on the server, so increments from several
  // peers at once are never lost. Every peer hears the result as a property change; `done` gets the
  // value this very increment produced, or nullopt when the server refused it or the room was left
  // first. This copy changes when the result arrives, not at once. False when it was not sent.
  using AddResult = std::function<void(std::optional<int32_t> value)>;
  bool AddRoomProperty(const std::string& key, int32_t delta, AddResult done = {});
  bool AddPlayerProperty(NetPlayer& player, const std::string& key, int32_t delta, AddResult done = {});
  // Who may change which key, as the room's creator declared (RoomOptions::propertyRules); the server
  // enforces them for every member and this client refuses at once what the server would refuse.
  const net::PropertyRules& RoomPropertyRules() const { return m_roomRules; }
  // The master client hands its role to another player; MasterClientSwitched follows on every peer.
  bool SetMasterClient(NetPlayer* player);
  // Players of a team, in the order of PlayerList (rebuilt on arrival, departure and property change).
  const std::vector<NetPlayer*>& PlayersOfTeam(Team team) const;

  // ---- Shared clock ----
  // The server's milliseconds, estimated from round trips; wraps through the int32 range.
  int32_t ServerTimestamp() const;
  // The same in microseconds (wraps with the milliseconds, after 2^32 of them).
  uint64_t ServerTimeUs() const;
  int lastRoundTripMs() const { return static_cast<int>(m_bestRoundTripUs / 1000); }

  // ---- Levels ----
  // With it on, every peer loads the level the master client loads, and a peer entering a room loads
  // the room's level before anything of the room reaches it.
  bool AutomaticallySyncScene = false;
  // The master client loads a level for the whole room (outside a room: a plain load).
  void LoadLevel(const std::string& level);
  const std::string& RoomLevel() const { return m_roomLevel; }

  // ---- Networked entities ----
  // A template by name at a pose, on every peer and for later arrivals; owned by the local player.
  Entity* Instantiate(const std::string& templateName, const Vector3& position, const Quaternion& rotation);
  // The same owned by the room (master client only): it stays when any player leaves.
  Entity* InstantiateRoomObject(const std::string& templateName, const Vector3& position,
                                const Quaternion& rotation);
  // An instantiated entity, everywhere: by its owner, or by the master for room objects.
  bool Destroy(Entity* entity);
  // Every entity the player instantiated (its own, or any player's for the master client).
  bool DestroyPlayerObjects(NetPlayer* player);
  // Forgets the room's stored calls of this view (owner or master).
  bool RemoveRpcs(NetView* view);
  NetView* FindView(int viewId) const;

  // ---- Remote calls ----
  // The sender of the call being run (nullptr outside a call, or when the sender already left).
  NetPlayer* CurrentCallSender() const { return m_callSender; }
  int CurrentCallSenderActor() const { return m_callSenderActor; }
  // Checked before every call runs, incoming or run locally by All: false refuses it (with a log line).
  void SetCallFilter(std::function<bool(const IncomingCall&)> filter) { m_callFilter = std::move(filter); }
  // Told of every call the filter let through, just before it runs (a test's recorder of what each
  // peer received; diagnostics).
  void SetCallObserver(std::function<void(const IncomingCall&)> observer) { m_callObserver = std::move(observer); }
  // Checked before another peer's instantiation is made here: false leaves it out (with a log line).
  void SetInstantiateFilter(std::function<bool(const IncomingInstantiation&)> filter) {
    m_instantiateFilter = std::move(filter);
  }
  // The game's remote calls in a fixed order: a listed call goes out by its index, not its name, and the
  // list's fingerprint (names, parameter types, order) travels in the handshake, so clients whose lists
  // differ never share a room. Set it before Connect. Calls not listed still go by name.
  struct CallSignature {
    std::string name;
    std::vector<ValueType> params;
  };
  void SetCallCatalogue(const std::vector<CallSignature>& calls);
  uint32_t CallsHash() const { return m_callsHash; }
  // State updates per second sent for each owned view with NetStateSerializer components.
  float SerializationRate = 10;
  // Every owner in a room sends its updates at the same moment of each period on the shared server
  // clock (a moment that depends on the room's name, so rooms spread over the period): the server then
  // relays a room's round to each peer in one datagram instead of one per owner. Off: each client on
  // the moment it happened to start at. Either way SerializationRate updates a second.
  bool StatesOnRoomPhase = true;

  // ---- Callbacks ----
  void AddCallbackTarget(NetCallbacks* target);
  void RemoveCallbackTarget(NetCallbacks* target);

  void OnPhase(FramePhase phase) override;

 private:
  enum class State { Disconnected, Connecting, InitializingApplication, Connected, Disconnecting };
  friend class NetView;
  friend class NetPlayer;

  void Receive();
  void ProcessIncoming();
  void Handle(const net::Welcome& m);
  void Handle(const net::Refused& m);
  void Handle(const net::Pong& m);
  void Handle(const net::JoinedLobby& m);
  void Handle(const net::RoomList& m);
  void Handle(const net::OperationFailed& m);
  void Handle(const net::JoinedRoom& m);
  void Handle(const net::LeftRoom& m);
  void Handle(const net::PlayerJoined& m);
  void Handle(const net::PlayerLeft& m);
  void Handle(const net::MasterChanged& m);
  void Handle(const net::RoomPropertiesChanged& m);
  void Handle(const net::PlayerPropertiesChanged& m);
  void Handle(const net::NickNameChanged& m);
  void Handle(const net::RoomOptionsChanged& m);
  void Handle(const net::LevelChanged& m);
  void Handle(const net::RpcEvent& m);
  void Handle(const net::InstantiateEvent& m);
  void Handle(const net::DestroyEvent& m);
  void Handle(const net::OwnershipChanged& m);
  void Handle(const net::StateEvent& m);
  void Handle(const net::PropertyAdded& m);
  void Handle(const net::ServerNotice& m);
  void Handle(const net::RoomRedirect& m);
  // Tells the callbacks a create or join failed, as its request was made.
  void ReportFailure(net::Operation op, net::ErrorCode code, const std::string& message);
  // From a worker (the room left, or its entry refused) back to the lobby's endpoint.
  void BackToLobby();
  // The worker of the room this client is in went (silent, or its link broke): the room ends here
  // (LeftRoom) and the client goes back to the lobby.
  void RoomWorkerLost(const std::string& why);
  // Nothing came on the way to a worker (the entry fails, back to the lobby) or back to the lobby
  // (the connection is lost).
  void HopTimedOut();
  // Answers this client's increments up to `requestId`: that one with `value`, earlier ones (refused
  // without an answer) with nullopt.
  void ResolveAdds(uint32_t requestId, std::optional<int32_t> value);
  bool AddProperty(int actor, const std::string& key, int32_t delta, AddResult done);

  // False, with a log line, when the message was not sent: no connection, or the server would refuse it.
  template <class T>
  bool Send(const T& msg);
  void SendPing();
  void SendStates();
  // Whether this frame's end is the moment to send state updates (SendStates).
  bool StatesDue(uint64_t runtimeUs);
  static std::vector<Ref<Component>> SerializersOf(NetView& view);
  void ConnectionLost(const std::string& reason);
  void ClearRoom();
  void RebuildPlayerList();
  void RebuildTeams();
  template <class F>
  void Notify(F&& call);

  void RegisterView(NetView* view);
  void UnregisterView(NetView* view);
  bool ViewIsMine(const NetView& view) const;
  bool SendCall(NetView& view, std::string_view method, MessageTarget target, std::vector<Value> args);
  Entity* Unspawn(Entity* e);
  NameId MethodId(const std::string& method);
  void RunCall(NetView& view, const std::string& method, const std::vector<Value>& args, int senderActor);
  void TransferOwnership(NetView& view, int actor);
  Entity* SpawnNetworked(const std::string& templateName, const Vector3& position, const Quaternion& rotation,
                         int firstViewId, int owner, int creator, bool roomObject, bool logMissing);
  int AllocateViewIds(int count);
  uint64_t NowUs() const { return m_now(); }
  // Every line this client logs goes through here, cleaned of control characters.
  void LogLine(LogLevel level, std::string_view line);
  static constexpr size_t kMaxLogLineBytes = 2048;

  Runtime& m_runtime;
  std::function<std::unique_ptr<net::ClientTransport>(std::string&)> m_endpoint;
  std::function<uint64_t()> m_now;
  std::unique_ptr<net::ClientTransport> m_transport;
  State m_state = State::Disconnected;
  std::string m_appVersion, m_disconnectReason;
  std::string m_helloNickName;  // the name the handshake carried
  std::string m_serverNickName;  // the name the server knows (the handshake's, or the last change sent)
  // Rooms on workers: the lobby redirects a create or join to a worker with a ticket; the client
  // connects there, repeats its request, and comes back to the lobby when it leaves the room.
  enum class Hop : uint8_t { None, ToWorker, ToLobby };
  WorkerEndpoint m_workerEndpoint;
  Hop m_hop = Hop::None;
  bool m_onWorker = false;
  std::vector<uint8_t> m_ticket;
  net::Operation m_entryOperation = net::Operation::JoinRoom;  // the request as the game made it
  net::CreateRoom m_createRequest;
  net::JoinRoom m_joinRequest;  // also a random join's, with the room the lobby chose
  struct Failure {
    net::Operation op;
    net::ErrorCode code;
    std::string message;
  };
  std::optional<Failure> m_failureInLobby;
  std::string m_roomLostReason;
  net::ErrorCode m_refusedCode = net::ErrorCode::None;  // of the last Refused  // a worker's refusal, told once back in the lobby
  bool m_inLobby = false, m_inRoom = false;
  std::deque<net::ServerMessage> m_incoming;

  std::vector<RoomListing> m_roomList;
  std::unique_ptr<NetPlayer> m_local;
  std::map<int, std::unique_ptr<NetPlayer>> m_others;
  std::vector<int> m_arrivalOrder;
  std::vector<NetPlayer*> m_playerList;
  std::vector<NetPlayer*> m_teams[3];
  std::string m_roomName, m_roomLevel;
  int m_roomMaxPlayers = 0;
  bool m_roomOpen = true, m_roomVisible = true;
  int m_masterActor = 0;
  NetProperties m_roomProperties;
  net::PropertyRules m_roomRules;
  struct PendingAdd {
    uint32_t requestId;
    AddResult done;
  };
  std::deque<PendingAdd> m_pendingAdds;
  uint32_t m_nextAddId = 1;
  bool m_creatingRoom = false;
  std::string m_levelWhileCreating;  // loaded between CreateRoom and entering the room

  std::unordered_map<int, NetView*> m_views;
  int m_nextViewSlot = 1;
  uint32_t m_stateSequence = 0;
  uint64_t m_lastStateSendUs = 0;  // on the Runtime's clock
  uint64_t m_lastStateSlot = 0;    // the period of the shared clock the last updates went out in

  // Clock estimate: the best (shortest round trip) recent sample.
  uint32_t m_sampleServerMs = 0;
  uint32_t m_sampleSubUs = 0;
  uint64_t m_sampleLocalUs = 0;
  uint64_t m_bestRoundTripUs = UINT64_MAX;
  uint64_t m_bestAgeUs = 0;
  uint64_t m_lastPingUs = 0;
  uint64_t m_lastHeardUs = 0;  // the server answers every ping: long silence means it is gone
  int m_pingsSent = 0;
  bool m_haveClock = false;

  NetPlayer* m_callSender = nullptr;
  int m_callSenderActor = 0;
  std::function<bool(const IncomingCall&)> m_callFilter;
  std::function<void(const IncomingCall&)> m_callObserver;
  std::function<bool(const IncomingInstantiation&)> m_instantiateFilter;
  std::vector<NetCallbacks*> m_callbackTargets;
  // The scene's components that take the room's callbacks, in scene order, as of
  // m_callbackComponentsVersion (the Runtime's sceneComponentsVersion).
  std::vector<Ref<Component>> m_callbackComponents;
  uint64_t m_callbackComponentsVersion = ~0ull;
  std::unordered_map<std::string, NameId> m_methodIds;
  std::vector<std::string> m_callNames;                  // by index - 1
  std::unordered_map<std::string, uint16_t> m_callIndex;  // name -> index
  uint32_t m_callsHash = 0;
  ByteWriter m_out;
  std::vector<std::string> m_serverNotices;  // the last kMaxServerNotices
  static constexpr size_t kMaxServerNotices = 32;
};

}  // namespace sk
