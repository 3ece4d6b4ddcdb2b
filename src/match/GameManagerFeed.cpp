// GameManager: the kill feed, the chat, the game messages, the ambient sound, world trigger
// states and the error and loading panels.
#include "match/GameManager.h"

#include "match/TeamScoreExtensions.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Utf8.h"
#include "platform/net/client/NetClient.h"
#include "platform/ui/Text.h"
#include "ui/InGameUI.h"

namespace sk {

namespace {
// The text label of an interface line (on the entry or below it).
void SetLineText(Entity* line, const std::string& text, const Color* colour) {
  Text* label = line->GetComponentInChildren<Text>(true);
  if (!label) {
    line->runtime().log().Error("GameManager: the line \"" + line->name() + "\" has no text label");
    return;
  }
  label->SetText(text);
  if (colour) label->color = *colour;
}
}  // namespace

Entity* GameManager::AddFeedLine(const TemplateRef& entryTemplate, Entity* panel, const std::string& text,
                                 const Color* colour) {
  if (!entryTemplate || !panel) return nullptr;  // no in-game interface on this scene
  Entity* line = runtime().Instantiate(entryTemplate.entity.get(), panel->transform());
  if (line) SetLineText(line, text, colour);
  return line;
}

void GameManager::AddKillFeedEntry(std::string attacker, std::string source, std::string victim) {
  InGameUI* ui = InGameUI::instance();
  if (!ui) return;
  AddFeedLine(ui->KillFeedEntryTemplate, ui->KillfeedPanel.get(), attacker + " [" + source + "] " + victim, nullptr);
}

void GameManager::AddChatMessage(std::string message, NetPlayer* sender) {
  InGameUI* ui = InGameUI::instance();
  if (!ui || !sender) return;
  const Color colour = TeamScoreExtensions::GetTeamColor(sender->GetTeam());
  AddFeedLine(ui->ChatEntryTemplate, ui->ChatPanel.get(), sender->NickName() + ": " + message, &colour);
}

void GameManager::AddGameMessage(std::string message) {
  InGameUI* ui = InGameUI::instance();
  if (!ui) return;
  AddFeedLine(ui->KillFeedEntryTemplate, ui->KillfeedPanel.get(), message, nullptr);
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
