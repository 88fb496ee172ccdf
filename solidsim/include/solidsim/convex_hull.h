// The convex hull of a mesh's vertices as a new poly3D, with coplanar hull
// facets merged into one convex face of up to 16 corners (gift wrapping),
// and the planar ordering of coplanar points that it rests on.
#pragma once

#include "cvmath/cvmath.h"
#include "solidsim/poly3d.h"

// One directed hull edge: indices into the hull's vertices.
struct poly_edge {
  int from = 0;
  int to = 0;
};

// The hull of the input's local vertices, in the input's units; null for
// fewer than 3 vertices or when memory runs out. wvertices stays null,
// centre and radius zero: the caller completes the record and owns it.
poly3D* BuildConvexHull(poly3D* input);

// Orders the coplanar points (normal given) as a convex polygon, written to
// out (at most capacity points; only the first capacity points are used).
// The result runs clockwise seen from the side the normal points to;
// interior points and points on an edge are dropped.
void FacePolygon(const DVector* points, int count, DVector normal, DVector* out, int capacity,
                 int* out_count);

// Index of the first entry equal to (a, b), or, with reversed, to (b, a);
// -1 when none.
int FindEdge(int a, int b, const poly_edge* table, int count, bool reversed);

// 2D convex hull (monotone chain) of the points' x and y, as indices into
// points: counter-clockwise from the leftmost point (topmost among equals),
// collinear points left out.
void PolygonHullIndices(int count, const DVector* points, int* hull_count, short* indices);
