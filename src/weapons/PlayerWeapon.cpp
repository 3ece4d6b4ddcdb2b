// PlayerWeapon: input, fire rate, the shot of each type, bursts, reload, aim, mode switch,
// recoil, the HUD and the weapon-movement animator.
#include "weapons/PlayerWeapon.h"

#include "match/GameManager.h"
#include "match/NetMessageCatalogue.h"
#include "platform/anim/AnimationClipPlayer.h"
#include "platform/anim/Animator.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/ParticleEffect.h"
#include "platform/graphics/Camera.h"
#include "platform/engine/Runtime.h"
#include "platform/input/InputSystem.h"
#include "platform/net/client/NetClient.h"
#include "platform/physics/CharacterController.h"
#include "platform/ui/Text.h"
#include "player/PlayerInputManager.h"
#include "player/PlayerMovementController.h"
#include "player/PlayerStats.h"
#include "player/PlayerThirdPersonController.h"
#include "ui/InGameUI.h"
#include "weapons/PlayerWeaponManager.h"

namespace sk {

namespace {
// The game clock is a float: a shot due at t + FireRate must not slip a frame because the sum
// rounds a hair above the frame's time.
constexpr float kClockSlack = 1e-4f;
// The field of view AimWeapon returns to when the weapon is not aimed; the aimed one is the
// weapon's own AimFov.
constexpr float kHipFov = 65;

// The rockets the catalogue's weapons fire: the only projectiles any peer makes.
std::vector<std::string> ProjectileNames(Runtime& runtime) {
  std::vector<std::string> out;
  GameManager* gm = runtime.Singleton<GameManager>();
  if (!gm) return out;
  for (const Weapon& w : gm->AllGameWeapons) {
    // The name is read from the PlayerWeapon on the first-person template itself, so no weapon has
    // to be made for it. Weapons without a projectile are passed over, and a rocket that two
    // weapons share is listed twice.
    Entity* fp = w.FirstPersonTemplate.entity.get();
    const PlayerWeapon* weapon = fp ? fp->GetComponent<PlayerWeapon>() : nullptr;
    if (weapon && !weapon->Projectile.name.empty()) out.push_back(weapon->Projectile.name);
  }
  return out;
}

// The names depend on a Runtime, so static initialisation hands over the function and not a
// finished list; the true after the comma only gives the constant its value.
[[maybe_unused]] const bool kProjectileNamesListed =
    (NetMessageCatalogue::SetTemplateNames(NetTemplate::WeaponProjectile, &ProjectileNames), true);
}  // namespace

SKIRMISH_REGISTER(PlayerWeapon, Behaviour) {
  t.field("WeaponName", &PlayerWeapon::WeaponName);
  t.field("WeaponID", &PlayerWeapon::WeaponID);
  t.field("Damage", &PlayerWeapon::Damage);
  t.field("ClipSize", &PlayerWeapon::ClipSize);
  t.field("Ammoleft", &PlayerWeapon::Ammoleft);
  t.field("Clips", &PlayerWeapon::Clips);
  t.field("FireRate", &PlayerWeapon::FireRate);
  t.field("FirstModeFireRate", &PlayerWeapon::FirstModeFireRate);
  t.field("SecondModeFireRate", &PlayerWeapon::SecondModeFireRate);
  t.field("WeaponRange", &PlayerWeapon::WeaponRange);
  t.field("WeaponImpactForce", &PlayerWeapon::WeaponImpactForce);
  t.field("CanSwitchWeaponMode", &PlayerWeapon::CanSwitchWeaponMode);
  t.field("FirstMode", &PlayerWeapon::FirstMode);
  t.field("FirstModeFiringType", &PlayerWeapon::FirstModeFiringType);
  t.field("SecondMode", &PlayerWeapon::SecondMode);
  t.field("SecondModeFiringType", &PlayerWeapon::SecondModeFiringType);
  t.field("CurrentMode", &PlayerWeapon::CurrentMode);
  t.field("WeaponLayerMask", &PlayerWeapon::WeaponLayerMask);
  t.field("ShootTimer", &PlayerWeapon::ShootTimer);
  t.field("Weaponbarrel", &PlayerWeapon::Weaponbarrel);
  t.field("FirstModeBarrel", &PlayerWeapon::FirstModeBarrel);
  t.field("SecondModeBarrel", &PlayerWeapon::SecondModeBarrel);
  t.field("baseInaccuracyhip", &PlayerWeapon::baseInaccuracyhip);
  t.field("baseInaccuracyaim", &PlayerWeapon::baseInaccuracyaim);
  t.field("triggerTime", &PlayerWeapon::triggerTime);
  t.field("AimPosition", &PlayerWeapon::AimPosition);
  t.field("WeaponOffset", &PlayerWeapon::WeaponOffset);
  t.field("AimFov", &PlayerWeapon::AimFov);
  t.field("AimSpeedModifier", &PlayerWeapon::AimSpeedModifier);
  t.field("IsAiming", &PlayerWeapon::IsAiming);
  t.field("PlayerCamera", &PlayerWeapon::PlayerCamera);
  t.field("shotsPerBurst", &PlayerWeapon::shotsPerBurst);
  t.field("BurstTime", &PlayerWeapon::BurstTime);
  t.field("Bursting", &PlayerWeapon::Bursting);
  t.field("pelletsPerShot", &PlayerWeapon::pelletsPerShot);
  t.field("Projectile", &PlayerWeapon::Projectile);
  t.field("WeaponRecoilHolder", &PlayerWeapon::WeaponRecoilHolder);
  t.field("RecoilRotation", &PlayerWeapon::RecoilRotation);
  t.field("RecoilKickback", &PlayerWeapon::RecoilKickback);
  t.field("RecoilModifier", &PlayerWeapon::RecoilModifier);
  t.field("CurrentRecoil1", &PlayerWeapon::CurrentRecoil1);
  t.field("CurrentRecoil2", &PlayerWeapon::CurrentRecoil2);
  t.field("CurrentRecoil3", &PlayerWeapon::CurrentRecoil3);
  t.field("CurrentRecoil4", &PlayerWeapon::CurrentRecoil4);
  t.field("ConcreteImpact", &PlayerWeapon::ConcreteImpact);
  t.field("WoodImpact", &PlayerWeapon::WoodImpact);
  t.field("MetalImpact", &PlayerWeapon::MetalImpact);
  t.field("FleshImpact", &PlayerWeapon::FleshImpact);
  t.field("SandImpact", &PlayerWeapon::SandImpact);
  t.field("WaterImpact", &PlayerWeapon::WaterImpact);
  t.field("WeaponPrimaryMuzzleFlash", &PlayerWeapon::WeaponPrimaryMuzzleFlash);
  t.field("WeaponShellEject", &PlayerWeapon::WeaponShellEject);
  t.field("WeaponAudiosource", &PlayerWeapon::WeaponAudiosource);
  t.field("WeaponDrawSound", &PlayerWeapon::WeaponDrawSound);
  t.field("WeaponCurrentFireSound", &PlayerWeapon::WeaponCurrentFireSound);
  t.field("WeaponFirePrimarySound", &PlayerWeapon::WeaponFirePrimarySound);
  t.field("WeaponFireSecondarySound", &PlayerWeapon::WeaponFireSecondarySound);
  t.field("WeaponReloadSound", &PlayerWeapon::WeaponReloadSound);
  t.field("WeaponEmptySound", &PlayerWeapon::WeaponEmptySound);
  t.field("WeaponSwitchModeSound", &PlayerWeapon::WeaponSwitchModeSound);
  t.field("WeaponMovementAnimator", &PlayerWeapon::WeaponMovementAnimator);
  t.field("WeaponMovementType", &PlayerWeapon::WeaponMovementType);
  t.field("WeaponAnimationComponent", &PlayerWeapon::WeaponAnimationComponent);
  t.field("WeaponPrimaryIdleAnimation", &PlayerWeapon::WeaponPrimaryIdleAnimation);
  t.field("WeaponDrawAnimation", &PlayerWeapon::WeaponDrawAnimation);
  t.field("WeaponFireAnimation", &PlayerWeapon::WeaponFireAnimation);
  t.field("WeaponReloadAnimation", &PlayerWeapon::WeaponReloadAnimation);
  t.field("WeaponSwitchAnimation", &PlayerWeapon::WeaponSwitchAnimation);
  t.field("WeaponSecondaryIdleAnimation", &PlayerWeapon::WeaponSecondaryIdleAnimation);
  t.field("WeaponFireSecondaryAnimation", &PlayerWeapon::WeaponFireSecondaryAnimation);
  t.field("PlayerMovementController", &PlayerWeapon::PlayerMovementController);
  t.field("PlayerCharacterController", &PlayerWeapon::PlayerCharacterController);
  t.field("PlayerWeaponManager", &PlayerWeapon::PlayerWeaponManager);
  t.field("WeaponHolder", &PlayerWeapon::WeaponHolder);
  // Invoke, IsInvoking and CancelInvoke use this same string, so a rename has to change it in all
  // of them together.
  t.method("WaitTillReload", &PlayerWeapon::WaitTillReload);
  t.method("ReloadWeapon", &PlayerWeapon::ReloadWeapon);
}

// ---- Life cycle ---------------------------------------------------------------------------

void PlayerWeapon::FirstFrame() {
  Transform* root = transform()->root();
  PlayerMovementController = root->entity()->GetComponent<sk::PlayerMovementController>();
  PlayerCharacterController = root->entity()->GetComponent<CharacterController>();
  if (!PlayerMovementController)
    runtime().log().Error("PlayerWeapon \"" + WeaponName + "\": the soldier has no PlayerMovementController");
  WeaponHolder = transform()->parent();
  if (PlayerMovementController && PlayerMovementController->PlayerCamera)
    PlayerCamera = PlayerMovementController->PlayerCamera->entity()->GetComponent<Camera>();
  // Relies on the manager that Activated looked up on the soldier's root; without one the recoil
  // holder is left as it was.
  if (PlayerWeaponManager) WeaponRecoilHolder = PlayerWeaponManager->WeaponRecoilHolder;
  if (WeaponHolder) WeaponAudiosource = WeaponHolder->entity()->GetComponent<AudioSource>();
  Bursting = false;
  IsAiming = false;
  CanSwitchWeaponMode = true;
  // Rate, barrel, type, sound and m_secondMode describe one mode and must agree; SwitchMode later
  // changes the same group.
  FireRate = FirstModeFireRate;
  Weaponbarrel = FirstModeBarrel;
  CurrentMode = FirstMode;
  m_secondMode = false;
  WeaponCurrentFireSound = WeaponFirePrimarySound;
  triggerTime = triggerTime * baseInaccuracyhip;
}

void PlayerWeapon::Activated() {
  Runtime& rt = runtime();
  // The game-wide services are looked up, and their absence logged, a single time. The soldier's
  // own parts further down are looked up again at each activation.
  if (!m_resolved) {
    m_resolved = true;
    m_gm = rt.Singleton<GameManager>();
    m_ui = rt.Singleton<InGameUI>();
    m_input = rt.Singleton<PlayerInputManager>();
    m_net = &NetClient::Of(rt);
    if (!m_gm) rt.log().Error("PlayerWeapon \"" + WeaponName + "\": no GameManager in this game");
    if (!m_input) rt.log().Error("PlayerWeapon \"" + WeaponName + "\": no PlayerInputManager in this game");
    if (!m_ui) rt.log().Error("PlayerWeapon \"" + WeaponName + "\": no InGameUI in this scene");
  }
  // The interface belongs to the map scene; a new map brings a new one.
  if (!m_ui) m_ui = rt.Singleton<InGameUI>();
  Entity* root = transform()->root()->entity();
  m_stats = root->GetComponent<PlayerStats>();
  PlayerWeaponManager = root->GetComponent<sk::PlayerWeaponManager>();
  if (PlayerWeaponManager) {
    WeaponMovementAnimator = PlayerWeaponManager->WeaponMovementAnimator;
  } else {
    rt.log().Error("PlayerWeapon \"" + WeaponName + "\": the soldier has no PlayerWeaponManager");
  }
  // The animator comes from the soldier's manager, not from this weapon, so the weight is written
  // both ways at each activation: 1 for a pistol, 0 for the other types. The count test keeps an
  // animator with a single layer from being asked for layer 1.
  if (WeaponMovementAnimator && WeaponMovementAnimator->layerCount() > 1)
    WeaponMovementAnimator->SetLayerWeight(1, WeaponMovementType == MovementType::Pistol ? 1.0f : 0.0f);
  // A mode switch put away half-way never finished: the weapon stays in the mode it had and can
  // fire again. Automatic or single fire follows that mode.
  if (m_switching) {
    m_switching = false;
    CanSwitchWeaponMode = true;
  }
  SetIsAuto(m_secondMode ? SecondModeFiringType : FirstModeFiringType);
}

void PlayerWeapon::Deactivated() {
  // Put away during a reload: the reload is abandoned; the counts stay as they were.
  CancelInvoke("WaitTillReload");
}

void PlayerWeapon::Frame() {
  if (!m_gm || m_gm->InVehicle) return;
  // A corpse never fires, even when a late equip brings a weapon out after the death.
  if (!Alive()) return;
  // Input goes first because the later steps read what it leaves behind: the recoil kick and
  // RecoilModifier, then the ammunition counts for the HUD. A shot therefore shows in the recoil
  // and the numbers of its own frame.
  GetPlayerInput();
  RecoilController();
  UpdateWeaponHud();
  WeaponMovementAnimationController();
}

// A soldier without PlayerStats counts as alive, so its weapon still works.
bool PlayerWeapon::Alive() const { return !m_stats || m_stats->isAlive; }

// Hands back the time along with the verdict, so that the caller sets its next shot from the same
// reading. With ShootTimer at 10.10005 and the clock at 10.1 the shot is due, since 10.1 plus the
// slack is 10.1001; with ShootTimer at 10.102 it is not.
bool PlayerWeapon::Now(float& now) const {
  now = runtime().time();
  return ShootTimer <= now + kClockSlack;
}

// ---- Input ----------------------------------------------------------------------------------

bool PlayerWeapon::ClipPlaying(const AnimationClip* clip) const {
  // A missing clip or component counts as not playing, so a weapon without a reload or draw clip
  // is not held back by ActionGate.
  return clip && WeaponAnimationComponent && WeaponAnimationComponent->IsPlaying(clip->name);
}

// The common condition for firing, aiming, switching mode and the automatic reload; a reload asked
// for by the player does not depend on it. A soldier without a movement controller counts as not
// running.
bool PlayerWeapon::ActionGate() const {
  if (ClipPlaying(WeaponReloadAnimation) || ClipPlaying(WeaponDrawAnimation)) return false;
  return !PlayerMovementController || PlayerMovementController->PlayerWalkingState != WalkingState::Running;
}

// True from the Invoke in ReloadWeapon until WaitTillReload runs or Deactivated cancels it.
bool PlayerWeapon::reloadPending() const { return IsInvoking("WaitTillReload"); }

void PlayerWeapon::GetPlayerInput() {
  if (!m_input) return;
  PlayerInputManager& in = *m_input;
  // Read once for the whole call: a reload started further down does not close the gate for the
  // aim and mode switch of this frame.
  const bool gate = ActionGate();

  // The knife is tested first because it needs no ammunition; the next branch demands Ammoleft
  // above 0. CanSwitchWeaponMode is false while SwitchMode waits, so it holds back shots as well
  // as a second switch.
  if (CurrentMode == WeaponType::knife && in.Attack && CanSwitchWeaponMode && gate) {
    KnifeFire();
  } else if (in.Attack && Ammoleft > 0 && CanSwitchWeaponMode && gate) {
    switch (CurrentMode) {
      case WeaponType::bullet: WeaponFire(); break;
      case WeaponType::burst:
        if (!Bursting) WeaponBurstFire();
        break;
      case WeaponType::shotgun: WeaponFireShotgun(); break;
      case WeaponType::launcher: WeaponFireLauncher(); break;
      case WeaponType::none:
      case WeaponType::knife: break;
    }
  } else {
    // The empty click: the button itself, not the input manager's auto/semi reading.
    InputSystem& keys = runtime().Service<InputSystem>();
    const bool animatorSettled = !WeaponMovementAnimator || !WeaponMovementAnimator->IsInTransition(0);
    // Both counts must be 0 for the click; with a clip in reserve the automatic reload below can
    // take over instead.
    if (keys.GetMouseButtonDown(0) && Ammoleft == 0 && Clips == 0 && CanSwitchWeaponMode && gate &&
        !in.FreezePlayerControls && animatorSettled && WeaponEmptySound && WeaponAudiosource)
      WeaponAudiosource->PlayOneShot(WeaponEmptySound, 0.4f);
  }

  // This path ignores the gate, so a partly used clip can be changed while running or aiming; a
  // full one is left alone.
  if (in.Reload && Clips > 0 && Ammoleft != ClipSize) {
    ReloadWeapon();
  } else if (Ammoleft == 0 && Clips > 0 && gate && !IsAiming) {
    // The shot that spends the last round can lead here within the same call. IsAiming still holds
    // the previous frame's answer, as the aim is settled only below, so a player who was aiming
    // keeps the empty weapon up until the aim is dropped or Reload is pressed.
    ReloadWeapon();
  }

  // Aim lasts only while the button is held and the gate is open. Running or a reload clip ends
  // it, and the other branch then puts back each value set here, the input manager's speed
  // modifier included.
  if (in.Aim && gate) {
    IsAiming = true;
    AimWeapon(true);
    RecoilModifier = 0.3f;
    // Computed from the base value and not from triggerTime itself, so repeating it each frame
    // does not make it grow: a base of 0.5 gives 1.5 every time.
    triggerTime = 3 * baseInaccuracyaim;
    in.AimSpeedModifier = AimSpeedModifier;
  } else {
    IsAiming = false;
    AimWeapon(false);
    RecoilModifier = 1;
    triggerTime = 3 * baseInaccuracyhip;
    in.AimSpeedModifier = 1;
  }

  if (in.SwitchFireMode && SecondMode != WeaponType::none && CanSwitchWeaponMode && gate) {
    m_switch = StartRoutine(m_secondMode ? SetPrimaryMode() : SetSecondaryMode());
  }
}

// ---- Shots ----------------------------------------------------------------------------------

NetView* PlayerWeapon::ThirdPersonView() const {
  // Either link may be missing; the result is then null, and the firing and reload methods pass it
  // to NetCalls as it is.
  PlayerThirdPersonController* tp = PlayerWeaponManager ? PlayerWeaponManager->ThirdPersonController.get() : nullptr;
  return tp ? tp->ThirdPersonNetView.get() : nullptr;
}

// Adds to the two values that RecoilController draws back to zero, so quick shots pile up. The x
// rotation and z kickback are added in full, the rest is random to either side: a RecoilRotation
// of (4, 2, 0) turns by 4 on x and by something between -2 and 2 on y.
void PlayerWeapon::AddRecoilKick() {
  Random& r = runtime().random();
  CurrentRecoil1 += Vector3{RecoilRotation.x, r.Range(-RecoilRotation.y, RecoilRotation.y), 0};
  const float kx = r.Range(-RecoilKickback.x, RecoilKickback.x);
  const float ky = r.Range(-RecoilKickback.y, RecoilKickback.y);
  CurrentRecoil3 += Vector3{kx, ky, RecoilKickback.z};
}

void PlayerWeapon::PlayFireClip() {
  if (!WeaponAnimationComponent) return;
  // A second mode without a fire clip of its own plays none; the first mode's clip does not stand
  // in for it.
  const AnimationClip* clip = m_secondMode ? WeaponFireSecondaryAnimation : WeaponFireAnimation;
  if (clip) WeaponAnimationComponent->CrossFade(clip->name, 0.01f);
}

void PlayerWeapon::ShotEffects() {
  if (WeaponShellEject) WeaponShellEject->Play();
  if (WeaponPrimaryMuzzleFlash) WeaponPrimaryMuzzleFlash->Play();
}

// The common start of bullet, knife and shotgun shots. False means the shot is not due and nothing
// has changed, so the caller must leave before it sends a call, fires or takes a round.
bool PlayerWeapon::StartShot() {
  float now = 0;
  if (!Now(now)) return false;
  // Counted from the present time and not from the old ShootTimer, so a late shot is not made up
  // for by quicker ones: with a FireRate of 0.1, a shot due at 5.00 but fired at 5.03 puts the
  // next at 5.13.
  ShootTimer = now + FireRate;
  if (WeaponAudiosource && WeaponCurrentFireSound) WeaponAudiosource->PlayOneShot(WeaponCurrentFireSound, 1);
  AddRecoilKick();
  PlayFireClip();
  ShotEffects();
  return true;
}

void PlayerWeapon::WeaponFire() {
  if (!StartShot()) return;
  // Sent to the others only; this peer has already played its own sound, clip and effects in
  // StartShot.
  NetCalls::ThirdPersonFireWeapon(ThirdPersonView(), MessageTarget::Others);
  FireBullet();
  --Ammoleft;
}

// Same course as WeaponFire, but no round is taken, so Ammoleft does not limit the knife.
void PlayerWeapon::KnifeFire() {
  if (!StartShot()) return;
  NetCalls::ThirdPersonFireWeapon(ThirdPersonView(), MessageTarget::Others);
  FireBullet();
}

void PlayerWeapon::WeaponFireShotgun() {
  if (!StartShot()) return;
  // The pellets share one sound, one kick and one step of the timer, and the whole shot costs a
  // single round: with pelletsPerShot at 8, eight calls of FirePellet take Ammoleft from 5 to 4.
  for (int i = 0; i < pelletsPerShot; ++i) FirePellet();
  --Ammoleft;
}

void PlayerWeapon::WeaponFireLauncher() {
  // StartShot cannot be used here: it would play the sound and effects before it is known whether
  // there is a rocket.
  float now = 0;
  if (!Now(now)) return;
  // The wait starts even if the rocket is then refused, so a held button tries again after
  // FireRate and not on every frame.
  ShootTimer = now + FireRate;
  // The rocket first: a launch the catalogue or the content refuses costs nothing and tells no one.
  Transform* barrel = Weaponbarrel ? Weaponbarrel.get() : transform();
  Entity* rocket = NetMessageCatalogue::Spawn(runtime(), NetTemplate::WeaponProjectile, Projectile.name,
                                              barrel->position(), barrel->rotation());
  if (!rocket) return;
  if (WeaponAudiosource && WeaponCurrentFireSound) WeaponAudiosource->PlayOneShot(WeaponCurrentFireSound, 1);
  AddRecoilKick();
  PlayFireClip();
  ShotEffects();
  NetCalls::ThirdPersonFireWeapon(ThirdPersonView(), MessageTarget::All);
  --Ammoleft;
}

void PlayerWeapon::WeaponBurstFire() {
  float now = 0;
  if (!Now(now) || Bursting) return;
  // Counted from the start of the burst. The next one needs this time to have passed and Bursting
  // to be cleared, whichever comes later.
  ShootTimer = now + FireRate;
  m_burst = StartRoutine(Burst());
}

Routine PlayerWeapon::Burst() {
  // With 3 shots and a BurstTime of 0.1 the shots fall at about 0, 0.1 and 0.2 seconds; the wait
  // after the last shot and the closing 0.2 bring the end of Bursting to about 0.5.
  for (int shot = 0; shot < shotsPerBurst; ++shot) {
    Bursting = true;
    // Tested for each shot, as the rounds may run out on the way: with 2 left, the third pass of a
    // burst of 3 only waits, and Ammoleft stops at 0.
    if (Ammoleft > 0) {
      AddRecoilKick();
      PlayFireClip();
      if (WeaponAudiosource && WeaponCurrentFireSound) WeaponAudiosource->PlayOneShot(WeaponCurrentFireSound, 1);
      ShotEffects();
      NetCalls::ThirdPersonFireWeapon(ThirdPersonView(), MessageTarget::All);
      FireBullet();
      --Ammoleft;
    }
    co_await WaitSeconds{BurstTime};
  }
  co_await WaitSeconds{0.2f};
  Bursting = false;
}

// ---- Reload -------------------------------------------------------------------------------

void PlayerWeapon::ReloadWeapon() {
  // One reload at a time: the clip may have just ended in this frame while its completion is
  // still due, and a second start would spend a second clip.
  if (ClipPlaying(WeaponReloadAnimation) || reloadPending()) return;
  NetCalls::ThirdPersonReload(ThirdPersonView(), MessageTarget::All);
  if (WeaponAudiosource && WeaponReloadSound) WeaponAudiosource->PlayOneShot(WeaponReloadSound, 1);
  float length = 0;
  if (WeaponAnimationComponent && WeaponReloadAnimation) {
    WeaponAnimationComponent->Play(WeaponReloadAnimation->name);
    length = WeaponReloadAnimation->length;
  } else {
    runtime().log().Warning("PlayerWeapon \"" + WeaponName + "\" has no reload clip; it reloads at once");
  }
  // The counts change when the clip's time is up and not here, so a reload that Deactivated
  // cancels loads nothing and costs no clip. Without a reload clip the delay is 0.
  Invoke("WaitTillReload", length);
}

void PlayerWeapon::WaitTillReload() {
  if (Clips <= 0) return;  // nothing left to load
  NetCalls::FinishReload(ThirdPersonView(), MessageTarget::Others);
  // Clips are counted whole, and rounds left in the old one are lost: with a ClipSize of 30, 12
  // rounds and 3 clips become 30 rounds and 2 clips.
  Ammoleft = ClipSize;
  --Clips;
}

// ---- Aim --------------------------------------------------------------------------------------

void PlayerWeapon::AimWeapon(bool State) {
  IsAiming = State;
  const Vector3 target = State ? AimPosition : WeaponOffset;
  // Each call covers a quarter of the remaining way, so the weapon glides to its place over
  // several frames, quickly at first. It has to be called in every frame, with State false as
  // well, or the movement stops half-way.
  if (WeaponHolder)
    WeaponHolder->SetLocalPosition(Vector3::Lerp(WeaponHolder->localPosition(), target, 0.25f));
  if (PlayerCamera) {
    const float fov = State ? static_cast<float>(AimFov) : kHipFov;
    // The same quarter step as for the holder: from 65 towards an AimFov of 45 the view goes to
    // 60, then 56.25, and so on.
    PlayerCamera->fieldOfView += (fov - PlayerCamera->fieldOfView) * 0.25f;
  }
  if (m_ui && m_ui->Crosshair) m_ui->Crosshair->SetActive(!State);
}

// ---- Mode switch ----------------------------------------------------------------------------

Routine PlayerWeapon::SetPrimaryMode() { return SwitchMode(false); }
Routine PlayerWeapon::SetSecondaryMode() { return SwitchMode(true); }

// IsAuto sits in the input manager and not in the weapon, so it has to be written when a weapon is
// brought out as well as after a mode switch.
void PlayerWeapon::SetIsAuto(WeaponFiringType type) {
  if (m_input) m_input->IsAuto = type == WeaponFiringType::auto_;
}

Routine PlayerWeapon::SwitchMode(bool toSecond) {
  // Closed before the wait, so that neither a shot nor another switch can start until the new mode
  // is in place.
  CanSwitchWeaponMode = false;
  m_switching = true;
  float wait = 0;
  if (WeaponSwitchAnimation && WeaponAnimationComponent) {
    // Rewound first, so that a clip stopped part-way plays from its beginning.
    WeaponAnimationComponent->Rewind(WeaponSwitchAnimation->name);
    WeaponAnimationComponent->Play(WeaponSwitchAnimation->name);
    wait = WeaponSwitchAnimation->length;
  }
  if (WeaponSwitchModeSound && WeaponAudiosource) {
    WeaponAudiosource->clip = WeaponSwitchModeSound;
    WeaponAudiosource->Play();
  }
  // Nothing that defines the mode has changed up to this point. A switch abandoned during the wait
  // therefore leaves the old mode whole, and Activated has only the two flags to reset.
  co_await WaitSeconds{wait};
  // From here to the end there is no further wait, so type, sound, barrel, rate and firing type
  // change together and no frame sees a mixture of two modes.
  CurrentMode = toSecond ? SecondMode : FirstMode;
  m_secondMode = toSecond;
  WeaponCurrentFireSound = toSecond ? WeaponFireSecondarySound : WeaponFirePrimarySound;
  const AnimationClip* idle = toSecond ? WeaponSecondaryIdleAnimation : WeaponPrimaryIdleAnimation;
  if (idle && WeaponAnimationComponent) WeaponAnimationComponent->CrossFade(idle->name, toSecond ? 1.0f : 0.2f);
  CanSwitchWeaponMode = true;
  m_switching = false;
  Weaponbarrel = toSecond ? SecondModeBarrel : FirstModeBarrel;
  FireRate = toSecond ? SecondModeFireRate : FirstModeFireRate;
  SetIsAuto(toSecond ? SecondModeFiringType : FirstModeFiringType);
}

// ---- Recoil, HUD, movement animation ----------------------------------------------------------

void PlayerWeapon::RecoilController() {
  // Two stages make the kick swell and fade instead of jumping: CurrentRecoil1 decays to zero
  // while CurrentRecoil2 follows it. After a kick of 10 the first call leaves 9 and 0.9, the
  // second 8.1 and 1.62. Each follower is updated after the value it follows, so it uses this
  // frame's figure.
  CurrentRecoil1 = Vector3::LerpUnclamped(CurrentRecoil1, Vector3::zero(), 0.1f);
  CurrentRecoil2 = Vector3::LerpUnclamped(CurrentRecoil2, CurrentRecoil1, 0.1f);
  CurrentRecoil3 = Vector3::LerpUnclamped(CurrentRecoil3, Vector3::zero(), 0.1f);
  CurrentRecoil4 = Vector3::LerpUnclamped(CurrentRecoil4, CurrentRecoil3, 0.1f);
  if (WeaponRecoilHolder) {
    // RecoilModifier scales only what is shown, not the stored values, so raising or dropping the
    // aim during a kick changes its strength at once without losing the rest of it.
    WeaponRecoilHolder->SetLocalEulerAngles(CurrentRecoil2 * RecoilModifier);
    WeaponRecoilHolder->SetLocalPosition(CurrentRecoil4 * RecoilModifier);
  }
  // The camera turns a little less than the weapon: a CurrentRecoil2 of 0.9 gives 0.75 from the
  // hip and 0.225 when aimed, where the modifier is 0.3.
  if (PlayerCamera) PlayerCamera->transform()->SetLocalEulerAngles((CurrentRecoil2 / 1.2f) * RecoilModifier);
}

void PlayerWeapon::UpdateWeaponHud() {
  // The interface may be absent, and each text is tested on its own, so one missing label does not
  // keep the others from being filled.
  if (!m_ui) return;
  if (m_ui->WeaponNameText) m_ui->WeaponNameText->SetText(WeaponName);
  if (m_ui->WeaponCurrentMagazineAmmoText) m_ui->WeaponCurrentMagazineAmmoText->SetText(std::to_string(Ammoleft));
  if (m_ui->WeaponReserveClipsText) m_ui->WeaponReserveClipsText->SetText(std::to_string(Clips));
}

void PlayerWeapon::WeaponMovementAnimationController() {
  if (!WeaponMovementAnimator) return;
  float target = 0;
  // Cleared when the animator should keep its present value. A target of 0 is a real request for
  // the resting pose, so it cannot serve as the sign for no change.
  bool update = true;
  // With the controls frozen the target stays 0, so the weapon settles to rest even if the soldier
  // was moving.
  if (!m_input || !m_input->FreezePlayerControls) {
    const bool grounded = PlayerCharacterController && PlayerCharacterController->isGrounded();
    if (PlayerMovementController) {
      // WasStanding follows the ground contact and is written only when it changes: cleared on
      // leaving the ground, set again on landing.
      if (PlayerMovementController->WasStanding && !grounded) PlayerMovementController->WasStanding = false;
      else if (!PlayerMovementController->WasStanding && grounded) PlayerMovementController->WasStanding = true;
    }
    const float speed = PlayerMovementController ? PlayerMovementController->PlayerMovementVelocity : 0;
    if (grounded && speed > 0) {
      // The controller is sure to exist here, since speed is 0 without one. Running asks for 1 and
      // walking for 0.5; a soldier moving in another state keeps the value the animator has.
      const WalkingState s = PlayerMovementController->PlayerWalkingState;
      if (s == WalkingState::Running) target = 1;
      else if (s == WalkingState::Walking) target = 0.5f;
      else update = false;
    }
  }
  if (update) WeaponMovementAnimator->SetFloat("Movement", target, 0.2f, runtime().deltaTime());
}

}  // namespace sk
