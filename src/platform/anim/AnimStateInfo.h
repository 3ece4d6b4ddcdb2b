// AnimStateInfo: what AnimStateEntered / AnimStateExited and the state queries report about an
// animator state — its name, layer, clip length and how far it has played.
#pragma once

#include <string>
#include <string_view>

namespace sk {

struct AnimStateInfo {
  std::string name;
  int layer = 0;
  float length = 0;          // seconds of one cycle
  float normalizedTime = 0;  // cycles played (1 = one full cycle)
  bool loop = false;

  bool IsName(std::string_view n) const { return name == n; }
};

}  // namespace sk
