// Case's designer fields and copy.
#include "economy/Case.h"

namespace sk {

void Case::Reflect(Fields<Case>& f) {
  f.field("icon", &Case::icon).field("name", &Case::name).field("price", &Case::price).field("skins", &Case::skins);
}

Case Case::CloneObject() const {
  Case copy;
  copy.name = name;
  copy.skins = skins;
  copy.icon = icon;
  return copy;
}

}  // namespace sk
