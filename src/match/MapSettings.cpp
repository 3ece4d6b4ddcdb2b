// MapSettings' designer fields.
#include "match/MapSettings.h"

namespace sk {

// Registers each member under its own name; a new designer field needs another `.field` call.
void MapSettings::Reflect(Fields<MapSettings>& f) {
  f.field("MapName", &MapSettings::MapName)
      .field("MapLoadImage", &MapSettings::MapLoadImage)
      .field("AllowVehicles", &MapSettings::AllowVehicles);
}

}  // namespace sk
