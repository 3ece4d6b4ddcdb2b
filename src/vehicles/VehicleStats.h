// VehicleStats: the seat table of a vehicle and the moves of soldiers in and out. The local
// player asks (use in the entry trigger, F1/F2, use again); every change is a stored remote call
// on the vehicle's network identity that every peer, the asker's too, runs in the order the
// server relays it, so all peers and every later arrival agree on who sits where. A claim of a
// seat that is taken by then is ignored everywhere, and the asker's peer takes back what it had
// already changed for its request.
#pragma once

#include "platform/engine/Behaviour.h"
#include "platform/engine/Routine.h"
#include "platform/net/client/NetCallbacks.h"
#include "vehicles/Vehicle.h"

namespace sk {

class GameManager;
class NetPlayer;
class NetView;
class PlayerInputManager;

class VehicleStats : public Behaviour, public NetCallbacks {
  SKIRMISH_COMPONENT(VehicleStats)
 public:
  Vehicle VehicleStatistics;
  Ref<NetView> VehicleNetView;
  bool CanEnter = true;

  void Created() override;
  void Destroyed() override;
  void Frame() override;

  // ---- Requests of the local player ----
  void OnPlayerVehicleEnterRequest();  // named message from the soldier's interactables
  void OnPlayerChangeSeatRequests();
  void OnPlayerVehicleExitRequest();
  // Named message from the leave-game, game-error and death paths: the local player's seat is
  // given up for everyone before the player goes.
  void ReleaseLocalSeat();

  bool IsVehicleFullCheck();
  bool IsVehicleEmptyCheck();
  // The first seat held by the local player, -1 when none.
  int GetPlayerCurrentSeatIndex();

  // ---- Remote calls (every peer) ----
  void OnPlayerEnter(PlayerId player, int SeatIndex);
  void OnPlayerSeatChange(PlayerId player, int SeatIndex, int OldSeatIndex);
  void OnPlayerExit(PlayerId player, int SeatIndex);

  Routine PlayerEnterDelay(float TimeToWait);

  // The master frees the seats of a player who leaves the room.
  void PlayerDisconnected(NetPlayer* player) override;

  int SeatOf(int actor) const;  // the first seat of that player, -1 when none

 private:
  VehicleSeat* SeatAt(int index);
  Entity* SoldierOf(const NetPlayer* player) const;
  void SetSeatBehaviours(VehicleSeat& seat, bool on);
  // The seated soldier's own pose stream stops while the vehicle carries it.
  static void SetSoldierStreamed(Entity* soldier, bool on);
  void ShowHud(bool on);
  bool Services();

  int count = 0;
  Ref<GameManager> m_gm;
  Ref<PlayerInputManager> m_input;
  bool m_listening = false;
};

}  // namespace sk
