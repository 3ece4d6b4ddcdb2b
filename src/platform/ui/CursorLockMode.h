// CursorLockMode: whether the mouse pointer is free, held at the centre of the window (for
// mouse look) or kept inside the window.
#pragma once

#include "platform/engine/Entity.h"

namespace sk {

enum class CursorLockMode { None, Locked, Confined };
SKIRMISH_ENUM(CursorLockMode, "None Locked Confined")

}  // namespace sk
