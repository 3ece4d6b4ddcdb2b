// NetCallbacks: the room service's notifications. A component that derives from NetCallbacks (besides
// Component or Behaviour) and overrides some of these is called on its Runtime's thread, between frames,
// while it is active and enabled:
//
//   class RoomNetworkManager : public Behaviour, public NetCallbacks {
//     SKIRMISH_COMPONENT(RoomNetworkManager)
//    public:
//     void JoinedRoom() override { ... }
//   };
//
// Other objects can subscribe with NetClient::AddCallbackTarget.
#pragma once

#include <string>
#include <vector>

#include "platform/net/client/RoomListing.h"
#include "platform/net/protocol/Messages.h"

namespace sk {

class NetPlayer;
class NetView;

class NetCallbacks {
 public:
  virtual ~NetCallbacks() = default;

  virtual void ConnectedToServer() {}
  // The connection is gone: a Disconnect, a refusal (the reason says why), or a lost link.
  virtual void Disconnected(const std::string& /*reason*/) {}
  virtual void JoinedLobby() {}
  virtual void RoomListUpdated(const std::vector<RoomListing>& /*rooms*/) {}
  virtual void CreatedRoom() {}
  virtual void CreateRoomFailed(net::ErrorCode /*code*/, const std::string& /*message*/) {}
  virtual void JoinRoomFailed(net::ErrorCode /*code*/, const std::string& /*message*/) {}
  virtual void RandomJoinFailed() {}
  virtual void JoinedRoom() {}
  virtual void LeftRoom() {}
  // Also on the writer, and with the room's whole table when a room is entered.
  virtual void RoomPropertiesChanged(const NetProperties& /*changed*/) {}
  virtual void PlayerPropertiesChanged(NetPlayer* /*player*/, const NetProperties& /*changed*/) {}
  virtual void PlayerConnected(NetPlayer* /*player*/) {}
  // The player's record is still valid during the call.
  virtual void PlayerDisconnected(NetPlayer* /*player*/) {}
  virtual void MasterClientSwitched(NetPlayer* /*newMaster*/) {}
  virtual void OwnershipTransferred(NetView* /*view*/, int /*previousOwner*/) {}
  // Any request the server refused (the specific callbacks above come as well).
  virtual void OperationFailed(net::Operation /*op*/, net::ErrorCode /*code*/, const std::string& /*message*/) {}
};

}  // namespace sk
