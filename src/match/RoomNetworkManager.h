// RoomNetworkManager: the game's receiver of the room service's callbacks. It lives for the
// whole run on the persistent manager entity and turns the lobby, the room, the property
// changes and the arrivals and departures into actions on GameManager and the menus. It also
// holds the version string peers connect with (different versions never meet).
#pragma once

#include <string>

#include "platform/engine/Behaviour.h"
#include "platform/engine/Runtime.h"
#include "platform/net/client/NetCallbacks.h"
#include "platform/net/client/NetPlayer.h"

namespace sk {

class RoomNetworkManager : public Behaviour, public NetCallbacks {
  SKIRMISH_COMPONENT(RoomNetworkManager)
 public:
  static RoomNetworkManager* instance();

  std::string GameVersion;

  void Created() override;
  void Destroyed() override;

  void JoinedLobby() override;
  void JoinedRoom() override;
  void RandomJoinFailed() override;
  void JoinRoomFailed(net::ErrorCode code, const std::string& message) override;
  void CreateRoomFailed(net::ErrorCode code, const std::string& message) override;
  void RoomPropertiesChanged(const NetProperties& changed) override;
  void LeftRoom() override;
  void PlayerConnected(NetPlayer* player) override;
  void PlayerDisconnected(NetPlayer* player) override;

  void OnGameError(std::string reason);

  // The texts the error panel shows when a room cannot be entered or created.
  static std::string JoinFailureText(net::ErrorCode code);
  static std::string CreateFailureText(net::ErrorCode code);

 private:
  Routine WaitTillGameTypeDeclared();
  // Back to the main menu with the error panel: the loading panel does not stay up.
  void BackToMenuWithError(const std::string& text);
  // Starts the mode as the room's map finishes loading (see WaitTillGameTypeDeclared).
  void StartModeWhenLoaded();
  void CancelStartModeWhenLoaded();
  RoutineHandle m_waitForMode;
  Event<const SceneInfo&>::Id m_modeOnLoad = 0;
  bool m_modeOnLoadSet = false;
};

}  // namespace sk
