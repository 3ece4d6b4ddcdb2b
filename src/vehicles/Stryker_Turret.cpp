// Stryker_Turret: the stream of the base's and the gun's local rotations and the easing on the
// other peers.
#include "vehicles/Stryker_Turret.h"

#include <cmath>

#include "platform/engine/Runtime.h"
#include "platform/net/client/NetView.h"

namespace sk {

// Shares the turret's aim between peers. The sending side writes the local rotations of base and
// gun when they have moved or a keyframe is due. A receiving peer stores them as targets, and
// Frame eases its own transforms towards those targets.
SKIRMISH_REGISTER(Stryker_Turret, Behaviour) {
  t.field("Stryker_NetView", &Stryker_Turret::Stryker_NetView);
  t.field("Stryker_Turret_Base", &Stryker_Turret::Stryker_Turret_Base);
  t.field("Stryker_Turret_Gun", &Stryker_Turret::Stryker_Turret_Gun);
}

namespace {
constexpr float kEase = 0.1f;
constexpr double kKeyframeSeconds = 1;
// Also rejects a quaternion of almost zero length, which describes no rotation.
bool Finite(const Quaternion& q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w) &&
         q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w > 1e-6f;
}
bool Same(const Quaternion& a, const Quaternion& b) {
  // The absolute value matters because q and -q are the same rotation. For unit quaternions the
  // threshold allows a difference of about 0.16 degrees.
  return std::fabs(Quaternion::Dot(a, b)) > 0.999999f;
}
}  // namespace

void Stryker_Turret::Created() {
  if (!Stryker_NetView) Stryker_NetView = GetComponent<NetView>();
  if (!Stryker_NetView) runtime().log().Error("Stryker_Turret on \"" + entity()->Path() + "\": no NetView to stream through");
  // The targets start at the scene's pose, so they hold a valid rotation before any update
  // arrives.
  if (Stryker_Turret_Base) Stryker_Turret_Base_Rotation_Synced = Stryker_Turret_Base->localRotation();
  if (Stryker_Turret_Gun) Stryker_Turret_Gun_Rotation_Synced = Stryker_Turret_Gun->localRotation();
}

void Stryker_Turret::Frame() { HandleTurretAiming(); }

void Stryker_Turret::HandleTurretAiming() {
  // The aiming peer's own turret keeps what its gunner camera gives it.
  if (!Stryker_NetView || Stryker_NetView->IsMine() || !m_received) return;
  // Each frame covers about a tenth of the remaining turn, so roughly a third is left after ten
  // frames.
  if (Stryker_Turret_Base)
    Stryker_Turret_Base->SetLocalRotation(
        Quaternion::Lerp(Stryker_Turret_Base->localRotation(), Stryker_Turret_Base_Rotation_Synced, kEase));
  if (Stryker_Turret_Gun)
    Stryker_Turret_Gun->SetLocalRotation(
        Quaternion::Lerp(Stryker_Turret_Gun->localRotation(), Stryker_Turret_Gun_Rotation_Synced, kEase));
}

bool Stryker_Turret::HasStateToSend() {
  if (!Stryker_Turret_Base || !Stryker_Turret_Gun) return false;
  // The periodic resend lets a peer that missed the last change catch up while the turret stands
  // still.
  return runtime().time() - m_lastSent >= kKeyframeSeconds || !Same(Stryker_Turret_Base->localRotation(), m_sentBase) ||
         !Same(Stryker_Turret_Gun->localRotation(), m_sentGun);
}

void Stryker_Turret::SerializeState(NetStream& stream) {
  if (stream.IsWriting()) {
    // Remembered as sent, so that HasStateToSend compares against what the peers were given.
    m_sentBase = Stryker_Turret_Base ? Stryker_Turret_Base->localRotation() : Quaternion::identity();
    m_sentGun = Stryker_Turret_Gun ? Stryker_Turret_Gun->localRotation() : Quaternion::identity();
    m_lastSent = runtime().time();
    stream.SendNext(Value(m_sentBase));
    stream.SendNext(Value(m_sentGun));
    return;
  }
  // Both values are taken, in the order they were written, before either is checked. The pointers
  // below refer into these locals.
  const Value base = stream.ReceiveNext();
  const Value gun = stream.ReceiveNext();
  const Quaternion* b = base.tryGet<Quaternion>();
  const Quaternion* g = gun.tryGet<Quaternion>();
  if (!b || !g || !Finite(*b) || !Finite(*g)) return;  // a damaged update changes nothing
  Stryker_Turret_Base_Rotation_Synced = *b;
  Stryker_Turret_Gun_Rotation_Synced = *g;
  m_received = true;
}

}  // namespace sk
