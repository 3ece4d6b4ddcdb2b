// The rewarded video on the local provider: the case-for-video button shown once a video is
// ready, a case for every video watched to the end and none otherwise, the button of a reloaded
// menu wired again, and an unsupported device that never shows it.
#include "EconomyKit.h"
#include "economy/SimpleAds.h"
#include "platform/ads/AdSystem.h"
#include "platform/ads/LocalAdProvider.h"
#include "platform/input/InputSystem.h"
#include "platform/ui/UiDriver.h"

using namespace sk;
using namespace sk::test;

namespace {

// Drives the rewarded video from a ready placement to a granted case, using a local provider whose
// results the tests queue in advance. The order matters: the platform is set before the menu
// loads, a placement must be ready before it is shown, and the result is queued before the show
// starts. SimpleAds outlives scene loads, so its button reference and its single listener are
// checked again after the menu reloads.
const std::string kCaseButton = "Canvas/CaseForVideoButton";

// Passed to Start as its hook, so the platform is already set when the menu loads.
void OnAndroid(Runtime& rt) { rt.Service<InputSystem>().SetPlatform(RuntimePlatform::Android); }

LocalAdProvider& Ads(Peer& p) { return *p.runtime->Service<AdSystem>().local(); }

// A missing button counts as not shown. activeSelf looks at the button's own flag only, so a
// hidden parent does not change the answer.
bool ButtonShown(Peer& p) {
  Entity* e = UiDriver::FindEntity(*p.runtime, kCaseButton);
  return e && e->activeSelf();
}

}  // namespace

TEST_F(EconomyScenario, AFinishedRewardedVideoGrantsExactlyOneCase) {
  Peer& a = Start("a", OnAndroid);
  Inventory& inv = Inv(a);
  SimpleAds& ads = *a.runtime->Singleton<SimpleAds>();
  EXPECT_TRUE(Ads(a).isInitialized());
  EXPECT_EQ(Ads(a).gameId(), ads.gameID_android);
  EXPECT_EQ(Ads(a).testMode(), ads.testMod);
  EXPECT_FALSE(ButtonShown(a)) << "hidden until a video is ready";
  // Called directly because the button is still hidden and a player could not tap it.
  On(a, [&] { ads.ShowVideoForCase(); });
  EXPECT_EQ(Ads(a).showCount(), 0) << "not ready: nothing happens";

  ASSERT_TRUE(SettleUntil([&] { return ButtonShown(a); }, 120));

  // Each way a video can end, and what it is worth.
  struct Row {
    const char* placement;
    ShowResult result;
    // The number of cases this one video adds, not a total: it is compared with before +
    // casesAfter.
    std::size_t casesAfter;
  };
  std::size_t before = 0;
  // Just one combination pays: the rewarded placement watched to the end. Finishing the plain
  // "video" placement earns nothing.
  for (const Row& row : {Row{"rewardedVideo", ShowResult::Skipped, 0}, Row{"rewardedVideo", ShowResult::Failed, 0},
                         Row{"video", ShowResult::Finished, 0}, Row{"rewardedVideo", ShowResult::Finished, 1}}) {
    SCOPED_TRACE(std::string(row.placement) + " " + std::to_string(int(row.result)));
    ASSERT_TRUE(SettleUntil([&] { return Ads(a).IsReady(row.placement); }, 300));
    Ads(a).QueueResult(row.result);
    if (std::string(row.placement) == "video") {
      On(a, [&] { ads.ShowSkipAd(); });
    } else {
      Tap(a, UiDriver::FindEntity(*a.runtime, kCaseButton));
    }
    ASSERT_TRUE(Ads(a).isShowing());
    ASSERT_TRUE(SettleUntil([&] { return !Ads(a).isShowing(); }, 400));
    // One more step after the video closes, so that a granted case is in the inventory before it
    // is counted.
    Settle(1);
    EXPECT_EQ(inv.casesInInventory.size(), before + row.casesAfter);
    before = inv.casesInInventory.size();
  }
  ASSERT_EQ(inv.casesInInventory.size(), 1u);
  EXPECT_EQ(inv.casesInInventory[0].id, ads.idCase);
  EXPECT_EQ(Read(SaveFile("a")), "{\"cases\":[" + std::to_string(ads.idCase) +
                                     "],\"skins\":[],\"allowedSkins\":[],\"money\":0}")
      << "a case from a video is saved at once";

  // Later ready notifications do not show a button the player's menu hid again.
  On(a, [&] { UiDriver::FindEntity(*a.runtime, kCaseButton)->SetActive(false); });
  // Waits for the next video to become ready, the moment at which the button could wrongly
  // reappear.
  ASSERT_TRUE(SettleUntil([&] { return Ads(a).IsReady("rewardedVideo"); }, 300));
  Settle(2);
  EXPECT_FALSE(ButtonShown(a));
}

TEST_F(EconomyScenario, EveryLaterMenuWiresItsOwnCaseButton) {
  Peer& a = Start("a", OnAndroid);
  Inventory& inv = Inv(a);
  ASSERT_TRUE(SettleUntil([&] { return Ads(a).IsReady("rewardedVideo"); }, 120));
  // Start already made the first visit, so counting begins at 2 and visit - 1 cases are expected:
  // one after visit 2, two after visit 3.
  for (int visit = 2; visit <= 3; ++visit) {
    SCOPED_TRACE(visit);
    On(a, [&] { a.runtime->LoadScene("Icon_Workshop"); });
    Settle(2);
    On(a, [&] { a.runtime->LoadScene("MainMenu"); });
    Settle(2);
    Entity* button = UiDriver::FindEntity(*a.runtime, kCaseButton);
    ASSERT_TRUE(button && button->activeInHierarchy()) << "the reloaded menu shows its own button";
    EXPECT_EQ(a.runtime->Singleton<SimpleAds>()->button_CaseAd.get(), button);
    ASSERT_TRUE(SettleUntil([&] { return Ads(a).IsReady("rewardedVideo"); }, 400));
    // Comparing with the count before the tap would expose a button wired twice, which could start
    // more than one show.
    const int shows = Ads(a).showCount();
    Tap(a, button);
    EXPECT_EQ(Ads(a).showCount(), shows + 1) << "one tap, one video";
    ASSERT_TRUE(SettleUntil([&] { return !Ads(a).isShowing(); }, 400));
    Settle(1);
    EXPECT_EQ(inv.casesInInventory.size(), static_cast<std::size_t>(visit - 1));
  }
  EXPECT_EQ(Ads(a).listenerCount(), 1u) << "one listener for the whole run";
}

TEST_F(EconomyScenario, AnUnsupportedDeviceNeverOffersTheVideo) {
  // Android is set here as well, so the missing support is the only difference from the first
  // test.
  Peer& a = Start("a", [](Runtime& rt) {
    OnAndroid(rt);
    rt.Service<AdSystem>().local()->options().supported = false;
  });
  // Longer than the 120 the first test allows for the button to appear, so its absence here is not
  // just a matter of waiting.
  Settle(200);
  EXPECT_FALSE(ButtonShown(a));
  EXPECT_EQ(Ads(a).listenerCount(), 0u);
  EXPECT_FALSE(Ads(a).isInitialized());
}
