// Trigger: the use of a switchable object and its state for later arrivals.
#include "player/Trigger.h"

#include "match/GameManager.h"
#include "match/NetMessageCatalogue.h"
#include "platform/net/client/NetClient.h"

namespace sk {

// Using the object sends two buffered calls through the GameManager's network identity: the
// configured action, then the used state under this entity's name. TriggerInteractable leaves
// Triggered alone; SetTriggered changes it and notes whose call did so. PlayerDisconnected
// compares that actor with the one leaving.
SKIRMISH_REGISTER(Trigger, Behaviour) {
  t.field("TriggerAction", &Trigger::TriggerAction);
  t.field("TriggerIndex", &Trigger::TriggerIndex);
  t.field("Triggered", &Trigger::Triggered);
  t.field("HintString", &Trigger::HintString);
  t.method("TriggerInteractable", &Trigger::TriggerInteractable);
  t.method("SetTriggered", &Trigger::SetTriggered);
}

void Trigger::TriggerInteractable() {
  if (Triggered) return;
  GameManager* gm = runtime().Singleton<GameManager>();
  if (!gm || !gm->GameManagerNetView) {
    runtime().log().Error("Trigger \"" + entity()->Path() + "\": there is no GameManager network identity");
    return;
  }
  NetView* view = gm->GameManagerNetView.get();
  // The action is named by content: the catalogue refuses what it does not list or type.
  NetMessageCatalogue::Send(view, TriggerAction, MessageTarget::AllBuffered, {Value(TriggerIndex)});
  NetCalls::SyncInteractableState(view, MessageTarget::AllBuffered, entity()->name(), true);
}

void Trigger::SetTriggered(bool state) {
  Triggered = state;
  NetClient* net = runtime().FindService<NetClient>();
  // A false state leaves m_usedBy as it was; PlayerDisconnected tests Triggered first, so the old
  // number is not acted on.
  if (state && net) m_usedBy = net->CurrentCallSenderActor();
}

void Trigger::PlayerDisconnected(NetPlayer* player) {
  NetClient& net = NetClient::Of(runtime());
  // Just the master client goes on, so the room stores one new call instead of one per peer.
  if (!Triggered || !player || player->ActorNumber() != m_usedBy || !net.IsMasterClient()) return;
  GameManager* gm = runtime().Singleton<GameManager>();
  if (gm && gm->GameManagerNetView)
    NetCalls::SyncInteractableState(gm->GameManagerNetView.get(), MessageTarget::AllBuffered, entity()->name(), true);
}

}  // namespace sk
