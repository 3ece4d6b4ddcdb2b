// AdProvider: a rewarded-video service as the game sees it — is it supported here,
// initialise with a game id and a test flag, is a placement ready, show one — and the fan-out
// of its notifications to registered listeners. A real ad network plugs in by implementing
// this; LocalAdProvider is the one that ships.
//
// Listeners are not owned: one that goes away must remove itself first.
#pragma once

#include <string>
#include <vector>

#include "platform/ads/AdListener.h"

namespace sk {

class AdProvider {
 public:
  virtual ~AdProvider() = default;

  virtual bool IsSupported() const = 0;
  virtual void Initialize(const std::string& gameId, bool testMode) = 0;
  virtual bool isInitialized() const = 0;
  virtual bool IsReady(const std::string& placement) const = 0;
  virtual void Show(const std::string& placement) = 0;
  // Called between frames with the Runtime's unscaled clock; notifications go out from here.
  virtual void Update(double now) = 0;

  void AddListener(AdListener* listener);
  void RemoveListener(AdListener* listener);
  std::size_t listenerCount() const { return m_listeners.size(); }

 protected:
  void NotifyReady(const std::string& placement);
  void NotifyError(const std::string& message);
  void NotifyStarted(const std::string& placement);
  void NotifyFinished(const std::string& placement, ShowResult result);

 private:
  template <class F>
  void Each(F&& f);
  std::vector<AdListener*> m_listeners;
};

}  // namespace sk
