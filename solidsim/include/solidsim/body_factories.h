// Turning a polygon mesh into a rigid body: each factory builds the shape,
// fits it to the mesh (centre, axes, full sizes in the mesh's frame) and
// returns it unconfigured. The mesh is only read; the caller may destroy it
// as soon as the factory returns. A null mesh gives an unfitted body (centre
// and size zero, identity axes); null means the body could not be made.
// Bodies are destroyed with dlDestroy(rigid_body*) once out of the world.
#pragma once

#include "solidsim/poly3d.h"
#include "solidsim/rigid_body.h"

rigid_body* dlCreate_SphereBody(poly3D* poly);
rigid_body* dlCreate_BoxBody(poly3D* poly);
rigid_body* dlCreate_PlaneBody(poly3D* poly);
rigid_body* dlCreate_CilinderBody(poly3D* poly);
// Null also when the mesh's hull cannot be built or has no vertex.
rigid_body* dlCreate_ConvexHullBody(poly3D* poly);
// A merged copy of the mesh, cut into convex pieces at configuration.
rigid_body* dlCreate_MeshBody(poly3D* poly);
// A copy of the mesh without its degenerate faces, every vertex kept.
rigid_body* dlCreate_DeformableBody(poly3D* poly);
