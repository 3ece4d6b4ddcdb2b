// SceneRenderer: the world's shapes, light, fog, soldiers, first-person weapon and particles.
#include "platform/render/SceneRenderer.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

#include "platform/audio/ParticleEffect.h"
#include "platform/engine/Entity.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Renderer.h"
#include "platform/engine/Runtime.h"
#include "platform/engine/Transform.h"
#include "platform/net/client/NetPlayer.h"
#include "platform/net/client/NetView.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/SphereCollider.h"
#include "platform/physics/WheelCollider.h"
#include "platform/render/Gl.h"

namespace sk {

// ---- Look -------------------------------------------------------------------------------

namespace {

// Takes three or four numbers, alpha defaulting to 1. It collects them in v first, so a bad
// element anywhere leaves out untouched. Nothing is clamped, which Load needs because it also
// reads the light direction through here.
bool ReadColor(const Json& j, Color& out) {
  if (!j.is_array() || j.size() < 3 || j.size() > 4) return false;
  float v[4] = {0, 0, 0, 1};
  for (std::size_t i = 0; i < j.size(); ++i) {
    if (!j[i].is_number()) return false;
    v[i] = j[i].get<float>();
  }
  out = {v[0], v[1], v[2], v[3]};
  return true;
}

}  // namespace

// Overlays the JSON on the values the look already holds: an absent key keeps its value and counts
// as success. The first bad field ends the load with an error that names it, and fields read
// before it stay changed, so a look whose Load failed may be half updated.
bool RenderLook::Load(const Json& json, std::string& error) {
  if (!json.is_object()) {
    error = "expected an object";
    return false;
  }
  auto color = [&](const char* key, Color& out) {
    if (!json.contains(key)) return true;
    if (ReadColor(json[key], out)) return true;
    error = std::string("field \"") + key + "\": expected [r, g, b] or [r, g, b, a], got " + DescribeJson(json[key]);
    return false;
  };
  auto number = [&](const char* key, float& out) {
    if (!json.contains(key)) return true;
    if (json[key].is_number()) {
      out = json[key].get<float>();
      return true;
    }
    error = std::string("field \"") + key + "\": expected a number, got " + DescribeJson(json[key]);
    return false;
  };
  // The direction borrows the colour reader, so it is written as [x, y, z]; a fourth number is
  // accepted and dropped. Starting from the current direction means an absent key writes the same
  // value back.
  Color dir{lightDirection.x, lightDirection.y, lightDirection.z, 1};
  // The chain stops at the first failing field, so error describes that field and is not
  // overwritten by a later one.
  if (!color("lightDirection", dir) || !color("lightColor", lightColor) || !color("ambient", ambient) ||
      !color("sky", sky) || !color("fogColor", fogColor) || !number("fogStart", fogStart) ||
      !number("fogEnd", fogEnd) || !color("defaultMaterial", defaultMaterial) || !color("teamNone", teamNone) ||
      !color("teamRed", teamRed) || !color("teamBlue", teamBlue) || !color("weapon", weapon) ||
      !color("particle", particle))
    return false;
  lightDirection = {dir.r, dir.g, dir.b};
  if (json.contains("materials")) {
    const Json& m = json["materials"];
    if (!m.is_object()) {
      error = "field \"materials\": expected an object of tag: [r, g, b], got " + DescribeJson(m);
      return false;
    }
    for (auto it = m.begin(); it != m.end(); ++it) {
      Color c;
      if (!ReadColor(it.value(), c)) {
        error = "field \"materials\": tag \"" + it.key() + "\": expected [r, g, b] or [r, g, b, a], got " +
                DescribeJson(it.value());
        return false;
      }
      // A tag that is already in the table gets the new colour, while tags the JSON does not
      // mention keep theirs.
      materials[it.key()] = c;
    }
  }
  if (json.contains("hiddenTags")) {
    const Json& h = json["hiddenTags"];
    if (!h.is_array()) {
      error = "field \"hiddenTags\": expected a list of tags, got " + DescribeJson(h);
      return false;
    }
    for (const Json& t : h) {
      if (!t.is_string()) {
        error = "field \"hiddenTags\": expected a tag, got " + DescribeJson(t);
        return false;
      }
      // Tags are appended to whatever the list already holds, unlike the materials, which replace
      // by key.
      hiddenTags.push_back(t.get<std::string>());
    }
  }
  return true;
}

Color RenderLook::MaterialFor(std::string_view tag) const {
  auto it = materials.find(tag);
  return it == materials.end() ? defaultMaterial : it->second;
}

// ---- Matrices (column-major, as GL reads them) -------------------------------------------

namespace {

// Starts as the identity, so builders fill in only the cells that differ. Cells are addressed by
// row and column but stored column by column: at(0, 3), the x translation, is m[12].
struct Mat4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float& at(int row, int col) { return m[col * 4 + row]; }
  float at(int row, int col) const { return m[col * 4 + row]; }
};

// The product applies b first and then a to a column vector, so the view goes on the right and the
// projection on the left.
Mat4 Multiply(const Mat4& a, const Mat4& b) {
  Mat4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.at(i, k) * b.at(k, j);
      r.at(i, j) = s;
    }
  return r;
}

// Translation * rotation * scale.
Mat4 Compose(const Vector3& p, const Quaternion& q, const Vector3& s) {
  // The rotated unit axes become the first three columns, each stretched by its own scale, and the
  // position is the fourth. A local point is therefore scaled, then rotated, then moved.
  const Vector3 x = q * Vector3(1, 0, 0), y = q * Vector3(0, 1, 0), z = q * Vector3(0, 0, 1);
  Mat4 r;
  r.at(0, 0) = x.x * s.x, r.at(1, 0) = x.y * s.x, r.at(2, 0) = x.z * s.x;
  r.at(0, 1) = y.x * s.y, r.at(1, 1) = y.y * s.y, r.at(2, 1) = y.z * s.y;
  r.at(0, 2) = z.x * s.z, r.at(1, 2) = z.y * s.z, r.at(2, 2) = z.z * s.z;
  r.at(0, 3) = p.x, r.at(1, 3) = p.y, r.at(2, 3) = p.z;
  return r;
}

// The world is left-handed (x right, y up, z forward); GL's view looks down -z, so the view
// matrix flips z after moving the camera to the origin.
Mat4 ViewProjection(const CameraView& cam, float aspect) {
  // The inverse rotation turns world directions into camera directions. Its images of the world
  // axes fill the columns, with the third row negated for GL's view direction.
  const Quaternion inv = Quaternion::Inverse(cam.rotation);
  const Vector3 x = inv * Vector3(1, 0, 0), y = inv * Vector3(0, 1, 0), z = inv * Vector3(0, 0, 1);
  Mat4 view;
  view.at(0, 0) = x.x, view.at(1, 0) = x.y, view.at(2, 0) = -x.z;
  view.at(0, 1) = y.x, view.at(1, 1) = y.y, view.at(2, 1) = -y.z;
  view.at(0, 2) = z.x, view.at(1, 2) = z.y, view.at(2, 2) = -z.z;
  // The camera's position must be rotated before it is subtracted. The z term is positive because
  // the subtraction and the flip cancel: an unrotated camera at z = -30 puts the world origin at
  // view z = -30, which is 30 units ahead.
  const Vector3 t = inv * cam.position;
  view.at(0, 3) = -t.x, view.at(1, 3) = -t.y, view.at(2, 3) = t.z;
  // The field of view is the full vertical angle in degrees, and pi / 360 halves it and converts
  // it to radians in one step. 90 degrees gives tan(45) and so f = 1.
  const float f = 1.0f / std::tan(cam.fieldOfView * 3.14159265f / 360.0f);
  const float n = cam.nearPlane, fa = cam.farPlane;
  Mat4 proj;
  proj.at(0, 0) = f / aspect;
  proj.at(1, 1) = f;
  // Maps the near plane to depth -1 and the far plane to 1, so the two must differ. With n = 1 and
  // fa = 3 the cells are -2 and -3: view z = -1 gives -1 / 1 = -1, and view z = -3 gives 3 / 3 =
  // 1.
  proj.at(2, 2) = (fa + n) / (n - fa);
  proj.at(2, 3) = 2 * fa * n / (n - fa);
  // Makes clip w the distance ahead of the camera, which gives the perspective divide and is what
  // Project tests against the near plane.
  proj.at(3, 2) = -1;
  proj.at(3, 3) = 0;
  return Multiply(proj, view);
}

// ---- Unit shapes: position and normal per vertex ----------------------------------------

void Push(std::vector<float>& v, const Vector3& p, const Vector3& n) {
  v.insert(v.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
}

std::vector<float> CubeVertices() {
  std::vector<float> v;
  const Vector3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const Vector3& n : normals) {
    // Two axes across the face.
    const Vector3 a = std::fabs(n.y) > 0.5f ? Vector3(1, 0, 0) : Vector3(0, 1, 0);
    // The cross product needs an axis that is not parallel to the normal, or the face would
    // collapse; that is why the top and bottom faces start from x instead of y.
    const Vector3 b = Vector3::Cross(n, a);
    const Vector3 c = n * 0.5f;
    const Vector3 corners[4] = {c + (a + b) * -0.5f, c + (a - b) * 0.5f, c + (a + b) * 0.5f, c + (b - a) * 0.5f};
    // The corners run round the face, so these indices make two triangles that share the diagonal
    // 0-2. Six faces give 36 vertices.
    for (int i : {0, 1, 2, 0, 2, 3}) Push(v, corners[i], n);
  }
  return v;
}

// Coarse on purpose: a software rasterizer pays per triangle, and a dozen soldiers are ~100 shapes.
std::vector<float> SphereVertices(int rings = 8, int segments = 12) {
  std::vector<float> v;
  // Ring 0 is the pole at +y and the last ring the pole at -y; s runs round the y axis. The result
  // is a unit vector, so it serves as both direction and normal.
  auto point = [&](int r, int s) {
    const float theta = 3.14159265f * static_cast<float>(r) / static_cast<float>(rings);
    const float phi = 2 * 3.14159265f * static_cast<float>(s) / static_cast<float>(segments);
    return Vector3(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
  };
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      // At the poles two corners of the quad meet, so one of its two triangles has practically no
      // area and adds nothing visible.
      const Vector3 p[4] = {point(r, s), point(r + 1, s), point(r + 1, s + 1), point(r, s + 1)};
      // Halving the position gives a sphere of diameter 1, so a model scale is a diameter, not a
      // radius. The normal keeps its unit length.
      for (int i : {0, 1, 2, 0, 2, 3}) Push(v, p[i] * 0.5f, p[i]);
    }
  return v;
}

// Radius 0.5, height 1, along y.
std::vector<float> CylinderVertices(int segments = 12) {
  std::vector<float> v;
  for (int s = 0; s < segments; ++s) {
    const float a0 = 2 * 3.14159265f * static_cast<float>(s) / static_cast<float>(segments);
    const float a1 = 2 * 3.14159265f * static_cast<float>(s + 1) / static_cast<float>(segments);
    const Vector3 n0(std::cos(a0), 0, std::sin(a0)), n1(std::cos(a1), 0, std::sin(a1));
    const Vector3 b0 = n0 * 0.5f + Vector3(0, -0.5f, 0), b1 = n1 * 0.5f + Vector3(0, -0.5f, 0);
    const Vector3 t0 = n0 * 0.5f + Vector3(0, 0.5f, 0), t1 = n1 * 0.5f + Vector3(0, 0.5f, 0);
    // The side uses radial normals that neighbouring segments share, so it shades as round in
    // spite of the few segments.
    Push(v, b0, n0), Push(v, b1, n1), Push(v, t1, n1);
    Push(v, b0, n0), Push(v, t1, n1), Push(v, t0, n0);
    // The caps repeat the rim points with normals along y. Sharing the side's vertices would blur
    // the light across the edge. With its two side triangles, each segment comes to 12 vertices.
    Push(v, {0, 0.5f, 0}, {0, 1, 0}), Push(v, t0, {0, 1, 0}), Push(v, t1, {0, 1, 0});
    Push(v, {0, -0.5f, 0}, {0, -1, 0}), Push(v, b1, {0, -1, 0}), Push(v, b0, {0, -1, 0});
  }
  return v;
}

// Locations 0 and 1 must match the attributes that Upload sets up. The scale in uModel changes the
// normal's length, so the fragment shader normalizes it again.
constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
uniform mat4 uModel;
uniform mat4 uViewProj;
out vec3 vNormal;
out vec3 vWorld;
void main() {
  vec4 world = uModel * vec4(aPosition, 1.0);
  vWorld = world.xyz;
  vNormal = mat3(uModel) * aNormal;
  gl_Position = uViewProj * world;
}
)";

// uLightDir is the way the light travels, hence the minus sign in the diffuse term. Fog grows
// linearly from uFog.x to uFog.y: with 50 and 150, a point 100 away is half fog. The 0.001 floor
// avoids a division by zero when both are equal. uUnlit skips the light but not the fog.
constexpr const char* kFragmentShader = R"(#version 330 core
in vec3 vNormal;
in vec3 vWorld;
uniform vec4 uColor;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform vec3 uFogColor;
uniform vec2 uFog;
uniform vec3 uEye;
uniform int uUnlit;
out vec4 fragColor;
void main() {
  vec3 lit = uColor.rgb;
  if (uUnlit == 0) {
    vec3 n = normalize(vNormal);
    float diffuse = max(dot(n, -uLightDir), 0.0);
    lit = uColor.rgb * (uAmbient + uLightColor * diffuse);
  }
  float distance = length(vWorld - uEye);
  float fog = clamp((distance - uFog.x) / max(uFog.y - uFog.x, 0.001), 0.0, 1.0);
  fragColor = vec4(mix(lit, uFogColor, fog), uColor.a);
}
)";

unsigned Compile(GLenum kind, const char* source) {
  const unsigned shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  return shader;
}

// Climbs from the entity itself to the nearest one that has both the tag and a NetView, and gives
// null for null or when there is none. Parts of one soldier yield the same pointer, so DrawWorld
// can compare roots.
const Entity* SoldierRoot(const Entity* e) {
  for (; e; e = e->Parent())
    if (e->tag() == "Player" && e->GetComponent<NetView>()) return e;
  return nullptr;
}

// 1 shown, 0 hidden, -1 no renderer decides: a parent's family of renderers (its own and its
// children's) decides for the entities below it; the nearest such family wins.
int FamilyShows(const Entity* parent) {
  // Only the parent and its active direct children are asked. One enabled renderer outweighs
  // disabled ones: states 0 and 1 give 1, only disabled ones give 0, and no renderer leaves -1.
  int shows = -1;
  auto look = [&](const Entity* e) {
    if (const Renderer* r = e->GetComponent<Renderer>()) shows = std::max(shows, r->enabled() ? 1 : 0);
  };
  look(parent);
  for (std::size_t i = 0, n = parent->ChildCount(); i < n; ++i) {
    const Entity* child = parent->ChildAt(i);
    if (child->activeInHierarchy()) look(child);
  }
  return shows;
}

// An entity's own renderer has the last word. Otherwise the search climbs until a family answers 0
// or 1, and an entity with no renderer on itself or in a family above it is shown, so plain
// collider geometry still appears.
bool ShownByRenderers(const Entity* e, std::unordered_map<const Entity*, int>& cache) {
  if (const Renderer* own = e->GetComponent<Renderer>()) return own->isVisible();
  for (const Entity* p = e->Parent(); p; p = p->Parent()) {
    auto it = cache.find(p);
    // The -1 answers are cached too, so siblings under a parent without renderers do not scan it
    // again.
    const int shows = it != cache.end() ? it->second : (cache[p] = FamilyShows(p));
    if (shows >= 0) return shows == 1;
  }
  return true;
}

}  // namespace

// ---- Renderer ----------------------------------------------------------------------------

SceneRenderer::SceneRenderer(RenderLook look) : m_look(std::move(look)) {
  // Everything from here on makes GL calls, so a context must be current when the renderer is
  // constructed.
  const unsigned vs = Compile(GL_VERTEX_SHADER, kVertexShader), fs = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
  m_program = glCreateProgram();
  glAttachShader(m_program, vs);
  glAttachShader(m_program, fs);
  glLinkProgram(m_program);
  // The program still holds both shaders, so GL only marks them here and frees them along with the
  // program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  // Locations exist only after linking and stay fixed until the next link, so they are looked up
  // once.
  m_uModel = glGetUniformLocation(m_program, "uModel");
  m_uViewProj = glGetUniformLocation(m_program, "uViewProj");
  m_uColor = glGetUniformLocation(m_program, "uColor");
  m_uLightDir = glGetUniformLocation(m_program, "uLightDir");
  m_uLightColor = glGetUniformLocation(m_program, "uLightColor");
  m_uAmbient = glGetUniformLocation(m_program, "uAmbient");
  m_uFogColor = glGetUniformLocation(m_program, "uFogColor");
  m_uFog = glGetUniformLocation(m_program, "uFog");
  m_uEye = glGetUniformLocation(m_program, "uEye");
  m_uUnlit = glGetUniformLocation(m_program, "uUnlit");
  Upload(m_cube, CubeVertices());
  Upload(m_sphere, SphereVertices());
  Upload(m_cylinder, CylinderVertices());
  // The shared mesh-collider buffer gets its names only. DrawWorld fills it anew for each mesh it
  // draws.
  glGenVertexArrays(1, &m_triangles.vao);
  glGenBuffers(1, &m_triangles.vbo);
}

// Needs the same GL context current as the constructor. Draw creates the framebuffer and both
// renderbuffers together, so testing m_fbo covers all three.
SceneRenderer::~SceneRenderer() {
  if (m_fbo) {
    glDeleteFramebuffers(1, &m_fbo);
    glDeleteRenderbuffers(1, &m_color);
    glDeleteRenderbuffers(1, &m_depth);
  }
  for (MeshBuffers* m : {&m_cube, &m_sphere, &m_cylinder, &m_triangles}) {
    glDeleteBuffers(1, &m->vbo);
    glDeleteVertexArrays(1, &m->vao);
  }
  glDeleteProgram(m_program);
}

// Creates the GL names on first use and replaces the contents on later calls. The vertex array
// must be bound before the attribute calls, since it records the layout and the buffer they read
// from.
void SceneRenderer::Upload(MeshBuffers& mesh, const std::vector<float>& vertices) {
  if (!mesh.vao) glGenVertexArrays(1, &mesh.vao);
  if (!mesh.vbo) glGenBuffers(1, &mesh.vbo);
  glBindVertexArray(mesh.vao);
  glBindBuffer(GL_ARRAY_BUFFER, mesh.vbo);
  // This gives the buffer a fresh store, so draws already issued from the old contents are
  // unaffected. That lets one MeshBuffers serve many meshes in a frame.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
               GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
  glEnableVertexAttribArray(1);
  // A vertex is six floats, 24 bytes apart, with the normal 12 bytes in after the position, in the
  // order Push writes them.
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
  mesh.count = static_cast<int>(vertices.size() / 6);
}

// Relies on DrawWorld having made the program current and set the per-frame uniforms. The model is
// 16 column-major floats, so GL must not transpose it. A mesh with count 0 draws nothing.
void SceneRenderer::DrawMesh(const MeshBuffers& mesh, const float* model, const Color& color, bool unlit) {
  glUniformMatrix4fv(m_uModel, 1, GL_FALSE, model);
  glUniform4f(m_uColor, color.r, color.g, color.b, color.a);
  glUniform1i(m_uUnlit, unlit ? 1 : 0);
  glBindVertexArray(mesh.vao);
  glDrawArrays(GL_TRIANGLES, 0, mesh.count);
}

// Tries the main camera, then the local soldier's camera, then the scene camera, then a fixed
// pose. Only the branches that use a real entity set found and entity.
CameraView SceneRenderer::FindCamera(Runtime& runtime) {
  CameraView view;
  if (Camera* main = Camera::Main(runtime)) {
    const Entity* e = main->entity();
    view.found = true;
    view.entity = e;
    view.position = e->transform()->position();
    view.rotation = e->transform()->rotation();
    view.fieldOfView = main->fieldOfView;
    view.nearPlane = main->nearClipPlane;
    view.farPlane = main->farClipPlane;
    return view;
  }
  // Content without cameras: the local soldier's eyes, else the map's overview.
  const Entity* chosen = nullptr;
  const Entity* sceneCamera = nullptr;
  for (Entity* e : runtime.AllEntities()) {
    if (!e->activeInHierarchy() || e->destroyPending()) continue;
    if (!chosen && e->name() == "PlayerCamera") {
      const Entity* root = SoldierRoot(e);
      // Other soldiers have a PlayerCamera too, so the name alone is not enough: the NetView on
      // the soldier's root must be ours.
      const NetView* nv = root ? root->GetComponent<NetView>() : nullptr;
      if (nv && nv->IsMine()) chosen = e;
    }
    // The first match is only remembered, because the local soldier's camera may come later in the
    // list and takes precedence.
    if (!sceneCamera && e->name() == "SceneCamera") sceneCamera = e;
  }
  if (!chosen) chosen = sceneCamera;
  if (!chosen) {
    view.position = {0, 20, -30};
    view.rotation = Quaternion::Euler(30, 0, 0);
    return view;
  }
  view.found = true;
  view.entity = chosen;
  view.position = chosen->transform()->position();
  view.rotation = chosen->transform()->rotation();
  if (chosen->name() == "PlayerCamera") view.fieldOfView = 65;
  return view;
}

// Gives pixels with the origin at the bottom left and y upwards. On false, screen is left
// unchanged. True does not mean the point is inside the window: one off to the side gets
// coordinates beyond its edges.
bool SceneRenderer::Project(const CameraView& camera, int width, int height, const Vector3& world, Vector2& screen) {
  if (width <= 0 || height <= 0) return false;
  const Mat4 vp = ViewProjection(camera, static_cast<float>(width) / static_cast<float>(height));
  float clip[4];
  for (int r = 0; r < 4; ++r) clip[r] = vp.at(r, 0) * world.x + vp.at(r, 1) * world.y + vp.at(r, 2) * world.z + vp.at(r, 3);
  // For a point behind the camera, w is negative and the divide would mirror it onto the screen;
  // near zero it would blow up.
  if (clip[3] <= camera.nearPlane) return false;
  // Moves the -1 to 1 range onto the window: 0.5 across a width of 800 becomes 0.75 * 800 = 600.
  screen = {(clip[0] / clip[3] * 0.5f + 0.5f) * static_cast<float>(width), (clip[1] / clip[3] * 0.5f + 0.5f) * static_cast<float>(height)};
  return true;
}

// At full scale the world goes straight into the framebuffer that is bound. Below 1 it is drawn
// into a smaller offscreen target and stretched over the window, trading sharpness for fewer
// pixels to shade.
RenderStats SceneRenderer::Draw(const Runtime& runtime, const CameraView& camera, int width, int height,
                                float renderScale) {
  if (width <= 0 || height <= 0) return {};
  // Written as a negation so that NaN also takes the direct path instead of reaching the size
  // arithmetic.
  if (!(renderScale < 1)) {
    glViewport(0, 0, width, height);
    return DrawWorld(runtime, camera, width, height);
  }
  // Zero, negative and tiny scales are raised to a quarter. A 1280 x 720 window is drawn at 640 x
  // 360 for 0.5 and at 320 x 180 for 0.1.
  const float scale = std::max(renderScale, 0.25f);
  // A window 3 pixels wide at 0.25 would truncate to 0, so each side is kept at 1 or more.
  const int w = std::max(1, static_cast<int>(static_cast<float>(width) * scale));
  const int h = std::max(1, static_cast<int>(static_cast<float>(height) * scale));
  if (!m_fbo) {
    glGenFramebuffers(1, &m_fbo);
    glGenRenderbuffers(1, &m_color);
    glGenRenderbuffers(1, &m_depth);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
  // Storage is allocated again only when the size changes, so a steady window and scale reuse it
  // from frame to frame.
  if (w != m_fboWidth || h != m_fboHeight) {
    glBindRenderbuffer(GL_RENDERBUFFER, m_color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_color);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depth);
    m_fboWidth = w, m_fboHeight = h;
  }
  glViewport(0, 0, w, h);
  const RenderStats stats = DrawWorld(runtime, camera, w, h);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, m_fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // Only colour is copied. GL allows linear filtering for colour alone, so adding the depth bit
  // here would make the call fail.
  glBlitFramebuffer(0, 0, w, h, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Puts the window framebuffer and its full viewport back, so drawing after this is not confined
  // to the small size.
  glViewport(0, 0, width, height);
  return stats;
}

// Sets all per-frame state first, then draws in one pass over the entities. It does not choose the
// framebuffer or viewport; Draw must have set both to match width and height.
RenderStats SceneRenderer::DrawWorld(const Runtime& runtime, const CameraView& camera, int width, int height) {
  RenderStats stats;
  glClearColor(m_look.sky.r, m_look.sky.g, m_look.sky.b, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  // Triangles show from both sides, so neither the winding of mesh data nor a mirroring negative
  // scale can make a surface vanish.
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glUseProgram(m_program);
  const Mat4 viewProj = ViewProjection(camera, static_cast<float>(width) / static_cast<float>(height));
  glUniformMatrix4fv(m_uViewProj, 1, GL_FALSE, viewProj.m);
  // The shader uses the direction as a unit vector, so a longer one from the look would brighten
  // the diffuse light.
  const Vector3 light = m_look.lightDirection.normalized();
  glUniform3f(m_uLightDir, light.x, light.y, light.z);
  glUniform3f(m_uLightColor, m_look.lightColor.r, m_look.lightColor.g, m_look.lightColor.b);
  glUniform3f(m_uAmbient, m_look.ambient.r, m_look.ambient.g, m_look.ambient.b);
  glUniform3f(m_uFogColor, m_look.fogColor.r, m_look.fogColor.g, m_look.fogColor.b);
  glUniform2f(m_uFog, m_look.fogStart, m_look.fogEnd);
  glUniform3f(m_uEye, camera.position.x, camera.position.y, camera.position.z);

  // Found through the camera's entity, so a camera that belongs to no soldier gives null: then no
  // body is left out and no weapon is drawn.
  const Entity* ownSoldier = camera.entity ? SoldierRoot(camera.entity) : nullptr;
  // Lives for one frame only, since renderers can be switched and entities destroyed between
  // frames.
  std::unordered_map<const Entity*, int> shownCache;
  std::vector<float> meshScratch;
  for (Entity* e : runtime.AllEntities()) {
    if (!e->activeInHierarchy() || e->destroyPending()) continue;
    bool hidden = false;
    for (const std::string& tag : m_look.hiddenTags) hidden = hidden || e->tag() == tag;
    if (hidden) continue;
    const Transform* t = e->transform();
    const Entity* soldier = SoldierRoot(e);
    // The local player looks out of his own eyes: his body is not drawn.
    if (soldier && soldier == ownSoldier) continue;
    Color color = m_look.MaterialFor(e->tag());
    if (soldier) {
      // A soldier's parts take the team colour in place of the one for their tag; without an owner
      // they use teamNone.
      const NetView* nv = soldier->GetComponent<NetView>();
      const NetPlayer* owner = nv ? nv->Owner() : nullptr;
      const Team team = owner ? owner->GetTeam() : Team::none;
      color = team == Team::red ? m_look.teamRed : team == Team::blue ? m_look.teamBlue : m_look.teamNone;
    }
    const Vector3 position = t->position();
    const Quaternion rotation = t->rotation();
    const Vector3 scale = t->lossyScale();
    // Renderers decide what shows: the entity's own, else those of the nearest family of
    // renderers above it (a body's meshes decide for the hit zones beside them).
    if (!ShownByRenderers(e, shownCache)) continue;
    if (const Renderer* renderer = e->GetComponent<Renderer>()) {
      const std::string mesh = renderer->mesh ? renderer->mesh->name : std::string();
      const MeshBuffers* shape = mesh == "Cube" ? &m_cube : mesh == "Sphere" ? &m_sphere
                               : mesh == "Cylinder" || mesh == "Capsule" ? &m_cylinder : nullptr;
      // A renderer with a known mesh name stands for the whole entity, and skipping the colliders
      // keeps it from being drawn twice. Other names fall through to the collider shapes.
      if (shape) {
        DrawMesh(*shape, Compose(position, rotation, scale).m, color, false);
        ++stats.objects;
        continue;
      }
    }
    for (auto& c : e->components()) {
      if (!c->isActiveAndEnabled()) continue;
      if (auto* box = dynamic_cast<const BoxCollider*>(c.get())) {
        if (box->isTrigger) continue;
        // The offset is scaled before it is rotated: a centre of (0, 1, 0) on an entity with scale
        // 2 lies 2 units along its own up axis.
        const Vector3 center = position + rotation * Vector3::Scale(box->center, scale);
        const Mat4 m = Compose(center, rotation, Vector3::Scale(box->size, scale));
        DrawMesh(m_cube, m.m, color, false);
        ++stats.objects;
      } else if (auto* sphere = dynamic_cast<const SphereCollider*>(c.get())) {
        if (sphere->isTrigger) continue;
        // The largest axis keeps the sphere round under uneven scale: radius 0.5 with scale (1,
        // -3, 2) gives a diameter of 3.
        const float s = 2 * sphere->radius * std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
        const Vector3 center = position + rotation * Vector3::Scale(sphere->center, scale);
        DrawMesh(m_sphere, Compose(center, rotation, {s, s, s}).m, color, false);
        ++stats.objects;
      } else if (auto* capsule = dynamic_cast<const CapsuleCollider*>(c.get())) {
        if (capsule->isTrigger) continue;
        // The cylinder mesh stands along y, so direction 0 turns it onto x and 2 onto z; other
        // values leave it upright.
        const Quaternion axis = capsule->direction == 0   ? Quaternion::Euler(0, 0, 90)
                                : capsule->direction == 2 ? Quaternion::Euler(90, 0, 0)
                                                          : Quaternion::identity();
        const Quaternion q = rotation * axis;
        const float r = capsule->radius * std::max(std::fabs(scale.x), std::fabs(scale.z));
        // The height includes both round ends. Height 2 and radius 0.5 leave a body of 1, with the
        // spheres centred 0.5 either side of the middle. A capsule shorter than its diameter gets
        // a body of 0 and becomes one sphere.
        const float body = std::max(0.0f, capsule->height * std::fabs(scale.y) - 2 * r);
        const Vector3 center = position + rotation * Vector3::Scale(capsule->center, scale);
        DrawMesh(m_cylinder, Compose(center, q, {2 * r, body, 2 * r}).m, color, false);
        for (float end : {-0.5f, 0.5f})
          DrawMesh(m_sphere, Compose(center + q * Vector3(0, end * body, 0), q, {2 * r, 2 * r, 2 * r}).m, color, false);
        ++stats.objects;
      } else if (auto* wheel = dynamic_cast<const WheelCollider*>(c.get())) {
        // Drawn from the entity's pose, not GetWorldPose, so steering, rolling and suspension
        // travel do not show. The quarter turn lays the cylinder's axis along the entity's x, and
        // the width is a fixed 0.3.
        const float d = 2 * wheel->radius * std::fabs(scale.y);
        const Vector3 center = position + rotation * Vector3::Scale(wheel->center, scale);
        DrawMesh(m_cylinder, Compose(center, rotation * Quaternion::Euler(0, 0, 90), {d, 0.3f, d}).m, m_look.weapon,
                 false);
        ++stats.objects;
      } else if (auto* mesh = dynamic_cast<const MeshCollider*>(c.get())) {
        if (mesh->isTrigger || mesh->triangles.size() < 3) continue;
        meshScratch.clear();
        // The bound drops one or two leftover indices at the end of the list.
        for (std::size_t i = 0; i + 2 < mesh->triangles.size(); i += 3) {
          Vector3 p[3];
          bool valid = true;
          for (int k = 0; k < 3; ++k) {
            const int index = mesh->triangles[i + k];
            // Once one index is out of range valid stays false, and the triangle is skipped whole
            // instead of being drawn with a zero corner.
            valid = valid && index >= 0 && index < static_cast<int>(mesh->vertices.size());
            if (valid) p[k] = mesh->vertices[static_cast<std::size_t>(index)];
          }
          if (!valid) continue;
          // One normal for all three corners gives flat shading. The order of the corners decides
          // which side faces the light.
          const Vector3 n = Vector3::Cross(p[1] - p[0], p[2] - p[0]).normalized();
          for (const Vector3& v : p) Push(meshScratch, v, n);
        }
        // The buffer is shared, so the draw must follow before another mesh is uploaded.
        Upload(m_triangles, meshScratch);
        DrawMesh(m_triangles, Compose(position, rotation, scale).m, color, false);
        ++stats.objects;
      } else if (auto* effect = dynamic_cast<const ParticleEffect*>(c.get())) {
        if (!effect->isPlaying()) continue;
        // A small burst: bits flying out from the effect's origin and shrinking as they go.
        const float age = std::fmod(static_cast<float>(runtime.time()) * 4.0f, 1.0f);
        // The entity's address gives each effect its own pattern and the same one every frame, so
        // the bits travel along fixed lines while only age changes.
        const uint32_t seed = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e) >> 4);
        for (int i = 0; i < 10; ++i) {
          uint32_t h = seed * 2654435761u + static_cast<uint32_t>(i) * 40503u;
          // Each call scrambles h again and maps it to -1 to 1 in steps of 0.001: a remainder of
          // 1500 gives 0.5.
          auto next = [&h] {
            h ^= h << 13, h ^= h >> 17, h ^= h << 5;
            return static_cast<float>(h % 2001) / 1000.0f - 1.0f;
          };
          // The y part is squeezed into 0 to 1, so no bit flies downwards.
          const Vector3 dir = Vector3(next(), next() * 0.5f + 0.5f, next()).normalized();
          // The size falls from 0.1 at age 0 to 0.02 at age 1, while the bit moves 0.8 units out.
          const float s = 0.08f * (1 - age) + 0.02f;
          DrawMesh(m_cube, Compose(position + dir * (age * 0.8f), rotation, {s, s, s}).m, m_look.particle, true);
          ++stats.particles;
        }
      }
    }
  }

  // The first-person weapon: a barrel and a grip at the lower right of the local soldier's view.
  if (ownSoldier && camera.entity) {
    // The offset is in view space, so the weapon follows every turn of the camera. The barrel
    // spans 0.3 to 0.6 ahead, and a near plane beyond 0.3 would cut into it. It is depth tested
    // like the rest, so closer geometry covers it.
    const Vector3 base = camera.position + camera.rotation * Vector3(0.14f, -0.14f, 0.45f);
    DrawMesh(m_cube, Compose(base, camera.rotation, {0.03f, 0.04f, 0.3f}).m, m_look.weapon, false);
    DrawMesh(m_cube,
             Compose(base + camera.rotation * Vector3(0, -0.045f, -0.08f), camera.rotation, {0.025f, 0.07f, 0.035f}).m,
             m_look.weapon, false);
  }
  // Leaves no vertex array or program bound and depth testing off, so later drawing must set up
  // its own.
  glBindVertexArray(0);
  glUseProgram(0);
  glDisable(GL_DEPTH_TEST);
  return stats;
}

}  // namespace sk
