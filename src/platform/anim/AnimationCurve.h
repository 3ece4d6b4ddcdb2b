// AnimationCurve: a designer-drawn curve of keys (time, value), straight between neighbouring
// keys and flat outside them: before the first key it reads the first key's value, after the
// last the last one's. Keys may be listed in any order; they are taken by time. A curve
// without keys reads 0 everywhere. Content: {"keys": [{"time": 0, "value": 0}, ...]}.
#pragma once

#include <vector>

#include "platform/engine/Entity.h"

namespace sk {

struct Keyframe {
  float time = 0;
  float value = 0;

  static void Reflect(Fields<Keyframe>& f);
};

struct AnimationCurve {
  std::vector<Keyframe> keys;

  float Evaluate(float time) const;
  // The key with the smallest time (the first key when several share it); a zero key when empty.
  Keyframe FirstKey() const;
  Keyframe LastKey() const;

  static void Reflect(Fields<AnimationCurve>& f);
};

}  // namespace sk
