// PlayerInputManager: the per-frame input state every gameplay component reads. While the
// match clock runs it fills its fields from keyboard and mouse or, on touch platforms (or with
// testMobileUI), from the on-screen controls; on foot, in a vehicle, or reset while frozen.
#pragma once

#include "match/MatchScreen.h"
#include "platform/engine/Behaviour.h"

namespace sk {

class InputMobile;

// It is the match rules' MatchControls on its Runtime while it lives.
class PlayerInputManager : public Behaviour, public MatchControls {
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

  // ---- MatchControls ----
  void FreezeControls(bool frozen) override { FreezePlayerControls = frozen; }
  bool scoreboardHeld() const override { return Scoreboard; }

 private:
  void HandlePlayerInput();
  float factorMove = 2;
  float factorSensevityInEditor = 5;
};

}  // namespace sk
