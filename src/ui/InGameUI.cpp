// InGameUI: the in-match interface controller — pause menu, chat input, team and spawn
// buttons, leaving, loadout menu and the timed fades.
#include "ui/InGameUI.h"

#include "match/EventManager.h"
#include "match/GameManager.h"
#include "match/KillsDeathsExtensions.h"
#include "match/NetMessageCatalogue.h"
#include "platform/net/client/NetClient.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "player/FixedButton.h"
#include "player/OpenChat.h"
#include "player/PlayerInputManager.h"
#include "ui/ScoreBoardEntry.h"

namespace sk {

// Drives the in-match interface and acts as the screen the match rules write to. Created registers
// the object on its Runtime, after which the rules push panels, labels, feed lines and score rows
// through the MatchScreen calls. Frame polls the pause and chat inputs, while scene buttons call
// the team, spawn, leave and loadout methods. These read GameManager for permission and write
// choices such as the selected weapons back to it. Paused, CanPause and WasTyping tie the parts
// together, deciding who holds the cursor and the player controls. References to interface parts
// may be empty, and such parts are skipped.
SKIRMISH_REGISTER(InGameUI, Behaviour) {
  t.field("ShowScoreBoard", &InGameUI::ShowScoreBoard);
  t.field("WeaponLoadoutPanel", &InGameUI::WeaponLoadoutPanel);
  t.field("LoadoutSelectionButtons", &InGameUI::LoadoutSelectionButtons);
  t.field("WeaponPrimaryPreview", &InGameUI::WeaponPrimaryPreview);
  t.field("WeaponSecondaryPreview", &InGameUI::WeaponSecondaryPreview);
  t.field("WeaponPrimaryName", &InGameUI::WeaponPrimaryName);
  t.field("WeaponSecondaryName", &InGameUI::WeaponSecondaryName);
  t.field("PrimarySelectPreview", &InGameUI::PrimarySelectPreview);
  t.field("PrimarySelectNameText", &InGameUI::PrimarySelectNameText);
  t.field("PrimarySelectDescText", &InGameUI::PrimarySelectDescText);
  t.field("SecondarySelectPreview", &InGameUI::SecondarySelectPreview);
  t.field("SecondarySelectNameText", &InGameUI::SecondarySelectNameText);
  t.field("SecondarySelectDescText", &InGameUI::SecondarySelectDescText);
  t.field("TDMSpawnMenu", &InGameUI::TDMSpawnMenu);
  t.field("TeamScoreTexts", &InGameUI::TeamScoreTexts);
  t.field("RedTeamScoreText", &InGameUI::RedTeamScoreText);
  t.field("BlueTeamScoreText", &InGameUI::BlueTeamScoreText);
  t.field("TeamScoreBoardPanel", &InGameUI::TeamScoreBoardPanel);
  t.field("BlueTeamScoreBoardPanel", &InGameUI::BlueTeamScoreBoardPanel);
  t.field("RedTeamScoreBoardPanel", &InGameUI::RedTeamScoreBoardPanel);
  t.field("BlueTeamScoreBoardEntry", &InGameUI::BlueTeamScoreBoardEntry);
  t.field("RedTeamScoreBoardEntry", &InGameUI::RedTeamScoreBoardEntry);
  t.field("DMSpawnMenu", &InGameUI::DMSpawnMenu);
  t.field("WelcomeText", &InGameUI::WelcomeText);
  t.field("DeathMatchScoreBoardPanel", &InGameUI::DeathMatchScoreBoardPanel);
  t.field("GameTypeNameText", &InGameUI::GameTypeNameText);
  t.field("DeatMatchScoreBoardEntryAnchor", &InGameUI::DeatMatchScoreBoardEntryAnchor);
  t.field("DeathMatchScoreBoardEntry", &InGameUI::DeathMatchScoreBoardEntry);
  t.field("PlayerHUDPanel", &InGameUI::PlayerHUDPanel);
  t.field("Crosshair", &InGameUI::Crosshair);
  t.field("WeaponNameText", &InGameUI::WeaponNameText);
  t.field("WeaponCurrentMagazineAmmoText", &InGameUI::WeaponCurrentMagazineAmmoText);
  t.field("WeaponReserveClipsText", &InGameUI::WeaponReserveClipsText);
  t.field("PlayerHealthText", &InGameUI::PlayerHealthText);
  t.field("PlayerUseText", &InGameUI::PlayerUseText);
  t.field("TimerScoreHolder", &InGameUI::TimerScoreHolder);
  t.field("TimerHolder", &InGameUI::TimerHolder);
  t.field("EndGamePanel", &InGameUI::EndGamePanel);
  t.field("EndGameReasonText", &InGameUI::EndGameReasonText);
  t.field("IngameTimerText", &InGameUI::IngameTimerText);
  t.field("ServerInfoPanel", &InGameUI::ServerInfoPanel);
  t.field("ServerNameText", &InGameUI::ServerNameText);
  t.field("ServerGameTypeText", &InGameUI::ServerGameTypeText);
  t.field("CurrentMapText", &InGameUI::CurrentMapText);
  t.field("PauseMenuPanel", &InGameUI::PauseMenuPanel);
  t.field("Paused", &InGameUI::Paused);
  t.field("CanPause", &InGameUI::CanPause);
  t.field("KillfeedPanel", &InGameUI::KillfeedPanel);
  t.field("KillFeedEntryTemplate", &InGameUI::KillFeedEntryTemplate);
  t.field("ChatPanel", &InGameUI::ChatPanel);
  t.field("ChatEntryTemplate", &InGameUI::ChatEntryTemplate);
  t.field("ChatTypePanel", &InGameUI::ChatTypePanel);
  t.field("ChatInputfield", &InGameUI::ChatInputfield);
  t.field("WasTyping", &InGameUI::WasTyping);
  t.field("Hitmarker", &InGameUI::Hitmarker);
  t.field("HitmarkerKill", &InGameUI::HitmarkerKill);
  t.field("Hitscreen", &InGameUI::Hitscreen);
  t.field("LevelFadeInImage", &InGameUI::LevelFadeInImage);

  // Methods are registered by name so that the scene's buttons can reach them. The string is the
  // lookup key, so renaming one means renaming it wherever it is used as well.
  t.method("JoinRedTeam", &InGameUI::JoinRedTeam);
  t.method("JoinBlueTeam", &InGameUI::JoinBlueTeam);
  t.method("SpawnButton", &InGameUI::SpawnButton);
  t.method("AutoAssign", &InGameUI::AutoAssign);
  t.method("LeaveGame", &InGameUI::LeaveGame);
  t.method("ResumeGame", &InGameUI::ResumeGame);
  t.method("PauseGame", &InGameUI::PauseGame);
  t.method("OpenLoadoutMenu", &InGameUI::OpenLoadoutMenu);
  t.method("OnLoadoutMenu", &InGameUI::OnLoadoutMenu);
  t.method("OnLoadOutMenuExit", &InGameUI::OnLoadOutMenuExit);
  t.method("SetLoadOutSelectionButton", &InGameUI::SetLoadOutSelectionButton);
  t.method("ShowPrimarySelectPreview", &InGameUI::ShowPrimarySelectPreview);
  t.method("ShowSecondarySelectPreview", &InGameUI::ShowSecondarySelectPreview);
  t.method("SelectPrimaryWeapon", &InGameUI::SelectPrimaryWeapon);
  t.method("SelectSecondaryWeapon", &InGameUI::SelectSecondaryWeapon);
  t.method("HideLoadoutPanel", &InGameUI::HideLoadoutPanel);
  t.method("EnableChatInputfield", &InGameUI::EnableChatInputfield);
  t.method("DoHitMarker", &InGameUI::DoHitMarker);
  t.method("DoHitscreen", &InGameUI::DoHitscreen);
  t.method("LevelFadeIn", &InGameUI::LevelFadeIn);
}

namespace {

// Tolerates an empty reference, so a map whose interface lacks a panel needs no check at the call
// site.
void Show(const Ref<Entity>& e, bool active) {
  if (e) e->SetActive(active);
}

// Sets one shared flag rather than counting requests: the last caller wins, whether that was the
// pause menu or the chat.
void FreezeControls(bool freeze) {
  if (PlayerInputManager* input = PlayerInputManager::instance()) input->FreezePlayerControls = freeze;
}

}  // namespace

// Null when no Runtime is current or when no InGameUI has registered on it, so callers must check
// the result.
InGameUI* InGameUI::instance() {
  Runtime* rt = Runtime::current();
  return rt ? rt->Singleton<InGameUI>() : nullptr;
}

// Registers the same object twice: as the singleton that instance() finds, and as the MatchScreen
// through which the match rules reach it without knowing this class.
void InGameUI::Created() {
  runtime().SetSingleton<InGameUI>(this);
  runtime().Provide<MatchScreen>(this, this);
}

// ---- What the rules show ---------------------------------------------------------------------

namespace {
void Write(const Ref<Text>& label, const std::string& text) {
  if (Text* t = label.get()) t->SetText(text);
}
// The text label of an interface line (on the entry or below it).
void SetLineText(Entity* line, const std::string& text, const Color* colour) {
  Text* label = line->GetComponentInChildren<Text>(true);
  // A line without a label is only logged; it stays in its feed with whatever its template shows.
  if (!label) {
    line->runtime().log().Error("InGameUI: the line \"" + line->name() + "\" has no text label");
    return;
  }
  label->SetText(text);
  // A null colour keeps the colour the template was given.
  if (colour) label->color = *colour;
}
}  // namespace

// Each panel is switched on its own. Showing one hides no other, so the caller must turn off the
// panels it replaces.
void InGameUI::ShowPanel(MatchPanel panel, bool shown) {
  switch (panel) {
    case MatchPanel::PlayerHud: Show(PlayerHUDPanel, shown); break;
    case MatchPanel::EndGame: Show(EndGamePanel, shown); break;
    case MatchPanel::DeathmatchSpawnMenu: Show(DMSpawnMenu, shown); break;
    case MatchPanel::TeamSpawnMenu: Show(TDMSpawnMenu, shown); break;
    case MatchPanel::ServerInfo: Show(ServerInfoPanel, shown); break;
    case MatchPanel::TimerScore: Show(TimerScoreHolder, shown); break;
    case MatchPanel::DeathmatchScoreBoard: Show(DeathMatchScoreBoardPanel, shown); break;
    case MatchPanel::TeamScoreBoard: Show(TeamScoreBoardPanel, shown); break;
  }
}

void InGameUI::SetLabel(MatchLabel label, const std::string& text) {
  switch (label) {
    case MatchLabel::Timer: Write(IngameTimerText, text); break;
    case MatchLabel::ServerName: Write(ServerNameText, text); break;
    case MatchLabel::ServerGameType: Write(ServerGameTypeText, text); break;
    case MatchLabel::CurrentMap: Write(CurrentMapText, text); break;
    case MatchLabel::GameTypeName: Write(GameTypeNameText, text); break;
    case MatchLabel::RedTeamScore: Write(RedTeamScoreText, text); break;
    case MatchLabel::BlueTeamScore: Write(BlueTeamScoreText, text); break;
    case MatchLabel::EndGameReason: Write(EndGameReasonText, text); break;
  }
}

// Changes the font size along with the text. SetLabel writes only text, so a later timer label
// keeps the size of 50.
void InGameUI::ShowUnlimitedTimer() {
  if (Text* t = IngameTimerText.get()) {
    t->fontSize = 50;
    t->SetText("Unlimited");
  }
}

// Any feed other than Chat goes to the kill feed. The new line is made under the feed's panel and
// then given its text and optional colour.
void InGameUI::AddFeedLine(MatchFeed feed, const std::string& text, const Color* colour) {
  const TemplateRef& entry = feed == MatchFeed::Chat ? ChatEntryTemplate : KillFeedEntryTemplate;
  Entity* panel = feed == MatchFeed::Chat ? ChatPanel.get() : KillfeedPanel.get();
  if (!entry || !panel) return;  // this map's interface has no such feed
  if (Entity* line = runtime().Instantiate(entry.entity.get(), panel->transform())) SetLineText(line, text, colour);
}

// Appends one row per player in the order given, so any sorting is the caller's job. Existing rows
// stay, so a refresh must call DestroyScoreBoardRows first or players appear twice.
void InGameUI::AddScoreBoardRows(MatchBoard board, const std::vector<NetPlayer*>& players) {
  // The deathmatch row and anchor are the default; the two team boards replace both together, so a
  // row never lands under another board's anchor.
  const TemplateRef* row = &DeathMatchScoreBoardEntry;
  Transform* anchor = DeatMatchScoreBoardEntryAnchor.get();
  if (board == MatchBoard::RedTeam) {
    row = &RedTeamScoreBoardEntry;
    anchor = RedTeamScoreBoardPanel.get();
  } else if (board == MatchBoard::BlueTeam) {
    row = &BlueTeamScoreBoardEntry;
    anchor = BlueTeamScoreBoardPanel.get();
  }
  for (NetPlayer* p : players) {
    Entity* e = runtime().Instantiate(row->entity.get(), anchor);
    if (!e) continue;
    // Values are copied into the row once, here. Later kills or deaths show only when the rows are
    // built again.
    if (ScoreBoardEntry* entry = e->GetComponent<ScoreBoardEntry>())
      entry->Fill(p->NickName(), p->GetScore(), KillsDeathsExtensions::GetKills(p), KillsDeathsExtensions::GetDeaths(p));
  }
}

void InGameUI::DestroyScoreBoardRows() {
  // Rows are found by tag, not remembered, so a row template must carry this tag for its rows to
  // be cleared. It clears the rows of all boards at once.
  for (Entity* e : runtime().FindAllWithTag("ScoreBoardEntry")) runtime().Destroy(e);
}

// Goes through the same path as a click, so it also stores both ids in GameManager. An id out of
// range leaves its own slot unchanged while the other is still applied.
void InGameUI::ShowLoadout(int primaryWeapon, int secondaryWeapon) {
  SelectPrimaryWeapon(primaryWeapon);
  SelectSecondaryWeapon(secondaryWeapon);
}

void InGameUI::Frame() {
  // Runs first, so a pause that starts here is already seen by ChatActionHandler in the same
  // frame.
  PauseMenuToggle();
  ChatActionHandler();
}

// ---- Pause menu ------------------------------------------------------------------------------

void InGameUI::PauseMenuToggle() {
  PlayerInputManager* input = PlayerInputManager::instance();
  GameManager* gm = GameManager::instance();
  if (!input || !gm) return;
  // Pausing needs a running match and a living player. CanPause is off while the loadout menu is
  // open, which keeps the pause input from toggling the menu behind it.
  if (input->Pause && gm->MatchActive && gm->IsAlive && CanPause) {
    if (Paused)
      ResumeGame();
    else
      PauseGame();
  }
}

// May be called again while already paused: OnLoadOutMenuExit does so to bring back the panel that
// OpenLoadoutMenu hid.
void InGameUI::PauseGame() {
  Paused = true;
  Show(PauseMenuPanel, true);
  if (GameManager* gm = GameManager::instance()) gm->SetCursorLock(false);
  FreezeControls(true);
  Show(ServerInfoPanel, true);
}

void InGameUI::ResumeGame() {
  GameManager* gm = GameManager::instance();
  Paused = false;
  Show(PauseMenuPanel, false);
  if (gm) gm->SetCursorLock(true);
  // A seated player's controls stay frozen after the pause, because the vehicle mapping is in
  // charge until the player leaves the seat.
  if (!gm || !gm->InVehicle) FreezeControls(false);
  Show(ServerInfoPanel, false);
}

// ---- Chat ------------------------------------------------------------------------------------

void InGameUI::ChatActionHandler() {
  OpenChat* chat = OpenChat::instance();
  if (!chat) return;
  FixedButton* send = chat->sendButton.get();

  // Pressed and Click together ask for the input to open; Pressed without Click asks for it to
  // close, which the last check of this method handles.
  if (chat->Pressed && chat->Click) EnableChatInputfield(true);

  // WasTyping makes the send button count only while the input is open.
  if (send && send->Pressed && WasTyping) {
    // The text is copied before the input closes, because EnableChatInputfield(false) empties the
    // field.
    const std::string typed = ChatInputfield ? ChatInputfield->text : std::string();
    if (typed.empty()) {
      EnableChatInputfield(false);
      return;
    }
    GameManager* gm = GameManager::instance();
    NetClient* net = NetClient::Current();
    // Without a match manager or client the message is dropped, yet the input still closes below.
    if (gm && net)
      NetCalls::AddChatMessage(gm->GameManagerNetView, MessageTarget::All, typed, net->LocalPlayer());
    EnableChatInputfield(false);
    // With Click left set, a Pressed that is still on would reopen the input on the next frame.
    chat->Click = false;
    send->Pressed = false;
  }

  if (WasTyping && (Paused || (chat->Pressed && !chat->Click))) EnableChatInputfield(false);
}

void InGameUI::EnableChatInputfield(bool Toggle) {
  WasTyping = Toggle;
  // In a vehicle the controls stay with the vehicle mapping, which pauses while the chat is open.
  GameManager* manager = GameManager::instance();
  FreezeControls(Toggle || (manager && manager->InVehicle));
  const bool bothSpawnMenus = DMSpawnMenu && DMSpawnMenu->activeSelf() && TDMSpawnMenu && TDMSpawnMenu->activeSelf();
  // While paused the cursor stays as PauseGame left it, free for the menu. Otherwise opening the
  // chat frees it and closing the chat locks it again.
  if (!Paused && !bothSpawnMenus)
    if (GameManager* gm = GameManager::instance()) gm->SetCursorLock(!Toggle);
  Show(ChatTypePanel, Toggle);
  if (ChatInputfield) {
    if (Toggle)
      ChatInputfield->ActivateInputField();
    else
      ChatInputfield->SetText("");
  }
}

// ---- Team and spawn buttons ------------------------------------------------------------------

void InGameUI::JoinRedTeam() {
  GameManager* gm = GameManager::instance();
  // CanSpawn is checked before anything changes, so a refused click neither spawns the player nor
  // reveals the team scores.
  if (!gm || !gm->CanSpawn) return;
  gm->SpawnPlayer("red");
  for (const Ref<Entity>& e : TeamScoreTexts) Show(e, true);
}

void InGameUI::JoinBlueTeam() {
  GameManager* gm = GameManager::instance();
  if (!gm || !gm->CanSpawn) return;
  gm->SpawnPlayer("blue");
  for (const Ref<Entity>& e : TeamScoreTexts) Show(e, true);
}

void InGameUI::SpawnButton() {
  GameManager* gm = GameManager::instance();
  if (!gm || !gm->CanSpawn) return;
  gm->SpawnPlayer("none");
}

// Picks the smaller side. The zero checks come first, so an empty match (0 and 0) gives "red"
// instead of "". With 3 red and 2 blue it gives "blue"; with 2 and 2 it gives "", and AutoAssign
// then spawns nobody.
std::string InGameUI::AutoAssignTeam(std::size_t red, std::size_t blue) {
  if (red == 0) return "red";
  if (blue == 0) return "blue";
  if (red > blue) return "blue";
  if (blue > red) return "red";
  return "";
}

void InGameUI::AutoAssign() {
  GameManager* gm = GameManager::instance();
  NetClient* net = NetClient::Current();
  if (!gm || !net) return;
  const std::string team = AutoAssignTeam(net->PlayersOfTeam(Team::red).size(), net->PlayersOfTeam(Team::blue).size());
  if (!team.empty()) gm->SpawnPlayer(team);
}

// ---- Leaving ---------------------------------------------------------------------------------

void InGameUI::LeaveGame() {
  GameManager* gm = GameManager::instance();
  NetClient* net = NetClient::Current();
  if (gm) {
    // A seated player gives the seat back to the others before going.
    if (gm->InVehicle && gm->CurrentVehicle) gm->CurrentVehicle->SendMessage("ReleaseLocalSeat");
    // The match state is reset before the connection goes and the scene changes.
    gm->Ingame = false;
    gm->ClearMatchSettings();
  }
  if (net) {
    // The player's objects are destroyed before Disconnect, while the client still has its
    // connection.
    net->DestroyPlayerObjects(net->LocalPlayer());
    net->Disconnect();
  }
  // Runs even when the manager or the client is absent, so the button leads out of the match in
  // every case.
  runtime().LoadScene(0);
}

// ---- Loadout menu ----------------------------------------------------------------------------

void InGameUI::OpenLoadoutMenu(std::string previousmenu) {
  GameManager* gm = GameManager::instance();
  if (!gm || !gm->AllowLoadout) return;
  Show(WeaponLoadoutPanel, true);
  if (previousmenu == "TDM")
    Show(TDMSpawnMenu, false);
  else if (previousmenu == "DM")
    Show(DMSpawnMenu, false);
  else if (previousmenu == "Pause")
    Show(PauseMenuPanel, false);
}

// Blocks pausing while the menu is open; OnLoadOutMenuExit lifts the block.
void InGameUI::OnLoadoutMenu() {
  GameManager* gm = GameManager::instance();
  if (gm && gm->AllowLoadout) CanPause = false;
}

// Returns to where the player came from. Dead and not paused brings the spawn menu back through an
// event; paused shows the pause menu again; alive and not paused goes straight back to play.
void InGameUI::OnLoadOutMenuExit() {
  GameManager* gm = GameManager::instance();
  CanPause = true;
  if (gm && !gm->IsAlive && !Paused)
    EventManager::TriggerEvent("ShowSpawnMenu");
  else if (Paused)
    PauseGame();
}

void InGameUI::HideLoadoutPanel() { Show(WeaponLoadoutPanel, false); }

void InGameUI::SetLoadOutSelectionButton(bool Toggle) {
  for (const Ref<Button>& b : LoadoutSelectionButtons)
    if (b) b->interactable = Toggle;
}

namespace {
// A weapon id is an index into AllGameWeapons. With 5 weapons, 0 to 4 are found, while -1 and 5
// give null. The pointer refers into that list, so use it at once and do not keep it.
const Weapon* WeaponOf(int id) {
  GameManager* gm = GameManager::instance();
  if (!gm || id < 0 || id >= static_cast<int>(gm->AllGameWeapons.size())) return nullptr;
  return &gm->AllGameWeapons[id];
}
// Fills only the parts it is given; an empty reference is skipped, which lets the selected-weapon
// display go without a description.
void ShowWeapon(const Weapon& w, const Ref<Image>& icon, const Ref<Text>& name, const Ref<Text>& desc) {
  if (icon) icon->sprite = w.WeaponIcon;
  if (name) name->SetText(w.WeaponName);
  if (desc) desc->SetText(w.WeaponDesc);
}
}  // namespace

// Only previews: the weapon the player has chosen does not change until SelectPrimaryWeapon.
void InGameUI::ShowPrimarySelectPreview(int WeaponID) {
  if (const Weapon* w = WeaponOf(WeaponID))
    ShowWeapon(*w, PrimarySelectPreview, PrimarySelectNameText, PrimarySelectDescText);
}

void InGameUI::ShowSecondarySelectPreview(int WeaponID) {
  if (const Weapon* w = WeaponOf(WeaponID))
    ShowWeapon(*w, SecondarySelectPreview, SecondarySelectNameText, SecondarySelectDescText);
}

void InGameUI::SelectPrimaryWeapon(int WeaponID) {
  const Weapon* w = WeaponOf(WeaponID);
  if (!w) return;
  ShowWeapon(*w, WeaponPrimaryPreview, WeaponPrimaryName, nullptr);
  // No null check is needed here, because WeaponOf returns a weapon only when the GameManager
  // exists.
  GameManager::instance()->PlayerPrimaryWeapon = WeaponID;
}

void InGameUI::SelectSecondaryWeapon(int WeaponID) {
  const Weapon* w = WeaponOf(WeaponID);
  if (!w) return;
  ShowWeapon(*w, WeaponSecondaryPreview, WeaponSecondaryName, nullptr);
  GameManager::instance()->PlayerSecondaryWeapon = WeaponID;
}

// ---- Timed fades -----------------------------------------------------------------------------

Routine InGameUI::ShowTimedImageFadeOut(Ref<Image> FadeImage, float TimeBeforeStartFade, float TimeStep) {
  // Capturing by reference is sound because the parameter is held by value in the routine's own
  // frame and outlives each wait. The image is looked up again at every step, so an empty
  // reference is simply skipped.
  auto setAlpha = [&FadeImage](float a) {
    if (Image* i = FadeImage.get()) {
      Color c = i->color;
      c.a = a;
      i->color = c;
    }
  };
  setAlpha(1.0f);
  co_await WaitSeconds{TimeBeforeStartFade};
  // The bound lies one step below zero because repeated subtraction is inexact: with 0.1, stopping
  // at exactly 0 could leave the image at about 0.1. The extra room brings the last alpha to about
  // zero or below.
  for (float f = 1.0f; f >= -TimeStep; f -= TimeStep) {
    setAlpha(f);
    co_await WaitSeconds{TimeStep};
  }
}

void InGameUI::DoHitMarker() { StartRoutine(ShowTimedImageFadeOut(Hitmarker, 1.0f, 0.1f)); }
// The argument is ignored: the image holds for 1 second and then fades for about another, just
// like the hit marker.
void InGameUI::DoHitscreen(float /*TimeToShow*/) { StartRoutine(ShowTimedImageFadeOut(Hitscreen, 1.0f, 0.1f)); }
// Holds for 0.1 seconds, then takes about a hundred steps of 0.01, giving a smoother fade than the
// hit images.
void InGameUI::LevelFadeIn() { StartRoutine(ShowTimedImageFadeOut(LevelFadeInImage, 0.1f, 0.01f)); }

}  // namespace sk
