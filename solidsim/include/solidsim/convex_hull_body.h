// A body that collides as the convex hull of its mesh's vertices. The hull
// is kept in body coordinates and placed in the world (times the collision
// scale) whenever the pose changes. Sphere, box, plane, cylinder and hull
// partners are answered here; mesh and deformable partners by the partner,
// turned to this body's point of view.
#pragma once

#include "solidsim/rigid_body.h"

class convex_hull_body : public rigid_body {
 public:
  convex_hull_body();

  // polyhedron must be set first.
  void SetConfiguration(configurationInfo* config) override;
  void ComputeInertia() override;
  bool CheckOverlap(rigid_body* other) override;
  // Box and cylinder partners use the world mesh their overlap test built.
  bool ComputeContacts(rigid_body* other, DVector* normals, DVector* points, double* depths,
                       unsigned* count, double* gaps = nullptr) override;
  void ReverseNormals() override;
  void FitToPoly3D(poly3D* poly) override;
  // Scales the world up so that the closest two distinct hull vertices are
  // at least 1 apart.
  double ComputeCollisionScale() override;
  void UpdateWorldMesh() override;

  // Takes ownership of a hull (with a world-vertex array) as both the body's
  // mesh and its collision polyhedron, freeing any previous one.
  void AdoptHull(poly3D* hull);

  DMatrix3 local_axes;   // identity; orientation of partner outlines built in body coordinates
  poseInfo world_box;    // this body's world box
  poseInfo partner_box;  // the partner's box of the last query
  poly3D* polyhedron = nullptr;  // the same object as mesh; owned through mesh

 private:
  // Writes partner's box outline into its world mesh, placed by the pose
  // given: half sizes c/2 x its size, then its own scale.
  void BuildPartnerMesh(rigid_body& partner, DVector position, const DMatrix3& axes);
};
