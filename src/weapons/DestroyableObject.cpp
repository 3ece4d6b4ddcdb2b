// DestroyableObject: damage, the death effects and the master's removal.
#include "weapons/DestroyableObject.h"

#include "platform/audio/AudioSource.h"
#include "platform/engine/Runtime.h"
#include "platform/net/client/NetClient.h"

namespace sk {

SKIRMISH_REGISTER(DestroyableObject, Behaviour) {
  t.field("health", &DestroyableObject::health);
  t.field("playRandomDeathEffect", &DestroyableObject::playRandomDeathEffect);
  t.field("DeathEffect", &DestroyableObject::DeathEffect);
  t.field("AudioPlayer", &DestroyableObject::AudioPlayer);
  t.field("playdeathAudio", &DestroyableObject::playdeathAudio);
  t.field("mySource", &DestroyableObject::mySource);
  t.field("deathClip", &DestroyableObject::deathClip);
  t.field("maxDistanceToHearAudio", &DestroyableObject::maxDistanceToHearAudio);
  t.method("ApplyDamage", &DestroyableObject::ApplyDamage);
}

void DestroyableObject::ApplyDamage(int damage) {
  // Nothing heals a prop; and one already destroyed here waits for the master's removal.
  if (damage <= 0 || m_destroyed) return;
  health -= static_cast<float>(damage);
  // The test is strict: from 100, a hit of 100 leaves 0 and the prop still stands; a further hit
  // of 1 gives -1, which is set back to 0 and destroys it.
  if (health < 0) {
    health = 0;
    DestroyObject();
  }
}

void DestroyableObject::DestroyObject() {
  if (m_destroyed) return;
  // Set before any effect is made, so a repeated call returns at once and the effects are not made
  // twice.
  m_destroyed = true;
  Runtime& rt = runtime();
  const Vector3 position = transform()->position();
  const Quaternion rotation = transform()->rotation();
  const int effects = static_cast<int>(DeathEffect.size());
  if (playRandomDeathEffect) {
    // With no effects there is no index to draw, so the random pick is skipped.
    if (effects > 0) rt.Instantiate(DeathEffect[rt.random().Range(0, effects)], position, rotation);
  } else {
    for (const TemplateRef& effect : DeathEffect) rt.Instantiate(effect, position, rotation);
  }
  if (playdeathAudio && AudioPlayer) {
    Entity* player = rt.Instantiate(AudioPlayer, position, rotation);
    mySource = player ? player->GetComponent<AudioSource>() : nullptr;
    if (mySource && deathClip) {
      // Heard up to the source's maximum distance (the platform has no roll-off curve yet).
      mySource->spatialBlend = 1;
      mySource->maxDistance = maxDistanceToHearAudio;
      mySource->PlayOneShot(deathClip, 0.5f);
    } else {
      rt.log().Warning("DestroyableObject \"" + entity()->Path() + "\": its audio player has no source or clip");
    }
    // The audio player outlives this call by the length of the clip, so that the sound can finish;
    // without a clip the delay is 0.
    if (player) rt.Destroy(player, deathClip ? deathClip->length : 0);
  }
  RemoveFromRoom();
}

// Each peer gets here after its own effects, but only the master acts. The others keep m_destroyed
// set, which MasterClientSwitched reads if the master changes before the removal.
void DestroyableObject::RemoveFromRoom() {
  NetClient& net = NetClient::Of(runtime());
  if (net.IsMasterClient()) net.Destroy(entity());
}

void DestroyableObject::MasterClientSwitched(NetPlayer* /*newMaster*/) {
  // A peer that is not the new master may get this far too; the test in RemoveFromRoom stops it.
  if (m_destroyed) RemoveFromRoom();
}

}  // namespace sk
