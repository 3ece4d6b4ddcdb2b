// ControllerColliderHit: one collider a CharacterController touched during a Move, as the
// ControllerHit hook receives it.
#pragma once

#include "platform/core/Math.h"

namespace sk {

class CharacterController;
class Collider;
class Rigidbody;
class Transform;
class Entity;

struct ControllerColliderHit {
  CharacterController* controller = nullptr;
  Collider* collider = nullptr;
  Vector3 point;          // on the collider's surface
  Vector3 normal;         // of that surface, towards the controller
  Vector3 moveDirection;  // the direction of the Move (unit length)
  float moveLength = 0;   // how far the controller had come in this Move when it touched

  Rigidbody* rigidbody() const;
  Transform* transform() const;
  Entity* entity() const;
};

}  // namespace sk
