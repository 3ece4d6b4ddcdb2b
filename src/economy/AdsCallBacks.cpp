// AdsCallBacks: the provider's four notifications.
#include "economy/AdsCallBacks.h"

#include "economy/Inventory.h"
#include "economy/SimpleAds.h"
#include "platform/engine/Runtime.h"

namespace sk {

// Turns the ad provider's notifications into two effects: a ready rewarded placement shows the
// case button, and a rewarded video watched to the end adds case caseId to the Inventory. Errors
// and starts change nothing.
void AdsCallBacks::OnReady(const std::string& placement) {
  if (placement != SimpleAds::kRewardedPlacement || !onceShowCaseAdsButton) return;
  if (button_caseAd) button_caseAd->SetActive(true);
  onceShowCaseAdsButton = false;
}

void AdsCallBacks::OnError(const std::string& /*message*/) {}

void AdsCallBacks::OnStarted(const std::string& /*placement*/) {}

void AdsCallBacks::OnFinished(const std::string& placement, ShowResult result) {
  if (result != ShowResult::Finished || placement != SimpleAds::kRewardedPlacement) return;
  Runtime::Scope scope(m_runtime);
  if (Inventory* inventory = m_runtime.Singleton<Inventory>()) {
    // AddCase also saves once the inventory is loaded, and refreshes the inventory view if it is
    // showing.
    inventory->AddCase(caseId);
  } else {
    m_runtime.log().Error("AdsCallBacks: a video was watched for a case, but there is no Inventory to take it");
  }
}

}  // namespace sk
