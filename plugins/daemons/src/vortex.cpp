// Vortex: turns particles and objects around the daemon's local Y axis,
// "Classic" falling off with the distance from the axis, "Complex" growing up
// to a core radius and falling off outside it; an optional central pull and
// an optional cylindrical boundary.

#include <cmath>

#include "chunkfile/chunkfile.h"
#include "chunkfile/le_io.h"
#include "daemon_classes.h"
#include "daemon_frame.h"
#include "glyph.h"
#include "scene/workspace.h"

namespace cv::daemons {
namespace {

// Each step builds a push from a particle's offset to the daemon's centre: the cross product with
// the axis gives both the direction of turning and the distance that the fall-off uses. Particles
// get the push in their acceleration or velocity, depending on the affect setting, while objects
// get a single one through PushObject. ComplexStrength serves both paths. Settings travel in the
// daemon's record, except the reach along the axis, which Save and Load handle after the base
// class has done its part.
enum VortexType : int32_t { kClassic = 1, kComplex = 2 };

constexpr int kItemType = 102;
constexpr int kItemCentral = 114;
constexpr int kItemAttenuation = 123;
constexpr int kItemRot = 167;
constexpr int kItemRadius = 209;
constexpr int kItemBoundary = 210;
constexpr int kItemBounded = 455;
constexpr int kItemBoundSup = 5051;
constexpr int kItemBoundInf = 5052;
// The boundary's upper and lower reach follow the daemon's record in a chunk
// of their own, which readers that do not know it pass over; a file written
// before it has none and reads with both at 1.
constexpr unsigned kBoundReachChunk = 0xFABADAC5;

struct VortexFields {
  float rot_strength = 1.0f;
  int32_t type = kClassic;
  float radius = 1.0f;
  int32_t affect = kAffectForce;
  bool bounded = false;
  float boundary = 2.0f;
  int32_t attenuation = 1;
  float central_strength = 0.0f;
  // Both reaches are distances from the centre along the axis; the lower one is negated where it
  // is compared, so it is stored as a positive number.
  float bound_sup = 1.0f;
  float bound_inf = 1.0f;
};

ItemList type_list[] = {{"Classic", kClassic}, {"Complex", kComplex}, {"", 0}};

ParamBlock block;

// Grows linearly inside the core, falls off outside it.
float ComplexStrength(const VortexFields& f, float d) {
  // Both branches meet at rot_strength on the core's edge. With strength 4 and radius 2, a
  // distance of 1 gives 2, a distance of 2 gives 4, and a distance of 5 gives 4 / (5 + 1 - 2) = 1.
  if (d > f.radius) return f.rot_strength / (d + 1.0f - f.radius);
  // A core of radius 0 holds only the axis, where the push is 0.
  return f.radius != 0.0f ? f.rot_strength * d / f.radius : 0.0f;
}

// The flag decides what an exponent outside 1 to 3 means: the cube when true, v unchanged when
// false. For v = 2 and n = 0 that is 8 or 2.
float Power(float v, int32_t n, bool any_other_is_cubic) {
  if (n == 1) return v;
  if (n == 2) return v * v;
  if (n == 3 || any_other_is_cubic) return v * v * v;
  return v;
}

class VortexDaemon : public FieldsDaemon<VortexFields> {
 public:
  VortexDaemon() : FieldsDaemon(VortexDescriptor(), block, kLinksObjectsAndEmitters, Dependents::Follow) {
    Animate(kItemRot, &f.rot_strength);
    Animate(kItemRadius, &f.radius);
    Animate(kItemBoundary, &f.boundary);
    Animate(kItemCentral, &f.central_strength);
    ResetTransform(true);
  }

  void Affect(Fluido* fluid) override {
    const Vector centre = world.GetTranslation();
    // Subtracting the centre takes the translation out of the transformed point and leaves the
    // local Y direction in world space.
    const Vector axis = world * Vector(0, 1, 0) - centre;
    ForEachParticle(fluid, [&](Particula& p) {
      const Vector r = p.position - centre;
      Vector t = CrossProduct(r, axis);
      // For a unit axis this length is the distance from the axis. With the axis along Y and r =
      // (3, 4, 0) it is 3, while the height of 4 shows up only in the dot product below.
      const float d = t.Modulo();
      if (f.bounded) {
        if (d > f.boundary) return;
        const float along = r * axis;
        // Particles exactly on a limit stay inside, and the two reaches may differ, so each side
        // of the centre is tested against its own.
        if ((along > 0.0f && along > f.bound_sup) || (along < 0.0f && along < -f.bound_inf)) return;
      }
      float s = 0.0f, k = 0.0f;
      if (f.type == kClassic) {
        float l;
        if (f.bounded) {
          // A boundary of 0 holds only the axis, where the fall-off is 0/0.
          if (f.boundary == 0.0f) return;
          // Runs from 1 on the axis to 0 at the boundary: with boundary 2, distance 1 and
          // attenuation 2 it is 0.5 squared, 0.25.
          l = Power(1.0f - d / f.boundary, f.attenuation, false);
        } else {
          // The added 1 keeps the divisor at 1 or more, so the strength on the axis is finite. At
          // distance 3 with attenuation 2 the factor is 1/16.
          l = 1.0f / Power(d + 1.0f, f.attenuation, true);
        }
        s = l * f.rot_strength;
        k = l * f.central_strength;
      } else if (f.type == kComplex) {
        // k stays 0 here, so the central pull acts in the Classic type only.
        s = ComplexStrength(f, d);
      }
      // On the axis the cross product is zero and has no direction; it stays zero and the turning
      // push vanishes.
      if (d > 0.0f) t = t / d;
      Vector push = t * s;
      // The pull aims at the centre point, not at the nearest point of the axis; a negative
      // strength pushes outwards.
      if (f.central_strength != 0.0f) push = push - Normaliza(r) * k;
      if (f.affect == kAffectForce)
        p.acceleration = p.acceleration + push;
      else
        p.velocity = p.velocity + push;
    });
  }

  void Save() override {
    FieldsDaemon::Save();
    WriteChunk(kBoundReachChunk);
    cv::PutF32(f.bound_sup);
    cv::PutF32(f.bound_inf);
  }
  // The base record is read first because the chunk comes after it. Both numbers go through locals
  // and are stored together, so a missing, short or rejected value leaves both fields as they
  // were.
  void Load() override {
    FieldsDaemon::Load();
    float sup = 1.0f, inf = 1.0f;
    if (ReadChunk(kBoundReachChunk) && cv::GetF32(sup) && cv::GetF32(inf) &&
        cv::CheckReadNumber(this, "Bound Sup", sup) && cv::CheckReadNumber(this, "Bound Inf", inf)) {
      f.bound_sup = sup;
      f.bound_inf = inf;
    }
  }

  // The whole object gets one push, measured at its centre. Classic is strength / (d + 1) here, so
  // strength 3 at distance 2 gives 1, and only the radial boundary is tested.
  void Affect(Body* body) override {
    const Vector centre = world.GetTranslation();
    const Vector axis = world * Vector(0, 1, 0) - centre;
    Vector t = CrossProduct(ObjectCentre(body) - centre, axis);
    const float d = t.Modulo();
    if (f.bounded && d > f.boundary) return;
    float s = 0.0f;
    if (f.type == kClassic)
      s = f.rot_strength / (d + 1.0f);
    else if (f.type == kComplex)
      s = ComplexStrength(f, d);
    if (d > 0.0f) t = t / d;
    PushObject(body, t * s);
  }

 protected:
  void Stream(FieldStream& s) override {
    s.F32(f.rot_strength);
    s.F32(f.radius);
    s.F32(f.boundary);
    s.I32(f.affect);
    s.I32(f.type);
    s.Bool(f.bounded);
    // Records for which this test fails lack these two fields; the 42 given for central_strength
    // in Animated has to stay in step with it.
    if (s.After(42)) {
      s.I32(f.attenuation);
      s.F32(f.central_strength);
    }
  }
  int Animated(AnimatedField* out) override {
    out[0] = {&f.rot_strength};
    out[1] = {&f.radius};
    out[2] = {&f.boundary};
    out[3] = {&f.central_strength, 42};
    return 4;
  }
  void Loaded() override {
    // Not part of the record: the chunk after it, when there is one, gives them.
    f.bound_sup = f.bound_inf = 1.0f;
  }
  void* ItemField(int id) override {
    switch (id) {
      case kItemAffect: return &f.affect;
      case kItemRot: return &f.rot_strength;
      case kItemCentral: return &f.central_strength;
      case kItemAttenuation: return &f.attenuation;
      case kItemBounded: return &f.bounded;
      case kItemBoundary: return &f.boundary;
      case kItemType: return &f.type;
      case kItemRadius: return &f.radius;
      case kItemBoundSup: return &f.bound_sup;
      case kItemBoundInf: return &f.bound_inf;
    }
    return nullptr;
  }
  // Greys nothing but the values that have no effect: the boundary while unbounded, the core
  // radius outside Complex.
  bool ItemEnabled(int id) override {
    if (id == kItemBoundary) return f.bounded;
    if (id == kItemRadius) return f.type == kComplex;
    return true;
  }
  void DrawGlyph(Pen& pen) override {
    pen.BeginLineStrip();
    // The steps of 0.2 end at 1.4, so each arc stops a little short of a quarter circle.
    for (float phi = 0.0f; phi <= 1.5707964f; phi += 0.2f) pen.Vertex(0.2f * std::sin(phi), 0, 0.2f * std::cos(phi));
    pen.End();
    pen.BeginLineStrip();
    for (float phi = 3.1415927f; phi <= 4.712389f; phi += 0.2f) pen.Vertex(0.2f * std::sin(phi), 0, 0.2f * std::cos(phi));
    pen.End();
    if (f.bounded) {
      DrawEllipseXZ(Vector(0, 0, 0), f.boundary, f.boundary);
      DrawEllipseXZ(Vector(0, f.bound_sup, 0), f.boundary, f.boundary);
      DrawEllipseXZ(Vector(0, -f.bound_inf, 0), f.boundary, f.boundary);
    }
    if (f.type == kComplex) {
      pen.Stipple(true, 8, 0xAAAA);
      DrawEllipseXZ(Vector(0, 0, 0), f.radius, f.radius);
      pen.Stipple(false, 0, 0);
    }
    // The sign chooses which end of each arc gets its two barbs; a strength of 0 draws none.
    if (f.rot_strength > 0.0f) {
      DrawSegment(Vector(0.2f, 0, 0), Vector(0.25f, 0, 0.05f));
      DrawSegment(Vector(0.2f, 0, 0), Vector(0.15f, 0, 0.05f));
      DrawSegment(Vector(-0.2f, 0, 0), Vector(-0.25f, 0, -0.05f));
      DrawSegment(Vector(-0.2f, 0, 0), Vector(-0.15f, 0, -0.05f));
    } else if (f.rot_strength < 0.0f) {
      DrawSegment(Vector(0, 0, 0.2f), Vector(0.05f, 0, 0.25f));
      DrawSegment(Vector(0, 0, 0.2f), Vector(0.05f, 0, 0.15f));
      DrawSegment(Vector(0, 0, -0.2f), Vector(-0.05f, 0, -0.25f));
      DrawSegment(Vector(0, 0, -0.2f), Vector(-0.05f, 0, -0.15f));
    }
    DrawSegment(Vector(0, 0.5f, 0), Vector(0, -0.5f, 0));
  }
};

DaemonDescriptor<VortexDaemon> descriptor(1, "Vortex", "This will add a rotation force around the vortex's axis", 1,
                                          block,
                                          {{kItemAffect, "Affect", PIT_CHOICE, AffectList()},
                                           {kItemRot, "Rot strength", PIT_FLOAT},
                                           {kItemCentral, "Central strength", PIT_FLOAT},
                                           {kItemAttenuation, "Attenuation", PIT_CHOICE, AttenuationList()},
                                           {kItemBounded, "Bounded", PIT_BOOL},
                                           {kItemBoundary, "Boundary", PIT_FLOAT},
                                           {kItemType, "Vortex type", PIT_CHOICE, type_list},
                                           {kItemRadius, "Radius", PIT_FLOAT, nullptr, 0.0f},
                                           {kItemBoundSup, "Bound Sup", PIT_FLOAT, nullptr, 0.0f},
                                           {kItemBoundInf, "Bound Inf", PIT_FLOAT, nullptr, 0.0f}});

}  // namespace

Descriptor& VortexDescriptor() { return descriptor; }

}  // namespace cv::daemons
