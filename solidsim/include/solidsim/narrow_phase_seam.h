// Narrow-phase routines that the cylinder and convex hull shapes, their
// contact wrappers and the polyhedron overlap tests call, and that the
// face-clipping narrow phase provides (narrow_phase.cpp, narrow_overlap.cpp,
// contact_drivers.cpp).
#pragma once

#include "cvmath/cvmath.h"
#include "solidsim/poly3d.h"
#include "solidsim/poly3d_set.h"
#include "solidsim/rigid_body.h"

// Squared distance from the segment p0 p1 to a convex polygon; through tells
// whether the segment reaches over the polygon.
double SegmentPolygonDistance2(DVector p0, DVector p1, DVector* polygon, int n, DVector normal,
                               bool* through);
bool SpherePolyhedronOverlap(DVector c, double r, poly3D* poly);
bool CylindersOverlap(poseInfo* a, double ra, poseInfo* b, double rb);
// Turns a cylinder's box about its axis towards the polyhedron; returns their
// squared distance.
double AlignCylinderToPolyhedron(poseInfo* box, poly3D* poly);
bool PolyhedronPairOverlap(poly3D* a, poly3D* b);
bool PolygonPolyhedronOverlap(poly3D* poly, DVector* polygon, int n, DVector normal);
bool SpherePolyhedronContact(DVector* c, double r, poly3D* poly, DVector dB, DVector dA, DVector* offset,
                             DVector* point, DVector* normal, double* depth);

// Contacts of the selected pieces of a set with one convex polygon; count
// holds the room in points on entry. One normal (from the polygon towards
// the pieces) and one depth; with gaps, each point's gap (cv::ContactGap).
bool SetPolygonContacts(void* unused_a, poly3D_set* a, void* unused_b, DVector* polygon, int polygon_count,
                        DVector polygon_normal, DVector dA, DVector dB, DVector* points, double* depth,
                        int* count, DVector* normal, double* gaps = nullptr, bool b_stays = false);
// Contacts of the selected pieces of a set with the pieces of another; one
// normal (from B towards A) and one depth; with gaps, each point's gap.
bool SetSetContacts(void* unused_a, poly3D_set* a, void* unused_b, poly3D_set* b, DVector dA, DVector dB,
                    DVector* points, DVector* normal, int* count, double* depth, double* gaps = nullptr,
                    bool b_stays = false);
// Box against polygon contacts merged into one point.
bool BoxPolygonContactPoint(poseInfo* box, double unused_radius, void* unused_box, DVector polygon_normal,
                            DVector* polygon, int polygon_count, DVector dA, DVector dB, DVector* points,
                            int* count, DVector* normal, double* depth);
