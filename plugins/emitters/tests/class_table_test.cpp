// The library's exports, its class table and what each descriptor and each
// new node carries.

#include <dlfcn.h>

#include <cstring>

#include "emitters_fixture.h"
#include "scene/plugin_api.h"
#include "scene/plugin_host.h"

namespace emtest {
namespace {

// One expected entry of the class table. `index` is the argument handed to ExClassDesc, `id` is
// the class_id the descriptor must answer with; the two are unrelated numbers, as in index 3
// giving id 105 and index 4 giving id 102.
struct Row {
  int index, id;
  const char* name;
  const char* description;
};
// Row order matters. The export checks go by `index`, but the scan check compares position j here
// with class_ids[j] and indices[j], so a new class belongs at the position equal to its index.
const Row kRows[] = {
    {0, 103, "Circle", "Circle shape"}, {1, 101, "Square", "Square shape"}, {2, 104, "Sphere", "Sphere shape"},
    {3, 105, "Linear", "Linear shape"}, {4, 102, "Triangle", "Triangle shape"},
    {5, 111, "Spline", "Particles will be created along the spline. Control points can be edited."},
    {6, 107, "Cylinder", "Cylinder shape"},
    {7, 112, "Bitmap", "This emitter creates particles using a bitmap mask"},
    {8, 108, "Object emitter", "This emitter will let an object emit particles from the faces"},
    {9, 106, "Fill-Affect Object", "This emitter will create particles inside the object"},
    {10, 113, "SF_Surface", "SF_Surface"},
    {11, 114, "SF_Splash", "SF_Splash"},
    {12, 115, "Fibers",
     "This emitter will create strings of particles simulating fibers, attached to the object's vertices"},
    {13, 109, "Binary Loader",
     "This utility loads a sequence of particle binary files previously saved. Useful for mesh generation tests."},
    {14, 110, "N-Binary Loader", "This utility loads N sequences of particle binary files previously saved."},
};
// Written out instead of taken from kRows. The export's count is held against this number and the
// scan's class_count against the size of kRows, so the two have to change together. It is also the
// first index past the table, which ExClassDesc must refuse.
constexpr int kClassCount = 15;

class ClassTable : public EmittersTest {
 protected:
  // Finds the handle of the emitters library without knowing its path: it asks for class 103, then
  // looks for the loaded library whose first class id is 103. That relies on Circle staying in row
  // 0; were another class moved there, the lookup would fail although the library is loaded.
  // Returns null after recording a failure, so the caller has to test the result.
  void* Module() {
    EXPECT_GE(LoadClassDescriptor(103), 0);
    // The handle is tested before class_ids[0], so an entry without a module is passed over
    // whatever ids it holds.
    for (int i = 0; i < GetNumberOfPluginDlls(); ++i)
      if (GetPluginDll(i)->module && GetPluginDll(i)->class_ids[0] == 103) return GetPluginDll(i)->module;
    // ADD_FAILURE records the failure and carries on, which a function with a return value needs:
    // the ASSERT macros return without a value and would not compile here.
    ADD_FAILURE() << "emitters.so not loaded";
    return nullptr;
  }
};

TEST_F(ClassTable, ExportsCountTheRowsAndRefuseIndicesOutside) {
  void* module = Module();
  // Has to stop the test. With glibc a null handle is RTLD_DEFAULT, so dlsym would search the
  // whole process instead of failing, and could find a symbol of the same name elsewhere.
  ASSERT_NE(module, nullptr);
  // dlsym yields an untyped address looked up by plain, unmangled name. The compiler can't check
  // these casts, so the Ex...Fn types must agree with the signatures the library exports.
  auto count = reinterpret_cast<ExNumberOfClassesFn>(dlsym(module, "ExNumberOfClasses"));
  auto desc = reinterpret_cast<ExClassDescFn>(dlsym(module, "ExClassDesc"));
  auto version = reinterpret_cast<ExDllVersionFn>(dlsym(module, "ExDllVersion"));
  // All three addresses are tested before the first call, since a missing export comes back as
  // null.
  ASSERT_TRUE(count && desc && version);
  EXPECT_EQ(count(), kClassCount);
  EXPECT_EQ(version(), 1.0f);
  // One below the table, the first index past it (15, as the last row is 14) and one far outside.
  // The answer must be null, not a neighbouring descriptor.
  for (int i : {-1, kClassCount, 1000}) EXPECT_EQ(desc(i), nullptr) << i;
  for (const Row& r : kRows) {
    Descriptor* d = desc(r.index);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->class_id, r.id);
    EXPECT_STREQ(d->name, r.name);
    EXPECT_STREQ(d->description, r.description);
    EXPECT_EQ(d->category, NT_EMITTER);
    EXPECT_EQ(d->reserved, 0);
    EXPECT_STREQ(d->author, "Brevant");
    EXPECT_STREQ(d->date, "Dec  2 2003");
    EXPECT_EQ(d->version, 1);
    // No class brings a dialog of its own: id and procedure stay empty, while the parameter block
    // and its callback below must be present.
    EXPECT_EQ(d->dialog_id, 0);
    EXPECT_EQ(d->dialog_proc, nullptr);
    EXPECT_NE(d->param_block, nullptr);
    EXPECT_NE(d->param_callback, nullptr);
  }
  // The scan accepted every class of the library, in table order, each
  // remembered with its own index.
  const PluginDll* dll = nullptr;
  // Matched by handle, so the record examined below belongs to the same library whose exports were
  // just called.
  for (int i = 0; i < GetNumberOfPluginDlls(); ++i)
    if (GetPluginDll(i)->module == module) dll = GetPluginDll(i);
  ASSERT_NE(dll, nullptr);
  // Fatal because the loop below indexes the record's arrays up to this count.
  ASSERT_EQ(dll->class_count, static_cast<int>(std::size(kRows)));
  for (size_t j = 0; j < std::size(kRows); ++j) {
    EXPECT_EQ(dll->class_ids[j], kRows[j].id);
    // Id and index are checked as a pair: at j = 5 the record must hold id 111 together with index
    // 5.
    EXPECT_EQ(dll->indices[j], kRows[j].index);
  }
}

// One expected parameter item. An id has meaning only within its class: 412 is "Volume" for the
// circle but "Height" for the linear emitter.
struct ItemRow {
  int id;
  const char* label;
  int type;
  float min, max, step;
};
// The largest finite float. Limits are compared with ==, so this literal must round to exactly the
// value the items were registered with.
constexpr float kMax = 3.4028235e38f;
// A float that can't go below zero. The macros expand to braced initialisers, so they can stand in
// the nested lists beside rows written out in full.
#define FLOAT_ITEM(id, label) {id, label, PIT_FLOAT, 0.0f, kMax, 0.05f}
#define CHECK_ITEM(id, label) {id, label, PIT_BOOL, -kMax, kMax, 0.1f}
// The full range in both directions, with the type given. A float that may be negative, such as "*
// CP axial", uses this and not FLOAT_ITEM. Buttons and pickers carry the same range, as limits are
// compared for them too.
#define PLAIN_ITEM(id, label, type) {id, label, type, -kMax, kMax, 0.1f}
#define CHOICE_ITEM(id, label) {id, label, PIT_CHOICE, 0.0f, 0.0f, 0.0f}

TEST_F(ClassTable, ItemsAreRegisteredInOrderWithTheirRanges) {
  // Looked up by class id, so the order of classes is free, but the order of items within a class
  // is part of the check. Rows in plain braces have a range that fits no macro, such as "Ring
  // ratio" from 0 to 1 in steps of 0.01. The limit 2147483648 is what 2147483647 becomes once
  // stored as a float.
  const std::vector<std::pair<int, std::vector<ItemRow>>> classes = {
      {kCircle, {FLOAT_ITEM(412, "Volume"), FLOAT_ITEM(432, "Speed"), FLOAT_ITEM(433, "V random"),
                 FLOAT_ITEM(114, "H random"), {131, "Ring ratio", PIT_FLOAT, 0.0f, 1.0f, 0.01f},
                 CHECK_ITEM(486, "Side emission")}},
      {kSquare, {FLOAT_ITEM(412, "Volume"), FLOAT_ITEM(432, "Speed"), FLOAT_ITEM(433, "V random"),
                 FLOAT_ITEM(114, "H random"), CHECK_ITEM(486, "Side emission"), CHECK_ITEM(120, "Assign UVW")}},
      {kTriangle, {FLOAT_ITEM(412, "Volume"), FLOAT_ITEM(432, "Speed"), FLOAT_ITEM(433, "V random"),
                   FLOAT_ITEM(114, "H random"), CHECK_ITEM(486, "Side emission")}},
      {kLinear, {FLOAT_ITEM(412, "Height"), FLOAT_ITEM(480, "Length"), FLOAT_ITEM(432, "Speed"),
                 FLOAT_ITEM(433, "V random"), FLOAT_ITEM(114, "H random")}},
      {kSphere, {FLOAT_ITEM(432, "Speed"), FLOAT_ITEM(433, "Randomness"), CHECK_ITEM(236, "Fill sphere")}},
      {kCylinder, {FLOAT_ITEM(432, "Speed"), FLOAT_ITEM(433, "V random"), FLOAT_ITEM(114, "H random")}},
      {111, {CHOICE_ITEM(1, "Affect"), CHOICE_ITEM(3, "Creation"), FLOAT_ITEM(432, "Speed"),
             FLOAT_ITEM(433, "Randomness"), CHECK_ITEM(2, "Kill particles leaving the field"),
             PLAIN_ITEM(102, "SUBOBJECT", PIT_SUBOBJECT), PLAIN_ITEM(377, "Insert CP", PIT_BUTTON),
             PLAIN_ITEM(378, "Delete CP", PIT_BUTTON), {101, "* CP index", PIT_INT, 0.0f, kMax, 1.0f},
             PLAIN_ITEM(107, "* CP axial", PIT_FLOAT), PLAIN_ITEM(108, "* CP radial", PIT_FLOAT),
             PLAIN_ITEM(109, "* CP vortex", PIT_FLOAT), PLAIN_ITEM(106, "* CP radius", PIT_FLOAT),
             PLAIN_ITEM(164, " * CP rotation", PIT_FLOAT), PLAIN_ITEM(484, "* CP link", PIT_PICKER)}},
      {115, {PLAIN_ITEM(201, "Object", PIT_PICKER), FLOAT_ITEM(480, "Length"), FLOAT_ITEM(487, "Length variation"),
             FLOAT_ITEM(271, "Threshold"), FLOAT_ITEM(481, "Stiffness"), FLOAT_ITEM(483, "Damping"),
             FLOAT_ITEM(482, "Interpolate"), PLAIN_ITEM(113, "Select Vertex", PIT_SUBOBJECT),
             PLAIN_ITEM(368, "Clear selection", PIT_BUTTON), PLAIN_ITEM(1428, "CREATE", PIT_BUTTON),
             CHECK_ITEM(1429, "Mesh tube"), FLOAT_ITEM(484, "- Mesh width"), FLOAT_ITEM(147, "- Mesh width end"),
             PLAIN_ITEM(485, "- Mesh section", PIT_INT)}},
      {kBitmap, {PLAIN_ITEM(103, "Emission mask", PIT_PICKER), CHOICE_ITEM(117, "File list"),
                 PLAIN_ITEM(104, "Number of files", PIT_INT), CHOICE_ITEM(102, "Affect"), FLOAT_ITEM(118, "- Val.min"),
                 FLOAT_ITEM(119, "- Val.max"), FLOAT_ITEM(412, "Volume"), FLOAT_ITEM(432, "Speed"),
                 FLOAT_ITEM(433, "- V random"), FLOAT_ITEM(114, "- H random"), CHECK_ITEM(120, "Assign UVW"),
                 CHECK_ITEM(165, "Flip bitmap X"), CHECK_ITEM(166, "Flip bitmap Y")}},
      {kObjectEmitter, {PLAIN_ITEM(201, "Object", PIT_PICKER), FLOAT_ITEM(269, "Parent velocity (%)"),
                        PLAIN_ITEM(271, "Distance threshold", PIT_FLOAT), {124, "Jittering", PIT_FLOAT, 0.0f, 1.0f, 0.1f},
                        FLOAT_ITEM(432, "Speed"), FLOAT_ITEM(433, "Randomness"), CHECK_ITEM(260, "Smooth normals"),
                        CHECK_ITEM(159, "Use texture"), PLAIN_ITEM(112, "Select Faces", PIT_SUBOBJECT),
                        PLAIN_ITEM(113, "Select Vertex", PIT_SUBOBJECT),
                        PLAIN_ITEM(368, "Clear selection", PIT_BUTTON)}},
      {kFillAffect, {PLAIN_ITEM(201, "Object", PIT_PICKER), FLOAT_ITEM(176, "fill X ratio"),
                     FLOAT_ITEM(177, "fill Y ratio"), FLOAT_ITEM(178, "fill Z ratio"),
                     {179, "Remove layers %", PIT_INT, 0.0f, 2147483648.0f, 1.0f},
                     {124, "Jittering", PIT_FLOAT, 0.0f, 1.0f, 0.1f}, PLAIN_ITEM(138, "- Seed", PIT_INT),
                     CHECK_ITEM(460, "Fill Volume"), CHECK_ITEM(1020, "Affect object")}},
      {113, {CHOICE_ITEM(201, "Type"), {154, "Polygon size", PIT_DOUBLE, 0.0f, kMax, 0.05f},
             PLAIN_ITEM(125, "Hypermesh?", PIT_BOOL), {106, "- Radius", PIT_DOUBLE, 0.0f, kMax, 0.05f},
             {126, "- Levels", PIT_INT, 0.0f, 2147483648.0f, 1.0f}, {127, "- Falloff", PIT_DOUBLE, 0.0f, kMax, 0.05f},
             {128, "- Gap", PIT_DOUBLE, 0.0f, kMax, 0.05f}, {129, "Damping factor", PIT_DOUBLE, 0.0f, kMax, 0.05f},
             PLAIN_ITEM(155, "Autogen static", PIT_BOOL), PLAIN_ITEM(130, "Fractal wave", PIT_BOOL),
             PLAIN_ITEM(132, "- Height", PIT_DOUBLE), PLAIN_ITEM(133, "- Angle", PIT_FLOAT),
             PLAIN_ITEM(134, "- Octaves", PIT_INT), PLAIN_ITEM(135, "- Slope", PIT_DOUBLE),
             PLAIN_ITEM(139, "- Speed", PIT_DOUBLE), PLAIN_ITEM(136, "- Scale X", PIT_DOUBLE),
             PLAIN_ITEM(137, "- Scale Y", PIT_DOUBLE), PLAIN_ITEM(138, "- Seed", PIT_INT),
             PLAIN_ITEM(159, "Calculate texture", PIT_BOOL), PLAIN_ITEM(162, "- resolution", PIT_INT),
             PLAIN_ITEM(161, "- propagation", PIT_FLOAT), PLAIN_ITEM(160, "- ageing", PIT_FLOAT),
             PLAIN_ITEM(163, "Fit texture", PIT_BUTTON), PLAIN_ITEM(146, "Particle layer", PIT_BOOL)}},
      {114, {PLAIN_ITEM(201, "Objects", PIT_PICKER), {1, "Waterline mult.", PIT_FLOAT, 0.0f, 1.0f, 0.05f},
             {2, "Underwater mult.", PIT_FLOAT, 0.0f, 1.0f, 0.05f}, PLAIN_ITEM(432, "Speed multiplier", PIT_FLOAT),
             PLAIN_ITEM(4, "Parent Obj Speed", PIT_FLOAT), PLAIN_ITEM(5, "Normal speed", PIT_FLOAT),
             PLAIN_ITEM(7, "Depth threshold", PIT_FLOAT), PLAIN_ITEM(8, "Speed threshold", PIT_FLOAT),
             PLAIN_ITEM(6, "Speed variation", PIT_FLOAT), PLAIN_ITEM(9, "H strength", PIT_FLOAT),
             PLAIN_ITEM(10, "V strength", PIT_FLOAT), PLAIN_ITEM(13, "Side emission", PIT_FLOAT),
             PLAIN_ITEM(14, "Drying speed", PIT_FLOAT)}},
      {kBinaryLoader, {PLAIN_ITEM(103, "BIN sequence", PIT_PICKER), CHOICE_ITEM(149, "Mode"),
                       PLAIN_ITEM(150, "Reverse", PIT_BOOL), PLAIN_ITEM(104, "Number of files", PIT_INT),
                       PLAIN_ITEM(1018, "Frame Offset", PIT_INT), PLAIN_ITEM(151, "Release particles", PIT_INT),
                       PLAIN_ITEM(586, "Load particles", PIT_BUTTON), PLAIN_ITEM(153, "Reset xform", PIT_BUTTON),
                       PLAIN_ITEM(122, "Subdivisions", PIT_INT), PLAIN_ITEM(121, "- Output sequence", PIT_PICKER)}},
      {kNBinaryLoader, {CHOICE_ITEM(103, "BIN sequences"), PLAIN_ITEM(157, "Load Bin Seq.", PIT_BUTTON),
                        PLAIN_ITEM(158, "Remove Bin Seq.", PIT_BUTTON), CHOICE_ITEM(149, "Mode"),
                        PLAIN_ITEM(150, "Reverse", PIT_BOOL), PLAIN_ITEM(104, "Number of files", PIT_INT),
                        PLAIN_ITEM(1018, "Frame Offset", PIT_INT), PLAIN_ITEM(153, "Reset xform", PIT_BUTTON)}},
  };
  for (const auto& [id, items] : classes) {
    SCOPED_TRACE(id);
    ParamBlock* block = LoadedDescriptor(LoadClassDescriptor(id))->param_block;
    // An added item fails here as surely as a missing one, and stopping keeps the loop from asking
    // the block for items it doesn't have.
    ASSERT_EQ(block->count, static_cast<int>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
      const ParamItem* item = block->Item(static_cast<int>(i));
      EXPECT_EQ(item->id, items[i].id);
      // Compares the text itself, so prefixes and blanks count, down to the leading space of " *
      // CP rotation".
      EXPECT_STREQ(item->label, items[i].label);
      EXPECT_EQ(item->type, items[i].type);
      EXPECT_EQ(item->min, items[i].min);
      EXPECT_EQ(item->max, items[i].max);
      EXPECT_EQ(item->step, items[i].step);
    }
  }
}

TEST_F(ClassTable, NewNodesTakeTheClassDefaults) {
  // What a fresh node must hold. `values` pairs item ids with numbers and may leave items out;
  // `animated` must be complete, because an item missing from it is required to have no animation
  // record.
  struct Defaults {
    int id;
    Vector position, scale;
    std::vector<std::pair<int, float>> values;
    std::vector<int> animated;
  };
  // The linear emitter has the same two random items as the circle, yet only its speed is
  // animated. The cylinder differs by its scale of 0.5 in x and z.
  const Defaults table[] = {
      {kCircle, {0, 1, 0}, {1, 1, 1}, {{412, 0}, {432, 2}, {433, 0}, {114, 0}, {131, 0}}, {432, 433, 114}},
      {kSquare, {0, 1, 0}, {1, 1, 1}, {{412, 0}, {432, 2}, {433, 0}, {114, 0}}, {432, 433, 114}},
      {kTriangle, {0, 1, 0}, {1, 1, 1}, {{412, 0}, {432, 2}, {433, 0}, {114, 0}}, {432, 433, 114}},
      {kLinear, {0, 1, 0}, {1, 1, 1}, {{412, 0}, {480, 1}, {432, 2}, {433, 0}, {114, 0}}, {432}},
      {kSphere, {0, 0, 0}, {1, 1, 1}, {{432, 2}, {433, 0}}, {432}},
      {kCylinder, {0, 0, 0}, {0.5f, 1, 0.5f}, {{432, 2}, {433, 0}, {114, 0}}, {432, 433, 114}},
  };
  for (const Defaults& d : table) {
    SCOPED_TRACE(d.id);
    Creador* e = Make(d.id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->flags, 0u);
    EXPECT_EQ(e->type, static_cast<uint32_t>(NT_EMITTER));
    // Named after the class, numbered in the node list.
    EXPECT_EQ(std::string(e->name).rfind(e->descriptor->name, 0), 0u) << e->name;
    EXPECT_TRUE(Near(e->position, d.position));
    EXPECT_TRUE(Near(e->scale, d.scale));
    // The matrix is stored apart from the position, so this checks that the two already agree on a
    // node that has just been made.
    EXPECT_TRUE(Near(e->matrix.GetTranslation(), d.position));
    for (auto [item, value] : d.values) EXPECT_EQ(F(e, item), value) << item;
    // Exactly the animated members have records, found by their address.
    e->SetParameterBlock();
    // The block belongs to the descriptor and not to the node. SetParameterBlock comes first so
    // that item->value points at the members of `e`, the addresses FindANI searches by.
    ParamBlock* block = e->descriptor->param_block;
    for (int i = 0; i < block->count; ++i) {
      const ParamItem* item = block->Item(i);
      const bool animated = std::find(d.animated.begin(), d.animated.end(), item->id) != d.animated.end();
      ANIFloat* record = FindANI(item->value);
      // Fails both ways, for a missing record and for one too many: item 433 must have a record on
      // the circle and none on the linear emitter.
      EXPECT_EQ(record != nullptr, animated) << item->id;
      if (record) {
        // The address alone doesn't show whose record was found; the owner must be this node, not
        // another one.
        EXPECT_EQ(record->owner, e);
      }
    }
    // Exact comparison: the centre is the position itself, whatever the scale.
    EXPECT_EQ(e->DameCentro(), e->position);
  }
}

}  // namespace
}  // namespace emtest
