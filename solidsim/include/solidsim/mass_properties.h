// Placing a mesh in the world and the mass properties a body needs.
#pragma once

#include "cvmath/cvmath.h"
#include "solidsim/poly3d.h"

// Fills wvertices, every face's wnormal, wcenter and wradius for the pose.
void TransformaPoly3D(poly3D* poly, DVector position, DMatrix3 orientation, DVector scale);

// Inertia tensor about reference point c of the solid mesh scaled by s, of
// uniform density and total mass; an open, flat or inside-out mesh is
// treated as equal point masses at its vertices.
DMatrix3 PolyhedronInertia(poly3D* poly, double mass, DVector c, DVector s);

// Integral of (a + b s + c t)^3 over the unit triangle s, t >= 0, s + t <= 1.
double TriangleCubeIntegral(double a, double b, double c);
// Integral of (a + b s + c t)^2 (d + e s + f t) over the unit triangle.
double TriangleSquareLinearIntegral(double a, double b, double c, double d, double e, double f);

// Mean of the local vertices scaled component by component; zero for null.
DVector ScaledVertexCentroid(poly3D* poly, double sx, double sy, double sz);
// Centre of the axis-aligned bounds of the local vertices.
DVector VertexBoundsCentre(poly3D* poly);
