// Bridges between the shapes and the set-based contact drivers: the
// cylinder-against-polygon overlap test, single polyhedra presented as
// one-piece sets, and gatherers that run a driver over many faces or pieces,
// collect at most 32 contacts, drop duplicates and copy out as many as the
// caller has room for (count: room on entry, contacts written on return).
#pragma once

#include "cvmath/cvmath.h"
#include "solidsim/poly3d.h"
#include "solidsim/poly3d_set.h"
#include "solidsim/rigid_body.h"

// The cylinder's box p (axis in the third column) turned about its axis to
// face the polygon, then tested against it; r is the cylinder's radius.
bool CylinderPolygonOverlap(poseInfo* p, double r, DVector* polygon, int n, DVector normal);

// With gaps, each point's gap (cv::ContactGap) as well. b_stays (the
// polygon's body cannot move): a face lying flat on the polygon takes the
// polygon as the reference, the face it slides along.
bool PolyPolygonContacts(poseInfo* a, poly3D* m, poseInfo* b, DVector* polygon, int n, DVector normal,
                         DVector dA, DVector dB, DVector* points, double* depths, unsigned* count,
                         DVector* normals, double* gaps = nullptr, bool b_stays = false);
// b_stays (b cannot move): faces lying flat on each other take b's as the
// reference, the face a slides along.
bool PolyPolyContacts(poseInfo* a, poly3D* ma, poseInfo* b, poly3D* mb, DVector dA, DVector dB, DVector* points,
                      DVector* normals, unsigned* count, double* depths, double* gaps = nullptr,
                      bool b_stays = false);
bool PolyAgainstFacesContacts(poseInfo* a, poly3D* ma, poseInfo* b, poly3D* mb, DVector dA, DVector dB,
                              DVector* points, DVector* normals, double* depths, unsigned* count);
// With gaps, each point's gap as PolyPolyContacts gives it, piece by piece.
bool PolySetContacts(poseInfo* a, poly3D* ma, poseInfo* b, poly3D_set* s, DVector dA, DVector dB,
                     DVector* points, DVector* normals, double* depths, unsigned* count, double* gaps = nullptr,
                     bool b_stays = false);
bool SetPairContacts(poseInfo* a, poly3D_set* sa, poseInfo* b, poly3D_set* sb, DVector dA, DVector dB,
                     DVector* points, DVector* normals, double* depths, unsigned* count, double* gaps = nullptr,
                     bool b_stays = false);
bool SetAgainstFacesContacts(poseInfo* a, poly3D_set* sa, poseInfo* b, poly3D* mb, DVector dA, DVector dB,
                             DVector* points, DVector* normals, double* depths, unsigned* count);

namespace cv {

// Turns a cylinder's box p about its axis (third column K) towards d: the
// columns become (J x K, J, K) with J = K x d normalised; unchanged when d
// runs (nearly) along the axis.
void TurnBoxTowards(poseInfo& p, DVector d);

}  // namespace cv
