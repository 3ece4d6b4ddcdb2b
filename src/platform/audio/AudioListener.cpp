// AudioListener: telling the mixer which ears are active.
#include "platform/audio/AudioListener.h"

#include "platform/audio/AudioSystem.h"

namespace sk {

SKIRMISH_REGISTER(AudioListener, Behaviour) {}

void AudioListener::Activated() { runtime().Service<AudioSystem>().AddListener(this); }

void AudioListener::Deactivated() {
  if (auto* mixer = runtime().FindService<AudioSystem>()) mixer->RemoveListener(this);
}

}  // namespace sk
