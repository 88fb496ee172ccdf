// The overlap of a face polygon with a second polygon (another face, an
// edge given as two points, or one point), as 3D points in the face's plane:
// the contact points of two polyhedra touching face to face or edge to face.
#pragma once

#include "cvmath/cvmath.h"

// Room the callers give for the clipped points; a larger overlap is cut to it.
inline constexpr int kMaxClipPoints = 16;

// Projects A (the face, normal n) and B into A's plane and writes their
// common region (at most kMaxClipPoints points) into out. Both polygons are
// convex and hold at most 16 points (further points are ignored).
int ClipFacePolygons(const DVector* a, int na, DVector n, const DVector* b, int nb, DVector* out);

// Sutherland-Hodgman clip of the 2D polygon P by the clockwise convex
// polygon K (x and y used). out needs room for nP + nK points.
int ClipConvexPolygon2D(const DVector* p, int np, const DVector* k, int nk, DVector* out);

// Positive when (px, py) lies to the right of the directed edge r -> s.
inline double EdgeSide2D(double rx, double ry, double sx, double sy, double px, double py) {
  return (px - rx) * (sy - ry) + (py - ry) * (rx - sx);
}

// Intersection of the line through a and b with the line through c and d;
// false when they are parallel within the tolerance.
bool IntersectLines2D(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                      double dy, double* ox, double* oy);
