// The designer's description of an animator, as records inside the Animator's content fields:
// declared parameters, layers, and an optional tiny state table (states with a clip length,
// transitions on conditions with a blend duration). Everything is optional: an animator
// without declarations accepts any parameter name and has one base layer.
//
//   "parameters":  [{"name": "Grounded", "type": "Bool", "bool": true}, {"name": "Shoot", "type": "Trigger"}]
//   "layers":      [{"name": "Base"}, {"name": "Arms", "weight": 0, "ikPass": true}]
//   "states":      [{"name": "Idle", "length": 1, "loop": true}, {"name": "Fire", "length": 0.2}]
//   "transitions": [{"from": "Idle", "to": "Fire", "duration": 0.05,
//                    "conditions": [{"parameter": "Shoot", "mode": "If"}]},
//                   {"from": "Fire", "to": "Idle", "exitTime": 1, "duration": 0.1}]
//
// A transition from "Any" (or an empty "from") leaves whatever state its target's layer is
// in. "exitTime" (in cycles of the source state, 0 for none) must also be reached before it
// fires. Conditions: If / IfNot (a bool or trigger), Greater / Less (a float or int against
// the threshold), Equals / NotEqual (an int).
#pragma once

#include <string>
#include <vector>

#include "platform/engine/Entity.h"

namespace sk {

enum class AnimatorParameterType { Float, Int, Bool, Trigger };
SKIRMISH_ENUM(AnimatorParameterType, "Float Int Bool Trigger")

enum class AnimatorConditionMode { If, IfNot, Greater, Less, Equals, NotEqual };
SKIRMISH_ENUM(AnimatorConditionMode, "If IfNot Greater Less Equals NotEqual")

struct AnimatorParameterDef {
  std::string name;
  AnimatorParameterType type = AnimatorParameterType::Float;
  float defaultFloat = 0;
  int defaultInt = 0;
  bool defaultBool = false;
  static void Reflect(Fields<AnimatorParameterDef>& f) {
    f.field("name", &AnimatorParameterDef::name);
    f.field("type", &AnimatorParameterDef::type);
    f.field("float", &AnimatorParameterDef::defaultFloat);
    f.field("int", &AnimatorParameterDef::defaultInt);
    f.field("bool", &AnimatorParameterDef::defaultBool);
  }
};

struct AnimatorLayerDef {
  std::string name;
  float weight = 1;
  bool ikPass = true;        // IkPass is raised for this layer
  std::string defaultState;  // empty: the layer's first state
  static void Reflect(Fields<AnimatorLayerDef>& f) {
    f.field("name", &AnimatorLayerDef::name);
    f.field("weight", &AnimatorLayerDef::weight);
    f.field("ikPass", &AnimatorLayerDef::ikPass);
    f.field("defaultState", &AnimatorLayerDef::defaultState);
  }
};

struct AnimatorStateDef {
  std::string name;
  int layer = 0;
  float length = 1;  // seconds of the state's clip
  bool loop = false;
  float speed = 1;
  static void Reflect(Fields<AnimatorStateDef>& f) {
    f.field("name", &AnimatorStateDef::name);
    f.field("layer", &AnimatorStateDef::layer);
    f.field("length", &AnimatorStateDef::length);
    f.field("loop", &AnimatorStateDef::loop);
    f.field("speed", &AnimatorStateDef::speed);
  }
};

struct AnimatorCondition {
  std::string parameter;
  AnimatorConditionMode mode = AnimatorConditionMode::If;
  float threshold = 0;
  static void Reflect(Fields<AnimatorCondition>& f) {
    f.field("parameter", &AnimatorCondition::parameter);
    f.field("mode", &AnimatorCondition::mode);
    f.field("threshold", &AnimatorCondition::threshold);
  }
};

struct AnimatorTransitionDef {
  std::string from;  // "Any" or empty: from any state of the target's layer
  std::string to;
  std::vector<AnimatorCondition> conditions;
  float duration = 0;  // seconds of blending
  float exitTime = 0;  // cycles of the source state before it may fire; 0: no wait
  static void Reflect(Fields<AnimatorTransitionDef>& f) {
    f.field("from", &AnimatorTransitionDef::from);
    f.field("to", &AnimatorTransitionDef::to);
    f.field("conditions", &AnimatorTransitionDef::conditions);
    f.field("duration", &AnimatorTransitionDef::duration);
    f.field("exitTime", &AnimatorTransitionDef::exitTime);
  }
};

}  // namespace sk
