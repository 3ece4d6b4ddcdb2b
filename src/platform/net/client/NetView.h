// NetView: the network identity of one entity: its view id, owner (a player or the room), remote calls
// by method name, ownership transfer and the state stream of the entity's NetStateSerializer
// components. Scene views carry a fixed designer "ViewID" (1..999) that every peer shares;
// instantiated views get theirs from NetClient::Instantiate.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/net/client/NetPlayer.h"
#include "platform/net/protocol/Messages.h"

namespace sk {

using net::MessageTarget;

// How a call argument becomes a typed value.
inline Value ToNetValue(const Value& v) { return v; }
inline Value ToNetValue(NetPlayer* p) { return Value(PlayerId{p ? p->ActorNumber() : 0}); }
inline Value ToNetValue(const NetPlayer* p) { return Value(PlayerId{p ? p->ActorNumber() : 0}); }
inline Value ToNetValue(const char* s) { return Value(std::string(s)); }
template <class T>
Value ToNetValue(const T& v) {
  if constexpr (std::is_enum_v<T>)
    return Value(static_cast<std::underlying_type_t<T>>(v));
  else
    return Value(v);
}

class NetView : public Component {
  SKIRMISH_COMPONENT(NetView)
 public:
  // Designer field: the fixed id of a scene view (0 on templates).
  int ViewID = 0;

  int viewId() const { return m_viewId; }
  // 0 = the room.
  int OwnerActorNumber() const { return m_owner; }
  NetPlayer* Owner() const;
  int CreatorActorNumber() const { return m_creator; }
  bool IsSceneView() const { return m_viewId > 0 && m_viewId < net::kViewsPerActor; }
  bool IsRoomView() const { return m_owner == 0; }
  // Owned by the local player; room views count as the master client's.
  bool IsMine() const;

  // Runs `method` on the components of this entity on the peers of `target`. With All and AllBuffered
  // (and MasterClient on the master) this peer runs it before RPC returns. False when the call was not
  // sent (not in a room, or past the protocol's bounds); then it did not run here either.
  template <class... A>
  bool RPC(std::string_view method, MessageTarget target, const A&... args) {
    return SendCall(method, target, std::vector<Value>{ToNetValue(args)...});
  }
  bool SendCall(std::string_view method, MessageTarget target, std::vector<Value> args);

  // Gives the view to a player (nullptr = the room). Changes this copy at once; the server checks the
  // rules (docs/net-protocol.md) and puts it back if the transfer was not allowed.
  void TransferOwnership(NetPlayer* newOwner);
  void TransferOwnership(int actorNumber);

  void Created() override;
  void Destroyed() override;

 private:
  friend class NetClient;
  int m_viewId = 0;
  int m_owner = 0;
  int m_creator = 0;
  int m_firstViewId = 0;        // the instantiation this view belongs to (0 for a scene view)
  bool m_roomObject = false;    // instantiated as a room object
  uint16_t m_lastSequence = 0;  // newest state update applied (its low 16 bits), if any
  bool m_haveSequence = false;
  bool m_registered = false;
};

}  // namespace sk
