// SimpleAds: set-up, the button and the menu reloads.
#include "economy/SimpleAds.h"

#include "economy/Inventory.h"
#include "platform/ads/AdSystem.h"
#include "platform/input/InputSystem.h"
#include "platform/ui/Button.h"

namespace sk {

// Keeps one ad helper alive across scene loads and ties it to the main menu's button. The first
// Created registers the singleton, starts the provider, gives the button to the listener and
// subscribes to sceneLoaded. Later loads of MainMenu find the new button by its remembered name
// and wire it again. A tap leads to ShowVideoForCase, which only starts a ready video; the case
// itself comes through the listener.
SKIRMISH_REGISTER(SimpleAds, Behaviour) {
  t.field("gameID_android", &SimpleAds::gameID_android);
  t.field("gameID_IOS", &SimpleAds::gameID_IOS);
  t.field("testMod", &SimpleAds::testMod);
  t.field("idCase", &SimpleAds::idCase);
  t.field("button_CaseAd", &SimpleAds::button_CaseAd);
  t.method("ShowVideoForCase", &SimpleAds::ShowVideoForCase);
  t.method("ShowSkipAd", &SimpleAds::ShowSkipAd);
}

SimpleAds* SimpleAds::instance() {
  Runtime* rt = Runtime::current();
  return rt ? rt->Singleton<SimpleAds>() : nullptr;
}

void SimpleAds::Created() {
  Runtime& rt = runtime();
  if (SimpleAds* existing = rt.Singleton<SimpleAds>(); existing && existing != this) {
    // A later main menu's copy: the first one serves the whole run (and re-attaches to this
    // menu's button when the scene has loaded).
    return;
  }
  rt.SetSingleton<SimpleAds>(this);
  // Tells Destroyed that this copy did the set-up; a later menu's copy leaves it false, so its end
  // touches neither the listener nor the singleton.
  m_isInstance = true;
  rt.DontDestroyOnLoad(entity());
  if (button_CaseAd) button_CaseAd->SetActive(false);

  AdProvider& ads = rt.Service<AdSystem>().provider();
  if (!ads.IsSupported()) return;  // no listener, no scene hook: the button stays hidden

  const RuntimePlatform platform = rt.Service<InputSystem>().platform();
  if (platform == RuntimePlatform::Android || IsEditorPlatform(platform)) {
    ads.Initialize(gameID_android, testMod);
  } else if (platform == RuntimePlatform::IPhonePlayer) {
    ads.Initialize(gameID_IOS, testMod);
  }

  Ads_CallBacks = std::make_unique<AdsCallBacks>(rt);
  Ads_CallBacks->caseId = idCase;
  Ads_CallBacks->button_caseAd = button_CaseAd;
  Ads_CallBacks->onceShowCaseAdsButton = true;
  // The provider gets a plain pointer while Ads_CallBacks keeps ownership, so Destroyed must
  // remove the listener before this object goes. The fields are set first so that the first
  // callback finds them filled.
  ads.AddListener(Ads_CallBacks.get());

  if (button_CaseAd) {
    nameCaseAdsToFind = button_CaseAd->name();
    // The first menu's button: its tap plays the video. (Wired here rather than by a content
    // binding, which in a reloaded menu would name that menu's discarded copy of this entity.)
    if (Button* button = button_CaseAd->GetComponent<Button>()) {
      button->clicked.Subscribe([this] { ShowVideoForCase(); });
    } else {
      rt.log().Error("SimpleAds: \"" + nameCaseAdsToFind + "\" has no Button");
    }
  } else {
    rt.log().Error("SimpleAds: button_CaseAd is not set");
  }
  m_sceneLoadedSubscription = rt.sceneLoaded.Subscribe([this](const SceneInfo& s) { CheckUpdateButtonCaseAds(s); });
  m_sceneSubscribed = true;
}

void SimpleAds::Destroyed() {
  if (!m_isInstance) return;
  Runtime& rt = runtime();
  // Stays false when ads are unsupported, because Created returned before subscribing;
  // Ads_CallBacks is null in that case too.
  if (m_sceneSubscribed) rt.sceneLoaded.Unsubscribe(m_sceneLoadedSubscription);
  if (Ads_CallBacks)
    if (AdSystem* system = rt.FindService<AdSystem>()) system->provider().RemoveListener(Ads_CallBacks.get());
  if (rt.Singleton<SimpleAds>() == this) rt.SetSingleton<SimpleAds>(nullptr);
}

void SimpleAds::ShowVideoForCase() {
  AdProvider& ads = runtime().Service<AdSystem>().provider();
  if (ads.IsReady(kRewardedPlacement)) ads.Show(kRewardedPlacement);
}

void SimpleAds::ShowSkipAd() {
  AdProvider& ads = runtime().Service<AdSystem>().provider();
  if (ads.IsReady(kSkippablePlacement)) ads.Show(kSkippablePlacement);
}

Entity* SimpleAds::FindCaseButton() const { return runtime().Find(nameCaseAdsToFind); }

void SimpleAds::CheckUpdateButtonCaseAds(const SceneInfo& scene) {
  if (scene.name != "MainMenu") return;
  // The first MainMenu load is the one whose button Created has already wired; wiring it again
  // would give one tap two handlers.
  if (isFirstTimeToUpdateCaseAdsButton) {
    isFirstTimeToUpdateCaseAdsButton = false;
    return;
  }
  UpdateCaseAds(FindCaseButton());
}

void SimpleAds::UpdateCaseAds(Entity* button_CaseAds) {
  if (!button_CaseAds) {
    runtime().log().Error("SimpleAds: the reloaded menu has no active button named \"" + nameCaseAdsToFind + "\"");
    return;
  }
  button_CaseAd = button_CaseAds;
  // The listener holds its own reference to the button, so both must move to the new menu's one.
  if (Ads_CallBacks) Ads_CallBacks->button_caseAd = button_CaseAds;
  if (Button* button = button_CaseAds->GetComponent<Button>()) {
    button->clicked.Subscribe([this] { ShowVideoForCase(); });
  } else {
    runtime().log().Error("SimpleAds: \"" + nameCaseAdsToFind + "\" has no Button");
  }
}

}  // namespace sk
