// PlayerWeapon: the first-person weapon of the local soldier. It turns the frame's input into
// shots (bullets, bursts, shotgun pellets, rockets, knife attacks) at the weapon's fire rate,
// switches between its two fire modes, counts cartridges and clips, reloads, aims, kicks and
// settles the recoil, drives the weapon-movement animator and writes the ammunition HUD. The ray
// work of a shot (spread, ray, push, impact effect, damage, money) lives in PlayerWeaponHits.cpp.
//
// Only the active weapon entity of the soldier's owner runs it; the loadout manager
// (PlayerWeaponManager) creates the weapon entities under its weapon holder.
#pragma once

#include <string>

#include "platform/core/Math.h"
#include "platform/engine/Assets.h"
#include "platform/engine/Behaviour.h"
#include "platform/engine/Entity.h"

namespace sk {

class Animator;
class AnimationClipPlayer;
class AudioSource;
class Camera;
class CharacterController;
class GameManager;
class InGameUI;
class Inventory;
class NetClient;
class NetView;
class ParticleEffect;
class PlayerInputManager;
class PlayerMovementController;
class PlayerStats;
class PlayerWeaponManager;
struct RaycastHit;

class PlayerWeapon : public Behaviour {
  SKIRMISH_COMPONENT(PlayerWeapon)
 public:
  enum class WeaponType : int32_t { none = 0, bullet = 1, burst = 2, shotgun = 3, launcher = 4, knife = 5 };
  enum class WeaponFiringType : int32_t { semi = 0, auto_ = 1 };
  enum class MovementType : int32_t { Rifle = 0, Pistol = 1 };

  std::string WeaponName;
  int WeaponID = 0;
  int Damage = 35;
  int ClipSize = 30;
  int Ammoleft = 30;
  int Clips = 4;
  float FireRate = 0.1f;
  float FirstModeFireRate = 0.1f, SecondModeFireRate = 0.1f;
  float WeaponRange = 100;
  float WeaponImpactForce = 0;
  bool CanSwitchWeaponMode = true;
  WeaponType FirstMode = WeaponType::bullet;
  WeaponFiringType FirstModeFiringType = WeaponFiringType::auto_;
  WeaponType SecondMode = WeaponType::none;
  WeaponFiringType SecondModeFiringType = WeaponFiringType::semi;
  WeaponType CurrentMode = WeaponType::bullet;
  int WeaponLayerMask = -1;
  float ShootTimer = 0;
  Ref<Transform> Weaponbarrel;
  Ref<Transform> FirstModeBarrel, SecondModeBarrel;
  float baseInaccuracyhip = 1.2f, baseInaccuracyaim = 0.1f;
  float triggerTime = 3;
  Vector3 AimPosition, WeaponOffset;
  int AimFov = 40;
  float AimSpeedModifier = 1;
  bool IsAiming = false;
  Ref<Camera> PlayerCamera;
  int shotsPerBurst = 3;
  float BurstTime = 0.07f;
  bool Bursting = false;
  int pelletsPerShot = 10;
  TemplateRef Projectile;
  Ref<Transform> WeaponRecoilHolder;
  Vector3 RecoilRotation, RecoilKickback;
  float RecoilModifier = 1;
  Vector3 CurrentRecoil1, CurrentRecoil2, CurrentRecoil3, CurrentRecoil4;
  TemplateRef ConcreteImpact, WoodImpact, MetalImpact, FleshImpact, SandImpact, WaterImpact;
  Ref<ParticleEffect> WeaponPrimaryMuzzleFlash, WeaponShellEject;
  Ref<AudioSource> WeaponAudiosource;
  const AudioClip* WeaponDrawSound = nullptr;
  const AudioClip* WeaponCurrentFireSound = nullptr;
  const AudioClip* WeaponFirePrimarySound = nullptr;
  const AudioClip* WeaponFireSecondarySound = nullptr;
  const AudioClip* WeaponReloadSound = nullptr;
  const AudioClip* WeaponEmptySound = nullptr;
  const AudioClip* WeaponSwitchModeSound = nullptr;
  Ref<Animator> WeaponMovementAnimator;
  MovementType WeaponMovementType = MovementType::Rifle;
  Ref<AnimationClipPlayer> WeaponAnimationComponent;
  const AnimationClip* WeaponPrimaryIdleAnimation = nullptr;
  const AnimationClip* WeaponDrawAnimation = nullptr;
  const AnimationClip* WeaponFireAnimation = nullptr;
  const AnimationClip* WeaponReloadAnimation = nullptr;
  const AnimationClip* WeaponSwitchAnimation = nullptr;
  const AnimationClip* WeaponSecondaryIdleAnimation = nullptr;
  const AnimationClip* WeaponFireSecondaryAnimation = nullptr;
  Ref<sk::PlayerMovementController> PlayerMovementController;
  Ref<CharacterController> PlayerCharacterController;
  Ref<sk::PlayerWeaponManager> PlayerWeaponManager;
  Ref<Transform> WeaponHolder;

  // ---- Hooks ----
  void FirstFrame() override;
  void Activated() override;
  void Deactivated() override;
  void Frame() override;

  // ---- The frame's work, in its order ----
  void GetPlayerInput();
  void RecoilController();
  void UpdateWeaponHud();
  void WeaponMovementAnimationController();

  // ---- One shot of each type ----
  void WeaponFire();
  void KnifeFire();
  void WeaponBurstFire();
  void WeaponFireShotgun();
  void WeaponFireLauncher();

  void ReloadWeapon();
  void WaitTillReload();
  void AimWeapon(bool State);
  Routine SetPrimaryMode();
  Routine SetSecondaryMode();

  // ---- Hit resolution (PlayerWeaponHits.cpp) ----
  void FireBullet();
  void FirePellet();

  // A reload is under way: its completion is scheduled and has not run.
  bool reloadPending() const;
  bool inSecondMode() const { return m_secondMode; }

 private:
  // Reload clip, draw clip and running: while any holds, the weapon neither fires nor aims.
  bool ActionGate() const;
  bool ClipPlaying(const AnimationClip* clip) const;
  bool Alive() const;
  bool Now(float& now) const;
  // The per-shot part shared by every type: fire rate, sound, recoil, clip, effects.
  bool StartShot();
  void ShotEffects();
  void AddRecoilKick();
  void PlayFireClip();
  void SetIsAuto(WeaponFiringType type);
  NetView* ThirdPersonView() const;
  Routine Burst();
  Routine SwitchMode(bool toSecond);
  // One ray of a bullet (money earned) or a pellet; `spread` is the factor of the random offset.
  void FireRay(float spread, bool earnsMoney);
  const TemplateRef* ImpactFor(const std::string& tag) const;
  bool IgnoredByRays(const RaycastHit& hit) const;

  GameManager* m_gm = nullptr;
  InGameUI* m_ui = nullptr;
  PlayerInputManager* m_input = nullptr;
  NetClient* m_net = nullptr;
  PlayerStats* m_stats = nullptr;
  bool m_resolved = false;
  bool m_switching = false;  // a mode switch has started and not finished
  // Which of the two modes is in use. Two modes may share a type (automatic and single fire of
  // one rifle), so the type alone cannot tell them apart.
  bool m_secondMode = false;
  RoutineHandle m_burst, m_switch;
};

SKIRMISH_ENUM(PlayerWeapon::WeaponType, "none bullet burst shotgun launcher knife")
SKIRMISH_ENUM(PlayerWeapon::WeaponFiringType, "semi auto")
SKIRMISH_ENUM(PlayerWeapon::MovementType, "Rifle Pistol")

}  // namespace sk
