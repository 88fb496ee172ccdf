// A body that collides as an oriented box: the box of its fitted size along
// its fitted axes. Pairs with spheres and boxes are answered here after a
// bounding-sphere test; other pairs are answered by the partner and turned
// to this body's point of view.
#pragma once

#include "solidsim/rigid_body.h"

class box_body : public rigid_body {
 public:
  box_body();

  void SetConfiguration(configurationInfo* config) override;
  void ComputeInertia() override;
  bool CheckOverlap(rigid_body* other) override;
  bool ComputeContacts(rigid_body* other, DVector* normals, DVector* points, double* depths,
                       unsigned* count) override;
  void FitToPoly3D(poly3D* poly) override;
  // Thin boxes are tested in a world scaled up so that the library's
  // absolute tolerance stays small beside their smallest extent.
  double ComputeCollisionScale() override;

  poseInfo world_box;    // this body's box in world coordinates, rebuilt by every query
  poseInfo partner_box;  // the partner box of the last box-box query
};
