// NetAnimatorView: the owner's changed-only parameter updates and the receivers' application.
#include "platform/netsync/NetAnimatorView.h"

#include <cmath>

#include "platform/anim/Animator.h"
#include "platform/engine/Runtime.h"
#include "platform/net/client/NetView.h"

namespace sk {

// Streams a chosen set of animator parameters from the owner of a view to the other peers. Bind
// sorts the listed names into bools and numeric values, and a parameter's index in its list is its
// bit position on the wire. On the sending side Changed compares the animator with the values last
// sent, and Write sends a mask followed by just the flagged values. On the receiving side Read
// sets bools and ints directly but stores floats as targets, which Frame then feeds to the
// animator. Values travel without names, so the peers need the same list in the same order.
SKIRMISH_REGISTER(NetAnimatorView, Behaviour) {
  t.field("animator", &NetAnimatorView::animator);
  t.field("parameters", &NetAnimatorView::parameters);
  t.field("floatThreshold", &NetAnimatorView::floatThreshold);
  t.field("floatDampTime", &NetAnimatorView::floatDampTime);
  t.field("keyframeInterval", &NetAnimatorView::keyframeInterval);
}

namespace {
// The bools travel as the bits of one byte.
constexpr std::size_t kMaxBools = 8;
constexpr std::size_t kMaxValues = 7;  // bit 0 of the mask says the bools follow
}  // namespace

void NetAnimatorView::FirstFrame() { Bind(); }

// The parameters' kinds come from the animator's declarations, on every peer alike, so the
// order of values on the wire is the same everywhere.
void NetAnimatorView::Bind() {
  // HasStateToSend and SerializeState also come through here, so the lists exist even when
  // streaming starts before the first frame. The flag is set ahead of the checks: a failed bind is
  // not repeated, and its errors are logged once.
  if (m_bound) return;
  m_bound = true;
  m_view = GetComponent<NetView>();
  const std::string where = "NetAnimatorView on \"" + entity()->Path() + "\": ";
  if (!m_view) runtime().log().Error(where + "the entity has no NetView");
  if (!animator) {
    runtime().log().Error(where + "no animator is set");
    return;
  }
  for (const std::string& name : parameters) {
    const AnimatorParameterDef* def = nullptr;
    for (const AnimatorParameterDef& d : animator->parameters)
      if (d.name == name) def = &d;
    if (!def || def->type == AnimatorParameterType::Trigger) {
      runtime().log().Error(where + "\"" + name + "\" is not a float, int or bool parameter of the animator");
      continue;
    }
    Param p;
    p.name = name;
    p.kind = def->type == AnimatorParameterType::Bool ? Kind::Bool
             : def->type == AnimatorParameterType::Int ? Kind::Int
                                                       : Kind::Float;
    auto& list = p.kind == Kind::Bool ? m_bools : m_values;
    // Each list has its own limit: a ninth bool is left out, while a float after it can still be
    // added.
    if (list.size() >= (p.kind == Kind::Bool ? kMaxBools : kMaxValues)) {
      runtime().log().Error(where + "too many parameters to stream; \"" + name + "\" left out");
      continue;
    }
    list.push_back(p);
  }
}

bool NetAnimatorView::Changed() const {
  if (!animator) return false;
  if (!m_haveSent || runtime().time() - m_lastKeyframe >= keyframeInterval) return true;
  uint8_t bools = 0;
  for (std::size_t i = 0; i < m_bools.size(); ++i)
    if (animator->GetBool(m_bools[i].name)) bools |= static_cast<uint8_t>(1u << i);
  if (bools != m_sentBools) return true;
  // The comparison is with the value last sent, so slow drift adds up: at a threshold of 0.01,
  // steps of 0.004 are reported on the third, at 0.012. The negated test makes NaN count as a
  // change.
  for (const Param& p : m_values) {
    if (p.kind == Kind::Int ? animator->GetInteger(p.name) != p.sentInt
                            : !(std::fabs(animator->GetFloat(p.name) - p.sentFloat) <= floatThreshold))
      return true;
  }
  return false;
}

bool NetAnimatorView::HasStateToSend() {
  Bind();
  return Changed();
}

void NetAnimatorView::SerializeState(NetStream& stream) {
  Bind();
  if (stream.IsWriting())
    Write(stream);
  else
    Read(stream);
}

void NetAnimatorView::Write(NetStream& stream) {
  if (!animator) {
    // An empty mask still gives the reader the one value it always takes, and tells it that
    // nothing follows.
    stream.SendNext(Value(uint8_t{0}));
    return;
  }
  // Has to be worked out before the next two lines overwrite the state it depends on.
  const bool whole = !m_haveSent || runtime().time() - m_lastKeyframe >= keyframeInterval;
  if (whole) m_lastKeyframe = runtime().time();
  m_haveSent = true;
  uint8_t bools = 0;
  for (std::size_t i = 0; i < m_bools.size(); ++i)
    if (animator->GetBool(m_bools[i].name)) bools |= static_cast<uint8_t>(1u << i);
  // Bit 0 stands for the bool byte and bit i + 1 for value i. Bools plus the third value give 1 |
  // 8 = 9; the seventh value takes 128, the last bit of the byte.
  uint8_t mask = 0;
  if (!m_bools.empty() && (whole || bools != m_sentBools)) mask |= 1;
  for (std::size_t i = 0; i < m_values.size(); ++i) {
    const Param& p = m_values[i];
    const bool changed = p.kind == Kind::Int ? animator->GetInteger(p.name) != p.sentInt
                                             : !(std::fabs(animator->GetFloat(p.name) - p.sentFloat) <= floatThreshold);
    if (whole || changed) mask |= static_cast<uint8_t>(2u << i);
  }
  stream.SendNext(Value(mask));
  if (mask & 1) {
    stream.SendNext(Value(bools));
    m_sentBools = bools;
  }
  for (std::size_t i = 0; i < m_values.size(); ++i) {
    // A skipped value keeps its old sent copy, so its drift goes on counting towards the
    // threshold.
    if (!(mask & (2u << i))) continue;
    Param& p = m_values[i];
    if (p.kind == Kind::Int) {
      p.sentInt = animator->GetInteger(p.name);
      stream.SendNext(Value(p.sentInt));
    } else {
      p.sentFloat = animator->GetFloat(p.name);
      stream.SendNext(Value(p.sentFloat));
    }
  }
}

void NetAnimatorView::Read(NetStream& stream) {
  const Value maskValue = stream.ReceiveNext();
  const uint8_t* mask = maskValue.tryGet<uint8_t>();
  if (!mask || !animator) return;
  if (*mask & 1) {
    const Value v = stream.ReceiveNext();
    if (const uint8_t* bools = v.tryGet<uint8_t>())
      for (std::size_t i = 0; i < m_bools.size(); ++i) animator->SetBool(m_bools[i].name, (*bools >> i) & 1u);
  }
  for (std::size_t i = 0; i < m_values.size(); ++i) {
    if (!(*mask & (2u << i))) continue;
    Param& p = m_values[i];
    // Taken from the stream before its type is checked, so a value of the wrong type does not
    // shift the ones after it.
    const Value v = stream.ReceiveNext();
    if (p.kind == Kind::Int) {
      if (const int* n = v.tryGet<int>()) animator->SetInteger(p.name, *n);
      continue;
    }
    const float* f = v.tryGet<float>();
    if (!f || !std::isfinite(*f)) {
      // The former target stays in force, and the remaining values are still read.
      ++m_dropped;
      if (!m_warnedDropped)
        runtime().log().Warning("NetAnimatorView on \"" + entity()->Path() + "\": a non-finite \"" + p.name +
                                "\" was dropped");
      m_warnedDropped = true;
      continue;
    }
    p.target = *f;
    p.haveTarget = true;
  }
}

void NetAnimatorView::Frame() {
  // Damping needs a call per frame with the frame's time step, so the target is applied here and
  // not in Read. Until a first value has arrived the animator's own float is left alone.
  if (!m_view || m_view->IsMine() || !animator) return;
  const float dt = runtime().deltaTime();
  for (const Param& p : m_values)
    if (p.kind == Kind::Float && p.haveTarget) animator->SetFloat(p.name, p.target, floatDampTime, dt);
}

}  // namespace sk
