// NetPlayer's properties, team and score helpers, and the NetPlayer* argument of remote calls.
#include "platform/net/client/NetPlayer.h"

#include "platform/net/client/NetClient.h"

namespace sk {

// Answers questions about a player from two sources: the client for room membership and master
// status, and the player's own property table for team and score. Property writes go through the
// client, while reads scan the local table. GetTeam and GetScore turn a missing or wrongly typed
// entry into a default.
bool NetPlayer::IsMasterClient() const {
  return m_client->InRoom() && m_client->MasterClient() == this;
}

bool NetPlayer::SetNickName(const std::string& nickName) {
  if (!m_isLocal) {
    m_client->m_runtime.log().Error("NetPlayer::SetNickName: only the local player's nick name can be set (actor " +
                                    std::to_string(m_actor) + ")");
    return false;
  }
  return m_client->SetNickName(nickName);
}

const Value* NetPlayer::GetProperty(const std::string& key) const {
  // The returned pointer leads into m_properties, so read it before anything changes that table.
  for (const auto& p : m_properties)
    if (p.key == key) return &p.value;
  return nullptr;
}

bool NetPlayer::SetCustomProperties(const NetProperties& changes) {
  return m_client->SetPlayerProperties(*this, changes);
}

bool NetPlayer::AddCustomProperty(const std::string& key, int32_t delta,
                                  std::function<void(std::optional<int32_t>)> done) {
  return m_client->AddPlayerProperty(*this, key, delta, std::move(done));
}

Team NetPlayer::GetTeam() const {
  const Value* v = GetProperty(kTeamKey);
  // A value stored under the key with another type than a byte counts as no team.
  if (const uint8_t* b = v ? v->tryGet<uint8_t>() : nullptr) return static_cast<Team>(*b);
  return Team::none;
}

void NetPlayer::SetTeam(Team team) {
  // GetTeam reports none for an absent key, so setting none on a player without a team sends
  // nothing and leaves the key absent.
  if (!m_client->InRoom() || GetTeam() == team) return;
  SetCustomProperties({{kTeamKey, Value(static_cast<uint8_t>(team))}});
}

int NetPlayer::GetScore() const {
  const Value* v = GetProperty(kScoreKey);
  if (const int32_t* i = v ? v->tryGet<int32_t>() : nullptr) return *i;
  return 0;
}

void NetPlayer::SetScore(int score) { SetCustomProperties({{kScoreKey, Value(int32_t{score})}}); }

void NetPlayer::AddScore(int delta) { SetScore(GetScore() + delta); }

NetPlayer* ArgTraits<NetPlayer*>::From(const Value& v) {
  NetClient* client = NetClient::Current();
  const PlayerId* id = v.tryGet<PlayerId>();
  // Null also results when there is no current client or the value holds no PlayerId, so the
  // receiving method must test its argument.
  return client && id ? client->FindPlayer(id->actor) : nullptr;
}

}  // namespace sk
