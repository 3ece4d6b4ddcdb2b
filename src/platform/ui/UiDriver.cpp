// UiDriver: finding a control by path, refusing what a player could not do, and acting.
#include "platform/ui/UiDriver.h"

#include "platform/engine/Runtime.h"
#include "platform/ui/Button.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UiSystem.h"

namespace sk {

// Finds a control by its entity path, checks that a player could use it, and then calls the
// control's own method. Each action enters the Runtime's scope, gets its control from Control,
// which looks the entity up through FindEntity, and gives up when that returns nullptr. FindEntity
// returns an inactive match when no active one exists, so that Control can report "not active"
// instead of "no such entity".
Entity* UiDriver::FindEntity(const Runtime& runtime, std::string_view path) {
  const auto slash = path.find('/');
  const std::string_view rootName = path.substr(0, slash);
  Entity* inactive = nullptr;
  for (Entity* e : runtime.AllEntities()) {
    if (e->Parent() || e->destroyPending() || e->name() != rootName) continue;
    // A path without a slash names the root itself; "Canvas/Menu/Play" looks for "Menu/Play" below
    // each root called "Canvas".
    Entity* found = slash == std::string_view::npos ? e : e->FindChild(path.substr(slash + 1));
    if (!found || found->destroyPending()) continue;
    // Several roots may share a name; an active match wins.
    if (found->activeInHierarchy()) return found;
    if (!inactive) inactive = found;
  }
  return inactive;
}

namespace {

// The usable control of type T at `path`, or nullptr after a warning.
template <class T>
T* Control(Runtime& runtime, std::string_view path, const char* action) {
  // Returns a null T*, so each check below can log its reason and leave in one statement.
  auto refuse = [&](const std::string& why) -> T* {
    runtime.log().Warning(std::string("UiDriver: cannot ") + action + " \"" + std::string(path) + "\": " + why);
    return nullptr;
  };
  Entity* e = UiDriver::FindEntity(runtime, path);
  if (!e) return refuse("no such entity");
  // The checks run from the entity down to the control's own state, and the warning names the
  // first obstacle met.
  if (!e->activeInHierarchy()) return refuse("it is not active");
  T* c = e->GetComponent<T>();
  if (!c) return refuse(std::string("it has no ") + TypeOf<T>().name);
  if (!c->enabled()) return refuse(std::string("its ") + TypeOf<T>().name + " is disabled");
  if (!c->interactable) return refuse("it is not interactable");
  return c;
}

}  // namespace

bool UiDriver::Press(Runtime& runtime, std::string_view path) {
  Runtime::Scope scope(runtime);
  Button* b = Control<Button>(runtime, path, "press");
  // False can also come from the button's own Press, in which case no warning is logged here.
  return b && b->Press();
}

bool UiDriver::Type(Runtime& runtime, std::string_view path, std::string_view text) {
  Runtime::Scope scope(runtime);
  InputField* f = Control<InputField>(runtime, path, "type into");
  if (!f) return false;
  // Each step below can run bindings that destroy the field. The Ref then reads as null and the
  // remaining steps are skipped, though the result is still true.
  Ref<Component> keep(f);
  f->ActivateInputField();
  // Clearing first makes the typed characters replace the old text instead of adding to it.
  if (keep) f->SetText("");
  if (keep) f->TypeChars(text);
  if (keep) f->DeactivateInputField();
  return true;
}

bool UiDriver::Choose(Runtime& runtime, std::string_view path, int index) {
  Runtime::Scope scope(runtime);
  Dropdown* d = Control<Dropdown>(runtime, path, "choose in");
  if (!d) return false;
  // With three options 0 to 2 pass; an empty list refuses every index.
  if (index < 0 || index >= static_cast<int>(d->options.size())) {
    runtime.log().Warning("UiDriver: cannot choose option " + std::to_string(index) + " of \"" + std::string(path) +
                          "\": it has " + std::to_string(d->options.size()) + " options");
    return false;
  }
  d->SetValue(index);
  return true;
}

bool UiDriver::Slide(Runtime& runtime, std::string_view path, float value) {
  Runtime::Scope scope(runtime);
  Slider* s = Control<Slider>(runtime, path, "slide");
  if (!s) return false;
  s->SetValue(value);
  return true;
}

bool UiDriver::SetToggle(Runtime& runtime, std::string_view path, bool on) {
  Runtime::Scope scope(runtime);
  Toggle* t = Control<Toggle>(runtime, path, "toggle");
  if (!t) return false;
  t->SetIsOn(on);
  return true;
}

std::string UiDriver::Dump(Runtime& runtime) { return runtime.Service<UiSystem>().Dump(); }

}  // namespace sk
