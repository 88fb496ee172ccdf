// Meshes for the shape and geometry tests.
#pragma once

#include <cmath>
#include <numbers>

#include "solidsim/poly3d.h"
#include "solidsim/rigid_body.h"

namespace cvtest {

// A regular n-sided prism of circumradius r from z = -h/2 to h/2: the two
// caps first (n corners each, top counter-clockwise from above), then the
// side quads, all with outward normals.
inline poly3D* MakePrism(int n, double r, double h, bool caps_first = true) {
  poly3D* p = dlCreate_poly3D(2 * n, n + 2);
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    p->vertices[i] = DVector(r * std::cos(a), r * std::sin(a), h / 2);
    p->vertices[n + i] = DVector(r * std::cos(a), r * std::sin(a), -h / 2);
  }
  const int top = caps_first ? 0 : n;
  const int bottom = top + 1;
  const int side0 = caps_first ? 2 : 0;
  p->faces[top].nvertices = n;
  p->faces[bottom].nvertices = n;
  for (int i = 0; i < n; ++i) {
    p->faces[top].vertex[i] = i;
    p->faces[bottom].vertex[i] = n + (n - i) % n;
  }
  p->faces[top].normal = DVector(0, 0, 1);
  p->faces[bottom].normal = DVector(0, 0, -1);
  for (int i = 0; i < n; ++i) {
    poly_face& f = p->faces[side0 + i];
    const int j = (i + 1) % n;
    f.nvertices = 4;
    f.vertex[0] = n + i;
    f.vertex[1] = n + j;
    f.vertex[2] = j;
    f.vertex[3] = i;
    const double a = 2 * std::numbers::pi * (i + 0.5) / n;
    f.normal = DVector(std::cos(a), std::sin(a), 0);
  }
  return p;
}

// A coin of `sides` corners on a circle of radius r, from z = 0 to h, as an
// object hands it over: caps fanned from the first corner, sides as pairs
// of triangles, outward normals.
inline poly3D* FannedCoin(int sides, double r, double h) {
  poly3D* p = dlCreate_poly3D(2 * sides, 2 * (sides - 2) + 2 * sides);
  for (int i = 0; i < sides; ++i) {
    const double a = 2 * std::numbers::pi * i / sides;
    p->vertices[i] = DVector(r * std::cos(a), r * std::sin(a), 0);
    p->vertices[sides + i] = DVector(r * std::cos(a), r * std::sin(a), h);
  }
  int f = 0;
  auto add = [&](int a, int b, int c, DVector n) {
    poly_face& face = p->faces[f++];
    face.nvertices = 3;
    face.vertex[0] = a;
    face.vertex[1] = b;
    face.vertex[2] = c;
    face.normal = n;
  };
  for (int i = 1; i + 1 < sides; ++i) {
    add(0, i + 1, i, DVector(0, 0, -1));
    add(sides, sides + i, sides + i + 1, DVector(0, 0, 1));
  }
  for (int i = 0; i < sides; ++i) {
    const int j = (i + 1) % sides;
    const double a = 2 * std::numbers::pi * (i + 0.5) / sides;
    const DVector out(std::cos(a), std::sin(a), 0);
    add(i, j, sides + j, out);
    add(i, sides + j, sides + i, out);
  }
  return p;
}

// Places a fitted shape as a mesh given in world coordinates would: its
// centre at position with the given axes and full size, the body's
// reference point at position too, then configures it.
template <class Body>
Body* MakeShape(DVector full_size, DVector position, DMatrix3 axes = DMatrix3(), double mass = 1.0,
                DVector scale = DVector(1, 1, 1)) {
  auto* body = new Body();
  body->SetSize(full_size);
  body->SetCenter(position);
  body->SetOrientation(axes);
  configurationInfo c{};
  c.mass = mass;
  c.position = position;
  c.scale = scale;
  body->SetConfiguration(&c);
  return body;
}

}  // namespace cvtest
