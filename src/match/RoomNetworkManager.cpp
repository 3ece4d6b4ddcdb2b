// RoomNetworkManager: the handlers of the room service's callbacks.
#include "match/RoomNetworkManager.h"

#include "match/GameManager.h"
#include "match/NetMessageCatalogue.h"
#include "match/RoomProps.h"
#include "platform/core/Utf8.h"
#include "platform/net/client/NetClient.h"

namespace sk {

namespace {
constexpr const char* kLostConnectionText = "Error: Lost the connection to the game service!";
}  // namespace

SKIRMISH_REGISTER(RoomNetworkManager, Behaviour) {
  t.field("GameVersion", &RoomNetworkManager::GameVersion);
  t.method("OnGameError", &RoomNetworkManager::OnGameError);
}

RoomNetworkManager* RoomNetworkManager::instance() {
  Runtime* rt = Runtime::current();
  return rt ? rt->Singleton<RoomNetworkManager>() : nullptr;
}

void RoomNetworkManager::Created() {
  Runtime& rt = runtime();
  if (RoomNetworkManager* existing = rt.Singleton<RoomNetworkManager>(); existing && existing != this) {
    entity()->SetActive(false);
    rt.Destroy(entity());
    return;
  }
  rt.SetSingleton<RoomNetworkManager>(this);
  rt.DontDestroyOnLoad(entity());
}

void RoomNetworkManager::JoinedLobby() {
  // The menu shows its panel itself (it hears the lobby too, and looks as it activates).
  NetClient::Of(runtime()).AutomaticallySyncScene = true;
}

void RoomNetworkManager::JoinedRoom() {
  Runtime& rt = runtime();
  NetClient& client = NetClient::Of(rt);
  GameManager* gm = GameManager::instance();
  if (gm) {
    const Value* tl = client.GetRoomProperty(RoomProps::TimeLimit);
    if (std::optional<float> minutes = RoomProps::AsFloat(tl)) {
      gm->GameTimeLimit = *minutes;
    } else {
      gm->GameTimeLimit = 0;
      rt.log().Warning("RoomNetworkManager: room \"" + Utf8::Printable(client.RoomName()) + "\" has " +
                       (tl ? "a time limit \"" + Utf8::Printable(tl->ToString()) + "\" that is not a number" : std::string("no time limit")) +
                       "; the match has no time limit");
    }
  }
  // A later arrival with a name already in the room gets a number after it.
  if (NetPlayer* local = client.LocalPlayer()) {
    std::string nick = local->NickName();
    // The number goes after the name, the name cut at a character boundary so the whole still fits
    // the protocol's byte limit.
    for (NetPlayer* other : client.PlayerListOthers())
      if (other->NickName() == nick)
        nick = Utf8::CutWithSuffix(nick, std::to_string(rt.random().Range(0, 99)), net::kMaxNameBytes);
    if (nick != local->NickName()) local->SetNickName(nick);
  }
  StopRoutine(m_waitForMode);
  m_waitForMode = StartRoutine(WaitTillGameTypeDeclared());
}

Routine RoomNetworkManager::WaitTillGameTypeDeclared() {
  NetClient& client = NetClient::Of(runtime());
  // The mode starts once "gm" is known and the room's map has loaded here. A room is made before its
  // creator names its map (the creator hears it is made, then sends the map): who arrives in
  // between waits for the map too, or the mode would start on the menu and show its spawn menu
  // on a screen the map then replaces.
  while (!client.GetRoomProperty(RoomProps::GameMode) || client.RoomLevel().empty()) {
    if (!client.InRoom()) co_return;
    co_await WaitSeconds{0.1f};
  }
  // Still loading the map: the mode starts the moment it has loaded, before the room's stored
  // calls (the EndGame of a match that is already over) reach this peer in the next frame.
  if (runtime().sceneLoadPending()) {
    StartModeWhenLoaded();
    co_return;
  }
  if (GameManager* gm = GameManager::instance()) gm->GetCurrentGameType();
}

void RoomNetworkManager::StartModeWhenLoaded() {
  CancelStartModeWhenLoaded();
  m_modeOnLoad = runtime().sceneLoaded.Subscribe([this](const SceneInfo&) {
    CancelStartModeWhenLoaded();
    if (!NetClient::Of(runtime()).InRoom()) return;
    if (GameManager* gm = GameManager::instance()) gm->GetCurrentGameType();
  });
  m_modeOnLoadSet = true;
}

void RoomNetworkManager::CancelStartModeWhenLoaded() {
  if (m_modeOnLoadSet) runtime().sceneLoaded.Unsubscribe(m_modeOnLoad);
  m_modeOnLoadSet = false;
}

void RoomNetworkManager::Destroyed() { CancelStartModeWhenLoaded(); }

void RoomNetworkManager::RandomJoinFailed() { BackToMenuWithError("Error: No random game could be found!"); }

void RoomNetworkManager::JoinRoomFailed(net::ErrorCode code, const std::string& message) {
  runtime().log().Warning("RoomNetworkManager: the room could not be joined: " + Utf8::Printable(message));
  BackToMenuWithError(JoinFailureText(code));
}

void RoomNetworkManager::CreateRoomFailed(net::ErrorCode code, const std::string& message) {
  runtime().log().Warning("RoomNetworkManager: the room could not be created: " + Utf8::Printable(message));
  if (GameManager* gm = GameManager::instance()) gm->Ingame = false;
  BackToMenuWithError(CreateFailureText(code));
}

std::string RoomNetworkManager::JoinFailureText(net::ErrorCode code) {
  switch (code) {
    case net::ErrorCode::RoomFull: return "Error: The game is full!";
    case net::ErrorCode::RoomClosed: return "Error: The game is closed!";
    case net::ErrorCode::RoomNotFound: return "Error: The game does not exist anymore!";
    case net::ErrorCode::NotInLobby: return "Error: Not connected to the game service!";
    default: return "Error: The game could not be joined!";
  }
}

std::string RoomNetworkManager::CreateFailureText(net::ErrorCode code) {
  switch (code) {
    case net::ErrorCode::RoomExists: return "Error: A game with this name already exists!";
    case net::ErrorCode::InvalidName: return "Error: This game name cannot be used!";
    case net::ErrorCode::NotInLobby: return "Error: Not connected to the game service!";
    default: return "Error: The game could not be created!";
  }
}

void RoomNetworkManager::BackToMenuWithError(const std::string& text) {
  Runtime& rt = runtime();
  NetClient::Of(rt).Disconnect();
  rt.LoadScene("MainMenu");  // which connects again
  if (GameManager* gm = GameManager::instance()) {
    gm->ToggleLoadScreen(false);
    gm->DisplayErrorMessage(text);
  }
}

void RoomNetworkManager::RoomPropertiesChanged(const NetProperties& changed) {
  for (const auto& p : changed) {
    if (p.key != RoomProps::StartTime) continue;
    GameManager* gm = GameManager::instance();
    const int32_t* stamp = p.value.tryGet<int32_t>();
    if (!gm) return;
    if (!stamp) {
      runtime().log().Warning("RoomNetworkManager: \"StartTime\" is not an int (" + Utf8::Printable(p.value.ToString()) + ")");
      return;
    }
    gm->MatchActive = true;
    gm->StartTime = *stamp;
  }
}

void RoomNetworkManager::LeftRoom() {
  StopRoutine(m_waitForMode);
  CancelStartModeWhenLoaded();
  GameManager* gm = GameManager::instance();
  if (gm) gm->ResetPlayerStats();
  // The side played here does not follow the player into the next room (players bring their
  // properties along when they enter one).
  if (NetPlayer* local = NetClient::Of(runtime()).LocalPlayer())
    local->SetCustomProperties({{"team", Value(static_cast<uint8_t>(Team::none))}});
  // The room went with the connection (the server stopped, the link timed out) or with its room
  // worker, and not because the player left: the match cannot go on, so back to the menu as after a
  // failed join.
  NetClient& client = NetClient::Of(runtime());
  const bool roomLost = !client.roomLostReason().empty();
  if (!roomLost && (client.IsConnected() || client.lastDisconnectReason() == NetClient::kClientDisconnectReason))
    return;
  runtime().log().Warning("RoomNetworkManager: the room was lost with the connection: " +
                          Utf8::Printable(roomLost ? client.roomLostReason() : client.lastDisconnectReason()));
  if (gm) {
    gm->Ingame = false;
    gm->MatchActive = false;
    gm->ClearMatchSettings();
  }
  BackToMenuWithError(kLostConnectionText);
}

void RoomNetworkManager::PlayerConnected(NetPlayer* player) {
  if (GameManager* gm = GameManager::instance(); gm && player)
    gm->AddGameMessage("<color=green>" + player->NickName() + "</color> joined the game!");
}

void RoomNetworkManager::PlayerDisconnected(NetPlayer* player) {
  if (GameManager* gm = GameManager::instance(); gm && player)
    gm->AddGameMessage("<color=red>" + player->NickName() + "</color> left the game!");
}

void RoomNetworkManager::OnGameError(std::string reason) {
  Runtime& rt = runtime();
  GameManager* gm = GameManager::instance();
  NetClient& client = NetClient::Of(rt);
  rt.log().Error("game error: " + Utf8::Printable(reason));
  // Leave the vehicle seat for the others first.
  if (gm && gm->InVehicle && gm->CurrentVehicle) gm->CurrentVehicle->SendMessage("ReleaseLocalSeat");
  if (gm) {
    gm->Ingame = false;
    gm->ClearMatchSettings();
  }
  client.Disconnect();
}

}  // namespace sk
