// AnimationCurve: evaluation with clamping at both ends.
#include "platform/anim/AnimationCurve.h"

#include <cmath>

namespace sk {

// Reads a value off a list of keys that need not be sorted, by scanning it on each call. Evaluate
// clamps to FirstKey and LastKey, then blends linearly between the two keys around the time.
void Keyframe::Reflect(Fields<Keyframe>& f) { f.field("time", &Keyframe::time).field("value", &Keyframe::value); }

void AnimationCurve::Reflect(Fields<AnimationCurve>& f) { f.field("keys", &AnimationCurve::keys); }

Keyframe AnimationCurve::FirstKey() const {
  Keyframe best;
  bool found = false;
  for (const Keyframe& k : keys)
    if (!found || k.time < best.time) {
      best = k;
      found = true;
    }
  return best;
}

// With `>=` the key listed last wins a shared time, where FirstKey keeps the one listed first.
Keyframe AnimationCurve::LastKey() const {
  Keyframe best;
  bool found = false;
  for (const Keyframe& k : keys)
    if (!found || k.time >= best.time) {
      best = k;
      found = true;
    }
  return best;
}

float AnimationCurve::Evaluate(float time) const {
  if (keys.empty()) return 0;
  const Keyframe first = FirstKey(), last = LastKey();
  // NaN fails every comparison below, so it is caught here and reads as the first value.
  if (std::isnan(time) || time <= first.time) return first.value;
  if (time >= last.time) return last.value;
  // The nearest key at or before `time` and the nearest after it (the curve is short: a scan).
  const Keyframe* before = nullptr;
  const Keyframe* after = nullptr;
  for (const Keyframe& k : keys) {
    // Keys sharing a time make a step: with (0,0), (1,2), (1,5), (2,5) the curve climbs towards 2
    // and reads 5 at time 1.
    if (k.time <= time && (!before || k.time >= before->time)) before = &k;
    if (k.time > time && (!after || k.time < after->time)) after = &k;
  }
  if (!before) return first.value;
  if (!after) return last.value;
  const float span = after->time - before->time;
  // With keys (0,0) and (2,10), time 0.5 gives t = 0.25 and the result 2.5.
  const float t = span > 0 ? (time - before->time) / span : 0;
  return before->value + (after->value - before->value) * t;
}

}  // namespace sk
