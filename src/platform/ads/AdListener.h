// AdListener: what a rewarded-video provider tells the game, always on the Runtime's thread
// between frames.
#pragma once

#include <string>

#include "platform/ads/ShowResult.h"

namespace sk {

class AdListener {
 public:
  virtual ~AdListener() = default;
  virtual void OnReady(const std::string& /*placement*/) {}
  virtual void OnError(const std::string& /*message*/) {}
  virtual void OnStarted(const std::string& /*placement*/) {}
  virtual void OnFinished(const std::string& /*placement*/, ShowResult /*result*/) {}
};

}  // namespace sk
