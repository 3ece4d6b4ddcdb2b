// AdsCallBacks: the listener SimpleAds registers with the rewarded-video provider. It shows the
// menu's case-for-video button the first time a rewarded video is ready, and adds one case to the
// inventory for every rewarded video watched to the end.
#pragma once

#include <string>

#include "platform/ads/AdListener.h"
#include "platform/engine/Entity.h"

namespace sk {

class Runtime;

class AdsCallBacks : public AdListener {
 public:
  explicit AdsCallBacks(Runtime& runtime) : m_runtime(runtime) {}

  int caseId = 0;
  Ref<Entity> button_caseAd;
  bool onceShowCaseAdsButton = true;

  void OnReady(const std::string& placement) override;
  void OnError(const std::string& message) override;
  void OnStarted(const std::string& placement) override;
  void OnFinished(const std::string& placement, ShowResult result) override;

 private:
  Runtime& m_runtime;
};

}  // namespace sk
