// ChanceCaseItem's designer fields.
#include "economy/ChanceCaseItem.h"

namespace sk {

void ChanceCaseItem::Reflect(Fields<ChanceCaseItem>& f) {
  f.field("skinID", &ChanceCaseItem::skinID).field("chance", &ChanceCaseItem::chance);
}

}  // namespace sk
