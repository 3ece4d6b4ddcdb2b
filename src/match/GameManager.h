// GameManager: the settings and the state of the match for the whole run — the main menu's
// choices for a new room, the room's settings once entered, the designer lists (modes, maps,
// limits, rotation, weapons, templates), the match flags the modes and the soldier read — and
// the manager's own work: the local player's spawn, the switch to the next rotation map, the
// kill feed, chat and game messages, the ambient sound and the error and loading panels.
// It lives on the persistent manager entity beside RoomNetworkManager and the four modes.
//
// The feed, chat, message, ambience and panel operations live in GameManagerFeed.cpp.
#pragma once

#include <string>
#include <vector>

#include "match/GameType.h"
#include "match/MapSettings.h"
#include "match/MatchScreen.h"
#include "match/Team.h"
#include "match/Weapon.h"
#include "platform/engine/Behaviour.h"
#include "platform/engine/Event.h"
#include "platform/engine/Runtime.h"
#include "platform/net/client/NetView.h"

namespace sk {

class Text;
class AudioSource;

class GameManager : public Behaviour {
  SKIRMISH_COMPONENT(GameManager)
 public:
  // The manager of the current Runtime (empty before the main menu first loads).
  static GameManager* instance();

  Ref<NetView> GameManagerNetView;
  std::string GameName;
  uint8_t MaxPlayers = 20;
  MapSettings CurrentMap;
  GameType CurrentGameType;
  float GameTimeLimit = 0.1f;  // minutes; 0 = unlimited
  float GameScoreLimit = 0.1f;
  int MaxVehicles = 2;
  float RespawnDelay = 5;
  std::vector<GameType> GameTypeList;  // "TDM", "DM", "Test", "GG" in this order
  std::vector<float> TimeLimits;       // index 0: no limit
  std::vector<int> ScoreLimits;        // index 0: no limit
  std::vector<MapSettings> MapList;
  std::vector<std::string> ServerRotation;
  std::vector<Weapon> AllGameWeapons;
  std::vector<int> NotAllowedWeapons;
  TemplateRef RedTeamPlayer, BlueTeamPlayer, NoneTeamPlayer;
  std::vector<TemplateRef> VehicleTemplates;
  Ref<Entity> LoadingPanel;
  const Sprite* LoadImage = nullptr;
  Ref<Entity> ErrorMessagePanel;
  Ref<Text> ErrorMessageText;
  std::vector<TemplateRef> IngameEffectsReferences;
  int PlayerPrimaryWeapon = 0;
  int PlayerSecondaryWeapon = 4;
  Ref<AudioSource> AmbientAudioSource;
  std::vector<const AudioClip*> AmbientAudioclips;
  bool MapChanged = false;
  bool Ingame = false;
  bool Teambased = false;
  Team CurrentTeam = Team::none;
  bool IsAlive = false;
  bool InVehicle = false;
  bool MatchActive = false;
  bool CanSpawn = false;
  bool HasTeam = false;
  bool AllowLoadout = true;
  bool CanSpawnVehicles = true;
  std::vector<Ref<Entity>> DeathMatchSpawns, RedTeamSpawns, BlueTeamSpawns;
  Ref<Entity> CurrentVehicle;
  float GameTimeLeft = 1;
  int StartTime = 0;
  float EndGameTime = 15;
  Ref<Entity> SceneCamera;
  std::string EndGameReason;

  // ---- Life cycle ----
  void Created() override;
  void Destroyed() override;
  void OnLevelWasFinishedLoading(const SceneInfo& scene);

  // ---- Choices of the main menu (an index outside its list is logged and changes nothing) ----
  void SetGameType(int index);
  void SetMap(int index);
  void SetTimeLimit(int index);
  void SetScoreLimit(int index);

  void SetCursorLock(bool Toggle);
  void SetPlayerCameraActiveState(bool Toggle);
  void ClearMatchSettings();
  void DisplayErrorMessage(std::string ErrorText);
  void GetCurrentGameType();
  void InitGameType();
  void SpawnPlayer(std::string Team);
  void ToggleLoadScreen(bool Toggle, const MapSettings* MapToLoad = nullptr);
  void ResetPlayerStats();
  void ResetTeamScores();
  std::string GetNextMapFromRotation();
  int serverRotationIndex() const { return ServerRotationIndex; }

  // ---- Ambient sound ----
  void AmbientPlay(int index, bool Loop, float Volume);
  void ClearAmbience();

  // ---- Remote calls through GameManagerNetView ----
  void SyncAmbientSoundNetwork(int index);
  void SyncInteractableState(std::string interactable, bool state);
  void EndGame(std::string Reason);
  void LoadNextMap(std::string MapToLoad);
  void AddKillFeedEntry(std::string attacker, std::string source, std::string victim);
  void AddChatMessage(std::string message, NetPlayer* sender);

  void AddGameMessage(std::string message);
  // Closes the error panel (its button).
  void CloseErrorMessage();

  // ---- The player's screen and controls ----
  // What the in-game interface and the input provide on this Runtime (Runtime::Provide); the rules
  // reach them only through these. Null where there is none (the menu has no match screen).
  MatchScreen* screen() const { return runtime().Provided<MatchScreen>(); }
  MatchControls* controls() const { return runtime().Provided<MatchControls>(); }
  // The main menu and the workshop: scenes without a match.
  static bool IsMenuScene(const std::string& scene);
  // As screen(), with an error in the log (once per map) when a map has none.
  MatchScreen* RequireScreen(const char* who);

 private:
  bool InList(const char* list, int index, std::size_t size) const;
  const std::vector<Ref<Entity>>* SpawnPointsOf(Team team, const char** tag);

  std::string m_missingScreenReportedOn;  // the map whose missing screen is reported

  int ServerRotationIndex = -1;
  Event<const SceneInfo&>::Id m_sceneLoadedSubscription = 0;
  bool m_subscribed = false;
};

}  // namespace sk
