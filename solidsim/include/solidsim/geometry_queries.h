// Distance, containment and separation queries on points, segments, lines
// and convex polygons: the building blocks of the narrow phase, the hull
// builder and the contact drivers. Polygons are arrays of DVector with a
// count and a unit normal. Every comparison uses the library tolerance.
#pragma once

#include <cmath>

#include "cvmath/cvmath.h"
#include "solidsim/limits.h"
#include "solidsim/poly3d.h"

// Drops every contact that a later one duplicates (same point, or same
// normal with the points differing only along it); the kept contacts move
// down in order. Returns the number kept. With gaps, each point's gap moves
// with it, and a kept point takes the least gap of those it stands for (one
// of them touches, so it does).
int RemoveDuplicateContacts(DVector* points, DVector* normals, double* depths, int count, double* gaps = nullptr);

// 1-based index of the first vertex equal to (x, y, z) within the tolerance
// in every component; 0 when none or when vertices is null.
int FindVertex(double x, double y, double z, const DVector* vertices, int count);

// Whether three points lie on one line: two of them within the square root
// of the tolerance (some 3 mm) of each other, or the turn between them too
// slight to tell (its sine under that root).
bool PointsCollinear(DVector p0, DVector p1, DVector p2);
// The same, two points coinciding only within that root's share of the
// three points' span (the absolute 3 mm for a span of a metre or more): the
// corners of a centimetre's facets, a couple of millimetres apart, are
// corners, not one point.
bool PointsCollinearAtTheirSize(DVector p0, DVector p1, DVector p2);

// Squared distance between the lines p + s d and q + t e.
double LinesSquaredDistance(DVector p, DVector d, DVector q, DVector e);

// Distance of the line p + t d from the plane (q, n) when it runs parallel to
// it (then t is left at the largest float); 0 with t set when they meet.
double LinePlaneIntersection(DVector p, DVector d, DVector q, DVector n, double* t);

// Squared distance from p to the segment ab; offset (may be null) receives
// the closest point minus p.
double PointSegmentDistance2(DVector p, DVector a, DVector b, DVector* offset);

// Squared distance between the segments ab and cd; direction (may be null)
// receives the direction along which it is measured.
double SegmentsSquaredDistance(DVector a, DVector b, DVector c, DVector d, DVector* direction);

inline double PlaneDistance(DVector p, DVector q, DVector n) { return DotProduct(p - q, n); }

// For a segment in the plane of a convex polygon: whether it reaches into
// the polygon. edge receives the last edge whose outside holds an end (-1
// when none).
bool SegmentCrossesPolygon(DVector p0, DVector p1, const DVector* polygon, int count, DVector n,
                           int* edge);

// Points on an edge count as inside. edge receives the first edge whose
// outside holds p, -1 when p is inside.
bool PointInConvexPolygon(DVector p, const DVector* polygon, int count, DVector n, int* edge);

// PointInConvexPolygon on the world polygon of a face (at most 16 corners).
bool PointInFace(DVector p, const poly_face* face, const DVector* vertices, int* edge);

// Separating-axis test of two convex polygons; parallel (may be null) tells
// whether their planes are parallel.
bool ConvexPolygonsOverlap(const DVector* a, short na, DVector nA, const DVector* b, short nb,
                           DVector nB, unsigned char* parallel);

// Lowest point (along nB, from B[0]) of A's edges that reach into face B;
// the largest float when none.
double DeepestEdgePointBelowFace(const DVector* a, int na, const DVector* b, int nb, DVector nB,
                                 DVector* point);

// Chooses the contact normal of a face pair: 1 for A's normal, 2 for B's,
// 0 for an edge-against-edge normal (which also rescales depth, measured
// along r, onto the new normal). Faces within about a degree of parallel
// count as parallel, and corners within the touch margin of a plane as
// lying in it: a face or an edge resting on a face is a patch, not a single
// point, however slightly it leans. The third argument is not read.
int SelectContactNormal(DVector r, DVector s, double unused, const DVector* a, int na, DVector nA,
                        const DVector* b, int nb, DVector nB, DVector* normal, double* depth);

namespace cv {

// 1 - cos of the largest angle at which two faces still count as parallel.
inline constexpr double kNearlyParallel = 2e-4;

// How far a corner of either polygon may lie off the other's plane and
// still touch it: the rise, at the angle above, of the longest edge of the
// smaller polygon (a large floor must not lend its size to a small box),
// never below the library tolerance.
double TouchMargin(const DVector* a, int na, const DVector* b, int nb);

// Whether two convex polygons overlap seen along n (their shadows on a
// plane across n), touching included: no line across an edge of either one
// parts them by more than the library tolerance.
bool OverlapAlong(const DVector* a, int na, const DVector* b, int nb, DVector n);

// Unit in-plane normal of the edge polygon[i] -> polygon[i + 1] (indices
// modulo count) that points out of the convex polygon with normal n.
DVector OutwardEdgeNormal(const DVector* polygon, int count, int i, DVector n);

// Copies the world polygon of a face (its corners' vertices in order, at
// most 16) into out and returns the corner count.
int FacePolygon16(const poly_face& face, const DVector* vertices, DVector* out);

// Every component of a and b within the library tolerance.
inline bool SamePoint(const DVector& a, const DVector& b) {
  return std::fabs(a.x - b.x) < kTolerance && std::fabs(a.y - b.y) < kTolerance &&
         std::fabs(a.z - b.z) < kTolerance;
}

// DotProduct(Normaliza(c), n), for comparisons with the library tolerance
// (either sign) only: where the answer is plain from the squares, a value
// on the same side of both bounds (1, -1 or 0) without the root and the
// divisions; near a bound the product itself, computed as written.
// n_short: n.CuadModulo() < 4.0, found once by a caller that measures many
// vectors along one n.
inline double DirectionAlong(const DVector& c, const DVector& n, bool n_short) {
  const double l2 = c.CuadModulo();
  // The rounding of the root and of the quotients moves the product by a few
  // units in the last place of |n|; a margin a million times wider keeps the
  // quick answer the same as the written one. Short or odd vectors (zero
  // length, NaN, a long n) take the written way.
  if (l2 > 4.0 * kZeroLength * kZeroLength && n_short) {
    const double h = DotProduct(c, n);
    const double band = kTolerance * kTolerance * l2;
    if (h * h > band * (1.0 + 1e-6)) return h > 0.0 ? 1.0 : -1.0;
    if (h * h < band * (1.0 - 1e-6)) return 0.0;
  }
  return DotProduct(Normaliza(c), n);
}

inline double DirectionAlong(const DVector& c, const DVector& n) {
  return DirectionAlong(c, n, n.CuadModulo() < 4.0);
}

}  // namespace cv
