// Weapon's designer fields.
#include "match/Weapon.h"

namespace sk {

// Lists the six members under strings spelled like their names; a member added to Weapon needs its
// own entry here.
void Weapon::Reflect(Fields<Weapon>& f) {
  f.field("WeaponName", &Weapon::WeaponName)
      .field("WeaponType", &Weapon::WeaponType)
      .field("FirstPersonTemplate", &Weapon::FirstPersonTemplate)
      .field("ThirdPersonTemplate", &Weapon::ThirdPersonTemplate)
      .field("WeaponIcon", &Weapon::WeaponIcon)
      .field("WeaponDesc", &Weapon::WeaponDesc);
}

}  // namespace sk
