// UiBinding: one designer-set call of an interface control — a component's method by name on
// a target entity, with a constant argument. Buttons, sliders, drop-downs, toggles and input
// fields keep lists of them:
//
//   "onClick": [{"target": "GameManager", "component": "InGameUI", "method": "OpenLoadoutMenu",
//                "argument": "Pause"}]
//
// Without an argument the control's own value is passed when the method takes it (a slider's
// float, a drop-down's index), else the method is called without one. An int argument also
// reaches a method that takes a float. An empty component name means the first component of
// the target that has a matching method.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/engine/Entity.h"
#include "platform/ui/ValueField.h"

namespace sk {

class Component;
class Runtime;

struct UiBinding {
  Ref<Entity> target;
  std::string component;
  std::string method;
  Value argument;

  static void Reflect(Fields<UiBinding>& f);

  // False, with an error in the log naming the control (`label`), the target and the method,
  // when the target is gone or nothing matches.
  bool Invoke(Runtime& runtime, const std::string& label, const Value* controlValue) const;
};

// Every binding in order; one that fails does not stop the others.
void InvokeBindings(const std::vector<UiBinding>& bindings, const Component& control, std::string_view event,
                    const Value* controlValue = nullptr);

}  // namespace sk
