// PlayerThirdPersonController: the animated body every other player sees. It sits on the body
// entity beside the body's own network identity (ThirdPersonNetView), which stays the soldier's
// player's while the soldier's root view belongs to a vehicle's room; the body's calls and its
// "Aim" stream go through it. On the owner's peer the body is hidden and its hit colliders are
// off; elsewhere it shows the weapon in hand with its skin, turns the chest to the aim, plays
// shots, reloads, draws and the death with a falling whole-body collider.
#pragma once

#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Behaviour.h"
#include "platform/net/client/NetStream.h"

namespace sk {

class ThirdPersonWeapon;

class Animator;
class Collider;
class NetView;
class PlayerMovementController;
class Renderer;
class Rigidbody;

class PlayerThirdPersonController : public Behaviour, public NetStateSerializer {
  SKIRMISH_COMPONENT(PlayerThirdPersonController)
 public:
  Ref<PlayerMovementController> PlayerMovementManager;
  Ref<NetView> ThirdPersonNetView;
  Ref<Animator> PlayerThirdPersonAnimator;
  std::vector<Ref<Rigidbody>> PlayerThirdPersonRigidbodies;
  std::vector<Ref<Collider>> PlayerThirdPersonColliders;  // entry 7: the part the death camera rides
  std::vector<Ref<Renderer>> ThirdPersonRenderers;
  Ref<Transform> ThirdPersonWeaponHolder;
  Ref<Transform> FirstPersonWeaponHolder;
  Ref<Transform> PlayerCamera;  // its local rotation carries the view pitch
  Ref<Entity> ThirdPersonWorldWeapon;
  float SyncedAimangle = 0;
  bool WeaponIK = false;
  Vector3 Offset;
  bool UseTarget = true;
  Ref<Transform> Target;
  Ref<Transform> Chest;
  Ref<Rigidbody> ThirdPersonModelRigidbody;
  Ref<Collider> ThirdPersonModelCollider;
  bool PlayDrawAnimation = false;

  void Created() override;
  void FirstFrame() override;
  void LateFrame() override;
  void IkPass(int layerIndex) override;
  bool HasStateToSend() override;
  void SerializeState(NetStream& stream) override;

  // ---- Remote calls through ThirdPersonNetView ----
  void SetThirdPersonWeapon(int WeaponID, bool haveSkin, int skinID);
  void ThirdPersonFireWeapon();
  void ThirdPersonReload();
  void FinishReload();
  void OnThirdPersonDeath();
  void ThirdPersonEnableWeaponIK(bool Toggle) { WeaponIK = Toggle; }

  // The loadout's way to announce the weapon in hand: the body's earlier stored weapon calls are
  // removed first, so the room keeps one per soldier (the latest) for later arrivals.
  void SendThirdPersonWeapon(int WeaponID, bool haveSkin, int skinID);

  void ShowPlayerModel(bool Toggle);
  void SetPlayerModelColliders(bool Toggle);
  // On the owner's peer, from the death: the camera rides body part 7, the others see the death.
  void ThirdPersonPlayerKilled();
  void HandleThirdPersonAiming();
  Routine TryApplySkin(int ID);
  static std::vector<Entity*> FindEntitiesWithTagUnderParent(Transform* parent, std::string_view tag);

  // Owned by the local player (the body's view stays the player's while seated).
  bool IsOwnersPeer() const;

 private:
  float m_aimSent = 0;
  bool m_haveSentAim = false;
  double m_lastAimKeyframe = -1e9;
  int m_weaponId = -1;  // the weapon the current model belongs to
  bool m_warnedAim = false;
  Ref<ThirdPersonWeapon> m_ikWeapon;  // the held model's data, looked up once per model
  int64_t m_ikFrame = -1;             // the frame whose left-hand goal is set
};

}  // namespace sk
