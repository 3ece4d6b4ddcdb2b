// ServerListItem: filling the line from the room listing, and joining.
#include "ui/ServerListItem.h"

#include "match/RoomProps.h"
#include "platform/ui/Text.h"

namespace sk {

SKIRMISH_REGISTER(ServerListItem, Behaviour) {
  t.field("ServerNameText", &ServerListItem::ServerNameText);
  t.field("ServerMapNameText", &ServerListItem::ServerMapNameText);
  t.field("ServerPlayersText", &ServerListItem::ServerPlayersText);
  t.field("ServerGameTypeText", &ServerListItem::ServerGameTypeText);
  t.method("JoinServer", &ServerListItem::JoinServer);
}

void ServerListItem::Setup(const RoomListing& server, JoinServerDelegate joinservercallback) {
  Server = server;
  joinServerCallback = std::move(joinservercallback);
  if (ServerNameText) ServerNameText->SetText(server.Name);
  if (ServerPlayersText)
    ServerPlayersText->SetText(std::to_string(server.PlayerCount) + "/" + std::to_string(server.MaxPlayers));
  // A room made by another client may lack these: its labels stay empty.
  if (ServerGameTypeText) ServerGameTypeText->SetText(RoomProps::AsText(server.Get(RoomProps::GameMode)));
  if (ServerMapNameText) ServerMapNameText->SetText(RoomProps::AsText(server.Get(RoomProps::Map)));
}

void ServerListItem::JoinServer() {
  if (joinServerCallback) joinServerCallback(Server);
}

}  // namespace sk
