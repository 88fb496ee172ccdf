/*
 * Allocates and frees polyhedra with their arrays, and tests points and spheres against planes
 * within a tolerance.
 */
#include "solidsim/poly3d.h"

#include <new>

#include "solidsim/limits.h"

poly3D* dlCreate_poly3D(int nvertices, int nfaces) {
  if (nvertices < 0 || nfaces < 0) return nullptr;
  poly3D* poly = new (std::nothrow) poly3D;
  if (!poly) return nullptr;
  poly->nvertices = nvertices;
  poly->nfaces = nfaces;
  poly->vertices = new (std::nothrow) DVector[nvertices];
  poly->wvertices = new (std::nothrow) DVector[nvertices];
  poly->faces = new (std::nothrow) poly_face[nfaces];
  // Checked only after all three allocations, so dlDestroy meets no unset array pointer.
  if (!poly->vertices || !poly->wvertices || !poly->faces) {
    dlDestroy(poly);
    return nullptr;
  }
  return poly;
}

void dlDestroy(poly3D* poly) {
  if (!poly) return;
  delete[] poly->vertices;
  delete[] poly->wvertices;
  delete[] poly->faces;
  delete poly;
}

bool PointBehindPlane(DVector a, DVector b, DVector n) {
  // Normalised first, so the tolerance limits the angle off the plane, not the distance.
  return DotProduct(Normaliza(a - b), n) < cv::kTolerance;
}

bool SphereCutsPlane(DVector c, double r, DVector b, DVector n) {
  const double d = DotProduct(c - b, n);
  // The bounds are uneven: with r = 1, d = 1 fails but d = -1 passes.
  return -r - cv::kTolerance <= d && d <= r - cv::kTolerance;
}

