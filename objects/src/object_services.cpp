#include "objects/object_services.h"

#include "objects/dynamics_setup.h"
#include "objects/scene_data.h"
#include "objects/wet_dry.h"

namespace cv {
void WireObjectServices() {
  WireSceneData();
  WireDynamicsSetup();
  WireWetDry();
}
}  // namespace cv
