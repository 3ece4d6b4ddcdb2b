// SdlAudioBackend: sound files, voices and the SDL device's callback.
#include "platform/audio/window/SdlAudioBackend.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "platform/audio/AudioListener.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/AudioSystem.h"
#include "platform/engine/ContentLibrary.h"
#include "platform/engine/Transform.h"

namespace sk {

namespace {
// Mixes the game's sounds into stereo float output. Each onPlay event runs Start, which fetches
// the clip through Load's cache, works out fixed left and right gains and appends a voice. SDL's
// audio thread, through this callback, or a direct caller runs Mix, which advances and sums the
// voices and drops finished one-shots. Update, on the game's side, drops looping voices whose
// source has stopped. The voice list is shared between those threads, so m_mutex is held around
// its uses, while file loading and scene searches stay outside the lock.
void Callback(void* self, Uint8* stream, int bytes) {
  // A stereo frame is two 4-byte floats, so 8192 bytes make 1024 frames.
  static_cast<SdlAudioBackend*>(self)->Mix(reinterpret_cast<float*>(stream), bytes / static_cast<int>(2 * sizeof(float)));
}
}  // namespace

SdlAudioBackend::SdlAudioBackend(Runtime& runtime, bool openDevice)
    : m_runtime(runtime), m_folder(runtime.content().root() / "audio") {
  // Subscribed before the device is tried, so voices are collected even when none opens. The
  // lambda holds `this`, which is why the destructor must unsubscribe.
  m_subscription = runtime.Service<AudioSystem>().onPlay.Subscribe([this](const AudioPlay& play) { Start(play); });
  if (!openDevice) return;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    m_error = std::string("SDL could not start its audio: ") + SDL_GetError();
    return;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = kRate;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = Callback;
  want.userdata = this;
  // With 0 allowed changes SDL converts to the requested format itself, so `have` need not be
  // read.
  m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!m_device) {
    m_error = std::string("no audio device: ") + SDL_GetError();
    // Balances the init here, because the destructor quits the subsystem only when m_device is
    // set.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  // SDL opens devices paused; the callback starts running from here.
  SDL_PauseAudioDevice(m_device, 0);
}

SdlAudioBackend::~SdlAudioBackend() {
  if (auto* audio = m_runtime.FindService<AudioSystem>()) audio->onPlay.Unsubscribe(m_subscription);
  if (m_device) {
    // Closing the device ends the callback before the voices and the mutex it uses are destroyed.
    SDL_CloseAudioDevice(m_device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

void SdlAudioBackend::SetMasterVolume(float volume) {
  std::lock_guard lock(m_mutex);
  // std::clamp would let NaN through and spoil every mixed sample, so NaN counts as full volume.
  m_master = std::clamp(std::isnan(volume) ? 1.0f : volume, 0.0f, 1.0f);
}

int SdlAudioBackend::voiceCount() const {
  std::lock_guard lock(m_mutex);
  return static_cast<int>(m_voices.size());
}

std::shared_ptr<const SdlAudioBackend::Samples> SdlAudioBackend::Load(const std::string& clip) {
  // A stored null counts as found too, so a clip that failed is neither read nor warned about
  // again.
  if (auto it = m_clips.find(clip); it != m_clips.end()) return it->second;
  std::shared_ptr<Samples> loaded;
  const std::filesystem::path file = m_folder / (clip + ".wav");
  // Clip names come from content; only plain names map onto files of the audio folder.
  SDL_AudioSpec wav{};
  Uint8* data = nullptr;
  Uint32 length = 0;
  if (ContentLibrary::IsPlainName(clip) && std::filesystem::exists(file) &&
      SDL_LoadWAV(file.string().c_str(), &wav, &data, &length)) {
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, wav.format, wav.channels, wav.freq, AUDIO_F32SYS, 1, kRate) >= 0) {
      // SDL converts in place, and the data can grow up to len_mult times on the way, so the
      // buffer is sized for that.
      std::vector<Uint8> buffer(static_cast<std::size_t>(length) * static_cast<std::size_t>(std::max(1, cvt.len_mult)));
      std::copy(data, data + length, buffer.begin());
      cvt.len = static_cast<int>(length);
      cvt.buf = buffer.data();
      if (SDL_ConvertAudio(&cvt) == 0) {
        loaded = std::make_shared<Samples>();
        const auto* f = reinterpret_cast<const float*>(buffer.data());
        // len_cvt is the converted size in bytes; dividing by 4 gives the number of mono samples.
        loaded->mono.assign(f, f + cvt.len_cvt / static_cast<int>(sizeof(float)));
      }
    }
    SDL_FreeWAV(data);
    if (!loaded) m_runtime.log().Warning("audio: content/audio/" + clip + ".wav could not be read; \"" + clip + "\" plays silent");
  } else {
    m_runtime.log().Warning("audio: clip \"" + clip + "\" has no sound file (content/audio/" + clip +
                            ".wav); it plays silent");
  }
  m_clips[clip] = loaded;
  return loaded;
}

void SdlAudioBackend::Start(const AudioPlay& play) {
  if (play.clip.empty() || play.heardVolume <= 0) return;
  std::shared_ptr<const Samples> samples = Load(play.clip);
  // An empty clip must not become a voice: a looping one would make Mix read sample 0 of an empty
  // vector.
  if (!samples || samples->mono.empty()) return;
  Voice v;
  v.samples = std::move(samples);
  v.loop = play.loop && !play.oneShot;
  v.source = play.source;
  // Pan a positional sound by where it lies from the listener, left to right.
  float pan = 0;
  if (play.spatialBlend > 0) {
    auto& audio = m_runtime.Service<AudioSystem>();
    if (AudioListener* listener = audio.activeListener()) {
      const Transform* t = listener->transform();
      Vector3 toSound = play.position - t->position();
      // A sound almost on top of the listener has no usable direction and stays centred.
      if (toSound.magnitude() > 1e-3f) pan = Vector3::Dot(toSound.normalized(), t->right()) * play.spatialBlend;
    }
  }
  // Constant power: a sound straight ahead is as loud as one fully to a side.
  const float angle = (pan + 1) * 0.25f * 3.14159265f;
  // The factor is the square root of 2: pan 0 gives 45 degrees and a gain of 1 on both sides, pan
  // 1 gives 0 left and about 1.41 right.
  v.left = play.heardVolume * std::cos(angle) * 1.41421356f;
  v.right = play.heardVolume * std::sin(angle) * 1.41421356f;
  std::lock_guard lock(m_mutex);
  m_voices.push_back(std::move(v));
}

void SdlAudioBackend::Update() {
  std::vector<std::string> looping;
  {
    std::lock_guard lock(m_mutex);
    for (const Voice& v : m_voices)
      if (v.loop) looping.push_back(v.source);
  }
  // Spares the scene search on frames without looping voices.
  if (looping.empty()) return;
  std::vector<std::string> stillPlaying;
  for (AudioSource* s : m_runtime.FindObjectsOfType<AudioSource>())
    if (s->loop && s->isPlaying()) stillPlaying.push_back(s->entity()->name());
  // The lock was released during the scene search so that the audio thread did not have to wait
  // for it.
  std::lock_guard lock(m_mutex);
  std::erase_if(m_voices, [&](const Voice& v) {
    return v.loop && std::find(stillPlaying.begin(), stillPlaying.end(), v.source) == stillPlaying.end();
  });
}

void SdlAudioBackend::Mix(float* out, int frames) {
  std::fill(out, out + static_cast<std::ptrdiff_t>(frames) * 2, 0.0f);
  std::lock_guard lock(m_mutex);
  for (Voice& v : m_voices) {
    const std::vector<float>& s = v.samples->mono;
    for (int i = 0; i < frames; ++i) {
      if (v.position >= s.size()) {
        if (!v.loop) break;
        v.position = 0;
      }
      const float sample = s[v.position++] * m_master;
      out[2 * i] += sample * v.left;
      out[2 * i + 1] += sample * v.right;
    }
  }
  // Finished one-shots are removed after the loop, since erasing inside it would invalidate the
  // iteration.
  std::erase_if(m_voices, [](const Voice& v) { return !v.loop && v.position >= v.samples->mono.size(); });
  // Voices add up, so two at 0.8 and 0.7 reach 1.5 and are cut to 1.
  for (int i = 0; i < frames * 2; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

}  // namespace sk
