// PlayerKillsDeathsProps: the player property keys of kills and deaths.
#pragma once

namespace sk {

struct PlayerKillsDeathsProps {
  static constexpr const char* PlayerKillProp = "kills";
  static constexpr const char* PlayerDeathProp = "deaths";
};

}  // namespace sk
