// NetPlayer: the client's record of one player of the room (or of the local player outside a room):
// nick name, actor number, custom properties, local and master flags, and a slot for an entity.
// The team and score helpers live here too ("team" as a byte, "score" as an int).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/engine/Entity.h"
#include "platform/engine/Object.h"
#include "platform/engine/TypeInfo.h"
#include "platform/net/client/RoomListing.h"
#include "platform/net/client/Team.h"

namespace sk {

class NetClient;

class NetPlayer {
 public:
  NetPlayer(NetClient& client, int actor, std::string nickName, bool isLocal)
      : m_client(&client), m_actor(actor), m_nickName(std::move(nickName)), m_isLocal(isLocal) {}

  int ActorNumber() const { return m_actor; }
  const std::string& NickName() const { return m_nickName; }
  // Only the local player's nick can be set; it reaches the others when in a room.
  bool SetNickName(const std::string& nickName);
  bool IsLocal() const { return m_isLocal; }
  bool IsMasterClient() const;

  const NetProperties& CustomProperties() const { return m_properties; }
  const Value* GetProperty(const std::string& key) const;
  // Writes to every peer of the room (this copy changes at once; no compare-and-set). Outside a room
  // only the local player can be written; its table is carried into the next room it enters.
  bool SetCustomProperties(const NetProperties& changes);
  // Adds `delta` to an integer key of this player on the server (NetClient::AddPlayerProperty).
  bool AddCustomProperty(const std::string& key, int32_t delta,
                         std::function<void(std::optional<int32_t>)> done = {});

  // The player property keys of the side and the score.
  static constexpr const char* kTeamKey = "team";
  static constexpr const char* kScoreKey = "score";
  // "team": none when absent. SetTeam writes only when the value changes and the client is in a room.
  Team GetTeam() const;
  void SetTeam(Team team);
  // "score": 0 when absent.
  int GetScore() const;
  void SetScore(int score);
  void AddScore(int delta);

  // Any entity the game hangs on the player (its soldier); empty once that entity is gone.
  Ref<Entity> TagObject;

 private:
  friend class NetClient;
  NetClient* m_client;
  int m_actor;
  std::string m_nickName;
  bool m_isLocal;
  NetProperties m_properties;
};

// Remote-call parameters of type NetPlayer* arrive as an actor number and are resolved to the
// receiver's own record of that player (nullptr when the player is not, or no longer, in the room).
template <>
struct ArgTraits<NetPlayer*> {
  static constexpr ValueType kType = ValueType::Player;
  static NetPlayer* From(const Value& v);
};

}  // namespace sk
