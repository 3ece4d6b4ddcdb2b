// Resolution: a display mode — width and height in pixels and the refresh rate in hertz.
#pragma once

#include <string>

namespace sk {

struct Resolution {
  int width = 0;
  int height = 0;
  int refreshRate = 60;
  bool operator==(const Resolution&) const = default;
  // "1920 x 1080 @ 60Hz"
  std::string ToString() const {
    return std::to_string(width) + " x " + std::to_string(height) + " @ " + std::to_string(refreshRate) + "Hz";
  }
};

}  // namespace sk
