// Overlap tests of polyhedra, piece sets, boxes and polygons: conservative
// separating-plane scans (a face plane with every vertex of the other side
// clearly outside it) before the face-by-face polygon tests. All read world
// vertices and world normals; null pointers give false.
#pragma once

#include "cvmath/cvmath.h"
#include "solidsim/poly3d.h"
#include "solidsim/poly3d_set.h"
#include "solidsim/rigid_body.h"

// A separated by one of A's faces, else a face of B hitting A.
bool PolyhedraOverlap(poly3D* a, poly3D* b);
// P against every piece of S, with a whole-set separation first unless S is reversed.
bool PolyhedronSetOverlap(poly3D* p, poly3D_set* s);
// P against every piece of S; a separating face always skips the piece.
bool PolyhedronPiecesOverlap(poly3D* p, poly3D_set* s);
// Some face of B hits A.
bool FacesOverlapBody(poly3D* a, poly3D* b);
// Some face of a piece of S2 hits some piece of S1.
bool SetsOverlap(poly3D_set* s1, poly3D_set* s2);
// An oriented box against a convex polygon of at most 16 corners.
bool BoxPolygonOverlap(poseInfo* box, DVector* polygon, int count, DVector normal);
// Turns the cylinder's box about its axis towards the box; returns their
// squared distance.
double CylinderBoxOverlap(poseInfo* cylinder_box, poseInfo* box);

namespace cv {

// Every world vertex of poly lies clearly outside the plane (point, normal):
// the direction from the point to the vertex leaves the plane by at least
// the tolerance. A vertex on the point itself is not outside.
bool AllClearlyOutside(const poly3D* poly, DVector point, DVector normal);

// A poly3D whose arrays live inside the record: room for one box outline,
// so that tests can build a box polyhedron without allocating.
struct BoxOutline {
  poly_face faces[6];
  DVector vertices[8];
  DVector wvertices[8];
  poly3D poly;
  BoxOutline();
  BoxOutline(const BoxOutline&) = delete;
  BoxOutline& operator=(const BoxOutline&) = delete;
};

}  // namespace cv
