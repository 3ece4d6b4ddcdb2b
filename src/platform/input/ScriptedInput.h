// ScriptedInput: a timeline of input actions at frames or at (unscaled) times, for tests and
// bots. An action is applied in the first frame at or after its moment; actions due in the
// same frame keep the order in which they were added.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/JsonAccess.h"
#include "platform/input/InputBackend.h"

namespace sk {

class ScriptedInput : public InputBackend {
 public:
  ScriptedInput& AtFrame(int64_t frame, InputAction action);
  ScriptedInput& AtTime(double seconds, InputAction action);
  // Down at `fromFrame`, up at `toFrame` (held for toFrame - fromFrame frames).
  ScriptedInput& HoldKey(KeyCode key, int64_t fromFrame, int64_t toFrame);
  // A pointer pressed on an entity at one frame and released there at another.
  ScriptedInput& Click(const std::string& target, int64_t downFrame, int64_t upFrame, int pointerId = -1);

  // Reads a timeline written as a list of steps, for bots and the command line:
  //   [{"frame": 3, "keyDown": "W"}, {"time": 0.5, "keyUp": "W"},
  //    {"frame": 4, "mouseMove": [10, 20]}, {"frame": 4, "mouseDelta": [3, 0]},
  //    {"frame": 5, "touchBegin": 0, "position": [100, 100]}, {"frame": 6, "touchMove": 0, ...},
  //    {"frame": 7, "touchEnd": 0, ...}, {"frame": 8, "pointerDown": "Canvas/Fire", "pointer": 0},
  //    {"frame": 9, "pointerUp": "Canvas/Fire"}, {"frame": 9, "type": "hello"},
  //    {"frame": 9, "axis": "Horizontal", "value": 1}, {"frame": 12, "clearAxis": "Horizontal"}]
  // False with `error` naming the step on malformed input; nothing is added then.
  bool Load(const Json& steps, std::string& error);

  bool finished() const { return m_next >= m_entries.size(); }
  std::size_t pending() const;
  // Entries held, done ones included until they are dropped (a bot queues actions every frame
  // for a whole match: the done ones must not pile up).
  std::size_t stored() const { return m_entries.size(); }

  void Collect(const InputFrameInfo& frame, std::vector<InputAction>& out) override;

 private:
  struct Entry {
    bool byFrame = true;
    int64_t frame = 0;
    double time = 0;
    InputAction action;
    bool done = false;
  };
  std::vector<Entry> m_entries;
  std::size_t m_next = 0;  // every entry before this one is done
  std::size_t m_done = 0;  // entries done and still held
};

}  // namespace sk
