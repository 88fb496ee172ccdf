// Coriolis and Limbo: a push across the velocity about the daemon's local -Y
// axis, and a pull back into the slab between two planes across the local Y
// axis.

#include <cmath>

#include "daemon_classes.h"
#include "daemon_frame.h"
#include "glyph.h"

namespace cv::daemons {
namespace {

// ---- Coriolis ----

constexpr int kItemStrength = 1003;

// Holds what a clone or the record would carry, though direction is neither an item nor streamed:
// it stays at local -Y, and the axis is aimed by turning the node.
struct CoriolisFields {
  Vector direction{0.0f, -1.0f, 0.0f};
  float strength = 1.0f;
  int32_t affect = kAffectForce;
};

ParamBlock coriolis_block;

class CoriolisDaemon : public FieldsDaemon<CoriolisFields> {
 public:
  CoriolisDaemon()
      : FieldsDaemon(CoriolisDescriptor(), coriolis_block, kLinksObjectsAndEmitters, Dependents::Static) {
    Animate(kItemStrength, &f.strength);
    rotation = Vector();
  }

  void Affect(Fluido* fluid) override {
    // The push is 2 * strength * (axis x velocity), so motion along the axis gets none. Unturned,
    // with strength 1, twice is (0, -2, 0), and a velocity of (1, 0, 0) gives (0, 0, 2). A
    // negative strength bends paths the other way.
    const Vector twice = TransformaEje(world, f.direction) * f.strength * 2.0f;
    ForEachParticle(fluid, [&](Particula& p) { Push(p, CrossProduct(twice, p.velocity), f.affect); });
  }

 protected:
  // Sends ForceDaemon::Clone to Nodo::Clone, so CopyFields is not used for this class.
  bool Clonable() const override { return false; }
  // The call order is the file layout for both saving and loading; moving a line would misread
  // existing scenes.
  void Stream(FieldStream& s) override {
    s.Vec(rotation);
    s.I32(f.affect);
    s.F32(f.strength);
  }
  int Animated(AnimatedField* out) override {
    // Must be the address given to Animate, because Save and Load look the animation up by it.
    out[0] = {&f.strength};
    return 1;
  }
  void* ItemField(int id) override {
    switch (id) {
      case kItemAffect: return &f.affect;
      case kItemStrength: return &f.strength;
    }
    return nullptr;
  }
  void DrawGlyph(Pen& pen) override {
    // A spiral winding down the axis, three turns, narrowing to the tip.
    pen.BeginLineStrip();
    // 73 points make 72 steps, 24 to a turn; halfway, at k = 36, the radius is 0.135 and y is
    // -0.44.
    for (int k = 0; k < 73; ++k) {
      const float t = k / 72.0f;
      const float angle = 1.5707964f - t * 6.2831855f * 3.0f;
      const float radius = 0.27f * (1.0f - t);
      pen.Vertex(radius * std::sin(angle - 0.0222f), -0.88f * t, radius * std::cos(angle - 0.0222f));
    }
    pen.End();
    DrawDirectionArrow();
  }
};

// The constructor writes topic and items into coriolis_block, so the block has to be defined
// earlier in this file to be constructed first.
DaemonDescriptor<CoriolisDaemon> coriolis_descriptor(
    4, "Coriolis", "This will add an additional acceleration perpendicular to the velocity vector", 1, coriolis_block,
    {{kItemAffect, "Affect", PIT_CHOICE, AffectList()}, {kItemStrength, "Strength", PIT_FLOAT}});

// ---- Limbo ----

constexpr int kItemAttenuate1 = 235;
constexpr int kItemAttenuate2 = 236;
constexpr int kItemStrength1 = 463;
constexpr int kItemStrength2 = 464;
constexpr int kItemWidth = 465;

struct LimboFields {
  float strength1 = 1.0f;
  float strength2 = 1.0f;
  float width = 1.0f;
  bool attenuate1 = false;
  bool attenuate2 = false;
  int32_t affect = kAffectForce;
};

ParamBlock limbo_block;

class LimboDaemon : public FieldsDaemon<LimboFields> {
 public:
  LimboDaemon() : FieldsDaemon(LimboDescriptor(), limbo_block, kLinksObjectsAndEmitters, Dependents::Static) {
    Animate(kItemStrength1, &f.strength1);
    Animate(kItemStrength2, &f.strength2);
    Animate(kItemWidth, &f.width);
  }

  void Affect(Fluido* fluid) override {
    const Vector normal = TransformaEje(world, Vector(0, 1, 0));
    const float half = f.width / 2.0f;
    ForEachParticle(fluid, [&](Particula& p) {
      // Signed distance from the daemon along the normal, given a unit-length normal; its sign
      // tells which plane the particle is beyond.
      const float a = (p.position - position) * normal;
      float s = 0.0f;
      // Positive strengths pull toward the slab. With width 1, strength 1 and attenuation, a = 2.4
      // gives -1 / 2.5 = -0.4, and a = -2.4 gives 0.4 below. On a plane or between the two, s
      // stays 0. The 0.1 keeps the divisor off zero while the width is not negative.
      if (a > half)
        s = f.attenuate1 ? -(f.strength1 / (a + 0.1f)) : -f.strength1;
      // Not an else: a negative width lets both tests hold, and then this side's value wins.
      if (a < -half)
        s = f.attenuate2 ? -(f.strength2 / (a - 0.1f)) : f.strength2;
      // With a negative width the fall-off can meet its pole.
      if (!std::isfinite(s)) return;
      Push(p, normal * s, f.affect);
    });
  }

 protected:
  void Stream(FieldStream& s) override {
    s.F32(f.strength1);
    s.F32(f.strength2);
    s.F32(f.width);
    s.Bool(f.attenuate1);
    s.Bool(f.attenuate2);
    s.I32(f.affect);
  }
  // Record order, which Load follows and stops at the first failure; it differs from the panel
  // order.
  int Animated(AnimatedField* out) override {
    out[0] = {&f.strength1};
    out[1] = {&f.strength2};
    out[2] = {&f.width};
    return 3;
  }
  // StoreItem copies raw bytes into these fields, one for a yes/no item and four otherwise, so
  // each field's type must fit its item's type.
  void* ItemField(int id) override {
    switch (id) {
      case kItemAffect: return &f.affect;
      case kItemWidth: return &f.width;
      case kItemStrength1: return &f.strength1;
      case kItemAttenuate1: return &f.attenuate1;
      case kItemStrength2: return &f.strength2;
      case kItemAttenuate2: return &f.attenuate2;
    }
    return nullptr;
  }
  void DrawGlyph(Pen&) override {
    const float w = f.width;
    // The width serves as half the side too: a width of 2 draws squares from -2 to 2 at y = 1 and
    // y = -1.
    for (float h : {w / 2.0f, -w / 2.0f}) {
      const float square[5][3] = {{w, h, w}, {w, h, -w}, {-w, h, -w}, {-w, h, w}, {w, h, w}};
      DrawStrip(square, 5);
    }
    for (float sign : {1.0f, -1.0f}) {
      // Arrow head square at 0.7 W pointing at the plane at 0.5 W, and the shaft from W.
      const float square[5][3] = {{0.05f, sign * 0.7f * w, 0.05f}, {-0.05f, sign * 0.7f * w, 0.05f},
                                  {-0.05f, sign * 0.7f * w, -0.05f}, {0.05f, sign * 0.7f * w, -0.05f},
                                  {0.05f, sign * 0.7f * w, 0.05f}};
      DrawStrip(square, 5);
      for (int i = 0; i < 4; ++i)
        DrawSegment(Vector(square[i][0], square[i][1], square[i][2]), Vector(0, sign * 0.5f * w, 0));
      DrawSegment(Vector(0, sign * w, 0), Vector(0, sign * 0.5f * w, 0));
    }
  }
};

DaemonDescriptor<LimboDaemon> limbo_descriptor(
    8, "Limbo", "Attraction / repulsion force that only affects particles between the two Limbo planes", 1,
    limbo_block,
    {{kItemAffect, "Affect", PIT_CHOICE, AffectList()},
     {kItemWidth, "Width", PIT_FLOAT},
     {kItemStrength1, "Strength 1", PIT_FLOAT},
     {kItemAttenuate1, "Attenuate 1", PIT_BOOL},
     {kItemStrength2, "Strength 2", PIT_FLOAT},
     {kItemAttenuate2, "Attenuate 2", PIT_BOOL}});

}  // namespace

// Constructors and other files reach the file-local descriptors through these. The objects are
// built during static initialisation, so another file's static constructors must not rely on them.
Descriptor& CoriolisDescriptor() { return coriolis_descriptor; }
Descriptor& LimboDescriptor() { return limbo_descriptor; }

}  // namespace cv::daemons
