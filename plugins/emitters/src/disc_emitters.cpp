// The Circle emitter: a disc (or a ring) in the node's local XZ plane that
// emits along the local -Y axis, from its face or its rim, or fills a column
// once at time 0.

#include <cmath>

#include "emitter_classes.h"
#include "emitter_frame.h"
#include "scene/simulation_options.h"

namespace cv::emitters {
namespace {

enum CircleItem : int { kVolume = 412, kSpeed = 432, kVRandom = 433, kHRandom = 114, kRingRatio = 131, kSide = 486 };

ParamBlock circle_block;

class CircleEmitter : public ShapeEmitter {
 public:
  CircleEmitter() {
    position = Vector(0.0f, 1.0f, 0.0f);
    rotation = Vector(0.0f, 0.0f, 0.0f);
    Speed = 2.0f;
    CreateANI(this, &circle_block, kSpeed, &Speed);
    v_random = 0.0f;
    CreateANI(this, &circle_block, kVRandom, &v_random);
    h_random = 0.0f;
    CreateANI(this, &circle_block, kHRandom, &h_random);
  }

  void Display(GLView* view) override {
    BeginLocalDrawing(view);
    DrawEllipseXZ(Vector(0.0f, 0.0f, 0.0f), 0.5f, 0.5f);
    if (ring_ratio != 0.0f) DrawEllipseXZ(Vector(0.0f, 0.0f, 0.0f), 0.5f * ring_ratio, 0.5f * ring_ratio);
    DrawDirectionArrow();
    EndLocalDrawing();
  }

  void Save() override {
    Creador::Save();
    PutF32(Speed);
    PutF32(v_random);
    PutF32(h_random);
    PutF32(volume);
    PutI32(side);
    PutF32(ring_ratio);
    SaveAnimation(&Speed);
    SaveAnimation(&v_random);
    SaveAnimation(&h_random);
  }

  void Load() override {
    Creador::Load();
    GetF32(Speed);
    GetF32(v_random);
    GetF32(h_random);
    GetF32(volume);
    GetFlag32(side);
    if (workspace_version >= 62) GetF32(ring_ratio);
    LoadAnimation(&Speed);
    LoadAnimation(&v_random);
    LoadAnimation(&h_random);
  }

  void CalculaDependientes() override {
    if (!link) UpdateStaticMatrix();
    axes = WorldAxes(*this);
    layers = Redondea(volume / fluid->spacing);
    UpdatePeriod();
    if (volume != 0.0f && tbuzz == 0.0f) {
      fluid->RemoveALLParticles();
      Fill();
    }
  }

  Nodo* Clone() override {
    auto* copy = new (std::nothrow) CircleEmitter;
    if (!copy) return nullptr;
    copy->Speed = Speed;
    copy->v_random = v_random;
    copy->h_random = h_random;
    copy->volume = volume;
    copy->side = side;
    copy->ring_ratio = ring_ratio;
    CopyAnimation(&copy->Speed, &Speed);
    CopyAnimation(&copy->v_random, &v_random);
    CopyAnimation(&copy->h_random, &h_random);
    BaseCopy(copy, this);
    return copy;
  }

  void SetParameterBlock() override {
    const int ids[] = {kVolume, kSpeed, kVRandom, kHRandom, kSide, kRingRatio};
    void* const members[] = {&volume, &Speed, &v_random, &h_random, &side, &ring_ratio};
    BindItems(circle_block, ids, members, 6);
  }

  float DameTiempoMaximo() override { return volume != 0.0f ? 0.0f : period; }
  float DameVolumen() override { return volume; }

  bool Change(int id, const void* value) {
    switch (id) {
      case kSpeed:
        Speed = FloatValue(value);
        UpdatePeriod();
        if (period > 0.0f && volume > 0.0f) {
          volume = 0.0f;
          fluid->Regenera();
        }
        break;
      case kVRandom:
      case kHRandom:
        (id == kVRandom ? v_random : h_random) = FloatValue(value);
        if (volume != 0.0f) fluid->Regenera();
        break;
      case kSide:
        side = CheckValue(value);
        if (volume > 0.0f) {
          volume = 0.0f;
          UpdatePeriod();
        }
        break;
      case kVolume:
        volume = FloatValue(value);
        period = 0.0f;
        Speed = 0.0f;
        fluid->Regenera();
        break;
      case kRingRatio:
        ring_ratio = FloatValue(value);
        if (ring_ratio != 0.0f) fluid->Regenera();
        break;
      default: break;
    }
    return true;
  }

 private:
  Vector Velocity(const Vector& base) const { return base + VelocityTerms(axes, v_random, h_random); }

  // A point of the rim at angle t, from the node's world translation.
  Vector RimPoint(const Vector& T, float t) const {
    return T + axes.z * (scale.z * 0.5f * std::cos(t)) + axes.x * (scale.x * 0.5f * std::sin(t));
  }

  // Rings of growing radii; each ring turns by half a spacing of its points
  // against the previous one so that neighbouring rings interleave.
  // `first` ring radii start at (rx0, rz0). False when the fill met the
  // maximum (only checked when `fill` is set).
  bool EmitRings(const Vector& centre, float rx0, float rz0, int last_ring, bool fill) {
    const float spacing = fluid->spacing;
    float offset = 0.0f;
    for (int j = 0; j <= last_ring; ++j) {
      if (fill && !HasRoom(*fluid)) {
        ReportMaximumReached();
        return false;
      }
      const float rz = rz0 + static_cast<float>(j) * spacing;
      const float rx = rx0 + static_cast<float>(j) * spacing * scale.x / scale.z;
      int m = static_cast<int>(kPi * (rz + rx) / spacing);
      if (m < 1) m = 1;
      for (int k = 0; k < m; ++k) {
        const float t = kTwoPi * static_cast<float>(k) / static_cast<float>(m) + offset;
        const Vector p = centre + axes.x * (rx * std::sin(t)) + axes.z * (rz * std::cos(t));
        fluid->CreaParticula(p, Velocity(axes.direction * Speed));
      }
      offset = kPi / static_cast<float>(m);
    }
    return true;
  }

  void EmitLayer() override {
    const Vector T = matrix.GetTranslation();
    const float spacing = fluid->spacing;
    if (!side) {
      const int n = static_cast<int>((1.0f - ring_ratio) / spacing * scale.z * 0.5f);
      EmitRings(T, ring_ratio * scale.x * 0.5f, ring_ratio * scale.z * 0.5f, n, false);
      return;
    }
    const int m = static_cast<int>(kPi * (scale.z + scale.x) / spacing);
    for (int k = 0; k < m && HasRoom(*fluid); ++k) {
      const Vector p = RimPoint(T, kTwoPi * static_cast<float>(k) / static_cast<float>(m));
      fluid->CreaParticula(p, Velocity(Normaliza(p - T) * Speed));
    }
  }

  void EmitRandom() override {
    const Vector T = matrix.GetTranslation();
    if (side) {
      const Vector p = RimPoint(T, RandomUnit() * kTwoPi);
      fluid->CreaParticula(p, Velocity(Normaliza(p - T) * Speed));
      return;
    }
    const float u1 = RandomUnit();
    const float u2 = RandomUnit();
    const Vector d = axes.x * (scale.x * (u1 - 0.5f)) + axes.z * (scale.z * (u2 - 0.5f));
    const float ex = 2.0f * (d * axes.x) / scale.x;
    const float ez = 2.0f * (d * axes.z) / scale.z;
    const float e = ex * ex + ez * ez;
    if (ring_ratio * ring_ratio <= e && e <= 1.0f) fluid->CreaParticula(T + d, Velocity(axes.direction * Speed));
  }

  void Fill() {
    const float spacing = fluid->spacing;
    const int last_ring = static_cast<int>(scale.z / spacing * 0.5f);
    for (int layer = 0; layer < layers; ++layer) {
      const Vector centre = position + axes.direction * (static_cast<float>(layer) * spacing);
      if (!EmitRings(centre, 0.0f, 0.0f, last_ring, true)) return;
    }
  }

  float v_random = 0.0f;
  float h_random = 0.0f;
  int32_t side = 0;
  float volume = 0.0f;
  float ring_ratio = 0.0f;
  Axes axes;
  int32_t layers = 0;
};

const ItemSpec kCircleItems[] = {
    FloatItem(kVolume, "Volume"),     FloatItem(kSpeed, "Speed"),
    FloatItem(kVRandom, "V random"),  FloatItem(kHRandom, "H random"),
    {kRingRatio, "Ring ratio", PIT_FLOAT, 0.0f, 1.0f, 0.01f}, CheckItem(kSide, "Side emission"),
};

bool CircleCallback(int id, void* value, Nodo* node) {
  if (!node || !value) return true;
  return static_cast<CircleEmitter*>(node)->Change(id, value);
}

EmitterDescriptor circle_descriptor(103, "Circle", "Circle shape", &circle_block, kCircleItems, 6, CircleCallback,
                                    MakeEmitter<CircleEmitter>);

}  // namespace

Descriptor* CircleDescriptor() { return &circle_descriptor; }

}  // namespace cv::emitters
