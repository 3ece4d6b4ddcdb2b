// Weapon: one entry of the weapon catalogue (GameManager.AllGameWeapons). Its index in the
// catalogue is the weapon id every other piece uses: loadout, gun-game order, skins and the
// third-person weapon call.
#pragma once

#include <string>

#include "match/WeaponClass.h"
#include "platform/engine/Entity.h"

namespace sk {

struct Weapon {
  std::string WeaponName;
  WeaponClass WeaponType = WeaponClass::Rifle;
  TemplateRef FirstPersonTemplate;   // instantiated under the soldier's weapon holder
  TemplateRef ThirdPersonTemplate;   // the model other players see
  const Sprite* WeaponIcon = nullptr;
  std::string WeaponDesc;

  static void Reflect(Fields<Weapon>& f);
};

}  // namespace sk
