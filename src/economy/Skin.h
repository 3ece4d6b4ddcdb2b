// Skin: one entry of the skin catalogue (Inventory.skins). Its index in the catalogue is the
// skin id that the save file stores and that peers send each other with an equipped weapon,
// so every copy of the game carries the same catalogue in the same order.
#pragma once

#include <string>

#include "platform/engine/Assets.h"
#include "platform/engine/Entity.h"

namespace sk {

struct Skin {
  const Sprite* icon = nullptr;          // shown on tiles
  std::string name;                      // shown on tiles and roulette cells
  int weapoID = 0;                       // the weapon it dresses (index in GameManager.AllGameWeapons)
  const Texture* skinTexture = nullptr;  // put on the weapon's skinnable meshes
  int id = 0;                            // its index in the catalogue; set by code

  Skin CloneObject() const;

  static void Reflect(Fields<Skin>& f);
};

}  // namespace sk
