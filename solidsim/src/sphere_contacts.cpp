/*
 * Finds where a sphere meets another sphere, a flat convex polygon, a set of pieces or a single
 * polyhedron, as a point, a normal and a depth. Depth is the negated penetration, so it is below
 * zero when the shapes overlap, and the point is the centre moved one radius along the normal or
 * against it. The polyhedron query tests each face for touching before it builds a contact. The
 * other contact functions make no such test: they also fill in a result for shapes that are apart,
 * with a positive depth.
 */
#include "solidsim/sphere_contacts.h"

#include <cmath>

#include "solidsim/geometry_queries.h"
#include "solidsim/limits.h"

// The normal points from the first sphere to the second and the point lies on the first one's
// surface. With radii 1 and 1 and centres 1.5 apart, penetration is 0.5 and depth -0.5.
void SphereSphereContact(DVector* c1, double r1, DVector* c2, double r2, DVector* point, DVector* normal,
                         double* depth) {
  DVector b = *c2 - *c1;
  double penetration;
  if (b.CuadModulo() > cv::kTolerance) {
    penetration = r1 + r2 - b.Modulo();
  } else {
    // No direction to separate along: pick one, far enough to clear both.
    b = DVector(1.0, 0.0, 0.0);
    penetration = r1 > r2 ? r1 : r2;
  }
  *depth = -penetration;
  *normal = Normaliza(b);
  *point = *c1 + *normal * r1;
}

namespace {

int NextCorner(int i, int count) { return (i + 1) % count; }

constexpr double kNoFaceYet = 99999.0;

}  // namespace

// Cheap rejections come first: the face's plane, then the plane through each edge. Only a sphere
// that passes both reaches the exact distance test.
bool SphereTouchesPolygon(DVector c, double r, const DVector* polygon, int count, DVector n) {
  if (!polygon || count <= 0) return false;
  if (!SphereCutsPlane(c, r, polygon[0], n)) return false;
  for (int i = 0; i < count; ++i) {
    const DVector m = cv::OutwardEdgeNormal(polygon, count, i, n);
    // Written as a negated "less than" so that a NaN distance also rejects.
    if (!(DotProduct(c - polygon[NextCorner(i, count)], m) < r - cv::kTolerance)) return false;
  }
  int edge = -1;
  if (PointInConvexPolygon(c, polygon, count, n, &edge)) return true;
  // Needed at corners, where the edge planes are not enough: a centre in the polygon's plane, 0.8
  // beyond both sides of a square corner, passes them with r = 1, yet its squared distance 1.28
  // exceeds 1.
  return PointSegmentDistance2(c, polygon[edge], polygon[NextCorner(edge, count)], nullptr) <= r * r;
}

bool SphereTouchesFace(DVector c, double r, const poly_face* face, const DVector* vertices) {
  if (!face || !vertices) return false;
  DVector polygon[kMaxFaceVertices];
  const int count = cv::FacePolygon16(*face, vertices, polygon);
  return SphereTouchesPolygon(c, r, polygon, count, face->wnormal);
}

// True means a contact was written, not that the shapes touch, so callers test for that first.
bool SpherePolygonContact(DVector* c, double r, const DVector* polygon, int count, DVector n,
                          DVector* point, DVector* normal, double* depth) {
  if (!polygon || count <= 0) return false;
  *normal = n;
  // Equals r less the centre's height over the plane: r = 1 at height 0.8 gives 0.2.
  double penetration = DotProduct(polygon[0] - (*c - n * r), n);
  int edge = -1;
  if (!PointInConvexPolygon(*c, polygon, count, n, &edge)) {
    DVector offset;
    const double d = std::sqrt(
        PointSegmentDistance2(*c, polygon[edge], polygon[NextCorner(edge, count)], &offset));
    penetration = r - d;
    *normal = -offset / d;
  }
  *depth = -penetration;
  *point = *c - *normal * r;
  return true;
}

namespace {

// The world polygon of a piece's face, shifted by the offset.
int ShiftedFace(const poly3D& piece, const poly_face& face, DVector offset, DVector* out) {
  const int count = cv::FacePolygon16(face, piece.wvertices, out);
  for (int k = 0; k < count; ++k) out[k] += offset;
  return count;
}

// A return inside fn only skips that face; the walk cannot be stopped early.
template <class Fn>
void ForEachEnabledFace(poly3D_set* pieces, Fn fn) {
  for (int p = 0; p < pieces->npolys; ++p) {
    const poly3D& piece = pieces->polys[p];
    if (piece.enabled == 0) continue;
    for (int f = 0; f < piece.nfaces; ++f) fn(piece, piece.faces[f]);
  }
}

}  // namespace

bool SphereSetContact(DVector* c, double r, poly3D_set* pieces, DVector* offset, DVector* point,
                      DVector* normal, double* depth) {
  if (!c || !pieces || !pieces->polys || !offset) return false;
  const DVector o = *offset;
  const poly3D* best_piece = nullptr;
  const poly_face* best_face = nullptr;
  double best = kNoFaceYet;
  // Picks the face whose plane passes closest to the sphere's lowest point along that face's
  // normal. Planes are unbounded, so the winner counts only if the centre also projects inside its
  // polygon.
  ForEachEnabledFace(pieces, [&](const poly3D& piece, const poly_face& face) {
    if (face.nvertices <= 0) return;
    const DVector n = face.wnormal;
    const double p = DotProduct(piece.wvertices[face.vertex[0]] + o - (*c - n * r), n);
    if (std::fabs(p) < std::fabs(best)) {
      best = p;
      best_piece = &piece;
      best_face = &face;
    }
  });
  if (!best_face) return false;

  DVector polygon[kMaxFaceVertices];
  double penetration;
  int count = ShiftedFace(*best_piece, *best_face, o, polygon);
  if (PointInConvexPolygon(*c, polygon, count, best_face->wnormal, nullptr)) {
    *normal = best_face->wnormal;
    penetration = best;
  } else {
    double nearest = kNoFaceYet;
    DVector towards;  // stays zero when the centre lies beside no face
    // Otherwise the nearest edge decides. This pass reuses the polygon buffer, overwriting the
    // chosen face's corners.
    ForEachEnabledFace(pieces, [&](const poly3D& piece, const poly_face& face) {
      count = ShiftedFace(piece, face, o, polygon);
      int edge = -1;
      if (count <= 0 || PointInConvexPolygon(*c, polygon, count, face.wnormal, &edge)) return;
      DVector off;
      const double d2 = PointSegmentDistance2(*c, polygon[edge], polygon[NextCorner(edge, count)], &off);
      if (d2 < nearest) {
        nearest = d2;
        towards = -off;
      }
    });
    const double d = std::sqrt(nearest);
    penetration = r - d;
    *normal = towards / d;
  }
  *depth = -penetration;
  *point = *c - *normal * r;
  return true;
}

// On entry count holds the capacity of the output arrays, on return the number written. A null
// argument returns false and leaves it untouched.
bool SpherePolyhedronContacts(DVector* c, double r, poly3D* poly, DVector* points, DVector* normals,
                              double* depths, int* count) {
  if (!c || !poly || !count) return false;
  DVector found_points[cv::kMaxPairContacts];
  DVector found_normals[cv::kMaxPairContacts];
  double found_depths[cv::kMaxPairContacts];
  int found = 0;
  DVector polygon[kMaxFaceVertices];
  for (int f = 0; f < poly->nfaces && found < cv::kMaxPairContacts; ++f) {
    const poly_face& face = poly->faces[f];
    const int corners = cv::FacePolygon16(face, poly->wvertices, polygon);
    if (!SphereTouchesPolygon(*c, r, polygon, corners, face.wnormal)) continue;
    SpherePolygonContact(c, r, polygon, corners, face.wnormal, &found_points[found], &found_normals[found],
                         &found_depths[found]);
    ++found;
  }
  // Neighbouring faces can both report their shared edge. Merging before the cut to capacity keeps
  // repeats from taking the caller's slots.
  found = RemoveDuplicateContacts(found_points, found_normals, found_depths, found);
  // A negative capacity reads as a huge one, as an unsigned count would.
  const unsigned capacity = static_cast<unsigned>(*count);
  const int n = static_cast<unsigned>(found) < capacity ? found : static_cast<int>(capacity);
  for (int i = 0; i < n; ++i) {
    points[i] = found_points[i];
    normals[i] = found_normals[i];
    depths[i] = found_depths[i];
  }
  *count = n;
  return n > 0;
}
