// The library's exports, its class table as the host reads it, and the
// item lists of the two tool classes.

#include <dlfcn.h>

#include <cstring>

#include "scene/descriptor.h"
#include "scene/plugin_api.h"
#include "scene/plugin_host.h"
#include "tools_fixture.h"

namespace tooltest {
namespace {

using ClassTable = ToolsTest;

// Checks the tool library from two sides: through the tables the host built when it loaded the
// plugin, and through the exported functions looked up directly. The expected ids, texts and
// limits are written out here instead of being taken from the tools' sources, so an accidental
// change there makes a test fail. Further tests choose a tool through the fixture and compare its
// parameter block item by item, then check that replacing a tool unbinds its values.
struct Row {
  int class_id;
  const char* name;
  const char* description;
};
// The order matters: the index here is also the index into the host's lists and the argument given
// to ExClassDesc.
const Row kRows[] = {
    {kCreateArray, "Create array", "Create an array of emitters or daemons"},
    {kMeasure, "Measure utility", "Measure Utility for object surface, volume etc.."},
};

// Matches on part of the file name, so the folder the library was loaded from does not matter.
// Null means that the host did not load it.
PluginDll* ToolsDll() {
  for (int i = 0; i < GetNumberOfPluginDlls(); ++i)
    if (std::strstr(GetPluginDll(i)->file_name, "cvtools.so")) return GetPluginDll(i);
  return nullptr;
}

TEST_F(ClassTable, HostListsBothToolClassesWithTheirTexts) {
  PluginDll* dll = ToolsDll();
  ASSERT_NE(dll, nullptr);
  EXPECT_EQ(dll->dll_version, 1.0f);
  // Fatal on a mismatch, because the loop below indexes the host's lists up to 2.
  ASSERT_EQ(dll->class_count, 2);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(kRows[i].name);
    EXPECT_EQ(dll->categories[i], NT_TOOL);
    EXPECT_EQ(dll->class_ids[i], kRows[i].class_id);
    EXPECT_EQ(dll->names[i], kRows[i].name);
    EXPECT_EQ(dll->descriptions[i], kRows[i].description);
    EXPECT_EQ(dll->authors[i], "Brevant");
    EXPECT_EQ(dll->dates[i], "Dec  2 2003");
    EXPECT_EQ(dll->versions[i], 1);
  }
  // The tools page lists them after its empty entry; no daemon or emitter list holds them.
  FillToolClassCombo();
  ASSERT_EQ(tool_class_combo.items.size(), 3u);
  EXPECT_EQ(tool_class_combo.items[0].class_id, 0);
  EXPECT_EQ(tool_class_combo.items[1].class_id, kCreateArray);
  EXPECT_EQ(tool_class_combo.items[2].class_id, kMeasure);
  FillDaemonClassCombo();
  FillEmitterClassCombo();
  // The tool classes are numbered 1001 and 1002, so an id of 1000 or more in either list would
  // point to a tool in the wrong place.
  for (const auto* combo : {&daemon_class_combo, &emitter_class_combo})
    for (const ClassComboItem& item : combo->items) EXPECT_LT(item.class_id, 1000);
}

TEST_F(ClassTable, ExportsAnswerOnlyInsideTheTable) {
  void* module = dlopen((folder_ / "cvtools.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto count = reinterpret_cast<ExNumberOfClassesFn>(dlsym(module, "ExNumberOfClasses"));
  auto desc = reinterpret_cast<ExClassDescFn>(dlsym(module, "ExClassDesc"));
  auto version = reinterpret_cast<ExDllVersionFn>(dlsym(module, "ExDllVersion"));
  ASSERT_TRUE(count && desc && version);
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(version(), 1.0f);
  // 2 is the first index past the table, and -1 covers the lower bound.
  for (int outside : {-1, 2, 1000}) EXPECT_EQ(desc(outside), nullptr) << outside;
  for (int i = 0; i < 2; ++i) {
    Descriptor* d = desc(i);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->category, NT_TOOL);
    EXPECT_EQ(d->class_id, kRows[i].class_id);
    EXPECT_EQ(d->dialog_id, 0);
    EXPECT_EQ(d->dialog_proc, nullptr);
    // Fatal, since the block is dereferenced below.
    ASSERT_NE(d->param_block, nullptr);
    EXPECT_NE(d->param_callback, nullptr);
    // A tool is no node: its changes reach the callback once, without one.
    EXPECT_FALSE(d->param_block->multi);
  }
  // Nothing else of the library is visible.
  EXPECT_EQ(dlsym(module, "CreateArrayCallback"), nullptr);
  EXPECT_EQ(dlsym(module, "MeasureCallback"), nullptr);
  dlclose(module);
}

struct ItemRow {
  int id;
  const char* label;
  int type;
  float min, max, step;
};
// The largest finite float, equal to the kAnyMax limit of the items, so the limits can be compared
// exactly.
constexpr float kBig = 3.4028235e38f;

// Position counts as well as content: row i must describe item i. The size check ends the helper
// early, so a block that is too short is not indexed past its end.
void ExpectItems(ParamBlock& block, const std::vector<ItemRow>& rows) {
  ASSERT_EQ(block.items.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ParamItem& item = *block.items[i];
    SCOPED_TRACE(rows[i].label);
    EXPECT_EQ(item.id, rows[i].id);
    EXPECT_STREQ(item.label, rows[i].label);
    EXPECT_EQ(item.type, rows[i].type);
    // Choice items are added with a list and no limits, so the zeros in their rows are fillers and
    // are not compared.
    if (item.type == PIT_CHOICE) continue;
    EXPECT_EQ(item.min, rows[i].min);
    EXPECT_EQ(item.max, rows[i].max);
    EXPECT_EQ(item.step, rows[i].step);
  }
}

// Collects label and value pairs up to the entry that ends the list; an item without a list gives
// an empty result.
std::vector<std::pair<std::string, int>> Choices(const ParamItem& item) {
  std::vector<std::pair<std::string, int>> out;
  for (const ItemList* e = item.list; e && e->label[0]; ++e) out.emplace_back(e->label, e->value);
  return out;
}

TEST_F(ClassTable, CreateArrayItemsInPanelOrder) {
  Choose(kCreateArray);
  ExpectItems(Block(), {{108, "Select source", PIT_PICKER, -kBig, kBig, 0.1f},
                        {101, "Array type", PIT_CHOICE, 0, 0, 0},
                        {102, "No. of items X", PIT_INT, -kBig, kBig, 0.1f},
                        {103, "No. of items Y", PIT_INT, -kBig, kBig, 0.1f},
                        {104, "No. of items Z", PIT_INT, -kBig, kBig, 0.1f},
                        {105, "Distance X", PIT_FLOAT, 0, kBig, 0.05f},
                        {106, "Distance Y", PIT_FLOAT, 0, kBig, 0.05f},
                        {107, "Distance Z", PIT_FLOAT, 0, kBig, 0.05f},
                        {109, "Create Array", PIT_BUTTON, -kBig, kBig, 0.1f}});
  using C = std::vector<std::pair<std::string, int>>;
  // The extra parentheses keep the macro from splitting its argument at the commas inside the
  // braces.
  EXPECT_EQ(Choices(Item(101)), (C{{"Rectangular", 1}, {"Circular", 2}}));
}

TEST_F(ClassTable, MeasureItemsInPanelOrder) {
  Choose(kMeasure);
  ExpectItems(Block(), {{108, "Select source", PIT_PICKER, -kBig, kBig, 0.1f},
                        {114, "Units System", PIT_CHOICE, 0, 0, 0},
                        {110, "Surface", PIT_PICKER, -kBig, kBig, 0.1f},
                        {111, "Volumen", PIT_PICKER, -kBig, kBig, 0.1f},
                        {113, "Vol BBox", PIT_PICKER, -kBig, kBig, 0.1f},
                        {112, "Refresh values", PIT_BUTTON, -kBig, kBig, 0.1f}});
  using C = std::vector<std::pair<std::string, int>>;
  EXPECT_EQ(Choices(Item(114)), (C{{"Metric", 1}, {"American", 2}, {"Japanese", 3}}));
}

// The reference to the first block stays usable after its tool is gone because the block is a
// static of the library, not a part of the tool.
TEST_F(ClassTable, PickingAnotherClassReplacesTheToolAndItsBindings) {
  Choose(kMeasure);
  ParamBlock& measure_block = Block();
  // No source has been picked, so this is the new tool's initial zero, formatted in the default
  // metric units.
  EXPECT_EQ(Shown(110), "0.00 m^2");
  CVTool* array = Choose(kCreateArray);
  EXPECT_EQ(array->descriptor->class_id, kCreateArray);
  // The destroyed tool's texts are no longer bound into its class's block.
  for (const auto& item : measure_block.items) EXPECT_EQ(item->value, nullptr) << item->label;
  // 0 is the class id of the list's empty entry; choosing it leaves the host without a current
  // tool.
  EXPECT_EQ(SelectTool(0), nullptr);
  EXPECT_EQ(seltool, nullptr);
}

}  // namespace
}  // namespace tooltest
