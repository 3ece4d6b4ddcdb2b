// MapSettings: one playable map. MapName is the scene name, the room property "map" and the
// text shown as the current map.
#pragma once

#include <string>

#include "platform/engine/Entity.h"

namespace sk {

struct MapSettings {
  std::string MapName;
  const Sprite* MapLoadImage = nullptr;  // the main menu's preview
  bool AllowVehicles = false;            // the Test mode spawns vehicles here

  static void Reflect(Fields<MapSettings>& f);
  bool operator==(const MapSettings&) const = default;
};

}  // namespace sk
