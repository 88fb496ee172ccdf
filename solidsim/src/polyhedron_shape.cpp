/*
 * Places polyhedra in the world, turns them inside out, derives a body's inertia from its mesh and
 * measures the closest spacing of points.
 */
#include "solidsim/polyhedron_shape.h"

#include <vector>

#include "solidsim/box_overlap.h"
#include "solidsim/geometry_queries.h"
#include "solidsim/mass_properties.h"

namespace cv {

void PlaceScaledPoly(poly3D* poly, const DVector& position, const DMatrix3& orientation, const DVector& scale,
                     double c) {
  TransformaPoly3D(poly, position, orientation, scale);
  // Scaled about the world origin after placing, so a vertex at x = 3 with c = 2 lands at 6.
  for (int i = 0; i < poly->nvertices; ++i) poly->wvertices[i] = poly->wvertices[i] * c;
  poly->wcenter = poly->wcenter * c;
  poly->wradius *= c;
}

// Flipping twice restores the polyhedron; PiecesOverlap reads the flag to exempt reversed pieces
// from separation.
void ReversePolyNormals(poly3D* poly) {
  for (int f = 0; f < poly->nfaces; ++f) {
    poly->faces[f].normal = -poly->faces[f].normal;
    poly->faces[f].wnormal = -poly->faces[f].wnormal;
  }
  poly->reversed = !poly->reversed;
}

void SetPolyhedronInertia(rigid_body& body, poly3D* poly) {
  // Needs a nonzero inverse_mass, and status[1].orientation already set for the world inertia
  // below.
  body.body_inertia = PolyhedronInertia(poly, 1.0 / body.inverse_mass, DVector(), body.scale);
  body.inverse_body_inertia = body.body_inertia.Inverse();
  const DMatrix3& r = body.status[1].orientation;
  body.status[1].inverse_inertia = r * body.inverse_body_inertia * r.Transpose();
}

void PlaceBoxOutline(rigid_body& partner, const poseInfo& box, DVector position, const DMatrix3& axes) {
  poly3D* m = partner.world_mesh;
  if (!m) return;
  BoxPoseToPoly3D(&box, m);
  TransformaPoly3D(m, position, axes, partner.GetScale());
}

double ClosestDistinctDistance(const DVector* points, int n, double best) {
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      // Coincident points would otherwise bring the result to zero.
      if (SamePoint(points[i], points[j])) continue;
      const double d = (points[j] - points[i]).Modulo();
      if (d < best) best = d;
    }
  return best;
}

// Scaled first, since uneven scale can change the closest pair: from the origin, (1,0,0) and
// (0,2,0) under (4,1,1) give 2, not 4.
double ClosestDistinctScaledDistance(const DVector* points, int n, const DVector& scale, double best) {
  std::vector<DVector> scaled(static_cast<size_t>(n > 0 ? n : 0));
  for (int i = 0; i < n; ++i) scaled[i] = DVector(points[i].x * scale.x, points[i].y * scale.y, points[i].z * scale.z);
  return ClosestDistinctDistance(scaled.data(), n, best);
}

}  // namespace cv
