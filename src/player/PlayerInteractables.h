// PlayerInteractables: the local soldier's side of the world triggers — which volume it stands
// in (other soldiers' hit and splash volumes do not count), the use hint, using a switchable
// object or asking a vehicle for a seat, and the suicide key, hurt zones and mines as damage.
// Enabled only on the owner's peer.
#pragma once

#include "platform/engine/Behaviour.h"

namespace sk {

class Collider;
class GameManager;
class NetView;
class PlayerInputManager;

class PlayerInteractables : public Behaviour {
  SKIRMISH_COMPONENT(PlayerInteractables)
 public:
  Ref<NetView> PlayerNetView;
  bool PlayerInTrigger = false;
  Ref<Collider> CurrentTrigger;

  void Created() override;
  void Frame() override;
  void TriggerEntered(Collider* other) override;
  void TriggerExited(Collider* other) override;

  void PlayerHurtTrigger(int dmg);
  void PlayerLandMine();
  void OnPlayerSuicide();
  void MonitorTriggers();

 private:
  // A soldier's hit zone or splash volume (this one's or another's).
  static bool IsSoldierVolume(const Collider* other);
  void SendSelfDamage(int dmg, const char* source);

  Ref<GameManager> m_gm;
  Ref<PlayerInputManager> m_input;
};

}  // namespace sk
