// PlayerInputManager: keyboard, mouse and touch mappings into the frame's input state.
#include "player/PlayerInputManager.h"

#include "match/GameManager.h"
#include "platform/engine/Runtime.h"
#include "platform/input/InputSystem.h"
#include "platform/ui/Joystick.h"
#include "platform/ui/TouchDragField.h"
#include "player/FixedButton.h"
#include "player/InputMobile.h"
#include "ui/InGameUI.h"

namespace sk {

SKIRMISH_REGISTER(PlayerInputManager, Behaviour) {
  t.field("testMobileUI", &PlayerInputManager::testMobileUI);
  t.field("FreezePlayerControls", &PlayerInputManager::FreezePlayerControls);
  t.field("Sensevity", &PlayerInputManager::Sensevity);
}

PlayerInputManager* PlayerInputManager::instance() {
  Runtime* rt = Runtime::current();
  return rt ? rt->Singleton<PlayerInputManager>() : nullptr;
}

void PlayerInputManager::Created() {
  PlayerInputManager* existing = runtime().Singleton<PlayerInputManager>();
  if (existing && existing != this) {
    runtime().Destroy(entity());
    return;
  }
  runtime().SetSingleton<PlayerInputManager>(this);
  runtime().Provide<MatchControls>(this, this);
}

void PlayerInputManager::Frame() {
  GameManager* gm = GameManager::instance();
  if (gm && gm->MatchActive) HandlePlayerInput();
}

void PlayerInputManager::HandlePlayerInput() {
  GameManager* gm = GameManager::instance();
  InGameUI* ui = InGameUI::instance();
  if (!gm) return;
  InputSystem& in = runtime().Service<InputSystem>();
  InputMobile* mobile = inputMobile.get();
  // Touch mode is asked afresh for every field, as the platform or the flag may change. Only
  // Android plays on the on-screen controls; other phones keep the keyboard mapping.
  auto touch = [&] { return in.platform() == RuntimePlatform::Android || testMobileUI; };
  auto button = [&](Ref<FixedButton> InputMobile::*which) {
    return mobile && (mobile->*which) && (mobile->*which)->Pressed;
  };
  // An open chat holds the vehicle's controls as the pause does (on foot the chat freezes them).
  const bool paused = ui && (ui->Paused || (ui->WasTyping && gm->InVehicle));

  auto moveAxes = [&] {
    if (touch()) {
      const Vector2 d = mobile && mobile->joystick ? mobile->joystick->Direction() : Vector2();
      InputX = d.x * factorMove;
      InputY = d.y * factorMove;
    } else {
      InputX = in.GetAxis("Horizontal");
      InputY = in.GetAxis("Vertical");
    }
  };
  auto look = [&] {
    if (touch()) {
      Vector2 d;
      if (mobile && mobile->fire && !(mobile->fire->TouchDist == Vector2()))
        d = mobile->fire->TouchDist;
      else if (mobile && mobile->rotate)
        d = mobile->rotate->TouchDist;
      MouseX = d.x * AimSpeedModifier * Sensevity;
      MouseY = d.y * AimSpeedModifier * Sensevity;
    } else {
      MouseX = in.GetAxis("Mouse X") * AimSpeedModifier * factorSensevityInEditor * Sensevity;
      MouseY = in.GetAxis("Mouse Y") * AimSpeedModifier * factorSensevityInEditor * Sensevity;
    }
  };
  auto jump = [&] { Jump = touch() ? button(&InputMobile::jump) : in.GetKeyDown(KeyCode::Space); };
  auto attack = [&] {
    if (touch())
      Attack = button(&InputMobile::fire);
    else
      Attack = IsAuto ? in.GetKey(KeyCode::Mouse0) : in.GetKeyDown(KeyCode::Mouse0);
  };

  // 1. On foot.
  if (!FreezePlayerControls && !gm->InVehicle) {
    moveAxes();
    look();
    jump();
    attack();
    // Held for as long as the key is (or the joystick is pushed past its edge: touch axes reach 2).
    Sprint = touch() ? InputY > 1.5f : in.GetKey(KeyCode::LeftShift);
    Reload = button(&InputMobile::reload);
    Aim = touch() ? button(&InputMobile::aim) : in.GetKey(KeyCode::Mouse1);
    NextWeapon = touch() ? button(&InputMobile::changeWeapon) : in.GetKeyDown(KeyCode::Alpha1);
    LeanLeft = in.GetKey(KeyCode::Q);
    LeanRight = in.GetKey(KeyCode::E);
    Suicide = in.GetKeyDown(KeyCode::P);
    Pause = button(&InputMobile::pause);
    UseButton = in.GetKeyDown(KeyCode::F);
    Scoreboard = in.GetKey(KeyCode::Tab);
    SwitchFireMode = in.GetKeyDown(KeyCode::N);
    Crouch = touch() ? button(&InputMobile::down) : in.GetKey(KeyCode::C);
    FirstSeat = false;
    SecondSeat = false;
  }

  // 2. In a vehicle.
  if (FreezePlayerControls && gm->InVehicle && !paused) {
    ChangeCamera = in.GetKeyDown(KeyCode::V);
    UseButton = in.GetKeyDown(KeyCode::F);
    Pause = touch() ? button(&InputMobile::pause) : in.GetKeyDown(KeyCode::Escape);
    Scoreboard = in.GetKey(KeyCode::Tab);
    moveAxes();
    look();
    jump();
    FirstSeat = in.GetKeyDown(KeyCode::F1);
    SecondSeat = in.GetKeyDown(KeyCode::F2);
    attack();
  }

  // 3. Reset while paused, stopped, or frozen on foot.
  if (paused || !gm->MatchActive || (FreezePlayerControls && !gm->InVehicle)) {
    ChangeCamera = false;
    Attack = false;
    LeanLeft = false;
    LeanRight = false;
    Sprint = false;
    InputX = 0;
    InputY = 0;
    MouseX = 0;
    MouseY = 0;
    Pause = in.GetKeyDown(KeyCode::Escape);
    UseButton = false;
    SwitchFireMode = false;
    Scoreboard = in.GetKey(KeyCode::Tab);
    Crouch = false;
    FirstSeat = false;
    SecondSeat = false;
  }
}

}  // namespace sk
