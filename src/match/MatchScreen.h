// MatchScreen and MatchControls: what the match rules ask of the player's screen and of the
// player's controls, and nothing more. The rules never see the interface or the input: the in-game
// interface (ui/InGameUI) implements MatchScreen and the input manager (player/PlayerInputManager)
// MatchControls, and each hands itself to the match manager of its own Runtime while it lives
// (GameManager::SetScreen, GameManager::SetControls).
#pragma once

#include <string>
#include <vector>

#include "platform/core/Math.h"

namespace sk {

class NetPlayer;

// The panels the rules switch on and off.
enum class MatchPanel {
  PlayerHud,             // the live player's display
  EndGame,               // the end of the match
  DeathmatchSpawnMenu,   // the spawn menu of the modes without teams
  TeamSpawnMenu,         // the team choice of the team modes
  ServerInfo,            // room name, mode and map beside the spawn menu
  TimerScore,            // the clock and the scores
  DeathmatchScoreBoard,  // the board of the modes without teams
  TeamScoreBoard,        // the board of the team modes (red and blue lists)
};

// The labels the rules write.
enum class MatchLabel {
  Timer,           // the match clock
  ServerName,      // the room's name
  ServerGameType,  // the mode's full name beside the spawn menu
  CurrentMap,      // the map's name
  GameTypeName,    // the mode's full name on the scoreboard
  RedTeamScore,    // the sides' scores
  BlueTeamScore,
  EndGameReason,   // why the match ended, on the end panel
};

// The line lists the rules add to.
enum class MatchFeed { KillFeed, Chat };

// The scoreboards' row lists.
enum class MatchBoard { Deathmatch, RedTeam, BlueTeam };

class MatchScreen {
 public:
  virtual ~MatchScreen() = default;

  virtual void ShowPanel(MatchPanel panel, bool shown) = 0;
  virtual void SetLabel(MatchLabel label, const std::string& text) = 0;
  // The clock of a match without a time limit ("Unlimited", in its large size).
  virtual void ShowUnlimitedTimer() = 0;
  // A line at the end of a feed (`colour` null: the line template's own).
  virtual void AddFeedLine(MatchFeed feed, const std::string& text, const Color* colour) = 0;

  // The pause menu and the chat input.
  virtual bool paused() const = 0;
  virtual void ResumeGame() = 0;
  virtual void SetCanPause(bool canPause) = 0;
  virtual void EnableChatInputfield(bool enabled) = 0;

  // The scoreboard: whether it is up, and its rows (name, score, kills and deaths of each player,
  // in order) on one of its lists; destroying takes the rows of every list.
  virtual bool scoreBoardShown() const = 0;
  virtual void SetScoreBoardShown(bool shown) = 0;
  virtual void AddScoreBoardRows(MatchBoard board, const std::vector<NetPlayer*>& players) = 0;
  virtual void DestroyScoreBoardRows() = 0;

  // The loadout the player takes into the match (weapon ids of the catalogue).
  virtual void ShowLoadout(int primaryWeapon, int secondaryWeapon) = 0;
  // The fade of the level from black at the start of a match.
  virtual void LevelFadeIn() = 0;
};

class MatchControls {
 public:
  virtual ~MatchControls() = default;
  // Frozen controls move nothing (the end of the match, a pause).
  virtual void FreezeControls(bool frozen) = 0;
  // The scoreboard key is held.
  virtual bool scoreboardHeld() const = 0;
};

}  // namespace sk
