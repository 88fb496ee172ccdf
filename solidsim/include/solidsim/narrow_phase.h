// Narrow-phase queries on convex polygons and polyhedra in world space:
// distances from points and segments to polygons, the plane split of a
// polygon, the clip of one polygon by the prism another spans along its
// normal, and the depth of one face below another. The contact routines of
// solidsim/pending_contacts.h are built on them. Polygons are a vertex
// pointer, a count (at most 16 used) and a unit normal.
//
// Every routine keeps its scratch in static storage: none is reentrant, and
// all run on the thread that steps the world.
#pragma once

#include "cvmath/cvmath.h"
#include "solidsim/narrow_phase_seam.h"
#include "solidsim/poly3d.h"
#include "solidsim/poly3d_set.h"
#include "solidsim/rigid_body.h"

// A face with at most 2 corners, or whose corners all lie on one line.
bool FaceIsDegenerate(poly_face* face, DVector* vertices);

// Squared distance from p to a convex polygon; offset receives the closest
// point minus p and inside whether p projects into the polygon. 0 with
// nothing written for an empty or null polygon.
double PointToPolygonDistance(DVector p, DVector* polygon, int n, DVector normal, DVector* offset,
                              bool* inside);

// Squared distance from the segment p0 p1 to a convex polygon; through tells
// whether the segment passes over the polygon's area.
double SegmentPolygonDistance2(DVector p0, DVector p1, DVector* polygon, int n, DVector normal,
                               bool* through);

// Splits a polygon (its first 16 corners) by the plane through q with
// normal s: front holds the part s points to, back the rest, each closed and
// in input order. False, nothing written, when the plane does not cross it.
// front and back need room for cv::kSplitRoom points.
bool SplitPolygon(DVector* polygon, int n, DVector normal, DVector q, DVector s, DVector* front,
                  int* nfront, DVector* back, int* nback);

// Whether A keeps a part inside the prism of B's edges along nB. parallel_apart
// reports parallel planes with A off B's plane; it does not change the result.
bool ClipPolygonByPolygon(DVector* a, short na, DVector nA, DVector* b, short nb, DVector nB,
                          bool* parallel_apart);

// Smallest signed height above B's plane of A clipped to B's prism (negative
// below), with that vertex in deepest; the largest float, deepest untouched,
// when nothing of A lies inside the prism.
double FacePenetrationDepth(DVector* a, int na, DVector nA, DVector* b, int nb, DVector nB,
                            DVector* deepest);

namespace cv {

// Room a split part needs: a convex polygon cut by a plane gains one corner.
inline constexpr int kSplitRoom = kMaxFaceVertices + 2;

// Splits a polygon by the plane (q, n), the crossings found by plain height
// against the tolerance: the part below goes to negative, the part above to
// positive, each in input order with the crossing points inserted (a
// crossing that coincides with the next corner is not repeated). False when
// the plane does not cross the polygon. Each output needs kSplitRoom points.
bool SplitByPlane(const DVector* p, int count, const DVector& q, const DVector& n, DVector* negative,
                  int* nnegative, DVector* positive, int* npositive);

// Side tests by direction: the sign of normalised(v - q) . n, beyond the
// tolerance. A polygon straddles when it has vertices on both sides.
bool PolygonStraddlesPlaneDir(DVector q, DVector n, const DVector* polygon, int count);
// Every vertex below or on and one below; or all on and n not against the
// polygon's own normal.
bool PolygonBehindPlaneDir(DVector q, DVector n, const DVector* polygon, int count,
                           DVector polygon_normal);
// Both tests from one look at every vertex, for the clips that make them in
// turn: straddling first, else behind, else outside.
enum class PlaneSide { kStraddles, kBehind, kOutside };
PlaneSide PolygonAgainstPlaneDir(DVector q, DVector n, const DVector* polygon, int count, DVector polygon_normal);

// FacePenetrationDepth with the outward edge normals of B given, as
// OutwardEdgeNormal(b, nb, i, nB) for each edge i: a face measured against
// several faces finds them once.
double FacePenetrationDepth(DVector* a, int na, DVector nA, DVector* b, int nb, DVector nB,
                            const DVector* b_edge_normals, DVector* deepest);

}  // namespace cv

// Sphere against polyhedra and piece sets (world vertices and normals).
// The sphere against every face of a polyhedron, whatever its convexity.
bool SphereMeshFacesOverlap(DVector c, double r, poly3D* poly);
// The sphere against every piece; a sphere wholly inside a piece, farther
// than r from each face, does not count.
bool SphereSetOverlap(DVector c, double r, poly3D_set* set);
// The cylinder-facing step for a set: turns the box towards the nearest
// piece and returns their squared distance (the largest float, box
// unchanged, for an empty set).
double AlignCylinderToSet(poseInfo* box, poly3D_set* set);
// Contacts of a sphere with the selected pieces of a set; count holds the
// room on entry and the contacts written on return.
bool SphereSetContacts(DVector* c, double r, DVector* reference, poly3D_set* set, DVector dB, DVector dA,
                       DVector* points, DVector* normals, double* depths, unsigned* count);

// One contact per face of B that faces against the polygon and overlaps it
// (at most 32 gathered, duplicates dropped); count holds the room on entry
// and the contacts written on return. The first and third pointers and the
// displacements are handed on unread.
bool FacePolyhedronContacts(void* p0, poly3D* b, void* p2, DVector* polygon, int polygon_count,
                            DVector polygon_normal, DVector dA, DVector dB, DVector* points, DVector* normals,
                            double* depths, unsigned* count);
// The contacts of every face of B that meets polyhedron A, gathered face by
// face as above; false at once for a null polyhedron.
bool PolyhedraFaceContacts(void* p0, poly3D* a, void* p2, poly3D* b, DVector dA, DVector dB, DVector* points,
                           DVector* normals, double* depths, unsigned* count);
