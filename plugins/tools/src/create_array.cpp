// Create array: clones a daemon or an emitter on a rectangular grid whose
// rows follow the program axes AX, AY and AZ.

#include <cstdio>

#include "host/host.h"
#include "scene/descriptor.h"
#include "scene/nodo.h"
#include "tool_frame.h"
#include "host/run_guard.h"

namespace cv::tools {
namespace {

// Places copies of a picked daemon or emitter at regular steps from that node, driven by a panel
// of counts and distances. A static block and descriptor describe the class, while the tool object
// holds the values. A panel change reaches the callback, goes through Change to the matching
// field, and is followed by SetParameterBlock, which binds the items again. The create button
// leads to DoIt, which looks the source up afresh and checks the names left before it makes the
// first clone.
enum ArrayType : int32_t { kRectangular = 1, kCircular = 2 };

enum Item : int {
  kItemArrayType = 101,
  kItemCountX = 102,
  kItemCountY = 103,
  kItemCountZ = 104,
  kItemDistanceX = 105,
  kItemDistanceY = 106,
  kItemDistanceZ = 107,
  kItemCreate = 109,
};

ItemList array_types[] = {{"Rectangular", kRectangular}, {"Circular", kCircular}, {"", 0}};

// Must stay above the descriptor: statics of one file are initialised in order of definition, and
// the descriptor's initialiser adds items to this block.
ParamBlock block;

class CreateArrayTool : public BlockTool {
 public:
  CreateArrayTool() : BlockTool(block) {}

  // Items receive the addresses of this object's fields. The binding must be repeated after a type
  // change, since the label, the enabled flags and the field behind the first count depend on the
  // type.
  void SetParameterBlock() override {
    block.SetItem(kItemSelectSource, source_.ShownName(), true);
    block.SetItem(kItemArrayType, &array_type_, true);
    const bool rectangular = array_type_ == kRectangular;
    block.SetLabel(kItemCountX, rectangular ? "No. of items X" : "No. of items");
    block.SetItem(kItemCountX, CountItemField(), true);
    block.SetItem(kItemCountY, &count_y_, rectangular);
    block.SetItem(kItemCountZ, &count_z_, rectangular);
    block.SetItem(kItemDistanceX, &distance_[AX], rectangular);
    block.SetItem(kItemDistanceY, &distance_[AY], rectangular);
    block.SetItem(kItemDistanceZ, &distance_[AZ], rectangular);
  }

  void DoIt() override {
    if (RunRefuses(Guarded::CreateArray)) return;
    Nodo* source = source_.Get();
    if (!source) {
      CVMessage("Array: a source node must be selected");
      return;
    }
    if (array_type_ != kRectangular) return;
    if (!RoomFor(*source)) return;
    // Index 0, 0, 0 falls on the source itself, so the default counts give 8 clones, 9 nodes with
    // the source. A count of 3 and a distance of 0.5 from a source at 1 give 1, 1.5 and 2 on that
    // axis.
    for (int i = 0; i < count_x_; ++i)
      for (int j = 0; j < count_y_; ++j)
        for (int k = 0; k < count_z_; ++k) {
          Nodo* clone = source->Clone();
          // Some classes make no copies; there is nothing to place then.
          if (!clone) {
            CVMessage("Array: the source node cannot be cloned");
            return;
          }
          Vector p = source->position;
          // The axis constants index both vectors, so each distance follows its program axis: with
          // AY = 2, Distance Y moves the clones along the scene's z.
          p[AX] += static_cast<float>(i) * distance_[AX];
          p[AY] += static_cast<float>(j) * distance_[AY];
          p[AZ] += static_cast<float>(k) * distance_[AZ];
          clone->position = p;
          clone->rotation = source->rotation;
          clone->UpdateStaticMatrix();
        }
  }

  // The id decides how value is read: as int32_t for the type and the counts, as float for the
  // distances. A null value keeps the present setting.
  void Change(int id, const void* value) {
    switch (id) {
      case kItemArrayType: array_type_ = IntValue(value, array_type_); break;
      case kItemCountX: {
        // The item edits the count it shows.
        int32_t* count = CountItemField();
        *count = IntValue(value, *count);
        break;
      }
      case kItemCountY: count_y_ = IntValue(value, count_y_); break;
      case kItemCountZ: count_z_ = IntValue(value, count_z_); break;
      case kItemDistanceX: distance_[AX] = FloatValue(value, distance_[AX]); break;
      case kItemDistanceY: distance_[AY] = FloatValue(value, distance_[AY]); break;
      case kItemDistanceZ: distance_[AZ] = FloatValue(value, distance_[AZ]); break;
      case kItemSelectSource: source_.Pick(); break;
      case kItemCreate:
        DoIt();
        ForceGLView();
        break;
    }
  }

 private:
  // The two counts are kept apart, so a count X of 7 gives way to the circular 5 and is back when
  // the type is rectangular again.
  int32_t* CountItemField() { return array_type_ == kRectangular ? &count_x_ : &circular_count_; }

  // Every clone is named after the source's class with the next free
  // serial; a grid needing more names than are left is refused whole
  // (counts up to 2^31 each would otherwise run for ever).
  bool RoomFor(const Nodo& source) const {
    // The loops make nothing when a count is zero or less, so no names are needed. The counts are
    // tested singly because -2, -3 and 5 would multiply to 30.
    if (count_x_ <= 0 || count_y_ <= 0 || count_z_ <= 0) return true;
    const long long total = static_cast<long long>(count_x_) * count_y_ * count_z_;
    char base[sizeof source.name] = {};
    // The precision bounds the read, so a class name that fills its array without a terminator is
    // not read past its end.
    if (source.descriptor)
      std::snprintf(base, sizeof base, "%.*s", static_cast<int>(sizeof source.descriptor->name),
                    source.descriptor->name);
    const int left = SerialNamesLeft(base, source.type);
    if (total <= left) return true;
    CVMessage("Array: %lld clones asked for, but only %d more %s nodes can be named in this scene", total,
              left < 0 ? 0 : left, base);
    return false;
  }

  SourceRef source_{NT_DAEMON | NT_EMITTER};
  int32_t array_type_ = kRectangular;
  int32_t count_x_ = 2;
  int32_t count_y_ = 2;
  int32_t count_z_ = 2;
  int32_t circular_count_ = 5;
  Vector distance_{1.0f, 1.0f, 1.0f};
};

bool CreateArrayCallback(int id, void* value, Nodo*) {
  return ChangeCurrentTool<CreateArrayTool>(CreateArrayDescriptor(), id, value);
}

// The order of these calls is the order of the items in the panel, which is why 108 comes before
// 101.
ToolDescriptor<CreateArrayTool> descriptor = [] {
  block.AddItem(kItemSelectSource, "Select source", PIT_PICKER, kAnyMin, kAnyMax, 0.1f);
  block.AddItem(kItemArrayType, "Array type", PIT_CHOICE, array_types);
  block.AddItem(kItemCountX, "No. of items X", PIT_INT, kAnyMin, kAnyMax, 0.1f);
  block.AddItem(kItemCountY, "No. of items Y", PIT_INT, kAnyMin, kAnyMax, 0.1f);
  block.AddItem(kItemCountZ, "No. of items Z", PIT_INT, kAnyMin, kAnyMax, 0.1f);
  block.AddItem(kItemDistanceX, "Distance X", PIT_FLOAT, 0.0f, kAnyMax, 0.05f);
  block.AddItem(kItemDistanceY, "Distance Y", PIT_FLOAT, 0.0f, kAnyMax, 0.05f);
  block.AddItem(kItemDistanceZ, "Distance Z", PIT_FLOAT, 0.0f, kAnyMax, 0.05f);
  block.AddItem(kItemCreate, "Create Array", PIT_BUTTON, kAnyMin, kAnyMax, 0.1f);
  return ToolDescriptor<CreateArrayTool>(1001, "Create array", "Create an array of emitters or daemons", block,
                                         CreateArrayCallback);
}();

}  // namespace

Descriptor& CreateArrayDescriptor() { return descriptor; }

}  // namespace cv::tools
