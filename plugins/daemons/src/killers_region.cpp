// The volume and sphere killers: particles outside a box or a sphere are
// removed (or, inverted, the ones inside). Both can fit themselves to an
// object or to the whole scene.

#include <algorithm>
#include <cmath>

#include "daemon_classes.h"
#include "daemon_frame.h"
#include "glyph.h"
#include "objects/body.h"
#include "objects/scene_extent.h"
#include "particle_removal.h"
#include "host/host.h"

namespace cv::daemons {
namespace {

// Two daemons cull a fluid's particles in PreAffect: one tests them against a box from -1 to 1
// placed by the node's world matrix, the other against a radius round the node's position. Both
// hand a predicate to RemoveParticlesWhere, and the inverse flag turns its answer round. The fit
// buttons arrive through StoreItem, which overwrites place and size and then calls
// CalculaDependientes, since the box test reads world and not the values just set. The box keeps
// its size in the node's scale, while the sphere holds scale at one and keeps its size in a field.
constexpr int kItemFitObject = 1;
constexpr int kItemFitScene = 2;
constexpr int kItemInverse = 3;
constexpr int kItemRadius = 450;

struct Box {
  // The box starts inside out, so the first Grow replaces both corners: growing it by the point
  // (2, 3, 4) leaves min and max there. Such a one-point box does not count as empty, because
  // Empty compares strictly.
  Vector min{1e6f, 1e6f, 1e6f};
  Vector max{-1e6f, -1e6f, -1e6f};
  void Grow(const Vector& lo, const Vector& hi) {
    for (int a = 0; a < 3; ++a) {
      min[a] = std::min(min[a], lo[a]);
      max[a] = std::max(max[a], hi[a]);
    }
  }
  Vector Centre() const { return (min + max) * 0.5f; }
  // Nothing grew it: no object with vertices, no other node.
  bool Empty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }
};

// The world box of the object the user picks; false when none is picked (or
// the object has no vertices).
bool PickedObjectBox(Box& box) {
  auto* object = static_cast<Body*>(OpenSelectNodoWindow(nullptr, nullptr, NT_OBJECT));
  if (!object) return false;
  object->CalculateBBOXglobal(box.min, box.max);
  return !box.Empty();
}

// Every object's world box and the place of every daemon and emitter.
Box SceneBox() {
  Box box;
  for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next()) {
    Vector lo, hi;
    static_cast<Body*>(it.current)->CalculateBBOXglobal(lo, hi);
    box.Grow(lo, hi);
  }
  // Daemons and emitters count as bare points: the same position passed as both corners adds their
  // place but no size.
  for (Iterator it(NT_DAEMON | NT_EMITTER); !it.IsDone(); it.Next())
    box.Grow(it.current->position, it.current->position);
  return box;
}

float LargestPart(const Vector& v) { return std::max(v.x, std::max(v.y, v.z)); }

// ---- ~ Volume ----

struct VolumeFields {
  bool inverse = false;
};

// Defined ahead of the descriptor that is built from it, because globals in one file are
// constructed in the order they are written.
ParamBlock volume_block;

class KillVolumeDaemon : public FieldsDaemon<VolumeFields> {
 public:
  KillVolumeDaemon() : FieldsDaemon(KillVolumeDescriptor(), volume_block, kLinksEmittersOnly, Dependents::Static) {
    ResetTransform(true);
  }

  void PreAffect(Fluido* fluid) override {
    const Vector lo(-1, -1, -1), hi(1, 1, 1);
    RemoveParticlesWhere(fluid, [&](const Particula& p) {
      const bool inside = InsideOrientedBox(p.position, lo, hi, world) != 0;
      // True means remove. With inverse off, a particle with inside false is removed; with inverse
      // on, one with inside true is.
      return inside == f.inverse;
    });
  }

 protected:
  bool CopiesAfterBase() const override { return true; }
  void Stream(FieldStream& s) override {
    if (s.After(1)) s.Bool(f.inverse);
  }
  int Animated(AnimatedField*) override { return 0; }
  void* ItemField(int id) override { return id == kItemInverse ? &f.inverse : nullptr; }
  void DrawGlyph(Pen&) override { DrawWireBox(-1, -1, -1, 1, 1, 1); }

 public:
  void StoreItem(int id, const void* value) override {
    if (id == kItemFitObject) {
      Box box;
      if (!PickedObjectBox(box)) return;
      position = box.Centre();
      // The local box runs from -1 to 1, so a scale of half the extent would fit exactly; 0.55
      // leaves a margin of a tenth. An object 10 wide gets a scale of 5.5, which is 0.5 spare on
      // either side.
      scale = (box.max - box.min) * 0.55f;
      CalculaDependientes();
    } else if (id == kItemFitScene) {
      // The box the views zoom to, this node left out: the particles count
      // too, so none is outside the fitted volume.
      Nodo* self = this;
      Vector centre, half;
      if (!SceneExtent(centre, half, 2, &self, 1)) return;
      position = centre;
      scale = half;
      // A scene with no extent along an axis would flatten the volume there, so that axis falls
      // back to a scale of 1.
      for (int a = 0; a < 3; ++a)
        if (scale[a] == 0.0f) scale[a] = 1.0f;
      CalculaDependientes();
    } else {
      FieldsDaemon::StoreItem(id, value);
    }
  }
};

DaemonDescriptor<KillVolumeDaemon> volume_descriptor(21, "~ Volume", "Destruction volume", 1, volume_block,
                                                     {{kItemFitObject, "Fit to object", PIT_BUTTON},
                                                      {kItemFitScene, "Fit to scene", PIT_BUTTON},
                                                      {kItemInverse, "Inverse", PIT_BOOL}});

// ---- ~ Sphere ----

struct SphereFields {
  float radius = 1.0f;
  bool inverse = false;
};

ParamBlock sphere_block;

class KillSphereDaemon : public FieldsDaemon<SphereFields> {
 public:
  KillSphereDaemon() : FieldsDaemon(KillSphereDescriptor(), sphere_block, kLinksEmittersOnly, Dependents::Static) {
    ResetTransform(true);
  }

  // The particle test knows just the position and the radius, so any scale put on the node is
  // reset before the base class derives its state from it.
  void CalculaDependientes() override {
    scale = Vector(1, 1, 1);
    FieldsDaemon::CalculaDependientes();
  }

  void PreAffect(Fluido* fluid) override {
    const Vector centre = position;
    const float r = f.radius;
    RemoveParticlesWhere(fluid, [&](const Particula& p) {
      const float a = std::fabs(p.position.x - centre.x);
      const float b = std::fabs(p.position.y - centre.y);
      const float c = std::fabs(p.position.z - centre.z);
      // The three axis tests spare most far particles the square root and cannot change the
      // result, as the distance is at least as long as its largest part. A particle exactly on the
      // surface counts as outside: with r = 5, the offset (3, 4, 0) has length 5.
      const bool outside = a >= r || b >= r || c >= r || std::sqrt(a * a + b * b + c * c) >= r;
      return outside != f.inverse;
    });
  }

  void StoreItem(int id, const void* value) override {
    Box box;
    if (id == kItemFitObject) {
      if (!PickedObjectBox(box)) return;
    } else if (id == kItemFitScene) {
      // Unlike the volume's scene fit, this box is built from objects, daemons and emitters,
      // without the particles.
      box = SceneBox();
    } else {
      FieldsDaemon::StoreItem(id, value);
      return;
    }
    position = box.Centre();
    // The longest side decides: a box of 2 by 4 by 6 gives a radius of 3.3.
    f.radius = LargestPart((box.max - box.min) * 0.55f);
    CalculaDependientes();
  }

 protected:
  bool CopiesAfterBase() const override { return true; }
  void Stream(FieldStream& s) override {
    // The order of these calls is the layout of the record, so swapping them would misread saved
    // scenes.
    s.F32(f.radius);
    s.Bool(f.inverse);
  }
  int Animated(AnimatedField*) override { return 0; }
  // The fit buttons have no storage and yield null here; StoreItem deals with them before the base
  // class is asked.
  void* ItemField(int id) override {
    switch (id) {
      case kItemRadius: return &f.radius;
      case kItemInverse: return &f.inverse;
    }
    return nullptr;
  }
  void DrawGlyph(Pen& pen) override {
    // Stippling is switched off again after the rings, so that it does not carry over into
    // whatever the pen draws next.
    pen.Stipple(true, 8, 0xAAAA);
    DrawSphereRings(f.radius);
    pen.Stipple(false, 8, 0xAAAA);
  }
};

DaemonDescriptor<KillSphereDaemon> sphere_descriptor(26, "~ Sphere", "Destruction sphere", 1, sphere_block,
                                                     {{kItemFitObject, "Fit to object", PIT_BUTTON},
                                                      {kItemFitScene, "Fit to scene", PIT_BUTTON},
                                                      {kItemRadius, "Radius", PIT_FLOAT},
                                                      {kItemInverse, "Inverse", PIT_BOOL}});

}  // namespace

Descriptor& KillVolumeDescriptor() { return volume_descriptor; }
Descriptor& KillSphereDescriptor() { return sphere_descriptor; }

}  // namespace cv::daemons
