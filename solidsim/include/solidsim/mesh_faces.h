// Face and piece operations that turn a triangle mesh into pieces the convex
// routines can use: convexity tests of a face, a polyhedron and a pair of
// polyhedra, the plane split of a face, the merge of coplanar faces that share
// an edge, and the gathering of polyhedra into convex pieces of a set.
//
// All tests read the local vertices and local face normals, with the library
// tolerance; vertices are shared between faces by position (FindVertex).
// They run on the thread that prepares or steps the world.
#pragma once

#include <cstdint>

#include "cvmath/cvmath.h"
#include "solidsim/poly3d.h"
#include "solidsim/poly3d_set.h"

// Side tests by direction (the sign of normalised(v - q) . n).
bool PolygonStraddlesPlane(DVector q, DVector n, DVector* polygon, int count);
bool FaceBehindPlane(DVector q, DVector n, poly_face* face, DVector* vertices);
bool PolygonBehindPlane(DVector q, DVector n, DVector* polygon, int count, DVector polygon_normal);

// Every face of each behind every face plane of the other; a corner within
// a file's rounding of a plane (0.2 mm) lies on it.
bool PolyhedraJointlyConvex(poly3D* a, poly3D* b);
// Whether some face of poly has the edge a-b in either direction.
bool PolyHasEdge(double ax, double ay, double az, double bx, double by, double bz, poly3D* poly);
// Whether the mean of the local vertices of A and B lies inside every edge
// the two share, seen from each face that holds it.
bool SharedEdgesHoldCentroid(poly3D* a, poly3D* b);
// Faces of at most 3 corners are convex; otherwise edge receives the first
// edge with corners on both of its sides.
bool FaceConvex(poly_face* face, DVector* vertices, int* edge);
// Splits a face by the plane (q, n): the part below into negative, the part
// above into positive, both indexing new_vertices (room for
// 2 * cv::kSplitRoom points, the negative part's first). False, nothing
// usable written, when the plane does not cross the face or a part would not
// fit a face record.
bool SplitFace(poly_face* face, DVector* vertices, DVector q, DVector n, poly_face* negative,
               poly_face* positive, DVector* new_vertices);

// Appends a copy of src as a convex piece of the set (whose polys must have
// room); npolys is unchanged when an allocation fails.
void AppendPieceCopy(poly3D* src, poly3D_set* set);
// Appends the face to the target, its corners shared by position with the
// target's vertices or appended (the vertex array must have room).
void AppendFaceMerged(poly3D* target, poly_face* face, DVector* vertices);
// Merges face A into face B of the target (B's vertices live there) along
// their first shared edge when the result stays convex; undone otherwise.
bool MergeFaces(poly_face* a, DVector* a_vertices, poly_face* b, poly3D* target);
// Joins polyhedron P into the piece when they touch and stay jointly convex
// (and, with centroid_check 1, hold their centroid inside shared edges).
bool MergeWithPiece(poly3D* p, poly3D* piece, int16_t centroid_check);
bool MergeWithSet(poly3D* p, poly3D_set* set, int16_t centroid_check);
// Merges the face into a coplanar face of the target; false when none takes it.
bool MergeFaceIntoPoly(poly3D* target, poly_face* face, DVector* vertices);
