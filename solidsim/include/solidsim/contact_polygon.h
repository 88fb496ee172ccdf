// Ordering the coplanar points of a contact patch (at most 16 of them) as a
// convex polygon before another polygon is clipped against it.
#pragma once

#include "cvmath/cvmath.h"

// The polygon of the first 16 points (all points still count when looking
// for two distinct ones), clockwise seen from the side the normal points
// to; interior points and points on an edge are dropped. out has room for 16.
void ContactPolygon(DVector* points, int count, DVector normal, DVector* out, int* out_count);

// 2D hull of the first min(count, 16) points, as indices into points.
void ContactHullIndices(int count, DVector* points, int* hull_count, short* indices);
