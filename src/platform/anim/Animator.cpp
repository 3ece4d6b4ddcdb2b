// Animator: parameters, layers, the state table's transitions and notifications, IK values.
#include "platform/anim/Animator.h"

#include <algorithm>

#include "platform/anim/AnimationSystem.h"
#include "platform/engine/Runtime.h"

namespace sk {

// Runs a table-driven state machine per layer. Rebind turns the declared parameters and layers
// into runtime copies, and Compile resolves the names in the transitions to indices. Each step,
// AdvanceStates moves the clocks, finishes blends and fires at most one transition per layer;
// RaiseIkPass follows. Notify calls out to sibling components, which may change or destroy the
// animator, so code that goes on after it holds a Ref to itself and fetches its layer again.
SKIRMISH_REGISTER(Animator, Behaviour) {
  t.field("parameters", &Animator::parameters);
  t.field("layers", &Animator::layers);
  t.field("states", &Animator::states);
  t.field("transitions", &Animator::transitions);
  t.field("speed", &Animator::speed);
  t.method("SetFloat", &Animator::SetFloatByName);
  t.method("SetInteger", &Animator::SetIntegerByName);
  t.method("SetBool", &Animator::SetBoolByName);
  t.method("SetTrigger", &Animator::SetTriggerByName);
  t.method("ResetTrigger", &Animator::ResetTriggerByName);
  t.method("Play", &Animator::PlayByName);
}

namespace {
const char* TypeName(AnimatorParameterType t) {
  switch (t) {
    case AnimatorParameterType::Float: return "Float";
    case AnimatorParameterType::Int: return "Int";
    case AnimatorParameterType::Bool: return "Bool";
    case AnimatorParameterType::Trigger: return "Trigger";
  }
  return "?";
}
// Both spellings mean a transition without a fixed source, so a state that is itself named "Any"
// cannot be given as one.
bool IsAnyState(const std::string& from) { return from.empty() || from == "Any"; }
}  // namespace

// ---- Set-up ---------------------------------------------------------------------------

void Animator::Created() { Rebind(); }

// Throws away current parameter values, layer states and the memory of warnings already given, so
// the next AdvanceStates enters the default states again. IK values are left alone.
void Animator::Rebind() {
  m_params.clear();
  m_warned.clear();
  // Declaring even one parameter makes the set closed: an unknown name then warns and fails. With
  // none declared, setters create parameters on first use.
  m_strict = !parameters.empty();
  for (const auto& d : parameters) {
    Param p;
    p.type = d.type;
    p.f = d.defaultFloat;
    p.i = d.defaultInt;
    // A trigger starts unset whatever its declared default says.
    p.b = d.type == AnimatorParameterType::Trigger ? false : d.defaultBool;
    p.name = d.name;
    // Of two declarations with one name the first is kept. The check must come before the push, or
    // the name would find itself.
    const bool fresh = !d.name.empty() && IndexOf(d.name) < 0;
    if (fresh) m_params.push_back(std::move(p));
    if (!fresh)
      runtime().log().Error("Animator \"" + entity()->Path() + "\": parameter \"" + d.name +
                            "\" is unnamed or declared twice");
  }
  m_layers.clear();
  // States on layer 0 work without any layer being declared.
  if (layers.empty()) {
    Layer base;
    base.name = "Base Layer";
    m_layers.push_back(base);
  }
  for (const auto& d : layers) {
    Layer l;
    l.name = d.name;
    l.weight = d.weight;
    l.ikPass = d.ikPass;
    m_layers.push_back(l);
  }
  m_statesEntered = false;

  // Content mistakes are reported once here rather than every frame.
  auto error = [&](const std::string& what) {
    runtime().log().Error("Animator \"" + entity()->Path() + "\": " + what);
  };
  for (const auto& s : states)
    if (s.layer < 0 || s.layer >= layerCount())
      error("state \"" + s.name + "\" is on layer " + std::to_string(s.layer) + " of " + std::to_string(layerCount()));
  for (std::size_t i = 0; i < layers.size(); ++i)
    if (!layers[i].defaultState.empty() && StateIndex(layers[i].defaultState) < 0)
      error("layer \"" + layers[i].name + "\": no default state \"" + layers[i].defaultState + "\"");
  for (std::size_t i = 0; i < transitions.size(); ++i) {
    const auto& t = transitions[i];
    const std::string label = "transition " + std::to_string(i) + " (" + (IsAnyState(t.from) ? "Any" : t.from) +
                              " -> " + t.to + ")";
    if (StateIndex(t.to) < 0) error(label + ": no state \"" + t.to + "\"");
    if (!IsAnyState(t.from) && StateIndex(t.from) < 0) error(label + ": no state \"" + t.from + "\"");
    if (t.conditions.empty() && t.exitTime <= 0) error(label + ": needs a condition or an exit time");
    for (const auto& c : t.conditions)
      if (m_strict && IndexOf(c.parameter) < 0) error(label + ": no parameter \"" + c.parameter + "\"");
  }
  Compile();
}

// Must run again whenever states or transitions change, since the step works on these indices.
// Names that do not resolve stay -1: such a state disables its transition, while a parameter is
// looked up again later.
void Animator::Compile() {
  m_stateFirst.resize(states.size());
  // States sharing a name map to the first of them, and so does a transition's source, so all of
  // them use the same outgoing transitions.
  for (std::size_t i = 0; i < states.size(); ++i) m_stateFirst[i] = StateIndex(states[i].name);
  m_compiled.resize(transitions.size());
  for (std::size_t i = 0; i < transitions.size(); ++i) {
    const AnimatorTransitionDef& t = transitions[i];
    CompiledTransition& ct = m_compiled[i];
    ct.fromAny = IsAnyState(t.from);
    ct.from = ct.fromAny ? -1 : StateIndex(t.from);
    ct.to = StateIndex(t.to);
    ct.params.resize(t.conditions.size());
    for (std::size_t c = 0; c < t.conditions.size(); ++c) ct.params[c] = IndexOf(t.conditions[c].parameter);
  }
  m_anyList.clear();
  m_fromList.clear();
  // Groups transitions by source state in one flat array, keeping declared order. With three
  // states and sources 1, Any, 0, 1 the counts become starts 0, 1, 3, 3 and the list 2, 0, 3;
  // state 1 owns the slots from 1 up to 3.
  m_fromStart.assign(states.size() + 1, 0);
  for (std::size_t i = 0; i < m_compiled.size(); ++i) {
    const CompiledTransition& ct = m_compiled[i];
    if (ct.fromAny) m_anyList.push_back(static_cast<int>(i));
    else if (ct.from >= 0) ++m_fromStart[ct.from + 1];
  }
  for (std::size_t s = 0; s < states.size(); ++s) m_fromStart[s + 1] += m_fromStart[s];
  m_fromList.resize(m_fromStart.back());
  // A moving write position per state; m_fromStart itself has to stay intact as the range table.
  std::vector<int> fill(m_fromStart.begin(), m_fromStart.end() - 1);
  for (std::size_t i = 0; i < m_compiled.size(); ++i)
    if (!m_compiled[i].fromAny && m_compiled[i].from >= 0) m_fromList[fill[m_compiled[i].from]++] = static_cast<int>(i);
}

void Animator::Activated() { runtime().Service<AnimationSystem>().Add(this); }

void Animator::Deactivated() {
  if (auto* s = runtime().FindService<AnimationSystem>()) s->Remove(this);
}

void Animator::Destroyed() {
  if (auto* s = runtime().FindService<AnimationSystem>()) s->Remove(this);
}

// Each distinct message is logged once until the next Rebind, which keeps a mistake made every
// frame from flooding the log.
void Animator::Warn(std::string_view message) const {
  if (std::find(m_warned.begin(), m_warned.end(), message) != m_warned.end()) return;
  m_warned.emplace_back(message);
  runtime().log().Warning("Animator \"" + entity()->Path() + "\": " + std::string(message));
}

// ---- Parameters -----------------------------------------------------------------------

int Animator::IndexOf(std::string_view name) const {
  for (std::size_t i = 0; i < m_params.size(); ++i)
    if (m_params[i].name == name) return static_cast<int>(i);
  return -1;
}

// The lookup behind the setters. The pointer goes into m_params and is good only until another
// parameter is added.
Animator::Param* Animator::Find(std::string_view name, AnimatorParameterType type, bool create) {
  const int index = IndexOf(name);
  if (index < 0) {
    if (m_strict || !create) {
      if (m_strict) Warn("no parameter \"" + std::string(name) + "\"");
      return nullptr;
    }
    Param p;
    p.name = std::string(name);
    // The first setter used fixes the type; a later call of another kind warns and changes
    // nothing.
    p.type = type;
    m_params.push_back(std::move(p));
    return &m_params.back();
  }
  Param& p = m_params[index];
  if (p.type != type) {
    Warn("parameter \"" + std::string(name) + "\" is a " + TypeName(p.type) + ", not a " + TypeName(type));
    return nullptr;
  }
  return &p;
}

// The lookup behind the getters creates nothing. An unknown name is silent when no parameters were
// declared, and the getter then returns zero or false.
const Animator::Param* Animator::Find(std::string_view name, AnimatorParameterType type) const {
  const int index = IndexOf(name);
  if (index < 0) {
    if (m_strict) Warn("no parameter \"" + std::string(name) + "\"");
    return nullptr;
  }
  const Param& p = m_params[index];
  // A trigger may be read as a bool, though SetBool on it is refused.
  const bool boolish = type == AnimatorParameterType::Bool && p.type == AnimatorParameterType::Trigger;
  if (p.type != type && !boolish) {
    Warn("parameter \"" + std::string(name) + "\" is a " + TypeName(p.type) + ", not a " + TypeName(type));
    return nullptr;
  }
  return &p;
}

bool Animator::HasParameter(std::string_view name) const { return IndexOf(name) >= 0; }

void Animator::SetFloat(std::string_view name, float value) {
  if (Param* p = Find(name, AnimatorParameterType::Float, true)) {
    p->f = value;
    // Clears the speed left by damped calls, so the next damped move starts from rest.
    p->velocity = 0;
  }
}

// Moves part of the way on each call, so it has to be called repeatedly to arrive. The speed
// between calls is kept in the parameter.
void Animator::SetFloat(std::string_view name, float value, float dampTime, float deltaTime) {
  Param* p = Find(name, AnimatorParameterType::Float, true);
  if (!p) return;
  if (dampTime <= 0) {
    p->f = value;
    p->velocity = 0;
    return;
  }
  p->f = Mathf::SmoothDamp(p->f, value, p->velocity, dampTime, deltaTime);
}

float Animator::GetFloat(std::string_view name) const {
  const Param* p = Find(name, AnimatorParameterType::Float);
  return p ? p->f : 0;
}

void Animator::SetInteger(std::string_view name, int value) {
  if (Param* p = Find(name, AnimatorParameterType::Int, true)) p->i = value;
}

int Animator::GetInteger(std::string_view name) const {
  const Param* p = Find(name, AnimatorParameterType::Int);
  return p ? p->i : 0;
}

void Animator::SetBool(std::string_view name, bool value) {
  if (Param* p = Find(name, AnimatorParameterType::Bool, true)) p->b = value;
}

bool Animator::GetBool(std::string_view name) const {
  const Param* p = Find(name, AnimatorParameterType::Bool);
  return p && p->b;
}

// Stays set until a transition that tests it fires or ResetTrigger is called, so it can be raised
// before the state that waits for it is reached.
void Animator::SetTrigger(std::string_view name) {
  if (Param* p = Find(name, AnimatorParameterType::Trigger, true)) p->b = true;
}

void Animator::ResetTrigger(std::string_view name) {
  if (Param* p = Find(name, AnimatorParameterType::Trigger, true)) p->b = false;
}

// ---- Layers ---------------------------------------------------------------------------

bool Animator::ValidLayer(int layer, const char* what) const {
  // Guards the indexing of m_layers; callers fall back to a neutral result when it returns false.
  if (layer >= 0 && layer < layerCount()) return true;
  Warn(std::string(what) + ": no layer " + std::to_string(layer) + " (the animator has " +
       std::to_string(layerCount()) + ")");
  return false;
}

float Animator::GetLayerWeight(int layer) const {
  return ValidLayer(layer, "GetLayerWeight") ? m_layers[layer].weight : 0;
}

void Animator::SetLayerWeight(int layer, float weight) {
  if (ValidLayer(layer, "SetLayerWeight")) m_layers[layer].weight = Mathf::Clamp01(weight);
}

int Animator::GetLayerIndex(std::string_view name) const {
  for (int i = 0; i < layerCount(); ++i)
    if (m_layers[i].name == name) return i;
  return -1;
}

// An unknown layer gives an empty name without a warning, unlike the weight accessors.
std::string Animator::GetLayerName(int layer) const {
  return layer >= 0 && layer < layerCount() ? m_layers[layer].name : std::string();
}

// ---- States ---------------------------------------------------------------------------

int Animator::StateIndex(std::string_view name) const {
  // Names are searched across all layers, so of two states with one name only the first can be
  // reached by name, even if they are on different layers.
  for (std::size_t i = 0; i < states.size(); ++i)
    if (states[i].name == name) return static_cast<int>(i);
  return -1;
}

AnimStateInfo Animator::Info(int layer, int state, float time) const {
  AnimStateInfo info;
  info.layer = layer;
  if (state < 0 || state >= static_cast<int>(states.size())) return info;
  const AnimatorStateDef& s = states[state];
  info.name = s.name;
  info.length = s.length;
  info.loop = s.loop;
  // Time is not wrapped: 3 seconds into a 2-second state reads 1.5. A state without length counts
  // as one finished cycle.
  info.normalizedTime = s.length > 0 ? time / s.length : 1;
  return info;
}

bool Animator::IsInTransition(int layer) const {
  return layer >= 0 && layer < layerCount() && m_layers[layer].next >= 0;
}

AnimStateInfo Animator::GetCurrentAnimatorStateInfo(int layer) const {
  if (!ValidLayer(layer, "GetCurrentAnimatorStateInfo")) return {};
  return Info(layer, m_layers[layer].current, m_layers[layer].time);
}

AnimStateInfo Animator::GetNextAnimatorStateInfo(int layer) const {
  if (!ValidLayer(layer, "GetNextAnimatorStateInfo")) return {};
  const Layer& l = m_layers[layer];
  if (l.next < 0) {
    AnimStateInfo none;
    none.layer = layer;
    return none;
  }
  return Info(layer, l.next, l.nextTime);
}

void Animator::Notify(const AnimStateInfo& info, bool entered) {
  // Receivers are collected first because a handler may add or remove components while the calls
  // go out.
  std::vector<Ref<Component>> receivers;
  for (auto& c : entity()->components()) receivers.emplace_back(c.get());
  Runtime::Scope scope(runtime());
  for (auto& c : receivers) {
    if (!c || !c->isActiveAndEnabled()) continue;
    if (entered)
      c->AnimStateEntered(info);
    else
      c->AnimStateExited(info);
  }
}

void Animator::EnterDefaultStates() {
  Ref<Component> self(this);
  for (int li = 0; li < layerCount() && self; ++li) {
    // A layer that Play has already given a state before the first step keeps it.
    if (m_layers[li].current >= 0) continue;
    int index = -1;
    if (li < static_cast<int>(layers.size()) && !layers[li].defaultState.empty())
      index = StateIndex(layers[li].defaultState);
    // Without a usable default the first state listed for the layer is taken; a layer with no
    // states stays idle.
    for (std::size_t s = 0; s < states.size() && index < 0; ++s)
      if (states[s].layer == li) index = static_cast<int>(s);
    if (index < 0) continue;
    // Set before the notification, so a receiver that queries the animator sees the state it is
    // being told about.
    m_layers[li].current = index;
    m_layers[li].time = 0;
    Notify(Info(li, index, 0), true);
  }
}

const Animator::Param* Animator::ConditionParam(const CompiledTransition& ct, std::size_t condition) const {
  int& index = ct.params[condition];
  // The position of `ct` inside m_compiled gives the transition, so it must be a reference to an
  // element, never a copy. A parameter created after Compile is found here, and its index is then
  // remembered.
  if (index < 0) index = IndexOf(transitions[&ct - m_compiled.data()].conditions[condition].parameter);
  return index >= 0 ? &m_params[index] : nullptr;
}

// All conditions must hold, and an empty list passes. A parameter that does not exist fails its
// condition, even an IfNot.
bool Animator::ConditionsHold(const AnimatorTransitionDef& t, const CompiledTransition& ct) const {
  for (std::size_t ci = 0; ci < t.conditions.size(); ++ci) {
    const AnimatorCondition& c = t.conditions[ci];
    const Param* found = ConditionParam(ct, ci);
    if (!found) return false;
    const Param& p = *found;
    const float value = p.type == AnimatorParameterType::Float ? p.f : static_cast<float>(p.i);
    bool ok = false;
    switch (c.mode) {
      case AnimatorConditionMode::If: ok = p.b; break;
      case AnimatorConditionMode::IfNot: ok = !p.b; break;
      case AnimatorConditionMode::Greater: ok = value > c.threshold; break;
      case AnimatorConditionMode::Less: ok = value < c.threshold; break;
      // The threshold is cut to a whole number, so 2.9 compares as 2.
      case AnimatorConditionMode::Equals: ok = p.i == static_cast<int>(c.threshold); break;
      case AnimatorConditionMode::NotEqual: ok = p.i != static_cast<int>(c.threshold); break;
    }
    if (!ok) return false;
  }
  return true;
}

// Called once all conditions have passed, so a transition that is still blocked leaves its
// triggers set.
void Animator::ConsumeTriggers(const AnimatorTransitionDef& t, const CompiledTransition& ct) {
  for (std::size_t ci = 0; ci < t.conditions.size(); ++ci)
    if (const Param* p = ConditionParam(ct, ci); p && p->type == AnimatorParameterType::Trigger)
      m_params[p - m_params.data()].b = false;
}

// Entering notifies at the start of a blend, leaving at its end.
void Animator::StartTransition(int li, int to, float duration) {
  // Puts the layer into a blend towards `to`. If A is blending to B and C is requested, A is left
  // at once, B becomes current and the new blend runs from B to C.
  Ref<Component> self(this);
  {
    Layer& l = m_layers[li];
    if (l.next >= 0) {  // a blend already running ends at once
      const int from = l.current;
      const float fromTime = l.time;
      l.current = l.next;
      l.time = l.nextTime;
      // The layer is made consistent before the receivers run, and the old state is kept in locals
      // for their report.
      l.next = -1;
      Notify(Info(li, from, fromTime), false);
      if (!self) return;
    }
  }
  // Fetched again because a receiver may have rebuilt m_layers, which would leave the earlier
  // reference dangling.
  Layer& l = m_layers[li];
  l.next = to;
  l.nextTime = 0;
  l.blend = 0;
  l.duration = duration;
  Notify(Info(li, to, 0), true);
  // A transition without duration completes here, so its exit report follows its enter report in
  // the same call.
  if (!self || duration > 0) return;
  Layer& now = m_layers[li];
  if (now.next != to) return;  // a receiver moved the layer on
  const int from = now.current;
  const float fromTime = now.time;
  now.current = to;
  now.time = 0;
  now.next = -1;
  if (from >= 0) Notify(Info(li, from, fromTime), false);
}

bool Animator::FindStateOnLayer(const char* operation, std::string_view state, int layer, int& index,
                                int& li) {
  index = StateIndex(state);
  if (index < 0) {
    Warn(std::string(operation) + ": no state \"" + std::string(state) + "\"");
    return false;
  }
  li = states[index].layer;
  // A negative `layer` accepts whichever layer the state belongs to; otherwise the two must match.
  if (li < 0 || li >= layerCount() || (layer >= 0 && layer != li)) {
    Warn(std::string(operation) + ": state \"" + std::string(state) + "\" is not on layer " +
         std::to_string(layer));
    return false;
  }
  return true;
}

bool Animator::Play(std::string_view state, int layer) {
  int index = -1, li = -1;
  if (!FindStateOnLayer("Play", state, layer, index, li)) return false;
  Ref<Component> self(this);
  Layer& l = m_layers[li];
  // Replaying the settled current state just rewinds it; nobody is notified.
  if (l.current == index && l.next < 0) {
    l.time = 0;
    return true;
  }
  // During a blend the state being entered is the one reported as left. Both values are copied
  // before Notify, after which `l` may no longer be valid.
  const int from = l.next >= 0 ? l.next : l.current;
  const float fromTime = l.next >= 0 ? l.nextTime : l.time;
  l.current = index;
  l.time = 0;
  l.next = -1;
  Notify(Info(li, index, 0), true);
  if (self && from >= 0 && from != index) Notify(Info(li, from, fromTime), false);
  return true;
}

bool Animator::CrossFade(std::string_view state, float duration, int layer) {
  int index = -1, li = -1;
  if (!FindStateOnLayer("CrossFade", state, layer, index, li)) return false;
  // With nothing to blend from, or no time to blend in, this is a plain Play.
  if (m_layers[li].current < 0 || duration <= 0) return Play(state, layer);
  // Unlike Play, asking for the current state does not rewind it.
  if (m_layers[li].current == index && m_layers[li].next < 0) return true;
  StartTransition(li, index, duration);
  return true;
}

void Animator::AdvanceStates(float deltaTime) {
  if (states.empty()) return;
  // Declarations filled in after creation without a Rebind still count.
  if (m_compiled.size() != transitions.size() || m_stateFirst.size() != states.size()) Compile();
  Ref<Component> self(this);
  if (!m_statesEntered) {
    // Set before the call: a receiver that calls Rebind clears the flag, and setting it afterwards
    // would lose that request.
    m_statesEntered = true;
    EnterDefaultStates();
    if (!self) return;
  }
  const float dt = deltaTime * speed;
  for (int li = 0; li < layerCount(); ++li) {
    Layer& l = m_layers[li];
    if (l.current < 0) continue;
    l.time += dt * states[l.current].speed;
    if (l.next >= 0) {
      l.nextTime += dt * states[l.next].speed;
      // A blend runs at the animator's speed but not the states' own: at speed 2, a 0.5 blend
      // takes 0.25 seconds of game time.
      l.blend += dt;
      // The small margin keeps rounding in the summed frame steps from delaying the end by a
      // frame.
      if (l.blend + 1e-6f >= l.duration) {
        const int from = l.current;
        const float fromTime = l.time;
        l.current = l.next;
        l.time = l.nextTime;
        l.next = -1;
        Notify(Info(li, from, fromTime), false);
        if (!self) return;
      }
      // This also covers the frame in which a blend ends, so the new state's transitions are first
      // tested on the next step.
      continue;  // no interruptions while blending
    }
    const float length = states[l.current].length;
    // A state without length counts as one cycle played, so an exit time of up to 1 is met at
    // once.
    const float cycles = length > 0 ? l.time / length : 1;
    // Transitions from any state are checked before the current state's own.
    for (int pass = 0; pass < 2; ++pass) {
      bool fired = false;
      const int key = m_stateFirst[l.current];
      // The first pass walks the any-state list, the second the current state's slice of the flat
      // list. Within a pass the declared order decides which transition wins.
      const int* first = pass == 0 ? m_anyList.data() : key >= 0 ? m_fromList.data() + m_fromStart[key] : nullptr;
      const int* last = pass == 0 ? first + m_anyList.size() : key >= 0 ? m_fromList.data() + m_fromStart[key + 1] : nullptr;
      for (const int* it = first; it != last; ++it) {
        const std::size_t ti = static_cast<std::size_t>(*it);
        const AnimatorTransitionDef& t = transitions[ti];
        const CompiledTransition& ct = m_compiled[ti];
        if (ct.fromAny != (pass == 0)) continue;
        if (pass == 1 && (ct.from < 0 || ct.from != m_stateFirst[l.current])) continue;
        const int to = ct.to;
        // The target must be on this layer. An any-state transition skips the state already
        // current, or a condition that stays true would restart it over and over; a state's own
        // transition may lead back to itself.
        if (to < 0 || states[to].layer != li || (pass == 0 && to == l.current)) continue;
        if (t.conditions.empty() && t.exitTime <= 0) continue;
        // Exit time is in cycles: 0.9 on a 2-second state opens at 1.8 seconds. As time is not
        // wrapped, it stays open afterwards, also when the state loops.
        if (t.exitTime > 0 && cycles + 1e-6f < t.exitTime) continue;
        if (!ConditionsHold(t, ct)) continue;
        // Has to come before StartTransition: a receiver may set the same trigger again, and
        // clearing it later would swallow that.
        ConsumeTriggers(t, ct);
        StartTransition(li, to, t.duration);
        fired = true;
        // Leaves at once, because receivers may have changed the tables that `t`, `ct` and the
        // list pointers refer to.
        break;
      }
      if (!self) return;
      if (fired) break;
    }
  }
}

// Calls IkPass on the sibling components that have the hook, once for each layer with its IK flag
// on. Receivers are gathered a single time, so a component added by a handler waits for the next
// step.
void Animator::RaiseIkPass() {
  bool anyPass = false;
  for (int li = 0; li < layerCount() && !anyPass; ++li) anyPass = m_layers[li].ikPass;
  if (!anyPass) return;
  // Almost always one or two receivers: kept on the stack (this runs for every animator every frame).
  constexpr std::size_t kInline = 4;
  Ref<Component> inlined[kInline];
  std::vector<Ref<Component>> more;
  std::size_t count = 0;
  for (auto& c : entity()->components())
    if (c->type().hooks & kHookIkPass) {
      // The first four go into the fixed array and the rest into the vector; the calling loop
      // below splits the index the same way.
      if (count < kInline) inlined[count] = Ref<Component>(c.get());
      else more.emplace_back(c.get());
      ++count;
    }
  if (count == 0) return;
  Ref<Component> self(this);
  Runtime::Scope scope(runtime());
  for (int li = 0; li < layerCount(); ++li) {
    // A handler for an earlier layer may have destroyed the animator, so this comes before
    // m_layers is read.
    if (!self) return;
    if (!m_layers[li].ikPass) continue;
    for (std::size_t i = 0; i < count; ++i) {
      const Ref<Component>& c = i < kInline ? inlined[i] : more[i - kInline];
      if (c && c->isActiveAndEnabled()) c->IkPass(li);
    }
  }
}

// ---- IK -------------------------------------------------------------------------------

namespace {
// Turns an out-of-range goal into -1; the setters then do nothing and the getters return a default
// value.
int GoalIndex(AvatarIKGoal goal) {
  const int i = static_cast<int>(goal);
  return i >= 0 && i < kAvatarIKGoalCount ? i : -1;
}
}  // namespace

// The IK setters just store values, which last until they are overwritten; nothing in the step
// resets them.
void Animator::SetIKPosition(AvatarIKGoal goal, const Vector3& position) {
  if (int i = GoalIndex(goal); i >= 0) m_ik[i].position = position;
}
void Animator::SetIKRotation(AvatarIKGoal goal, const Quaternion& rotation) {
  if (int i = GoalIndex(goal); i >= 0) m_ik[i].rotation = rotation;
}
void Animator::SetIKPositionWeight(AvatarIKGoal goal, float weight) {
  if (int i = GoalIndex(goal); i >= 0) m_ik[i].positionWeight = Mathf::Clamp01(weight);
}
void Animator::SetIKRotationWeight(AvatarIKGoal goal, float weight) {
  if (int i = GoalIndex(goal); i >= 0) m_ik[i].rotationWeight = Mathf::Clamp01(weight);
}
Vector3 Animator::GetIKPosition(AvatarIKGoal goal) const {
  const int i = GoalIndex(goal);
  return i >= 0 ? m_ik[i].position : Vector3();
}
Quaternion Animator::GetIKRotation(AvatarIKGoal goal) const {
  const int i = GoalIndex(goal);
  return i >= 0 ? m_ik[i].rotation : Quaternion();
}
float Animator::GetIKPositionWeight(AvatarIKGoal goal) const {
  const int i = GoalIndex(goal);
  return i >= 0 ? m_ik[i].positionWeight : 0;
}
float Animator::GetIKRotationWeight(AvatarIKGoal goal) const {
  const int i = GoalIndex(goal);
  return i >= 0 ? m_ik[i].rotationWeight : 0;
}

// Each weight is limited to the range 0 to 1 on its own; they are not scaled against each other.
void Animator::SetLookAtWeight(float weight, float bodyWeight, float headWeight, float eyesWeight, float clampWeight) {
  m_lookAtWeight = Mathf::Clamp01(weight);
  m_lookAtBody = Mathf::Clamp01(bodyWeight);
  m_lookAtHead = Mathf::Clamp01(headWeight);
  m_lookAtEyes = Mathf::Clamp01(eyesWeight);
  m_lookAtClamp = Mathf::Clamp01(clampWeight);
}

}  // namespace sk
