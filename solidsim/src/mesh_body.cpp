#include "solidsim/mesh_body.h"

#include "solidsim/body_fitting.h"
#include "solidsim/geometry_queries.h"
#include "solidsim/limits.h"
#include "solidsim/mass_properties.h"
#include "solidsim/mesh_preparation.h"
#include "solidsim/outline_shape.h"
#include "solidsim/polyhedron_shape.h"

mesh_body::mesh_body() { type = MESH_BODY; }

mesh_body::~mesh_body() { cv::DestroyPieces(pieces); }

void mesh_body::TakePieces(poly3D_set* set) {
  if (set == pieces) return;
  cv::DestroyPieces(pieces);
  pieces = set;
}

void mesh_body::CutIntoPieces() {
  if (polyhedron && polyhedron->nfaces > 0) {
    closed = cv::WoundClosed(*polyhedron);
    TakePieces(BuildConvexPieces(polyhedron));
  }
  polyhedron = nullptr;
}

void mesh_body::SetConfiguration(configurationInfo* config) {
  if (!config) return;
  // A second configuration finds the mesh already in the body's frame and
  // cut; only the record and the motion are taken again.
  if (polyhedron) MoveIntoFrame(polyhedron, config->orientation, config->position);
  CutIntoPieces();
  FinishConfiguration(*config);
}

void mesh_body::ComputeInertia() {
  if (!pieces) return;
  deformable_body::ComputeInertia();
}

void mesh_body::UpdateWorldMesh() {
  if (!pieces) return;
  for (int i = 0; i < pieces->npolys; ++i)
    cv::PlaceScaledPoly(&pieces->polys[i], status[1].position, status[1].orientation, scale, collision_scale);
}

void mesh_body::FaceOpenSurfaceTowards(const DVector& p) {
  if (closed || !pieces) return;
  for (int i = 0; i < pieces->npolys; ++i) {
    poly3D& piece = pieces->polys[i];
    if (piece.nfaces != 1) continue;
    cv::FaceTowards(piece.faces[0], piece.wvertices, p);
  }
}

void mesh_body::ReverseNormals() {
  if (!pieces) return;
  for (int i = 0; i < pieces->npolys; ++i) cv::ReversePolyNormals(&pieces->polys[i]);
  pieces->reversed = !pieces->reversed;
  normals_reversed = !normals_reversed;
}

void mesh_body::FitToPoly3D(poly3D* p) {
  if (!p) return;
  poly3D* q = MergeMeshFaces(p);
  if (!q) return;
  // Taken before the old mesh goes: p may be that very record.
  const DVector m = ScaledVertexCentroid(p, 1.0, 1.0, 1.0);
  if (mesh != q) dlDestroy(mesh);
  mesh = q;
  polyhedron = q;
  poseInfo fit;
  FitPrincipalBox(q, fit);
  center = fit.position;
  size = fit.size * 2.0;
  orientation = fit.orientation;
  // Principal axes about the vertex mean: M = axes^T, so the frame of the
  // pose (M^T, m) is the one MoveIntoFrame expects.
  MoveIntoFrame(q, fit.orientation, m);
  SetRadii();
  // Pieces of the old mesh would collide with a shape the body no longer has.
  TakePieces(nullptr);
  CutIntoPieces();
  ComputeInertia();
  UpdateWorldMesh();
  Compute_WCenter();
}

double mesh_body::ComputeCollisionScale() {
  collision_scale = 1.0;
  if (!pieces) return collision_scale;
  UpdateWorldMesh();
  double d = cv::kLargestFloat;
  // Vertices of different pieces are not compared; each piece in its own
  // frame, so that the scale does not depend on where the body stands.
  for (int p = 0; p < pieces->npolys; ++p)
    d = cv::ClosestDistinctScaledDistance(pieces->polys[p].vertices, pieces->polys[p].nvertices, scale, d);
  if (d < 1.0 && d > cv::kTolerance) collision_scale = 1.0 / d;
  return collision_scale;
}
