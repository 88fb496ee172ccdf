// The library's exports and its class table. The table lists the classes in
// their fixed order; class ids are the persistent keys of scene files. A
// class added later takes its place in that order, and the count follows
// the rows present.

#include "daemon_classes.h"
#include "scene/plugin_api.h"

namespace {

Descriptor& (*const class_table[])() = {
    cv::daemons::VortexDescriptor,     // 1 "Vortex"
    cv::daemons::AttractorDescriptor,  // 2 "Attractor"
    cv::daemons::GravityDescriptor,    // 3 "Gravity"
    cv::daemons::CoriolisDescriptor,   // 4 "Coriolis"
    cv::daemons::MagicDescriptor,      // 5 "Magic"
    cv::daemons::NoiseFieldDescriptor, // 6 "Noise field"
    cv::daemons::DragForceDescriptor,  // 7 "Drag Force"
    cv::daemons::LimboDescriptor,      // 8 "Limbo"
    cv::daemons::WindDescriptor,       // 9 "Wind"
    cv::daemons::HeaterDescriptor,         // 10 "Heater"
    cv::daemons::TextureGizmoDescriptor,   // 13 "Texture Gizmo"
    cv::daemons::SurfaceTensionDescriptor, // 14 "Surface tension"
    cv::daemons::ColorPlaneDescriptor,     // 15 "Color plane"
    cv::daemons::ObjectFieldDescriptor,    // 16 "Object field"
    cv::daemons::LayeredVortexDescriptor,  // 17 "Layered Vortex"
    cv::daemons::SplineDescriptor,         // 18 "Spline"
    cv::daemons::AudioDescriptor,          // 19 "Audio"
    cv::daemons::TractorDescriptor,        // 20 "Tractor"
    cv::daemons::KillVolumeDescriptor,     // 21 "~ Volume"
    cv::daemons::KillAgeDescriptor,        // 22 "~ Age"
    cv::daemons::KillSpeedDescriptor,      // 23 "~ Speed"
    cv::daemons::KillIsolatedDescriptor,   // 24 "~ Isolated"
    cv::daemons::KillCollisionDescriptor,  // 25 "~ Collision"
    cv::daemons::KillSphereDescriptor,     // 26 "~ Sphere"
    cv::daemons::EllipsoidForceDescriptor, // 27 "Ellipsoid force"
    cv::daemons::SfSurfaceDescriptor,      // 28 "SF_srf"
};

constexpr int kClassCount = static_cast<int>(sizeof class_table / sizeof class_table[0]);

}  // namespace

CV_PLUGIN_EXPORT int ExNumberOfClasses() { return kClassCount; }

CV_PLUGIN_EXPORT float ExDllVersion() { return 1.0f; }

CV_PLUGIN_EXPORT Descriptor* ExClassDesc(int i) { return i >= 0 && i < kClassCount ? &class_table[i]() : nullptr; }
