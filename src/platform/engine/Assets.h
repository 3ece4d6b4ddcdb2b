// Named asset records: audio clips, pictures, textures, materials, meshes and animation
// clips, as the content lists them (content/assets.json). Headless, an asset is its name
// and, for clips, its length.
#pragma once

#include <string>

namespace sk {

struct Asset {
  std::string kind;
  std::string name;
  float length = 0;  // seconds, for audio and animation clips
};

struct AudioClip : Asset { static constexpr const char* kKind = "audio"; };
struct Sprite : Asset { static constexpr const char* kKind = "sprite"; };
struct Texture : Asset { static constexpr const char* kKind = "texture"; };
struct Material : Asset { static constexpr const char* kKind = "material"; };
struct Mesh : Asset { static constexpr const char* kKind = "mesh"; };
struct AnimationClip : Asset { static constexpr const char* kKind = "animation"; };
struct Font : Asset { static constexpr const char* kKind = "font"; };

}  // namespace sk
