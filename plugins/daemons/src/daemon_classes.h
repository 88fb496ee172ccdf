/*
 * Declares one accessor per daemon class, so that code can reach a class's Descriptor without
 * seeing the class itself; the node constructors also pass the result to ForceDaemon, which keeps
 * the reference and calls Create on it when cloning.
 */
#pragma once
// The static descriptor of each daemon class of the library.

#include "scene/descriptor.h"

namespace cv::daemons {

Descriptor& VortexDescriptor();
Descriptor& AttractorDescriptor();
Descriptor& GravityDescriptor();
// Declared here ahead of its definition because the CoriolisDaemon constructor calls it.
Descriptor& CoriolisDescriptor();
Descriptor& MagicDescriptor();
Descriptor& NoiseFieldDescriptor();
Descriptor& DragForceDescriptor();
Descriptor& LimboDescriptor();
Descriptor& WindDescriptor();
Descriptor& HeaterDescriptor();
Descriptor& TextureGizmoDescriptor();
Descriptor& SurfaceTensionDescriptor();
Descriptor& ColorPlaneDescriptor();
Descriptor& ObjectFieldDescriptor();
Descriptor& LayeredVortexDescriptor();
Descriptor& SplineDescriptor();
Descriptor& AudioDescriptor();
Descriptor& TractorDescriptor();
Descriptor& KillVolumeDescriptor();
Descriptor& KillAgeDescriptor();
Descriptor& KillSpeedDescriptor();
Descriptor& KillIsolatedDescriptor();
Descriptor& KillCollisionDescriptor();
Descriptor& KillSphereDescriptor();
Descriptor& EllipsoidForceDescriptor();
Descriptor& SfSurfaceDescriptor();

}  // namespace cv::daemons
