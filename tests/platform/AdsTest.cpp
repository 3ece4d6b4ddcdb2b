// Rewarded video: the local provider's ready / started / finished sequence on the Runtime's
// clock, scripted results, refusals, and an unsupported device.
#include <gtest/gtest.h>

#include "PlatformFixture.h"
#include "platform/ads/AdSystem.h"
#include "platform/ads/LocalAdProvider.h"

namespace sk {
namespace {

// Notifications as lines, with the frame they arrived in.
struct RecordingListener : AdListener {
  Runtime* rt = nullptr;
  std::vector<std::string> lines;
  // The count is read when the line is added, so it shows the frame of delivery, not the frame of
  // the call that caused it.
  void Add(const std::string& s) { lines.push_back(std::to_string(rt->frameCount()) + " " + s); }
  void OnReady(const std::string& p) override { Add("ready " + p); }
  void OnError(const std::string& m) override { Add("error " + m); }
  void OnStarted(const std::string& p) override { Add("started " + p); }
  void OnFinished(const std::string& p, ShowResult r) override {
    // The null pointer is there only for its type, which picks the name table of ShowResult.
    Add("finished " + p + " " + *SkirmishEnumTable(static_cast<ShowResult*>(nullptr)).NameOf(static_cast<int>(r)));
  }
};

class AdsTest : public test::PlatformTest {
 protected:
  void SetUp() override {
    // Must be set before any notification, because Add reads the frame count through it.
    listener.rt = &rt();
    // At 60 frames a second the 0.5 s ready delay is 30 frames and the 1 s video is 60; the frame
    // numbers expected below follow from these.
    ads().local()->options() = {true, 0.5f, 1.0f, {"rewardedVideo"}};
    ads().provider().AddListener(&listener);
  }
  // The provider was given a pointer to a member of this fixture, and that member is destroyed
  // before the base fixture is, so it is taken off the list first.
  void TearDown() override { ads().provider().RemoveListener(&listener); }
  AdSystem& ads() { return rt().Service<AdSystem>(); }
  // Empties the list as it returns it, so a check sees only what arrived since the previous one.
  std::vector<std::string> Take() { return std::exchange(listener.lines, {}); }
  RecordingListener listener;
};

TEST_F(AdsTest, PlacementIsReadyAfterTheDelayThenStartsFinishesAndLoadsAgain) {
  Steps(6);  // delays count from initialisation, not from the start
  AdProvider& ads = this->ads().provider();
  ASSERT_TRUE(ads.IsSupported());
  ads.Initialize("1234", true);
  EXPECT_TRUE(this->ads().local()->testMode());
  // Frame 35, one short of the 30 frames that started at frame 6.
  Steps(29);
  EXPECT_FALSE(ads.IsReady("rewardedVideo"));
  Steps(1);
  EXPECT_EQ(Take(), (std::vector<std::string>{"36 ready rewardedVideo"}));
  EXPECT_TRUE(ads.IsReady("rewardedVideo"));
  ads.Show("rewardedVideo");
  EXPECT_FALSE(ads.IsReady("rewardedVideo"));
  Steps(60);
  // Show was called in frame 36: the start is told one frame later, and the end comes at 36 + 60 =
  // 96.
  EXPECT_EQ(Take(), (std::vector<std::string>{"37 started rewardedVideo", "96 finished rewardedVideo Finished"}));
  Steps(30);
  // The next load begins when the video ends: 96 + 30 = 126.
  EXPECT_EQ(Take(), (std::vector<std::string>{"126 ready rewardedVideo"}));
}

TEST_F(AdsTest, ScriptedResultsComeInOrderThenFinished) {
  auto* local = ads().local();
  local->options().readyDelay = 0;
  local->QueueResult(ShowResult::Skipped);
  local->QueueResult(ShowResult::Failed);
  ads().provider().Initialize("1234", false);
  std::vector<std::string> results;
  for (int i = 0; i < 3; ++i) {
    // With no delay one step is enough to make the placement ready, both after Initialize and
    // after each finished video.
    Steps(1);
    ads().provider().Show("rewardedVideo");
    Steps(60);
    // The search is case-sensitive, so lower-case "finished" matches the event and not the result.
    // The last word is the result: "96 finished rewardedVideo Finished" gives "Finished".
    for (auto& l : Take())
      if (l.find("finished") != std::string::npos) results.push_back(l.substr(l.rfind(' ') + 1));
  }
  EXPECT_EQ(results, (std::vector<std::string>{"Skipped", "Failed", "Finished"}));
  EXPECT_EQ(local->showCount(), 3);
}

TEST_F(AdsTest, ShowingWhatIsNotReadyReportsAnErrorAndAFailedResult) {
  AdProvider& ads = this->ads().provider();
  ads.Show("rewardedVideo");  // not initialised
  ads.Initialize("", false);  // refused
  // Calls made in frame 0 are reported during this step, which is why their lines carry frame 1:
  // two for the refused Show and one for the empty id.
  Steps(1);
  ads.Initialize("1234", false);
  ads.Show("rewardedVideo");  // still loading
  ads.Show("banner");         // unknown
  Steps(1);
  const auto lines = Take();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_NE(lines[0].find("error Show \"rewardedVideo\": not initialised"), std::string::npos);
  EXPECT_EQ(lines[1], "1 finished rewardedVideo Failed");
  EXPECT_NE(lines[2].find("error Initialize: the game id is empty"), std::string::npos);
  EXPECT_NE(lines[3].find("not ready"), std::string::npos);
  EXPECT_EQ(lines[4], "2 finished rewardedVideo Failed");
  EXPECT_NE(lines[5].find("no placement \"banner\""), std::string::npos);
  EXPECT_EQ(lines[6], "2 finished banner Failed");
}

TEST_F(AdsTest, UnsupportedProviderNeverInitialisesOrNotifies) {
  ads().local()->options().supported = false;
  EXPECT_FALSE(ads().provider().IsSupported());
  ads().provider().Initialize("1234", true);
  // 120 frames are 2 s, four times the ready delay.
  Steps(120);
  EXPECT_FALSE(ads().provider().isInitialized());
  EXPECT_FALSE(ads().provider().IsReady("rewardedVideo"));
  EXPECT_TRUE(Take().empty());
}

TEST_F(AdsTest, ListenerRemovedDuringANotificationHearsNoMore) {
  struct Quitter : AdListener {
    AdProvider* ads = nullptr;
    int heard = 0;
    void OnReady(const std::string&) override {
      ++heard;
      // Removes itself while the provider is still notifying. Both placements become ready after
      // the same delay, so a second call would raise heard to 2.
      ads->RemoveListener(this);
    }
  } quitter;
  quitter.ads = &ads().provider();
  ads().local()->options().placements = {"rewardedVideo", "video"};
  ads().provider().AddListener(&quitter);
  ads().provider().Initialize("1234", false);
  Steps(40);
  EXPECT_EQ(quitter.heard, 1);
  EXPECT_EQ(Take().size(), 2u);  // the other listener heard both
}

}  // namespace
}  // namespace sk
