// Preparing a triangle mesh for the concave shapes: the convexity test of a
// whole polyhedron, the merged copy of a mesh (degenerate faces dropped,
// coplanar neighbours joined) and its cut into convex pieces. The face and
// piece operations they are built on are in solidsim/mesh_faces.h.
#pragma once

#include "solidsim/poly3d.h"
#include "solidsim/poly3d_set.h"

// Every face behind every other face's plane; also stored in poly->convex.
bool PolyhedronConvex(poly3D* poly);
// A new mesh: the faces and local vertices of m merged, with a world vertex
// array (not filled); null when memory runs out.
poly3D* MergeMeshFaces(poly3D* m);
// A new set of convex pieces of m, each with centre and radius from its
// local vertices and a world vertex array; null when memory runs out.
poly3D_set* BuildConvexPieces(poly3D* m);

namespace cv {

// Frees every piece's arrays, the piece array, the selection and the set;
// null is ignored. Sets are allocated with new and new[].
void DestroyPieces(poly3D_set* set);

}  // namespace cv
