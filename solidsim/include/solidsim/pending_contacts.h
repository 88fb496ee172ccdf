// Contact generators that the box and plane shapes call for their pairs
// with spheres, boxes and planes (defined with the narrow phase in
// src/narrow_phase.cpp and src/contact_drivers.cpp).
#pragma once

#include "cvmath/cvmath.h"
#include "solidsim/rigid_body.h"

// One contact of the sphere (c, r) with an oriented box: the box face's
// normal (or the direction from the nearest edge or corner), the sphere's
// deepest point and the negated penetration.
bool SphereBoxContact(DVector* c, double r, poseInfo* box, DVector dB, DVector dA, DVector* point,
                      DVector* normal, double* depth);

// Contacts of two oriented boxes: up to four points, one normal pointing
// from B towards A, one depth (negative while they penetrate).
bool BoxBoxContacts(poseInfo* a, poseInfo* b, DVector dA, DVector dB, DVector* points, int* count,
                    DVector* normal, double* depth);

// Contacts of an oriented box A with a convex polygon B; the normal points
// from the polygon towards the box.
bool BoxPolygonContacts(poseInfo* a, void* unused, DVector* polygon, int polygon_count,
                        DVector polygon_normal, DVector dA, DVector dB, DVector* points, int* count,
                        DVector* normal, double* depth);

namespace cv {

// Contacts of an oriented box with the face of a fixed convex polygon it
// lies in front of (its centre above the polygon's plane), as
// BoxPolygonContacts finds them; moved and polygon_moved are how far each
// went in the step. The box's face turned most against the polygon: lying
// flat, it is the reference (the deepest corner's depth across it, its four
// corners moved by the box's share of the push), the normal still the
// polygon's, along which the box slides; else its corners within the
// touching margin of the deepest, dropped onto the plane, the polygon's
// normal and the deepest corner's height (negative while it sinks in).
// False (points may hold scratch) when a touching corner does not lie inside
// the polygon or the box's centre is not in front: BoxPolygonContacts then
// handles the pair.
// With `gaps`, each point's gap: how far its corner stands above the
// deepest one's level (0 where it touches).
bool BoxOverPolygonContacts(const poseInfo& box, const DVector* polygon, int polygon_count, const DVector& n,
                            double moved, double polygon_moved, DVector* points, int* count, DVector* normal,
                            double* depth, double* gaps = nullptr);

}  // namespace cv

// The single contact of two convex polygons Q and P.
bool PolygonPairContact(void* unused_q, void* unused_p, DVector* q, int nq, DVector nQ, DVector* p,
                        int np, DVector nP, DVector unused_a, DVector unused_b, DVector* point,
                        DVector* normal, int* count, double* depth);
