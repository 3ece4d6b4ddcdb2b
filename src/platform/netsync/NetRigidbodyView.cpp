// NetRigidbodyView: the owner's updates, the receivers' interpolation and extrapolation, and the
// hand-over of the simulation when the view changes owner.
#include "platform/netsync/NetRigidbodyView.h"

#include <cmath>

#include "platform/engine/Runtime.h"
#include "platform/net/client/NetClient.h"
#include "platform/net/client/NetView.h"
#include "platform/physics/Rigidbody.h"

namespace sk {

// Streams a rigid body's pose and velocities from the peer that owns the view, and replays them on
// the others. The owner's HasStateToSend and SerializeState compare and send the current state; a
// receiver's SerializeState turns each valid update into a sample on its own clock. PhysicsStep
// then asks At for the state a little in the past and moves the kinematic body there. It also
// notices a change of owner, where TakeOver turns the last shown state into the start of the
// simulation. The sample queue is kept in strictly rising time order, which At relies on.
SKIRMISH_REGISTER(NetRigidbodyView, Behaviour) {
  t.field("body", &NetRigidbodyView::body);
  t.field("interpolationDelay", &NetRigidbodyView::interpolationDelay);
  t.field("maxExtrapolation", &NetRigidbodyView::maxExtrapolation);
  t.field("snapDistance", &NetRigidbodyView::snapDistance);
  t.field("keyframeInterval", &NetRigidbodyView::keyframeInterval);
}

namespace {
constexpr float kPositionEpsilon = 0.002f;  // units
constexpr float kRotationEpsilon = 1e-6f;   // 1 - |dot|
constexpr float kVelocityEpsilon = 0.01f;   // units per second
constexpr std::size_t kMaxSamples = 32;

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// The length test rejects a quaternion too close to zero to be normalized, which SerializeState
// does next.
bool Finite(const Quaternion& q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w) &&
         Quaternion::Dot(q, q) > 1e-6f;
}
}  // namespace

void NetRigidbodyView::Created() {
  m_view = GetComponent<NetView>();
  if (!m_view) runtime().log().Error("NetRigidbodyView on \"" + entity()->Path() + "\": the entity has no NetView");
  if (!body) body = GetComponent<Rigidbody>();
  if (!body) runtime().log().Error("NetRigidbodyView on \"" + entity()->Path() + "\": no Rigidbody to stream");
}

int64_t NetRigidbodyView::NowMs() const { return static_cast<int64_t>(runtime().time() * 1000.0); }

NetRigidbodyView::State NetRigidbodyView::Current() const {
  State s;
  s.position = body->position();
  s.rotation = body->rotation();
  s.velocity = body->velocity();
  s.angularVelocity = body->angularVelocity();
  return s;
}

void NetRigidbodyView::PhysicsStep() {
  if (!m_view || !body) return;
  const int mine = m_view->IsMine() ? 1 : 0;
  // The initial -1 matches neither role, so the first step sets up the body for whichever one
  // applies.
  if (mine != m_wasMine) {
    if (mine) TakeOver();
    else {
      body->isKinematic = true;
      m_samples.clear();  // the previous owner's are no guide to the new one's
    }
    m_wasMine = mine;
  }
  if (mine) {
    // The switch to a simulated body clears its velocities at the next world step: the
    // velocities last shown are given back at the step after.
    if (m_seedSteps > 0 && --m_seedSteps == 0) {
      body->SetVelocity(m_seed.velocity);
      body->SetAngularVelocity(m_seed.angularVelocity);
    }
    return;
  }
  if (m_samples.empty()) return;
  // With a delay of 0.1 s, a step at 5000 ms shows the state of 4900 ms.
  const State s = At(NowMs() - static_cast<int64_t>(interpolationDelay * 1000));
  body->MovePosition(s.position);
  body->MoveRotation(s.rotation);
}

void NetRigidbodyView::TakeOver() {
  // Without samples nothing was shown from the stream, so the body starts from where it already
  // is.
  if (!m_samples.empty()) {
    // Uses the same render time as PhysicsStep, and has to run before the samples are cleared.
    m_seed = At(NowMs() - static_cast<int64_t>(interpolationDelay * 1000));
    body->transform()->SetPositionAndRotation(m_seed.position, m_seed.rotation);
    // PhysicsStep counts this down in the same call, to 1, and reaches 0 in the next one, after a
    // world step has passed.
    m_seedSteps = 2;
  }
  m_samples.clear();
  body->isKinematic = false;
  body->WakeUp();
  m_lastSent = -1e9;  // the others hear from the new owner at once
}

// Needs at least one sample. Before the oldest it holds that state, between two it blends, and
// past the newest it extrapolates.
NetRigidbodyView::State NetRigidbodyView::At(int64_t renderMs) const {
  const Sample& first = m_samples.front();
  if (renderMs <= first.timeMs) return first.state;
  for (std::size_t i = 0; i + 1 < m_samples.size(); ++i) {
    const Sample& a = m_samples[i];
    const Sample& b = m_samples[i + 1];
    if (renderMs >= b.timeMs) continue;
    // A jump is not slid through: the older state holds until the newer one's time comes.
    if ((b.state.position - a.state.position).magnitude() > snapDistance) return a.state;
    // Samples at 1000 and 1100 ms and a render time of 1025 give t = 0.25. Strictly rising times
    // keep the divisor above zero.
    const float t = static_cast<float>(renderMs - a.timeMs) / static_cast<float>(b.timeMs - a.timeMs);
    State s;
    s.position = Vector3::Lerp(a.state.position, b.state.position, t);
    s.rotation = Quaternion::Slerp(a.state.rotation, b.state.rotation, t);
    s.velocity = Vector3::Lerp(a.state.velocity, b.state.velocity, t);
    s.angularVelocity = Vector3::Lerp(a.state.angularVelocity, b.state.angularVelocity, t);
    return s;
  }
  // Past the newest update: along its velocities, for a while.
  const Sample& last = m_samples.back();
  // A newest sample 0.8 s behind the render time is carried on for just 0.5 s by default: at 4
  // units per second the body stops 2 units further on.
  const float dt = std::min(static_cast<float>(renderMs - last.timeMs) / 1000.0f, maxExtrapolation);
  State s = last.state;
  s.position = s.position + s.velocity * dt;
  // The rate is also the divisor that makes the axis a unit vector, so a body that hardly turns
  // skips this step. The factor 57.29578 converts radians to degrees.
  const float rate = s.angularVelocity.magnitude();
  if (rate > 1e-4f)
    s.rotation = (Quaternion::AngleAxis(rate * dt * 57.29578f, s.angularVelocity * (1 / rate)) * s.rotation).normalized();
  return s;
}

bool NetRigidbodyView::HasStateToSend() {
  if (!body) return false;
  // TakeOver resets the last send time far into the past, so this holds on a new owner's first
  // check.
  if (runtime().time() - m_lastSent >= keyframeInterval) return true;
  // The absolute value of the dot makes q and -q count as the same rotation.
  const State now = Current();
  // Written as "not within", so that a non-finite value counts as a change.
  return !((now.position - m_sent.position).magnitude() <= kPositionEpsilon) ||
         !(1 - std::fabs(Quaternion::Dot(now.rotation, m_sent.rotation)) <= kRotationEpsilon) ||
         !((now.velocity - m_sent.velocity).magnitude() <= kVelocityEpsilon) ||
         !((now.angularVelocity - m_sent.angularVelocity).magnitude() <= kVelocityEpsilon);
}

void NetRigidbodyView::SerializeState(NetStream& stream) {
  if (stream.IsWriting()) {
    if (!body) return;
    // The state sent is also the one later changes are measured against.
    m_sent = Current();
    m_lastSent = runtime().time();
    NetClient* net = runtime().FindService<NetClient>();
    const int32_t stamp = net ? net->ServerTimestamp() : static_cast<int32_t>(NowMs());
    // The order of these five values is the format: the reading half below takes them in the same
    // sequence.
    stream.SendNext(Value(stamp));
    stream.SendNext(Value(m_sent.position));
    stream.SendNext(Value(m_sent.rotation));
    stream.SendNext(Value(m_sent.velocity));
    stream.SendNext(Value(m_sent.angularVelocity));
    ++m_sentUpdates;
    return;
  }
  // All five are taken before any is checked, so a rejected update is still consumed in full.
  const Value stampV = stream.ReceiveNext();
  const Value posV = stream.ReceiveNext(), rotV = stream.ReceiveNext();
  const Value velV = stream.ReceiveNext(), angV = stream.ReceiveNext();
  const int32_t* stamp = stampV.tryGet<int32_t>();
  const Vector3* pos = posV.tryGet<Vector3>();
  const Quaternion* rot = rotV.tryGet<Quaternion>();
  const Vector3* vel = velV.tryGet<Vector3>();
  const Vector3* ang = angV.tryGet<Vector3>();
  if (!stamp || !pos || !rot || !vel || !ang || !Finite(*pos) || !Finite(*rot) || !Finite(*vel) || !Finite(*ang)) {
    ++m_dropped;
    return;
  }
  ++m_received;
  NetClient* net = runtime().FindService<NetClient>();
  // The sample's age by the shared clock (wrap-safe), placed on this peer's clock.
  const int32_t age = net ? static_cast<int32_t>(static_cast<uint32_t>(net->ServerTimestamp()) -
                                                 static_cast<uint32_t>(*stamp))
                          : 0;
  // A stamp of 5000 read at shared time 5030 has age 30, so at local time 8000 the sample is
  // placed at 7970. A stamp ahead of the clock counts as age 0.
  Sample s{NowMs() - std::max<int32_t>(age, 0), {*pos, rot->normalized(), *vel, *ang}};
  // An update that would land at 7960 behind a sample at 7970 is moved to 7971, which keeps the
  // times rising.
  if (!m_samples.empty() && s.timeMs <= m_samples.back().timeMs) s.timeMs = m_samples.back().timeMs + 1;
  const bool first = m_samples.empty();
  // The trimming below leaves a pair around the render time: of samples at 4800, 4880 and 4950
  // with a render time of 4900, just 4800 goes.
  m_samples.push_back(s);
  while (m_samples.size() > kMaxSamples) m_samples.pop_front();
  // Drop what is wholly behind the render time, keeping the sample just before it.
  const int64_t renderMs = NowMs() - static_cast<int64_t>(interpolationDelay * 1000);
  while (m_samples.size() >= 2 && m_samples[1].timeMs <= renderMs) m_samples.pop_front();
  // The first sample, also after a change of owner has emptied the queue, places the body
  // directly.
  if (first && body) body->transform()->SetPositionAndRotation(s.state.position, s.state.rotation);
}

}  // namespace sk
