// CharacterController: an upright capsule moved by Move(displacement) with move-and-slide:
// it stops at what it hits and slides along it, climbs slopes up to slopeLimit and steps up to
// stepOffset, keeps skinWidth away from surfaces and reports which sides were blocked. It is
// blocked by every non-trigger collider (static, kinematic or dynamic, not its own children) on
// a layer its layer collides with; it pushes nothing. Others see its capsule as a kinematic
// collider: rays hit it, dynamic bodies bounce off it, trigger volumes report it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/physics/Collider.h"
#include "platform/physics/ControllerColliderHit.h"

namespace sk {

enum class CollisionFlags : uint32_t { None = 0, Sides = 1, Above = 2, Below = 4 };
constexpr CollisionFlags operator|(CollisionFlags a, CollisionFlags b) {
  return static_cast<CollisionFlags>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr CollisionFlags operator&(CollisionFlags a, CollisionFlags b) {
  return static_cast<CollisionFlags>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}
inline CollisionFlags& operator|=(CollisionFlags& a, CollisionFlags b) { return a = a | b; }
// True when any of the bits in `bits` is set.
constexpr bool HasFlag(CollisionFlags flags, CollisionFlags bits) { return (flags & bits) != CollisionFlags::None; }

class CharacterController : public Collider {
  SKIRMISH_COMPONENT(CharacterController)
 public:
  // Designer fields. Height, radius and centre may change between moves; the next Move (or
  // physics step) rebuilds the capsule.
  float height = 2.0f;   // whole length, end caps included
  float radius = 0.5f;
  Vector3 center;        // local to the entity
  float slopeLimit = 45;       // degrees; steeper surfaces are walls
  float stepOffset = 0.3f;     // ledges up to this height are stepped onto
  float skinWidth = 0.08f;     // gap kept between the capsule and what it touches
  float minMoveDistance = 0.001f;  // shorter moves are ignored
  bool detectCollisions = true;    // false: others pass through the capsule (rays too)

  // Moves by `motion` (world space, this frame's displacement). A disabled or inactive
  // controller does not move. Raises ControllerHit on this entity's components once for each
  // collider touched.
  CollisionFlags Move(const Vector3& motion);

  // The last Move's result.
  bool isGrounded() const { return HasFlag(m_flags, CollisionFlags::Below); }
  CollisionFlags collisionFlags() const { return m_flags; }
  Vector3 velocity() const { return m_velocity; }  // of the last Move, per second

  ColliderShape Shape() const override;
  void Deactivated() override;

 private:
  struct Probe;
  CollisionFlags m_flags = CollisionFlags::None;
  Vector3 m_velocity;
  bool m_needsRecovery = true;
  std::vector<ControllerColliderHit> m_hits;
  std::vector<ControllerColliderHit> m_spareHits;  // the next Move's list (keeps its capacity)
};

}  // namespace sk
