// AdProvider: listener registration and notification fan-out.
#include "platform/ads/AdProvider.h"

#include <algorithm>

namespace sk {

void AdProvider::AddListener(AdListener* listener) {
  if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
    m_listeners.push_back(listener);
}

void AdProvider::RemoveListener(AdListener* listener) { std::erase(m_listeners, listener); }

template <class F>
void AdProvider::Each(F&& f) {
  // A listener may add or remove listeners while it is told; the removed ones hear no more.
  const auto snapshot = m_listeners;
  for (AdListener* l : snapshot)
    if (std::find(m_listeners.begin(), m_listeners.end(), l) != m_listeners.end()) f(*l);
}

void AdProvider::NotifyReady(const std::string& placement) {
  Each([&](AdListener& l) { l.OnReady(placement); });
}
void AdProvider::NotifyError(const std::string& message) {
  Each([&](AdListener& l) { l.OnError(message); });
}
void AdProvider::NotifyStarted(const std::string& placement) {
  Each([&](AdListener& l) { l.OnStarted(placement); });
}
void AdProvider::NotifyFinished(const std::string& placement, ShowResult result) {
  Each([&](AdListener& l) { l.OnFinished(placement, result); });
}

}  // namespace sk
