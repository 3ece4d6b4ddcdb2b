// Window: SDL2 window, OpenGL 3.3 core context, Dear ImGui with its SDL2 and OpenGL 3 backends.
#include "platform/render/Window.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>

#include "platform/render/Gl.h"

namespace sk {

namespace {
// Owns the SDL window, its GL context and the ImGui context, built in that order and torn down in
// reverse. If opening fails, the steps already taken are undone and the window pointer stays null,
// which is what ok() tests. A frame runs BeginFrame, the caller's drawing, FinishDrawing, an
// optional ReadPixels or SaveScreenshot, then Present. The stored size is in drawable pixels and
// is refreshed on each PollEvents, so viewport and screenshots follow a resize.
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Interface text comes in sizes 10 to 40 pixels at 720 lines; a few baked sizes scale well.
constexpr float kFontSizes[] = {13, 18, 26, 36, 52};
}  // namespace

Window::Window(const WindowOptions& options) : m_fullScreen(options.fullScreen) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
    m_error = std::string("SDL could not start its video: ") + SDL_GetError();
    return;
  }
  // SDL reads these attributes when it creates the window and context, so they have to be set
  // first.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  // With high-DPI allowed, the drawable can have more pixels than the window size asked for, which
  // is why sizes are read back with SDL_GL_GetDrawableSize.
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.hidden) flags |= SDL_WINDOW_HIDDEN;
  if (options.fullScreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  m_window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                              options.height, flags);
  if (!m_window) {
    m_error = std::string("SDL could not open a window: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
    return;
  }
  m_context = SDL_GL_CreateContext(m_window);
  if (!m_context) {
    m_error = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
    SDL_DestroyWindow(m_window);
    // Cleared so that ok() reports the failure and the destructor does not destroy the window a
    // second time.
    m_window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
    return;
  }
  SDL_GL_MakeCurrent(m_window, m_context);
  SDL_GL_SetSwapInterval(options.vsync ? 1 : 0);
  SDL_GL_GetDrawableSize(m_window, &m_width, &m_height);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the interface is ours; ImGui keeps no window state
  io.LogFilename = nullptr;
  // Opened once as a test, because ImGui asserts on a font file it cannot load.
  if (SDL_RWops* probe = SDL_RWFromFile(kFontFile, "rb")) {
    SDL_RWclose(probe);
    for (float size : kFontSizes) m_fonts.emplace_back(size, io.Fonts->AddFontFromFileTTF(kFontFile, size));
  }
  // FontFor takes the front of this list without checking, so it must hold at least one font.
  if (m_fonts.empty()) m_fonts.emplace_back(13.0f, io.Fonts->AddFontDefault());
  ImGui_ImplSDL2_InitForOpenGL(m_window, m_context);
  ImGui_ImplOpenGL3_Init("#version 330 core");
  // Tells the destructor that the ImGui context and both backends exist.
  m_imgui = true;
}

// ImGui's GL backend frees its objects through the context, so it shuts down before the context is
// deleted. After a failed start nothing is set and every step is skipped.
Window::~Window() {
  if (m_imgui) {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
  }
  if (m_context) SDL_GL_DeleteContext(m_context);
  if (m_window) {
    SDL_DestroyWindow(m_window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
  }
}

std::string Window::rendererName() const {
  if (!ok()) return {};
  auto str = [](GLenum what) {
    const auto* s = reinterpret_cast<const char*>(glGetString(what));
    return std::string(s ? s : "?");
  };
  return str(GL_RENDERER) + " / " + str(GL_VERSION);
}

// Leaves or enters full screen before resizing, since a size set on a full-screen window does not
// take effect at once. In full screen the desktop's size is used, and width and height only have
// to be positive.
void Window::SetSize(int width, int height, bool fullScreen) {
  if (!ok() || width <= 0 || height <= 0) return;
  SDL_SetWindowFullscreen(m_window, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  if (!fullScreen) SDL_SetWindowSize(m_window, width, height);
  m_fullScreen = fullScreen;
  SDL_GL_GetDrawableSize(m_window, &m_width, &m_height);
}

std::vector<std::array<int, 3>> Window::DisplayModes() const {
  std::vector<std::array<int, 3>> modes;
  if (!ok()) return modes;
  // SDL returns a negative index on failure; the first display is used then.
  const int display = std::max(0, SDL_GetWindowDisplayIndex(m_window));
  for (int i = 0, n = SDL_GetNumDisplayModes(display); i < n; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(display, i, &mode) == 0) modes.push_back({mode.w, mode.h, mode.refresh_rate});
  }
  // Arrays compare by width, then height, then rate. unique removes only neighbours, so sorting
  // has to come first; modes differing just in pixel format become one entry.
  std::sort(modes.begin(), modes.end());
  modes.erase(std::unique(modes.begin(), modes.end()), modes.end());
  return modes;
}

// Empties the whole queue even after a close request, and the handler sees the closing events too.
// The result covers this call only, so the caller must act on a false at once.
bool Window::PollEvents(const std::function<void(const SDL_Event&)>& handle) {
  bool open = true;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT) open = false;
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) open = false;
    handle(event);
  }
  SDL_GL_GetDrawableSize(m_window, &m_width, &m_height);
  return open;
}

void Window::BeginFrame() {
  glViewport(0, 0, m_width, m_height);
  glClearColor(0.08f, 0.09f, 0.11f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Both backends go before ImGui::NewFrame, which needs the display size and time they supply.
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
}

void Window::FinishDrawing() {
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

void Window::Present() { SDL_GL_SwapWindow(m_window); }

// Reads the back buffer, whose contents are undefined once Present has swapped it. A window that
// failed to open has size 0 and gives an empty result.
std::vector<uint8_t> Window::ReadPixels() const {
  std::vector<uint8_t> pixels(static_cast<std::size_t>(m_width) * m_height * 4);
  if (!ok() || pixels.empty()) return pixels;
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // GL's rows start at the bottom; images start at the top.
  const std::size_t row = static_cast<std::size_t>(m_width) * 4;
  // Swaps rows from both ends inwards: with 5 rows, 0 and 4, then 1 and 3, while row 2 stays put.
  for (int y = 0; y < m_height / 2; ++y)
    std::swap_ranges(pixels.begin() + y * row, pixels.begin() + (y + 1) * row, pixels.begin() + (m_height - 1 - y) * row);
  return pixels;
}

bool Window::SaveScreenshot(const std::filesystem::path& file) {
  const std::vector<uint8_t> pixels = ReadPixels();
  if (pixels.empty()) {
    m_error = "no frame to save";
    return false;
  }
  if (!stbi_write_png(file.string().c_str(), m_width, m_height, 4, pixels.data(), m_width * 4)) {
    m_error = "could not write " + file.string();
    return false;
  }
  return true;
}

// Picks the baked size with the least distance, counting a pixel of enlargement three times. For
// 22 pixels, 18 scores 12 and 26 scores 4, so 26 is used; for 19, 18 wins with 3 against 7. On a
// tie the earlier entry stays.
ImFont* Window::FontFor(float pixels) const {
  ImFont* best = m_fonts.front().second;
  float bestDistance = 1e9f;
  for (auto& [size, font] : m_fonts) {
    // Prefer baking down from a larger size: downscaled glyphs stay crisp.
    const float d = size >= pixels ? size - pixels : (pixels - size) * 3;
    if (d < bestDistance) {
      bestDistance = d;
      best = font;
    }
  }
  return best;
}

}  // namespace sk
