// MainMenuUI: the menu's operations.
#include "ui/MainMenuUI.h"

#include "match/GameManager.h"
#include "match/KillsDeathsExtensions.h"
#include "match/RoomNetworkManager.h"
#include "match/RoomProps.h"
#include "platform/anim/AnimationClipPlayer.h"
#include "platform/core/Utf8.h"
#include "platform/engine/Runtime.h"
#include "platform/net/client/NetClient.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiSystem.h"
#include "ui/ServerListItem.h"

namespace sk {

// Drives the main menu from scene events and button presses. Once started, it fills the drop-downs
// and labels, then the button handlers change an index, write the chosen entry into GameManager
// and refresh the matching label. CreateServer later reads those GameManager values back and packs
// them into the new room's properties. Joining runs from a list row's callback, or from the
// random-join button, to the NetClient, and a request the client turns down goes to
// RoomNetworkManager's failure handlers. SetResolution depends on IndexResolution having run
// first, because its index points into the list cached there.
SKIRMISH_REGISTER(MainMenuUI, Behaviour) {
  t.field("MainMenuPanel", &MainMenuUI::MainMenuPanel);
  t.field("ConnectionStatusText", &MainMenuUI::ConnectionStatusText);
  t.field("ServerListPanel", &MainMenuUI::ServerListPanel);
  t.field("ServerListEntryTemplate", &MainMenuUI::ServerListEntryTemplate);
  t.field("GameNameInputField", &MainMenuUI::GameNameInputField);
  t.field("SelectedGameTypeText", &MainMenuUI::SelectedGameTypeText);
  t.field("SelectedMapText", &MainMenuUI::SelectedMapText);
  t.field("SelectedMaxPlayersText", &MainMenuUI::SelectedMaxPlayersText);
  t.field("SelectedMapPreview", &MainMenuUI::SelectedMapPreview);
  t.field("GameTypeSettingsPanel", &MainMenuUI::GameTypeSettingsPanel);
  t.field("MenuAnimationComponent", &MainMenuUI::MenuAnimationComponent);
  t.field("TimeLimitPanel", &MainMenuUI::TimeLimitPanel);
  t.field("ScoreLimitPanel", &MainMenuUI::ScoreLimitPanel);
  t.field("SelectedTimeLimitText", &MainMenuUI::SelectedTimeLimitText);
  t.field("SelectedScoreLimitText", &MainMenuUI::SelectedScoreLimitText);
  t.field("PlayerNameInputfield", &MainMenuUI::PlayerNameInputfield);
  t.field("ResolutionDropDown", &MainMenuUI::ResolutionDropDown);
  t.field("QualityDropDown", &MainMenuUI::QualityDropDown);
  t.field("JustLoadedServerList", &MainMenuUI::JustLoadedServerList);

  // The strings are the names that scene bindings use, so the spelling in "PrevioustGameType" and
  // its siblings has to stay in step with the scene. JoinServer is not registered: list rows reach
  // it through the callback made in DisplayServerList.
  t.method("OnMenuStart", &MainMenuUI::OnMenuStart);
  t.method("IndexResolution", &MainMenuUI::IndexResolution);
  t.method("CreateServer", &MainMenuUI::CreateServer);
  t.method("OpenGameTypeSettingMenu", &MainMenuUI::OpenGameTypeSettingMenu);
  t.method("CloseGameTypeSettingMenu", &MainMenuUI::CloseGameTypeSettingMenu);
  t.method("UpdateGameTypeSettings", &MainMenuUI::UpdateGameTypeSettings);
  t.method("CloseCreateServerMenu", &MainMenuUI::CloseCreateServerMenu);
  t.method("NextGameType", &MainMenuUI::NextGameType);
  t.method("PrevioustGameType", &MainMenuUI::PrevioustGameType);
  t.method("NextMap", &MainMenuUI::NextMap);
  t.method("PrevioustMap", &MainMenuUI::PrevioustMap);
  t.method("NextTimeLimit", &MainMenuUI::NextTimeLimit);
  t.method("PrevioustTimeLimit", &MainMenuUI::PrevioustTimeLimit);
  t.method("NextScoreLimit", &MainMenuUI::NextScoreLimit);
  t.method("PrevioustScoreLimit", &MainMenuUI::PrevioustScoreLimit);
  t.method("IncreaseMaxPlayers", &MainMenuUI::IncreaseMaxPlayers);
  t.method("DecreaseMaxPlayers", &MainMenuUI::DecreaseMaxPlayers);
  t.method("DisplayServerList", &MainMenuUI::DisplayServerList);
  t.method("ClearServerList", &MainMenuUI::ClearServerList);
  t.method("JoinRandomServer", &MainMenuUI::JoinRandomServer);
  t.method("SetResolution", &MainMenuUI::SetResolution);
  t.method("SetQuality", &MainMenuUI::SetQuality);
  t.method("SetFullScreen", &MainMenuUI::SetFullScreen);
  t.method("SetPlayername", &MainMenuUI::SetPlayername);
  t.method("LoadIconWorkShop", &MainMenuUI::LoadIconWorkShop);
  t.method("QuitGame", &MainMenuUI::QuitGame);
}

namespace {
constexpr const char* kOpenClip = "OpenGameTypeMenu";
constexpr const char* kCloseClip = "CloseGameTypeMenu";
constexpr const char* kPlayerNameSetting = "PlayerName";

// Labels are optional: a scene that leaves one unassigned loses only that text.
void SetLabel(const Ref<Text>& label, const std::string& text) {
  if (label) label->SetText(text);
}

// Names travel in the protocol's bytes, not in characters: a field for one takes no more.
void LimitToNameBytes(const Ref<InputField>& field) {
  constexpr int kBytes = static_cast<int>(net::kMaxNameBytes);
  // A limit of zero or less counts as unlimited here and is replaced; a tighter limit set in the
  // scene is kept.
  if (field && (field->byteLimit <= 0 || field->byteLimit > kBytes)) field->byteLimit = kBytes;
}

// A name the room service can take: at most its bytes, cut at a character boundary.
std::string FitName(Runtime& rt, const std::string& name, const char* what) {
  std::string fit = Utf8::Cut(name, net::kMaxNameBytes);
  // Cutting can only shorten the name, so comparing sizes is enough to tell whether anything was
  // lost.
  if (fit.size() != name.size())
    rt.log().Warning(std::string("MainMenuUI: the ") + what + " \"" + Utf8::Printable(name) + "\" is over " +
                     std::to_string(net::kMaxNameBytes) + " bytes; cut to \"" + Utf8::Printable(fit) + "\"");
  return fit;
}
}  // namespace

// Null when no runtime is current, so callers outside a running game have to test the result.
MainMenuUI* MainMenuUI::instance() {
  Runtime* rt = Runtime::current();
  return rt ? rt->Singleton<MainMenuUI>() : nullptr;
}

void MainMenuUI::Created() { runtime().SetSingleton<MainMenuUI>(this); }

// JoinedLobby reports the moment of entering the lobby; when the client is already there, the
// handler is called directly so that the panel still appears.
void MainMenuUI::Activated() {
  if (NetClient::Of(runtime()).InLobby()) JoinedLobby();  // came back to the menu still in the lobby
}

void MainMenuUI::JoinedLobby() {
  if (MainMenuPanel) MainMenuPanel->SetActive(true);
}

// The drop-downs are filled from the platform's current state before OnMenuStart sets the names
// and match labels.
void MainMenuUI::FirstFrame() {
  IndexResolution();
  IndexQuality();
  OnMenuStart();
}

// The status text is polled on every physics step rather than pushed by events. It stops while
// GameManager says a match is on, but still updates when there is no GameManager.
void MainMenuUI::PhysicsStep() {
  GameManager* gm = GameManager::instance();
  if (gm && gm->Ingame) return;
  SetLabel(ConnectionStatusText, NetClient::Of(runtime()).StateName());
}

// ---- Start ----------------------------------------------------------------------------------

void MainMenuUI::OnMenuStart() {
  Runtime& rt = runtime();
  NetClient& client = NetClient::Of(rt);
  // The limits go on before any text is set, so typed names are held to the same byte count that
  // FitName enforces.
  LimitToNameBytes(GameNameInputField);
  LimitToNameBytes(PlayerNameInputfield);
  if (GameNameInputField) GameNameInputField->SetText("Room:" + std::to_string(rt.random().Range(0, 9999)));
  // A name stored by an older build (or by hand) may be longer than the service takes: every
  // handshake with it would be refused, so it is cut, and stored cut.
  std::string stored = rt.settings().GetString(kPlayerNameSetting);
  // Settings are written only if the cut changed something; a name that already fits causes no
  // write.
  if (std::string fit = FitName(rt, stored, "stored player name"); fit != stored) {
    stored = std::move(fit);
    rt.settings().SetString(kPlayerNameSetting, stored);
  }
  // A generated name is not stored: the next start makes another until the player sets one.
  const std::string playerName = stored.empty() ? "Player:" + std::to_string(rt.random().Range(0, 9999)) : stored;
  // Set without notifying, since SetPlayername stores whatever it receives: a listener bound to it
  // would turn a generated name into a stored one.
  if (PlayerNameInputfield) PlayerNameInputfield->SetTextWithoutNotify(playerName);
  // The nickname is read back from the field, so other players see the text this player sees;
  // without a field the local value is used.
  client.SetNickName(PlayerNameInputfield ? PlayerNameInputfield->text : playerName);

  GameManager* gm = GameManager::instance();
  // Everything above works without a GameManager; the labels below only mirror its state.
  if (!gm) return;
  SetLabel(SelectedGameTypeText, gm->CurrentGameType.GameTypeLoadName);
  SetLabel(SelectedMapText, gm->CurrentMap.MapName);
  // The emptiness test must come first, because front() on an empty list is undefined.
  if (SelectedMapPreview && !gm->MapList.empty()) SelectedMapPreview->sprite = gm->MapList.front().MapLoadImage;
  // The player limit outlives the menu (a return from a match keeps the one chosen before): the
  // label shows the limit the next room gets, not the scene's default text.
  SetLabel(SelectedMaxPlayersText, std::to_string(gm->MaxPlayers));
}

void MainMenuUI::IndexQuality() {
  if (!QualityDropDown) return;
  UiSystem& ui = runtime().Service<UiSystem>();
  // Clearing first lets this run again without listing the levels twice.
  QualityDropDown->ClearOptions();
  QualityDropDown->AddOptions(ui.qualityNames());
  // The option order is the platform's level order, so the level doubles as the option index.
  // Setting it silently keeps the refresh from applying a quality level.
  QualityDropDown->SetValueWithoutNotify(ui.qualityLevel());
}

void MainMenuUI::IndexResolution() {
  UiSystem& ui = runtime().Service<UiSystem>();
  // The cache is refreshed even when there is no drop-down, because SetResolution checks and reads
  // its index against this list.
  Resolutions = ui.resolutions();
  if (!ResolutionDropDown) return;
  ResolutionDropDown->ClearOptions();
  std::vector<std::string> options;
  // Stays 0, the first entry, when no listed size equals the screen, as with a window of an
  // unusual size.
  int current = 0;
  for (std::size_t i = 0; i < Resolutions.size(); ++i) {
    options.push_back(std::to_string(Resolutions[i].width) + " x " + std::to_string(Resolutions[i].height));
    // There is no early exit, so if several entries share the screen's size the last one is
    // selected.
    if (Resolutions[i].width == ui.screenWidth() && Resolutions[i].height == ui.screenHeight())
      current = static_cast<int>(i);
  }
  // The options have to exist before an index into them is chosen, and the shown text is refreshed
  // last so that it reflects both.
  ResolutionDropDown->AddOptions(options);
  ResolutionDropDown->value = current;
  ResolutionDropDown->RefreshShownValue();
}

// ---- Room creation ----------------------------------------------------------------------

void MainMenuUI::CreateServer() {
  GameManager* gm = GameManager::instance();
  if (!gm) return;
  NetClient& client = NetClient::Of(runtime());
  gm->GameName = GameNameInputField ? GameNameInputField->text : std::string();
  gm->Ingame = true;
  RoomOptions options;
  // A snapshot of the choices at this moment: changing a setting in GameManager afterwards does
  // not alter these options.
  options.customProperties = {
      {RoomProps::Map, Value(gm->CurrentMap.MapName)},
      {RoomProps::GameMode, Value(gm->CurrentGameType.GameTypeLoadName)},
      {RoomProps::TimeLimit, Value(gm->GameTimeLimit)},
      {RoomProps::ScoreLimit, Value(gm->GameScoreLimit)},
      {RoomProps::MaxVehicles, Value(static_cast<int32_t>(gm->MaxVehicles))},
  };
  // These are the two properties that a server list row reads besides the name and player counts;
  // a row that shows another one needs it added here.
  options.lobbyProperties = {RoomProps::Map, RoomProps::GameMode};
  options.propertyRules = KillsDeathsExtensions::PlayerPropertyRules();
  options.maxPlayers = gm->MaxPlayers;
  // A false result means that no request went out, so no reply from the service will follow and
  // the failure has to be reported here.
  if (!client.CreateRoom(gm->GameName, options)) {
    // Refused before it left (the lobby was lost, or the service would not take the request):
    // no map loads outside a room, no loading panel waits for a room that never comes.
    if (!client.InLobby()) {
      RequestRefused(true);
      return;
    }
    // The lobby was ruled out above, so the name's length is checked next; if that is fine too,
    // the handler gets the generic code None with a text.
    const bool longName = gm->GameName.size() > net::kMaxNameBytes;
    if (RoomNetworkManager* room = RoomNetworkManager::instance())
      room->CreateRoomFailed(longName ? net::ErrorCode::InvalidName : net::ErrorCode::None,
                             longName ? "the name is over " + std::to_string(net::kMaxNameBytes) + " bytes"
                                      : std::string("the request was not sent"));
    return;
  }
  // The loading screen goes up before the level load starts, and it is given the map so that it
  // can present the one being loaded.
  gm->ToggleLoadScreen(true, &gm->CurrentMap);
  client.LoadLevel(gm->CurrentMap.MapName);
}

// The flag picks which failure handler runs, creating or joining; both get the same code and
// reason. Without a RoomNetworkManager nothing is reported.
void MainMenuUI::RequestRefused(bool creating) {
  RoomNetworkManager* room = RoomNetworkManager::instance();
  if (!room) return;
  const char* why = "the client is not in the lobby";
  if (creating)
    room->CreateRoomFailed(net::ErrorCode::NotInLobby, why);
  else
    room->JoinRoomFailed(net::ErrorCode::NotInLobby, why);
}

// ---- The game-type settings panel ---------------------------------------------------------

void MainMenuUI::PlayMenuClip(const char* clip) {
  if (!MenuAnimationComponent) return;
  // The player's current clip also says whether the panel counts as open.
  if (const AnimationClip* c = MenuAnimationComponent->GetClip(clip)) MenuAnimationComponent->clip = c;
  MenuAnimationComponent->Play(clip);
}

bool MainMenuUI::MenuClipIs(const char* clip) const {
  return MenuAnimationComponent && MenuAnimationComponent->clip && MenuAnimationComponent->clip->name == clip;
}

// Acts as a toggle: if the last clip set was the opening one, a second press closes the panel
// instead.
void MainMenuUI::OpenGameTypeSettingMenu() {
  if (MenuClipIs(kOpenClip)) {
    CloseGameTypeSettingMenu();
    return;
  }
  // The limit rows are brought up to date before the panel is shown, so it never opens with the
  // rows of an earlier mode.
  UpdateGameTypeSettings();
  PlayMenuClip(kOpenClip);
  if (GameTypeSettingsPanel) GameTypeSettingsPanel->SetActive(true);
}

void MainMenuUI::CloseGameTypeSettingMenu() {
  PlayMenuClip(kCloseClip);
  if (GameTypeSettingsPanel) GameTypeSettingsPanel->SetActive(false);
}

// Shows only the limits that the current mode uses. The limit values themselves stay in
// GameManager while their rows are hidden.
void MainMenuUI::UpdateGameTypeSettings() {
  GameManager* gm = GameManager::instance();
  if (!gm) return;
  if (ScoreLimitPanel) ScoreLimitPanel->SetActive(gm->CurrentGameType.ScoreLimitEnabled);
  if (TimeLimitPanel) TimeLimitPanel->SetActive(gm->CurrentGameType.TimeLimitEnabled);
}

void MainMenuUI::CloseCreateServerMenu() {
  // The test on the active panel keeps the closing clip from playing when the panel is already
  // closed.
  if (GameTypeSettingsPanel && GameTypeSettingsPanel->activeSelf()) CloseGameTypeSettingMenu();
}

// ---- Cycling the settings ---------------------------------------------------------------

bool MainMenuUI::Cycle(int& index, std::size_t size, bool next, const char* list) {
  // An empty list has no valid index, so the caller must not go on to read an entry; false tells
  // it so.
  if (size == 0) {
    runtime().log().Error(std::string("MainMenuUI: GameManager.") + list + " is empty; nothing to choose");
    return false;
  }
  // Both directions wrap around. With three entries, next goes 0, 1, 2, 0 and previous goes 0, 2,
  // 1, 0. An index past the end, say 7 of 3, comes back as 0 going forward and 2 going back, and a
  // single entry always gives 0.
  const int last = static_cast<int>(size) - 1;
  if (next)
    index = size < 2 || index >= last ? 0 : index + 1;
  else
    index = size < 2 || index <= 0 || index > last ? last : index - 1;
  return true;
}

void MainMenuUI::ShowGameType(GameManager& gm) {
  // The index is used unchecked here and in the other Show methods; they rely on Cycle having just
  // put it in range.
  gm.CurrentGameType = gm.GameTypeList[SelectedGameTypeInt];
  SetLabel(SelectedGameTypeText, gm.CurrentGameType.GameTypeLoadName);
  // The new mode may use other limits than the last, so the limit rows are switched along with it.
  UpdateGameTypeSettings();
}

void MainMenuUI::ShowMap(GameManager& gm) {
  gm.CurrentMap = gm.MapList[SelectedMapInt];
  SetLabel(SelectedMapText, gm.CurrentMap.MapName);
  if (SelectedMapPreview) SelectedMapPreview->sprite = gm.CurrentMap.MapLoadImage;
}

void MainMenuUI::ShowTimeLimit(GameManager& gm) {
  gm.GameTimeLimit = gm.TimeLimits[SelectedTimeLimitInt];
  // Index 0 is the entry for no limit, whatever it holds.
  SetLabel(SelectedTimeLimitText, SelectedTimeLimitInt == 0 ? "Unlim" : FormatFloat(gm.GameTimeLimit));
}

void MainMenuUI::ShowScoreLimit(GameManager& gm) {
  const int limit = gm.ScoreLimits[SelectedScoreLimitInt];
  // The list holds integers while GameManager keeps a float; the label is made from the integer,
  // so 50 shows as "50" without decimals.
  gm.GameScoreLimit = static_cast<float>(limit);
  SetLabel(SelectedScoreLimitText, SelectedScoreLimitInt == 0 ? "Unlim" : std::to_string(limit));
}

// Each use defines a forward and a backward handler that differ only in the flag given to Cycle.
// The list name serves both as the GameManager member and, turned into a string, as the name in
// the error message. The show method runs only after a successful Cycle, so an empty list leaves
// the current choice alone.
#define SK_CYCLE(Next, Prev, index, list, show)                                          \
  void MainMenuUI::Next() {                                                              \
    if (GameManager* gm = GameManager::instance(); gm && Cycle(index, gm->list.size(), true, #list)) show(*gm);   \
  }                                                                                      \
  void MainMenuUI::Prev() {                                                              \
    if (GameManager* gm = GameManager::instance(); gm && Cycle(index, gm->list.size(), false, #list)) show(*gm);  \
  }
SK_CYCLE(NextGameType, PrevioustGameType, SelectedGameTypeInt, GameTypeList, ShowGameType)
SK_CYCLE(NextMap, PrevioustMap, SelectedMapInt, MapList, ShowMap)
SK_CYCLE(NextTimeLimit, PrevioustTimeLimit, SelectedTimeLimitInt, TimeLimits, ShowTimeLimit)
SK_CYCLE(NextScoreLimit, PrevioustScoreLimit, SelectedScoreLimitInt, ScoreLimits, ShowScoreLimit)
#undef SK_CYCLE

void MainMenuUI::IncreaseMaxPlayers() {
  // Steps by two and wraps: 18 becomes 20, and 20 becomes 4.
  SelectedMaxPlayersByte = SelectedMaxPlayersByte <= 19 ? static_cast<uint8_t>(SelectedMaxPlayersByte + 2) : 4;
  if (GameManager* gm = GameManager::instance()) gm->MaxPlayers = SelectedMaxPlayersByte;
  SetLabel(SelectedMaxPlayersText, std::to_string(SelectedMaxPlayersByte));
}

void MainMenuUI::DecreaseMaxPlayers() {
  // The reverse walk: 6 becomes 4, and 4 wraps to 20.
  SelectedMaxPlayersByte = SelectedMaxPlayersByte >= 5 ? static_cast<uint8_t>(SelectedMaxPlayersByte - 2) : 20;
  if (GameManager* gm = GameManager::instance()) gm->MaxPlayers = SelectedMaxPlayersByte;
  SetLabel(SelectedMaxPlayersText, std::to_string(SelectedMaxPlayersByte));
}

// ---- Server list and joining --------------------------------------------------------------

void MainMenuUI::DisplayServerList() {
  // While this flag is set the call returns before clearing, so the rows already shown stay.
  if (JustLoadedServerList) return;
  ClearServerList();
  if (!ServerListEntryTemplate || !ServerListPanel) {
    runtime().log().Error("MainMenuUI: the server list has no entry template or no panel");
    return;
  }
  // The row keeps the callback and runs it on a later click, so it holds a Ref that is tested at
  // that time rather than a bare this.
  Ref<MainMenuUI> self(this);
  for (const RoomListing& room : NetClient::Of(runtime()).RoomList()) {
    Entity* entry = runtime().Instantiate(ServerListEntryTemplate.entity.get(), ServerListPanel.get());
    if (!entry) continue;
    // Recorded before the component lookup, so that ClearServerList also removes a row whose
    // template has no ServerListItem.
    ServerListEntries.emplace_back(entry);
    if (auto* item = entry->GetComponent<ServerListItem>())
      item->Setup(room, [self](const RoomListing& r) {
        if (self) self->JoinServer(r);
      });
  }
}

void MainMenuUI::ClearServerList() {
  // Rows that are already gone are skipped; the list is emptied afterwards so that no row is
  // destroyed twice.
  for (const Ref<Entity>& e : ServerListEntries)
    if (e) runtime().Destroy(e.get());
  ServerListEntries.clear();
}

void MainMenuUI::JoinServer(const RoomListing& roomtojoin) {
  // The answer is kept until the loading screen is up: the refusal handler has to run last, or the
  // screen would be raised over the error it reports.
  const bool asked = NetClient::Of(runtime()).JoinRoom(roomtojoin.Name);
  if (GameManager* gm = GameManager::instance()) gm->ToggleLoadScreen(true);
  if (!asked) RequestRefused(false);
}

void MainMenuUI::JoinRandomServer() {
  // The same order as in JoinServer: ask, raise the loading screen, then report a refusal.
  const bool asked = NetClient::Of(runtime()).JoinRandomRoom();
  if (GameManager* gm = GameManager::instance()) gm->ToggleLoadScreen(true);
  if (!asked) RequestRefused(false);
}

// ---- Display settings, name, leaving ------------------------------------------------------

void MainMenuUI::SetResolution(int resolutionindex) {
  // Before IndexResolution has run the list is empty, so every index is turned away here.
  if (resolutionindex < 0 || resolutionindex >= static_cast<int>(Resolutions.size())) {
    runtime().log().Error("MainMenuUI.SetResolution: index " + std::to_string(resolutionindex) + " is outside the " +
                          std::to_string(Resolutions.size()) + " resolutions");
    return;
  }
  UiSystem& ui = runtime().Service<UiSystem>();
  // The current full-screen mode is passed along, so picking a size does not change it.
  ui.SetResolution(Resolutions[resolutionindex].width, Resolutions[resolutionindex].height, ui.fullScreen());
}

void MainMenuUI::SetQuality(int QualityIndex) { runtime().Service<UiSystem>().SetQualityLevel(QualityIndex); }

void MainMenuUI::SetFullScreen(bool isFullScreen) { runtime().Service<UiSystem>().SetFullScreen(isFullScreen); }

void MainMenuUI::SetPlayername(std::string name) {
  // Cut first, so that the nickname in use and the stored one are the same. An empty name is
  // stored as it is, and the next OnMenuStart then generates one.
  name = FitName(runtime(), name, "player name");
  NetClient::Of(runtime()).SetNickName(name);
  runtime().settings().SetString(kPlayerNameSetting, name);
}

void MainMenuUI::LoadIconWorkShop() {
  // The connection is dropped before the scene changes, because the model viewer is not part of a
  // room.
  NetClient::Of(runtime()).Disconnect();
  runtime().LoadScene("Icon_Workshop");
}

void MainMenuUI::QuitGame() { runtime().Quit(); }

}  // namespace sk
