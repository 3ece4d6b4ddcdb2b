// ScriptedInput: the timeline, its JSON form, and the per-frame hand-out of due actions.
#include "platform/input/ScriptedInput.h"

#include "platform/core/Json.h"

namespace sk {

// Keeps a list of input actions, each due at a frame or at a time, and hands each out once when it
// falls due. Entries come from the chaining builders or from a JSON list that is checked in full
// before any of it is kept. Collect walks the entries in the order they were added, not by due
// time, and marks those it hands out. m_next skips the finished run at the front and m_done counts
// finished entries still stored, so both must change together with the list.
ScriptedInput& ScriptedInput::AtFrame(int64_t frame, InputAction action) {
  Entry e;
  e.frame = frame;
  e.action = std::move(action);
  m_entries.push_back(std::move(e));
  return *this;
}

ScriptedInput& ScriptedInput::AtTime(double seconds, InputAction action) {
  Entry e;
  // Makes Collect compare this entry with real time instead of the frame count.
  e.byFrame = false;
  e.time = seconds;
  e.action = std::move(action);
  m_entries.push_back(std::move(e));
  return *this;
}

// The key goes up at the start of toFrame, so HoldKey(key, 10, 13) reads as held in frames 10, 11
// and 12.
ScriptedInput& ScriptedInput::HoldKey(KeyCode key, int64_t fromFrame, int64_t toFrame) {
  AtFrame(fromFrame, InputAction::KeyDown(key));
  return AtFrame(toFrame, InputAction::KeyUp(key));
}

ScriptedInput& ScriptedInput::Click(const std::string& target, int64_t downFrame, int64_t upFrame, int pointerId) {
  AtFrame(downFrame, InputAction::PointerDown(target, pointerId));
  return AtFrame(upFrame, InputAction::PointerUp(target, pointerId));
}

std::size_t ScriptedInput::pending() const {
  std::size_t n = 0;
  // Entries can fall due out of order, so finished ones may also lie beyond m_next and must not be
  // counted.
  for (std::size_t i = m_next; i < m_entries.size(); ++i) n += m_entries[i].done ? 0 : 1;
  return n;
}

void ScriptedInput::Collect(const InputFrameInfo& frame, std::vector<InputAction>& out) {
  // A small tolerance so that AtTime(0.5) lands on frame 30 at 60 fps despite float sums.
  constexpr double kTimeSlack = 1e-6;
  for (std::size_t i = m_next; i < m_entries.size(); ++i) {
    Entry& e = m_entries[i];
    if (e.done) continue;
    // The comparison is "at or before", so an entry added late is not lost: one for frame 5 added
    // in frame 8 comes out at the next Collect.
    const bool due = e.byFrame ? e.frame <= frame.frame : e.time <= frame.realTime + kTimeSlack;
    if (!due) continue;
    e.done = true;
    ++m_done;
    out.push_back(e.action);
  }
  while (m_next < m_entries.size() && m_entries[m_next].done) ++m_next;
  // Done entries are never read again: dropped once they are most of the list (the rest keep
  // their order), so that queueing every frame keeps a short list instead of one that grows all
  // match long, also while an action far ahead waits at its front.
  constexpr std::size_t kDropAfter = 256;
  // Waiting until at least half the list is finished keeps the cost of erasing small per entry.
  // With 300 done, a list of 500 is compacted, while one of 700 waits.
  if (m_done >= kDropAfter && m_done * 2 >= m_entries.size()) {
    std::erase_if(m_entries, [](const Entry& e) { return e.done; });
    m_done = 0;
    // Only unfinished entries remain, so the scan has to start from the front again.
    m_next = 0;
  }
}

namespace {

bool ReadVector2(const Json& j, Vector2& out) {
  if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number()) return false;
  out = {j[0].get<float>(), j[1].get<float>()};
  return true;
}

}  // namespace

bool ScriptedInput::Load(const Json& steps, std::string& error) {
  if (!steps.is_array()) {
    error = "input script: expected a list of steps, got " + json::Describe(steps);
    return false;
  }
  // Steps are gathered here first, so an error in a later step leaves the existing timeline
  // untouched.
  std::vector<Entry> added;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Json& s = steps[i];
    // Returns false so that a check can set the message and leave Load in one statement.
    auto fail = [&](const std::string& why) {
      error = "input script: step " + std::to_string(i) + ": " + why;
      return false;
    };
    if (!s.is_object()) return fail("expected an object, got " + json::Describe(s));
    Entry e;
    // If a step has both keys, "frame" wins and "time" is not looked at.
    if (auto f = s.find("frame"); f != s.end()) {
      if (!f->is_number_integer()) return fail("\"frame\" must be an integer");
      e.frame = f->get<int64_t>();
    } else if (auto t = s.find("time"); t != s.end()) {
      if (!t->is_number()) return fail("\"time\" must be a number");
      e.byFrame = false;
      e.time = t->get<double>();
    } else {
      return fail("needs a \"frame\" or a \"time\"");
    }
    // Read ahead of the actions, because the finger and pointer steps below build theirs from it.
    Vector2 position;
    const bool hasPosition = s.contains("position");
    if (hasPosition && !ReadVector2(s["position"], position)) return fail("\"position\" must be [x, y]");
    int pointer = -1;
    if (auto p = s.find("pointer"); p != s.end()) {
      if (!p->is_number_integer()) return fail("\"pointer\" must be an integer");
      pointer = p->get<int>();
    }
    // Gives 0 when the step lacks this key, 1 when the action was built and -1 for a bad value, so
    // the callers' `if` passes over absent keys.
    auto key = [&](const char* name, InputAction::Kind kind) -> int {
      auto k = s.find(name);
      if (k == s.end()) return 0;
      KeyCode code;
      if (!k->is_string() || !ParseKeyCode(k->get<std::string>(), code)) return -1;
      e.action = kind == InputAction::Kind::KeyDown ? InputAction::KeyDown(code) : InputAction::KeyUp(code);
      return 1;
    };
    auto finger = [&](const char* name, InputAction::Kind kind) -> int {
      auto k = s.find(name);
      if (k == s.end()) return 0;
      if (!k->is_number_integer()) return -1;
      e.action = InputAction::Make(kind, KeyCode::None, k->get<int>(), position);
      return 1;
    };
    // Each match overwrites e.action, so without this count a step with both "keyDown" and "keyUp"
    // would silently lose the first.
    int found = 0;
    if (int r = key("keyDown", InputAction::Kind::KeyDown)) {
      if (r < 0) return fail("unknown key " + json::Describe(s["keyDown"]));
      ++found;
    }
    if (int r = key("keyUp", InputAction::Kind::KeyUp)) {
      if (r < 0) return fail("unknown key " + json::Describe(s["keyUp"]));
      ++found;
    }
    if (auto m = s.find("mouseMove"); m != s.end()) {
      Vector2 v;
      if (!ReadVector2(*m, v)) return fail("\"mouseMove\" must be [x, y]");
      e.action = InputAction::MouseMove(v);
      ++found;
    }
    if (auto m = s.find("mouseDelta"); m != s.end()) {
      Vector2 v;
      if (!ReadVector2(*m, v)) return fail("\"mouseDelta\" must be [x, y]");
      e.action = InputAction::MouseDelta(v);
      ++found;
    }
    const std::pair<const char*, InputAction::Kind> fingers[] = {{"touchBegin", InputAction::Kind::TouchBegin},
                                                                 {"touchMove", InputAction::Kind::TouchMove},
                                                                 {"touchEnd", InputAction::Kind::TouchEnd}};
    for (auto& [name, kind] : fingers) {
      if (int r = finger(name, kind)) {
        if (r < 0) return fail(std::string("\"") + name + "\" must be a finger id");
        ++found;
      }
    }
    if (auto p = s.find("pointerDown"); p != s.end()) {
      if (!p->is_string()) return fail("\"pointerDown\" must be an entity path");
      // Without a position the other overload marks the action as having none, and the input
      // system then uses the pointer's current place.
      e.action = hasPosition ? InputAction::PointerDown(p->get<std::string>(), pointer, position)
                             : InputAction::PointerDown(p->get<std::string>(), pointer);
      ++found;
    }
    if (auto p = s.find("pointerUp"); p != s.end()) {
      if (!p->is_string()) return fail("\"pointerUp\" must be an entity path");
      e.action = hasPosition ? InputAction::PointerUp(p->get<std::string>(), pointer, position)
                             : InputAction::PointerUp(p->get<std::string>(), pointer);
      ++found;
    }
    if (auto t = s.find("type"); t != s.end()) {
      if (!t->is_string()) return fail("\"type\" must be text");
      e.action = InputAction::Type(t->get<std::string>());
      ++found;
    }
    if (auto a = s.find("axis"); a != s.end()) {
      auto v = s.find("value");
      // A missing "value" is an error and does not default to 0, which would pin the axis at rest.
      if (!a->is_string() || v == s.end() || !v->is_number()) return fail("\"axis\" needs a name and a \"value\"");
      e.action = InputAction::SetAxis(a->get<std::string>(), v->get<float>());
      ++found;
    }
    if (auto a = s.find("clearAxis"); a != s.end()) {
      if (!a->is_string()) return fail("\"clearAxis\" must be an axis name");
      e.action = InputAction::ClearAxis(a->get<std::string>());
      ++found;
    }
    if (found != 1) return fail(found == 0 ? "no action in the step" : "more than one action in the step");
    added.push_back(std::move(e));
  }
  // Reached only when every step passed; the new entries go behind those already waiting and keep
  // their order.
  for (auto& e : added) m_entries.push_back(std::move(e));
  return true;
}

}  // namespace sk
