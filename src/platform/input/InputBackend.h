// InputBackend: a source of input actions, asked once at the start of every frame. The
// scripted timeline is one; the window's event pump will be another.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/input/InputAction.h"

namespace sk {

struct InputFrameInfo {
  int64_t frame = 0;      // the Runtime's frame count (the first Step is frame 1)
  double realTime = 0;    // unscaled seconds since start, at this frame
};

class InputBackend {
 public:
  virtual ~InputBackend() = default;
  // Appends this frame's actions in the order they happened.
  virtual void Collect(const InputFrameInfo& frame, std::vector<InputAction>& out) = 0;
};

}  // namespace sk
