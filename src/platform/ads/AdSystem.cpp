// AdSystem: owning and stepping the provider.
#include "platform/ads/AdSystem.h"

#include "platform/ads/LocalAdProvider.h"

namespace sk {

AdSystem::AdSystem(Runtime& runtime) : m_runtime(runtime), m_provider(std::make_unique<LocalAdProvider>()) {
  runtime.AddPhaseListener(FramePhase::Network, this);
  // Delays count from now, not from the Runtime's start.
  m_provider->Update(runtime.realtimeSinceStartup());
}

AdSystem::~AdSystem() = default;

void AdSystem::OnPhase(FramePhase phase) {
  if (phase == FramePhase::Network) m_provider->Update(m_runtime.realtimeSinceStartup());
}

LocalAdProvider* AdSystem::local() { return dynamic_cast<LocalAdProvider*>(m_provider.get()); }

void AdSystem::SetProvider(std::unique_ptr<AdProvider> provider) {
  if (!provider) return;
  m_provider = std::move(provider);
  m_provider->Update(m_runtime.realtimeSinceStartup());
}

}  // namespace sk
