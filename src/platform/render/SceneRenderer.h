// SceneRenderer: draws one Runtime's world with OpenGL 3.3 — the map geometry from its colliders
// (boxes, spheres, capsules, wheels, meshes) in materials chosen by the entity's tag, one
// directional light, ambient light and distance fog; soldiers' bodies in their team's colour
// (the local player's own body stays hidden: he looks through its eyes), the first-person
// weapon, and playing particle effects as small glowing bits. The look of it (light, fog, the
// material of each tag, the team colours) is content: content/render.json.
//
// The view is the main Camera (the enabled one with the highest depth); content without
// cameras is seen through the local soldier's "PlayerCamera", else the map's "SceneCamera".
// A Renderer shows or hides its entity's shapes; one with a primitive mesh ("Cube", "Sphere",
// "Cylinder", "Capsule") draws that shape at its entity's pose.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/core/Json.h"
#include "platform/core/Math.h"

namespace sk {

class Entity;
class Runtime;

struct RenderLook {
  Vector3 lightDirection{-0.35f, -1, 0.45f};
  Color lightColor{1, 0.96f, 0.9f, 1};
  Color ambient{0.38f, 0.4f, 0.45f, 1};
  Color sky{0.55f, 0.66f, 0.8f, 1};
  Color fogColor{0.62f, 0.68f, 0.75f, 1};
  float fogStart = 60, fogEnd = 260;
  Color defaultMaterial{0.6f, 0.6f, 0.6f, 1};
  std::map<std::string, Color, std::less<>> materials;  // by tag
  std::vector<std::string> hiddenTags;                  // triggers of a kind, splash volumes
  Color teamNone{0.85f, 0.75f, 0.2f, 1}, teamRed{0.85f, 0.2f, 0.18f, 1}, teamBlue{0.2f, 0.4f, 0.9f, 1};
  Color weapon{0.16f, 0.16f, 0.18f, 1};
  Color particle{1, 0.8f, 0.35f, 1};

  // From content/render.json's object; false with `error` naming the field when malformed.
  bool Load(const Json& json, std::string& error);
  Color MaterialFor(std::string_view tag) const;
};

struct CameraView {
  Vector3 position;
  Quaternion rotation;
  float fieldOfView = 60;  // vertical, degrees
  float nearPlane = 0.05f, farPlane = 1000;
  bool found = false;       // false: no camera in the scene (the default view)
  const Entity* entity = nullptr;
};

struct RenderStats {
  int objects = 0;
  int particles = 0;
};

class SceneRenderer {
 public:
  explicit SceneRenderer(RenderLook look);
  ~SceneRenderer();
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;

  const RenderLook& look() const { return m_look; }

  static CameraView FindCamera(Runtime& runtime);
  // Where a world point lands on a screen of that size (pixels, origin bottom left); false
  // behind the camera.
  static bool Project(const CameraView& camera, int width, int height, const Vector3& world, Vector2& screen);

  // Draws the world as `camera` sees it onto the window's frame of that size. Below 1,
  // `renderScale` draws it at that fraction of the size and stretches it over the frame (lower
  // quality levels: fewer pixels for a software renderer to fill).
  RenderStats Draw(const Runtime& runtime, const CameraView& camera, int width, int height, float renderScale = 1);

 private:
  struct MeshBuffers {
    unsigned vao = 0, vbo = 0;
    int count = 0;
  };
  void Upload(MeshBuffers& mesh, const std::vector<float>& vertices);
  void DrawMesh(const MeshBuffers& mesh, const float* model, const Color& color, bool unlit);

  RenderLook m_look;
  unsigned m_program = 0;
  int m_uModel = -1, m_uViewProj = -1, m_uColor = -1, m_uLightDir = -1, m_uLightColor = -1, m_uAmbient = -1,
      m_uFogColor = -1, m_uFog = -1, m_uEye = -1, m_uUnlit = -1;
  MeshBuffers m_cube, m_sphere, m_cylinder, m_triangles;
  // The smaller frame of a render scale below 1.
  unsigned m_fbo = 0, m_color = 0, m_depth = 0;
  int m_fboWidth = 0, m_fboHeight = 0;
  RenderStats DrawWorld(const Runtime& runtime, const CameraView& camera, int width, int height);
};

}  // namespace sk
