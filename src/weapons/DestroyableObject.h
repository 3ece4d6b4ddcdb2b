// DestroyableObject: a networked prop with health. Bullets, pellets and knife attacks send it
// "ApplyDamage" on every peer; when its health falls below zero each peer shows its death
// effects and sound once, and the master client removes it from the room (a master that takes
// over from one who left before doing so removes it then).
#pragma once

#include <vector>

#include "platform/engine/Assets.h"
#include "platform/engine/Behaviour.h"
#include "platform/engine/Entity.h"
#include "platform/net/client/NetCallbacks.h"

namespace sk {

class AudioSource;

class DestroyableObject : public Behaviour, public NetCallbacks {
  SKIRMISH_COMPONENT(DestroyableObject)
 public:
  float health = 100;
  bool playRandomDeathEffect = false;
  std::vector<TemplateRef> DeathEffect;
  TemplateRef AudioPlayer;
  bool playdeathAudio = false;
  Ref<AudioSource> mySource;
  const AudioClip* deathClip = nullptr;
  float maxDistanceToHearAudio = 100;

  void ApplyDamage(int damage);
  void DestroyObject();
  bool destroyed() const { return m_destroyed; }

  void MasterClientSwitched(NetPlayer* newMaster) override;

 private:
  void RemoveFromRoom();
  bool m_destroyed = false;
};

}  // namespace sk
