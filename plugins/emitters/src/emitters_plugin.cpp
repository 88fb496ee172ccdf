// The library's exports and its class table. Each class sits at its own
// index; scenes name classes by class id, so the index only fixes what
// ExClassDesc answers. A row without a class answers null, which the host's
// scan passes over.

#include "emitter_classes.h"
#include "scene/plugin_api.h"

namespace {

using namespace cv::emitters;

Descriptor* (*const kClassTable[])() = {
    CircleDescriptor,    // 103 "Circle"
    SquareDescriptor,    // 101 "Square"
    SphereDescriptor,    // 104 "Sphere"
    LinearDescriptor,    // 105 "Linear"
    TriangleDescriptor,  // 102 "Triangle"
    SplineDescriptor,    // 111 "Spline"
    CylinderDescriptor,  // 107 "Cylinder"
    BitmapDescriptor,    // 112 "Bitmap"
    ObjectEmitterDescriptor,  // 108 "Object emitter"
    FillAffectDescriptor,     // 106 "Fill-Affect Object"
    SfSurfaceDescriptor,      // 113 "SF_Surface"
    SfSplashDescriptor,       // 114 "SF_Splash"
    FibersDescriptor,    // 115 "Fibers"
    BinaryLoaderDescriptor,   // 109 "Binary Loader"
    NBinaryLoaderDescriptor,  // 110 "N-Binary Loader"
};

constexpr int kClassCount = static_cast<int>(sizeof kClassTable / sizeof kClassTable[0]);

}  // namespace

CV_PLUGIN_EXPORT int ExNumberOfClasses() { return kClassCount; }

CV_PLUGIN_EXPORT Descriptor* ExClassDesc(int i) {
  return i >= 0 && i < kClassCount && kClassTable[i] ? kClassTable[i]() : nullptr;
}

CV_PLUGIN_EXPORT float ExDllVersion() { return 1.0f; }
