// The window's input and audio backends without a window: SDL events become the input layer's
// actions, and the mixer plays the content's sound files at the volume the game hears them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/TempDir.h"
#include "platform/audio/AudioListener.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/window/SdlAudioBackend.h"
#include "platform/engine/ContentLibrary.h"
#include "platform/engine/Runtime.h"
#include "platform/input/window/SdlInputBackend.h"

namespace sk {
namespace {

// Empties the backend's queue into a fresh vector, so a test that calls this after each step sees
// only the actions of that step.
std::vector<InputAction> Collect(SdlInputBackend& backend, double time = 0) {
  std::vector<InputAction> out;
  backend.Collect({1, time}, out);
  return out;
}

// The event starts zeroed and only the scancode is filled in, so the layout-dependent `sym` stays
// 0. The backend has to tell keys apart by scancode for these tests to pass.
SDL_Event Key(Uint32 type, SDL_Scancode code, bool repeat = false) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.scancode = code;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

TEST(SdlInputBackendTest, KeysMapToTheGamesKeyCodes) {
  // The last row is a key the game has no code for. It must come back as None, and further down
  // the same key must queue nothing.
  const std::pair<SDL_Scancode, KeyCode> table[] = {
      {SDL_SCANCODE_W, KeyCode::W},         {SDL_SCANCODE_1, KeyCode::Alpha1},      {SDL_SCANCODE_0, KeyCode::Alpha0},
      {SDL_SCANCODE_F2, KeyCode::F2},       {SDL_SCANCODE_ESCAPE, KeyCode::Escape}, {SDL_SCANCODE_LSHIFT, KeyCode::LeftShift},
      {SDL_SCANCODE_KP_ENTER, KeyCode::KeypadEnter}, {SDL_SCANCODE_TAB, KeyCode::Tab}, {SDL_SCANCODE_KP_7, KeyCode::Keypad7},
      {SDL_SCANCODE_PRINTSCREEN, KeyCode::None}};
  for (auto [code, key] : table) EXPECT_EQ(SdlInputBackend::KeyFor(code), key) << SDL_GetScancodeName(code);

  SdlInputBackend backend;
  backend.Handle(Key(SDL_KEYDOWN, SDL_SCANCODE_W));
  backend.Handle(Key(SDL_KEYDOWN, SDL_SCANCODE_W, true));  // auto-repeat: no second press
  backend.Handle(Key(SDL_KEYUP, SDL_SCANCODE_W));
  backend.Handle(Key(SDL_KEYDOWN, SDL_SCANCODE_PRINTSCREEN));  // unknown to the game: nothing
  backend.Handle(Key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE));
  backend.Handle(Key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, true));  // erasing repeats
  // Typed characters arrive as their own event, apart from key presses. SDL keeps them in a fixed
  // array inside the event, so the copy is bounded by that array's size.
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::snprintf(text.text.text, sizeof text.text.text, "%s", "Zoë");
  backend.Handle(text);
  const auto actions = Collect(backend);
  // The nine events give six actions: W down, W up, then "\b" and the Backspace key for the first
  // press, "\b" alone for its repeat, and the typed text. The checks below rely on this order,
  // erasing text before its key, and the count is asserted first because they index into the
  // vector.
  ASSERT_EQ(actions.size(), 6u);
  EXPECT_EQ(actions[0].kind, InputAction::Kind::KeyDown);
  EXPECT_EQ(actions[1].kind, InputAction::Kind::KeyUp);
  EXPECT_EQ(actions[2].text, "\b");
  EXPECT_EQ(actions[3].key, KeyCode::Backspace);
  EXPECT_EQ(actions[4].text, "\b");
  EXPECT_EQ(actions[5].text, "Zoë");
  EXPECT_TRUE(Collect(backend).empty()) << "each action is handed over once";
}

TEST(SdlInputBackendTest, TheMouseReportsPositionsWhenFreeAndOnlyMotionWhenLocked) {
  SdlInputBackend backend;
  // The height is needed to turn SDL's top-down y into the game's bottom-up y: 720 - 20 = 700.
  backend.SetScreen(1280, 720);
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.x = 100, move.motion.y = 20, move.motion.xrel = 5, move.motion.yrel = 3;
  backend.Handle(move);
  SDL_Event click{};
  click.type = SDL_MOUSEBUTTONDOWN;
  click.button.button = SDL_BUTTON_RIGHT;
  click.button.x = 100, click.button.y = 20;
  backend.Handle(click);
  auto actions = Collect(backend);
  // One action comes from the move and two from the click, with the button's key last.
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[0].kind, InputAction::Kind::MouseMove);
  EXPECT_EQ(actions[0].position, Vector2(100, 700)) << "the origin moves to the bottom left";
  EXPECT_EQ(actions[2].key, KeyCode::Mouse1);

  // The same two events are sent again, so only the lock can explain the difference: the move now
  // reports xrel and yrel with y negated, (5, 3) becoming (5, -3), and the click gives its key
  // alone.
  backend.SetPointerLocked(true);
  backend.Handle(move);
  backend.Handle(click);
  // A finger's emulated mouse events are left out: the touch reports it.
  SDL_Event fingerMouse = move;
  fingerMouse.motion.which = SDL_TOUCH_MOUSEID;
  backend.Handle(fingerMouse);
  actions = Collect(backend);
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].kind, InputAction::Kind::MouseDelta);
  EXPECT_EQ(actions[0].position, Vector2(5, -3)) << "up is positive";
  EXPECT_EQ(actions[1].key, KeyCode::Mouse1);
}

TEST(SdlInputBackendTest, FingersGetTheLowestFreeIdAndWindowPixels) {
  SdlInputBackend backend;
  // SDL gives finger positions as fractions of the window with y downwards. Here (0.5, 0.2)
  // becomes x = 0.5 * 1000 = 500 and y = (1 - 0.2) * 500 = 400.
  backend.SetScreen(1000, 500);
  auto finger = [&](Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x, e.tfinger.y = y;
    backend.Handle(e);
  };
  finger(SDL_FINGERDOWN, 900, 0.5f, 0.2f);
  finger(SDL_FINGERDOWN, 901, 0.1f, 0.9f);
  // Lifting finger 900 frees id 0 while 901 still holds id 1, so the next finger shows whether the
  // lowest free id is reused or a new one is counted up.
  finger(SDL_FINGERUP, 900, 0.5f, 0.2f);
  finger(SDL_FINGERDOWN, 902, 0.3f, 0.3f);  // takes the freed id 0
  finger(SDL_FINGERMOTION, 777, 0.3f, 0.3f);  // never went down: ignored
  const auto a = Collect(backend);
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0].kind, InputAction::Kind::TouchBegin);
  EXPECT_EQ(a[0].pointerId, 0);
  EXPECT_EQ(a[0].position, Vector2(500, 400));
  EXPECT_EQ(a[1].pointerId, 1);
  EXPECT_EQ(a[2].kind, InputAction::Kind::TouchEnd);
  EXPECT_EQ(a[3].pointerId, 0);
}

TEST(SdlInputBackendTest, ControllerButtonsPressTheKeysOfTheDefaultMapping) {
  SdlInputBackend backend;
  SDL_Event b{};
  b.type = SDL_CONTROLLERBUTTONDOWN;
  const std::pair<SDL_GameControllerButton, KeyCode> table[] = {
      {SDL_CONTROLLER_BUTTON_A, KeyCode::Space}, {SDL_CONTROLLER_BUTTON_START, KeyCode::Escape},
      {SDL_CONTROLLER_BUTTON_LEFTSTICK, KeyCode::LeftShift}, {SDL_CONTROLLER_BUTTON_Y, KeyCode::Alpha1}};
  for (auto [button, key] : table) {
    b.cbutton.button = static_cast<Uint8>(button);
    backend.Handle(b);
    // Collecting inside the loop keeps each button's action apart, so a press that queued nothing
    // or too much fails at its own row.
    const auto a = Collect(backend);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].key, key);
  }
}

// The mixer on SDL's dummy driver; the test mixes by hand.
class SdlAudioBackendTest : public testing::Test {
 protected:
  SdlAudioBackendTest() {
    RuntimeOptions o;
    o.settingsDir = m_dir / "settings";
    o.dataDir = m_dir / "data";
    m_runtime = std::make_unique<Runtime>(o);
    // The mixer takes a reference to the runtime, so the runtime has to exist first.
    m_mixer = std::make_unique<SdlAudioBackend>(*m_runtime, false);
  }
  // The loudest sample of the next tenth of a second, left and right.
  std::pair<float, float> Peak() {
    // Samples are interleaved, left then right, so the buffer holds two floats per frame while Mix
    // is given the number of frames. A rate of 48000 would mean 9600 floats and 4800 frames.
    std::vector<float> out(2 * SdlAudioBackend::kRate / 10);
    m_mixer->Mix(out.data(), static_cast<int>(out.size() / 2));
    float l = 0, r = 0;
    for (std::size_t i = 0; i < out.size(); i += 2) l = std::max(l, std::fabs(out[i])), r = std::max(r, std::fabs(out[i + 1]));
    return {l, r};
  }
  AudioSource* Source(const std::string& name, Vector3 at, float blend) {
    Runtime::Scope scope(*m_runtime);
    Entity* e = m_runtime->CreateEntity(name);
    e->transform()->SetPosition(at);
    auto* s = e->AddComponent<AudioSource>();
    // Nothing may sound until a test plays it, or the peaks and voice counts would include it.
    s->playOnAwake = false;
    s->spatialBlend = blend;
    s->minDistance = 1;
    s->maxDistance = 50;
    return s;
  }
  // The cast is unchecked, so the name must belong to an audio asset. A failed lookup stays null,
  // which the caller has to test for.
  const AudioClip* Clip(const char* name) {
    return static_cast<const AudioClip*>(m_runtime->content().FindAsset("audio", name));
  }

  // Members are destroyed in reverse order: the mixer goes before the runtime it refers to, and
  // the runtime before the directory its settings and data paths lie in.
  test::TempDir m_dir;
  std::unique_ptr<Runtime> m_runtime;
  std::unique_ptr<SdlAudioBackend> m_mixer;
};

TEST_F(SdlAudioBackendTest, SoundsPlayFromTheirFilesQuieterFarAwayAndPannedToTheirSide) {
  Runtime::Scope scope(*m_runtime);
  Entity* ears = m_runtime->CreateEntity("Ears");
  ears->AddComponent<AudioListener>();
  const AudioClip* wind = Clip("Ambient_Radio");  // a tone from its first sample
  ASSERT_NE(wind, nullptr);
  Source("Near", {0, 0, 1}, 1)->PlayOneShot(wind);
  const auto near = Peak();
  EXPECT_GT(near.first, 0.05f);
  EXPECT_NEAR(near.first, near.second, near.first * 0.2f) << "straight ahead: both sides alike";
  // A new mixer drops the near sound, which would otherwise still be playing and drown the far
  // one. It is built before the old one is destroyed, so two mixers briefly share the runtime.
  m_mixer = std::make_unique<SdlAudioBackend>(*m_runtime, false);
  Source("Far", {30, 0, 0}, 1)->PlayOneShot(wind);  // to the right, well past the near range
  const auto far = Peak();
  // Both sides are added up because panning alone moves loudness from one side to the other. The
  // sum has to fall for distance to have had an effect.
  EXPECT_LT(far.first + far.second, (near.first + near.second) * 0.7f);
  EXPECT_GT(far.second, far.first * 3) << "to the right: the right side";
  // The far sound is still playing, so this shows that the master volume reaches running voices.
  // The right side is checked because it was the louder one.
  m_mixer->SetMasterVolume(0);
  EXPECT_EQ(Peak().second, 0.0f);
}

TEST_F(SdlAudioBackendTest, AClipWithoutASoundFileIsSilentWithOneWarning) {
  Runtime::Scope scope(*m_runtime);
  // Built by hand rather than looked up in the content, so it has a name and a length but no file
  // behind it.
  AudioClip missing;
  missing.kind = "audio";
  missing.name = "NoSuchFootstep";
  missing.length = 0.5f;
  AudioSource* s = Source("Walker", {}, 0);
  s->PlayOneShot(&missing);
  // The second play is what tests the single warning: the clip must be remembered as missing.
  s->PlayOneShot(&missing);
  EXPECT_EQ(Peak().first, 0.0f);
  EXPECT_EQ(m_mixer->voiceCount(), 0);
  int warnings = 0;
  // Each comparison adds 0 or 1, so this counts the log entries that mention the clip, whatever
  // their level.
  for (const LogEntry& e : m_runtime->log().entries()) warnings += e.message.find("NoSuchFootstep") != std::string::npos;
  EXPECT_EQ(warnings, 1);
  // A looping sound ends when its source stops.
  s->clip = Clip("Ambient_Radio");
  s->loop = true;
  s->Play();
  EXPECT_EQ(m_mixer->voiceCount(), 1);
  // An update must leave the loop running while its source still plays. After Stop, the voice
  // count is checked only once another update has run.
  m_mixer->Update();
  EXPECT_EQ(m_mixer->voiceCount(), 1);
  s->Stop();
  m_mixer->Update();
  EXPECT_EQ(m_mixer->voiceCount(), 0);
}

}  // namespace
}  // namespace sk
