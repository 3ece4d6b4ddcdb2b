// SimpleAds: the rewarded video for a case. It sets up the platform's video provider, shows the
// menu's case-for-video button once a rewarded video is ready, plays the video when the button
// is tapped, and (through its listener) adds the configured case when the video was watched to
// the end. It lives for the whole run beside the inventory and re-attaches itself to the button
// of every later main menu.
#pragma once

#include <memory>
#include <string>

#include "economy/AdsCallBacks.h"
#include "platform/engine/Behaviour.h"
#include "platform/engine/Entity.h"
#include "platform/engine/Event.h"
#include "platform/engine/Runtime.h"

namespace sk {

class SimpleAds : public Behaviour {
  SKIRMISH_COMPONENT(SimpleAds)
 public:
  static constexpr const char* kRewardedPlacement = "rewardedVideo";
  static constexpr const char* kSkippablePlacement = "video";

  static SimpleAds* instance();

  std::string gameID_android;
  std::string gameID_IOS;
  bool testMod = false;
  int idCase = 0;
  Ref<Entity> button_CaseAd;

  std::unique_ptr<AdsCallBacks> Ads_CallBacks;
  bool isFirstTimeToUpdateCaseAdsButton = true;
  std::string nameCaseAdsToFind;

  void Created() override;
  void Destroyed() override;

  void ShowVideoForCase();
  void ShowSkipAd();
  Entity* FindCaseButton() const;
  void CheckUpdateButtonCaseAds(const SceneInfo& scene);
  void UpdateCaseAds(Entity* button_CaseAds);

 private:
  bool m_isInstance = false;
  bool m_sceneSubscribed = false;
  Event<const SceneInfo&>::Id m_sceneLoadedSubscription = 0;
};

}  // namespace sk
