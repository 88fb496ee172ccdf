// Drag Force: slows particles with a force against their velocity that grows
// with the square of the speed, optionally weakened by neighbours ahead
// ("Shield effect") and bounded by a sphere with a fall-off; can cap every
// particle's acceleration; slows objects linearly.

#include <algorithm>

#include "daemon_classes.h"
#include "fluid/solver.h"
#include "scene/simulation_options.h"
#include "daemon_frame.h"
#include "glyph.h"

namespace cv::daemons {
namespace {

constexpr int kItemBounded = 455;
constexpr int kItemAttenuate = 110;
constexpr int kItemAttenuation = 123;
constexpr int kItemLimit = 128;
constexpr int kItemStrength = 167;
constexpr int kItemRadius = 450;
constexpr int kItemShield = 1015;

struct DragFields {
  float strength = 0.1f;
  bool shield = false;
  bool bounded = false;
  bool attenuate = true;
  float radius = 1.0f;
  int32_t attenuation = 1;
  float force_limit = 0.0f;
};

ParamBlock block;

const float kGlyph[30][3] = {
    {0.091f, 0.058f, -0.058f}, {0.261f, -0.056f, 0.056f},  {0.091f, -0.171f, -0.058f}, {0.091f, -0.056f, 0.107f},
    {-0.202f, -0.056f, 0.107f}, {0.091f, -0.006f, 0.056f}, {-0.202f, -0.006f, 0.056f}, {0.091f, -0.106f, 0.056f},
    {0.091f, -0.171f, 0.17f},  {0.091f, -0.056f, 0.106f},  {0.091f, 0.058f, 0.17f},    {0.091f, -0.007f, 0.056f},
    {0.091f, 0.058f, -0.058f}, {0.091f, -0.056f, 0.007f},  {0.091f, -0.171f, -0.058f}, {0.091f, 0.058f, 0.171f},
    {0.261f, -0.056f, 0.056f}, {0.091f, -0.171f, 0.171f},  {-0.202f, -0.056f, 0.005f}, {0.091f, -0.056f, 0.005f},
    {-0.202f, -0.108f, 0.056f}, {0.091f, -0.108f, 0.056f}, {-0.201f, -0.056f, 0.006f}, {-0.201f, -0.006f, 0.056f},
    {-0.201f, -0.056f, 0.107f}, {-0.201f, -0.107f, 0.056f}, {0.262f, -0.056f, -0.065f}, {0.262f, 0.065f, 0.056f},
    {0.262f, -0.056f, 0.177f}, {0.262f, -0.177f, 0.056f}};

class DragForceDaemon : public FieldsDaemon<DragFields> {
 public:
  DragForceDaemon() : FieldsDaemon(DragForceDescriptor(), block, kLinksObjectsAndEmitters, Dependents::Keep) {
    Animate(kItemStrength, &f.strength);
    Animate(kItemRadius, &f.radius);
  }

  void Affect(Fluido* fluid) override {
    if (f.force_limit > 0.0f) {
      ForEachParticleOnWorkers(fluid, [&](Particula& p) {
        const float length = p.acceleration.Modulo();
        if (length > f.force_limit) p.acceleration = p.acceleration * (f.force_limit / length);
      });
    }
    if (f.strength == 0.0f) return;
    const float decay_step = BoundStep(fluid);
    const Vector centre = world.GetTranslation();
    ForEachParticleOnWorkers(fluid, [&](Particula& p) {
      const Vector d = p.position - centre;
      float k = 1.0f;
      if (f.bounded) {
        if (d.x > f.radius || d.y > f.radius || d.z > f.radius) return;
        const float distance = d.Modulo();
        if (distance > f.radius) return;
        if (f.attenuate && !f.shield) {
          // A radius of 0 holds only the centre, where the fall-off is 0/0.
          if (f.radius == 0.0f) return;
          const float a = 1.0f - distance / f.radius;
          k = f.attenuation == 2 ? a * a : f.attenuation == 3 ? a * a * a : a;
        }
      }
      const Vector& v = p.velocity;
      const float speed = v.Modulo();
      if (f.shield) {
        if (speed == 0.0f) return;
        const Vector ahead = v / speed;
        float shade = 0.0f;
        for (int i = 0; i < p.nc; ++i)
          shade += std::max(0.0f, Normaliza(p.position - p.neighbours[i]->position) * ahead);
        k = 1.0f / (shade + 1.0f);
      }
      if (decay_step == 0.0f) {
        p.acceleration = p.acceleration - v * (f.strength * speed) * k;
      } else {
        // Over the step the run takes, the speed falls as the exact decay
        // of dv/dt = -c v |v| lets it, to v / (1 + c |v| dt): never to a
        // reversed or larger velocity, however strong the drag.
        const float pull = f.strength * speed * k;
        p.acceleration = p.acceleration - v * (pull / (1.0f + pull * decay_step));
      }
    });
  }

  // The drag takes c |v| dt of a particle's velocity in a step of dt: a
  // step as long as 1 / (c |v|) stops the particle dead and a longer one
  // throws it back faster than it came (a strong drag blows a fluid apart
  // within a frame). The step is bounded so that no particle loses more
  // than half its velocity in one; 0 is returned then. Where that bound is
  // shorter than the shortest step the run may take (or the step is
  // fixed), the run steps at that shortest step, and that step is returned:
  // the drag is then taken as its exact decay over it.
  float BoundStep(const Fluido* fluid) const {
    if (!(f.strength > 0.0f)) return 0.0f;
    float fastest = 0.0f;
    for (const Particula* p = fluid->First(); p; p = p->next) fastest = std::max(fastest, p->velocity.Modulo());
    if (!(fastest > 0.0f)) return 0.0f;
    const float bound = 0.5f / (f.strength * fastest);
    if (bound >= inct_min) {
      inct_force = std::min(inct_force, bound);
      return 0.0f;
    }
    // Left longer, the step would take the decay meant for the shortest
    // step as a rate over all of it, and throw the particles back.
    inct_force = std::min(inct_force, inct_min);
    return inct_min;
  }

  void Affect(Body* body) override { PushObject(body, -(ObjectVelocity(body) * f.strength)); }

 protected:
  void Stream(FieldStream& s) override {
    s.F32(f.strength);
    s.Bool(f.shield);
    s.Bool(f.bounded);
    s.F32(f.radius);
    s.Bool(f.attenuate);
    if (s.After(42)) s.I32(f.attenuation);
    if (s.After(51)) s.F32(f.force_limit);
  }
  int Animated(AnimatedField* out) override {
    out[0] = {&f.radius};
    out[1] = {&f.strength};
    return 2;
  }
  void* ItemField(int id) override {
    switch (id) {
      case kItemStrength: return &f.strength;
      case kItemShield: return &f.shield;
      case kItemLimit: return &f.force_limit;
      case kItemBounded: return &f.bounded;
      case kItemRadius: return &f.radius;
      case kItemAttenuate: return &f.attenuate;
      case kItemAttenuation: return &f.attenuation;
    }
    return nullptr;
  }
  bool ItemEnabled(int id) override {
    if (id == kItemRadius || id == kItemAttenuate) return f.bounded;
    if (id == kItemAttenuation) return f.bounded && f.attenuate;
    return true;
  }
  void DrawGlyph(Pen& pen) override {
    DrawStrip(kGlyph, 30);
    if (f.bounded) {
      pen.Stipple(true, 8, 0xAAAA);
      DrawSphereRings(f.radius);
      pen.Stipple(false, 0, 0);
    }
  }
};

DaemonDescriptor<DragForceDaemon> descriptor(7, "Drag Force",
                                             "This will reduce the velocity of the particle, as a drag force", 1, block,
                                             {{kItemStrength, "Drag strength", PIT_FLOAT},
                                              {kItemShield, "Shield effect", PIT_BOOL},
                                              {kItemLimit, "Force limit", PIT_FLOAT},
                                              {kItemBounded, "Bounded?", PIT_BOOL},
                                              {kItemRadius, "- Radius", PIT_FLOAT},
                                              {kItemAttenuate, "Attenuate?", PIT_BOOL},
                                              {kItemAttenuation, "- Attenuation", PIT_CHOICE, AttenuationList()}});

}  // namespace

Descriptor& DragForceDescriptor() { return descriptor; }

}  // namespace cv::daemons
