// BotSkill: how well a bot plays, from level 1 (a beginner) to 5 (a sharp regular): how long it
// takes to react to an enemy it sees, how far off its first aim is and how fast it corrects it,
// how fast it turns to follow a target, and how often it strafes and crouches in a fight.
// BotSkillRange is what `--skill` takes: one level ("3") or a range ("1-5") spread over the bots.
#pragma once

#include <string>
#include <string_view>

namespace sk {

struct BotSkill {
  int level = 3;
  float reactionTime = 0.5f;   // seconds from first sight to turning on the target
  float aimError = 7.0f;       // degrees off the target when it turns on it
  float aimCorrection = 3.9f;  // per second: the error shrinks by e^-(rate * t)
  float trackingSpeed = 250;   // degrees per second it turns at most
  float strafeChance = 0.45f;  // per second of fighting: a change of strafe direction
  float crouchChance = 0.25f;  // per fight: it fights crouched
  float fireCone = 2.5f;       // degrees off target (beyond the target's size) it still fires

  static BotSkill ForLevel(int level);  // clamped to 1..5
};

struct BotSkillRange {
  int low = 3, high = 3;
  // "3" or "1-5" (levels 1..5, low <= high); false with `error` otherwise.
  bool Parse(std::string_view text, std::string& error);
  // The level of bot `index` of `count`: spread evenly from low to high.
  int LevelFor(int index, int count) const;
  std::string Describe() const;
};

}  // namespace sk
