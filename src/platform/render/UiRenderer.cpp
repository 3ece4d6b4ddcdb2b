// UiRenderer: the interface toolkit's elements as ImGui draw-list shapes and text.
#include "platform/render/UiRenderer.h"

#include <imgui.h>
#include <stb_image.h>

#include <algorithm>
#include <cfloat>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/ContentLibrary.h"
#include "platform/engine/Entity.h"
#include "platform/render/Gl.h"
#include "platform/engine/Runtime.h"
#include "platform/render/SceneRenderer.h"
#include "platform/render/Window.h"
#include "platform/ui/Button.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Joystick.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UiLayout.h"
#include "platform/ui/UiRect.h"

namespace sk {

namespace {

// Turns interface components into ImGui draw-list calls in two passes: Draw walks the layout's
// rectangles for the screen's own interface, and DrawWorldLabels projects the text hanging on
// soldiers through the camera. Both add to the background list, so whichever runs first lies
// underneath, and both need an open ImGui frame. Layout and projection count y up from the bottom
// of the screen while ImGui counts down from the top, so both passes flip y before drawing.
// Pictures are loaded on first use and kept by sprite name.
ImU32 ToImColor(const Color& c, float alphaScale = 1) {
  return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * alphaScale));
}

// Named colours the rich text uses, and "#rrggbb(aa)".
bool ParseTagColor(std::string_view value, Color& out) {
  struct Named {
    std::string_view name;
    Color color;
  };
  static const Named kNamed[] = {{"red", {1, 0, 0, 1}},     {"green", {0, 0.5f, 0, 1}},  {"blue", {0, 0, 1, 1}},
                                 {"white", {1, 1, 1, 1}},   {"black", {0, 0, 0, 1}},     {"yellow", {1, 0.92f, 0.016f, 1}},
                                 {"orange", {1, 0.65f, 0, 1}}, {"grey", {0.5f, 0.5f, 0.5f, 1}}, {"cyan", {0, 1, 1, 1}},
                                 {"lime", {0, 1, 0, 1}}};
  for (const Named& n : kNamed)
    if (value == n.name) {
      out = n.color;
      return true;
    }
  // Seven characters are "#rrggbb" and nine are "#rrggbbaa"; any other length is no colour.
  if (value.size() != 7 && value.size() != 9) return false;
  if (value[0] != '#') return false;
  // Alpha starts at 255, so the six-digit form comes out opaque.
  unsigned v[4] = {0, 0, 0, 255};
  // The condition amounts to i < size / 2: three pairs for seven characters, four for nine.
  // "#ff8000" gives 255, 128, 0 and the preset 255.
  for (std::size_t i = 0; i + 1 < value.size() / 2 + 1 && i < 4; ++i) {
    const std::string byte(value.substr(1 + i * 2, 2));
    if (byte.size() < 2) break;
    char* end = nullptr;
    v[i] = static_cast<unsigned>(std::strtoul(byte.c_str(), &end, 16));
    // strtoul stops at the first character that is not a hex digit, so anything but the terminator
    // here means a malformed pair.
    if (*end) return false;
  }
  out = {v[0] / 255.0f, v[1] / 255.0f, v[2] / 255.0f, v[3] / 255.0f};
  return true;
}

// A stretch of text in a single colour. Joined in order, the runs of a label give its visible
// text, which drawText relies on when it splits them into lines.
struct Run {
  std::string text;
  Color color;
};

// Splits rich text into coloured runs; other tags are dropped.
std::vector<Run> Runs(const Text& label) {
  if (!label.richText) return {{label.text, label.color}};
  std::vector<Run> runs;
  // Open colour tags nest: the top of the stack is the colour in force, and the label's own colour
  // stays at the bottom.
  std::vector<Color> stack{label.color};
  std::string current;
  const std::string& s = label.text;
  // Closes the current run in the colour in force, so it has to be called before the stack
  // changes. Empty runs are not stored: "<color=red></color>" leaves nothing.
  auto flush = [&] {
    if (!current.empty()) runs.push_back({current, stack.back()});
    current.clear();
  };
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '<') {
      const std::size_t close = s.find('>', i);
      // A '<' without a closing '>' is ordinary text, as is a tag that matches no branch below or
      // names a colour that does not parse; these reach the line that copies a single character.
      if (close != std::string::npos) {
        const std::string_view tag(s.data() + i + 1, close - i - 1);
        if (tag.starts_with("color=")) {
          Color c;
          std::string_view value = tag.substr(6);
          if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
          if (ParseTagColor(value, c)) {
            flush();
            stack.push_back(c);
            i = close + 1;
            continue;
          }
        } else if (tag == "/color") {
          flush();
          // A surplus closing tag must not remove the label's own colour, because flush reads
          // stack.back().
          if (stack.size() > 1) stack.pop_back();
          i = close + 1;
          continue;
        } else if (tag == "b" || tag == "/b" || tag == "i" || tag == "/i" || tag.starts_with("size=") || tag == "/size") {
          // Style and size tags vanish without ending the run, since they do not change the
          // colour.
          i = close + 1;
          continue;
        }
      }
    }
    current += s[i++];
  }
  flush();
  return runs;
}

// The upper left corner in ImGui's coordinates, with Bottom giving the lower right, as ImGui wants
// a rectangle's smaller corner first. On a screen 720 high, a rectangle from y0 = 100 to y1 = 150
// runs from 570 down to 620.
ImVec2 Top(const ScreenRect& r, float screenHeight) { return {r.x0, screenHeight - r.y1}; }
ImVec2 Bottom(const ScreenRect& r, float screenHeight) { return {r.x1, screenHeight - r.y0}; }

}  // namespace

// Deleting textures needs the GL context they were made in, so this object has to go before the
// window does. Entries of 0 are sprites without a picture and own nothing.
UiRenderer::~UiRenderer() {
  for (auto& [name, texture] : m_textures)
    if (texture) glDeleteTextures(1, &texture);
}

// Finds the sprite's texture in the cache or tries its file once. A failure is cached as 0 too, so
// a missing picture costs no disk access on later frames and its warning is not repeated; a file
// added afterwards is not noticed.
unsigned UiRenderer::Texture(Runtime& runtime, const std::string& sprite) {
  if (auto it = m_textures.find(sprite); it != m_textures.end()) return it->second;
  unsigned texture = 0;
  // Sprite names come from content; only plain names map onto files of the sprites folder.
  const std::filesystem::path file = runtime.content().root() / "sprites" / (sprite + ".png");
  int w = 0, h = 0, channels = 0;
  unsigned char* pixels = nullptr;
  // The final 4 makes stb_image deliver RGBA whatever the file holds, which the upload below
  // counts on.
  if (ContentLibrary::IsPlainName(sprite) && std::filesystem::exists(file))
    pixels = stbi_load(file.string().c_str(), &w, &h, &channels, 4);
  if (pixels) {
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // GL's default minifying filter expects mipmaps, and none are made here; without this line the
    // texture would be incomplete and not sample as the picture.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    stbi_image_free(pixels);
  } else if (std::filesystem::exists(file)) {
    runtime.log().Warning("interface: " + file.string() + " is not a picture; \"" + sprite + "\" is drawn as its colour");
  }
  m_textures[sprite] = texture;
  return texture;
}

// Looks through all entities for text below a root tagged "Player", and draws it centred above its
// projected point. Entities without a parent are passed over, so a label has to be a child of the
// soldier.
void UiRenderer::DrawWorldLabels(Runtime& runtime, const CameraView& camera, int width, int height, float maxDistance) {
  ImDrawList* list = ImGui::GetBackgroundDrawList();
  const UiLayout layout(width, height);
  const Entity* ownSoldier = nullptr;
  // Climbs from the camera to the topmost ancestor tagged "Player", whose labels are then left
  // out. A view without an entity leaves this null, and no soldier is excluded.
  for (const Entity* e = camera.entity; e; e = e->Parent())
    if (e->tag() == "Player") ownSoldier = e;
  for (Entity* e : runtime.AllEntities()) {
    if (!e->activeInHierarchy() || e->destroyPending() || !e->Parent()) continue;
    const Text* label = e->GetComponent<Text>();
    if (!label || !label->isActiveAndEnabled() || label->text.empty()) continue;
    const Entity* root = e;
    while (root->Parent()) root = root->Parent();
    if (root->tag() != "Player" || root == ownSoldier) continue;
    const Vector3 at = e->transform()->position();
    const float distance = (at - camera.position).magnitude();
    Vector2 p;
    if (distance > maxDistance || !SceneRenderer::Project(camera, width, height, at, p)) continue;
    // The distance factor is 1 at 8 units, grows to 1.5 when nearer and falls to 0.5 from 16 units
    // on. With font size 14 and a layout scale of 1, that is 22.4 pixels at 8 units and 11.2 at
    // 16. The inner max avoids dividing by zero, and 9 pixels is the floor.
    const float size = std::max(9.0f, static_cast<float>(label->fontSize) * 1.6f * layout.scale() * std::clamp(8 / std::max(distance, 1.0f), 0.5f, 1.5f));
    const std::string text = Text::StripTags(label->text);
    ImFont* font = m_window.FontFor(size);
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, text.c_str());
    // Flips y and lifts the text by its own height, so its lower edge rests on the point. With a
    // height of 720, p.y = 400 and text 20 high, it spans 300 to 320.
    const ImVec2 pos{p.x - extent.x / 2, static_cast<float>(height) - p.y - extent.y};
    // A dark copy one pixel down and right goes in first, as a shadow that keeps white text
    // readable on a bright scene.
    list->AddText(font, size, {pos.x + 1, pos.y + 1}, ToImColor({0, 0, 0, 0.6f}), text.c_str());
    list->AddText(font, size, pos, ToImColor({1, 1, 1, 1}), text.c_str());
  }
}

// Handles each entity the layout walk hands over, drawing its components in their stored order, so
// a Text listed after an Image lies on top of it. Clipping is pushed and popped per entity.
int UiRenderer::Draw(Runtime& runtime, int width, int height) {
  const UiLayout layout(width, height);
  const float h = static_cast<float>(height);
  ImDrawList* list = ImGui::GetBackgroundDrawList();
  ImDrawList* overlay = ImGui::GetForegroundDrawList();  // open drop-down lists
  int drawn = 0;

  auto drawText = [&](ImDrawList* dl, const Text& label, const ScreenRect& rect) {
    // The same size has to be used for choosing the font, measuring and drawing, or the centring
    // would be off.
    const float size = std::max(6.0f, static_cast<float>(label.fontSize) * layout.scale());
    ImFont* font = m_window.FontFor(size);
    const std::vector<Run> runs = Runs(label);
    // Lines are cut from the joined text because a line may span several runs and a run several
    // lines.
    std::string plain;
    for (const Run& r : runs) plain += r.text;
    // Lines are centred in the rectangle, as labels on buttons and titles are.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
      const std::size_t nl = plain.find('\n', start);
      lines.push_back(plain.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    const float lineHeight = size * 1.15f;
    // Flips the centre's y and moves up by half the block: two lines at size 20 are 23 pixels
    // apart, so the first starts 23 above the centre.
    float y = h - rect.center().y - lineHeight * static_cast<float>(lines.size()) / 2;
    // These two mark the next undrawn character among the runs and carry over from line to line.
    std::size_t runIndex = 0, runOffset = 0;
    for (const std::string& line : lines) {
      // A wrap width of 0 means no wrapping: a line wider than its rectangle sticks out evenly on
      // both sides until the clip rectangle cuts it.
      const float lineWidth = font->CalcTextSizeA(size, FLT_MAX, 0, line.c_str()).x;
      float x = rect.center().x - lineWidth / 2;
      std::size_t left = line.size();
      while (left > 0 && runIndex < runs.size()) {
        const Run& run = runs[runIndex];
        // Takes what is left of the line or of the run, whichever is shorter. For the runs "Go "
        // and "now\nrun", the line "Go now" takes 3 characters from each, and "run" then starts at
        // offset 4 of the second.
        const std::size_t take = std::min(left, run.text.size() - runOffset);
        const std::string piece = run.text.substr(runOffset, take);
        dl->AddText(font, size, {x, y}, ToImColor(run.color), piece.c_str(), piece.c_str() + piece.size());
        x += font->CalcTextSizeA(size, FLT_MAX, 0, piece.c_str()).x;
        left -= take;
        runOffset += take;
        if (runOffset >= run.text.size()) ++runIndex, runOffset = 0;
      }
      // The line break itself.
      if (runIndex < runs.size()) {
        // The newline belongs to a run but to no line, so it is stepped over here; otherwise every
        // later piece would be shifted by one character.
        if (++runOffset >= runs[runIndex].text.size()) ++runIndex, runOffset = 0;
      }
      y += lineHeight;
    }
  };

  layout.Walk(runtime, [&](Entity& e, const ScreenRect& rect, const ScreenRect& clip) {
    // A soldier's name label hangs in the world above him; it is not part of the screen's interface.
    if (!e.Parent() && e.tag() == "Player") return false;
    const ImVec2 a = Top(rect, h), b = Bottom(rect, h);
    if (!e.GetComponent<UiRect>() && e.Parent()) {
      // Only an active component with the pointer hook counts as a control; plain containers and
      // pictures may fill their parent without a warning.
      bool control = false;
      for (auto& c : e.components()) control = control || ((c->type().hooks & kHookPointer) && c->isActiveAndEnabled());
      // insert reports true just the first time a path is added, which limits the warning to once
      // per path rather than once per frame.
      if (control && m_warnedWithoutRect.insert(e.Path()).second)
        runtime.log().Warning("interface: \"" + e.Path() + "\" has no UiRect; it fills its parent");
    }
    // Must be matched by the PopClipRect below, so no return may be added between them.
    list->PushClipRect(Top(clip, h), Bottom(clip, h), true);
    for (auto& c : e.components()) {
      if (!c->isActiveAndEnabled()) continue;
      const Component* comp = c.get();
      if (auto* image = dynamic_cast<const Image*>(comp)) {
        // The same fraction shortens the rectangle and the texture's u range, so the picture is
        // cut off at the right and not squeezed: 0.25 of a 200-pixel image shows its left quarter,
        // 50 pixels wide.
        const float fill = std::clamp(image->fillAmount, 0.0f, 1.0f);
        const unsigned texture = image->sprite ? Texture(runtime, image->sprite->name) : 0;
        if (texture)
          list->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)), a, {a.x + (b.x - a.x) * fill, b.y},
                         {0, 0}, {fill, 1}, ToImColor(image->color));
        else
          list->AddRectFilled(a, {a.x + (b.x - a.x) * fill, b.y}, ToImColor(image->color));
        ++drawn;
      } else if (auto* label = dynamic_cast<const Text*>(comp)) {
        drawText(list, *label, rect);
        ++drawn;
      } else if (auto* field = dynamic_cast<const InputField*>(comp)) {
        list->AddRectFilled(a, b, ToImColor({1, 1, 1, 0.92f}));
        list->AddRect(a, b, ToImColor(field->isFocused() ? Color{0.2f, 0.5f, 1, 1} : Color{0.5f, 0.5f, 0.5f, 1}), 0, 0,
                      field->isFocused() ? 2.0f : 1.0f);
        ++drawn;
      } else if (auto* dropdown = dynamic_cast<const Dropdown*>(comp)) {
        list->AddRectFilled(a, b, ToImColor({0.95f, 0.95f, 0.95f, 1}));
        list->AddRect(a, b, ToImColor({0.5f, 0.5f, 0.5f, 1}));
        // The arrow is centred vertically: for a box 40 high s is 10, the tip lies 5 below the
        // middle and the flat side 5 above it.
        const float s = (b.y - a.y) * 0.25f;
        const ImVec2 tip{b.x - s * 2, (a.y + b.y) / 2 + s / 2};
        list->AddTriangleFilled({tip.x - s, tip.y - s}, {tip.x + s, tip.y - s}, tip, ToImColor({0.3f, 0.3f, 0.3f, 1}));
        if (dropdown->expanded) {
          // Open rows are as high as the box and stack downwards from its lower edge. They go to
          // the foreground list, which puts them above elements drawn later and outside this
          // entity's clip rectangle.
          const float row = b.y - a.y;
          const float size = std::max(6.0f, 14 * layout.scale());
          for (std::size_t i = 0; i < dropdown->options.size(); ++i) {
            const ImVec2 ra{a.x, b.y + row * static_cast<float>(i)}, rb{b.x, b.y + row * static_cast<float>(i + 1)};
            const bool chosen = static_cast<int>(i) == dropdown->value;
            overlay->AddRectFilled(ra, rb, ToImColor(chosen ? Color{0.8f, 0.87f, 1, 1} : Color{1, 1, 1, 1}));
            overlay->AddText(m_window.FontFor(size), size, {ra.x + 6, ra.y + (row - size) / 2},
                             ToImColor({0.1f, 0.1f, 0.1f, 1}), dropdown->options[i].c_str());
          }
        }
        ++drawn;
      } else if (auto* slider = dynamic_cast<const Slider*>(comp)) {
        const float mid = (a.y + b.y) / 2, t = slider->normalizedValue();
        list->AddRectFilled({a.x, mid - 3}, {b.x, mid + 3}, ToImColor({0.6f, 0.6f, 0.6f, 1}));
        list->AddRectFilled({a.x, mid - 3}, {a.x + (b.x - a.x) * t, mid + 3}, ToImColor({0.25f, 0.55f, 1, 1}));
        // The knob is centred on the end of the filled part, so at 0 half of it lies left of the
        // rectangle.
        list->AddCircleFilled({a.x + (b.x - a.x) * t, mid}, (b.y - a.y) * 0.4f, ToImColor({1, 1, 1, 1}));
        ++drawn;
      } else if (auto* toggle = dynamic_cast<const Toggle*>(comp)) {
        // The box takes 0.7 of the height, centred vertically: 28 pixels in a row of 40, with 6
        // above and below. The mark is inset by a fifth on each side.
        const float s = (b.y - a.y) * 0.7f, top = (a.y + b.y - s) / 2;
        list->AddRectFilled({a.x, top}, {a.x + s, top + s}, ToImColor({1, 1, 1, 1}));
        list->AddRect({a.x, top}, {a.x + s, top + s}, ToImColor({0.4f, 0.4f, 0.4f, 1}));
        if (toggle->isOn)
          list->AddRectFilled({a.x + s * 0.2f, top + s * 0.2f}, {a.x + s * 0.8f, top + s * 0.8f},
                              ToImColor({0.2f, 0.5f, 1, 1}));
        ++drawn;
      } else if (auto* stick = dynamic_cast<const Joystick*>(comp)) {
        const float r = std::min(b.x - a.x, b.y - a.y) / 2;
        const ImVec2 centre{(a.x + b.x) / 2, (a.y + b.y) / 2};
        list->AddCircle(centre, r, ToImColor({1, 1, 1, 0.6f}), 32, 2);
        const Vector2 d = stick->Direction();
        // Direction's y points up, hence the minus. At a length of 1 the knob's centre is 0.6 r
        // out and its radius 0.35 r, so it reaches 0.95 r and stays within the ring.
        list->AddCircleFilled({centre.x + d.x * r * 0.6f, centre.y - d.y * r * 0.6f}, r * 0.35f,
                              ToImColor({1, 1, 1, 0.7f}));
        ++drawn;
      } else if (auto* button = dynamic_cast<const Button*>(comp)) {
        // Only an outline is drawn here, plus a grey veil when the button cannot be pressed; its
        // face and caption come from other components. The veil dims just what has been drawn
        // before it.
        list->AddRect(a, b, ToImColor({0, 0, 0, 0.25f}));
        if (!button->IsInteractable()) list->AddRectFilled(a, b, ToImColor({0.3f, 0.3f, 0.3f, 0.45f}));
      }
    }
    list->PopClipRect();
    return true;
  });
  return drawn;
}

}  // namespace sk
