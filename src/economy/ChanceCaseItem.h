// ChanceCaseItem: one possible content of a case — a skin of the skin catalogue and its
// cumulative threshold (0 to 100): a draw r in 0..99 takes the first entry of the case whose
// threshold is at or above r.
#pragma once

#include "platform/engine/Entity.h"

namespace sk {

struct ChanceCaseItem {
  int skinID = 0;
  float chance = 0;

  static void Reflect(Fields<ChanceCaseItem>& f);
};

}  // namespace sk
