// Layered Vortex: a vortex whose axis is cut into a stack of layers, each
// with its own strength, type, radius and bound, so that the swirl can change
// direction and strength with height.

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "daemon_classes.h"
#include "daemon_frame.h"
#include "glyph.h"
#include "scene/anifloat.h"
#include "host/host.h"

namespace cv::daemons {
namespace {

// Swirls particles round the node's Y axis, with the push depending on how high up the axis a
// particle is. Affect splits a particle's offset into height and distance from the axis, LayerAt
// finds the layer by height, and Magnitude turns the distance into a push. The layers stand on one
// another from f.offset upwards, so changing one width moves those above it. The settings page
// edits one layer at a time, chosen by f.current, which must index an existing layer. The stack
// changes through AddLayer and RemoveTopLayer, which keep the strength curves and the shown count
// in step with it.
constexpr int kItemLayers = 168;
constexpr int kItemOffset = 170;
constexpr int kItemCurrent = 1013;
constexpr int kItemType = 102;
constexpr int kItemStrength = 167;
constexpr int kItemRadius = 209;
constexpr int kItemWidth = 169;
constexpr int kItemBounded = 455;
constexpr int kItemBoundary = 210;

constexpr int32_t kClassic = 0;
constexpr int32_t kComplex = 1;
// More layers than anyone stacks by hand: a damaged record.
constexpr int32_t kMaxLayers = 100000;

ItemList* TypeList() {
  // Static storage keeps the returned pointer valid, and building it on the first call makes it
  // ready for the descriptor, which is itself a global.
  static ItemList list[] = {{"Classic", kClassic}, {"Complex", kComplex}, {"", 0}};
  return list;
}

// Each layer lives at a fixed address, so that its animated strength stays
// bound to it however the stack grows or shrinks.
struct Layer {
  // The sign gives the direction of the swirl, and zero gives no push.
  float strength = 1.0f;
  // Used by the complex type alone: the distance from the axis at which the push peaks.
  float radius = 1.0f;
  float boundary = 1.0f;
  // The layer's extent along the axis, not across it.
  float width = 1.0f;
  int32_t type = kClassic;
  bool bounded = false;
};

struct LayeredFields {
  int32_t current = 0;
  // Height of the bottom of the stack along the axis. At -1, the two starting layers of width 1
  // cover -1 to 1, centred on the node.
  float offset = -1.0f;
  int32_t affect = kAffectForce;
};

ParamBlock layered_block;

class LayeredVortexDaemon : public FieldsDaemon<LayeredFields> {
 public:
  LayeredVortexDaemon()
      : FieldsDaemon(LayeredVortexDescriptor(), layered_block, kLinksObjectsAndEmitters, Dependents::Static) {
    // Two layers of opposite strength, so that a new daemon swirls one way below its origin and
    // the other way above.
    AddLayer().strength = 1.0f;
    AddLayer().strength = -1.0f;
    ResetTransform(true);
  }
  // Goes through RemoveTopLayer so that each strength curve is removed while the float it is bound
  // to still exists.
  ~LayeredVortexDaemon() override {
    while (!layers_.empty()) RemoveTopLayer();
  }

  int32_t Count() const { return static_cast<int32_t>(layers_.size()); }

  void Affect(Fluido* fluid) override {
    const Vector axis = TransformaEje(world, Vector(0, 1, 0));
    const Vector origin = world.GetTranslation();
    ForEachParticle(fluid, [&](Particula& p) {
      const Vector r = p.position - origin;
      // For a unit axis, the length of this product is the distance from the axis and its
      // direction is that of the swirl. With r = (2, 3, 0) and the Y axis, the height is 3 and the
      // distance 2.
      Vector c = CrossProduct(r, axis);
      const float h = axis * r;
      const float d = c.Modulo();
      const Layer* layer = LayerAt(h);
      if (!layer) return;
      if (layer->bounded && d > layer->boundary) return;
      const float s = Magnitude(*layer, d);
      // On the axis itself the product is zero and has no direction; left undivided, it gives a
      // zero push instead of a division by zero.
      if (d > 0.0f) c = c * (1.0f / d);
      Push(p, c * s, f.affect);
    });
  }

  void SetParameterBlock() override {
    Daemon::SetParameterBlock();
    // The items below point into the layer that is current now, so the block has to be filled
    // again once f.current or the stack changes.
    Layer& l = *layers_[f.current];
    block_.SetItem(kItemAffect, &f.affect, true);
    block_.SetItem(kItemLayers, &layer_count_, true);
    block_.SetItem(kItemOffset, &f.offset, true);
    block_.SetItem(kItemCurrent, &f.current, true);
    block_.SetItem(kItemType, &l.type, true);
    block_.SetItem(kItemStrength, &l.strength, true);
    block_.SetItem(kItemRadius, &l.radius, l.type == kComplex);
    block_.SetItem(kItemWidth, &l.width, true);
    block_.SetItem(kItemBounded, &l.bounded, true);
    block_.SetItem(kItemBoundary, &l.boundary, l.bounded);
  }

  void StoreItem(int id, const void* value) override {
    if (!value) return;
    // Resize may destroy this layer, so the layer count case must not touch l after calling it.
    Layer& l = *layers_[f.current];
    switch (id) {
      case kItemAffect: std::memcpy(&f.affect, value, 4); break;
      case kItemOffset: std::memcpy(&f.offset, value, 4); break;
      case kItemLayers: {
        int32_t m = 0;
        std::memcpy(&m, value, 4);
        Resize(m);
        break;
      }
      case kItemCurrent: {
        int32_t c = 0;
        std::memcpy(&c, value, 4);
        // Stepping past either end wraps round: with three layers, -1 selects layer 2 and 3
        // selects layer 0.
        f.current = c < 0 ? Count() - 1 : (c >= Count() ? 0 : c);
        break;
      }
      case kItemType: std::memcpy(&l.type, value, 4); break;
      case kItemStrength: std::memcpy(&l.strength, value, 4); break;
      case kItemRadius: std::memcpy(&l.radius, value, 4); break;
      case kItemWidth: std::memcpy(&l.width, value, 4); break;
      case kItemBounded: l.bounded = *static_cast<const uint8_t*>(value) != 0; break;
      case kItemBoundary: std::memcpy(&l.boundary, value, 4); break;
    }
  }

 protected:
  void CopyFields(const ForceDaemon& source) override {
    const auto& s = static_cast<const LayeredVortexDaemon&>(source);
    Resize(s.Count(), false);
    // Copies the values into this daemon's own layers, whose addresses and curve bindings stay as
    // they are.
    for (int32_t i = 0; i < Count(); ++i) *layers_[i] = *s.layers_[i];
    // Comes after Resize, which may lower f.current to suit the old selection; the source's
    // selection belongs to the count just taken over.
    f = s.f;
  }

  void Stream(FieldStream& s) override {
    int32_t n = Count();
    s.I32(n);
    s.I32(f.current);
    s.F32(f.offset);
    s.I32(f.affect);
    if (!s.ok()) return;
    if (!s.Saving()) {
      if (n < 1 || n > kMaxLayers) return;
      // The layers must exist before the loops below, which read one value into each of them.
      Resize(n, false);
    }
    // The record is stored by property, not by layer: two layers give width 0, width 1, type 0,
    // type 1 and so on. The order of these loops is the file layout.
    for (auto& l : layers_) s.F32(l->width);
    for (auto& l : layers_) s.I32(l->type);
    for (auto& l : layers_) s.Bool(l->bounded);
    for (auto& l : layers_) s.F32(l->strength);
    for (auto& l : layers_) s.F32(l->radius);
    for (auto& l : layers_) s.F32(l->boundary);
    if (f.current < 0 || f.current >= Count()) f.current = 0;
  }
  // The strengths vary in number, so AddLayer registers them one by one and Tail stores their
  // curves.
  int Animated(AnimatedField*) override { return 0; }
  // The curves of the layers' strengths follow the record, one for each
  // layer in layer order.
  bool HasTail() const override { return true; }
  // When loading, Stream must already have set the layer count, because this reads one curve for
  // each layer present.
  void Tail(FieldStream& s) override {
    for (auto& l : layers_) {
      ANIFloat* a = FindANI(&l->strength);
      if (!a || !s.ok()) return;
      if (s.Saving())
        a->Save();
      else if (!a->Load())
        s.Fail();
    }
  }
  void* ItemField(int) override { return nullptr; }

  void ListStoredNumbers(cv::StoredNumbers& list) override {
    FieldsDaemon::ListStoredNumbers(list);
    list.Add("Offset", &f.offset);
    for (std::size_t i = 0; i < layers_.size(); ++i) {
      const Layer& l = *layers_[i];
      list.AddElement("Width", i, &l.width);
      list.AddElement("Strength", i, &l.strength);
      list.AddElement("Radius", i, &l.radius);
      list.AddElement("Boundary", i, &l.boundary);
    }
  }

  void DrawGlyph(Pen& pen) override {
    const Layer& cur = *layers_[f.current];
    float top = f.offset;
    // The sum includes the current layer, so it ends at that layer's top and half a width less is
    // its middle. With offset -1, widths 1 and 1 and layer 1 current, top is 1 and y is 0.5.
    for (int32_t i = 0; i <= f.current; ++i) top += layers_[i]->width;
    const float y = top - cur.width / 2.0f;
    for (float start : {0.0f, 3.1415927f}) {
      pen.BeginLineStrip();
      for (float a = start; a <= start + 1.5707964f; a += 0.2f) pen.Vertex(0.2f * std::sin(a), y, 0.2f * std::cos(a));
      pen.End();
    }
    if (cur.bounded) DrawEllipseXZ(Vector(0, y, 0), cur.boundary, cur.boundary);
    if (cur.type == kComplex) {
      pen.Stipple(true, 8, 0xAAAA);
      pen.BeginLineStrip();
      // The step is a full turn divided by 29, so the last of the 30 points falls on the first and
      // closes the ring.
      for (int k = 0; k < 30; ++k)
        pen.Vertex(cur.radius * std::sin(k * 0.21666157f), y, cur.radius * std::cos(k * 0.21666157f));
      pen.End();
      pen.Stipple(false, 8, 0xAAAA);
    }
    // A point on the axis at every layer border, from the offset to the top.
    pen.PointSize(5.0f);
    pen.Begin(PenShape::Points);
    float border = f.offset;
    pen.Vertex(0, border, 0);
    for (const auto& l : layers_) {
      border += l->width;
      pen.Vertex(0, border, 0);
    }
    pen.End();
    pen.PointSize(1.0f);
    pen.BeginLines();
    // The arrowheads sit at the x ends of the two arcs for a positive strength and at the z ends
    // for a negative one, which shows the direction of the swirl.
    if (cur.strength > 0.0f) {
      const float ticks[8][3] = {{0.2f, y, 0},   {0.25f, y, 0.05f},   {0.2f, y, 0},   {0.15f, y, 0.05f},
                                 {-0.2f, y, 0},  {-0.25f, y, -0.05f}, {-0.2f, y, 0},  {-0.15f, y, -0.05f}};
      for (const auto& v : ticks) pen.Vertex(v[0], v[1], v[2]);
    } else if (cur.strength < 0.0f) {
      const float ticks[8][3] = {{0, y, 0.2f},  {0.05f, y, 0.25f},   {0, y, 0.2f},  {0.05f, y, 0.15f},
                                 {0, y, -0.2f}, {-0.05f, y, -0.25f}, {0, y, -0.2f}, {-0.05f, y, -0.15f}};
      for (const auto& v : ticks) pen.Vertex(v[0], v[1], v[2]);
    }
    pen.Vertex(0, y + 0.5f, 0);
    pen.Vertex(0, y - 0.5f, 0);
    pen.End();
  }

 private:
  Layer& AddLayer() {
    layers_.push_back(std::make_unique<Layer>());
    Layer& l = *layers_.back();
    Animate(kItemStrength, &l.strength);
    // The page's strength item stores into the layer it shows: each
    // layer's curve drives its own layer, whichever layer is shown.
    if (ANIFloat* a = FindANI(&l.strength)) a->writes_own_variable = true;
    layer_count_ = Count();
    return l;
  }
  void RemoveTopLayer() {
    // The curve is bound to the layer's address, so it has to go before the layer is freed.
    if (ANIFloat* a = FindANI(&layers_.back()->strength)) RemANI(a);
    layers_.pop_back();
    layer_count_ = Count();
  }

  // Lowering the count loses the upper layers: the user is asked first
  // (not when a record or a copy sets the count).
  void Resize(int32_t m, bool ask = true) {
    // At least one layer must remain, since other methods index layers_[f.current] without a
    // check.
    if (m == Count() || m < 1 || m > kMaxLayers) return;
    if (m < Count() && ask) {
      const int answer = CVMessageBox("Warning this will cause some lose of data in the upper layers\n Do you wish to continue?",
                                      "Corvane", kIconQuestion | kButtonsYesNo);
      if (answer != kAnswerYes) return;
    }
    while (Count() > m) RemoveTopLayer();
    while (Count() < m) AddLayer();
    // Keeps the selection on a layer that still exists: going from 5 layers to 2 with layer 4
    // current selects layer 1.
    if (f.current >= m) f.current = m - 1;
  }

  const Layer* LayerAt(float h) const {
    float e = f.offset;
    for (const auto& l : layers_) {
      // Both ends are open, so a height exactly on a border, below the stack or above it finds no
      // layer and Affect gives no push.
      if (e < h && h < e + l->width) return l.get();
      e += l->width;
    }
    return nullptr;
  }

  static float Magnitude(const Layer& l, float d) {
    // Zero-sized radii and bounds give no push at the axis instead of 0/0.
    const float falloff = l.boundary > 0.0f ? 1.0f - d / l.boundary : 0.0f;
    if (l.type == kComplex) {
      // The push rises evenly up to the radius and fades beyond it, both parts meeting at full
      // strength. With strength 2 and radius 4, distances 2, 4 and 5 give 1, 2 and 1.
      const float s = d > l.radius ? l.strength / (d + 1.0f - l.radius)
                                   : (l.radius > 0.0f ? l.strength * d / l.radius : 0.0f);
      return l.bounded ? s * falloff : s;
    }
    // A bounded layer falls evenly to zero at its boundary, and Affect has already dropped
    // particles beyond that. An unbounded one halves at distance 1 and fades on without an end.
    return l.bounded ? falloff * l.strength : l.strength / (d + 1.0f);
  }

  std::vector<std::unique_ptr<Layer>> layers_;
  int32_t layer_count_ = 0;  // the "Num layers" item shows it
};

DaemonDescriptor<LayeredVortexDaemon> layered_descriptor(
    17, "Layered Vortex",
    "This will add a rotation force as the vortex daemon, but here the force will change in direcction along the "
    "vortex axis.",
    1, layered_block,
    {{kItemAffect, "Affect", PIT_CHOICE, AffectList()},
     {kItemLayers, "Num layers", PIT_INT},
     {kItemOffset, "Offset", PIT_FLOAT},
     {kItemCurrent, "Current Layer", PIT_INT},
     {kItemType, "* Vortex type", PIT_CHOICE, TypeList()},
     {kItemStrength, "* Strength", PIT_FLOAT},
     {kItemRadius, "* Radius", PIT_FLOAT},
     {kItemWidth, "* Width", PIT_FLOAT},
     {kItemBounded, "* Bounded", PIT_BOOL},
     {kItemBoundary, "* Boundary", PIT_FLOAT}});

}  // namespace

Descriptor& LayeredVortexDescriptor() { return layered_descriptor; }

}  // namespace cv::daemons
