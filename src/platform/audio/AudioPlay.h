// AudioPlay: one sound the headless mixer was asked to play — which clip, when, where, how
// loud, and from which entity.
#pragma once

#include <string>

#include "platform/core/Math.h"

namespace sk {

struct AudioPlay {
  std::string clip;
  double time = 0;       // game time it started
  Vector3 position;      // world position of the source
  float volume = 1;      // as played: source volume times the one-shot scale, 0 when muted
  float heardVolume = 1; // after distance at the active AudioListener (equal to volume without one)
  std::string source;    // the entity's name; empty for PlayClipAtPoint
  bool oneShot = false;
  bool loop = false;
  float spatialBlend = 0;  // 0: flat 2D, 1: fully positional
};

}  // namespace sk
