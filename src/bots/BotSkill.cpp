// BotSkill: the five levels and the --skill text.
#include "bots/BotSkill.h"

#include <algorithm>
#include <charconv>

namespace sk {

BotSkill BotSkill::ForLevel(int level) {
  // Levels outside 1 to 5 take the nearest row, so 0 plays as 1 and 9 as 5; this also keeps the
  // table index in range.
  level = std::clamp(level, 1, 5);
  struct Row {
    float reaction, error, correction, tracking, strafe, crouch, cone;
  };
  static constexpr Row kLevels[5] = {
      {0.90f, 10.0f, 3.0f, 160, 0.10f, 0.05f, 4.0f},   //
      {0.70f, 9.0f, 3.4f, 200, 0.25f, 0.15f, 3.2f},   //
      {0.50f, 7.0f, 3.9f, 250, 0.45f, 0.25f, 2.5f},   //
      {0.35f, 4.5f, 4.6f, 310, 0.65f, 0.35f, 1.8f},   //
      {0.22f, 2.5f, 6.0f, 380, 0.85f, 0.45f, 1.2f},   //
  };
  const Row& r = kLevels[level - 1];
  BotSkill s;
  s.level = level;
  s.reactionTime = r.reaction;
  s.aimError = r.error;
  s.aimCorrection = r.correction;
  s.trackingSpeed = r.tracking;
  s.strafeChance = r.strafe;
  s.crouchChance = r.crouch;
  s.fireCone = r.cone;
  return s;
}

namespace {
// The number must fill the whole text, so an empty string, "3x" and " 3" all fail. `out` may be
// overwritten even when the result is false.
bool ParseLevel(std::string_view text, int& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && out >= 1 && out <= 5;
}
}  // namespace

bool BotSkillRange::Parse(std::string_view text, std::string& error) {
  const auto dash = text.find('-');
  int lo = 0, hi = 0;
  // A single level sets both ends: "3" becomes 3 to 3. "4-2" fails on the order, and "-3" on the
  // empty text before the dash.
  const bool ok = dash == std::string_view::npos
                      ? ParseLevel(text, lo) && (hi = lo, true)
                      : ParseLevel(text.substr(0, dash), lo) && ParseLevel(text.substr(dash + 1), hi) && lo <= hi;
  if (!ok) {
    error = "a skill is a level 1..5 or a range such as 2-4, not \"" + std::string(text) + "\"";
    return false;
  }
  low = lo;
  high = hi;
  return true;
}

int BotSkillRange::LevelFor(int index, int count) const {
  if (count <= 1 || low == high) return low;
  const int span = high - low + 1;
  // Multiplying before dividing spreads the levels evenly in rising order: 2-4 over five bots
  // gives 2, 2, 3, 3, 4. An index past `count` starts over.
  return low + (index % count) * span / count;
}

std::string BotSkillRange::Describe() const {
  return low == high ? std::to_string(low) : std::to_string(low) + "-" + std::to_string(high);
}

}  // namespace sk
