// UiSystem: cursor, display and quality values, focus, per-frame control updates, the
// drawing pass and the text dump.
#include "platform/ui/UiSystem.h"

#include <algorithm>

#include "platform/input/InputSystem.h"
#include "platform/ui/InputField.h"
#include "platform/ui/UiElement.h"

namespace sk {

// Holds the interface state of one Runtime and does its per-frame work. The constructor registers
// for two phases, and OnPhase sends Input to UpdateControls and Draw to DrawHud. Focus and pointer
// controls are kept as Refs, which read as null once their component is gone, so they are tested
// before use. The dump reads the entity tree afresh on each call and keeps nothing.
UiSystem::UiSystem(Runtime& runtime) : m_runtime(runtime) {
  // The input state must be fresh before the controls read it: listeners run in the order
  // they registered.
  runtime.Service<InputSystem>();
  runtime.AddPhaseListener(FramePhase::Input, this);
  runtime.AddPhaseListener(FramePhase::Draw, this);
  m_resolutions = {{1280, 720, 60}, {1366, 768, 60}, {1600, 900, 60}, {1920, 1080, 60}};
  m_current = {1920, 1080, 60};
  m_qualityNames = {"Very Low", "Low", "Medium", "High", "Very High", "Ultra"};
  // Index 3 is "High" in the list above.
  m_quality = 3;
}

void UiSystem::OnPhase(FramePhase phase) {
  if (phase == FramePhase::Input) UpdateControls();
  if (phase == FramePhase::Draw) DrawHud();
}

void UiSystem::UpdateControls() {
  const InputSystem& input = m_runtime.Service<InputSystem>();
  std::erase_if(m_pointerControls, [](const Ref<UiElement>& c) { return !c; });
  // A copy, because FollowPointer may add or remove controls and so change the member list during
  // the loop.
  const auto controls = m_pointerControls;
  for (const auto& c : controls)
    if (c && c->isActiveAndEnabled()) c->FollowPointer(input);

  // Looked up after the controls have run, so a focus change they make already applies to this
  // frame's text.
  if (InputField* field = focusedField()) {
    // Typing can run bindings that destroy the field, hence the check before Enter is handled.
    Ref<Component> keep(field);
    if (!input.inputString().empty()) field->TypeChars(input.inputString());
    // Enter drops the focus only after this frame's characters went in, so they belong to the edit
    // that ends.
    if (keep && (input.GetKeyDown(KeyCode::Return) || input.GetKeyDown(KeyCode::KeypadEnter))) SetFocus(nullptr);
  }
}

void UiSystem::DrawHud() {
  // Snapshot: a DrawHud may create or destroy entities.
  std::vector<Ref<Component>> list;
  for (Component* c : m_runtime.ComponentsWithHook(kHookDrawHud)) list.emplace_back(c);
  for (auto& c : list)
    if (c && c->isActiveAndEnabled()) c->DrawHud();
}

// ---- Display and quality ----------------------------------------------------------------

void UiSystem::SetResolutions(std::vector<Resolution> list) {
  // Orders by width, then height, then refresh rate: 1280 x 720 at 60 comes before the same size
  // at 144.
  std::sort(list.begin(), list.end(), [](const Resolution& a, const Resolution& b) {
    return std::tie(a.width, a.height, a.refreshRate) < std::tie(b.width, b.height, b.refreshRate);
  });
  m_resolutions = std::move(list);
}

void UiSystem::SetResolution(int width, int height, bool fullScreen, int refreshRate) {
  // A refused size leaves the full-screen flag as it was, too.
  if (width <= 0 || height <= 0) {
    m_runtime.log().Warning("SetResolution: " + std::to_string(width) + " x " + std::to_string(height) +
                            " is not a size; kept " + m_current.ToString());
    return;
  }
  // Zero or less asks for the best known rate: with 1920 x 1080 listed at 60 and 144 it becomes
  // 144, and a size not in the list gets 60.
  int refresh = refreshRate > 0 ? refreshRate : 0;
  if (!refresh)
    for (const Resolution& r : m_resolutions)
      if (r.width == width && r.height == height) refresh = std::max(refresh, r.refreshRate);
  m_current = {width, height, refresh ? refresh : 60};
  m_fullScreen = fullScreen;
}

void UiSystem::SetQualityNames(std::vector<std::string> names) {
  m_qualityNames = std::move(names);
  // Keeps the level inside the new list: level 3 with only two names becomes 1, and an empty list
  // gives 0.
  m_quality = std::clamp(m_quality, 0, std::max(0, static_cast<int>(m_qualityNames.size()) - 1));
}

void UiSystem::SetQualityLevel(int index) {
  // With no names the last level counts as 0, so index 0 passes without a warning although no name
  // belongs to it.
  const int last = std::max(0, static_cast<int>(m_qualityNames.size()) - 1);
  if (index < 0 || index > last)
    m_runtime.log().Warning("SetQualityLevel: no level " + std::to_string(index) + " (0-" + std::to_string(last) + ")");
  m_quality = std::clamp(index, 0, last);
}

// ---- Focus ------------------------------------------------------------------------------

InputField* UiSystem::focusedField() const { return static_cast<InputField*>(m_focus.get()); }

// The new focus is stored before either callback runs, so a callback that asks for the focused
// field sees the new one, and one that sets the same focus again returns at once. The new field
// gains focus before the old one loses it.
void UiSystem::SetFocus(InputField* field) {
  InputField* old = focusedField();
  if (old == field) return;
  m_focus = field;
  if (field) field->GainFocus();
  if (old) old->LoseFocus();
}

// ---- Pointer controls -------------------------------------------------------------------

void UiSystem::AddPointerControl(UiElement* control) {
  for (auto& c : m_pointerControls)
    if (c.get() == control) return;
  m_pointerControls.emplace_back(control);
}

void UiSystem::RemovePointerControl(UiElement* control) {
  // Entries whose control is already gone are dropped along the way.
  std::erase_if(m_pointerControls, [&](const Ref<UiElement>& c) { return !c || c.get() == control; });
}

// ---- Dump -------------------------------------------------------------------------------

namespace {

// Appends the lines of `e` and its subtree; returns whether anything was written.
bool DumpTree(const Entity* e, int depth, bool force, std::string& out) {
  // Tested before `force`, so an inactive root gives an empty dump even when it was asked for by
  // name.
  if (!e->activeInHierarchy() || e->destroyPending()) return false;
  std::string line;
  for (auto& c : e->components()) {
    auto* element = dynamic_cast<const UiElement*>(c.get());
    if (!element || !element->isActiveAndEnabled()) continue;
    // The first element follows the entity's name after a colon, later ones after a semicolon.
    line += line.empty() ? ": " : "; ";
    line += element->Describe();
  }
  // The children are written to a separate string first, because an entity with no element of its
  // own gets a line only if something below it does.
  std::string below;
  for (std::size_t i = 0, n = e->ChildCount(); i < n; ++i) DumpTree(e->ChildAt(i), depth + 1, false, below);
  if (line.empty() && below.empty() && !force) return false;
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  out += e->name();
  out += line;
  out += '\n';
  out += below;
  return true;
}

}  // namespace

std::string UiSystem::Dump(const Entity* root) const {
  std::string out;
  if (root) {
    // Depth starts at 0 here, so the part is indented from its own root, not from its place in the
    // full tree.
    DumpTree(root, 0, true, out);
    return out;
  }
  for (Entity* e : m_runtime.AllEntities())
    if (!e->Parent()) DumpTree(e, 0, false, out);
  return out;
}

}  // namespace sk
