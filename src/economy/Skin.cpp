// Skin's designer fields and copy.
#include "economy/Skin.h"

namespace sk {

// Binds a skin's designer fields and copies skins field by field, including id, which code sets
// and so is not bound.
void Skin::Reflect(Fields<Skin>& f) {
  f.field("icon", &Skin::icon)
      .field("name", &Skin::name)
      .field("weapoID", &Skin::weapoID)
      .field("skinTexture", &Skin::skinTexture);
}

Skin Skin::CloneObject() const {
  Skin copy;
  copy.name = name;
  copy.weapoID = weapoID;
  copy.icon = icon;
  copy.skinTexture = skinTexture;
  copy.id = id;
  return copy;
}

}  // namespace sk
