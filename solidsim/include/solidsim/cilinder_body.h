// A body that collides as a circular cylinder (axis = third body axis,
// height = size.z, radius = half of size.x). Every query uses the box that
// encloses the cylinder, turned about the axis so that a flat side faces
// the partner: seen from the partner such a box differs from the cylinder
// only away from the line joining them.
#pragma once

#include "solidsim/rigid_body.h"

class cilinder_body : public rigid_body {
 public:
  cilinder_body();

  void SetConfiguration(configurationInfo* config) override;
  void ComputeInertia() override;
  bool CheckOverlap(rigid_body* other) override;
  // Contacts with a box, plane or cylinder partner use aligned_box as the
  // overlap test of the same pair left it.
  bool ComputeContacts(rigid_body* other, DVector* normals, DVector* points, double* depths,
                       unsigned* count, double* gaps = nullptr) override;
  double GetCilinderRadio() override { return cilinder_radius; }
  void FitToPoly3D(poly3D* poly) override;
  double ComputeCollisionScale() override;

  // Radius of the cylinder as the tests see it: scaled by the larger of the
  // two cross-section scales and by the collision scale.
  double ScaledRadius() const;

  DVector corners[4];     // the last plane partner's rectangle, times the collision scale
  poseInfo world_box;     // this body's box, rebuilt by every query
  poseInfo partner_box;   // the partner's box of the last box or plane query
  poseInfo aligned_box;   // this body's box as the last overlap test turned it
  double cilinder_radius = 0.0;

 private:
  // The box-box contacts of aligned_box with a partner cylinder's box: the
  // patch both discs hold.
  bool AlignedBoxContacts(const cilinder_body& partner, DVector da, DVector db, DVector* normals, DVector* points,
                          double* depths, unsigned* count);
};

namespace cv {

// Two or more contacts become one at their mean point.
void MergeContactPoints(DVector* points, unsigned* count);

// The contacts a partner found with the cylinder's turned box (aligned_box),
// in the collision-scaled world, made the cylinder's own: a cap or the side
// resting on a face keeps a patch that spans it (its points pulled in onto
// the rim or the side line), with the first contact's normal and depth;
// anything else meets at one point, the mean. Contacts whose normals differ
// (faces of a concave partner) make such a patch for each normal, with the
// first depth of that normal. With `shared_normal` the partner gave the
// first normal and depth for all. Returns the count kept.
unsigned CylinderPatchContacts(const cilinder_body& cylinder, DVector* normals, DVector* points, double* depths,
                               unsigned count, bool shared_normal);

}  // namespace cv
