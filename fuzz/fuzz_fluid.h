#pragma once
// One fluid for the whole run: a new fluid allocates its 16 MB arena pools,
// which would cost more than reading most inputs. Each input starts from an
// empty fluid with the default material, so that no input sees another's.

#include "fluid/fluido.h"

namespace cv_fuzz {

inline Fluido& EmptyFluid() {
  static Fluido fluid(nullptr);
  fluid.RemoveALLParticles();
  fluid.FreeAllData();
  fluid.SetDefaults();
  return fluid;
}

}  // namespace cv_fuzz
