// Camera: a view into the scene from its entity's pose. The soldier's camera zooms by its field
// of view and the vehicle camera switches cameras on and off. Headless it only holds this state;
// a window draws through the active camera with the highest depth.
#pragma once

#include "platform/engine/Behaviour.h"

namespace sk {

class Camera : public Behaviour {
  SKIRMISH_COMPONENT(Camera)
 public:
  float fieldOfView = 60;  // vertical, degrees
  float nearClipPlane = 0.1f;
  float farClipPlane = 1000;
  float depth = 0;  // higher draws over lower

  // The enabled camera on an active entity with the highest depth (the first such in creation
  // order on a tie); nullptr when none.
  static Camera* Main(Runtime& runtime);

  // Keeps the field of view inside (0, 180) degrees: a content or code value outside is logged once.
  void SetFieldOfView(float degrees);
};

}  // namespace sk
