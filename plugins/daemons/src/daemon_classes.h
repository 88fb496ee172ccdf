#pragma once
// The static descriptor of each daemon class of the library.

#include "scene/descriptor.h"

namespace cv::daemons {

Descriptor& VortexDescriptor();
Descriptor& AttractorDescriptor();
Descriptor& GravityDescriptor();
Descriptor& CoriolisDescriptor();
Descriptor& NoiseFieldDescriptor();
Descriptor& DragForceDescriptor();
Descriptor& LimboDescriptor();
Descriptor& WindDescriptor();
Descriptor& HeaterDescriptor();
Descriptor& TextureGizmoDescriptor();
Descriptor& ColorPlaneDescriptor();
Descriptor& LayeredVortexDescriptor();
Descriptor& SplineDescriptor();
Descriptor& KillVolumeDescriptor();
Descriptor& KillAgeDescriptor();
Descriptor& KillSpeedDescriptor();
Descriptor& KillIsolatedDescriptor();
Descriptor& KillCollisionDescriptor();
Descriptor& KillSphereDescriptor();

}  // namespace cv::daemons
