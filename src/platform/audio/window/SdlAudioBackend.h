// SdlAudioBackend: the window's mixer. Every sound the Runtime's AudioSystem starts is played
// through an SDL audio device: the clip's sound file (content/audio/<clip>.wav, read once),
// at the volume the game asked for times the master volume, attenuated by distance as the
// AudioSystem heard it and panned by the listener's right-hand side. Looping sounds stop when
// no playing looping source on their entity is left. A clip without a sound file is silent,
// with one warning per clip. Tests open SDL's dummy driver (SDL_AUDIODRIVER=dummy) and call
// Mix themselves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/AudioPlay.h"
#include "platform/engine/Runtime.h"

namespace sk {

class SdlAudioBackend {
 public:
  static constexpr int kRate = 48000;

  // Attaches to the Runtime's AudioSystem; `openDevice` false mixes only when Mix is called.
  SdlAudioBackend(Runtime& runtime, bool openDevice = true);
  ~SdlAudioBackend();
  SdlAudioBackend(const SdlAudioBackend&) = delete;
  SdlAudioBackend& operator=(const SdlAudioBackend&) = delete;

  bool deviceOpen() const { return m_device != 0; }
  const std::string& error() const { return m_error; }
  void SetMasterVolume(float volume);
  float masterVolume() const { return m_master; }

  // Once per frame: ends looping voices whose source stopped.
  void Update();
  // Mixes `frames` stereo frames of float samples into `out` (overwriting it).
  void Mix(float* out, int frames);
  int voiceCount() const;

 private:
  struct Samples {
    std::vector<float> mono;  // kRate samples per second
  };
  struct Voice {
    std::shared_ptr<const Samples> samples;
    std::size_t position = 0;
    float left = 1, right = 1;
    bool loop = false;
    std::string source;
  };
  void Start(const AudioPlay& play);
  std::shared_ptr<const Samples> Load(const std::string& clip);

  Runtime& m_runtime;
  std::filesystem::path m_folder;
  uint32_t m_device = 0;
  std::string m_error;
  uint64_t m_subscription = 0;
  std::map<std::string, std::shared_ptr<const Samples>, std::less<>> m_clips;  // nullptr: no file
  mutable std::mutex m_mutex;  // the device's thread mixes the voices
  std::vector<Voice> m_voices;
  float m_master = 1;
};

}  // namespace sk
