// MainMenuUI: the controller of the main menu — the player's and the room's names, the match
// settings a new room carries (mode, map, time and score limit, player limit), room creation,
// the server list, joining a listed or a random room, the display settings, the model viewer
// and quitting. It keeps no settings of its own: every choice goes into GameManager at once.
// Its operations are bound to the menu's buttons, fields and drop-downs in the scene.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/Behaviour.h"
#include "platform/net/client/NetCallbacks.h"
#include "platform/net/client/RoomListing.h"
#include "platform/ui/Resolution.h"

namespace sk {

class Text;
class Image;
class InputField;
class Dropdown;
class GameManager;
class AnimationClipPlayer;

class MainMenuUI : public Behaviour, public NetCallbacks {
  SKIRMISH_COMPONENT(MainMenuUI)
 public:
  static MainMenuUI* instance();

  Ref<Entity> MainMenuPanel;
  Ref<Text> ConnectionStatusText;
  Ref<Transform> ServerListPanel;
  TemplateRef ServerListEntryTemplate;
  Ref<InputField> GameNameInputField;
  Ref<Text> SelectedGameTypeText;
  Ref<Text> SelectedMapText;
  Ref<Text> SelectedMaxPlayersText;
  Ref<Image> SelectedMapPreview;
  Ref<Entity> GameTypeSettingsPanel;
  // Holds the clips "OpenGameTypeMenu" and "CloseGameTypeMenu".
  Ref<AnimationClipPlayer> MenuAnimationComponent;
  Ref<Entity> TimeLimitPanel;
  Ref<Entity> ScoreLimitPanel;
  Ref<Text> SelectedTimeLimitText;
  Ref<Text> SelectedScoreLimitText;
  Ref<InputField> PlayerNameInputfield;
  Ref<Dropdown> ResolutionDropDown;
  Ref<Dropdown> QualityDropDown;  // its options are the platform's quality levels

  bool JustLoadedServerList = false;
  std::vector<Ref<Entity>> ServerListEntries;
  int SelectedGameTypeInt = 0;
  int SelectedMapInt = 0;
  int SelectedTimeLimitInt = 0;
  int SelectedScoreLimitInt = 0;
  uint8_t SelectedMaxPlayersByte = 0;
  std::vector<Resolution> Resolutions;

  void Created() override;
  void Activated() override;
  void FirstFrame() override;
  // The menu's panel shows once the client is in the lobby.
  void JoinedLobby() override;
  void PhysicsStep() override;

  void OnMenuStart();
  void IndexResolution();
  // The quality drop-down lists the platform's levels and shows the current one.
  void IndexQuality();
  void CreateServer();
  void OpenGameTypeSettingMenu();
  void CloseGameTypeSettingMenu();
  void UpdateGameTypeSettings();
  void CloseCreateServerMenu();
  void NextGameType();
  void PrevioustGameType();
  void NextMap();
  void PrevioustMap();
  void NextTimeLimit();
  void PrevioustTimeLimit();
  void NextScoreLimit();
  void PrevioustScoreLimit();
  void IncreaseMaxPlayers();
  void DecreaseMaxPlayers();
  void DisplayServerList();
  void ClearServerList();
  void JoinServer(const RoomListing& roomtojoin);
  void JoinRandomServer();
  void SetResolution(int resolutionindex);
  void SetQuality(int QualityIndex);
  void SetFullScreen(bool isFullScreen);
  void SetPlayername(std::string name);
  void LoadIconWorkShop();
  void QuitGame();


 private:
  // The cycling rule shared by the four settings; false (logged) for an empty list.
  bool Cycle(int& index, std::size_t size, bool next, const char* list);
  void ShowGameType(GameManager& gm);
  void ShowMap(GameManager& gm);
  void ShowTimeLimit(GameManager& gm);
  void ShowScoreLimit(GameManager& gm);
  // A room request the client refused before sending it: back to the menu with the error panel,
  // as a refusal by the room service does.
  void RequestRefused(bool creating);
  void PlayMenuClip(const char* clip);
  bool MenuClipIs(const char* clip) const;
};

}  // namespace sk
