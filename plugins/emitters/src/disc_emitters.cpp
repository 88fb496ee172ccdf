// The Circle emitter: a disc (or a ring) in the node's local XZ plane that
// emits along the local -Y axis, from its face or its rim, or fills a column
// once at time 0.

#include <cmath>

#include "emitter_classes.h"
#include "emitter_frame.h"
#include "flat_emitter.h"
#include "scene/simulation_options.h"

namespace cv::emitters {
namespace {

using namespace flat_items;
// Emits fluid particles from an ellipse whose diameters are the node's scale.x and scale.z.
// CalculaDependientes derives the world axes, the layer count and the period from the node and its
// fluid, and the emitting methods work from those values. The face and the filled column are both
// built by EmitRings from concentric rings, while side emission places points on the rim and sends
// them outwards. Parameter edits arrive through CircleCallback, which passes them to ChangeItem.
constexpr int kRingRatio = 131;

ParamBlock circle_block;

class CircleEmitter : public FlatEmitter {
 public:
  CircleEmitter() {
    StartFlat(circle_block, false);
  }

  void Display(GLView* view) override {
    BeginLocalDrawing(view);
    DrawEllipseXZ(Vector(0.0f, 0.0f, 0.0f), 0.5f, 0.5f);
    // The outline is in local units, where 0.5 is the rim. A ratio of 0 means a full disc, which
    // has no inner edge to show.
    if (ring_ratio != 0.0f) DrawEllipseXZ(Vector(0.0f, 0.0f, 0.0f), 0.5f * ring_ratio, 0.5f * ring_ratio);
    DrawDirectionArrow();
    EndLocalDrawing();
  }

  void Save() override {
    Creador::Save();
    SaveCommon();
    PutI32(side);
    PutF32(ring_ratio);
    SaveAnimations();
  }

  void Load() override {
    Creador::Load();
    LoadCommon();
    GetFlag32(side);
    // Older workspaces hold no ratio here. Reading one anyway would consume the bytes of the
    // animations that follow, so the member keeps its default of 0, a full disc.
    if (workspace_version >= 62) GetF32(ring_ratio);
    LoadAnimations();
  }

  void CalculaDependientes() override {
    FollowTransform();
    axes = WorldAxes(*this);
    layers = BoundedRound(*fluid, volume / static_cast<double>(fluid->spacing));
    UpdatePeriod();
    // The refill comes last because Fill reads the axes and layers set above.
    RefillAtTimeZero(volume != 0.0f);
  }

  Nodo* Clone() override { return CloneOf(*this); }
  void CopyMembersTo(CircleEmitter& copy) {
    CopyCommonTo(copy);
    copy.side = side;
    copy.ring_ratio = ring_ratio;
  }

  void SetParameterBlock() override {
    const int ids[] = {kVolume, kSpeed, kVRandom, kHRandom, kSide, kRingRatio};
    void* const members[] = {&volume, &Speed, &v_random, &h_random, &side, &ring_ratio};
    // Ids and addresses pair up by position and the addresses carry no type, so both arrays must
    // keep the same order and length.
    BindItems(circle_block, ids, members, 6);
  }

  bool ChangeItem(int id, const void* value) {
    if (id != kRingRatio) return Change(id, value, false);
    ring_ratio = FloatValue(value);
    if (ring_ratio != 0.0f) fluid->Regenera();
    return true;
  }

 private:
  // A point of the rim at angle t, from the node's world translation.
  Vector RimPoint(const Vector& T, float t) const {
    return T + axes.z * (scale.z * 0.5f * std::cos(t)) + axes.x * (scale.x * 0.5f * std::sin(t));
  }

  // Rings of growing radii, the first with radii (rx0, rz0); each ring turns
  // by half the angle between its points against the previous one so that
  // neighbouring rings interleave. A full fluid ends the rings; with `fill`
  // the maximum is checked before each ring and reported; false when it was
  // met.
  bool EmitRings(const Vector& centre, float rx0, float rz0, int last_ring, bool fill) {
    const float spacing = fluid->spacing;
    float offset = 0.0f;
    for (int j = 0; j <= last_ring; ++j) {
      if (fill && !HasRoom(*fluid)) {
        ReportMaximumReached();
        return false;
      }
      const float rz = rz0 + static_cast<float>(j) * spacing;
      // rx grows in proportion to the scale, so each ring keeps the disc's shape: with scale.x 4
      // and scale.z 2, rx grows by two spacings while rz grows by one.
      const float rx = rx0 + static_cast<float>(j) * spacing * scale.x / scale.z;
      if (!HasRoom(*fluid)) return false;
      // Pi times the sum of the radii approximates an ellipse's perimeter and is exact for a
      // circle. Dividing by the spacing sets the points about one spacing apart.
      Span m = SpanOf(*fluid, kPi * (rz + rx) / static_cast<double>(spacing));
      // A ring shorter than one spacing, such as the centre with both radii 0, becomes a single
      // particle, or none when the fluid's maximum is 0.
      if (m.span < 1.0) m = {1.0, std::min(1, fluid->max_particles)};
      for (int k = 0; k < m.count && HasRoom(*fluid); ++k) {
        const float t = kTwoPi * static_cast<float>(k) / m.Points() + offset;
        const Vector p = centre + axes.x * (rx * std::sin(t)) + axes.z * (rz * std::cos(t));
        fluid->CreaParticula(p, Velocity(axes.direction * Speed));
      }
      offset = kPi / m.Points();
    }
    return true;
  }

  void EmitLayer() override {
    const Vector T = matrix.GetTranslation();
    const float spacing = fluid->spacing;
    if (!side) {
      // Counts the spacings between the inner and outer edge along z. With scale.z 2, ratio 0.5
      // and spacing 0.25 that is 2 steps, and the inclusive loop makes three rings, at 0.5, 0.75
      // and 1.
      const int n = BoundedSteps(*fluid, (1.0f - ring_ratio) / static_cast<double>(spacing) * scale.z * 0.5);
      EmitRings(T, ring_ratio * scale.x * 0.5f, ring_ratio * scale.z * 0.5f, n, false);
      return;
    }
    const Span m = SpanOf(*fluid, kPi * (scale.z + scale.x) / static_cast<double>(spacing));
    for (int k = 0; k < m.count && HasRoom(*fluid); ++k) {
      const Vector p = RimPoint(T, kTwoPi * static_cast<float>(k) / m.Points());
      // Side emission leaves along the line from the centre through the rim point, not along
      // axes.direction.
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
    // The candidate comes from the enclosing rectangle, and e is its squared distance from the
    // centre with the rim at 1. A corner gives e = 2 and creates nothing; a ratio of 0.5 also
    // rejects e below 0.25. There is no second try, so some calls emit no particle.
    if (ring_ratio * ring_ratio <= e && e <= 1.0f) fluid->CreaParticula(T + d, Velocity(axes.direction * Speed));
  }

  void Fill() override {
    const float spacing = fluid->spacing;
    const int last_ring = BoundedSteps(*fluid, scale.z / static_cast<double>(spacing) * 0.5);
    for (int layer = 0; layer < layers; ++layer) {
      const Vector centre = position + axes.direction * (static_cast<float>(layer) * spacing);
      // Once the fluid is full, further layers would only report the maximum again.
      if (!EmitRings(centre, 0.0f, 0.0f, last_ring, true)) return;
    }
  }

  // Inner radius as a fraction of the outer one, from 0 to 1 in the item's range. At 1 only the
  // rim ring is left.
  float ring_ratio = 0.0f;
};

const ItemDef kCircleItems[] = {
    FloatItem(kVolume, "Volume"),     FloatItem(kSpeed, "Speed"),
    FloatItem(kVRandom, "V random"),  FloatItem(kHRandom, "H random"),
    {kRingRatio, "Ring ratio", PIT_FLOAT, 0.0f, 1.0f, 0.01f}, CheckItem(kSide, "Side emission"),
};

bool CircleCallback(int id, void* value, Nodo* node) {
  // ChangeItem reads the new value through the pointer, so a null one must stop here.
  if (!node || !value) return true;
  return static_cast<CircleEmitter*>(node)->ChangeItem(id, value);
}

EmitterDescriptor circle_descriptor(103, "Circle", "Circle shape", &circle_block, kCircleItems, 6, CircleCallback,
                                    MakeEmitter<CircleEmitter>);

}  // namespace

Descriptor* CircleDescriptor() { return &circle_descriptor; }

}  // namespace cv::emitters
