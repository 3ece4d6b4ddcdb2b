// ServerListItem: one line of the main menu's server list — the room's name, players, mode and
// map — whose button joins that room through the callback the list gave it.
#pragma once

#include "platform/engine/Behaviour.h"
#include "platform/net/client/RoomListing.h"
#include "ui/JoinServerDelegate.h"

namespace sk {

class Text;

class ServerListItem : public Behaviour {
  SKIRMISH_COMPONENT(ServerListItem)
 public:
  RoomListing Server;
  JoinServerDelegate joinServerCallback;
  Ref<Text> ServerNameText;
  Ref<Text> ServerMapNameText;
  Ref<Text> ServerPlayersText;
  Ref<Text> ServerGameTypeText;

  void Setup(const RoomListing& server, JoinServerDelegate joinservercallback);
  void JoinServer();
};

}  // namespace sk
