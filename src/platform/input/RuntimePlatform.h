// RuntimePlatform: the device family the game believes it runs on. Headless it is a setting
// (tests switch it to Android to exercise the touch controls).
#pragma once

#include "platform/engine/Entity.h"  // the reflection header needs Entity complete

namespace sk {

enum class RuntimePlatform {
  LinuxPlayer,
  WindowsPlayer,
  OSXPlayer,
  LinuxEditor,
  WindowsEditor,
  OSXEditor,
  Android,
  IPhonePlayer,
};
SKIRMISH_ENUM(RuntimePlatform,
              "LinuxPlayer WindowsPlayer OSXPlayer LinuxEditor WindowsEditor OSXEditor Android IPhonePlayer")

inline bool IsMobilePlatform(RuntimePlatform p) {
  return p == RuntimePlatform::Android || p == RuntimePlatform::IPhonePlayer;
}
inline bool IsEditorPlatform(RuntimePlatform p) {
  return p == RuntimePlatform::LinuxEditor || p == RuntimePlatform::WindowsEditor || p == RuntimePlatform::OSXEditor;
}

}  // namespace sk
