// Fitting simple solids to the local vertices and faces of a mesh: a
// bounding sphere, a box along the principal axes of the vertex cloud, and a
// cylinder standing on one of the mesh's faces. Everything is in the mesh's
// local frame; the meshes are only read.
#pragma once

#include "cvmath/cvmath.h"
#include "solidsim/poly3d.h"
#include "solidsim/rigid_body.h"

// Centre of the vertex bounds and the largest distance of a vertex from it.
void FitBoundingSphere(poly3D* poly, DVector& centre, double& radius);

// Axes (orientation columns, ascending variance), the vertex-bounds centre
// and the half sizes covering every vertex. Where the principal axes are not
// unique (two or three equal variances) they are turned towards the mesh's
// face normals or edge directions, so a cube gets a box along its faces.
void FitPrincipalBox(poly3D* poly, poseInfo& pose);

// The cylinder of least volume standing on one of the faces: axis in the
// third column, half sizes (r, r, h/2). Fewer than three vertices leave the
// pose untouched.
void FitCylinder(poly3D* poly, poseInfo& pose);
