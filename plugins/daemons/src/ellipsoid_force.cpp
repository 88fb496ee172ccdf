// Ellipsoid force: reshapes the force a particle already carries in this
// step, stretching the fluid along its motion: the part along the velocity
// is multiplied by a gain that grows with the speed, the part across it
// divided by the gain's square root.

#include <cmath>

#include "daemon_classes.h"
#include "daemon_frame.h"

namespace cv::daemons {
namespace {

constexpr int kItemMinVelocity = 111;
constexpr int kItemMaxVelocity = 126;
constexpr int kItemMinGain = 127;
constexpr int kItemMaxGain = 125;
constexpr int kItemClamp = 124;

struct EllipsoidFields {
  float min_velocity = 0.0f;
  float max_velocity = 1.0f;
  float min_gain = 1.0f;
  float max_gain = 2.0f;
  bool clamp = true;
};

ParamBlock ellipsoid_block;

class EllipsoidForceDaemon : public FieldsDaemon<EllipsoidFields> {
 public:
  EllipsoidForceDaemon()
      : FieldsDaemon(EllipsoidForceDescriptor(), ellipsoid_block, kLinksEmittersOnly, Dependents::Follow) {
    UpdateStaticMatrix();
  }

  void Display(GLView*) override {}

  void Affect(Fluido* fluid) override {
    const float span = f.max_velocity - f.min_velocity;
    // Equal speeds leave no range to blend over: the forces stay as they are.
    if (span == 0.0f) return;
    float most = 1.0f;
    ForEachParticle(fluid, [&](Particula& p) {
      const float m = p.velocity.Modulo();
      if (m < 0.0001f) return;
      float c = (m - f.min_velocity) / span;
      if (f.clamp) c = std::fmin(1.0f, std::fmax(0.0f, c));
      float g = f.min_gain + c * (f.max_gain - f.min_gain);
      if (g < 0.0f) g = 0.0f;
      // A gain of 0 would make the part across the motion infinite.
      if (g == 0.0f) return;
      const Vector u = p.velocity / m;
      const Vector along = u * (p.acceleration * u);
      const Vector across = p.acceleration - along;
      p.acceleration = across / std::sqrt(g) + along * g;
      most = std::fmax(most, g);
    });
    // The forces along the motion (the springs' damping among them) are
    // that much stronger: the step is bounded by them.
    fluid->acceleration_gain = std::fmax(fluid->acceleration_gain, most);
  }

 protected:
  void Stream(FieldStream& s) override {
    s.F32(f.min_velocity);
    s.F32(f.max_velocity);
    s.F32(f.min_gain);
    s.F32(f.max_gain);
    s.Bool(f.clamp);
  }
  int Animated(AnimatedField*) override { return 0; }
  void* ItemField(int id) override {
    switch (id) {
      case kItemMinVelocity: return &f.min_velocity;
      case kItemMaxVelocity: return &f.max_velocity;
      case kItemMinGain: return &f.min_gain;
      case kItemMaxGain: return &f.max_gain;
      case kItemClamp: return &f.clamp;
    }
    return nullptr;
  }
};

DaemonDescriptor<EllipsoidForceDaemon> descriptor(27, "Ellipsoid force",
                                                  "Affect the force of the particle stretching in the velocity direction",
                                                  1, ellipsoid_block,
                                                  {{kItemMinVelocity, "Min. velocity", PIT_FLOAT},
                                                   {kItemMinGain, "Min. gain", PIT_FLOAT},
                                                   {kItemMaxVelocity, "Max. velocity", PIT_FLOAT},
                                                   {kItemMaxGain, "Max. gain", PIT_FLOAT},
                                                   {kItemClamp, "Clamp", PIT_BOOL}});

}  // namespace

Descriptor& EllipsoidForceDescriptor() { return descriptor; }

}  // namespace cv::daemons
