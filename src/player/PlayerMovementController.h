// PlayerMovementController: moves the local soldier — look, lean, stance, walk and run, jump,
// fall and falling damage, slides, wading, footsteps here and on the other peers, the camera's
// landing and running clips and the movement parameters of the legs' and the body's animators.
// Enabled only on the owner's peer, disabled at death.
#pragma once

#include "platform/core/Math.h"
#include "platform/engine/Assets.h"
#include "platform/engine/Behaviour.h"
#include "platform/physics/RaycastHit.h"

namespace sk {

class Animator;
class AnimationClipPlayer;
class CharacterController;
class MouseLook;
class NetView;
class PlayerStats;
class PlayerThirdPersonController;
class PlayerInputManager;
class GameManager;

enum class WalkingState : int32_t { Idle = 0, Walking = 1, Running = 2 };
SKIRMISH_ENUM(WalkingState, "Idle Walking Running")
enum class PlayerStance : int32_t { Standing = 0, Crouching = 1 };
SKIRMISH_ENUM(PlayerStance, "Standing Crouching")

class PlayerMovementController : public Behaviour {
  SKIRMISH_COMPONENT(PlayerMovementController)
 public:
  Ref<MouseLook> PlayerMouseLook;
  Ref<Transform> PlayerCamera;        // the first-person camera's transform
  Ref<Transform> PlayerWeaponHolder;  // pitched by the look; drops while crouched
  Ref<Behaviour> PlayerWeaponManager;
  Ref<sk::PlayerThirdPersonController> PlayerThirdPersonController;
  Ref<PlayerStats> PlayerStatistics;
  Ref<Entity> PlayerLegs;
  Ref<Animator> PlayerLegsAnimator;
  Ref<NetView> PlayerNetView;
  float walkSpeed = 6;
  float runSpeed = 11;
  bool InWater = false;
  bool limitDiagonalSpeed = true;
  Ref<CharacterController> controller;
  float PlayerMovementVelocity = 0;
  float NormalGravity = 0;
  WalkingState PlayerWalkingState = WalkingState::Idle;
  float jumpSpeed = 8;
  float gravity = 20;
  float fallingDamageThreshold = 10;
  bool WasStanding = false;
  PlayerStance PlayerStanceState = PlayerStance::Standing;
  Vector3 PlayerCenterOffset;
  Vector3 PlayerCameraOffset;
  float PlayerNormalHeight = 1.8f;
  float PlayerCrouchSpeed = 3;
  float PlayerCrouchedHeight = 0.8f;
  Ref<Transform> LeaningPivotTransform;
  bool isLeaning = false;
  float LeanSpeed = 100;
  float MaxLeanAngle = 20;
  bool slideWhenOverSlopeLimit = false;
  bool slideOnTaggedObjects = false;
  float slideSpeed = 12;
  bool airControl = false;
  float antiBumpFactor = 0.75f;
  int antiBunnyHopFactor = 1;
  Ref<AnimationClipPlayer> PlayerCameraAnimationComponent;
  const AnimationClip* PlayerCameraLand = nullptr;
  const AnimationClip* PlayerCameraRun = nullptr;

  void Created() override;
  void FirstFrame() override;
  void Frame() override;
  void PhysicsStep() override;
  void ControllerHit(const ControllerColliderHit& hit) override;

  void PlayerEnterWater() { InWater = true; }
  void PlayerExitWater() { InWater = false; }
  void FallingDamageAlert(float fallDistance);
  void RotateView();
  // GameManager switches the first-person camera for vehicles (a named message).
  void SetPlayerCameraActiveState(bool Toggle);

  // ---- Read by tests and the HUD ----
  bool isGrounded() const { return grounded; }
  bool isFalling() const { return falling; }
  Vector3 velocity() const { return moveDirection; }
  float currentLeanAngle() const { return CurrentLeanAngle; }
  // The capsule centre and the weapon holder's place while standing, as the template gives them
  // (the root is at the feet, so neither is the origin).
  Vector3 standingCenter() const { return m_standingCenter; }
  Vector3 standingHolderPosition() const { return m_standingHolderPosition; }

 private:
  void PlayerLeaning();
  void PlayerMovement();
  void SetBoth(const char* name, bool value);
  bool SlopeProbe(float& angle);
  GameManager* Manager();

  Vector3 moveDirection;
  bool grounded = false;
  Transform* myTransform = nullptr;
  float PlayerMovementSpeed = 6;
  RaycastHit hit;
  bool haveHit = false;
  float fallStartLevel = 0;
  float lastGroundedLevel = 0;  // where the feet last touched: a fall is measured from there
  bool falling = false;
  float slideLimit = 45;
  float CurrentLeanAngle = 0;
  float rayDistance = 0;
  Vector3 contactPoint;
  bool playerControl = false;
  int jumpTimer = 0;
  Vector3 m_standingCenter;
  Vector3 m_standingHolderPosition;
  bool m_setUp = false;
  Ref<GameManager> m_gm;
  Ref<PlayerInputManager> m_input;
};

}  // namespace sk
