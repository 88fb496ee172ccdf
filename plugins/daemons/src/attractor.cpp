// Attractor: pulls particles towards the daemon's position (pushes them away
// with a negative force): "Spherical", "Axial" (by the angle to the local Y
// axis) or "Planetary"; optionally inside a boundary sphere. Also pulls
// linked objects.

#include <cmath>
#include <cstdio>

#include "daemon_classes.h"
#include "daemon_frame.h"
#include "glyph.h"

namespace cv::daemons {
namespace {

// These numbers are what f.type holds and what Stream writes into the scene record, so renumbering
// them would change the law of attractors in saved scenes.
enum AttractorType : int32_t { kSpherical = 1, kAxial = 2, kPlanetary = 3 };

// Each id ties a row of the descriptor at the end to its field in ItemField; ItemEnabled,
// ItemChanged and the Animate calls use the same ids. A new row has to be entered in the
// descriptor and in ItemField at least.
constexpr int kItemType = 102;
constexpr int kItemBoundary = 210;
constexpr int kItemAxial = 441;
constexpr int kItemPlanetRadius = 450;
constexpr int kItemBounded = 455;
constexpr int kItemInternalRadius = 551;
constexpr int kItemExternalRadius = 552;
constexpr int kItemInternalForce = 553;
constexpr int kItemExternalForce = 554;
constexpr int kItemAttenuated = 555;

// The values a new attractor starts with. The internal radius starts below the external one, the
// order that ItemChanged keeps when either is edited.
struct AttractorFields {
  float internal_force = 5.0f;
  float external_force = 1.0f;
  float axial_strength = 1.0f;
  float planet_radius = 0.5f;
  float boundary = 1.0f;
  float internal_radius = 1.0f;
  float external_radius = 5.0f;
  int32_t type = kSpherical;
  int32_t affect = kAffectForce;
  bool bounded = false;
  bool attenuated = false;
};

ItemList type_list[] = {{"Spherical", kSpherical}, {"Axial", kAxial}, {"Planetary", kPlanetary}, {"", 0}};

// Shared by all attractors. Like type_list, it stands above the descriptor that uses it, because
// objects at namespace scope are built in the order they are written.
ParamBlock block;

// Strength of the planetary law at distance r; the object law falls off
// with the square outside the planet.
float PlanetaryStrength(const AttractorFields& f, float r, bool squared) {
  // Inside the planet the pull grows evenly from the centre to the full force at the surface.
  // Outside, g is 1 at the surface, so the two laws meet without a jump. With radius 0.5 and force
  // 5, r = 0.25 gives 2.5 and r = 0.5 gives 5; at r = 1.5, g is 2 and the result is 2.5, or 1.25
  // squared. Both callers leave out r = 0, so a planet radius of zero never divides zero by zero.
  if (r <= f.planet_radius) return r / f.planet_radius * f.internal_force;
  const float g = r + 1.0f - f.planet_radius;
  return f.internal_force / (squared ? g * g : g);
}

// Inward heads at 0.25 (to 0.3) or outward heads at `out` (to out - 0.05)
// on the spoke along `axis`, both sides, by the sign of the selecting force.
void DrawHeads(int axis, float force, float out = 0.5f) {
  if (force == 0.0f) return;
  // The two barbs spread along Z, or along X for the Z spoke. The side must differ from the axis,
  // or the offset would overwrite the base's place on the spoke.
  const int side = axis == 2 ? 0 : 2;
  // A pulling force puts the tip at 0.25 with its base further out at 0.3, so it points to the
  // centre. A pushing one with the default `out` has its tip at 0.5 and its base at 0.45.
  const float at = force > 0.0f ? 0.25f : out;
  const float to = force > 0.0f ? 0.3f : out - 0.05f;
  for (float sign : {1.0f, -1.0f}) {
    Vector tip, base;
    tip[axis] = sign * at;
    for (float offset : {0.05f, -0.05f}) {
      base = Vector();
      base[axis] = sign * to;
      base[side] = offset;
      DrawSegment(tip, base);
    }
  }
}

// The spoke starts at 0.25, just clear of the rings of radius 0.2 around the centre.
void DrawSpoke(int axis) {
  for (float sign : {1.0f, -1.0f}) {
    Vector a, b;
    a[axis] = sign * 0.25f;
    b[axis] = sign * 0.5f;
    DrawSegment(a, b);
  }
}

// Plane 0 is XZ, 1 is XY and 2 is YZ. Steps of 0.1 radian give 63 points.
void DrawRing(Pen& pen, int plane) {
  pen.BeginLineStrip();
  for (float phi = 0.0f; phi < 6.2831855f; phi += 0.1f) {
    const float s = 0.2f * std::sin(phi), c = 0.2f * std::cos(phi);
    if (plane == 0) pen.Vertex(s, 0, c);
    if (plane == 1) pen.Vertex(s, c, 0);
    if (plane == 2) pen.Vertex(0, s, c);
  }
  pen.End();
}

// Prints at the raster position the caller has just set. A number too long for the buffer is cut
// by snprintf and does not run past it.
void PrintValue(Pen& pen, float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  pen.Print(text);
}

class AttractorDaemon : public FieldsDaemon<AttractorFields> {
 public:
  // The seven values registered here are the ones Animated lists, in the same order; a new
  // animated field belongs in both.
  AttractorDaemon() : FieldsDaemon(AttractorDescriptor(), block, kLinksObjectsAndEmitters, Dependents::Static) {
    Animate(kItemInternalForce, &f.internal_force);
    Animate(kItemExternalForce, &f.external_force);
    Animate(kItemInternalRadius, &f.internal_radius);
    Animate(kItemExternalRadius, &f.external_radius);
    Animate(kItemAxial, &f.axial_strength);
    Animate(kItemPlanetRadius, &f.planet_radius);
    Animate(kItemBoundary, &f.boundary);
    ResetTransform(true);
  }

  // Centre and axis are read once, as they are the same for the whole fluid. d points from the
  // particle to the centre, so a positive strength pulls and a negative one pushes. A return
  // inside the lambda skips that one particle, not the rest.
  void Affect(Fluido* fluid) override {
    const Vector centre = world.GetTranslation();
    const Vector axis = TransformaEje(world, Vector(0, 1, 0));
    ForEachParticle(fluid, [&](Particula& p) {
      Vector d = centre - p.position;
      const float r = d.Modulo();
      if (f.bounded && r > f.boundary) return;
      Vector push;
      switch (f.type) {
        case kSpherical:
          // The length of d / (r + 1) is r / (r + 1): zero at the centre, where nothing is divided
          // by zero, and near 1 far away. With force 5 the push is 2.5 at r = 1 and 4 at r = 4.
          push = d / (r + 1.0f) * SphericalStrength(r);
          break;
        case kAxial: {
          // At the centre the angle to the axis is undefined: no force.
          if (r == 0.0f) return;
          // The dot product over r is the cosine of the angle to the axis, given an axis of unit
          // length. So w is 0 on the axis, where the axial strength rules, and 1 straight out from
          // it, where the internal force does. At 60 degrees w is 0.5, and forces 5 and 1 mix to
          // 3.
          const float w = 1.0f - std::fabs(d * axis) / r;
          const float s = w * f.internal_force + (1.0f - w) * f.axial_strength;
          push = d / ((r + 1.0f) * (r + 1.0f)) * s;
          break;
        }
        case kPlanetary:
          // At the centre there is no direction to pull in.
          if (r == 0.0f) return;
          push = Normaliza(d) * PlanetaryStrength(f, r, false);
          break;
        default:
          return;
      }
      Push(p, push, f.affect);
    });
  }

  // Objects follow laws of their own: the spherical pull takes the internal force without
  // attenuation and divides by r + 1 twice, so force 5 gives 1.25 at r = 1 where a particle gets
  // 2.5. The planetary pull uses the squared form. The axial type does not move objects, nor does
  // any setting of Affect other than force.
  void Affect(Body* body) override {
    if (f.affect != kAffectForce) return;
    const Vector d = world.GetTranslation() - ObjectCentre(body);
    const float r = d.Modulo();
    if (f.bounded && r > f.boundary) return;
    if (f.type == kSpherical)
      PushObject(body, d / (r + 1.0f) * f.internal_force / (r + 1.0f));
    else if (f.type == kPlanetary && r != 0.0f)
      PushObject(body, Normaliza(d) * PlanetaryStrength(f, r, true));
  }

 protected:
  float SphericalStrength(float r) const {
    if (!f.attenuated || r <= f.internal_radius) return f.internal_force;
    if (r > f.external_radius) return f.external_force;
    const float ri = f.internal_radius, re = f.external_radius;
    // Straight-line mix between the two forces. Here r lies above ri and not above re, so the
    // divisor is positive. With radii 1 and 5 and forces 5 and 1, r = 3 gives (2 * 1 + 2 * 5) / 4
    // = 3.
    return ((r - ri) * f.external_force + (re - ri - (r - ri)) * f.internal_force) / (re - ri);
  }

  // The order of these calls is the layout of the saved record; moving or inserting one would make
  // existing scenes read into the wrong fields.
  void Stream(FieldStream& s) override {
    s.F32(f.internal_force);
    s.F32(f.internal_radius);
    s.F32(f.external_force);
    s.F32(f.external_radius);
    s.F32(f.axial_strength);
    s.F32(f.planet_radius);
    s.F32(f.boundary);
    s.I32(f.type);
    s.I32(f.affect);
    s.Bool(f.bounded);
    s.Bool(f.attenuated);
  }
  // The return value is the number of entries filled, so the caller's array needs room for seven.
  int Animated(AnimatedField* out) override {
    out[0] = {&f.internal_force};
    out[1] = {&f.external_force};
    out[2] = {&f.internal_radius};
    out[3] = {&f.external_radius};
    out[4] = {&f.axial_strength};
    out[5] = {&f.planet_radius};
    out[6] = {&f.boundary};
    return 7;
  }
  // The pointer is untyped, so the field behind it has to suit the kind of its row in the
  // descriptor: float, bool or a 32-bit choice. An unknown id gives null.
  void* ItemField(int id) override {
    switch (id) {
      case kItemAffect: return &f.affect;
      case kItemInternalForce: return &f.internal_force;
      case kItemInternalRadius: return &f.internal_radius;
      case kItemExternalForce: return &f.external_force;
      case kItemExternalRadius: return &f.external_radius;
      case kItemAttenuated: return &f.attenuated;
      case kItemType: return &f.type;
      case kItemPlanetRadius: return &f.planet_radius;
      case kItemAxial: return &f.axial_strength;
      case kItemBounded: return &f.bounded;
      case kItemBoundary: return &f.boundary;
    }
    return nullptr;
  }
  bool ItemEnabled(int id) override {
    switch (id) {
      case kItemBoundary: return f.bounded;
      case kItemInternalRadius:
      case kItemExternalForce:
      case kItemExternalRadius: return f.attenuated;
      case kItemPlanetRadius: return f.type == kPlanetary;
      case kItemAxial: return f.type == kAxial;
    }
    return true;
  }
  void ItemChanged(int id) override {
    // The two radii keep their order.
    if (id == kItemInternalRadius) {
      // Only the radius being edited gives way. With an external radius of 5, an internal one
      // typed as 8 becomes 4.75; with an internal radius of 1, an external one typed as 0.5
      // becomes 1.05.
      if (f.internal_radius > f.external_radius) f.internal_radius = 0.95f * f.external_radius;
      if (f.internal_radius < 0.0f) f.internal_radius = 0.0f;
    } else if (id == kItemExternalRadius) {
      if (f.external_radius < f.internal_radius) f.external_radius = 1.05f * f.internal_radius;
      if (f.external_radius < 0.0f) f.external_radius = 0.0f;
    }
  }
  void DrawGlyph(Pen& pen) override {
    for (int plane = 0; plane < 3; ++plane) DrawRing(pen, plane);
    if (f.bounded) DrawSphereRings(f.boundary);
    switch (f.type) {
      case kSpherical:
        if (f.attenuated) {
          pen.Color(0.0f, 0.6f, 1.0f);
          DrawEllipseXZ(Vector(0, 0, 0), f.internal_radius, f.internal_radius);
          // The internal force is written where its circle meets +Z and the external one where its
          // circle meets +X, which keeps the two labels apart when the radii are close.
          pen.RasterPos(0, 0, f.internal_radius);
          PrintValue(pen, f.internal_force);
          pen.Color(0.0f, 0.1f, 1.0f);
          DrawEllipseXZ(Vector(0, 0, 0), f.external_radius, f.external_radius);
          pen.RasterPos(f.external_radius, 0, 0);
          PrintValue(pen, f.external_force);
        }
        for (int axis : {0, 2, 1}) DrawSpoke(axis);
        for (int axis : {0, 2, 1}) DrawHeads(axis, f.internal_force);
        break;
      case kAxial:
        DrawSegment(Vector(0, -1.5f, 0), Vector(0, 1.5f, 0));
        for (int axis : {0, 2}) {
          DrawSpoke(axis);
          DrawHeads(axis, f.internal_force);
        }
        // The axis line is 1.5 long each way, so outward heads sit at its ends; a positive axial
        // strength puts inward heads at 0.25 as on the other spokes.
        DrawHeads(1, f.axial_strength, 1.5f);
        break;
      case kPlanetary:
        for (int axis : {0, 2, 1}) {
          DrawSpoke(axis);
          DrawHeads(axis, f.internal_force);
        }
        pen.Color(0.5f, 1.0f, 0.5f);
        DrawSphereRings(f.planet_radius);
        break;
    }
  }
};

DaemonDescriptor<AttractorDaemon> descriptor(
    2, "Attractor", "This will add an attraction / repulsion force from one point", 2, block,
    {{kItemAffect, "Affect", PIT_CHOICE, AffectList()},
     {kItemInternalForce, "Internal force", PIT_FLOAT},
     {kItemInternalRadius, "Internal radius", PIT_FLOAT},
     {kItemExternalForce, "External force", PIT_FLOAT},
     {kItemExternalRadius, "External radius", PIT_FLOAT},
     {kItemAttenuated, "Attenuated", PIT_BOOL},
     {kItemType, "Attractor type", PIT_CHOICE, type_list},
     {kItemPlanetRadius, "Planet radius", PIT_FLOAT},
     {kItemAxial, "Axial strength", PIT_FLOAT},
     {kItemBounded, "Bounded", PIT_BOOL},
     {kItemBoundary, "Boundary", PIT_FLOAT}});

}  // namespace

// Lets the constructor reach the descriptor, which can only be defined after the class it is built
// for.
Descriptor& AttractorDescriptor() { return descriptor; }

}  // namespace cv::daemons
