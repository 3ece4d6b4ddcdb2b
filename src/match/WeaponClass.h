// WeaponClass: the class of a catalogue weapon (designer data; no operation reads it).
#pragma once

#include <cstdint>

#include "platform/engine/Entity.h"

namespace sk {

enum class WeaponClass : int32_t {
  Rifle = 0,
  Sniper = 1,
  LightMachine = 2,
  Shotgun = 3,
  Launcher = 4,
  SubMachine = 5,
  Pistol = 6,
  Special = 7,
};
SKIRMISH_ENUM(WeaponClass, "Rifle Sniper LightMachine Shotgun Launcher SubMachine Pistol Special")

// "Rifle", "Pistol", ...; "" for a value outside the enumeration.
const char* WeaponClassName(WeaponClass c);

}  // namespace sk
