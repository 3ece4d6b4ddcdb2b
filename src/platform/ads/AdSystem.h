// AdSystem: the rewarded-video provider of one Runtime (a LocalAdProvider unless another is
// plugged in), advanced on the Runtime's unscaled clock at the start of every frame so its
// notifications arrive between frames like network events.
#pragma once

#include <memory>

#include "platform/ads/AdProvider.h"
#include "platform/engine/Runtime.h"

namespace sk {

class LocalAdProvider;

class AdSystem : public RuntimeService {
 public:
  explicit AdSystem(Runtime& runtime);
  ~AdSystem() override;
  void OnPhase(FramePhase phase) override;

  AdProvider& provider() { return *m_provider; }
  // The built-in provider; nullptr once another was plugged in.
  LocalAdProvider* local();
  void SetProvider(std::unique_ptr<AdProvider> provider);

 private:
  Runtime& m_runtime;
  std::unique_ptr<AdProvider> m_provider;
};

}  // namespace sk
