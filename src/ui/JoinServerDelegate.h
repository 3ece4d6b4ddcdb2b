// JoinServerDelegate: what a server list entry calls when it is chosen — one listed room in,
// nothing out.
#pragma once

#include <functional>

#include "platform/net/client/RoomListing.h"

namespace sk {

using JoinServerDelegate = std::function<void(const RoomListing&)>;

}  // namespace sk
