// Trigger: a switchable object of the map, used once per match by anyone with the use key. Its
// use runs a GameManager call on every peer and marks it used everywhere, for later arrivals
// too: when the player who used it leaves (and the room forgets that player's stored calls),
// the master client stores the used state again.
#pragma once

#include <string>

#include "platform/engine/Behaviour.h"
#include "platform/net/client/NetCallbacks.h"

namespace sk {

class Trigger : public Behaviour, public NetCallbacks {
  SKIRMISH_COMPONENT(Trigger)
 public:
  std::string TriggerAction;  // a GameManager call taking one int, e.g. "SyncAmbientSoundNetwork"
  int TriggerIndex = 0;
  bool Triggered = false;
  std::string HintString;

  void TriggerInteractable();
  // "SyncInteractableState" reaches the object through GameManager (a named message).
  void SetTriggered(bool state);
  void PlayerDisconnected(NetPlayer* player) override;

 private:
  int m_usedBy = 0;  // the actor whose stored call marked it used
};

}  // namespace sk
