// Camera: registration, the main camera and the field-of-view guard.
#include "platform/graphics/Camera.h"

#include <cmath>
#include <string>

#include "platform/engine/Runtime.h"

namespace sk {

// Exposes a camera's lens and depth fields by name, picks the main camera by scanning the
// runtime's cameras afresh on each call, and refuses unusable view angles.
SKIRMISH_REGISTER(Camera, Behaviour) {
  t.field("fieldOfView", &Camera::fieldOfView);
  t.field("nearClipPlane", &Camera::nearClipPlane);
  t.field("farClipPlane", &Camera::farClipPlane);
  t.field("depth", &Camera::depth);
}

Camera* Camera::Main(Runtime& runtime) {
  Camera* best = nullptr;
  for (Camera* c : runtime.FindObjectsOfType<Camera>())
    if (c->enabled() && (!best || c->depth > best->depth)) best = c;
  return best;
}

void Camera::SetFieldOfView(float degrees) {
  // NaN compares false against both bounds, so without the isfinite test it would be stored as the
  // field of view.
  if (!std::isfinite(degrees) || degrees <= 0 || degrees >= 180) {
    runtime().log().Warning("Camera \"" + entity()->Path() + "\": field of view " + std::to_string(degrees) +
                            " is outside (0, 180) degrees; kept at " + std::to_string(fieldOfView));
    return;
  }
  fieldOfView = degrees;
}

}  // namespace sk
