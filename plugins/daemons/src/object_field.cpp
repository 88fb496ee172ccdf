// Object field: pulls particles towards the vertices of an object that lie
// within a distance of them (pushes them away with a negative strength). The
// object is the daemon's parent link, so the daemon also follows it.

#include "daemon_classes.h"
#include "daemon_frame.h"
#include "objects/body.h"
#include "host/host.h"

namespace cv::daemons {
namespace {

// Affect sums, for each particle, the pulls of the vertices near it and hands the sum to Push with
// the chosen kind of effect. The vertices are read from the linked body in world coordinates on
// every call, and without such a body nothing is pushed. Strength, kind of effect and distance
// live in f, which the panel, the animation and the stored record reach through the overrides.
constexpr int kItemObject = 199;
constexpr int kItemStrength = 167;
constexpr int kItemDistance = 168;

struct ObjectFieldFields {
  float strength = 1.0f;
  int32_t affect = kAffectForce;
  float distance = 0.1f;
};

ParamBlock object_field_block;

class ObjectFieldDaemon : public FieldsDaemon<ObjectFieldFields> {
 public:
  ObjectFieldDaemon()
      : FieldsDaemon(ObjectFieldDescriptor(), object_field_block, kLinksObjectsAndEmitters, Dependents::Keep) {
    Animate(kItemStrength, &f.strength);
    Animate(kItemDistance, &f.distance);
    UpdateStaticMatrix();
  }

  void SetParameterBlock() override {
    Daemon::SetParameterBlock();
    block_.SetItem(kItemAffect, &f.affect, true);
    block_.SetItem(kItemObject, link ? link->name : nullptr, true);
    block_.SetItem(kItemStrength, &f.strength, true);
    block_.SetItem(kItemDistance, &f.distance, true);
  }

  void StoreItem(int id, const void* value) override {
    // The object is the link itself rather than a field of f, so the value passed in is not read
    // and the picker's answer replaces the link.
    if (id == kItemObject)
      link = OpenSelectNodoWindow(nullptr, link, NT_OBJECT);
    else
      FieldsDaemon::StoreItem(id, value);
  }

  void Affect(Fluido* fluid) override {
    const Body* object = Object();
    if (!fluid || !object || !object->vertices) return;
    for (Particula* p = fluid->First(); p; p = p->next) {
      Vector a;
      for (int k = 0; k < object->nv; ++k) {
        const Vector d = object->vertices[k].world - p->position;
        const float length = d.Modulo();
        if (length > f.distance) continue;
        const float r = length + 1.0f;
        // d is not normalised, so the pull is strength * length / (length + 1)^2: zero on the
        // vertex itself and, for strength 1 at length 0.1, 0.1 / 1.21 or about 0.083. The pulls
        // add up without averaging, so a denser mesh acts more strongly.
        a = a + d * (f.strength / (r * r));
      }
      Push(*p, a, f.affect);
    }
  }

 protected:
  bool Clonable() const override { return false; }
  // The order of these calls is the layout of the record; moving a field would misread scenes
  // already saved.
  void Stream(FieldStream& s) override {
    s.F32(f.strength);
    s.I32(f.affect);
    s.F32(f.distance);
  }
  // Lists the same two fields that the constructor passes to Animate.
  int Animated(AnimatedField* out) override {
    out[0] = {&f.strength};
    out[1] = {&f.distance};
    return 2;
  }
  void* ItemField(int id) override {
    switch (id) {
      case kItemAffect: return &f.affect;
      case kItemStrength: return &f.strength;
      case kItemDistance: return &f.distance;
    }
    return nullptr;
  }

 private:
  // The parent link when it is an object.
  const Body* Object() const { return link && link->type == NT_OBJECT ? static_cast<const Body*>(link) : nullptr; }
};

DaemonDescriptor<ObjectFieldDaemon> descriptor(16, "Object field",
                                               "This will add an attraction / repulsion force from the object's faces / vertices",
                                               1, object_field_block,
                                               {{kItemAffect, "Affect", PIT_CHOICE, AffectList()},
                                                {kItemObject, "Object", PIT_PICKER},
                                                {kItemStrength, "Strength", PIT_FLOAT},
                                                {kItemDistance, "Distance", PIT_FLOAT}});

}  // namespace

Descriptor& ObjectFieldDescriptor() { return descriptor; }

}  // namespace cv::daemons
