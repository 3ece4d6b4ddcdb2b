// The main menu's choices on one peer: the four setting cycles and their labels, the player
// limit, the game-type panel, the generated names and the display settings.
#include "MatchKit.h"

#include "platform/anim/AnimationClipPlayer.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/UiSystem.h"
#include "ui/MainMenuUI.h"

using namespace sk;
using namespace sk::test;

namespace {
const std::string kGameType = kCreatePanel + "/GameType";
const std::string kMap = kCreatePanel + "/Map";
const std::string kTime = kCreatePanel + "/GameTypeSettingsPanel/TimeLimitPanel";
const std::string kScore = kCreatePanel + "/GameTypeSettingsPanel/ScoreLimitPanel";
const std::string kPlayers = kCreatePanel + "/MaxPlayers";
}  // namespace

class MenuSettings : public MatchScenario {
 protected:
  void SetUp() override {
    MatchScenario::SetUp();
    p = &AddPeer("solo");
    Settle();
    ASSERT_TRUE(p->net->InLobby());
    gm = p->gm();
  }
  Peer* p = nullptr;
  GameManager* gm = nullptr;
};

TEST_F(MenuSettings, SettingsCycleThroughTheirListsBothWays) {
  struct Step {
    std::string button;  // pressed
    std::string label;   // the label it changes
    std::string shows;   // what the label reads afterwards
  };
  // The lists: four modes, three maps, time limits 0 5 10 15 20 30, score limits 0 10 20 30 50.
  const std::vector<Step> steps = {
      {kGameType + "/PrevButton", kGameType + "/SelectedGameTypeText", "GG"},  // from 0 to the last
      {kGameType + "/NextButton", kGameType + "/SelectedGameTypeText", "TDM"}, // from the last to 0
      {kGameType + "/NextButton", kGameType + "/SelectedGameTypeText", "DM"},
      {kMap + "/NextButton", kMap + "/SelectedMapText", "Harbor"},
      {kMap + "/PrevButton", kMap + "/SelectedMapText", "Depot"},
      {kMap + "/PrevButton", kMap + "/SelectedMapText", "Outpost"},
      {kTime + "/PrevButton", kTime + "/SelectedTimeLimitText", "30"},
      {kTime + "/NextButton", kTime + "/SelectedTimeLimitText", "Unlim"},
      {kTime + "/NextButton", kTime + "/SelectedTimeLimitText", "5"},
      {kScore + "/NextButton", kScore + "/SelectedScoreLimitText", "10"},
      {kScore + "/PrevButton", kScore + "/SelectedScoreLimitText", "Unlim"},
      {kScore + "/PrevButton", kScore + "/SelectedScoreLimitText", "50"},
  };
  Press(*p, kCreatePanel + "/GameTypeSettingsButton");  // the limit rows are on this panel
  gm->GameTypeList[1].ScoreLimitEnabled = true;           // so DM keeps the score row for this test
  for (const Step& s : steps) {
    Press(*p, s.button);
    EXPECT_EQ(Label(*p, s.label), s.shows) << "after " << s.button;
  }
  // Every step went straight into GameManager.
  EXPECT_EQ(gm->CurrentGameType.GameTypeLoadName, "DM");
  EXPECT_EQ(gm->CurrentMap.MapName, "Outpost");
  EXPECT_TRUE(gm->CurrentMap.AllowVehicles);
  EXPECT_EQ(UiDriver::FindEntity(*p->runtime, kMap + "/SelectedMapPreview")->GetComponent<Image>()->sprite->name,
            "MapPreview_Outpost");
  EXPECT_EQ(gm->GameTimeLimit, 5.0f);
  EXPECT_EQ(gm->GameScoreLimit, 50.0f);

  // Index 0 reads "Unlim" whatever it holds; other values in their shortest form.
  gm->TimeLimits = {3, 2.5f, 10};
  Press(*p, kTime + "/NextButton");  // index 1 -> 2
  EXPECT_EQ(Label(*p, kTime + "/SelectedTimeLimitText"), "10");
  Press(*p, kTime + "/PrevButton");
  EXPECT_EQ(Label(*p, kTime + "/SelectedTimeLimitText"), "2.5");
  Press(*p, kTime + "/PrevButton");
  EXPECT_EQ(Label(*p, kTime + "/SelectedTimeLimitText"), "Unlim");
  EXPECT_EQ(gm->GameTimeLimit, 3.0f);

  // A list of one keeps choosing it; an empty list is reported and changes nothing.
  gm->GameTypeList.resize(1);
  Press(*p, kGameType + "/NextButton");
  EXPECT_EQ(Label(*p, kGameType + "/SelectedGameTypeText"), "TDM");
  Press(*p, kGameType + "/PrevButton");
  EXPECT_EQ(Label(*p, kGameType + "/SelectedGameTypeText"), "TDM");
  gm->MapList.clear();
  Press(*p, kMap + "/NextButton");
  EXPECT_EQ(gm->CurrentMap.MapName, "Outpost");
  EXPECT_TRUE(p->log().Contains(LogLevel::Error, "GameManager.MapList is empty"));
}

TEST_F(MenuSettings, PlayerLimitStepsByTwoAndWraps) {
  EXPECT_EQ(gm->MaxPlayers, 20) << "a room made without touching it";
  auto* menu = On(*p, [] { return MainMenuUI::instance(); });
  struct Case {
    uint8_t from;
    const char* button;
    int to;
  };
  for (const Case& c : std::vector<Case>{{0, "IncreaseButton", 2},
                                         {2, "IncreaseButton", 4},
                                         {20, "IncreaseButton", 4},
                                         {18, "IncreaseButton", 20},
                                         {4, "DecreaseButton", 20},
                                         {0, "DecreaseButton", 20},
                                         {6, "DecreaseButton", 4}}) {
    menu->SelectedMaxPlayersByte = c.from;
    Press(*p, kPlayers + "/" + c.button);
    EXPECT_EQ(gm->MaxPlayers, c.to) << int(c.from) << " " << c.button;
    EXPECT_EQ(Label(*p, kPlayers + "/SelectedMaxPlayersText"), std::to_string(c.to));
  }
  // The limit outlives the menu; the label of the next menu shows the one the next room gets.
  On(*p, [&] { p->runtime->LoadScene("MainMenu"); });
  Settle();
  EXPECT_EQ(gm->MaxPlayers, 4);
  EXPECT_EQ(Label(*p, kPlayers + "/SelectedMaxPlayersText"), "4");
}

TEST_F(MenuSettings, GameTypePanelOpensClosesAndShowsTheModesRows) {
  auto* menu = On(*p, [] { return MainMenuUI::instance(); });
  const std::string panel = kCreatePanel + "/GameTypeSettingsPanel";
  Press(*p, kCreatePanel + "/GameTypeSettingsButton");
  EXPECT_TRUE(Active(*p, panel));
  EXPECT_EQ(menu->MenuAnimationComponent->clip->name, "OpenGameTypeMenu");
  EXPECT_TRUE(menu->MenuAnimationComponent->IsPlaying("OpenGameTypeMenu"));
  EXPECT_TRUE(Active(*p, kTime));
  EXPECT_TRUE(Active(*p, kScore)) << "TDM";
  Press(*p, kGameType + "/PrevButton");  // GG: neither limit is offered
  EXPECT_FALSE(Active(*p, kTime));
  EXPECT_FALSE(Active(*p, kScore));
  Press(*p, kGameType + "/NextButton");  // TDM again
  EXPECT_TRUE(Active(*p, kScore));
  // Pressed while open, the same button closes it; closing the create menu closes it too.
  Press(*p, kCreatePanel + "/GameTypeSettingsButton");
  EXPECT_FALSE(Active(*p, panel));
  EXPECT_EQ(menu->MenuAnimationComponent->clip->name, "CloseGameTypeMenu");
  Press(*p, kCreatePanel + "/GameTypeSettingsButton");
  Press(*p, kCreatePanel + "/CloseButton");
  EXPECT_FALSE(Active(*p, panel));
  Press(*p, kCreatePanel + "/CloseButton");  // already closed: nothing happens
  EXPECT_EQ(menu->MenuAnimationComponent->clip->name, "CloseGameTypeMenu");
}

TEST_F(MenuSettings, GeneratedNamesAreNotStoredUntilThePlayerSetsOne) {
  auto fieldText = [&](const std::string& path) {
    return UiDriver::FindEntity(*p->runtime, path)->GetComponent<InputField>()->text;
  };
  auto isNumberedName = [](const std::string& text, const std::string& prefix) {
    if (text.rfind(prefix, 0) != 0) return false;
    const std::string digits = text.substr(prefix.size());
    int n = -1;
    return digits.size() >= 1 && digits.size() <= 4 && (digits == "0" || digits[0] != '0') && ParseInt(digits, n) &&
           n >= 0 && n <= 9998;
  };
  const std::string room1 = fieldText(kCreatePanel + "/GameNameInputField");
  const std::string player1 = fieldText(kMenuPanel + "/PlayerNameInputfield");
  EXPECT_TRUE(isNumberedName(room1, "Room:")) << room1;
  EXPECT_TRUE(isNumberedName(player1, "Player:")) << player1;
  EXPECT_EQ(p->net->LocalPlayer()->NickName(), player1);
  EXPECT_FALSE(p->runtime->settings().HasKey("PlayerName"));

  // The next menu start makes a new name; once set, the name is stored and comes back.
  On(*p, [&] { p->runtime->LoadScene("MainMenu"); });
  Settle();
  const std::string player2 = fieldText(kMenuPanel + "/PlayerNameInputfield");
  EXPECT_TRUE(isNumberedName(player2, "Player:"));
  EXPECT_NE(player2, player1);
  Type(*p, kMenuPanel + "/PlayerNameInputfield", "Vasya");
  EXPECT_EQ(p->runtime->settings().GetString("PlayerName"), "Vasya");
  On(*p, [&] { p->runtime->LoadScene("MainMenu"); });
  Settle();
  EXPECT_EQ(fieldText(kMenuPanel + "/PlayerNameInputfield"), "Vasya");
  EXPECT_EQ(p->net->LocalPlayer()->NickName(), "Vasya");
  EXPECT_EQ(Label(*p, kMenuPanel + "/ConnectionStatus"), "Connected");
}

// The service takes names of at most 64 bytes: 21 characters of three bytes each, not the 24 the
// field counts. Typed, stored by an older build, or set by a room name, none gets further.
TEST_F(MenuSettings, NamesAreLimitedToTheBytesTheServiceTakes) {
  auto fieldText = [&](const std::string& path) {
    return UiDriver::FindEntity(*p->runtime, path)->GetComponent<InputField>()->text;
  };
  auto wide = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\xE5\x90\x8D";  // one CJK character, three bytes
    return s;
  };
  const std::string player = kMenuPanel + "/PlayerNameInputfield";
  Type(*p, player, wide(24));
  EXPECT_EQ(fieldText(player), wide(21));
  EXPECT_EQ(p->runtime->settings().GetString("PlayerName"), wide(21));
  Type(*p, kCreatePanel + "/GameNameInputField", wide(30));
  EXPECT_EQ(fieldText(kCreatePanel + "/GameNameInputField"), wide(21));

  // A name stored too long is cut as it is read, and stored cut: the handshake goes through.
  On(*p, [&] { p->runtime->settings().SetString("PlayerName", wide(24)); });
  On(*p, [&] { p->runtime->LoadScene("MainMenu"); });
  Settle();
  EXPECT_EQ(fieldText(player), wide(21));
  EXPECT_EQ(p->runtime->settings().GetString("PlayerName"), wide(21));
  EXPECT_EQ(p->net->LocalPlayer()->NickName(), wide(21));
  ASSERT_TRUE(SettleUntil([&] { return p->net->InLobby(); }));
  EXPECT_EQ(p->log().Count(LogLevel::Error), 0) << p->log().Dump();
}

TEST_F(MenuSettings, DisplaySettingsFollowTheDropDownsAndTheToggle) {
  UiSystem& ui = p->runtime->Service<UiSystem>();
  auto* menu = On(*p, [] { return MainMenuUI::instance(); });
  const std::string dropdown = kMenuPanel + "/Settings/ResolutionDropDown";
  auto* resolutions = UiDriver::FindEntity(*p->runtime, dropdown)->GetComponent<Dropdown>();

  // The last entry of the current size is chosen; refresh rates do not count.
  ui.SetResolutions({{1280, 720, 60}, {1920, 1080, 60}, {1920, 1080, 144}, {2560, 1440, 60}});
  ui.SetResolution(1920, 1080, true, 60);
  On(*p, [&] { menu->IndexResolution(); });
  EXPECT_EQ(resolutions->options,
            (std::vector<std::string>{"1280 x 720", "1920 x 1080", "1920 x 1080", "2560 x 1440"}));
  EXPECT_EQ(resolutions->value, 2);
  EXPECT_EQ(Label(*p, dropdown + "/Caption"), "1920 x 1080");
  ui.SetResolution(800, 600, true);
  On(*p, [&] { menu->IndexResolution(); });
  EXPECT_EQ(resolutions->value, 0);

  EXPECT_TRUE(On(*p, [&] { return UiDriver::Choose(*p->runtime, dropdown, 3); }));
  EXPECT_EQ(ui.screenWidth(), 2560);
  EXPECT_EQ(ui.screenHeight(), 1440);
  EXPECT_TRUE(ui.fullScreen()) << "the full-screen flag is kept";
  EXPECT_TRUE(On(*p, [&] { return UiDriver::SetToggle(*p->runtime, kMenuPanel + "/Settings/FullScreenToggle", false); }));
  EXPECT_FALSE(ui.fullScreen());
  // The quality drop-down lists the platform's levels and starts on the current one.
  const std::string quality = kMenuPanel + "/Settings/QualityDropDown";
  auto* levels = UiDriver::FindEntity(*p->runtime, quality)->GetComponent<Dropdown>();
  EXPECT_EQ(levels->options, ui.qualityNames());
  EXPECT_EQ(Label(*p, quality + "/Caption"), ui.qualityNames()[ui.qualityLevel()]);
  EXPECT_TRUE(On(*p, [&] { return UiDriver::Choose(*p->runtime, quality, 2); }));
  EXPECT_EQ(ui.qualityLevel(), 2);
  EXPECT_EQ(Label(*p, quality + "/Caption"), ui.qualityNames()[2]);
  On(*p, [&] { menu->SetResolution(9); });
  EXPECT_TRUE(p->log().Contains(LogLevel::Error, "index 9 is outside"));
}

TEST_F(MenuSettings, TheWorkshopLeavesTheServiceAndTheMenuComesBackConnected) {
  ASSERT_TRUE(p->net->IsConnected());
  Press(*p, kMenuPanel + "/WorkshopButton");
  EXPECT_FALSE(p->net->IsConnected()) << "disconnected before the scene changes";
  Settle();
  EXPECT_EQ(p->scene(), "Icon_Workshop");
  EXPECT_EQ(p->net->StateName(), std::string("Disconnected")) << "the workshop does not connect";
  On(*p, [&] { p->runtime->LoadScene("MainMenu"); });
  ASSERT_TRUE(SettleUntil([&] { return p->net->InLobby(); }));
  EXPECT_TRUE(Active(*p, kMenuPanel));
}
