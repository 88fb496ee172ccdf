// Heater: drives the temperature of the particles inside a sphere or a box
// towards a target, optionally modulated by noise. It touches no force or
// velocity, and no object.

#include <cmath>

#include "cvmath/noise.h"
#include "daemon_classes.h"
#include "daemon_frame.h"
#include "glyph.h"

namespace cv::daemons {
namespace {

// Each call of Affect moves a particle's temperature by a fraction of its gap to the target. The
// speed sets that fraction per call, with no time step in it, and the sphere also weakens it with
// distance. The target is worked out per particle, since noise makes it depend on position. The
// editor, the animation and the scene record all work on the same fields in f that Affect reads.
constexpr int kItemShape = 104;
constexpr int kItemTemperature = 391;
constexpr int kItemSpeed = 399;
constexpr int kItemRadius = 447;
constexpr int kItemNoise = 279;
constexpr int kItemStrength = 453;
constexpr int kItemScale = 297;

constexpr int32_t kSphere = 0;
constexpr int32_t kBox = 1;

ItemList* ShapeList() {
  // Each entry pairs a name with its stored value: Box comes first but is 1, so a position in the
  // list is not the shape's number.
  static ItemList list[] = {{"Box", kBox}, {"Sphere", kSphere}, {"", 0}};
  return list;
}

struct HeaterFields {
  float temperature = 0.0f;
  int32_t shape = kSphere;
  float radius = 1.0f;
  float speed = 1.0f;
  float strength = 1.0f;
  float scale = 1.0f;
  int32_t noise = 0;  // a yes/no item: its one byte lands in the low byte
};

// Defined ahead of heater_descriptor, which is handed it at construction: statics in one source
// file are initialised in order.
ParamBlock heater_block;

class HeaterDaemon : public FieldsDaemon<HeaterFields> {
 public:
  HeaterDaemon() : FieldsDaemon(HeaterDescriptor(), heater_block, kLinksObjectsAndEmitters, Dependents::Static) {
    position = Vector();
    rotation = Vector();
    scale = Vector(1, 1, 1);
    Animate(kItemRadius, &f.radius);
    Animate(kItemTemperature, &f.temperature);
    Animate(kItemSpeed, &f.speed);
    Animate(kItemStrength, &f.strength);
    Animate(kItemScale, &f.scale);
    UpdateStaticMatrix();
  }

  void Affect(Fluido* fluid) override {
    const Vector origin = world.GetTranslation();
    // This scale is the node's size and shapes the box; f.scale only sets how fine the noise
    // pattern is.
    const Vector half = scale * 0.5f;
    ForEachParticle(fluid, [&](Particula& p) {
      // The noise is sampled relative to the daemon, so the pattern moves along with it. A noise
      // value of 0 with strength 1 and temperature 400 gives a target of 200.
      const float target =
          f.noise ? (Noise3((p.position - origin) * f.scale) + 1.0f) * 0.5f * f.strength * f.temperature
                  : f.temperature;
      if (f.shape == kSphere) {
        // The effect is full at the centre and nothing at the rim. With speed 0.5, radius 2 and d
        // = 1 the fraction is 0.25, so a particle at 100 with a target of 200 goes to 125.
        const float d = (p.position - origin).Modulo();
        // A sphere of no size holds no particle.
        if (f.radius > 0.0f && d <= f.radius)
          p.temperature += f.speed * (1.0f - d / f.radius) * (target - p.temperature);
      } else if (f.shape == kBox) {
        // The box has no fall-off: a speed of 1 puts every particle inside it on its target in one
        // call.
        if (InsideOrientedBox(p.position, half * -1.0f, half, world))
          p.temperature += f.speed * (target - p.temperature);
      }
    });
  }

 protected:
  void Stream(FieldStream& s) override {
    s.F32(f.temperature);
    s.F32(f.radius);
    s.F32(f.speed);
    s.I32(f.shape);
    s.F32(f.strength);
    s.F32(f.scale);
    s.I32(f.noise);
  }
  int Animated(AnimatedField* out) override {
    out[0] = {&f.radius};
    out[1] = {&f.temperature};
    out[2] = {&f.strength};
    out[3] = {&f.speed};
    out[4] = {&f.scale};
    return 5;
  }
  void* ItemField(int id) override {
    switch (id) {
      case kItemShape: return &f.shape;
      case kItemTemperature: return &f.temperature;
      case kItemSpeed: return &f.speed;
      case kItemRadius: return &f.radius;
      case kItemNoise: return &f.noise;
      case kItemStrength: return &f.strength;
      case kItemScale: return &f.scale;
    }
    return nullptr;
  }
  bool ItemEnabled(int id) override {
    // These conditions mirror Affect, which uses the radius only for the sphere, and the strength
    // and scale only with noise on.
    if (id == kItemRadius) return f.shape == kSphere;
    if (id == kItemStrength || id == kItemScale) return f.noise != 0;
    return true;
  }
  void DrawGlyph(Pen&) override {
    if (f.shape == kBox) {
      const Vector h = scale * 0.5f;
      DrawWireBox(-h.x, -h.y, -h.z, h.x, h.y, h.z);
    } else {
      DrawSphereRings(f.radius);
    }
  }
};

DaemonDescriptor<HeaterDaemon> heater_descriptor(
    10, "Heater", "This will affect the temperature of the particles (only for gases)", 1, heater_block,
    {{kItemShape, "Affect", PIT_CHOICE, ShapeList()},
     {kItemTemperature, "Temperature", PIT_FLOAT},
     {kItemSpeed, "Speed", PIT_FLOAT},
     {kItemRadius, "Radius", PIT_FLOAT},
     {kItemNoise, "Noise", PIT_BOOL},
     {kItemStrength, "Strength", PIT_FLOAT},
     {kItemScale, "Scale", PIT_FLOAT}});

}  // namespace

Descriptor& HeaterDescriptor() { return heater_descriptor; }

}  // namespace cv::daemons
