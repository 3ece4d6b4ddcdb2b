// PlayerInputManager's mappings: keyboard and mouse on foot, touch, the vehicle mapping, the
// reset while paused or frozen, and the clock gate; the sensitivity setting.
#include <gtest/gtest.h>

#include "InterfaceKit.h"
#include "platform/ui/Joystick.h"
#include "platform/ui/Slider.h"
#include "player/FixedButton.h"
#include "player/InputMobile.h"

namespace sk::test {
namespace {

class InputMappingTest : public InterfaceTest {
 protected:
  void SetUp() override {
    InterfaceTest::SetUp();
    gm->MatchActive = true;
  }
};

// One key: what it sets in the frame it goes down and in the next frame while still held.
struct KeyCase {
  KeyCode key;
  bool PlayerInputManager::*field;
  const char* name;
  bool onDown, whileHeld;
};

TEST_F(InputMappingTest, KeyboardOnFootFollowsTheKeyTable) {
  const KeyCase cases[] = {
      {KeyCode::Space, &PlayerInputManager::Jump, "Jump", true, false},
      // Held, so the run speed, the run camera clip and breathing last as long as the key.
      {KeyCode::LeftShift, &PlayerInputManager::Sprint, "Sprint", true, true},
      {KeyCode::Mouse1, &PlayerInputManager::Aim, "Aim", true, true},
      {KeyCode::Alpha1, &PlayerInputManager::NextWeapon, "NextWeapon", true, false},
      {KeyCode::Q, &PlayerInputManager::LeanLeft, "LeanLeft", true, true},
      {KeyCode::E, &PlayerInputManager::LeanRight, "LeanRight", true, true},
      {KeyCode::P, &PlayerInputManager::Suicide, "Suicide", true, false},
      {KeyCode::F, &PlayerInputManager::UseButton, "UseButton", true, false},
      {KeyCode::Tab, &PlayerInputManager::Scoreboard, "Scoreboard", true, true},
      {KeyCode::N, &PlayerInputManager::SwitchFireMode, "SwitchFireMode", true, false},
      {KeyCode::C, &PlayerInputManager::Crouch, "Crouch", true, true},
      {KeyCode::Mouse0, &PlayerInputManager::Attack, "Attack (single shot)", true, false},
      // On foot the pause toggle is the on-screen button only; Escape does nothing here.
      {KeyCode::Escape, &PlayerInputManager::Pause, "Pause", false, false},
      // Seats exist only in vehicles.
      {KeyCode::F1, &PlayerInputManager::FirstSeat, "FirstSeat", false, false},
  };
  for (const KeyCase& c : cases) {
    in->PressKey(c.key);
    Step();
    EXPECT_EQ(input->*c.field, c.onDown) << c.name << " in the frame the key goes down";
    Step();
    EXPECT_EQ(input->*c.field, c.whileHeld) << c.name << " while the key is held";
    in->ReleaseKey(c.key);
    Step();
    EXPECT_FALSE(input->*c.field) << c.name << " after release";
  }
}

TEST_F(InputMappingTest, AutomaticWeaponsFireWhileTheButtonIsHeld) {
  input->IsAuto = true;
  in->PressKey(KeyCode::Mouse0);
  Step(3);
  EXPECT_TRUE(input->Attack);
}

TEST_F(InputMappingTest, MouseLookScalesByFiveSensitivityAndAimSpeed) {
  input->Sensevity = 0.5f;
  input->AimSpeedModifier = 0.4f;
  in->SetAxis("Mouse X", 2);
  in->SetAxis("Mouse Y", -1);
  in->SetAxis("Horizontal", 1);
  in->SetAxis("Vertical", -1);
  Step();
  EXPECT_FLOAT_EQ(input->MouseX, 2 * 0.4f * 5 * 0.5f);
  EXPECT_FLOAT_EQ(input->MouseY, -1 * 0.4f * 5 * 0.5f);
  EXPECT_FLOAT_EQ(input->InputX, 1);
  EXPECT_FLOAT_EQ(input->InputY, -1);
}

TEST_F(InputMappingTest, ReloadAndPauseComeFromTheOnScreenButtonsWithKeyboardToo) {
  ASSERT_NE(input->inputMobile.get(), nullptr) << "the control set registers itself on its first frame";
  in->Queue(InputAction::PointerDown("InGameUI/MobileControls/Reload", 3, {1060, 120}));
  Step();
  EXPECT_TRUE(input->Reload);
  EXPECT_FALSE(input->Pause);
}

TEST_F(InputMappingTest, TouchModeReadsTheControlsAndRunsOnlyPastTheJoysticksEdge) {
  input->testMobileUI = true;
  input->Sensevity = 2;
  auto* joystick = Control("MobileControls/Joystick")->GetComponent<Joystick>();
  joystick->SetDirection({0.6f, -0.8f});
  in->PressKey(KeyCode::LeftShift);
  in->Queue(InputAction::PointerDown("InGameUI/MobileControls/Fire", 0, {1160, 200}));
  Step();
  EXPECT_FLOAT_EQ(input->InputX, 0.6f * 2);
  EXPECT_FLOAT_EQ(input->InputY, -0.8f * 2);
  EXPECT_FALSE(input->Sprint) << "Left Shift does not run on touch";
  EXPECT_TRUE(input->Attack);
  Step(2);
  EXPECT_TRUE(input->Attack) << "holding fire attacks every frame whatever IsAuto says";
  // Touch axes reach 2: pushed past 1.5 forward the soldier runs, for as long as it is pushed.
  for (auto [forward, runs] : {std::pair{0.8f, true}, std::pair{0.7f, false}, std::pair{0.8f, true}}) {
    joystick->SetDirection({0, forward});
    Step(2);
    EXPECT_EQ(input->Sprint, runs) << forward;
  }
  joystick->SetDirection({0.6f, -0.8f});
  Step();

  // A finger on the look field and the fire finger both move: the fire button's drag wins,
  // without the keyboard's factor 5.
  in->Queue(InputAction::PointerDown("InGameUI/MobileControls/LookField", 1, {900, 300}));
  Step();
  in->Queue(InputAction::TouchMove(0, {1170, 204}));
  in->Queue(InputAction::TouchMove(1, {950, 300}));
  Step(2);  // the fire button measures in its Frame; the manager reads it the frame after
  EXPECT_FLOAT_EQ(input->MouseX, 10 * 2.0f);
  EXPECT_FLOAT_EQ(input->MouseY, 4 * 2.0f);
  in->Queue(InputAction::TouchEnd(0, {1170, 204}));
  Step();
  in->Queue(InputAction::TouchMove(1, {960, 303}));
  Step();
  EXPECT_FLOAT_EQ(input->MouseX, 10 * 2.0f) << "without the fire finger the look field's drag counts";
  EXPECT_FLOAT_EQ(input->MouseY, 3 * 2.0f);
  EXPECT_FALSE(input->Attack);
}

TEST_F(InputMappingTest, TouchModeFollowsThePlatformOrTheDesignerFlag) {
  // Touch mode is Android or testMobileUI; every other platform, phones included, keeps the
  // keyboard and mouse. The joystick and the movement axis tell the two apart.
  const struct {
    RuntimePlatform platform;
    bool testMobileUI, touch;
  } cases[] = {
      {RuntimePlatform::Android, false, true},      {RuntimePlatform::IPhonePlayer, false, false},
      {RuntimePlatform::LinuxPlayer, false, false}, {RuntimePlatform::WindowsEditor, false, false},
      {RuntimePlatform::LinuxPlayer, true, true},   {RuntimePlatform::IPhonePlayer, true, true},
  };
  Control("MobileControls/Joystick")->GetComponent<Joystick>()->SetDirection({0.5f, 0});
  in->SetAxis("Horizontal", -1);
  for (const auto& c : cases) {
    in->SetPlatform(c.platform);
    input->testMobileUI = c.testMobileUI;
    Step();
    EXPECT_FLOAT_EQ(input->InputX, c.touch ? 1.0f : -1.0f)
        << *SkirmishEnumTable(static_cast<RuntimePlatform*>(nullptr)).NameOf(static_cast<int>(c.platform))
        << (c.testMobileUI ? " with testMobileUI" : "");
  }
}

TEST_F(InputMappingTest, TouchOnFootReadsTheButtonsAndKeepsTheRemainingKeys) {
  input->testMobileUI = true;
  // The on-screen buttons, each while held (Aim and Crouch are toggles: pressed again to let go).
  const struct {
    const char* control;
    bool PlayerInputManager::*field;
    bool toggle;
  } buttons[] = {
      {"Jump", &PlayerInputManager::Jump, false},
      {"Aim", &PlayerInputManager::Aim, true},
      {"ChangeWeapon", &PlayerInputManager::NextWeapon, false},
      {"Crouch", &PlayerInputManager::Crouch, true},
      {"Reload", &PlayerInputManager::Reload, false},
      {"Pause", &PlayerInputManager::Pause, false},
  };
  for (const auto& b : buttons) {
    const std::string path = std::string("InGameUI/MobileControls/") + b.control;
    in->Queue(InputAction::PointerDown(path, 2, {10, 10}));
    Step(2);
    EXPECT_TRUE(input->*b.field) << b.control << " held";
    in->Queue(InputAction::PointerUp(path, 2, {10, 10}));
    if (b.toggle) {
      Step();
      in->Queue(InputAction::PointerDown(path, 2, {10, 10}));
      Step();
      in->Queue(InputAction::PointerUp(path, 2, {10, 10}));
    }
    Step(2);
    EXPECT_FALSE(input->*b.field) << b.control << " let go";
  }

  // Keys: the ones the touch mapping still reads, and the ones it leaves to the buttons.
  const KeyCase keys[] = {
      {KeyCode::Q, &PlayerInputManager::LeanLeft, "LeanLeft", true, true},
      {KeyCode::E, &PlayerInputManager::LeanRight, "LeanRight", true, true},
      {KeyCode::P, &PlayerInputManager::Suicide, "Suicide", true, false},
      {KeyCode::F, &PlayerInputManager::UseButton, "UseButton", true, false},
      {KeyCode::Tab, &PlayerInputManager::Scoreboard, "Scoreboard", true, true},
      {KeyCode::N, &PlayerInputManager::SwitchFireMode, "SwitchFireMode", true, false},
      {KeyCode::Space, &PlayerInputManager::Jump, "Jump", false, false},
      {KeyCode::LeftShift, &PlayerInputManager::Sprint, "Sprint", false, false},
      {KeyCode::Mouse1, &PlayerInputManager::Aim, "Aim", false, false},
      {KeyCode::Alpha1, &PlayerInputManager::NextWeapon, "NextWeapon", false, false},
      {KeyCode::C, &PlayerInputManager::Crouch, "Crouch", false, false},
      {KeyCode::Mouse0, &PlayerInputManager::Attack, "Attack", false, false},
  };
  for (const KeyCase& c : keys) {
    in->PressKey(c.key);
    Step();
    EXPECT_EQ(input->*c.field, c.onDown) << c.name << " in the frame the key goes down (touch)";
    Step();
    EXPECT_EQ(input->*c.field, c.whileHeld) << c.name << " while the key is held (touch)";
    in->ReleaseKey(c.key);
    Step();
  }
}

TEST_F(InputMappingTest, TouchInAVehiclePausesWithTheButtonAndAPausedVehicleIsOnlyReset) {
  input->testMobileUI = true;
  input->FreezePlayerControls = true;  // as vehicle entry does
  gm->InVehicle = true;
  Control("MobileControls/Joystick")->GetComponent<Joystick>()->SetDirection({0, 0.5f});
  in->PressKey(KeyCode::Escape);
  Step();
  EXPECT_FALSE(input->Pause) << "in touch mode Escape is not the vehicle's pause";
  EXPECT_FLOAT_EQ(input->InputY, 1) << "the throttle from the joystick";
  in->ReleaseKey(KeyCode::Escape);
  in->Queue(InputAction::PointerDown("InGameUI/MobileControls/Pause", 2, {10, 10}));
  Step();
  EXPECT_TRUE(input->Pause);
  in->Queue(InputAction::PointerUp("InGameUI/MobileControls/Pause", 2, {10, 10}));
  Step();

  // Paused in a vehicle: no mapping runs, the reset does.
  ui->Paused = true;
  in->PressKey(KeyCode::F1);
  in->PressKey(KeyCode::Escape);
  Step();
  EXPECT_FALSE(input->FirstSeat);
  EXPECT_FLOAT_EQ(input->InputY, 0);
  EXPECT_TRUE(input->Pause) << "Escape closes the pause menu in every mode";
}

TEST_F(InputMappingTest, VehicleMappingKeepsTheOnFootOnlyFields) {
  in->PressKey(KeyCode::C);
  in->PressKey(KeyCode::Mouse1);
  in->PressKey(KeyCode::Q);
  Step();
  ASSERT_TRUE(input->Crouch && input->Aim && input->LeanLeft);

  input->FreezePlayerControls = true;  // as vehicle entry does
  gm->InVehicle = true;
  in->ReleaseKey(KeyCode::C);
  in->ReleaseKey(KeyCode::Mouse1);
  in->ReleaseKey(KeyCode::Q);
  in->PressKey(KeyCode::F1);
  in->PressKey(KeyCode::V);
  in->PressKey(KeyCode::Escape);
  in->SetAxis("Vertical", 1);
  Step();
  EXPECT_TRUE(input->Crouch);
  EXPECT_TRUE(input->Aim);
  EXPECT_TRUE(input->LeanLeft);
  EXPECT_TRUE(input->FirstSeat);
  EXPECT_FALSE(input->SecondSeat);
  EXPECT_TRUE(input->ChangeCamera);
  EXPECT_TRUE(input->Pause) << "Escape toggles the pause menu in a vehicle";
  EXPECT_FLOAT_EQ(input->InputY, 1) << "the throttle";
  Step();
  EXPECT_FALSE(input->FirstSeat);
  EXPECT_FALSE(input->Pause);
}

TEST_F(InputMappingTest, PausedOrFrozenOnFootResetsAndLetsEscapeThrough) {
  in->SetAxis("Vertical", 1);
  in->SetAxis("Mouse X", 3);
  in->PressKey(KeyCode::Q);
  in->PressKey(KeyCode::Mouse1);
  Step();
  ASSERT_FLOAT_EQ(input->InputY, 1);

  input->FreezePlayerControls = true;  // as the pause menu and the chat field do
  in->PressKey(KeyCode::Escape);
  in->PressKey(KeyCode::Tab);
  Step();
  EXPECT_FLOAT_EQ(input->InputY, 0);
  EXPECT_FLOAT_EQ(input->MouseX, 0);
  EXPECT_FALSE(input->LeanLeft);
  EXPECT_TRUE(input->Aim) << "aim is left as it was";
  EXPECT_TRUE(input->Pause) << "Escape reaches the pause menu for one frame";
  EXPECT_TRUE(input->Scoreboard) << "the scoreboard stays available while frozen";
  Step();
  EXPECT_FALSE(input->Pause);
}

TEST_F(InputMappingTest, NothingIsTouchedWhileTheClockIsStopped) {
  in->PressKey(KeyCode::Tab);
  Step();
  ASSERT_TRUE(input->Scoreboard);
  gm->MatchActive = false;
  in->ReleaseKey(KeyCode::Tab);
  in->SetAxis("Horizontal", 1);
  Step(2);
  EXPECT_TRUE(input->Scoreboard) << "the last running frame's values stay";
  EXPECT_FLOAT_EQ(input->InputX, 0);
}

TEST_F(InputMappingTest, ToggleButtonStaysPressedAndALostFingerMeasuresTheMouse) {
  auto* aim = Control("MobileControls/Aim")->GetComponent<FixedButton>();
  in->Queue(InputAction::PointerDown("InGameUI/MobileControls/Aim", 0, {1060, 280}));
  Step();
  in->Queue(InputAction::PointerUp("InGameUI/MobileControls/Aim", 0, {1060, 280}));
  Step();
  EXPECT_TRUE(aim->Pressed) << "toggle mode: release does nothing";
  in->Queue(InputAction::PointerDown("InGameUI/MobileControls/Aim", 0, {1060, 280}));
  Step();
  EXPECT_FALSE(aim->Pressed);

  // Finger 5 holds fire, but only one touch is down: index 5 is out of range, so the mouse
  // position is measured.
  auto* fire = Control("MobileControls/Fire")->GetComponent<FixedButton>();
  in->MoveMouseTo({100, 100});
  Step();
  in->Queue(InputAction::PointerDown("InGameUI/MobileControls/Fire", 5, {1160, 200}));
  Step();
  EXPECT_EQ(fire->TouchDist, Vector2(100 - 1160, 100 - 200));
  in->MoveMouseTo({130, 90});
  Step();
  EXPECT_EQ(fire->TouchDist, Vector2(30, -10));
  EXPECT_EQ(fire->PointerOld, Vector2(130, 90));
}

TEST_F(InputMappingTest, SensitivityIsStoredAndRestored) {
  // No stored value: the slider starts at 1.0 and 1.0 is stored at once.
  EXPECT_TRUE(rt().settings().HasKey("sensevity"));
  EXPECT_FLOAT_EQ(rt().settings().GetFloat("sensevity"), 1.0f);
  auto* slider = Control("PauseMenuPanel/Sensitivity")->GetComponent<Slider>();
  slider->SetValue(2.5f);  // the player drags the slider
  EXPECT_FLOAT_EQ(input->Sensevity, 2.5f);
  EXPECT_FLOAT_EQ(rt().settings().GetFloat("sensevity"), 2.5f);

  // The next map restores it.
  input->Sensevity = 1;
  rt().Destroy(rt().Find("InGameUI"));
  rt().Instantiate(rt().FindTemplate("InGameUI"), Vector3(), Quaternion::identity());
  Step();
  EXPECT_FLOAT_EQ(input->Sensevity, 2.5f);
  EXPECT_FLOAT_EQ(Control("PauseMenuPanel/Sensitivity")->GetComponent<Slider>()->value, 2.5f);
}

}  // namespace
}  // namespace sk::test
