// Closed solids the rigid-body scene tests import as OBJ objects, and what
// they read of the bodies made from them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cvmath/vector.h"
#include "objects/body.h"
#include "solidsim/rigid_body.h"

namespace solids {

// A closed solid: corners and faces (corner indices), each face wound
// outwards as the program reads a face: (c2 - c0) x (c1 - c0) points out.
struct Solid {
  std::vector<Vector> v;
  std::vector<std::vector<int>> f;
};

// Appends a face, wound so that it looks along `out`.
inline void AddFace(Solid& s, std::vector<int> face, Vector out) {
  const Vector n = CrossProduct(s.v[face[2]] - s.v[face[0]], s.v[face[1]] - s.v[face[0]]);
  if (n * out < 0.0f) std::reverse(face.begin(), face.end());
  s.f.push_back(face);
}

// The outline (x, z) swept from y = -height/2 to height/2. The caps are fans
// from the outline's first corner, which must see every other corner.
inline Solid Extrusion(const std::vector<std::pair<float, float>>& outline, float height) {
  Solid s;
  const int n = static_cast<int>(outline.size());
  for (float y : {-0.5f * height, 0.5f * height})
    for (const auto& [x, z] : outline) s.v.emplace_back(x, y, z);
  float area = 0.0f;
  for (int i = 0; i < n; ++i) {
    const auto& [x0, z0] = outline[i];
    const auto& [x1, z1] = outline[(i + 1) % n];
    area += x0 * z1 - x1 * z0;
  }
  for (int i = 1; i + 1 < n; ++i) {
    AddFace(s, {0, i, i + 1}, Vector(0, -1, 0));
    AddFace(s, {n, n + i, n + i + 1}, Vector(0, 1, 0));
  }
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    const Vector edge = s.v[j] - s.v[i];
    const Vector out = Vector(edge.z, 0, -edge.x) * (area > 0.0f ? 1.0f : -1.0f);
    AddFace(s, {i, j, n + j}, out);
    AddFace(s, {i, n + j, n + i}, out);
  }
  return s;
}

inline Solid Block(float x, float y, float z) {
  return Extrusion({{-x / 2, -z / 2}, {x / 2, -z / 2}, {x / 2, z / 2}, {-x / 2, z / 2}}, y);
}

// A flat square of `side` facing up.
inline Solid Tile(float side) {
  const float h = side / 2;
  Solid s;
  s.v = {Vector(-h, 0, -h), Vector(h, 0, -h), Vector(h, 0, h), Vector(-h, 0, h)};
  AddFace(s, {0, 1, 2, 3}, Vector(0, 1, 0));
  return s;
}

inline Solid Moved(Solid s, Vector by) {
  for (Vector& v : s.v) v = v + by;
  return s;
}

// A point turned by `degrees` about `axis` through the origin.
inline Vector TurnedPoint(Vector v, Vector axis, double degrees) {
  const double a = degrees * 3.141592653589793 / 180.0;
  const Vector u = axis * (1.0f / axis.Modulo());
  const float c = static_cast<float>(std::cos(a)), sn = static_cast<float>(std::sin(a));
  return v * c + CrossProduct(u, v) * sn + u * ((u * v) * (1.0f - c));
}

// The solid turned by `degrees` about `axis` (through its origin).
inline Solid Turned(Solid s, Vector axis, double degrees) {
  for (Vector& v : s.v) v = TurnedPoint(v, axis, degrees);
  return s;
}

// The OBJ text of the solid with its local origin at (ax, ay, az), in
// triangles, its corners written with `digits` significant digits.
inline std::string SolidObjAt(const Solid& s, double ax, double ay, double az, int digits) {
  std::string text;
  char line[128];
  for (const Vector& c : s.v) {
    std::snprintf(line, sizeof line, "v %.*g %.*g %.*g\n", digits, ax + c.x, digits, ay + c.y, digits, az + c.z);
    text += line;
  }
  for (const auto& face : s.f)
    for (size_t i = 1; i + 1 < face.size(); ++i) {
      std::snprintf(line, sizeof line, "f %d %d %d\n", face[0] + 1, face[i] + 1, face[i + 1] + 1);
      text += line;
    }
  return text;
}

// The OBJ text of the solid placed with its local origin at `at`, its
// corners written with six significant digits.
inline std::string SolidObj(const Solid& s, Vector at = Vector()) {
  return SolidObjAt(s, at.x, at.y, at.z, 6);
}

inline float Lowest(const Body& b) {
  float low = b.vertices[0].world.y;
  for (int i = 1; i < b.nv; ++i) low = std::fmin(low, b.vertices[i].world.y);
  return low;
}

inline float Highest(const Body& b) {
  float high = b.vertices[0].world.y;
  for (int i = 1; i < b.nv; ++i) high = std::fmax(high, b.vertices[i].world.y);
  return high;
}

inline bool Asleep(const Body& b) {
  const statusInfo& s = *b.rigid->GetStatus(1);
  return s.velocity.x == 0 && s.velocity.y == 0 && s.velocity.z == 0 && s.angular_velocity.x == 0 &&
         s.angular_velocity.y == 0 && s.angular_velocity.z == 0;
}

// The object node of that name, or null.
inline const Body* BodyNamed(const std::string& name) {
  Nodo* node = GetNode(name.c_str());
  return node && node->type == NT_OBJECT ? static_cast<Body*>(node) : nullptr;
}

// Each (crate, slab) pair: the crate lies on its slab, within `within` of
// its top, asleep.
inline void ExpectLyingAsleepOn(const std::vector<std::pair<std::string, std::string>>& riders, float within) {
  for (const auto& [crate, slab] : riders) {
    const Body* b = BodyNamed(crate);
    ASSERT_TRUE(b && b->rigid) << crate;
    EXPECT_NEAR(Lowest(*b), Highest(*BodyNamed(slab)), within) << crate;
    EXPECT_TRUE(Asleep(*b)) << crate;
  }
}

}  // namespace solids
