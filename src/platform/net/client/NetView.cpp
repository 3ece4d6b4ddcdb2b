// NetView: registration with the Runtime's NetClient and the forwarding of calls and transfers.
#include "platform/net/client/NetView.h"

#include "platform/engine/Runtime.h"
#include "platform/net/client/NetClient.h"

namespace sk {

SKIRMISH_REGISTER(NetView, Component) { t.field("ViewID", &NetView::ViewID); }

NetPlayer* NetView::Owner() const { return m_owner ? NetClient::Of(runtime()).FindPlayer(m_owner) : nullptr; }

bool NetView::IsMine() const { return NetClient::Of(runtime()).ViewIsMine(*this); }

bool NetView::SendCall(std::string_view method, MessageTarget target, std::vector<Value> args) {
  return NetClient::Of(runtime()).SendCall(*this, method, target, std::move(args));
}

void NetView::TransferOwnership(NetPlayer* newOwner) { TransferOwnership(newOwner ? newOwner->ActorNumber() : 0); }

void NetView::TransferOwnership(int actorNumber) { NetClient::Of(runtime()).TransferOwnership(*this, actorNumber); }

void NetView::Created() {
  // Scene views register themselves; instantiated ones are registered by NetClient once their ids are set.
  if (ViewID > 0 && m_viewId == 0) {
    if (ViewID >= net::kViewsPerActor) {
      runtime().log().Error("NetView on \"" + entity()->Path() + "\": scene ViewID " + std::to_string(ViewID) +
                            " is outside 1.." + std::to_string(net::kViewsPerActor - 1));
      return;
    }
    m_viewId = ViewID;
    NetClient::Of(runtime()).RegisterView(this);
  }
}

void NetView::Destroyed() {
  if (!m_registered) return;
  if (NetClient* client = runtime().FindService<NetClient>()) client->UnregisterView(this);
}

}  // namespace sk
