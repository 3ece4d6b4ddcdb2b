// Renderer: registration of the drawn mesh and its material.
#include "platform/graphics/Renderer.h"

namespace sk {

void RendererMaterial::Reflect(Fields<RendererMaterial>& f) {
  f.field("shared", &RendererMaterial::shared);
  f.field("mainTexture", &RendererMaterial::mainTexture);
}

SKIRMISH_REGISTER(Renderer, Behaviour) {
  t.field("mesh", &Renderer::mesh);
  t.field("material", &Renderer::material);
  t.field("castShadows", &Renderer::castShadows);
}

}  // namespace sk
