// Measure utility: the surface, enclosed volume and bounding-box volume of
// one object, shown in metric, American or Japanese units. Scene units
// count as metres.

#include <cmath>
#include <cstdio>

#include "objects/body.h"
#include "host/host.h"
#include "tool_frame.h"

namespace cv::tools {
namespace {

// Sums the face areas and signed face volumes of a picked body and multiplies out the sides of its
// bounding box. DoIt stores the three results in metric units, and SetParameterBlock converts and
// formats them, so the stored figures do not depend on the chosen units. The figures are a
// snapshot: picking a source, refreshing or changing the units measures again, and the callback
// then rebinds the panel to show the new texts.
enum Item : int {
  kItemSurface = 110,
  kItemVolume = 111,
  kItemRefresh = 112,
  kItemBoxVolume = 113,
  kItemUnits = 114,
};

struct UnitSystem {
  const char* area_unit;
  float area_factor;  // per square metre
  const char* volume_unit;
  float volume_factor;  // per cubic metre
};

// The position in this table is the choice value less one, so its order must match unit_list:
// value 2 reads index 1, the American row.
constexpr UnitSystem kUnitSystems[] = {
    {"m^2", 1.0f, "l", 1000.0f},         // 1 Metric
    {"ft^2", 10.764961f, "gal", 264.2f},  // 2 American
    {"tsubo", 0.3025f, "sho", 554.4f},    // 3 Japanese
};

// Values outside the table, such as 0 or 4, give null, and the caller then leaves the three result
// texts as they were.
const UnitSystem* UnitSystemOf(int32_t units) {
  constexpr int32_t count = sizeof kUnitSystems / sizeof kUnitSystems[0];
  return units >= 1 && units <= count ? &kUnitSystems[units - 1] : nullptr;
}

ItemList unit_list[] = {{"Metric", 1}, {"American", 2}, {"Japanese", 3}, {"", 0}};

ParamBlock block;

class MeasureTool : public BlockTool {
 public:
  MeasureTool() : BlockTool(block) {}

  void SetParameterBlock() override {
    block.SetItem(kItemSelectSource, source_.ShownName(), true);
    block.SetItem(kItemUnits, &units_, true);
    const UnitSystem* u = UnitSystemOf(units_);
    if (!u) return;
    Show(kItemSurface, surface_text_, surface_ * u->area_factor, u->area_unit);
    Show(kItemVolume, volume_text_, volume_ * u->volume_factor, u->volume_unit);
    Show(kItemBoxVolume, box_text_, box_volume_ * u->volume_factor, u->volume_unit);
  }

  void DoIt() override {
    // The cast relies on source_ accepting NT_OBJECT alone; widening that mask would let other
    // node types through to it.
    Body* body = static_cast<Body*>(source_.Get());
    if (!body) {
      CVMessage("Measure Tool: a source Object must be selected");
      // Clears the figures so that the panel does not go on showing those of an earlier object.
      surface_ = volume_ = box_volume_ = 0.0f;
      return;
    }

    surface_ = 0.0f;
    for (int i = 0; i < body->nf; ++i) surface_ = static_cast<float>(surface_ + body->faces[i].area);

    // The sides are tested one by one because two negative sides would multiply to a positive
    // volume.
    const Vector size = body->bbox_max.world - body->bbox_min.world;
    // A box that holds no vertex is stored inside out; it encloses nothing.
    const bool empty_box = size.x < 0.0f || size.y < 0.0f || size.z < 0.0f;
    box_volume_ = empty_box ? 0.0f : size.z * size.y * size.x;

    // Each face spans a tetrahedron with the origin, counted positive when
    // the face looks away from the origin, so the sum is the enclosed
    // volume wherever the object lies.
    volume_ = 0.0f;
    // Example: a unit cube with x from 2 to 3 and y and z from 0 to 1. The face at x = 3 adds 1,
    // the one at x = 2 takes away 2/3, those at y = 1 and z = 1 add 1/3 each, and the two through
    // the origin add 0, which leaves 1.
    for (int i = 0; i < body->nf; ++i) {
      const Face& f = body->faces[i];
      const Vector& a = f.v[0]->world;
      const Vector& b = f.v[1]->world;
      const Vector& c = f.v[2]->world;
      const float side = f.normal * f.centroid < 0.0f ? -1.0f : 1.0f;
      // One sixth of the triple product is the tetrahedron's volume. Its sign depends on the
      // vertex order, so the absolute value is taken and side alone decides the sign.
      const float t = ((a ^ b) * c) * 0.16666667f;
      volume_ += side * std::fabs(t);
    }
  }

  void Change(int id, const void* value) {
    switch (id) {
      case kItemSelectSource:
        source_.Pick();
        DoIt();
        break;
      case kItemRefresh: DoIt(); break;
      case kItemUnits:
        units_ = IntValue(value, units_);
        DoIt();
        break;
    }
  }

 private:
  // The block keeps a pointer to the text, so the buffer must be a member and not a local. Taking
  // the array by reference lets sizeof give its full 64 bytes.
  void Show(int id, char (&text)[64], float value, const char* unit) {
    std::snprintf(text, sizeof text, "%.2f %s", static_cast<double>(value), unit);
    block.SetItem(id, text, true);
  }

  SourceRef source_{NT_OBJECT};
  float surface_ = 0.0f;
  float volume_ = 0.0f;
  float box_volume_ = 0.0f;
  int32_t units_ = 1;
  char surface_text_[64] = {};
  char volume_text_[64] = {};
  char box_text_[64] = {};
};

bool MeasureCallback(int id, void* value, Nodo*) {
  return ChangeCurrentTool<MeasureTool>(MeasureDescriptor(), id, value);
}

ToolDescriptor<MeasureTool> descriptor = [] {
  block.AddItem(kItemSelectSource, "Select source", PIT_PICKER, kAnyMin, kAnyMax, 0.1f);
  block.AddItem(kItemUnits, "Units System", PIT_CHOICE, unit_list);
  block.AddItem(kItemSurface, "Surface", PIT_PICKER, kAnyMin, kAnyMax, 0.1f);
  block.AddItem(kItemVolume, "Volumen", PIT_PICKER, kAnyMin, kAnyMax, 0.1f);
  block.AddItem(kItemBoxVolume, "Vol BBox", PIT_PICKER, kAnyMin, kAnyMax, 0.1f);
  block.AddItem(kItemRefresh, "Refresh values", PIT_BUTTON, kAnyMin, kAnyMax, 0.1f);
  return ToolDescriptor<MeasureTool>(1002, "Measure utility", "Measure Utility for object surface, volume etc..",
                                     block, MeasureCallback);
}();

}  // namespace

Descriptor& MeasureDescriptor() { return descriptor; }

}  // namespace cv::tools
