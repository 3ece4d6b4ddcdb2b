// PlayerMovementController: look, lean and the per-frame movement of the local soldier.
#include "player/PlayerMovementController.h"

#include <algorithm>
#include <cmath>

#include "match/GameManager.h"
#include "match/NetMessageCatalogue.h"
#include "platform/anim/AnimationClipPlayer.h"
#include "platform/anim/Animator.h"
#include "platform/audio/AudioSource.h"
#include "platform/input/InputSystem.h"
#include "platform/net/client/NetClient.h"
#include "platform/net/client/NetView.h"
#include "platform/physics/CharacterController.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "player/MouseLook.h"
#include "player/PlayerInputManager.h"
#include "player/PlayerStats.h"
#include "player/PlayerThirdPersonController.h"

namespace sk {

// Drives the local soldier each frame: view first, then lean, then movement through the character
// controller. PlayerMovement starts from the grounded flag left by the last Move. On the ground it
// sets stance, speed, sliding, sounds and jumping; in the air it notes where a fall began. Both
// branches work on moveDirection, a velocity that gravity changes before the controller moves by
// it. A landing after a deep enough drop sends damage over the network. Frame does nothing until
// FirstFrame has finished.
SKIRMISH_REGISTER(PlayerMovementController, Behaviour) {
  t.field("PlayerMouseLook", &PlayerMovementController::PlayerMouseLook);
  t.field("PlayerCamera", &PlayerMovementController::PlayerCamera);
  t.field("PlayerWeaponHolder", &PlayerMovementController::PlayerWeaponHolder);
  t.field("PlayerWeaponManager", &PlayerMovementController::PlayerWeaponManager);
  t.field("PlayerThirdPersonController", &PlayerMovementController::PlayerThirdPersonController);
  t.field("PlayerStatistics", &PlayerMovementController::PlayerStatistics);
  t.field("PlayerLegs", &PlayerMovementController::PlayerLegs);
  t.field("PlayerLegsAnimator", &PlayerMovementController::PlayerLegsAnimator);
  t.field("PlayerNetView", &PlayerMovementController::PlayerNetView);
  t.field("walkSpeed", &PlayerMovementController::walkSpeed);
  t.field("runSpeed", &PlayerMovementController::runSpeed);
  t.field("InWater", &PlayerMovementController::InWater);
  t.field("limitDiagonalSpeed", &PlayerMovementController::limitDiagonalSpeed);
  t.field("controller", &PlayerMovementController::controller);
  t.field("NormalGravity", &PlayerMovementController::NormalGravity);
  t.field("jumpSpeed", &PlayerMovementController::jumpSpeed);
  t.field("gravity", &PlayerMovementController::gravity);
  t.field("fallingDamageThreshold", &PlayerMovementController::fallingDamageThreshold);
  t.field("PlayerCenterOffset", &PlayerMovementController::PlayerCenterOffset);
  t.field("PlayerCameraOffset", &PlayerMovementController::PlayerCameraOffset);
  t.field("PlayerNormalHeight", &PlayerMovementController::PlayerNormalHeight);
  t.field("PlayerCrouchSpeed", &PlayerMovementController::PlayerCrouchSpeed);
  t.field("PlayerCrouchedHeight", &PlayerMovementController::PlayerCrouchedHeight);
  t.field("LeaningPivotTransform", &PlayerMovementController::LeaningPivotTransform);
  t.field("LeanSpeed", &PlayerMovementController::LeanSpeed);
  t.field("MaxLeanAngle", &PlayerMovementController::MaxLeanAngle);
  t.field("slideWhenOverSlopeLimit", &PlayerMovementController::slideWhenOverSlopeLimit);
  t.field("slideOnTaggedObjects", &PlayerMovementController::slideOnTaggedObjects);
  t.field("slideSpeed", &PlayerMovementController::slideSpeed);
  t.field("airControl", &PlayerMovementController::airControl);
  t.field("antiBumpFactor", &PlayerMovementController::antiBumpFactor);
  t.field("antiBunnyHopFactor", &PlayerMovementController::antiBunnyHopFactor);
  t.field("PlayerCameraAnimationComponent", &PlayerMovementController::PlayerCameraAnimationComponent);
  t.field("PlayerCameraLand", &PlayerMovementController::PlayerCameraLand);
  t.field("PlayerCameraRun", &PlayerMovementController::PlayerCameraRun);

  t.method("PlayerEnterWater", &PlayerMovementController::PlayerEnterWater);
  t.method("PlayerExitWater", &PlayerMovementController::PlayerExitWater);
  t.method("FallingDamageAlert", &PlayerMovementController::FallingDamageAlert);
  t.method("SetPlayerCameraActiveState", &PlayerMovementController::SetPlayerCameraActiveState);
}

namespace {
// One over the square root of 2: with both axes at 1 the scaled input (0.7071, 0.7071) has length
// 1 instead of about 1.41.
constexpr float kDiagonal = 0.7071f;
constexpr float kDefaultGravity = 20;
}  // namespace

void PlayerMovementController::Created() {
  m_gm = runtime().Singleton<GameManager>();
  m_input = runtime().Singleton<PlayerInputManager>();
  if (!controller) controller = GetComponent<CharacterController>();
  // The capsule centre and holder position found here count as the standing pose. They must be
  // read before any crouch changes them, as the stance code returns to them.
  if (controller) m_standingCenter = controller->center;
  if (PlayerWeaponHolder) m_standingHolderPosition = PlayerWeaponHolder->localPosition();
  // Seeds the look targets with the current rotations, so the first LookRotation turns on from
  // there instead of snapping to the default.
  if (PlayerMouseLook) PlayerMouseLook->Init(transform(), PlayerWeaponHolder.get());
}

// Looks again while no manager is held, so one that appears after Created is still found. The
// result can be null.
GameManager* PlayerMovementController::Manager() {
  if (!m_gm) m_gm = runtime().Singleton<GameManager>();
  return m_gm.get();
}

void PlayerMovementController::FirstFrame() {
  const std::string where = "PlayerMovementController on \"" + entity()->Path() + "\": ";
  if (!m_input) m_input = runtime().Singleton<PlayerInputManager>();
  if (!m_input) runtime().log().Error(where + "there is no PlayerInputManager");
  if (!Manager()) runtime().log().Error(where + "there is no GameManager");
  if (!controller) runtime().log().Error(where + "no character controller");
  if (PlayerLegs) PlayerLegs->SetActive(true);
  myTransform = transform();
  PlayerMovementSpeed = walkSpeed;
  if (controller) {
    // Measured from the capsule's centre, this reaches one radius below the feet: height 2 and
    // radius 0.5 give 1.5, of which the last 0.5 lies under the soles.
    rayDistance = controller->height * 0.5f + controller->radius;
    // The small margin makes a slope right at the controller's limit count as too steep: with a
    // limit of 45, an angle of 45 exceeds 44.9.
    slideLimit = controller->slopeLimit - 0.1f;
  }
  // Starts full, so the first jump does not have to wait.
  jumpTimer = antiBunnyHopFactor;
  // Written as a negation so that NaN also falls back to the default.
  if (!(NormalGravity > 0)) {
    runtime().log().Warning(where + "NormalGravity " + std::to_string(NormalGravity) + " is not above 0; using " +
                            std::to_string(kDefaultGravity));
    NormalGravity = kDefaultGravity;
  }
  m_setUp = true;
}

void PlayerMovementController::Frame() {
  if (!m_setUp || !m_input || !controller) return;
  // The body turns before it moves, because PlayerMovement maps the input through the transform's
  // facing. In the other order each step would follow the previous frame's heading.
  RotateView();
  PlayerLeaning();
  PlayerMovement();
}

void PlayerMovementController::PhysicsStep() {
  // The speed really reached, not the one asked for. PlayerMovement compares it with 0.1, so a
  // soldier pushing against a wall without moving counts as idle.
  if (controller) PlayerMovementVelocity = controller->velocity().magnitude();
}

void PlayerMovementController::ControllerHit(const ControllerColliderHit& h) { contactPoint = h.point; }

void PlayerMovementController::RotateView() {
  if (PlayerMouseLook) PlayerMouseLook->LookRotation(transform(), PlayerWeaponHolder.get());
}

void PlayerMovementController::SetPlayerCameraActiveState(bool Toggle) {
  if (PlayerCamera) PlayerCamera->entity()->SetActive(Toggle);
}

void PlayerMovementController::PlayerLeaning() {
  // Left Shift is read from the keyboard itself, in every input mode.
  const bool shift = runtime().Service<InputSystem>().GetKey(KeyCode::LeftShift);
  float target = 0;
  isLeaning = false;
  // Left wins when both lean keys are held, and Left Shift cancels either one, which sends the
  // target back to 0.
  if (m_input->LeanLeft && !shift) {
    target = MaxLeanAngle;
    isLeaning = true;
  } else if (m_input->LeanRight && !shift) {
    target = -MaxLeanAngle;
    isLeaning = true;
  }
  // Turns by at most LeanSpeed degrees a second, both into the lean and back: a LeanSpeed of 100
  // at 0.02 s a frame gives steps of 2 degrees.
  CurrentLeanAngle = Mathf::MoveTowardsAngle(CurrentLeanAngle, target, LeanSpeed * runtime().deltaTime());
  if (LeaningPivotTransform) LeaningPivotTransform->SetLocalRotation(Quaternion::Euler({0, 0, CurrentLeanAngle}));
}

// Keeps the third-person body and the separate legs in the same state; either animator may be
// missing.
void PlayerMovementController::SetBoth(const char* name, bool value) {
  if (PlayerThirdPersonController && PlayerThirdPersonController->PlayerThirdPersonAnimator)
    PlayerThirdPersonController->PlayerThirdPersonAnimator->SetBool(name, value);
  if (PlayerLegsAnimator) PlayerLegsAnimator->SetBool(name, value);
}

// The ground under the capsule's centre (the root is at the feet), then under the last contact.
bool PlayerMovementController::SlopeProbe(float& angle) {
  // Uses the standing centre in both stances, so the ray starts at the same height while crouched.
  const Vector3 origin = myTransform->TransformPoint(m_standingCenter);
  constexpr auto kNoTriggers = QueryTriggerInteraction::Ignore;
  haveHit = Physics::Raycast(origin, Vector3::down(), hit, rayDistance, Physics::kAllLayers, kNoTriggers);
  // On an edge the centre may hang over nothing while the capsule's side still rests on ground.
  // The second ray starts one unit above the last contact and has no length limit. Whichever ray
  // hits leaves its result in hit, which the slide code in PlayerMovement reads.
  if (!haveHit)
    haveHit = Physics::Raycast(contactPoint + Vector3::up(), Vector3::down(), hit, INFINITY, Physics::kAllLayers,
                               kNoTriggers);
  angle = haveHit ? Vector3::Angle(hit.normal, Vector3::up()) : 0;
  return haveHit;
}

void PlayerMovementController::PlayerMovement() {
  GameManager* gm = Manager();
  PlayerInputManager& in = *m_input;
  const float dt = runtime().deltaTime();
  const float now = runtime().time();
  const float inputX = in.InputX, inputY = in.InputY;
  const float f = inputX != 0 && inputY != 0 && limitDiagonalSpeed ? kDiagonal : 1;
  Animator* body = PlayerThirdPersonController ? PlayerThirdPersonController->PlayerThirdPersonAnimator.get() : nullptr;
  Animator* legs = PlayerLegsAnimator.get();
  // This is still the result of the previous frame's Move; the new one is known only at the end of
  // this method.
  SetBoth("Grounded", grounded);
  const bool inVehicle = gm && gm->InVehicle;

  if (grounded) {
    for (Animator* a : {body, legs}) {
      if (!a) continue;
      a->SetFloat("Vertical", inputY, 0.1f, dt);
      a->SetFloat("Horizontal", inputX, 0.1f, dt);
    }
    // Reset on every grounded frame, so a different gravity lasts only while the soldier is in the
    // air.
    gravity = NormalGravity;

    float angle = 0;
    SlopeProbe(angle);
    const bool sliding = angle > slideLimit;

    if (falling) {
      falling = false;
      if (legs) legs->SetBool("Jump", false);
      if (body) body->SetBool("Jump", false);
      const float height = myTransform->position().y;
      const bool knownHeight = controller->height == PlayerNormalHeight || controller->height == PlayerCrouchedHeight;
      // Drops of up to 0.3 units, such as a low step, and landings in water play no landing sound
      // or camera movement.
      if (knownHeight && height < fallStartLevel - 0.3f && !InWater) {
        PlayerStats* stats = PlayerStatistics.get();
        if (stats && stats->PlayerGearAudioSource && stats->GearPlayerLandSound)
          stats->PlayerGearAudioSource->PlayOneShot(stats->GearPlayerLandSound, stats->GearSoundVolume);
        if (PlayerCameraAnimationComponent && PlayerCameraLand)
          PlayerCameraAnimationComponent->CrossFade(PlayerCameraLand->name, 0.1f);
      }
      // The first of two limits: the drop must exceed fallingDamageThreshold here and then 2.5
      // units inside FallingDamageAlert. With a threshold of 10, a fall from level 12 to 0 passes
      // both.
      if (height < fallStartLevel - fallingDamageThreshold) FallingDamageAlert(fallStartLevel - height);
    }
    if (!WasStanding) {
      WasStanding = true;
      if (body) body->SetBool("Jump", false);
    }

    // Stance: the capsule changes at once, the view glides.
    if (PlayerWeaponHolder) {
      const Vector3 to = !in.Crouch || in.Sprint ? m_standingHolderPosition : PlayerCameraOffset;
      PlayerWeaponHolder->SetLocalPosition(Vector3::Lerp(PlayerWeaponHolder->localPosition(), to, 10 * dt));
    }
    // Sprint overrides crouch, so a sprinting soldier stands. The stance must be settled before
    // the speed is chosen below, which reads PlayerStanceState.
    if (!in.Crouch || in.Sprint) {
      PlayerStanceState = PlayerStance::Standing;
      controller->height = PlayerNormalHeight;
      controller->center = m_standingCenter;
      SetBoth("Crouched", false);
    } else {
      PlayerStanceState = PlayerStance::Crouching;
      controller->height = PlayerCrouchedHeight;
      controller->center = PlayerCenterOffset;
      SetBoth("Crouched", true);
    }

    PlayerStats* stats = PlayerStatistics.get();
    // Both are needed: input without real speed is a blocked soldier, and speed without input is a
    // push or a slide. Either one alone is shown as idle.
    if ((inputX != 0 || inputY != 0) && PlayerMovementVelocity > 0.1f) {
      if (in.Sprint) {
        PlayerWalkingState = WalkingState::Running;
        PlayerMovementSpeed = runSpeed;
        SetBoth("Sprinting", true);
        if (stats) stats->RunMultiplier = 1.3f;
        // Started only when no clip is playing, as a Play on every frame would keep restarting the
        // run clip.
        if (PlayerCameraAnimationComponent && PlayerCameraRun && !PlayerCameraAnimationComponent->IsPlaying())
          PlayerCameraAnimationComponent->Play(PlayerCameraRun->name);
      } else {
        PlayerWalkingState = WalkingState::Walking;
        PlayerMovementSpeed = PlayerStanceState == PlayerStance::Crouching ? PlayerCrouchSpeed : walkSpeed;
        if (stats) stats->RunMultiplier = 1;
        SetBoth("Sprinting", false);
      }
    } else {
      PlayerWalkingState = WalkingState::Idle;
      if (stats) stats->RunMultiplier = 1;
      SetBoth("Sprinting", false);
    }

    // Direction: down the slope, or where the input points.
    bool slide = false;
    if (haveHit && ((sliding && slideWhenOverSlopeLimit) ||
                    (slideOnTaggedObjects && hit.collider && hit.collider->entity()->CompareTag("Slide")))) {
      const Vector3 n = hit.normal;
      const Vector3 d(n.x, -n.y, n.z);
      // Removes the part of d along the normal, which leaves the downhill direction in the
      // surface. For n = (0.6, 0.8, 0), d is (0.6, -0.8, 0) and the dot product -0.28, so along is
      // (0.768, -0.576, 0), or (0.8, -0.6, 0) at unit length.
      const Vector3 along = d - n * Vector3::Dot(d, n);
      // A flat "Slide" surface has no downhill: the soldier walks on it.
      if (along.magnitude() > 1e-3f) {
        moveDirection = along.normalized() * slideSpeed;
        // Also blocks air control if the slide carries the soldier off an edge, until he walks on
        // ground again.
        playerControl = false;
        slide = true;
      }
    }
    if (!slide) {
      // The downward part presses the soldier onto the ground, so that small dips and downhill
      // steps do not break contact. It is scaled by the speed like the rest, so a faster soldier
      // is pressed harder.
      moveDirection = myTransform->TransformDirection({inputX * f, -antiBumpFactor, inputY * f}) * PlayerMovementSpeed;
      playerControl = true;
    }

    // Sounds. A zero interval or speed, or no clips, plays nothing.
    if (stats && controller->velocity().magnitude() > 0.1f && stats->StepTimer <= now && !inVehicle &&
        PlayerMovementSpeed > 0) {
      if (!InWater) {
        if (stats->StepInterval > 0 && !stats->FootstepSounds.empty()) {
          // Faster movement shortens the gap between steps, and RunMultiplier lengthens it again a
          // little. With an interval of 2, walking at 4 gives a step every 0.5 s, and running at 8
          // gives 0.25 * 1.3 = 0.325 s.
          stats->StepTimer = now + (stats->StepInterval / PlayerMovementSpeed) * stats->RunMultiplier;
          if (stats->FootstepAudiosource) {
            const auto& clips = stats->FootstepSounds;
            const AudioClip* clip = clips[runtime().random().Range(0, static_cast<int>(clips.size()))];
            if (clip) stats->FootstepAudiosource->PlayOneShot(clip, stats->FootStepVolume);
          }
          // Sent to the others only, because this peer has just played its own step.
          NetCalls::PlayFootstepSoundNetwork(PlayerNetView.get(), MessageTarget::Others, "Normal");
        }
      } else {
        // Wading uses a fixed 4 in place of StepInterval: at speed 2 the sound comes every 2 s.
        stats->StepTimer = now + (4 / PlayerMovementSpeed) * stats->RunMultiplier;
        if (stats->FootstepAudiosource && stats->PlayerWaterWadeSound)
          stats->FootstepAudiosource->PlayOneShot(stats->PlayerWaterWadeSound, 0.5f);
        NetCalls::PlayFootstepSoundNetwork(PlayerNetView.get(), MessageTarget::Others, "Water");
      }
    }
    if (stats && controller->velocity().magnitude() > 0 && PlayerWalkingState == WalkingState::Running &&
        stats->SprintBreathTimer <= now && !inVehicle && stats->SprintBreathInterval > 0 &&
        !stats->PlayerSprintBreathSounds.empty()) {
      stats->SprintBreathTimer = now + stats->SprintBreathInterval;
      const auto& clips = stats->PlayerSprintBreathSounds;
      const AudioClip* clip = clips[runtime().random().Range(0, static_cast<int>(clips.size()))];
      if (clip && stats->PlayerGearAudioSource) stats->PlayerGearAudioSource->PlayOneShot(clip, stats->BreathSoundVolume);
    }

    // Counts grounded frames with the jump input up. A jump needs at least antiBunnyHopFactor of
    // them since the last one, so with a factor of 1 or more a held button does not jump again on
    // landing.
    if (!in.Jump) {
      ++jumpTimer;
    } else if (jumpTimer >= antiBunnyHopFactor) {
      // Replaces the downward press set above, so it must come after the direction is chosen.
      moveDirection.y = jumpSpeed;
      jumpTimer = 0;
    }
  } else {
    if (PlayerWalkingState != WalkingState::Idle) PlayerWalkingState = WalkingState::Idle;
    if (!falling && PlayerStanceState != PlayerStance::Crouching) {
      falling = true;
      // From the last grounded height: by the first airborne frame the soldier has already
      // dropped by that frame's move, and a fall of 12 units would count as 11.9.
      fallStartLevel = std::max(myTransform->position().y, lastGroundedLevel);
      if (body) body->SetBool("Jump", true);
      if (legs) legs->SetBool("Jump", true);
    }
    // Rebuilds x and z from the input in the body's own axes before turning them to world axes;
    // turning the old world values again would add the heading twice. The y part keeps the jump or
    // fall speed, as the body only yaws.
    if (airControl && playerControl) {
      moveDirection.x = inputX * PlayerMovementSpeed * f;
      moveDirection.z = inputY * PlayerMovementSpeed * f;
      moveDirection = myTransform->TransformDirection(moveDirection);
    }
  }

  // A soldier who cannot move (dead, seated) gathers no speed while he waits.
  if (!gm || !gm->IsAlive || inVehicle) {
    // The return skips both gravity and Move. With grounded cleared, the following frames take the
    // air branch until a Move reports ground again.
    grounded = false;
    return;
  }
  // Time enters twice: gravity changes the speed here, and the speed becomes a distance in Move.
  // With gravity 20 and 0.02 s a frame, the speed drops by 0.4 and that adds 0.008 units of fall.
  moveDirection.y -= gravity * dt;
  const CollisionFlags flags = controller->Move(moveDirection * dt);
  grounded = HasFlag(flags, CollisionFlags::Below);
  // Remembered for the next fall, which takes its starting height from here if the soldier has
  // already dropped.
  if (grounded) lastGroundedLevel = myTransform->position().y;
}

// Costs 7 points per unit fallen, rounded to a whole number: 3 units give 21 and 10 give 70. Drops
// of 2.5 or less, and NaN, cost nothing. The check sits here because the method can also be called
// by name, without the landing code's own threshold.
void PlayerMovementController::FallingDamageAlert(float fallDistance) {
  if (!(fallDistance > 2.5f)) return;
  const int damage = Mathf::RoundToInt(fallDistance * 7);
  NetClient& net = NetClient::Of(runtime());
  NetCalls::ApplyPlayerDamage(PlayerNetView.get(), MessageTarget::All, damage, "Falling", net.LocalPlayer(), 1.0f,
                              true);
}

}  // namespace sk
