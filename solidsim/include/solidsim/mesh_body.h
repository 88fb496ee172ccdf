// A body of arbitrary, possibly concave shape whose outline stays fixed.
// At configuration its polyhedron is cut into convex pieces, and every
// collision query works piece by piece on the pieces that can touch the
// partner at hand (the selection below).
#pragma once

#include "solidsim/deformable_body.h"
#include "solidsim/poly3d_set.h"

class mesh_body : public deformable_body {
 public:
  mesh_body();
  // Frees the pieces; the mesh goes with the base.
  ~mesh_body() override;

  // Cuts the polyhedron into pieces once, then drops the polyhedron pointer
  // (the record stays the body's mesh and serves the inertia).
  void SetConfiguration(configurationInfo* config) override;
  void ComputeInertia() override;
  bool CheckOverlap(rigid_body* other) override;
  bool ComputeContacts(rigid_body* other, DVector* normals, DVector* points, double* depths,
                       unsigned* count, double* gaps = nullptr) override;
  void ReverseNormals() override;
  // Replaces the mesh by a merged copy of p in its principal axes and
  // rebuilds the pieces.
  void FitToPoly3D(poly3D* poly) override;
  double ComputeCollisionScale() override;
  void UpdateWorldMesh() override;

  // Each empties this body's selection and chooses again; nothing without
  // pieces (or with a null argument).
  void SelectPiecesBySphere(DVector centre, double radius);
  void SelectPiecesByPlane(DVector point, DVector normal);
  void SelectPiecesByConvex(poly3D* q);
  void SelectPiecesByPolyhedron(poly3D* q);
  void SelectPiecePairs(poly3D_set* other);

  // Of a mesh that does not close a surface, the pieces of a single face
  // (the convex pieces of more keep their faces as one solid's).
  void FaceOpenSurfaceTowards(const DVector& p) override;

  poly3D_set* pieces = nullptr;

 private:
  // Adopts a new set, freeing the one held before.
  void TakePieces(poly3D_set* set);
  // The polyhedron's pieces and the pointer dropped.
  void CutIntoPieces();
  // Pieces against a convex polyhedron, with or without the whole-set
  // rejection and the reversed-piece exception.
  void SelectByPolyhedron(poly3D* q, bool convex_partner);
};
