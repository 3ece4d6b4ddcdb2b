// NetAnimatorView: the animator-parameter stream of a networked entity. The owner sends the
// listed parameters of `animator` through the entity's NetView when they change (a float by
// more than `floatThreshold`), and all of them every `keyframeInterval` seconds; the other peers
// set bools and ints at once and glide floats towards the received value (damping time
// `floatDampTime`), so 10 Hz steps do not show. Triggers are not streamed (remote calls fire
// them). Non-finite floats are dropped on receipt.
//
// Up to 8 bool parameters (one byte together) and 7 float or int parameters are streamed; a
// longer list, or a name the animator does not declare, is a content error logged once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/Behaviour.h"
#include "platform/net/client/NetStream.h"

namespace sk {

class Animator;
class NetView;

class NetAnimatorView : public Behaviour, public NetStateSerializer {
  SKIRMISH_COMPONENT(NetAnimatorView)
 public:
  // ---- Designer fields ----
  Ref<Animator> animator;
  std::vector<std::string> parameters;
  float floatThreshold = 0.01f;
  float floatDampTime = 0.1f;
  float keyframeInterval = 1;

  int droppedValues() const { return m_dropped; }

  void FirstFrame() override;
  void Frame() override;
  bool HasStateToSend() override;
  void SerializeState(NetStream& stream) override;

 private:
  enum class Kind : uint8_t { Bool, Float, Int };
  struct Param {
    std::string name;
    Kind kind = Kind::Float;
    float sentFloat = 0;
    int sentInt = 0;
    float target = 0;  // receiver: where a float glides to
    bool haveTarget = false;
  };
  void Bind();
  bool Changed() const;
  void Write(NetStream& stream);
  void Read(NetStream& stream);

  Ref<NetView> m_view;
  std::vector<Param> m_bools, m_values;
  bool m_bound = false;
  uint8_t m_sentBools = 0;
  bool m_haveSent = false;
  double m_lastKeyframe = -1e9;
  int m_dropped = 0;
  bool m_warnedDropped = false;
};

}  // namespace sk
