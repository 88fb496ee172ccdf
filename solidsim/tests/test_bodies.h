// Small fixtures shared by the library's tests: a box-shaped body standing in
// for the shapes, and cube meshes.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "solidsim/poly3d.h"
#include "solidsim/rigid_body.h"
#include "solidsim/shape_util.h"

namespace cvtest {

inline void ExpectMatrixNear(const DMatrix3& a, const DMatrix3& b, double tol) {
  for (unsigned i = 0; i < 3; ++i) {
    for (unsigned j = 0; j < 3; ++j) EXPECT_NEAR(a(i, j), b(i, j), tol) << "element " << i << "," << j;
  }
}

// A solid box of the body's size and scale; no collision geometry.
class ProbeBody : public rigid_body {
 public:
  static inline int destroyed = 0;
  double wanted_collision_scale = 1.0;

  ProbeBody() = default;
  explicit ProbeBody(DVector box_size) { size = box_size; }
  ~ProbeBody() override { ++destroyed; }

  void SetConfiguration(configurationInfo* c) override {
    ApplyConfigurationRecord(*c);
    radius = 0.5 * size.Modulo();
    wradius = 0.5 * ScaledBy(size, scale).Modulo();
    ApplyConfigurationState(*c);
    SetAllStatusTo(1);
  }
  void ComputeInertia() override {
    const double m = 1.0 / inverse_mass;
    const double a = size.x * scale.x, b = size.y * scale.y, c = size.z * scale.z;
    body_inertia = DMatrix3(m * (b * b + c * c) / 12, 0, 0, 0, m * (a * a + c * c) / 12, 0, 0, 0,
                            m * (a * a + b * b) / 12);
    inverse_body_inertia = body_inertia.Inverse();
  }
  bool CheckOverlap(rigid_body*) override { return false; }
  bool ComputeContacts(rigid_body*, DVector*, DVector*, double*, unsigned* count, double*) override {
    *count = 0;
    return false;
  }
  void FitToPoly3D(poly3D*) override {}
  double ComputeCollisionScale() override { return wanted_collision_scale; }
};

// A configured box body of the given mass and size at position x.
inline ProbeBody* MakeBody(double mass, DVector box_size, DVector x = DVector(),
                          DVector v = DVector(), DVector w = DVector()) {
  auto* body = new ProbeBody(box_size);
  configurationInfo c{};
  c.mass = mass;
  c.position = x;
  c.velocity = v;
  c.angular_velocity = w;
  c.scale = DVector(1, 1, 1);
  body->SetConfiguration(&c);
  return body;
}

// An axis-aligned cube of the given half size around centre: 8 vertices and
// 6 quads with outward normals; clockwise reverses the corner order of every
// face, inward flips the stored normals.
inline poly3D* MakeCube(double half, DVector centre = DVector(), bool clockwise = false,
                        bool inward = false) {
  poly3D* p = dlCreate_poly3D(8, 6);
  for (int i = 0; i < 8; ++i) {
    p->vertices[i] = centre + DVector((i & 1) ? half : -half, (i & 2) ? half : -half,
                                      (i & 4) ? half : -half);
  }
  static const int quads[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                  {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  static const double normals[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0},
                                       {0, 1, 0},  {0, 0, -1}, {0, 0, 1}};
  for (int f = 0; f < 6; ++f) {
    poly_face& face = p->faces[f];
    face.nvertices = 4;
    for (int k = 0; k < 4; ++k) face.vertex[k] = quads[f][clockwise ? 3 - k : k];
    const double s = inward ? -1.0 : 1.0;
    face.normal = DVector(s * normals[f][0], s * normals[f][1], s * normals[f][2]);
  }
  return p;
}

// A flat square floor mesh in z = 0, normal up.
inline poly3D* FloorMesh(double half) {
  poly3D* p = dlCreate_poly3D(4, 1);
  p->vertices[0] = DVector(-half, -half, 0);
  p->vertices[1] = DVector(half, -half, 0);
  p->vertices[2] = DVector(half, half, 0);
  p->vertices[3] = DVector(-half, half, 0);
  p->faces[0].nvertices = 4;
  for (int k = 0; k < 4; ++k) p->faces[0].vertex[k] = k;
  p->faces[0].normal = DVector(0, 0, 1);
  return p;
}

}  // namespace cvtest
