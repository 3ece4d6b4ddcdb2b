// The protocol fingerprint and the names of the protocol's enumerations.
#include "platform/net/protocol/MessageCodec.h"

namespace sk::net {

namespace {

template <class Variant, size_t... I>
void DescribeAll(std::string& out, std::index_sequence<I...>) {
  (
      [&] {
        using T = std::variant_alternative_t<I, Variant>;
        out += std::to_string(static_cast<int>(T::kId)) + " ";
        out += T::kFrom == From::Client ? "c>s " : "s>c ";
        out += T::kChannel == Channel::Reliable ? "rel " : "unrel ";
        out += "needs" + std::to_string(static_cast<int>(T::kNeeds)) + " ";
        out += wire::Wire<T>::Signature();
        out += "\n";
      }(),
      ...);
}

}  // namespace

std::string MessageCodec::DescribeProtocol() {
  std::string out = "revision " + std::to_string(kProtocolRevision) + "\n";
  DescribeAll<ClientMessage>(out, std::make_index_sequence<std::variant_size_v<ClientMessage>>{});
  DescribeAll<ServerMessage>(out, std::make_index_sequence<std::variant_size_v<ServerMessage>>{});
  out += "limits value-string " + std::to_string(ValueCodec::kMaxStringBytes) + " value-array " +
         std::to_string(ValueCodec::kMaxArrayCount) + " depth " + std::to_string(ValueCodec::kMaxDepth) +
         " views-per-actor " + std::to_string(kViewsPerActor) + "\n";
  return out;
}

uint32_t MessageCodec::ProtocolHash() {
  static const uint32_t hash = [] {
    uint32_t h = 2166136261u;  // FNV-1a
    for (unsigned char c : DescribeProtocol()) {
      h ^= c;
      h *= 16777619u;
    }
    return h;
  }();
  return hash;
}

const char* MessageTargetName(MessageTarget t) {
  switch (t) {
    case MessageTarget::All: return "All";
    case MessageTarget::Others: return "Others";
    case MessageTarget::AllBuffered: return "AllBuffered";
    case MessageTarget::MasterClient: return "MasterClient";
    case MessageTarget::OthersBuffered: return "OthersBuffered";
    case MessageTarget::AllBufferedViaServer: return "AllBufferedViaServer";
  }
  return "?";
}

const char* ErrorCodeName(ErrorCode c) {
  switch (c) {
    case ErrorCode::None: return "None";
    case ErrorCode::ProtocolMismatch: return "ProtocolMismatch";
    case ErrorCode::BadHandshake: return "BadHandshake";
    case ErrorCode::ServerFull: return "ServerFull";
    case ErrorCode::RoomNotFound: return "RoomNotFound";
    case ErrorCode::RoomFull: return "RoomFull";
    case ErrorCode::RoomClosed: return "RoomClosed";
    case ErrorCode::RoomExists: return "RoomExists";
    case ErrorCode::NoMatchFound: return "NoMatchFound";
    case ErrorCode::InvalidName: return "InvalidName";
    case ErrorCode::TooManyRooms: return "TooManyRooms";
    case ErrorCode::NotInLobby: return "NotInLobby";
    case ErrorCode::NotInRoom: return "NotInRoom";
    case ErrorCode::NotAllowed: return "NotAllowed";
    case ErrorCode::RateLimited: return "RateLimited";
    case ErrorCode::CacheFull: return "CacheFull";
    case ErrorCode::Malformed: return "Malformed";
    case ErrorCode::UnknownView: return "UnknownView";
    case ErrorCode::ServerStopping: return "ServerStopping";
    case ErrorCode::TooManyConnections: return "TooManyConnections";
    case ErrorCode::TimedOut: return "TimedOut";
    case ErrorCode::Kicked: return "Kicked";
    case ErrorCode::Banned: return "Banned";
  }
  return "?";
}

const char* OperationName(Operation o) {
  switch (o) {
    case Operation::Handshake: return "Handshake";
    case Operation::CreateRoom: return "CreateRoom";
    case Operation::JoinRoom: return "JoinRoom";
    case Operation::JoinRandomRoom: return "JoinRandomRoom";
    case Operation::LeaveRoom: return "LeaveRoom";
    case Operation::SetRoomProperties: return "SetRoomProperties";
    case Operation::SetPlayerProperties: return "SetPlayerProperties";
    case Operation::SetRoomOptions: return "SetRoomOptions";
    case Operation::SetLevel: return "SetLevel";
    case Operation::Rpc: return "Rpc";
    case Operation::Instantiate: return "Instantiate";
    case Operation::Destroy: return "Destroy";
    case Operation::DestroyPlayerObjects: return "DestroyPlayerObjects";
    case Operation::RemoveRpcs: return "RemoveRpcs";
    case Operation::TransferOwnership: return "TransferOwnership";
    case Operation::StateUpdate: return "StateUpdate";
    case Operation::SetNickName: return "SetNickName";
    case Operation::AddProperty: return "AddProperty";
    case Operation::SetMasterClient: return "SetMasterClient";
  }
  return "?";
}

}  // namespace sk::net
