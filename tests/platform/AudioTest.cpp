// Audio: what the recording mixer keeps of each play, source timing (length, pitch, loop,
// pause, one-shots), play-on-awake, heard volume at the listener, and particle effects.
#include <gtest/gtest.h>

#include "PlatformFixture.h"
#include "platform/audio/AudioListener.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/ParticleEffect.h"
#include "platform/engine/ContentLibrary.h"

namespace sk {
namespace {

class AudioTest : public test::PlatformTest {
 protected:
  // Ann stands 6 m along X with a fade range from 1 m to 11 m, which puts her halfway through it
  // from the origin. Truck starts inactive and leaves playOnAwake at its default, so only
  // activating it makes a sound.
  void SetUp() override {
    WriteContent("assets.json", R"({"audio": [{"name": "Shot", "length": 0.5}, {"name": "Click", "length": 0.1},
                                              {"name": "Engine", "length": 2}]})");
    WriteContent("scenes/Range.json", R"({"name": "Range", "entities": [
      {"name": "Ann", "position": [6, 0, 0], "components": [{"type": "AudioSource", "fields": {
          "clip": "Shot", "volume": 0.8, "playOnAwake": false, "spatialBlend": 1, "minDistance": 1, "maxDistance": 11}}]},
      {"name": "Truck", "active": false, "components": [{"type": "AudioSource", "fields": {"clip": "Engine", "loop": true}}]},
      {"name": "Smoke", "components": [{"type": "ParticleEffect", "fields": {"duration": 0.25, "playOnAwake": false}}]}]})");
    ASSERT_TRUE(rt().LoadScene("Range"));
    ASSERT_EQ(rt().lastContentError(), "");
    ann = rt().Find("Ann")->GetComponent<AudioSource>();
    mixer = &rt().Service<AudioSystem>();
  }
  AudioSource* ann = nullptr;
  AudioSystem* mixer = nullptr;
};

TEST_F(AudioTest, PlayIsRecordedWithClipTimePlaceVolumeAndSource) {
  // Six frames make 0.1 s, so the recorded time differs from a clock still at zero.
  Steps(6);
  ann->Play();
  ASSERT_EQ(mixer->played().size(), 1u);
  const AudioPlay& p = mixer->played().back();
  EXPECT_EQ(p.clip, "Shot");
  EXPECT_NEAR(p.time, 0.1, 1e-6);
  EXPECT_EQ(p.position, Vector3(6, 0, 0));
  EXPECT_FLOAT_EQ(p.volume, 0.8f);
  EXPECT_EQ(p.source, "Ann");
  EXPECT_FALSE(p.oneShot);
  EXPECT_FLOAT_EQ(p.heardVolume, 0.8f);  // no listener yet
  EXPECT_EQ(AudioSystem::Describe(p), "0.100 Shot from Ann at (6, 0, 0) volume 0.8");
}

TEST_F(AudioTest, SourcePlaysForTheClipLengthOverPitchAndLoopsUntilStopped) {
  ann->Play();
  Steps(29);
  EXPECT_TRUE(ann->isPlaying());
  Steps(1);  // 0.5 s
  EXPECT_FALSE(ann->isPlaying());
  ann->pitch = 2;
  ann->Play();
  // At double pitch the 0.5 s clip is over in 0.25 s, or 15 frames.
  Steps(15);
  EXPECT_FALSE(ann->isPlaying());
  ann->pitch = 1;
  ann->loop = true;
  ann->Play();
  // More than three times the length of the clip, so only looping can keep it playing.
  Steps(100);
  EXPECT_TRUE(ann->isPlaying());
  ann->Stop();
  EXPECT_FALSE(ann->isPlaying());
}

TEST_F(AudioTest, PauseHoldsTheClipsRemainingTime) {
  ann->Play();
  Steps(12);
  ann->Pause();
  EXPECT_FALSE(ann->isPlaying());
  // The pause is longer than the whole clip. With 12 of 30 frames played, 18 remain, and they are
  // used up only by the 17 + 1 steps after UnPause.
  Steps(60);
  ann->UnPause();
  Steps(17);
  EXPECT_TRUE(ann->isPlaying());
  Steps(1);
  EXPECT_FALSE(ann->isPlaying());
}

TEST_F(AudioTest, OneShotIsRecordedScaledAndLeavesIsPlayingAlone) {
  // The cast checks nothing at run time, so the kind "audio" and the type AudioClip have to agree.
  const auto* click = static_cast<const AudioClip*>(rt().content().FindAsset("audio", "Click"));
  ASSERT_NE(click, nullptr);
  ann->PlayOneShot(click, 0.5f);
  // isPlaying follows the source's own clip; a one-shot runs beside it.
  EXPECT_FALSE(ann->isPlaying());
  ASSERT_NE(mixer->Last("Click"), nullptr);
  // The scale multiplies the source's volume: 0.8 * 0.5 = 0.4.
  EXPECT_FLOAT_EQ(mixer->Last("Click")->volume, 0.4f);
  EXPECT_TRUE(mixer->Last("Click")->oneShot);
  ann->mute = true;
  ann->PlayOneShot(click);
  // A muted play is still recorded, at volume 0, so it counts in the total of 2 below.
  EXPECT_EQ(mixer->Last()->volume, 0);
  EXPECT_EQ(mixer->Count("Click", "Ann"), 2);
  ann->PlayOneShot(nullptr);  // nothing, no crash
  EXPECT_EQ(mixer->totalPlayed(), 2u);
}

TEST_F(AudioTest, PlayOnAwakeStartsOnEveryActivationAndDeactivationStops) {
  Entity* t = nullptr;  // inactive, so Find cannot see it
  for (Entity* e : rt().AllEntities())
    if (e->name() == "Truck") t = e;
  ASSERT_NE(t, nullptr);
  // Loading an inactive entity must not count as an awakening.
  EXPECT_EQ(mixer->Count("Engine"), 0);
  t->SetActive(true);
  EXPECT_TRUE(t->GetComponent<AudioSource>()->isPlaying());
  t->SetActive(false);
  EXPECT_FALSE(t->GetComponent<AudioSource>()->isPlaying());
  t->SetActive(true);
  // One play for each activation, not just for the first.
  EXPECT_EQ(mixer->Count("Engine"), 2);
  EXPECT_TRUE(mixer->Last()->loop);
}

TEST_F(AudioTest, AnInactiveOrDisabledSourceIsSilent) {
  const auto* click = static_cast<const AudioClip*>(rt().content().FindAsset("audio", "Click"));
  struct Case {
    const char* how;
    bool entityActive, enabled;
  };
  const Case cases[] = {{"entity inactive", false, true}, {"source disabled", true, false}};
  for (const Case& c : cases) {
    ann->SetEnabled(c.enabled);
    ann->entity()->SetActive(c.entityActive);
    ann->Play();
    ann->PlayOneShot(click);
    EXPECT_FALSE(ann->isPlaying()) << c.how;
    EXPECT_EQ(mixer->totalPlayed(), 0u) << c.how;
    // Both switches go back on so that the next case turns off only its own. Ann has playOnAwake
    // off, so this starts nothing.
    ann->SetEnabled(true);
    ann->entity()->SetActive(true);
  }
  EXPECT_TRUE(rt().log().Contains(LogLevel::Warning, "AudioSource \"Ann\"")) << rt().log().Dump();
  // Refused plays leave nothing behind: once active and enabled, the source plays normally and is
  // the first to be recorded.
  ann->Play();
  EXPECT_EQ(mixer->totalPlayed(), 1u);
}

TEST_F(AudioTest, PositionalSoundIsHeardQuieterWithDistanceFromTheListener) {
  rt().CreateEntity("Camera")->AddComponent<AudioListener>();
  ann->Play();  // 6 m away, fading from 1 m to 11 m: half
  // The fade is linear: (11 - 6) / (11 - 1) = 0.5, times the volume 0.8 gives 0.4.
  EXPECT_NEAR(mixer->Last()->heardVolume, 0.4f, 1e-5);
  ann->spatialBlend = 0.5f;
  ann->Play();
  // A blend of 0.5 lies midway between the unfaded 1 and the faded 0.5, hence the 0.75.
  EXPECT_NEAR(mixer->Last()->heardVolume, 0.8f * 0.75f, 1e-5);
  ann->transform()->SetPosition({0, 30, 0});
  ann->spatialBlend = 1;
  ann->Play();
  // 30 m is beyond the maximum of 11 m, so nothing is heard, yet the play is still recorded.
  EXPECT_EQ(mixer->Last()->heardVolume, 0);
  mixer->PlayClipAtPoint(nullptr, {});  // nothing
  EXPECT_EQ(mixer->played().size(), 3u);
  rt().Find("Camera")->SetActive(false);  // no ears: heard as played
  ann->Play();
  // Ann is still 30 m away; with no active listener the distance does not matter.
  EXPECT_FLOAT_EQ(mixer->Last()->heardVolume, 0.8f);
}

TEST_F(AudioTest, ParticleEffectPlaysForItsDuration) {
  auto* smoke = rt().Find("Smoke")->GetComponent<ParticleEffect>();
  EXPECT_FALSE(smoke->isPlaying());
  smoke->Play();
  // The effect's 0.25 s are 15 frames, so this stops one short.
  Steps(14);
  EXPECT_TRUE(smoke->isPlaying());
  Steps(1);
  EXPECT_FALSE(smoke->isPlaying());
  smoke->loop = true;
  smoke->Play();
  Steps(100);
  EXPECT_TRUE(smoke->isPlaying());
  smoke->Stop();
  EXPECT_FALSE(smoke->isPlaying());
  // Rounds of a looping effect do not count: only the two calls to Play do.
  EXPECT_EQ(smoke->playCount(), 2);
}

}  // namespace
}  // namespace sk
