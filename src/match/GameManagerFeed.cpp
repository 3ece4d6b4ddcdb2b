// GameManager: the kill feed, the chat, the game messages, the ambient sound, world trigger
// states and the error and loading panels.
#include "match/GameManager.h"

#include "match/TeamScoreExtensions.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Utf8.h"
#include "platform/net/client/NetClient.h"
#include "platform/ui/Text.h"

namespace sk {

// ---- The player's screen and controls -----------------------------------------------------

MatchScreen* GameManager::RequireScreen(const char* who) {
  MatchScreen* s = screen();
  // The menus have no match screen: a mode still running as one loads has nothing to show.
  if (!s && !IsMenuScene(runtime().activeScene().name) &&
      m_missingScreenReportedOn != runtime().activeScene().name) {
    m_missingScreenReportedOn = runtime().activeScene().name;
    runtime().log().Error(std::string(who) + ": map \"" + runtime().activeScene().name +
                          "\" has no in-game interface to show the match on");
  }
  return s;
}

// ---- Kill feed, chat, game messages -----------------------------------------------------------

void GameManager::AddKillFeedEntry(std::string attacker, std::string source, std::string victim) {
  if (MatchScreen* s = RequireScreen("GameManager.AddKillFeedEntry"))
    s->AddFeedLine(MatchFeed::KillFeed, attacker + " [" + source + "] " + victim, nullptr);
}

void GameManager::AddChatMessage(std::string message, NetPlayer* sender) {
  if (!sender) return;
  const Color colour = TeamScoreExtensions::GetTeamColor(sender->GetTeam());
  if (MatchScreen* s = RequireScreen("GameManager.AddChatMessage"))
    s->AddFeedLine(MatchFeed::Chat, sender->NickName() + ": " + message, &colour);
}

void GameManager::AddGameMessage(std::string message) {
  // Joins and leaves reach the menu too (a lobby has no feed): no screen there is no fault.
  if (MatchScreen* s = screen()) s->AddFeedLine(MatchFeed::KillFeed, message, nullptr);
}

// ---- Ambient sound ----------------------------------------------------------------------------

void GameManager::SyncAmbientSoundNetwork(int index) {
  if (!InList("AmbientAudioclips", index, AmbientAudioclips.size())) return;
  ClearAmbience();
  AmbientPlay(index, false, 0.75f);
  const AudioClip* clip = AmbientAudioclips[index];
  AddGameMessage("<color=green>Now playing: </color>" + (clip ? clip->name : std::string()));
}

void GameManager::AmbientPlay(int index, bool Loop, float Volume) {
  if (!InList("AmbientAudioclips", index, AmbientAudioclips.size())) return;
  if (!AmbientAudioSource) {
    runtime().log().Error("GameManager: no AmbientAudioSource to play ambient sounds on");
    return;
  }
  AmbientAudioSource->clip = AmbientAudioclips[index];
  AmbientAudioSource->loop = Loop;
  AmbientAudioSource->volume = Volume;
  AmbientAudioSource->Play();
}

void GameManager::ClearAmbience() {
  if (!AmbientAudioSource) return;
  const bool wasPlaying = AmbientAudioSource->isPlaying();
  AmbientAudioSource->Stop();
  if (wasPlaying) AddGameMessage("<color=red>Ambient sound stopped!</color>");
}

// ---- World triggers -----------------------------------------------------------------------

void GameManager::SyncInteractableState(std::string interactable, bool state) {
  Entity* e = runtime().Find(interactable);
  if (!e) {
    runtime().log().Warning("GameManager.SyncInteractableState: no interactable named \"" + Utf8::Printable(interactable) + "\"");
    return;
  }
  // Its switchable object takes the state (and shows no hint from now on).
  e->SendMessage("SetTriggered", Value(state), true);
}

// ---- Panels -------------------------------------------------------------------------------

void GameManager::DisplayErrorMessage(std::string ErrorText) {
  runtime().log().Log("GameManager: error shown: " + ErrorText);
  if (ErrorMessagePanel) ErrorMessagePanel->SetActive(true);
  if (ErrorMessageText) ErrorMessageText->SetText(std::move(ErrorText));
}

void GameManager::CloseErrorMessage() {
  if (ErrorMessagePanel) ErrorMessagePanel->SetActive(false);
}

void GameManager::ToggleLoadScreen(bool Toggle, const MapSettings* MapToLoad) {
  if (MapToLoad) runtime().log().Log("GameManager: loading map " + MapToLoad->MapName);
  if (LoadingPanel) LoadingPanel->SetActive(Toggle);
}

}  // namespace sk
