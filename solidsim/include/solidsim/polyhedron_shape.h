// What the shapes that collide with a polyhedron of their own share (convex
// hull, deformable and mesh bodies): placing it in the collision-scaled
// world, reversing it, its inertia and the distance that sets the
// collision scale.
#pragma once

#include "solidsim/poly3d.h"
#include "solidsim/rigid_body.h"

namespace cv {

// Places poly by the pose and scale and multiplies its world vertices,
// world centre and world radius by the collision scale c.
void PlaceScaledPoly(poly3D* poly, const DVector& position, const DMatrix3& orientation, const DVector& scale,
                     double c);

// Negates both normals of every face and toggles the record's reversed flag.
void ReversePolyNormals(poly3D* poly);

// Body inertia of poly for the body's mass about the body origin, scaled by
// the body's scale; its inverse; and the current world inverse inertia.
void SetPolyhedronInertia(rigid_body& body, poly3D* poly);

// Writes box (a pose around the origin) into the partner's world mesh as
// a box outline, placed by position and axes with the partner's own scale:
// how box-like partners meet a polyhedron.
void PlaceBoxOutline(rigid_body& partner, const poseInfo& box, DVector position, const DMatrix3& axes);

// The smallest distance between two of the n points that are not the same
// point within the tolerance, or best when no pair is closer than best.
double ClosestDistinctDistance(const DVector* points, int n, double best);

}  // namespace cv
