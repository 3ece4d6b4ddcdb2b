// NavGeometry: collider shapes turned into triangles.
#include "platform/nav/NavGeometry.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "platform/engine/Entity.h"
#include "platform/engine/Runtime.h"
#include "platform/engine/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/CharacterController.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/SphereCollider.h"

namespace sk {

// Appends three new vertices for each triangle, even where neighbours share corners, so indices
// simply count upward.
void NavGeometry::AddTriangle(const Vector3& a, const Vector3& b, const Vector3& c) {
  // Recast takes a triangle's face as walkable when its normal points up; the solid shapes
  // rasterize the same either way, so every face is turned to look up.
  const Vector3 n = Vector3::Cross(b - a, c - a);
  // Has to be read before the pushes below, which raise the vertex count.
  const int base = vertexCount();
  // Swapping b and c reverses the normal. For a = (0,0,0), b = (1,0,0), c = (0,0,1) the cross
  // product is (0,-1,0), so the order stored is a, c, b. Vertical faces have n.y = 0 and keep
  // their order.
  for (const Vector3* v : {&a, n.y < 0 ? &c : &b, n.y < 0 ? &b : &c}) {
    vertices.push_back(v->x);
    vertices.push_back(v->y);
    vertices.push_back(v->z);
  }
  triangles.push_back(base);
  triangles.push_back(base + 1);
  triangles.push_back(base + 2);
}

// The result depends on order: the same triangles gathered in another sequence hash differently.
// Seeds are included because they decide which part of the mesh is kept, so equal triangles with
// other seeds need another mesh.
uint64_t NavGeometry::Hash() const {
  uint64_t h = 1469598103934665603ull;
  // Feeds a word in byte by byte, lowest first, by shifting, so the machine's byte order has no
  // influence.
  auto mix = [&h](uint32_t word) {
    for (int i = 0; i < 4; ++i) {
      h ^= (word >> (8 * i)) & 0xffu;
      h *= 1099511628211ull;
    }
  };
  for (float f : vertices) mix(std::bit_cast<uint32_t>(f == 0.0f ? 0.0f : f));  // -0 and 0 alike
  for (int i : triangles) mix(static_cast<uint32_t>(i));
  for (const Vector3& v : seeds)
    for (float f : {v.x, v.y, v.z}) mix(std::bit_cast<uint32_t>(f == 0.0f ? 0.0f : f));
  return h;
}

// Möller–Trumbore test against each triangle in turn. `distance` may be null and is left untouched
// on a miss; it is a true length only because `direction` is a unit vector.
bool NavGeometry::Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, float* distance) const {
  float best = maxDistance;
  bool found = false;
  auto vertex = [this](int i) { return Vector3(vertices[3 * i], vertices[3 * i + 1], vertices[3 * i + 2]); };
  for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
    const Vector3 a = vertex(triangles[t]), b = vertex(triangles[t + 1]), c = vertex(triangles[t + 2]);
    const Vector3 e1 = b - a, e2 = c - a;
    const Vector3 p = Vector3::Cross(direction, e2);
    const float det = Vector3::Dot(e1, p);
    // A determinant near 0 means the ray runs parallel to the triangle or the triangle has no
    // area. Testing the absolute value lets hits from behind count too.
    if (std::fabs(det) < 1e-9f) continue;
    const float inv = 1.0f / det;
    const Vector3 s = origin - a;
    const float u = Vector3::Dot(s, p) * inv;
    if (u < 0 || u > 1) continue;
    const Vector3 q = Vector3::Cross(s, e1);
    const float v = Vector3::Dot(direction, q) * inv;
    if (v < 0 || u + v > 1) continue;
    const float d = Vector3::Dot(e2, q) * inv;
    // `best` starts at maxDistance and shrinks with each hit, so this one test enforces both the
    // range and the nearest hit. A hit at exactly maxDistance counts.
    if (d >= 0 && d <= best) {
      best = d;
      found = true;
    }
  }
  if (found && distance) *distance = best;
  return found;
}

namespace {

// The eight corners of a local box, then its six faces as quads.
void AddBox(NavGeometry& g, const Transform& t, const Vector3& center, const Vector3& size) {
  Vector3 c[8];
  // The bits of i choose the side on each axis: 1 for x, 2 for y, 4 for z. Corner 5 is therefore
  // +x, -y, +z.
  for (int i = 0; i < 8; ++i) {
    const Vector3 local(center.x + size.x * ((i & 1) ? 0.5f : -0.5f), center.y + size.y * ((i & 2) ? 0.5f : -0.5f),
                        center.z + size.z * ((i & 4) ? 0.5f : -0.5f));
    c[i] = t.TransformPoint(local);
  }
  // Corners go around each face's rim (0, 1, 3, 2, not 0, 1, 2, 3), so the split along the first
  // and third corner gives two triangles that cover the quad without overlap. Winding doesn't
  // matter, as AddTriangle turns the faces itself.
  static const int kFaces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  for (const auto& f : kFaces) {
    g.AddTriangle(c[f[0]], c[f[1]], c[f[2]]);
    g.AddTriangle(c[f[0]], c[f[2]], c[f[3]]);
  }
}

// A capsule or sphere as an eight-sided prism around its axis: what it blocks on the ground
// matters, not its rounded ends.
void AddPrism(NavGeometry& g, const Transform& t, const Vector3& center, int axis, float radius, float length) {
  constexpr int kSides = 8;
  auto local = [&](float along, float angle) {
    const float a = std::cos(angle) * radius, b = std::sin(angle) * radius;
    Vector3 v = center;
    if (axis == 0) v += Vector3(along, a, b);
    else if (axis == 2) v += Vector3(a, b, along);
    else v += Vector3(a, along, b);
    return t.TransformPoint(v);
  };
  // A capsule is never shorter than its own sphere: length 1 with radius 0.6 gives a half of 0.6,
  // not 0.5.
  const float half = std::max(length * 0.5f, radius);
  const Vector3 top = t.TransformPoint(center + (axis == 0 ? Vector3(half, 0, 0) : axis == 2 ? Vector3(0, 0, half) : Vector3(0, half, 0)));
  const Vector3 bottom = t.TransformPoint(center - (axis == 0 ? Vector3(half, 0, 0) : axis == 2 ? Vector3(0, 0, half) : Vector3(0, half, 0)));
  for (int i = 0; i < kSides; ++i) {
    // Steps of 45 degrees. The corners lie on the circle, so the middle of each flat side is only
    // about 0.92 of the radius from the axis.
    const float a0 = 6.2831853f * i / kSides, a1 = 6.2831853f * (i + 1) / kSides;
    const Vector3 p0 = local(half, a0), p1 = local(half, a1), q0 = local(-half, a0), q1 = local(-half, a1);
    g.AddTriangle(p0, q0, q1);
    g.AddTriangle(p0, q1, p1);
    g.AddTriangle(top, p0, p1);
    g.AddTriangle(bottom, q1, q0);
  }
}

// A kinematic body counts as standing still, but a CharacterController still rules the collider
// out.
bool StandsStill(const Collider& c) {
  if (Rigidbody* body = c.entity()->GetComponentInParent<Rigidbody>(); body && !body->isKinematic) return false;
  return c.entity()->GetComponentInParent<CharacterController>() == nullptr;
}

}  // namespace

// Collects seeds first, then world-space triangles in the order the runtime lists its colliders,
// an order that Hash depends on. Collider types not matched below add nothing.
NavGeometry NavGeometry::FromColliders(const Runtime& runtime, int layerMask, const std::vector<std::string>& seedTags) {
  NavGeometry g;
  for (const std::string& tag : seedTags)
    for (Entity* e : runtime.FindAllWithTag(tag))
      if (e->activeInHierarchy()) g.seeds.push_back(e->transform()->position());
  for (Collider* c : runtime.FindObjectsOfType<Collider>()) {
    if (!c->enabled() || c->isTrigger) continue;
    // Each layer is one bit of the mask; the default of -1 has every bit set and lets all layers
    // through.
    if (!(layerMask & (1 << c->entity()->layer()))) continue;
    if (!StandsStill(*c)) continue;
    const Transform& t = *c->entity()->transform();
    if (auto* box = dynamic_cast<BoxCollider*>(c)) {
      AddBox(g, t, box->center, box->size);
    } else if (auto* sphere = dynamic_cast<SphereCollider*>(c)) {
      // A sphere is a prism along y whose length is its diameter.
      AddPrism(g, t, sphere->center, 1, sphere->radius, 2 * sphere->radius);
    } else if (auto* capsule = dynamic_cast<CapsuleCollider*>(c)) {
      AddPrism(g, t, capsule->center, capsule->direction, capsule->radius, capsule->height);
    } else if (auto* mesh = dynamic_cast<MeshCollider*>(c)) {
      const auto& v = mesh->vertices;
      const auto& tri = mesh->triangles;
      // Leftover indices that don't make a full triple are ignored, and a triple with a bad index
      // is skipped without losing the rest of the mesh.
      for (std::size_t i = 0; i + 2 < tri.size(); i += 3) {
        const int a = tri[i], b = tri[i + 1], d = tri[i + 2];
        const int n = static_cast<int>(v.size());
        if (a < 0 || b < 0 || d < 0 || a >= n || b >= n || d >= n) continue;  // the physics layer reports these
        g.AddTriangle(t.TransformPoint(v[a]), t.TransformPoint(v[b]), t.TransformPoint(v[d]));
      }
    }
  }
  return g;
}

}  // namespace sk
