// AvatarIKGoal: the limbs an animator can pull towards a position and rotation in its IK pass.
#pragma once

#include "platform/engine/Entity.h"

namespace sk {

enum class AvatarIKGoal { LeftFoot, RightFoot, LeftHand, RightHand };
SKIRMISH_ENUM(AvatarIKGoal, "LeftFoot RightFoot LeftHand RightHand")
constexpr int kAvatarIKGoalCount = 4;

}  // namespace sk
