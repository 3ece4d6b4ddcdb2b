// Animator: a character's animation controls — named parameters (floats with optional
// damping, ints, bools, triggers), layer weights, IK goals and a look-at target that the
// components on its entity read and set in their IkPass, and an optional state table whose
// states raise AnimStateEntered / AnimStateExited (see AnimatorController.h). Headless there
// is no pose; what the game sets and reads is all there is.
//
// Once a frame, after LateFrame, the AnimationSystem advances the state table and raises
// IkPass(layer) on this entity's components for every layer with its IK pass switched on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/anim/AnimStateInfo.h"
#include "platform/anim/AnimatorController.h"
#include "platform/anim/AvatarIKGoal.h"
#include "platform/core/Math.h"
#include "platform/engine/Behaviour.h"

namespace sk {

class Animator : public Behaviour {
  SKIRMISH_COMPONENT(Animator)
 public:
  // ---- Designer fields ----
  std::vector<AnimatorParameterDef> parameters;
  std::vector<AnimatorLayerDef> layers;
  std::vector<AnimatorStateDef> states;
  std::vector<AnimatorTransitionDef> transitions;
  float speed = 1;

  // ---- Parameters ----
  // With declared parameters an unknown name is a warning (once per name) and is ignored;
  // without declarations a parameter comes into being with the type of its first setter.
  void SetFloat(std::string_view name, float value);
  // Moves towards `value` as a critically damped spring with `dampTime` seconds of lag; call
  // once a frame with the frame's delta time. Each parameter keeps its own spring velocity.
  void SetFloat(std::string_view name, float value, float dampTime, float deltaTime);
  float GetFloat(std::string_view name) const;
  void SetInteger(std::string_view name, int value);
  int GetInteger(std::string_view name) const;
  void SetBool(std::string_view name, bool value);
  bool GetBool(std::string_view name) const;  // also a trigger's state
  // Set until a transition uses it or it is reset.
  void SetTrigger(std::string_view name);
  void ResetTrigger(std::string_view name);
  bool HasParameter(std::string_view name) const;

  // ---- Layers ----
  int layerCount() const { return static_cast<int>(m_layers.size()); }
  float GetLayerWeight(int layer) const;
  void SetLayerWeight(int layer, float weight);
  int GetLayerIndex(std::string_view name) const;  // -1 when unknown
  std::string GetLayerName(int layer) const;

  // ---- States ----
  bool IsInTransition(int layer) const;
  AnimStateInfo GetCurrentAnimatorStateInfo(int layer) const;
  // The state a transition is heading to (empty name when not in transition).
  AnimStateInfo GetNextAnimatorStateInfo(int layer) const;
  // Jumps to a state (layer -1: the state's own layer); false for an unknown state.
  bool Play(std::string_view state, int layer = -1);
  // Blends to a state over `duration` seconds.
  bool CrossFade(std::string_view state, float duration, int layer = -1);

  // ---- IK ----
  void SetIKPosition(AvatarIKGoal goal, const Vector3& position);
  void SetIKRotation(AvatarIKGoal goal, const Quaternion& rotation);
  void SetIKPositionWeight(AvatarIKGoal goal, float weight);
  void SetIKRotationWeight(AvatarIKGoal goal, float weight);
  Vector3 GetIKPosition(AvatarIKGoal goal) const;
  Quaternion GetIKRotation(AvatarIKGoal goal) const;
  float GetIKPositionWeight(AvatarIKGoal goal) const;
  float GetIKRotationWeight(AvatarIKGoal goal) const;
  void SetLookAtPosition(const Vector3& position) { m_lookAtPosition = position; }
  void SetLookAtWeight(float weight, float bodyWeight = 0, float headWeight = 1, float eyesWeight = 0,
                       float clampWeight = 0.5f);
  Vector3 lookAtPosition() const { return m_lookAtPosition; }
  float lookAtWeight() const { return m_lookAtWeight; }
  float lookAtBodyWeight() const { return m_lookAtBody; }
  float lookAtHeadWeight() const { return m_lookAtHead; }

  // Rebuilds parameters, layers and states from the designer fields (parameters back to their
  // defaults, every layer in no state until the next frame enters its default). Code that
  // fills the fields after the animator was created calls this.
  void Rebind();

  // ---- Lifecycle ----
  void Created() override;
  void Activated() override;
  void Deactivated() override;
  void Destroyed() override;
  // Called by the AnimationSystem once a frame.
  void AdvanceStates(float deltaTime);
  void RaiseIkPass();

  // The same calls with the parameter types that content bindings and messages can pass.
  void SetFloatByName(const std::string& name, float value) { SetFloat(name, value); }
  void SetIntegerByName(const std::string& name, int value) { SetInteger(name, value); }
  void SetBoolByName(const std::string& name, bool value) { SetBool(name, value); }
  void SetTriggerByName(const std::string& name) { SetTrigger(name); }
  void ResetTriggerByName(const std::string& name) { ResetTrigger(name); }
  void PlayByName(const std::string& state) { Play(state); }

 private:
  struct Param {
    std::string name;
    AnimatorParameterType type = AnimatorParameterType::Float;
    float f = 0;
    float velocity = 0;  // the damping spring's
    int i = 0;
    bool b = false;
  };
  // A transition with its names resolved, rebuilt with the declarations (see Compile).
  struct CompiledTransition {
    bool fromAny = false;
    int from = -1;  // the first state of that name; -1 when there is none
    int to = -1;    // the first state of that name; -1 when there is none
    // Per condition, the parameter's index (-1 until it exists: an animator without
    // declarations makes its parameters on first use).
    mutable std::vector<int> params;
  };
  struct Layer {
    std::string name;
    float weight = 1;
    bool ikPass = true;
    int current = -1;  // index into states
    float time = 0;    // seconds in the current state
    int next = -1;     // transition target, -1 when none
    float nextTime = 0;
    float blend = 0;   // seconds of the transition so far
    float duration = 0;
  };
  struct Ik {
    Vector3 position;
    Quaternion rotation;
    float positionWeight = 0, rotationWeight = 0;
  };

  int IndexOf(std::string_view name) const;
  Param* Find(std::string_view name, AnimatorParameterType type, bool create);
  const Param* Find(std::string_view name, AnimatorParameterType type) const;
  void Warn(std::string_view message) const;
  // The state's index and layer for Play and CrossFade; false (with a warning naming the operation)
  // for an unknown state or one on another layer than asked.
  bool FindStateOnLayer(const char* operation, std::string_view state, int layer, int& index, int& li);
  int StateIndex(std::string_view name) const;
  void Compile();
  const Param* ConditionParam(const CompiledTransition& ct, std::size_t condition) const;
  bool ConditionsHold(const AnimatorTransitionDef& t, const CompiledTransition& ct) const;
  void ConsumeTriggers(const AnimatorTransitionDef& t, const CompiledTransition& ct);
  void StartTransition(int layerIndex, int to, float duration);
  void Notify(const AnimStateInfo& info, bool entered);
  AnimStateInfo Info(int layer, int state, float time) const;
  void EnterDefaultStates();
  bool ValidLayer(int layer, const char* what) const;


  // A handful per animator, names short enough to sit inside the strings: a scan over one
  // block of memory beats hashing into nodes spread over the heap.
  std::vector<Param> m_params;
  std::vector<CompiledTransition> m_compiled;  // one per transition
  std::vector<int> m_stateFirst;               // per state, the first state of the same name
  // The transitions a layer may take, in declaration order: those from any state, and per state
  // those from it (m_fromList[m_fromStart[s] .. m_fromStart[s + 1]]).
  std::vector<int> m_anyList, m_fromStart, m_fromList;
  bool m_strict = false;
  mutable std::vector<std::string> m_warned;
  std::vector<Layer> m_layers;
  bool m_statesEntered = false;
  Ik m_ik[kAvatarIKGoalCount];
  Vector3 m_lookAtPosition;
  float m_lookAtWeight = 0, m_lookAtBody = 0, m_lookAtHead = 1, m_lookAtEyes = 0, m_lookAtClamp = 0.5f;
};

}  // namespace sk
