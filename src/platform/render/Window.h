// Window: the game's window — an SDL2 window with an OpenGL 3.3 core context and a Dear ImGui
// context for the interface's drawing. One per process (SDL's video is process-wide). Under a
// virtual display Mesa's software renderer serves the context.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

union SDL_Event;
struct SDL_Window;
struct ImFont;

namespace sk {

struct WindowOptions {
  std::string title = "Skirmish";
  int width = 1280;
  int height = 720;
  bool fullScreen = false;
  bool vsync = true;
  bool hidden = false;  // tests and benchmarks: drawn, never shown
};

class Window {
 public:
  // Opens the window; on failure `ok()` is false and `error()` says why (no display, no GL 3.3).
  explicit Window(const WindowOptions& options);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  bool ok() const { return m_window != nullptr; }
  const std::string& error() const { return m_error; }
  // The GL implementation, e.g. "llvmpipe (LLVM 15.0.6, 256 bits) / 4.5 (Core Profile) Mesa 22.3.6".
  std::string rendererName() const;

  // Drawable size in pixels.
  int width() const { return m_width; }
  int height() const { return m_height; }
  void SetSize(int width, int height, bool fullScreen);
  bool fullScreen() const { return m_fullScreen; }
  // Display modes of the window's display, smallest first, without repeats (width, height, Hz).
  std::vector<std::array<int, 3>> DisplayModes() const;

  // Pumps SDL's events into `handle`; false once the window was asked to close.
  bool PollEvents(const std::function<void(const SDL_Event&)>& handle);

  // A frame: BeginFrame clears and starts the interface's draw lists; the caller draws the
  // scene with GL and the interface into ImGui's lists; FinishDrawing draws those lists;
  // Present shows the frame.
  void BeginFrame();
  void FinishDrawing();
  void Present();

  // Pixels of the finished frame as RGBA rows, top row first (between FinishDrawing and Present).
  std::vector<uint8_t> ReadPixels() const;
  // The finished frame as a PNG; false (with the reason in `error`) on failure.
  bool SaveScreenshot(const std::filesystem::path& file);

  // Interface fonts: the font for a size in pixels (the nearest loaded size).
  ImFont* FontFor(float pixels) const;

  SDL_Window* sdl() const { return m_window; }

 private:
  SDL_Window* m_window = nullptr;
  void* m_context = nullptr;
  std::string m_error;
  int m_width = 0, m_height = 0;
  bool m_fullScreen = false;
  bool m_imgui = false;
  std::vector<std::pair<float, ImFont*>> m_fonts;
};

}  // namespace sk
