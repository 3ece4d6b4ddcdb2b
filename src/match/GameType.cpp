// GameType's designer fields.
#include "match/GameType.h"

namespace sk {

void GameType::Reflect(Fields<GameType>& f) {
  f.field("GameTypeFullName", &GameType::GameTypeFullName)
      .field("GameTypeLoadName", &GameType::GameTypeLoadName)
      .field("GameTypeBehaviour", &GameType::GameTypeBehaviour)
      .field("TimeLimitEnabled", &GameType::TimeLimitEnabled)
      .field("ScoreLimitEnabled", &GameType::ScoreLimitEnabled);
}

}  // namespace sk
