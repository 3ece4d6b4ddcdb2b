// Case: one entry of the case catalogue (Inventory.cases): what it looks like, what it costs
// in the shop and what it may hold. Its index in the catalogue is the case id the save file
// stores.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "economy/ChanceCaseItem.h"
#include "platform/engine/Assets.h"
#include "platform/engine/Entity.h"

namespace sk {

struct Case {
  const Sprite* icon = nullptr;
  std::string name;
  int price = 0;
  std::vector<ChanceCaseItem> skins;  // ascending thresholds, the last at 99 or more
  int id = 0;                         // its index in the catalogue; set by code
  uint64_t entryKey = 0;              // which owned entry this copy is (set by the inventory; not content)

  // An owned copy: name, contents and icon; price and id are left 0 (the owner sets the id).
  Case CloneObject() const;

  static void Reflect(Fields<Case>& f);
};

}  // namespace sk
