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

}  // namespace cv::daemons
