// A body that collides as a ball: the radius of its fitted size around its
// world centre. Pairs with other shapes are answered by the partner and
// turned to this body's point of view.
#pragma once

#include "solidsim/rigid_body.h"

class sphere_body : public rigid_body {
 public:
  sphere_body();

  void SetConfiguration(configurationInfo* config) override;
  void ComputeInertia() override;
  bool CheckOverlap(rigid_body* other) override;
  bool ComputeContacts(rigid_body* other, DVector* normals, DVector* points, double* depths,
                       unsigned* count, double* gaps = nullptr) override;
  void FitToPoly3D(poly3D* poly) override;
  // Small spheres are tested in a world scaled up so that the library's
  // absolute tolerance stays small beside them.
  double ComputeCollisionScale() override;

 private:
  // Brings both world centres up to date; false for a partner without a shape.
  bool Refresh(rigid_body* other);
};

namespace cv {

// The largest component: x only when strictly larger than the larger of y
// and z (z on a tie).
double LargestComponent(const DVector& v);

// Turns contacts computed from the partner's side into this body's: each
// point moves by -normal x depth and each normal is reversed.
void TurnContacts(DVector* normals, DVector* points, const double* depths, unsigned count);

// A pair this shape leaves to the partner: the partner's contacts with self,
// turned to self's point of view.
bool ContactsFromPartner(rigid_body* self, rigid_body* other, DVector* normals, DVector* points,
                         double* depths, unsigned* count, double* gaps = nullptr);

}  // namespace cv
