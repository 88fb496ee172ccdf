#include "solidsim/sphere_contacts.h"

#include <cmath>

#include "solidsim/limits.h"

void SphereSphereContact(DVector* c1, double r1, DVector* c2, double r2, DVector* point, DVector* normal,
                         double* depth) {
  DVector b = *c2 - *c1;
  double penetration;
  if (b.CuadModulo() > cv::kTolerance) {
    penetration = r1 + r2 - b.Modulo();
  } else {
    // No direction to separate along: pick one, far enough to clear both.
    b = DVector(1.0, 0.0, 0.0);
    penetration = r1 > r2 ? r1 : r2;
  }
  *depth = -penetration;
  *normal = Normaliza(b);
  *point = *c1 + *normal * r1;
}
