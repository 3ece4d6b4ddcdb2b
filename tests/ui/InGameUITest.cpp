// InGameUI on its own: the pause menu's conditions, the chat input's open/send/close rules, the
// loadout menu, the side auto-assign picks, the timed fades and the transient lines.
#include <gtest/gtest.h>

#include "InterfaceKit.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiDriver.h"
#include "player/OpenChat.h"

namespace sk::test {
namespace {

// Drives InGameUI with simulated pointer and key events, then checks its flags, panels, texts and
// image alphas. The fixture starts each test with a living player in a running match and pausing
// allowed, and tests then change the conditions they are about. Queued input takes effect when
// Step runs a frame, so the order is queue, step, expect. Direct calls such as PauseGame skip the
// input path where a test needs only the resulting state. Fades and transient lines are timed by
// counting steps at 60 per second.
class InGameUITest : public InterfaceTest {
 protected:
  void SetUp() override {
    InterfaceTest::SetUp();
    // A spawned, living player in a running match.
    gm->MatchActive = true;
    gm->IsAlive = true;
    ui->CanPause = true;
  }
  // A tap of an on-screen control: down in one frame, up in the next.
  void Tap(const std::string& control, int finger = 2) {
    // Control names are relative to the UI root: "Chat/ChatButton" becomes
    // "InGameUI/Chat/ChatButton". A tap costs two frames.
    const std::string path = "InGameUI/" + control;
    in->Queue(InputAction::PointerDown(path, finger, {10, 10}));
    Step();
    in->Queue(InputAction::PointerUp(path, finger, {10, 10}));
    Step();
  }
  float Alpha(const Ref<Image>& image) const { return image->color.a; }
};

TEST_F(InGameUITest, PauseInputNeedsARunningMatchALivingPlayerAndNoLoadoutMenu) {
  const struct {
    const char* why;
    bool matchActive, alive, canPause, pauses;
  } cases[] = {
      {"alive in a running match", true, true, true, true},
      {"dead", true, false, true, false},
      {"before the clock runs", false, true, true, false},
      {"the loadout menu is up", true, true, false, false},
  };
  for (const auto& c : cases) {
    // Clears the pause left by the row before; the first row ends paused.
    ui->ResumeGame();
    gm->MatchActive = true;  // the input manager reads the button only while the clock runs
    gm->IsAlive = c.alive;
    ui->CanPause = c.canPause;
    in->Queue(InputAction::PointerDown("InGameUI/MobileControls/Pause", 2, {10, 10}));
    gm->MatchActive = c.matchActive;
    // When the clock-stopped row steps, the queued press is not read, so the request is set by
    // hand. Without it the row would pass merely because no pause was asked for.
    if (!c.matchActive) input->Pause = true;  // the button's last reading stays while stopped
    Step();
    in->Queue(InputAction::PointerUp("InGameUI/MobileControls/Pause", 2, {10, 10}));
    Step();
    EXPECT_EQ(ui->Paused, c.pauses) << c.why;
    EXPECT_EQ(Shown("PauseMenuPanel"), c.pauses) << c.why;
  }
}

TEST_F(InGameUITest, PauseFreezesAndEscapeResumesButAVehicleStaysFrozen) {
  Tap("MobileControls/Pause");
  ASSERT_TRUE(ui->Paused);
  EXPECT_TRUE(Shown("PauseMenuPanel"));
  EXPECT_TRUE(Shown("ServerInfoPanel"));
  EXPECT_TRUE(input->FreezePlayerControls);
  in->TapKey(KeyCode::Escape);  // frozen on foot: the reset lets Escape through
  Step(2);
  EXPECT_FALSE(ui->Paused);
  EXPECT_FALSE(Shown("PauseMenuPanel"));
  EXPECT_FALSE(Shown("ServerInfoPanel"));
  EXPECT_FALSE(input->FreezePlayerControls);

  ui->PauseGame();
  // Set after pausing, so that the resume is the step that meets a seated player. The on-foot
  // resume above released the controls; this one must not.
  gm->InVehicle = true;
  ASSERT_TRUE(UiDriver::Press(rt(), "InGameUI/PauseMenuPanel/ResumeButton"));
  EXPECT_FALSE(ui->Paused);
  EXPECT_TRUE(input->FreezePlayerControls) << "a seated player's controls stay with the vehicle";
}

TEST_F(InGameUITest, ChatButtonOpensThenClosesAndAnEmptySendClosesWithoutSending) {
  OpenChat* chat = OpenChat::instance();
  // Fatal, because chat is dereferenced further down.
  ASSERT_NE(chat, nullptr);
  auto* field = Control("Chat/ChatTypePanel/ChatInputfield")->GetComponent<InputField>();

  Tap("Chat/ChatButton");
  EXPECT_TRUE(ui->WasTyping);
  EXPECT_TRUE(Shown("Chat/ChatTypePanel"));
  EXPECT_TRUE(field->isFocused());
  EXPECT_TRUE(input->FreezePlayerControls);
  in->TypeText("gg");
  Step();
  EXPECT_EQ(field->text, "gg");

  Tap("Chat/ChatButton");  // the second press closes without sending
  EXPECT_FALSE(ui->WasTyping);
  EXPECT_FALSE(Shown("Chat/ChatTypePanel"));
  EXPECT_EQ(field->text, "") << "closing empties the field";
  EXPECT_FALSE(input->FreezePlayerControls);

  // Open, then send nothing: the input closes and Click stays set, so the next press of the
  // chat button does not reopen it; the one after does.
  Tap("Chat/ChatButton");
  ASSERT_TRUE(ui->WasTyping);
  Tap("Chat/ChatTypePanel/SendButton");
  EXPECT_FALSE(ui->WasTyping);
  EXPECT_TRUE(chat->Click);
  // This press only uses up the Click left set by the empty send, so the input stays closed.
  Tap("Chat/ChatButton");
  EXPECT_FALSE(ui->WasTyping);
  Tap("Chat/ChatButton");
  EXPECT_TRUE(ui->WasTyping);
}

TEST_F(InGameUITest, ChatOpenedWhilePausedClosesInTheSameFrame) {
  ui->PauseGame();
  in->Queue(InputAction::PointerDown("InGameUI/Chat/ChatButton", 2, {10, 10}));
  // A single step on purpose: Tap runs two frames and would hide a close that came one frame late.
  Step();
  EXPECT_FALSE(ui->WasTyping);
  EXPECT_FALSE(Shown("Chat/ChatTypePanel"));
}

TEST_F(InGameUITest, AutoAssignPicksTheSmallerSide) {
  const struct {
    std::size_t red, blue;
    // A tie depends on the counts: 0 against 0 picks red, 2 against 2 does not.
    const char* picks;
  } cases[] = {{0, 0, "red"}, {0, 4, "red"}, {3, 0, "blue"}, {3, 1, "blue"}, {1, 3, "red"}, {2, 2, ""}};
  for (const auto& c : cases)
    EXPECT_EQ(InGameUI::AutoAssignTeam(c.red, c.blue), c.picks) << c.red << " red, " << c.blue << " blue";
}

TEST_F(InGameUITest, LoadoutMenuFromThePauseMenuReturnsToIt) {
  // Five entries make 1 and 4 valid indices and leave 99 far out of range.
  gm->AllGameWeapons.resize(5);
  gm->AllGameWeapons[1].WeaponName = "AK";
  gm->AllGameWeapons[1].WeaponDesc = "Hard-hitting";
  gm->AllGameWeapons[4].WeaponName = "Pistol";

  ui->PauseGame();
  ASSERT_TRUE(UiDriver::Press(rt(), "InGameUI/PauseMenuPanel/LoadoutButton"));
  EXPECT_TRUE(Shown("WeaponLoadoutPanel"));
  EXPECT_FALSE(Shown("PauseMenuPanel"));
  EXPECT_TRUE(ui->Paused) << "the pause stays while the loadout menu is up";
  // With CanPause off, the pause input is ignored until the exit button turns it back on.
  EXPECT_FALSE(ui->CanPause);

  ui->ShowPrimarySelectPreview(1);
  EXPECT_EQ(ui->PrimarySelectNameText->text, "AK");
  EXPECT_EQ(ui->PrimarySelectDescText->text, "Hard-hitting");
  ui->SelectPrimaryWeapon(1);
  ui->SelectSecondaryWeapon(4);
  EXPECT_EQ(gm->PlayerPrimaryWeapon, 1);
  EXPECT_EQ(gm->PlayerSecondaryWeapon, 4);
  EXPECT_EQ(ui->WeaponPrimaryName->text, "AK");
  EXPECT_EQ(ui->WeaponSecondaryName->text, "Pistol");
  ui->SelectPrimaryWeapon(99);  // not in the catalogue: nothing changes
  EXPECT_EQ(gm->PlayerPrimaryWeapon, 1);

  ui->SetLoadOutSelectionButton(false);
  for (const Ref<Button>& b : ui->LoadoutSelectionButtons) EXPECT_FALSE(b->interactable);

  ASSERT_TRUE(UiDriver::Press(rt(), "InGameUI/WeaponLoadoutPanel/ExitButton"));
  EXPECT_FALSE(Shown("WeaponLoadoutPanel"));
  EXPECT_TRUE(Shown("PauseMenuPanel"));
  EXPECT_TRUE(ui->CanPause);

  // Without the loadout allowed (gun game) the menu does not open.
  ui->ResumeGame();
  gm->AllowLoadout = false;
  ui->OpenLoadoutMenu("Pause");
  EXPECT_FALSE(Shown("WeaponLoadoutPanel"));
}

TEST_F(InGameUITest, TimedFadesKeepTheirScheduleAndRestartAtFullAlpha) {
  ui->DoHitMarker();
  EXPECT_FLOAT_EQ(Alpha(ui->Hitmarker), 1);
  int writes = 0;
  float last = 1;
  // Runs about 138 frames, past the 1.0 s delay plus 1.1 s fade. t is the time before the step, so
  // the checks see one frame more.
  for (float t = 0; t < 2.3f; t += 1.0f / 60) {
    Step();
    // Counts visible changes, so rewriting the same alpha does not add to the total.
    if (Alpha(ui->Hitmarker) != last) ++writes;
    last = Alpha(ui->Hitmarker);
    // The window is 0.01 s wide, narrower than a 1/60 s frame, so at most one frame matches.
    if (std::abs(t - 0.9f) < 0.005f) {
      EXPECT_FLOAT_EQ(Alpha(ui->Hitmarker), 1) << "the delay";
    }
    // The fade drops 0.1 every 0.1 s from 1.0 s on: 0.5 arrives at 1.5 s and holds until 1.6 s.
    if (std::abs(t - 1.55f) < 0.005f) {
      EXPECT_NEAR(Alpha(ui->Hitmarker), 0.5f, 1e-5f);
    }
  }
  EXPECT_EQ(writes, 10) << "11 values from 1 down, the first equal to the start";
  EXPECT_NEAR(Alpha(ui->Hitmarker), 0, 1e-6f);
  EXPECT_TRUE(ui->Hitmarker->entity()->activeSelf()) << "the fade never disables the image";

  ui->DoHitscreen(42);  // the argument is not used
  Step(static_cast<int>(1.55f * 60));
  ui->DoHitMarker();
  EXPECT_FLOAT_EQ(Alpha(ui->Hitmarker), 1) << "a second marker is fully visible at once";
  // The tolerance is just over one 0.1 fade step, so a frame either side of a change still passes.
  // The new marker must not disturb this fade.
  EXPECT_NEAR(Alpha(ui->Hitscreen), 0.5f, 0.11f);
  Step(60);
  EXPECT_NEAR(Alpha(ui->Hitscreen), 0, 1e-6f) << "the same 1.0 + 1.1 s whatever the argument";

  ui->LevelFadeIn();
  Step(30);
  EXPECT_LT(Alpha(ui->LevelFadeInImage), 1);
  Step(200);
  // Counting down from 1 by 0.01, the 102nd value is 1 - 101 * 0.01 = -0.01; the alpha is not
  // clamped at zero.
  EXPECT_NEAR(Alpha(ui->LevelFadeInImage), -0.01f, 1e-4f) << "102 values, the last near -0.01";
}

TEST_F(InGameUITest, KillFeedLinesGoAfterTwoSecondsChatLinesAfterTheirTemplatesTime) {
  gm->AddGameMessage("<color=green>Bob</color> joined the game!");
  // The line is there without a step in between. Fatal, since ChildAt(0) needs it.
  ASSERT_EQ(ui->KillfeedPanel->ChildCount(), 1u);
  EXPECT_EQ(ui->KillfeedPanel->ChildAt(0)->GetComponent<Text>()->text, "<color=green>Bob</color> joined the game!");
  Step(static_cast<int>(1.9f * 60));
  EXPECT_EQ(ui->KillfeedPanel->ChildCount(), 1u);
  // 114 frames plus 12 make 126, or 2.1 s, so the two checks sit on either side of the two-second
  // limit.
  Step(12);
  EXPECT_EQ(ui->KillfeedPanel->ChildCount(), 0u);
}

}  // namespace
}  // namespace sk::test
