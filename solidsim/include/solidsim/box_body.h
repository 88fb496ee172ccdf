// A body that collides as an oriented box: the box of its fitted size along
// its fitted axes. Pairs with spheres and boxes are answered here after a
// bounding-sphere test; other pairs are answered by the partner and turned
// to this body's point of view.
#pragma once

#include "solidsim/rigid_body.h"

namespace cv {
struct BoxPairAxes;
}

class box_body : public rigid_body {
 public:
  box_body();

  void SetConfiguration(configurationInfo* config) override;
  void ComputeInertia() override;
  bool CheckOverlap(rigid_body* other) override;
  bool ComputeContacts(rigid_body* other, DVector* normals, DVector* points, double* depths,
                       unsigned* count, double* gaps = nullptr) override;
  void FitToPoly3D(poly3D* poly) override;
  // Thin boxes are tested in a world scaled up so that the library's
  // absolute tolerance stays small beside their smallest extent.
  double ComputeCollisionScale() override;
  // CheckOverlap and then, for a pair that overlaps, ComputeContacts, for
  // a pair of boxes met on its own: the boxes are placed and their axes
  // found once for both. False when apart; else, unless count is null
  // (the overlap alone), `touching` says what ComputeContacts returns.
  bool OverlapAndContacts(box_body& other, DVector* normals, DVector* points, double* depths, unsigned* count,
                          bool* touching, double* gaps = nullptr);

  poseInfo world_box;    // this body's box in world coordinates, rebuilt by every query
  poseInfo partner_box;  // the partner box of the last box-box query

 private:
  // ComputeContacts for a box partner whose box and the pair's axes are placed.
  bool BoxContacts(rigid_body& other, const cv::BoxPairAxes& axes, DVector* normals, DVector* points,
                   double* depths, unsigned* count, double* gaps = nullptr);
};
