// Wind and Noise field: pushes made of the vector noise of the particle's
// position; the wind adds a constant push along its local -Y axis, the noise
// field may be bounded by a sphere with a fall-off towards its rim.

#include <cmath>

#include "daemon_classes.h"
#include "daemon_frame.h"
#include "glyph.h"

namespace cv::daemons {
namespace {

// ---- Wind ----

constexpr int kItemNoiseStrength = 435;
constexpr int kItemNoiseScale = 436;
constexpr int kItemStrength = 1003;

struct WindFields {
  Vector direction{0.0f, -1.0f, 0.0f};
  float noise_scale = 1.0f;
  float noise_strength = 1.0f;
  float strength = 1.0f;
  int32_t affect = kAffectForce;
};

ParamBlock wind_block;

class WindDaemon : public FieldsDaemon<WindFields> {
 public:
  WindDaemon() : FieldsDaemon(WindDescriptor(), wind_block, kLinksObjectsAndEmitters, Dependents::Keep) {
    Animate(kItemNoiseScale, &f.noise_scale);
    Animate(kItemNoiseStrength, &f.noise_strength);
    Animate(kItemStrength, &f.strength);
  }

  void Affect(Fluido* fluid) override {
    // The constant part is the same for all particles, so it is worked out once before the loop.
    const Vector wind = TransformaEje(world, f.direction) * f.strength;
    // The workers share wind and the settings, which are only read here; each call changes just
    // the particle it was given.
    ForEachParticleOnWorkers(fluid, [&](Particula& p) {
      // The noise is sampled at the scaled position, so a larger scale makes it vary over shorter
      // distances, and a scale of 0 gives all particles the same noise vector.
      Push(p, wind + VNoise3(p.position * f.noise_scale) * f.noise_strength, f.affect);
    });
  }

 protected:
  bool CopiesAfterBase() const override { return true; }
  void Stream(FieldStream& s) override {
    s.Vec(f.direction);
    s.F32(f.noise_scale);
    s.F32(f.noise_strength);
    s.I32(f.affect);
    // Strength came later than the fields above and has to stay last; the 1 passed with it in
    // Animated matches this test.
    if (s.After(1)) s.F32(f.strength);
  }
  int Animated(AnimatedField* out) override {
    out[0] = {&f.noise_scale};
    out[1] = {&f.noise_strength};
    out[2] = {&f.strength, 1};
    return 3;
  }
  void* ItemField(int id) override {
    switch (id) {
      case kItemAffect: return &f.affect;
      case kItemStrength: return &f.strength;
      case kItemNoiseStrength: return &f.noise_strength;
      case kItemNoiseScale: return &f.noise_scale;
    }
    return nullptr;
  }
  void DrawGlyph(Pen& pen) override {
    // Four wavy strands across the sign, then the arrow head.
    for (int strand = 0; strand < 4; ++strand) {
      // The four heights are spread evenly from 0.2 down to -0.2, a third of 0.4 apart.
      const float y = 0.2f - strand * (0.4f / 3.0f);
      const float z = strand % 2 ? 0.15f : -0.15f;
      pen.BeginLineStrip();
      for (int k = 0; k < 26; ++k) {
        // 26 points make 25 intervals, hence the divisor: x runs from -0.34 to 0.384.
        const float x = -0.34f + k * (0.724f / 25.0f);
        pen.Vertex(x, y + 0.03f * std::sin(k * 0.6f + strand), z * std::cos(k * 0.25f));
      }
      pen.End();
    }
    DrawDirectionArrow();
  }
};

DaemonDescriptor<WindDaemon> wind_descriptor(9, "Wind", "This will add a typical wind force", 1, wind_block,
                                             {{kItemAffect, "Affect", PIT_CHOICE, AffectList()},
                                              {kItemStrength, "Strength", PIT_FLOAT},
                                              {kItemNoiseStrength, "Noise strength", PIT_FLOAT},
                                              {kItemNoiseScale, "Noise scale", PIT_FLOAT}});

// ---- Noise field ----

constexpr int kItemRadius = 450;
constexpr int kItemScale = 451;
constexpr int kItemFieldStrength = 453;
constexpr int kItemBounded = 455;

// The squared and inverse radius are derived from radius and hold only after FollowRadius has run,
// so whatever changes the radius must call it before squared_radius is used. Radius 2 gives 4 and
// 0.5.
struct NoiseFields {
  float radius = 3.0f;
  float squared_radius = 9.0f;
  float inverse_radius = 1.0f / 3.0f;
  float strength = 1.0f;
  float scale = 1.0f;
  int32_t bounded = 0;
  int32_t affect = kAffectForce;

  void FollowRadius() {
    squared_radius = radius * radius;
    inverse_radius = 1.0f / radius;
  }
};

ParamBlock noise_block;

class NoiseFieldDaemon : public FieldsDaemon<NoiseFields> {
 public:
  NoiseFieldDaemon() : FieldsDaemon(NoiseFieldDescriptor(), noise_block, kLinksObjectsAndEmitters, Dependents::Static) {
    Animate(kItemRadius, &f.radius);
    f.FollowRadius();
    Animate(kItemFieldStrength, &f.strength);
    Animate(kItemScale, &f.scale);
    position = Vector();
  }

  void Affect(Fluido* fluid) override {
    // The radius is animated.
    f.FollowRadius();
    const Vector centre = world.GetTranslation();
    // FollowRadius has to run before this loop starts, as the workers read squared_radius and must
    // not see it change.
    ForEachParticleOnWorkers(fluid, [&](Particula& p) {
      float k = 1.0f;
      if (f.bounded == 1) {
        // Comparing squares spares the particles outside the sphere a square root.
        const float q = (centre - p.position).CuadModulo();
        if (q > f.squared_radius) return;
        // A radius of 0 holds only the centre, where the fall-off is 0/0.
        if (f.radius == 0.0f) return;
        // Falls linearly from 1 at the centre to 0 at the rim: with radius 3 and distance 1, q is
        // 1 and the factor 2/3. Unbounded fields keep the factor 1.
        k = 1.0f - std::sqrt(q) / f.radius;
      }
      // The scaled position goes through the daemon's matrix before sampling, so moving or turning
      // the daemon changes the noise a resting particle meets.
      Push(p, VNoise3(world * (p.position * f.scale)) * (k * f.strength), f.affect);
    });
  }

  // The value for the yes/no item points to a single byte, which is widened into the field;
  // reading four bytes from it would run past the value. Other items, and a null value, go to the
  // base class.
  void StoreItem(int id, const void* value) override {
    // A yes/no item over a 4-byte field.
    if (id == kItemBounded && value)
      f.bounded = *static_cast<const uint8_t*>(value);
    else
      ForceDaemon::StoreItem(id, value);
  }

 protected:
  // The derived squares and inverses are part of the record's layout, so they must be read in
  // their places even though Loaded works them out again.
  void Stream(FieldStream& s) override {
    s.Vec(position);
    s.F32(f.radius);
    s.F32(f.squared_radius);
    s.F32(f.inverse_radius);
    s.F32(f.scale);
    s.I32(f.bounded);
    s.F32(f.strength);
    s.I32(f.affect);
  }
  int Animated(AnimatedField* out) override {
    out[0] = {&f.radius};
    out[1] = {&f.strength};
    out[2] = {&f.scale};
    return 3;
  }
  // Replaces the derived values just read, so they agree with the radius whatever the record held.
  void Loaded() override { f.FollowRadius(); }
  void ItemChanged(int id) override {
    // The other items have no derived values to renew.
    if (id == kItemRadius) f.FollowRadius();
  }
  void* ItemField(int id) override {
    switch (id) {
      case kItemAffect: return &f.affect;
      case kItemFieldStrength: return &f.strength;
      case kItemScale: return &f.scale;
      case kItemBounded: return &f.bounded;
      case kItemRadius: return &f.radius;
    }
    return nullptr;
  }
  // The radius matters only to a bounded field, so its item is disabled otherwise.
  bool ItemEnabled(int id) override { return id != kItemRadius || f.bounded; }
  void DrawGlyph(Pen&) override {
    // An unbounded field has no extent to show and draws nothing here.
    if (f.bounded) DrawSphereRings(f.radius);
  }
};

DaemonDescriptor<NoiseFieldDaemon> noise_descriptor(6, "Noise field",
                                                    "This will add 3D spatial noise forces (turbulence)", 1,
                                                    noise_block,
                                                    {{kItemAffect, "Affect", PIT_CHOICE, AffectList()},
                                                     {kItemFieldStrength, "Strength", PIT_FLOAT},
                                                     {kItemScale, "Scale", PIT_FLOAT},
                                                     {kItemBounded, "Bounded", PIT_BOOL},
                                                     {kItemRadius, "Radius", PIT_FLOAT}});

}  // namespace

// The descriptors are local to this file, so these two functions are the way other files reach
// them.
Descriptor& WindDescriptor() { return wind_descriptor; }
Descriptor& NoiseFieldDescriptor() { return noise_descriptor; }

}  // namespace cv::daemons
