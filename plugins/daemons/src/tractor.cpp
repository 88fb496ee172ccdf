// Tractor: a rectangular plane that pushes the particles over or under it
// along its normal, with a strength blended between four corner values and
// weakening with the distance from the plane.

#include <cmath>

#include "daemon_classes.h"
#include "daemon_frame.h"
#include "glyph.h"

namespace cv::daemons {
namespace {

constexpr int kItemF1 = 1014;  // 1014 to 1017: F1 to F4

struct TractorFields {
  float corner[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // (-x,-z) (+x,-z) (-x,+z) (+x,+z)
  int32_t affect = kAffectForce;
  Vector axis_x = Vector(1, 0, 0);
  Vector axis_y = Vector(0, 1, 0);
  Vector axis_z = Vector(0, 0, 1);
};

ParamBlock tractor_block;

class TractorDaemon : public FieldsDaemon<TractorFields> {
 public:
  TractorDaemon() : FieldsDaemon(TractorDescriptor(), tractor_block, kLinksObjectsAndEmitters, Dependents::Static) {
    position = Vector();
    rotation = Vector();
    scale.x = 2.0f;
    scale.z = 2.0f;
    for (int i = 0; i < 4; ++i) Animate(kItemF1 + i, &f.corner[i]);
    UpdateStaticMatrix();
  }

  // The corner values reach every particle over the plane's footprint as
  // accelerations, whatever the "Affect" choice says.
  void Affect(Fluido* fluid) override {
    const Vector o = position;
    const Vector y = TransformaEje(world, f.axis_y);
    const Vector x = TransformaEje(world, f.axis_x) / scale.x;
    const Vector z = TransformaEje(world, f.axis_z) / scale.z;
    const float* c = f.corner;
    ForEachParticle(fluid, [&](Particula& p) {
      const Vector r = p.position - o;
      const float e = r * y;
      const Vector b = r - y * e;
      const float u = b * x + 0.5f;
      const float w = b * z + 0.5f;
      if (!(u >= 0.0f && u <= 1.0f && w >= 0.0f && w <= 1.0f)) return;
      const float value = u * ((1.0f - w) * c[1] + w * c[3]) + (1.0f - u) * ((1.0f - w) * c[0] + w * c[2]);
      p.acceleration = p.acceleration - y * (value / (std::fabs(e) + 1.0f));
    });
  }

 protected:
  void CopyFields(const ForceDaemon& source) override {
    const TractorFields& s = static_cast<const TractorDaemon&>(source).f;
    for (int i = 0; i < 4; ++i) f.corner[i] = s.corner[i];
  }
  void Stream(FieldStream& s) override {
    for (float& v : f.corner) s.F32(v);
  }
  // The "Affect" choice and the plane's axes follow the record.
  bool HasTail() const override { return true; }
  void Tail(FieldStream& s) override {
    s.I32(f.affect);
    s.Vec(f.axis_x);
    s.Vec(f.axis_y);
    s.Vec(f.axis_z);
  }
  void ListStoredNumbers(cv::StoredNumbers& list) override {
    FieldsDaemon::ListStoredNumbers(list);
    list.Add("Plane X axis", &f.axis_x);
    list.Add("Plane Y axis", &f.axis_y);
    list.Add("Plane Z axis", &f.axis_z);
  }
  int Animated(AnimatedField* out) override {
    for (int i = 0; i < 4; ++i) out[i] = {&f.corner[i]};
    return 4;
  }
  void* ItemField(int id) override {
    if (id == kItemAffect) return &f.affect;
    if (id >= kItemF1 && id < kItemF1 + 4) return &f.corner[id - kItemF1];
    return nullptr;
  }
  // The node scale acts on the drawn plane twice: once in the matrix, once
  // in the corners.
  void DrawGlyph(Pen&) override {
    const float x = scale.x / 2.0f, z = scale.z / 2.0f;
    const float rectangle[5][3] = {{-x, 0, -z}, {x, 0, -z}, {x, 0, z}, {-x, 0, z}, {-x, 0, -z}};
    DrawStrip(rectangle, 5);
    const float ends[4][3] = {{-x, -f.corner[0], -z}, {x, -f.corner[1], -z}, {x, -f.corner[3], z}, {-x, -f.corner[2], z}};
    for (int i = 0; i < 4; ++i) {
      DrawSegment(Vector(ends[i][0], 0.0f, ends[i][2]), Vector(ends[i][0], ends[i][1], ends[i][2]));
      DrawArrowHeadAt(ends[i][0], ends[i][1], ends[i][2]);
    }
  }
};

DaemonDescriptor<TractorDaemon> descriptor(20, "Tractor", "Tractor plane", 1, tractor_block,
                                           {{kItemAffect, "Affect", PIT_CHOICE, AffectList()},
                                            {1014, "F1", PIT_FLOAT},
                                            {1015, "F2", PIT_FLOAT},
                                            {1016, "F3", PIT_FLOAT},
                                            {1017, "F4", PIT_FLOAT}});

}  // namespace

Descriptor& TractorDescriptor() { return descriptor; }

}  // namespace cv::daemons
