// UiRenderer: draws the interface entities — Image, Text, Button, InputField, Dropdown, Slider,
// Toggle, ScrollRect, Joystick — from the same entities the headless dump describes, at the
// rectangles UiLayout gives them, into Dear ImGui's draw lists (so the interface lies over the
// scene). Rich-text colour tags colour their runs.
#pragma once

#include <map>
#include <set>
#include <string>

namespace sk {

class Runtime;
class Window;
struct CameraView;

class UiRenderer {
 public:
  explicit UiRenderer(Window& window) : m_window(window) {}
  ~UiRenderer();
  UiRenderer(const UiRenderer&) = delete;
  UiRenderer& operator=(const UiRenderer&) = delete;
  // Returns the number of elements drawn.
  // A control without a UiRect fills its parent and catches every pointer there: it is drawn
  // so, and named once in the log.
  int Draw(Runtime& runtime, int width, int height);
  // Labels that hang in the world (a soldier's name above him), where the camera sees them,
  // smaller with distance and gone past `maxDistance`.
  void DrawWorldLabels(Runtime& runtime, const CameraView& camera, int width, int height, float maxDistance = 60);

 private:
  // An Image's picture: content/sprites/<sprite>.png, read once; 0 when there is no file (the
  // image is drawn as its plain colour then).
  unsigned Texture(Runtime& runtime, const std::string& sprite);

  Window& m_window;
  std::set<std::string> m_warnedWithoutRect;
  std::map<std::string, unsigned> m_textures;
};

}  // namespace sk
