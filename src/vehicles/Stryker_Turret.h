// Stryker_Turret: the armoured vehicle's turret as the other peers see it. The owner of the
// gunner seat's network identity aims it (its vehicle camera turns the base in yaw and the gun in
// pitch) and streams both local rotations; every other peer eases its turret towards them.
// Nothing is sent while the turret stands still, except a whole state every second for
// peers that arrive later.
#pragma once

#include "platform/core/Math.h"
#include "platform/engine/Behaviour.h"
#include "platform/net/client/NetStream.h"

namespace sk {

class NetView;

class Stryker_Turret : public Behaviour, public NetStateSerializer {
  SKIRMISH_COMPONENT(Stryker_Turret)
 public:
  Ref<NetView> Stryker_NetView;
  Ref<Transform> Stryker_Turret_Base;
  Ref<Transform> Stryker_Turret_Gun;
  Quaternion Stryker_Turret_Base_Rotation_Synced;
  Quaternion Stryker_Turret_Gun_Rotation_Synced;

  void Created() override;
  void Frame() override;
  void HandleTurretAiming();
  bool HasStateToSend() override;
  void SerializeState(NetStream& stream) override;

 private:
  Quaternion m_sentBase, m_sentGun;
  double m_lastSent = -1e9;
  bool m_received = false;
};

}  // namespace sk
