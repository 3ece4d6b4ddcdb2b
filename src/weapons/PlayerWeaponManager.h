// PlayerWeaponManager: the local soldier's weapons. It holds the weapon entities (the slots, in
// order, at most one active), makes them from the weapon catalogue, takes them away, equips one
// and tells every peer (and every later arrival) which weapon and skin the soldier holds, cycles
// to the next weapon on the player's input, and carries what the weapons share (the movement
// animator, the recoil holder, the holder all weapons hang under).
//
// It is switched on on the owner's peer at spawn: the knife (catalogue entry 10) is given then,
// once per soldier, and slot 1 is equipped 0.2 s later — after the mode's own hand-out at 0.1 s.
#pragma once

#include <vector>

#include "platform/engine/Assets.h"
#include "platform/engine/Behaviour.h"
#include "platform/engine/Entity.h"

namespace sk {

class AnimationClipPlayer;
class Animator;
class AudioSource;
class GameManager;
class PlayerInputManager;
class PlayerThirdPersonController;
class PlayerWeapon;

class PlayerWeaponManager : public Behaviour {
  SKIRMISH_COMPONENT(PlayerWeaponManager)
 public:
  // The catalogue entry every soldier carries first.
  static constexpr int kKnifeWeaponID = 10;

  Ref<PlayerThirdPersonController> ThirdPersonController;
  Ref<AudioSource> WeaponAudioSource;
  Ref<Animator> WeaponMovementAnimator;
  Ref<Transform> WeaponRecoilHolder;
  Ref<Transform> WeaponOffsetTransform;
  std::vector<Ref<Entity>> PlayerInventory;
  Ref<Transform> WeaponHolder;
  Ref<Entity> CurrentWeapon;
  int CurrentWeaponInt = 1;
  Ref<AnimationClipPlayer> CurrentWeaponAnimationComponent;
  const AnimationClip* CurrentWeaponReload = nullptr;
  const AnimationClip* CurrentWeaponDraw = nullptr;

  void Activated() override;
  void Frame() override;

  void GiveWeapon(int WeaponID);
  void EquipWeapon(int WeaponSlot);
  void TakeWeapon(int WeaponSlot);
  void DisableAllWeapons();
  // The death puts the weapon in hand away (the soldier's health sends it by name).
  void DeactivateCurrentWeapon();
  void SwitchController();
  // The second half of the spawn routine: the first weapon after the knife.
  void EquipFirstWeapon();

 private:
  PlayerWeapon* WeaponAt(int slot) const;
  bool ClipPlaying(const AnimationClip* clip) const;

  GameManager* m_gm = nullptr;
  PlayerInputManager* m_input = nullptr;
  bool m_resolved = false;
  bool m_knifeGiven = false;
};

}  // namespace sk
