// WeaponClass names, read from the same table content files use.
#include "match/WeaponClass.h"

namespace sk {

const char* WeaponClassName(WeaponClass c) {
  const std::string* name = SkirmishEnumTable(static_cast<WeaponClass*>(nullptr)).NameOf(static_cast<int>(c));
  return name ? name->c_str() : "";
}

}  // namespace sk
