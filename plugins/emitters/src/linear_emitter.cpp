// The Linear emitter: a segment along the node's local X axis that emits
// rows along the local -Y axis, or fills a sheet of a given height once at
// time 0.

#include <cmath>

#include "emitter_classes.h"
#include "emitter_frame.h"
#include "scene/simulation_options.h"

namespace cv::emitters {
namespace {

// Emits particles from a segment whose two world ends CalculaDependientes derives from the node's
// transform and Length. EmitLayer and EmitRandom use those ends for the continuous stream, while
// Fill spreads a sheet from them along the emission direction. Speed and Height compete: Change
// clears one when the other takes over, and a nonzero Height also makes the emission time 0. The
// panel reaches the node through LinearCallback, which passes each edit to Change.
enum LinearItem : int { kHeight = 412, kLength = 480, kSpeed = 432, kVRandom = 433, kHRandom = 114 };

ParamBlock linear_block;

class LinearEmitter : public ShapeEmitter {
 public:
  LinearEmitter() {
    position = Vector(0.0f, 1.0f, 0.0f);
    rotation = Vector(0.0f, 0.0f, 0.0f);
    UpdateStaticMatrix();
    Speed = 2.0f;
    CreateANI(this, &linear_block, kSpeed, &Speed);
  }

  void Display(GLView* view) override {
    BeginLocalDrawing(view);
    DrawSegment(Vector(length * 0.5f, 0.0f, 0.0f), Vector(length * -0.5f, 0.0f, 0.0f));
    DrawDirectionArrow();
    EndLocalDrawing();
  }

  void Save() override {
    Creador::Save();
    PutF32(length);
    PutF32(Speed);
    PutF32(v_random);
    PutF32(height);
    PutF32(h_random);
    SaveAnimation(&Speed);
  }

  void Load() override {
    Creador::Load();
    GetF32(length);
    GetF32(Speed);
    GetF32(v_random);
    GetF32(height);
    // Workspaces before version 19 hold no H random, so nothing may be read for it there;
    // otherwise the animation record that follows would be read from the wrong place.
    if (workspace_version >= 19) GetF32(h_random);
    LoadAnimation(&Speed);
  }

  // The transform has to be followed first, because the axes and both ends are taken from it. A
  // Length of 1 puts the ends at local x 0.5 and -0.5 before the matrix is applied.
  void CalculaDependientes() override {
    FollowTransform();
    axes = WorldAxes(*this);
    end_a = matrix * Vector(length / 2.0f, 0.0f, 0.0f);
    end_b = matrix * Vector(-length / 2.0f, 0.0f, 0.0f);
    UpdatePeriod();
    RefillAtTimeZero(height != 0.0f);
  }

  // The copy's Speed starts unanimated.
  Nodo* Clone() override { return CloneOf(*this); }
  void CopyMembersTo(LinearEmitter& copy) {
    copy.length = length;
    copy.Speed = Speed;
    copy.v_random = v_random;
    copy.h_random = h_random;
    copy.height = height;
  }

  void SetParameterBlock() override {
    // Ids and members are matched by position, so both arrays must keep the same order and length.
    const int ids[] = {kHeight, kLength, kSpeed, kVRandom, kHRandom};
    void* const members[] = {&height, &length, &Speed, &v_random, &h_random};
    BindItems(linear_block, ids, members, 5);
  }

  float DameTiempoMaximo() override { return height != 0.0f ? 0.0f : ShapeEmitter::DameTiempoMaximo(); }
  float DameVolumen() override { return height; }

  bool Change(int id, const void* value) {
    switch (id) {
      case kSpeed:
        Speed = FloatValue(value);
        UpdatePeriod();
        // The sheet gives way only when the new speed yields a positive period; a Speed that
        // yields none leaves Height as it is.
        if (period > 0.0f && height > 0.0f) {
          height = 0.0f;
          fluid->Regenera();
        }
        break;
      case kHeight:
        height = FloatValue(value);
        period = 0.0f;
        Speed = 0.0f;
        fluid->Regenera();
        break;
      case kLength:
        length = FloatValue(value);
        fluid->Regenera();
        break;
      case kVRandom: v_random = FloatValue(value); break;
      case kHRandom: h_random = FloatValue(value); break;
      default: break;
    }
    return true;
  }

 private:
  // The random draws and the fill spread V random over all three axes.
  Vector ScatteredVelocity() const {
    // The draws go into locals because C++ does not fix the order in which the operands of a sum
    // are evaluated; this way the same random sequence gives the same velocity.
    const float r1 = RandomSigned();
    const float r2 = RandomSigned();
    const float r3 = RandomSigned();
    return axes.direction * Speed + axes.direction * (v_random * r1) + axes.z * (v_random * r2) +
           axes.x * (v_random * r3);
  }

  void EmitLayer() override { EmitAlongSegment(fluid, end_a, end_b, axes.direction, Speed, v_random, h_random, false); }

  void EmitRandom() override {
    const float u = RandomUnit();
    fluid->CreaParticula(end_a + (end_b - end_a) * u, ScatteredVelocity());
  }

  void Fill() override {
    const float spacing = fluid->spacing;
    const Vector span = end_b - end_a;
    const Span n = SpanOf(*fluid, span.Modulo() / static_cast<double>(spacing));
    const Span m = SpanOf(*fluid, height / static_cast<double>(spacing));
    // A Height too small for a single layer creates nothing.
    if (m.count < 1) return;
    const float fm = m.Divisor();
    for (int i = 0; i < n.count; ++i)
      for (int k = 0; k < m.count; ++k) {
        if (!HasRoom(*fluid)) {
          ReportMaximumReached();
          return;
        }
        // Column i is a fraction of the segment and layer k a fraction of Height: with a Height of
        // 2 and a divisor of 4, layer 1 lies 0.5 from the segment.
        const Vector p = end_a + span * n.Fraction(i) + axes.direction * (height * static_cast<float>(k) / fm);
        fluid->CreaParticula(p, ScatteredVelocity());
      }
  }

  float length = 1.0f;
  float v_random = 0.0f;
  float h_random = 0.0f;
  float height = 0.0f;
  Axes axes;
  Vector end_a, end_b;
};

const ItemDef kLinearItems[] = {
    FloatItem(kHeight, "Height"), FloatItem(kLength, "Length"),     FloatItem(kSpeed, "Speed"),
    FloatItem(kVRandom, "V random"), FloatItem(kHRandom, "H random"),
};

bool LinearCallback(int id, void* value, Nodo* node) {
  // Change reads the value for its items, so a null value has to stop here.
  if (!node || !value) return true;
  return static_cast<LinearEmitter*>(node)->Change(id, value);
}

EmitterDescriptor linear_descriptor(105, "Linear", "Linear shape", &linear_block, kLinearItems, 5, LinearCallback,
                                    MakeEmitter<LinearEmitter>);

}  // namespace

Descriptor* LinearDescriptor() { return &linear_descriptor; }

}  // namespace cv::emitters
