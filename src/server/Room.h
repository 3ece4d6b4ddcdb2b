// Room: one room's state on the server: members in order of arrival, the master, properties, the views
// and their owners, the instantiations, and the cache of events replayed to later arrivals.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/net/protocol/Messages.h"
#include "platform/net/protocol/PropertyTable.h"
#include "platform/net/transport/TransportEvent.h"

namespace sk::server {

class Room {
 public:
  // The server's own record of a connection; a member points at its own, so relaying to a room
  // needs no lookup per member.
  struct Connection {};
  struct Member {
    int32_t actor = 0;
    net::PeerId peer = 0;
    Connection* connection = nullptr;  // set by the server; outlives the membership
    std::string nickName;
    net::Properties properties;
  };
  struct View {
    int32_t owner = 0;         // 0 = the room
    int32_t initialOwner = 0;  // as announced by the instantiation (late arrivals get corrections)
    int32_t rootViewId = 0;    // the instantiation's first view; 0 for a scene view
  };
  struct Instantiation {
    int32_t firstViewId = 0;
    uint8_t viewCount = 1;
    int32_t creator = 0;
    bool roomOwned = false;
  };
  struct CachedEvent {
    enum class Kind : uint8_t { Instantiation, Call };
    Kind kind = Kind::Call;
    int32_t viewId = 0;  // the call's view, or the instantiation's first view
    int32_t sender = 0;
    std::vector<uint8_t> frame;  // the encoded event, replayed as is
  };

  Room(std::string name, std::string appVersion) : m_name(std::move(name)), m_appVersion(std::move(appVersion)) {}

  const std::string& name() const { return m_name; }
  const std::string& appVersion() const { return m_appVersion; }

  // Members.
  Member& AddMember(net::PeerId peer, std::string nickName, net::Properties properties);
  void RemoveMember(int32_t actor);
  Member* FindMember(int32_t actor);
  const std::vector<Member>& members() const { return m_members; }
  std::vector<Member>& members() { return m_members; }
  // "No limit" still stops at what a JoinedRoom can list, and a room stops taking players before
  // actor numbers (never reused) would run past the view-id space.
  bool IsFull() const {
    const size_t limit = maxPlayers != 0 ? maxPlayers : net::kMaxPlayersListed;
    return m_members.size() >= limit || m_nextActor > net::kMaxActor;
  }
  int32_t master() const { return m_master; }
  void SetMaster(int32_t actor) { m_master = actor; }
  // The member after `leaving` in actor-number order (wrapping), or 0 when nobody is left.
  int32_t NextMasterAfter(int32_t leaving) const;

  // Properties (None removes a key; order of first write is kept for the lobby and for arrivals).
  static void Merge(net::Properties& table, const net::Properties& changes) { net::MergeProperties(table, changes); }
  static const Value* Find(const net::Properties& table, const std::string& key) {
    return net::FindProperty(table, key);
  }
  // Whether `table` stays within kMaxProperties keys and `maxBytes` encoded; `why` says how not.
  static bool Fits(const net::Properties& table, size_t maxBytes, std::string& why);
  net::Properties& properties() { return m_properties; }
  const net::Properties& properties() const { return m_properties; }
  net::RoomInfo Listing() const;

  // Views. Scene views (ids below kViewsPerActor) exist implicitly, owned by the room until transferred.
  View* FindView(int32_t viewId);
  int32_t OwnerOf(int32_t viewId);
  bool AddInstantiation(const Instantiation& inst);
  const Instantiation* FindInstantiation(int32_t firstViewId) const;
  void RemoveInstantiation(int32_t firstViewId);
  std::vector<int32_t> PlayerOwnedInstantiationsOf(int32_t creator) const;
  void SetOwner(int32_t viewId, int32_t owner);
  std::unordered_map<int32_t, View>& views() { return m_views; }
  const std::unordered_map<int32_t, View>& views() const { return m_views; }

  // The cache, bounded in events and in bytes: every later arrival is sent all of it.
  bool CacheTakes(size_t maxEvents, size_t maxBytes, size_t frameBytes) const {
    return m_cache.size() < maxEvents && m_cacheBytes + frameBytes <= maxBytes;
  }
  void Cache(CachedEvent event) {
    m_cacheBytes += event.frame.size();
    m_cache.push_back(std::move(event));
  }
  size_t cacheBytes() const { return m_cacheBytes; }
  void RemoveCachedCalls(int32_t viewId);
  void RemoveCachedEventsOfEntity(int32_t firstViewId, uint8_t viewCount);
  // A new level: every instantiation and stored call belonged to the old one.
  void ClearForNewLevel();
  const std::deque<CachedEvent>& cache() const { return m_cache; }

  uint8_t maxPlayers = 0;  // 0 = no limit
  bool isOpen = true;
  bool isVisible = true;
  std::vector<std::string> lobbyKeys;
  net::PropertyRules rules;  // who may change which key, as the creator declared
  std::string level;
  uint64_t createdOrder = 0;
  uint64_t createdUs = 0;  // the server's clock when it was created

 private:
  std::string m_name, m_appVersion;
  std::vector<Member> m_members;
  int32_t m_nextActor = 1;
  int32_t m_master = 0;
  net::Properties m_properties;
  std::unordered_map<int32_t, View> m_views;
  std::unordered_map<int32_t, Instantiation> m_instantiations;
  std::deque<CachedEvent> m_cache;
  size_t m_cacheBytes = 0;
  template <class Pred>
  void EraseCached(Pred pred);
};

}  // namespace sk::server
