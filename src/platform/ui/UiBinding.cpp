// UiBinding: resolving a designer's method binding when the control fires.
#include "platform/ui/UiBinding.h"

#include "platform/engine/Component.h"
#include "platform/engine/Runtime.h"

namespace sk {

// Calls the methods that content attaches to a control's events, looking them up by name when the
// event fires. InvokeBindings copies what it needs from the control and runs the bindings in
// order; Invoke finds the target entity and component, and TryInvoke picks the first argument list
// that a method of that name accepts. A binding that cannot be resolved is logged as an error with
// the control's path.
void UiBinding::Reflect(Fields<UiBinding>& f) {
  f.field("target", &UiBinding::target);
  f.field("component", &UiBinding::component);
  f.field("method", &UiBinding::method);
  f.field("argument", &UiBinding::argument);
}

namespace {

// The argument lists to try, most specific first.
std::vector<std::vector<Value>> Candidates(const Value& argument, const Value* controlValue) {
  std::vector<std::vector<Value>> lists;
  // An argument set in the binding replaces the control's value altogether, with no fallback to a
  // call without arguments. An int 3 is tried as 3 and then as 3.0f, so it can also reach a method
  // taking a float.
  if (!argument.isNone()) {
    lists.push_back({argument});
    if (argument.is<int32_t>()) lists.push_back({Value(static_cast<float>(argument.get<int32_t>()))});
    return lists;
  }
  if (controlValue && !controlValue->isNone()) {
    lists.push_back({*controlValue});
    if (controlValue->is<int32_t>()) lists.push_back({Value(static_cast<float>(controlValue->get<int32_t>()))});
  }
  // Tried last, so a method without parameters can be bound, but an overload taking the value
  // wins.
  lists.push_back({});
  return lists;
}

bool TryInvoke(Component* c, NameId method, const std::vector<std::vector<Value>>& lists) {
  for (const auto& args : lists) {
    if (const MethodInfo* m = c->type().FindMethod(method, args.data(), args.size())) {
      m->invoke(c, args.data());
      return true;
    }
  }
  return false;
}

}  // namespace

// Returns true once a method has been called. With a component named, only that one is tried;
// without a name, the entity's components are tried in order and the first that accepts the call
// ends the search.
bool UiBinding::Invoke(Runtime& runtime, const std::string& label, const Value* controlValue) const {
  const std::string where = label + " -> " + (component.empty() ? "" : component + ".") + method;
  Entity* e = target.get();
  if (!e) {
    runtime.log().Error(where + ": the target entity is missing");
    return false;
  }
  Ref<Entity> keep(e);
  const NameId id = InternName(method);
  const auto lists = Candidates(argument, controlValue);
  if (!component.empty()) {
    const TypeInfo* type = TypeRegistry::Get().Find(component);
    if (!type) {
      runtime.log().Error(where + ": no component type \"" + component + "\"");
      return false;
    }
    Component* c = e->GetComponent(*type);
    if (!c) {
      runtime.log().Error(where + ": \"" + e->Path() + "\" has no " + component);
      return false;
    }
    if (TryInvoke(c, id, lists)) return true;
  } else {
    // A copy: the call may add or remove components.
    std::vector<Ref<Component>> components;
    for (auto& c : e->components()) components.emplace_back(c.get());
    for (auto& c : components)
      if (c && TryInvoke(c.get(), id, lists)) return true;
  }
  std::string args = argument.isNone() ? (controlValue ? std::string(ValueTypeName(controlValue->type())) + " or none"
                                                       : std::string("none"))
                                       : std::string(ValueTypeName(argument.type()));
  runtime.log().Error(where + ": no method \"" + method + "\" taking " + args + " on \"" + e->Path() + "\"");
  return false;
}

void InvokeBindings(const std::vector<UiBinding>& bindings, const Component& control, std::string_view event,
                    const Value* controlValue) {
  if (bindings.empty()) return;
  Runtime& runtime = control.runtime();
  Runtime::Scope scope(runtime);
  // Copies: a bound call may destroy the control itself.
  const std::string label = control.type().name + " \"" + control.entity()->Path() + "\": " + std::string(event);
  // The list belongs to the control, so looping over the original would read freed memory once a
  // call destroyed its owner. The label and value are copied for the same reason.
  const std::vector<UiBinding> calls = bindings;
  const Value value = controlValue ? *controlValue : Value();
  // The result is ignored, so one failed binding does not stop those after it.
  for (const UiBinding& b : calls) b.Invoke(runtime, label, controlValue ? &value : nullptr);
}

}  // namespace sk
