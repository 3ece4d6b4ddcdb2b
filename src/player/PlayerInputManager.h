// PlayerInputManager: the per-frame input state every gameplay component reads. While the
// match clock runs it fills its fields from keyboard and mouse or, on touch platforms (or with
// testMobileUI), from the on-screen controls; on foot, in a vehicle, or reset while frozen.
#pragma once

#include "platform/engine/Behaviour.h"

namespace sk {

class InputMobile;

class PlayerInputManager : public Behaviour {
  SKIRMISH_COMPONENT(PlayerInputManager)
 public:
  static PlayerInputManager* instance();

  void Created() override;
  void Frame() override;

  bool testMobileUI = false;
  bool FreezePlayerControls = false;
  float Sensevity = 1;
  float AimSpeedModifier = 1;
  float InputX = 0;
  float InputY = 0;
  float MouseX = 0;
  float MouseY = 0;
  bool Jump = false;
  bool Sprint = false;
  bool IsAuto = false;
  bool Attack = false;
  bool Aim = false;
  bool Reload = false;
  bool NextWeapon = false;
  bool FirstSeat = false;
  bool SecondSeat = false;
  bool LeanLeft = false;
  bool LeanRight = false;
  bool ChangeCamera = false;
  bool Suicide = false;
  bool Pause = false;
  bool UseButton = false;
  bool Scoreboard = false;
  bool SwitchFireMode = false;
  bool Crouch = false;
  Ref<InputMobile> inputMobile;

 private:
  void HandlePlayerInput();
  float factorMove = 2;
  float factorSensevityInEditor = 5;
};

}  // namespace sk
