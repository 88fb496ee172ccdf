// Polygon mesh record shared by the body factories and every shape.
#pragma once

#include <cstdint>

#include "cvmath/cvmath.h"
#include "solidsim/limits.h"

// Corners a face may hold: merged hull faces reach this many.
inline constexpr int kMaxFaceVertices = 16;

struct poly_face {
  int nvertices = 0;
  int vertex[kMaxFaceVertices] = {};
  DVector normal;   // local, outward, unit
  DVector wnormal;  // world, written by TransformaPoly3D
};

struct poly3D {
  int nfaces = 0;
  poly_face* faces = nullptr;
  int nvertices = 0;
  DVector* vertices = nullptr;   // local frame
  DVector* wvertices = nullptr;  // world frame, written by TransformaPoly3D
  bool convex = true;
  bool reversed = false;
  DVector center;
  DVector wcenter;
  double radius = 0.0;
  double wradius = 0.0;
  int16_t enabled = 0;
};

// A record with both vertex arrays and the face array allocated; null when
// any allocation fails or a count is negative.
poly3D* dlCreate_poly3D(int nvertices, int nfaces);
// Frees the arrays and the record; null is ignored.
void dlDestroy(poly3D* poly);

// True when the direction from the plane point b to a does not leave the
// plane along n by more than the library tolerance.
bool PointBehindPlane(DVector a, DVector b, DVector n);
// True when the sphere (c, r) reaches across the plane through b with normal n.
bool SphereCutsPlane(DVector c, double r, DVector b, DVector n);
// Compares squared distances, not distances, with the tolerance. Inline:
// every box pair the broad phase passes asks it first.
inline bool SpheresOverlap(DVector c1, double r1, DVector c2, double r2) {
  const double reach = r1 + r2;
  return (c2 - c1).CuadModulo() - reach * reach < cv::kTolerance;
}
