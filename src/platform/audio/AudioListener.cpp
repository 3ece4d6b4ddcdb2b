// AudioListener: registration only; the mixer looks it up.
#include "platform/audio/AudioListener.h"

namespace sk {

SKIRMISH_REGISTER(AudioListener, Behaviour) {}

}  // namespace sk
