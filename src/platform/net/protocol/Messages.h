// The room service's wire protocol: one declaration per message (id, name, who sends it, the channel,
// what the sender must be, and its fields with their bounds). The encoder, the decoder, the server's
// permission gate and the handshake hash all read these declarations; docs/net-protocol.md explains them.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/Value.h"
#include "platform/net/protocol/WireTraits.h"

namespace sk::net {

// Bumped when the meaning (not the layout) of a message changes; the layout is hashed anyway.
constexpr uint32_t kProtocolRevision = 1;

constexpr uint32_t kMaxNameBytes = 64;        // room, nick, template, method and key names
constexpr uint32_t kMaxVersionBytes = 64;
constexpr uint32_t kMaxReasonBytes = 256;
constexpr uint32_t kMaxProperties = 64;       // keys per property write or table
constexpr uint32_t kMaxLobbyKeys = 16;
constexpr uint32_t kMaxCallArgs = 16;
constexpr uint32_t kMaxPlayersListed = 255;
constexpr uint32_t kMaxRoomsPerMessage = 64;
constexpr uint32_t kMaxStateBytes = 1024;
constexpr uint32_t kMaxPropertyRules = 128;  // write rules a room keeps (room and player keys together)
// Encoded bytes of a whole property table as the room holds it, chosen so that a JoinedRoom of a room
// at its table bound with 255 players at theirs still fits one frame.
constexpr uint32_t kMaxRoomPropertyBytes = 16 * 1024;
constexpr uint32_t kMaxPlayerPropertyBytes = 512;
constexpr uint32_t kMaxMessageBytes = 224 * 1024;
constexpr uint32_t kMaxPacketBytes = 256 * 1024;
constexpr uint32_t kMaxTicketBytes = 512;   // a room worker's entry ticket, signed by the lobby
constexpr uint32_t kMaxAddressBytes = 128;  // where a room worker is reached
// View ids: actor * kViewsPerActor + n for entities instantiated by that actor; 1..kViewsPerActor-1
// are scene views, shared by every peer that loaded the same level.
constexpr int32_t kViewsPerActor = 1000;
constexpr int32_t kMaxActor = (INT32_MAX / kViewsPerActor) - 1;

enum class Channel : uint8_t { Reliable = 0, Unreliable = 1 };
enum class From : uint8_t { Client, Server };
// What the server requires of a client before it acts on a message (checked before the handler runs).
enum class Needs : uint8_t { Nothing, Welcome, Lobby, Room, Master };

// Target groups of a remote call.
// AllBufferedViaServer: stored like AllBuffered, but the sender runs it only when the server's copy
// comes back, so every peer (the sender too) runs such calls in the one order the server relays them.
#define SK_MESSAGE_TARGETS(X) X(All) X(Others) X(AllBuffered) X(MasterClient) X(OthersBuffered) X(AllBufferedViaServer)
#define SK_ENUMERATOR(Name) Name,
enum class MessageTarget : uint8_t { SK_MESSAGE_TARGETS(SK_ENUMERATOR) };
#undef SK_ENUMERATOR
#define SK_COUNT(Name) +1
constexpr uint8_t kMessageTargetCount = 0 SK_MESSAGE_TARGETS(SK_COUNT);
#undef SK_COUNT
const char* MessageTargetName(MessageTarget t);

// Why a handshake or an operation was refused; the client tells them apart by code. In wire order:
// a code's number is its place here (Kicked: by the server's operator; Banned: the address or name is
// banned for a while; BadTicket: a room worker's entry ticket is forged, expired, used or for someone
// else; Overloaded: every room worker is past its load limit, so no new room is taken).
#define SK_ERROR_CODES(X) \
  X(None) \
  X(ProtocolMismatch) \
  X(BadHandshake) \
  X(ServerFull) \
  X(RoomNotFound) \
  X(RoomFull) \
  X(RoomClosed) \
  X(RoomExists) \
  X(NoMatchFound) \
  X(InvalidName) \
  X(TooManyRooms) \
  X(NotInLobby) \
  X(NotInRoom) \
  X(NotAllowed) \
  X(RateLimited) \
  X(CacheFull) \
  X(Malformed) \
  X(UnknownView) \
  X(ServerStopping) \
  X(TooManyConnections) \
  X(TimedOut) \
  X(Kicked) \
  X(Banned) \
  X(BadTicket) \
  X(Overloaded)
#define SK_ENUMERATOR(Name) Name,
enum class ErrorCode : uint8_t { SK_ERROR_CODES(SK_ENUMERATOR) };
#undef SK_ENUMERATOR
const char* ErrorCodeName(ErrorCode c);

// ---- the list of messages ----
// Every message once, in wire order. A client message: its name, channel, what the server requires of
// its sender before the handler runs, and the operation its refusals name; a server message: its name
// and channel. The ids, the two message variants, the operation names, the server's requirement checks
// and the protocol hash are all made from these lists. Adding a message is a row here plus its struct
// (its fields) below; the server's and the client's Handle overloads then do not compile until written.
#define SK_CLIENT_MESSAGES(X) \
  X(Hello, Reliable, Nothing, Handshake) \
  X(Ping, Unreliable, Welcome, Ping) \
  X(SetNickName, Reliable, Welcome, SetNickName) \
  X(CreateRoom, Reliable, Lobby, CreateRoom) \
  X(JoinRoom, Reliable, Lobby, JoinRoom) \
  X(JoinRandomRoom, Reliable, Lobby, JoinRandomRoom) \
  X(LeaveRoom, Reliable, Room, LeaveRoom) \
  X(SetRoomProperties, Reliable, Room, SetRoomProperties) \
  X(SetPlayerProperties, Reliable, Room, SetPlayerProperties) \
  X(SetRoomOptions, Reliable, Master, SetRoomOptions) \
  X(SetLevel, Reliable, Master, SetLevel) \
  X(Rpc, Reliable, Room, Rpc) \
  X(Instantiate, Reliable, Room, Instantiate) \
  X(Destroy, Reliable, Room, Destroy) \
  X(DestroyPlayerObjects, Reliable, Room, DestroyPlayerObjects) \
  X(RemoveRpcs, Reliable, Room, RemoveRpcs) \
  X(TransferOwnership, Reliable, Room, TransferOwnership) \
  X(StateUpdate, Unreliable, Room, StateUpdate) \
  X(AddProperty, Reliable, Room, AddProperty) \
  X(SetMasterClient, Reliable, Master, SetMasterClient)
#define SK_SERVER_MESSAGES(X) \
  X(Welcome, Reliable) \
  X(Refused, Reliable) \
  X(Pong, Unreliable) \
  X(JoinedLobby, Reliable) \
  X(RoomList, Reliable) \
  X(OperationFailed, Reliable) \
  X(JoinedRoom, Reliable) \
  X(LeftRoom, Reliable) \
  X(PlayerJoined, Reliable) \
  X(PlayerLeft, Reliable) \
  X(MasterChanged, Reliable) \
  X(RoomPropertiesChanged, Reliable) \
  X(PlayerPropertiesChanged, Reliable) \
  X(NickNameChanged, Reliable) \
  X(RoomOptionsChanged, Reliable) \
  X(LevelChanged, Reliable) \
  X(RpcEvent, Reliable) \
  X(InstantiateEvent, Reliable) \
  X(DestroyEvent, Reliable) \
  X(OwnershipChanged, Reliable) \
  X(StateEvent, Unreliable) \
  X(PropertyAdded, Reliable) \
  X(ServerNotice, Reliable) \
  X(RoomRedirect, Reliable)

// Which request an OperationFailed answers: one per client message, in the same order.
#define SK_OPERATION(Name, Channel, Needs, Op) Op,
enum class Operation : uint8_t { SK_CLIENT_MESSAGES(SK_OPERATION) };
#undef SK_OPERATION
const char* OperationName(Operation o);

#define SK_ID(Name, ...) Name,
enum class MsgId : uint8_t {
  FirstClientMessage_ = 0,  // client messages are numbered from 1
  SK_CLIENT_MESSAGES(SK_ID)
  FirstServerMessage_ = 63,  // server messages from 64
  SK_SERVER_MESSAGES(SK_ID)
};
#undef SK_ID

// What the lists say of one message.
struct MessageInfo {
  From from;
  Channel channel;
  Needs needs;
  Operation operation;  // client messages only
};
constexpr MessageInfo InfoOf(MsgId id) {
#define SK_CLIENT_INFO(Name, Chan, Need, Op) \
  if (id == MsgId::Name) return {From::Client, Channel::Chan, Needs::Need, Operation::Op};
#define SK_SERVER_INFO(Name, Chan) \
  if (id == MsgId::Name) return {From::Server, Channel::Chan, Needs::Nothing, Operation{}};
  SK_CLIENT_MESSAGES(SK_CLIENT_INFO)
  SK_SERVER_MESSAGES(SK_SERVER_INFO)
#undef SK_CLIENT_INFO
#undef SK_SERVER_INFO
  return {From::Server, Channel::Reliable, Needs::Nothing, Operation{}};
}

// ---- records used inside messages ----

struct Property {
  static constexpr const char* kRecordName = "Property";
  std::string key;
  Value value;  // None removes the key
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("key", s.key, kMaxNameBytes);
    v("value", s.value);
  }
};
using Properties = std::vector<Property>;

// Who may change a property key a room declares (flags, any one suffices). A key no rule names may be
// written by any member.
enum class PropertyWriter : uint8_t {
  Self = 1,            // the player whose table it is (player keys only)
  IncrementByOne = 2,  // any member, by an increment of exactly +1
  Master = 4,          // the master client, any write
};
constexpr uint8_t operator|(PropertyWriter a, PropertyWriter b) {
  return static_cast<uint8_t>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr uint8_t operator|(uint8_t a, PropertyWriter b) { return static_cast<uint8_t>(a | static_cast<uint8_t>(b)); }

struct PropertyRule {
  static constexpr const char* kRecordName = "PropertyRule";
  std::string key;
  bool playerKey = true;  // false: a key of the room's table
  uint8_t writers = 0;    // PropertyWriter flags; 0: nobody may change it once set
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("key", s.key, kMaxNameBytes);
    v("playerKey", s.playerKey);
    v("writers", s.writers);
  }
};
using PropertyRules = std::vector<PropertyRule>;

struct PlayerInfo {
  static constexpr const char* kRecordName = "PlayerInfo";
  int32_t actor = 0;
  std::string nickName;
  Properties properties;
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("actor", s.actor);
    v("nickName", s.nickName, kMaxNameBytes);
    v("properties", s.properties, kMaxProperties);
  }
};

struct RoomInfo {
  static constexpr const char* kRecordName = "RoomInfo";
  std::string name;
  uint8_t playerCount = 0;
  uint8_t maxPlayers = 0;  // 0 = no limit
  bool isOpen = true;
  bool removed = false;  // gone from the list (closed down or made invisible)
  Properties lobbyProperties;  // in the order of the room's lobby keys
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("name", s.name, kMaxNameBytes);
    v("playerCount", s.playerCount);
    v("maxPlayers", s.maxPlayers);
    v("isOpen", s.isOpen);
    v("removed", s.removed);
    v("lobbyProperties", s.lobbyProperties, kMaxLobbyKeys);
  }
};

// ---- message declarations ----

// In each message's struct: what the lists above say of it.
#define SK_MESSAGE(Name)                                                    \
  static constexpr const char* kRecordName = #Name;                         \
  static constexpr MsgId kId = MsgId::Name;                                 \
  static constexpr From kFrom = InfoOf(MsgId::Name).from;                   \
  static constexpr Channel kChannel = InfoOf(MsgId::Name).channel;          \
  static constexpr Needs kNeeds = InfoOf(MsgId::Name).needs;                \
  static constexpr Operation kOperation = InfoOf(MsgId::Name).operation;

// Client -> server.

struct Hello {
  SK_MESSAGE(Hello)
  uint32_t protocolHash = 0;
  std::string appVersion;
  std::string nickName;
  // The fingerprint of the client's call catalogue (names, parameter types, order; 0 = none): clients
  // whose catalogues differ meet in different lobbies, so a call's index means the same to all in a room.
  uint32_t callsHash = 0;
  // To a room worker: the ticket the lobby's RoomRedirect carried (empty to the lobby itself).
  std::vector<uint8_t> ticket{};
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("protocolHash", s.protocolHash);
    v("appVersion", s.appVersion, kMaxVersionBytes);
    v("nickName", s.nickName, kMaxNameBytes);
    v("callsHash", s.callsHash);
    v("ticket", s.ticket, kMaxTicketBytes);
  }
};

struct Ping {
  SK_MESSAGE(Ping)
  uint64_t clientTimeUs = 0;  // echoed back untouched
  template <class V, class S>
  static void Fields(V& v, S& s) { v("clientTimeUs", s.clientTimeUs); }
};

struct SetNickName {
  SK_MESSAGE(SetNickName)
  std::string nickName;
  template <class V, class S>
  static void Fields(V& v, S& s) { v("nickName", s.nickName, kMaxNameBytes); }
};

struct CreateRoom {
  SK_MESSAGE(CreateRoom)
  std::string name;
  uint8_t maxPlayers = 0;
  bool isOpen = true;
  bool isVisible = true;
  Properties roomProperties;
  std::vector<std::string> lobbyKeys;
  Properties playerProperties;  // the creator's own table, set before entering
  PropertyRules rules;          // kept with the room and enforced for every member
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("name", s.name, kMaxNameBytes);
    v("maxPlayers", s.maxPlayers);
    v("isOpen", s.isOpen);
    v("isVisible", s.isVisible);
    v("roomProperties", s.roomProperties, kMaxProperties);
    v("lobbyKeys", s.lobbyKeys, kMaxLobbyKeys);
    v("playerProperties", s.playerProperties, kMaxProperties);
    v("rules", s.rules, kMaxPropertyRules);
  }
};

struct JoinRoom {
  SK_MESSAGE(JoinRoom)
  std::string name;
  Properties playerProperties;
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("name", s.name, kMaxNameBytes);
    v("playerProperties", s.playerProperties, kMaxProperties);
  }
};

struct JoinRandomRoom {
  SK_MESSAGE(JoinRandomRoom)
  Properties filter;       // every key must be present in the room with an equal value
  uint8_t maxPlayers = 0;  // 0 = any limit
  Properties playerProperties;
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("filter", s.filter, kMaxLobbyKeys);
    v("maxPlayers", s.maxPlayers);
    v("playerProperties", s.playerProperties, kMaxProperties);
  }
};

struct LeaveRoom {
  SK_MESSAGE(LeaveRoom)
  template <class V, class S>
  static void Fields(V&, S&) {}
};

struct SetRoomProperties {
  SK_MESSAGE(SetRoomProperties)
  Properties properties;
  template <class V, class S>
  static void Fields(V& v, S& s) { v("properties", s.properties, kMaxProperties); }
};

struct SetPlayerProperties {
  SK_MESSAGE(SetPlayerProperties)
  int32_t actor = 0;
  Properties properties;
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("actor", s.actor);
    v("properties", s.properties, kMaxProperties);
  }
};

struct SetRoomOptions {
  SK_MESSAGE(SetRoomOptions)
  bool isOpen = true;
  bool isVisible = true;
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("isOpen", s.isOpen);
    v("isVisible", s.isVisible);
  }
};

struct SetLevel {
  SK_MESSAGE(SetLevel)
  std::string level;
  template <class V, class S>
  static void Fields(V& v, S& s) { v("level", s.level, kMaxNameBytes); }
};

// Calls are the second most frequent relay after state: small integers are variable-length.
struct Rpc {
  SK_MESSAGE(Rpc)
  wire::CompactInt viewId = 0;
  std::string method;  // "" when sent by catalogue index
  uint8_t target = 0;  // MessageTarget
  std::vector<Value> args;
  wire::CompactU16 call = 0;  // 1-based index in the sender's call catalogue; 0: by method name
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("viewId", s.viewId);
    v("method", s.method, kMaxNameBytes);
    v("target", s.target);
    v("args", s.args, kMaxCallArgs);
    v("call", s.call);
  }
};

struct Instantiate {
  SK_MESSAGE(Instantiate)
  int32_t firstViewId = 0;  // the entity's views take firstViewId .. firstViewId + viewCount - 1
  uint8_t viewCount = 1;
  std::string templateName;
  Vector3 position;
  Quaternion rotation;
  bool roomOwned = false;
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("firstViewId", s.firstViewId);
    v("viewCount", s.viewCount);
    v("templateName", s.templateName, kMaxNameBytes);
    v("position", s.position);
    v("rotation", s.rotation);
    v("roomOwned", s.roomOwned);
  }
};

struct Destroy {
  SK_MESSAGE(Destroy)
  int32_t viewId = 0;  // the first view of an instantiation
  template <class V, class S>
  static void Fields(V& v, S& s) { v("viewId", s.viewId); }
};

struct DestroyPlayerObjects {
  SK_MESSAGE(DestroyPlayerObjects)
  int32_t actor = 0;
  template <class V, class S>
  static void Fields(V& v, S& s) { v("actor", s.actor); }
};

struct RemoveRpcs {
  SK_MESSAGE(RemoveRpcs)
  int32_t viewId = 0;
  template <class V, class S>
  static void Fields(V& v, S& s) { v("viewId", s.viewId); }
};

struct TransferOwnership {
  SK_MESSAGE(TransferOwnership)
  int32_t viewId = 0;
  int32_t newOwner = 0;  // 0 = the room
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("viewId", s.viewId);
    v("newOwner", s.newOwner);
  }
};

// The state runs to the end of the frame (its length is the frame's).
struct StateUpdate {
  SK_MESSAGE(StateUpdate)
  wire::CompactInt viewId = 0;
  uint32_t sequence = 0;  // per sender, increasing
  std::vector<uint8_t> data;
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("viewId", s.viewId);
    v("sequence", s.sequence);
    v("data", wire::Tail(s.data), kMaxStateBytes);
  }
};

// Adds `delta` to an integer property (absent counts as 0) on the server, so that increments from
// several peers at once are never lost; everyone, the adder included, gets PropertyAdded with the result.
struct AddProperty {
  SK_MESSAGE(AddProperty)
  uint32_t requestId = 0;  // echoed to the adder, to tell its own increments apart
  int32_t actor = 0;       // whose table; 0 = the room's
  std::string key;
  int32_t delta = 0;
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("requestId", s.requestId);
    v("actor", s.actor);
    v("key", s.key, kMaxNameBytes);
    v("delta", s.delta);
  }
};

// The master client hands its role to another member.
struct SetMasterClient {
  SK_MESSAGE(SetMasterClient)
  int32_t actor = 0;
  template <class V, class S>
  static void Fields(V& v, S& s) { v("actor", s.actor); }
};

// Server -> client.

struct Welcome {
  SK_MESSAGE(Welcome)
  int32_t serverTimeMs = 0;
  template <class V, class S>
  static void Fields(V& v, S& s) { v("serverTimeMs", s.serverTimeMs); }
};

struct Refused {
  SK_MESSAGE(Refused)
  uint8_t code = 0;  // ErrorCode
  std::string reason;
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("code", s.code);
    v("reason", s.reason, kMaxReasonBytes);
  }
};

struct Pong {
  SK_MESSAGE(Pong)
  uint64_t clientTimeUs = 0;
  int32_t serverTimeMs = 0;
  uint16_t serverTimeSubUs = 0;  // microseconds past serverTimeMs, for a finer estimate
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("clientTimeUs", s.clientTimeUs);
    v("serverTimeMs", s.serverTimeMs);
    v("serverTimeSubUs", s.serverTimeSubUs);
  }
};

struct JoinedLobby {
  SK_MESSAGE(JoinedLobby)
  template <class V, class S>
  static void Fields(V&, S&) {}
};

struct RoomList {
  SK_MESSAGE(RoomList)
  bool replace = false;  // true: the list starts afresh with these rooms
  std::vector<RoomInfo> rooms;
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("replace", s.replace);
    v("rooms", s.rooms, kMaxRoomsPerMessage);
  }
};

struct OperationFailed {
  SK_MESSAGE(OperationFailed)
  uint8_t operation = 0;  // Operation
  uint8_t code = 0;       // ErrorCode
  std::string message;
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("operation", s.operation);
    v("code", s.code);
    v("message", s.message, kMaxReasonBytes);
  }
};

struct JoinedRoom {
  SK_MESSAGE(JoinedRoom)
  std::string name;
  int32_t actor = 0;
  int32_t masterActor = 0;
  uint8_t maxPlayers = 0;
  bool isOpen = true;
  bool isVisible = true;
  Properties roomProperties;
  std::vector<std::string> lobbyKeys;
  std::vector<PlayerInfo> players;  // in order of arrival, the new player last
  std::string level;                // "" until the master loads one
  PropertyRules rules;
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("name", s.name, kMaxNameBytes);
    v("actor", s.actor);
    v("masterActor", s.masterActor);
    v("maxPlayers", s.maxPlayers);
    v("isOpen", s.isOpen);
    v("isVisible", s.isVisible);
    v("roomProperties", s.roomProperties, kMaxProperties);
    v("lobbyKeys", s.lobbyKeys, kMaxLobbyKeys);
    v("players", s.players, kMaxPlayersListed);
    v("level", s.level, kMaxNameBytes);
    v("rules", s.rules, kMaxPropertyRules);
  }
};

struct LeftRoom {
  SK_MESSAGE(LeftRoom)
  template <class V, class S>
  static void Fields(V&, S&) {}
};

struct PlayerJoined {
  SK_MESSAGE(PlayerJoined)
  PlayerInfo player;
  template <class V, class S>
  static void Fields(V& v, S& s) { v("player", s.player); }
};

struct PlayerLeft {
  SK_MESSAGE(PlayerLeft)
  int32_t actor = 0;
  template <class V, class S>
  static void Fields(V& v, S& s) { v("actor", s.actor); }
};

struct MasterChanged {
  SK_MESSAGE(MasterChanged)
  int32_t actor = 0;
  template <class V, class S>
  static void Fields(V& v, S& s) { v("actor", s.actor); }
};

struct RoomPropertiesChanged {
  SK_MESSAGE(RoomPropertiesChanged)
  int32_t sender = 0;
  Properties properties;
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("sender", s.sender);
    v("properties", s.properties, kMaxProperties);
  }
};

struct PlayerPropertiesChanged {
  SK_MESSAGE(PlayerPropertiesChanged)
  int32_t sender = 0;
  int32_t actor = 0;
  Properties properties;
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("sender", s.sender);
    v("actor", s.actor);
    v("properties", s.properties, kMaxProperties);
  }
};

struct NickNameChanged {
  SK_MESSAGE(NickNameChanged)
  int32_t actor = 0;
  std::string nickName;
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("actor", s.actor);
    v("nickName", s.nickName, kMaxNameBytes);
  }
};

struct RoomOptionsChanged {
  SK_MESSAGE(RoomOptionsChanged)
  bool isOpen = true;
  bool isVisible = true;
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("isOpen", s.isOpen);
    v("isVisible", s.isVisible);
  }
};

struct LevelChanged {
  SK_MESSAGE(LevelChanged)
  int32_t sender = 0;
  std::string level;
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("sender", s.sender);
    v("level", s.level, kMaxNameBytes);
  }
};

struct RpcEvent {
  SK_MESSAGE(RpcEvent)
  wire::CompactInt sender = 0;  // stamped by the server
  wire::CompactInt viewId = 0;
  std::string method;
  std::vector<Value> args;
  wire::CompactU16 call = 0;  // as in Rpc
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("sender", s.sender);
    v("viewId", s.viewId);
    v("method", s.method, kMaxNameBytes);
    v("args", s.args, kMaxCallArgs);
    v("call", s.call);
  }
};

struct InstantiateEvent {
  SK_MESSAGE(InstantiateEvent)
  int32_t sender = 0;
  int32_t owner = 0;  // 0 = the room
  int32_t firstViewId = 0;
  uint8_t viewCount = 1;
  std::string templateName;
  Vector3 position;
  Quaternion rotation;
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("sender", s.sender);
    v("owner", s.owner);
    v("firstViewId", s.firstViewId);
    v("viewCount", s.viewCount);
    v("templateName", s.templateName, kMaxNameBytes);
    v("position", s.position);
    v("rotation", s.rotation);
  }
};

// Also sent, one per entity, for DestroyPlayerObjects and for the entities of a player who left.
struct DestroyEvent {
  SK_MESSAGE(DestroyEvent)
  int32_t sender = 0;  // 0 when the server destroys on its own (a player left)
  int32_t viewId = 0;
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("sender", s.sender);
    v("viewId", s.viewId);
  }
};

struct OwnershipChanged {
  SK_MESSAGE(OwnershipChanged)
  int32_t sender = 0;
  int32_t viewId = 0;
  int32_t owner = 0;  // 0 = the room
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("sender", s.sender);
    v("viewId", s.viewId);
    v("owner", s.owner);
  }
};

// The most frequent relay, kept compact: no sender (the server relays a view's stream only from its
// owner, the master for a room view), the view id as a variable-length integer, the sequence's low
// 16 bits, which receivers compare in serial order (a newer update is at most 32767 ahead), and the
// state to the end of the frame.
struct StateEvent {
  SK_MESSAGE(StateEvent)
  wire::CompactInt viewId = 0;
  uint16_t sequence = 0;
  std::vector<uint8_t> data;
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("viewId", s.viewId);
    v("sequence", s.sequence);
    v("data", wire::Tail(s.data), kMaxStateBytes);
  }
};

// The result of an AddProperty, to every member.
struct PropertyAdded {
  SK_MESSAGE(PropertyAdded)
  int32_t sender = 0;
  uint32_t requestId = 0;  // the sender's own id; meaningless to the others
  int32_t actor = 0;       // 0 = the room's table
  std::string key;
  int32_t delta = 0;
  int32_t value = 0;  // the property after this increment
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("sender", s.sender);
    v("requestId", s.requestId);
    v("actor", s.actor);
    v("key", s.key, kMaxNameBytes);
    v("delta", s.delta);
    v("value", s.value);
  }
};

// A line from the server's operator ("the server restarts in 5 minutes") to a room or to everyone.
struct ServerNotice {
  SK_MESSAGE(ServerNotice)
  std::string text;
  template <class V, class S>
  static void Fields(V& v, S& s) { v("text", s.text, kMaxReasonBytes); }
};

// The lobby's answer to a create, join or random join when rooms live on workers: the room is (or
// will be) on the worker at `address`; the client connects there with `ticket` in its Hello and
// repeats its request for `roomName` (a random join as a JoinRoom of the room chosen).
struct RoomRedirect {
  SK_MESSAGE(RoomRedirect)
  uint8_t operation = 0;  // the Operation it answers
  std::string roomName;
  std::string address;  // "" host part: the host the lobby was reached at
  std::vector<uint8_t> ticket{};
  template <class V, class S>
  static void Fields(V& v, S& s) {
    v("operation", s.operation);
    v("roomName", s.roomName, kMaxNameBytes);
    v("address", s.address, kMaxAddressBytes);
    v("ticket", s.ticket, kMaxTicketBytes);
  }
};

#undef SK_MESSAGE

template <class First, class... Rest>
struct DropFirst {
  using Variant = std::variant<Rest...>;
};
#define SK_TYPE(Name, ...) , Name
using ClientMessage = DropFirst<void SK_CLIENT_MESSAGES(SK_TYPE)>::Variant;
using ServerMessage = DropFirst<void SK_SERVER_MESSAGES(SK_TYPE)>::Variant;
#undef SK_TYPE
static_assert(std::variant_size_v<ClientMessage> < 63, "client message ids run into the server's");

}  // namespace sk::net
