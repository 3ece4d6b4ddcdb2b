// Team: the platform's team byte (none = 0, red = 1, blue = 2, in the player property "team"),
// and the names the spawn buttons and the modes use for it.
#pragma once

#include <string_view>

#include "platform/engine/Entity.h"
#include "platform/net/client/Team.h"

namespace sk {

// "none", "red", "blue"; "" for any other byte.
const char* TeamName(Team team);
// The spawn buttons' names; false for anything else.
bool ParseTeam(std::string_view name, Team& out);

}  // namespace sk
