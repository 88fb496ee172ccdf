// Gravity: one constant push along the daemon's local -Y axis, optionally
// bounded by a box or a plane; "Push" acts on objects at the daemon's
// position instead, so that they also turn.

#include "daemon_classes.h"
#include "daemon_frame.h"
#include "glyph.h"

namespace cv::daemons {
namespace {

// Pushes particles and objects along one axis, which both Affect methods get by turning the fixed
// local direction with the world matrix, so turning the daemon turns the push. The bound decides
// which particles are pushed; objects ignore the box, the plane and f.affect. Stream saves the
// bound as its number, so these values must not be renumbered.
enum GravityBound : int32_t { kNoBound = 0, kBoxBound = 1, kPlaneBound = 2, kPushBound = 3 };

constexpr int kItemStrength = 1003;
constexpr int kItemBounded = 455;

struct GravityFields {
  Vector direction{0.0f, -1.0f, 0.0f};
  float strength = 9.8f;
  int32_t affect = kAffectForce;
  int32_t bounded = kNoBound;
};

ItemList bound_list[] = {{"No", kNoBound}, {"Box", kBoxBound}, {"Plane", kPlaneBound}, {"Push", kPushBound}, {"", 0}};

ParamBlock block;

class GravityDaemon : public FieldsDaemon<GravityFields> {
 public:
  GravityDaemon() : FieldsDaemon(GravityDescriptor(), block, kLinksObjectsAndEmitters, Dependents::Static) {
    Animate(kItemStrength, &f.strength);
    rotation = Vector();
  }

  void Affect(Fluido* fluid) override {
    const Vector axis = TransformaEje(world, f.direction);
    const Vector force = axis * f.strength;
    const Vector half = scale * 0.5f;
    const Vector centre = world.GetTranslation();
    ForEachParticleOnWorkers(fluid, [&](Particula& p) {
      switch (f.bounded) {
        case kNoBound: break;
        case kBoxBound:
          // The box reaches half the scale to each side of the daemon: a scale.x of 2 spans -1 to
          // 1, the same box DrawGlyph outlines.
          if (!InsideOrientedBox(p.position, -half, half, world)) return;
          break;
        case kPlaneBound:
          // Keeps the particles on the plane or on the side the push points to. With the axis at
          // (0, -1, 0) and the centre at y = 2, a particle at y = 1 gives 1 and is pushed; one at
          // y = 3 gives -1 and is skipped.
          if ((p.position - centre) * axis < 0.0f) return;
          break;
        default: return;
      }
      Push(p, force, f.affect);
    });
  }

  void Affect(Body* body) override {
    const Vector force = TransformaEje(world, f.direction) * f.strength;
    // "Push" applies the bare force. Otherwise it is multiplied by the mass, so the strength acts
    // as an acceleration: 9.8 on a mass of 2 gives 19.6.
    if (f.bounded == kPushBound)
      PushObjectAt(body, force, world.GetTranslation());
    else
      PushObject(body, force * ObjectMass(body));
  }

 protected:
  void Stream(FieldStream& s) override {
    s.Vec(rotation);
    s.I32(f.affect);
    s.F32(f.strength);
    // Older records hold no bound; without this test, loading one would read past its fields.
    if (s.After(28)) s.I32(f.bounded);
  }
  int Animated(AnimatedField* out) override {
    out[0] = {&f.strength};
    return 1;
  }
  void* ItemField(int id) override {
    switch (id) {
      case kItemAffect: return &f.affect;
      case kItemStrength: return &f.strength;
      case kItemBounded: return &f.bounded;
    }
    return nullptr;
  }
  void DrawGlyph(Pen&) override {
    DrawSegment(Vector(0, 0, 0), Vector(0, -1, 0));
    DrawDirectionArrow();
    switch (f.bounded) {
      case kBoxBound:
        DrawWireBox(-0.5f * scale.x, -0.5f * scale.y, -0.5f * scale.z, 0.5f * scale.x, 0.5f * scale.y,
                    0.5f * scale.z);
        break;
      case kPlaneBound: {
        // DrawStrip does not close an outline, so the fifth point repeats the first.
        const float square[5][3] = {{0.5f, 0, 0.5f}, {-0.5f, 0, 0.5f}, {-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}};
        DrawStrip(square, 5);
        break;
      }
      case kPushBound:
        DrawSegment(Vector(-0.1f, 0, 0), Vector(0.1f, 0, 0));
        DrawSegment(Vector(0, -0.1f, 0), Vector(0, 0.1f, 0));
        DrawSegment(Vector(0, 0, -0.1f), Vector(0, 0, 0.1f));
        break;
    }
  }
};

DaemonDescriptor<GravityDaemon> descriptor(3, "Gravity", "This will add a directional constant force", 1, block,
                                           {{kItemAffect, "Affect", PIT_CHOICE, AffectList()},
                                            {kItemStrength, "Strength", PIT_FLOAT},
                                            {kItemBounded, "Bounded", PIT_CHOICE, bound_list}});

}  // namespace

Descriptor& GravityDescriptor() { return descriptor; }

}  // namespace cv::daemons
