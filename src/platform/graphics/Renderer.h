// Renderer: draws a mesh with a material. `enabled` is whether it is shown; the material's main
// texture is per renderer, so a weapon skin replaces it on one model without touching the shared
// material. Headless it only holds this state; a window draws it.
#pragma once

#include "platform/engine/Assets.h"
#include "platform/engine/Behaviour.h"

namespace sk {

// The material a renderer draws with: the shared material asset and this renderer's main texture.
struct RendererMaterial {
  const Material* shared = nullptr;
  const Texture* mainTexture = nullptr;

  static void Reflect(Fields<RendererMaterial>& f);
  bool operator==(const RendererMaterial&) const = default;
};

class Renderer : public Behaviour {
  SKIRMISH_COMPONENT(Renderer)
 public:
  const Mesh* mesh = nullptr;
  RendererMaterial material;
  bool castShadows = true;

  // Drawn this frame: enabled and on an active entity.
  bool isVisible() const { return isActiveAndEnabled(); }
};

}  // namespace sk
