// TeamScoreProps: the room property keys of the two team scores.
#pragma once

namespace sk {

struct TeamScoreProps {
  static constexpr const char* TeamBlueScoreProp = "teambluescore";
  static constexpr const char* TeamRedScoreProp = "teamredscore";
};

}  // namespace sk
