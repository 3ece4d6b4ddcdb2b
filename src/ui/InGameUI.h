// InGameUI: the in-match interface. It is the registry of the heads-up display (panels, labels
// and images that the game modes, the match manager, the player, the weapons and the vehicles
// fill themselves) and runs the interface's own behaviour: the pause menu, the chat input, the
// team and spawn buttons, leaving the match, the loadout menu and the timed fades.
#pragma once

#include <string>
#include <vector>

#include "match/MatchScreen.h"
#include "platform/engine/Behaviour.h"
#include "platform/engine/Runtime.h"

namespace sk {

class Text;
class Image;
class Button;
class InputField;

// It is the match rules' MatchScreen on its Runtime while it lives.
class InGameUI : public Behaviour, public MatchScreen {
  SKIRMISH_COMPONENT(InGameUI)
 public:
  // The interface controller of the current Runtime's map (empty outside a map).
  static InGameUI* instance();

  void Created() override;
  void Frame() override;

  bool ShowScoreBoard = false;
  // Loadout menu.
  Ref<Entity> WeaponLoadoutPanel;
  std::vector<Ref<Button>> LoadoutSelectionButtons;
  Ref<Image> WeaponPrimaryPreview, WeaponSecondaryPreview;
  Ref<Text> WeaponPrimaryName, WeaponSecondaryName;
  Ref<Image> PrimarySelectPreview;
  Ref<Text> PrimarySelectNameText, PrimarySelectDescText;
  Ref<Image> SecondarySelectPreview;
  Ref<Text> SecondarySelectNameText, SecondarySelectDescText;
  // Team modes.
  Ref<Entity> TDMSpawnMenu;
  std::vector<Ref<Entity>> TeamScoreTexts;
  Ref<Text> RedTeamScoreText, BlueTeamScoreText;
  Ref<Entity> TeamScoreBoardPanel;
  Ref<Transform> BlueTeamScoreBoardPanel, RedTeamScoreBoardPanel;
  TemplateRef BlueTeamScoreBoardEntry, RedTeamScoreBoardEntry;
  // Modes without teams.
  Ref<Entity> DMSpawnMenu;
  Ref<Text> WelcomeText;
  Ref<Entity> DeathMatchScoreBoardPanel;
  Ref<Text> GameTypeNameText;
  Ref<Transform> DeatMatchScoreBoardEntryAnchor;
  TemplateRef DeathMatchScoreBoardEntry;
  // The live player's display.
  Ref<Entity> PlayerHUDPanel;
  Ref<Entity> Crosshair;
  Ref<Text> WeaponNameText, WeaponCurrentMagazineAmmoText, WeaponReserveClipsText;
  Ref<Text> PlayerHealthText;
  Ref<Text> PlayerUseText;
  // Timer, end of match, room information.
  Ref<Entity> TimerScoreHolder;
  Ref<Entity> TimerHolder;
  Ref<Entity> EndGamePanel;
  Ref<Text> EndGameReasonText;
  Ref<Text> IngameTimerText;
  Ref<Entity> ServerInfoPanel;
  Ref<Text> ServerNameText, ServerGameTypeText, CurrentMapText;
  // Pause menu.
  Ref<Entity> PauseMenuPanel;
  bool Paused = false;
  bool CanPause = false;
  // Kill feed and chat; the match manager instantiates the lines.
  Ref<Entity> KillfeedPanel;
  TemplateRef KillFeedEntryTemplate;
  Ref<Entity> ChatPanel;
  TemplateRef ChatEntryTemplate;
  Ref<Entity> ChatTypePanel;
  Ref<InputField> ChatInputfield;
  bool WasTyping = false;
  // Hit feedback and the level fade.
  Ref<Image> Hitmarker;
  Ref<Image> HitmarkerKill;
  Ref<Image> Hitscreen;
  Ref<Image> LevelFadeInImage;

  // ---- Buttons of the scene ----
  void JoinRedTeam();
  void JoinBlueTeam();
  void SpawnButton();
  void AutoAssign();
  void LeaveGame();
  void ResumeGame() override;
  void PauseGame();
  void OpenLoadoutMenu(std::string previousmenu);
  void OnLoadoutMenu();
  void OnLoadOutMenuExit();
  void SetLoadOutSelectionButton(bool Toggle);
  void ShowPrimarySelectPreview(int WeaponID);
  void ShowSecondarySelectPreview(int WeaponID);
  void SelectPrimaryWeapon(int WeaponID);
  void SelectSecondaryWeapon(int WeaponID);
  // The loadout menu's exit button hides the panel before OnLoadOutMenuExit runs.
  void HideLoadoutPanel();

  // ---- Called by other pieces ----
  void EnableChatInputfield(bool Toggle) override;
  void DoHitMarker();
  void DoHitscreen(float TimeToShow);
  void LevelFadeIn() override;

  // ---- MatchScreen: what the rules show ----
  void ShowPanel(MatchPanel panel, bool shown) override;
  void SetLabel(MatchLabel label, const std::string& text) override;
  void ShowUnlimitedTimer() override;
  void AddFeedLine(MatchFeed feed, const std::string& text, const Color* colour) override;
  bool paused() const override { return Paused; }
  void SetCanPause(bool canPause) override { CanPause = canPause; }
  bool scoreBoardShown() const override { return ShowScoreBoard; }
  void SetScoreBoardShown(bool shown) override { ShowScoreBoard = shown; }
  void AddScoreBoardRows(MatchBoard board, const std::vector<NetPlayer*>& players) override;
  void DestroyScoreBoardRows() override;
  void ShowLoadout(int primaryWeapon, int secondaryWeapon) override;

  // The side AutoAssign picks for R red and B blue players: "red", "blue", or "" for nothing.
  static std::string AutoAssignTeam(std::size_t red, std::size_t blue);

 private:
  void PauseMenuToggle();
  void ChatActionHandler();
  Routine ShowTimedImageFadeOut(Ref<Image> FadeImage, float TimeBeforeStartFade, float TimeStep);
};

}  // namespace sk
