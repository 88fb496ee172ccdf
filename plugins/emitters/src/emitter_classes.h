#pragma once
// The static descriptors of the plug-in's classes, one per class file.

class Descriptor;

namespace cv::emitters {

Descriptor* CircleDescriptor();
Descriptor* SquareDescriptor();
Descriptor* TriangleDescriptor();
Descriptor* LinearDescriptor();
Descriptor* SphereDescriptor();
Descriptor* SplineDescriptor();
Descriptor* CylinderDescriptor();
Descriptor* FibersDescriptor();
Descriptor* BitmapDescriptor();
Descriptor* ObjectEmitterDescriptor();
Descriptor* FillAffectDescriptor();
Descriptor* SfSurfaceDescriptor();
Descriptor* SfSplashDescriptor();
Descriptor* BinaryLoaderDescriptor();
Descriptor* NBinaryLoaderDescriptor();

}  // namespace cv::emitters
