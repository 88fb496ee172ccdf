// The library's exports and its class table. The table holds the classes
// built so far, in their index order; the host keys nodes by class id, so
// the order only fixes ExClassDesc's indices.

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
    FibersDescriptor,    // 115 "Fibers"
    BinaryLoaderDescriptor,   // 109 "Binary Loader"
    NBinaryLoaderDescriptor,  // 110 "N-Binary Loader"
};

constexpr int kClassCount = static_cast<int>(sizeof kClassTable / sizeof kClassTable[0]);

}  // namespace

CV_PLUGIN_EXPORT int ExNumberOfClasses() { return kClassCount; }

CV_PLUGIN_EXPORT Descriptor* ExClassDesc(int i) { return i >= 0 && i < kClassCount ? kClassTable[i]() : nullptr; }

CV_PLUGIN_EXPORT float ExDllVersion() { return 1.0f; }
