// ShowResult: how a shown video ended — watched to the end, skipped, or failed to play.
#pragma once

#include "platform/engine/Entity.h"

namespace sk {

enum class ShowResult { Failed, Skipped, Finished };
SKIRMISH_ENUM(ShowResult, "Failed Skipped Finished")

}  // namespace sk
