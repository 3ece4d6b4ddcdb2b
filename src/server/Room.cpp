// Room bookkeeping: members, master order, properties, views and the cache.
#include "server/Room.h"

#include <algorithm>

namespace sk::server {

// The returned reference points into the member vector: adding or removing a member can invalidate
// it.
Room::Member& Room::AddMember(net::PeerId peer, std::string nickName, net::Properties properties) {
  Member m;
  m.actor = m_nextActor++;  // never reused within the room
  m.peer = peer;
  m.nickName = std::move(nickName);
  Merge(m.properties, properties);
  m_members.push_back(std::move(m));
  // 0 means no master, so the first to arrive in an empty room takes the role.
  if (m_master == 0) m_master = m_members.back().actor;
  return m_members.back();
}

// Leaves m_master as it is: the caller picks the successor with NextMasterAfter and sets it.
void Room::RemoveMember(int32_t actor) {
  std::erase_if(m_members, [&](const Member& m) { return m.actor == actor; });
}

Room::Member* Room::FindMember(int32_t actor) {
  for (auto& m : m_members)
    if (m.actor == actor) return &m;
  return nullptr;
}

// With actors 2, 5 and 7, leaving 5 gives 7; leaving 7 finds nobody higher and wraps to 2. Works
// whether or not `leaving` has been removed yet.
int32_t Room::NextMasterAfter(int32_t leaving) const {
  int32_t best = 0, lowest = 0;
  for (const auto& m : m_members) {
    if (m.actor == leaving) continue;
    if (m.actor > leaving && (best == 0 || m.actor < best)) best = m.actor;
    if (lowest == 0 || m.actor < lowest) lowest = m.actor;
  }
  return best ? best : lowest;
}

bool Room::Fits(const net::Properties& table, size_t maxBytes, std::string& why) {
  if (table.size() > net::kMaxProperties) {
    why = "the table would hold " + std::to_string(table.size()) + " keys, over the limit of " +
          std::to_string(net::kMaxProperties);
    return false;
  }
  // The size is only known by encoding the table, so it is written to a scratch buffer and
  // measured.
  ByteWriter w;
  wire::Wire<net::Properties>::Write(w, table, 0);
  if (w.size() > maxBytes) {
    why = "the table would take " + std::to_string(w.size()) + " bytes, over the limit of " + std::to_string(maxBytes);
    return false;
  }
  return true;
}

net::RoomInfo Room::Listing() const {
  net::RoomInfo info;
  info.name = m_name;
  // The count travels in one byte; without the clamp 300 members would be listed as 44.
  info.playerCount = static_cast<uint8_t>(std::min<size_t>(m_members.size(), 255));
  info.maxPlayers = maxPlayers;
  info.isOpen = isOpen;
  // A hidden room is listed as removed.
  info.removed = !isVisible;
  for (const auto& key : lobbyKeys)
    if (const Value* v = Find(m_properties, key)) info.lobbyProperties.push_back({key, *v});
  return info;
}

Room::View* Room::FindView(int32_t viewId) {
  auto it = m_views.find(viewId);
  if (it != m_views.end()) return &it->second;
  // operator[] inserts a default View, owned by the room. A lookup can therefore grow m_views, so
  // don't call this while iterating over views().
  if (viewId > 0 && viewId < net::kViewsPerActor) return &m_views[viewId];  // a scene view, first mention
  return nullptr;
}

int32_t Room::OwnerOf(int32_t viewId) {
  View* v = FindView(viewId);
  return v ? v->owner : 0;
}

bool Room::AddInstantiation(const Instantiation& inst) {
  // Every id is checked before the first is written, so a refusal leaves the room unchanged.
  for (int i = 0; i < inst.viewCount; ++i)
    if (m_views.count(inst.firstViewId + i)) return false;
  const int32_t owner = inst.roomOwned ? 0 : inst.creator;
  // Both owners start equal; a later SetOwner changes only `owner`, and that difference tells
  // which views a new arrival must be corrected on.
  for (int i = 0; i < inst.viewCount; ++i) m_views[inst.firstViewId + i] = View{owner, owner, inst.firstViewId};
  m_instantiations[inst.firstViewId] = inst;
  return true;
}

const Room::Instantiation* Room::FindInstantiation(int32_t firstViewId) const {
  auto it = m_instantiations.find(firstViewId);
  return it == m_instantiations.end() ? nullptr : &it->second;
}

void Room::RemoveInstantiation(int32_t firstViewId) {
  auto it = m_instantiations.find(firstViewId);
  if (it == m_instantiations.end()) return;
  for (int i = 0; i < it->second.viewCount; ++i) m_views.erase(firstViewId + i);
  RemoveCachedEventsOfEntity(firstViewId, it->second.viewCount);
  // Erased last, because the steps above still read viewCount through `it`.
  m_instantiations.erase(it);
}

std::vector<int32_t> Room::PlayerOwnedInstantiationsOf(int32_t creator) const {
  std::vector<int32_t> out;
  for (const auto& [id, inst] : m_instantiations)
    if (inst.creator == creator && !inst.roomOwned) out.push_back(id);
  // The hash map's order is arbitrary; sorting gives callers a repeatable one.
  std::sort(out.begin(), out.end());
  return out;
}

void Room::SetOwner(int32_t viewId, int32_t owner) {
  if (View* v = FindView(viewId)) v->owner = owner;
}

template <class Pred>
void Room::EraseCached(Pred pred) {
  std::erase_if(m_cache, [&](const CachedEvent& e) {
    if (!pred(e)) return false;
    // Subtracted here, while the frame still exists, so that m_cacheBytes stays the sum of the
    // cached frames.
    m_cacheBytes -= e.frame.size();
    return true;
  });
}

void Room::RemoveCachedCalls(int32_t viewId) {
  EraseCached([&](const CachedEvent& e) { return e.kind == CachedEvent::Kind::Call && e.viewId == viewId; });
}

void Room::RemoveCachedEventsOfEntity(int32_t firstViewId, uint8_t viewCount) {
  // First view 1001 with 3 views covers 1001 to 1003: the stored calls on each, and the
  // instantiation event itself, which is filed under the first view.
  EraseCached([&](const CachedEvent& e) { return e.viewId >= firstViewId && e.viewId < firstViewId + viewCount; });
}

// Members, master and properties survive the change of level.
void Room::ClearForNewLevel() {
  m_cache.clear();
  m_cacheBytes = 0;
  m_instantiations.clear();
  // Scene views of the old level go too: the new level's scene views start owned by the room.
  m_views.clear();
}

}  // namespace sk::server
