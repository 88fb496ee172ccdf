// daemons.so through the plug-in host: its exports and class table, and the
// pattern every class shares (items and their binding, change callback,
// clone, link masks).

#include <dlfcn.h>

#include "daemons_test_util.h"
#include "scene/plugin_api.h"

namespace daemontest {
namespace {

using PluginTable = DaemonsTest;

// One expected class of the plug-in, compared by position in the table. Ids are not positions:
// they skip from 10 to 13, so index 10 holds id 13. Lookups by table index and by class id must
// therefore be kept apart.
struct Row {
  int class_id;
  const char* name;
  const char* description;
  int version;
  // Most rows rely on this default. Rows for classes that link to emitters alone override it with
  // NT_EMITTER.
  int links = NT_OBJECT | NT_EMITTER;
  // Rows are filled positionally, so a row that sets this flag must also spell out its links, as
  // Texture Gizmo and Color plane do.
  uint32_t daemon_flags = 0;
};

// The classes present, in table order.
const Row kRows[] = {
    {1, "Vortex", "This will add a rotation force around the vortex's axis", 1},
    {2, "Attractor", "This will add an attraction / repulsion force from one point", 2},
    {3, "Gravity", "This will add a directional constant force", 1},
    {4, "Coriolis", "This will add an additional acceleration perpendicular to the velocity vector", 1},
    {5, "Magic", "This will add an attraction force (or morphing) from the faces of an object", 1, NT_EMITTER},
    {6, "Noise field", "This will add 3D spatial noise forces (turbulence)", 1},
    {7, "Drag Force", "This will reduce the velocity of the particle, as a drag force", 1},
    {8, "Limbo", "Attraction / repulsion force that only affects particles between the two Limbo planes", 1},
    {9, "Wind", "This will add a typical wind force", 1},
    {10, "Heater", "This will affect the temperature of the particles (only for gases)", 1},
    {13, "Texture Gizmo", "This will add UVW texture coordinates between 0 and 1 inside the gizmo box", 1, NT_EMITTER,
     1},
    {14, "Surface tension", "This will add surface tension forces that will keep the fluid more compacted", 1,
     NT_EMITTER},
    {15, "Color plane", "This plane will be colored with interpolated fluid properties. Only for visualization purposes.",
     1, NT_EMITTER, 1},
    {16, "Object field", "This will add an attraction / repulsion force from the object's faces / vertices", 1},
    {17, "Layered Vortex",
     "This will add a rotation force as the vortex daemon, but here the force will change in direcction along the "
     "vortex axis.",
     1},
    {18, "Spline", "This will add a force according to the spline path", 1},
    {19, "Audio", "This will load an audio WAV file to affect the particles", 1},
    {20, "Tractor", "Tractor plane", 1},
    {21, "~ Volume", "Destruction volume", 1, NT_EMITTER},
    {22, "~ Age", "Destruction by age", 1, NT_EMITTER},
    {23, "~ Speed", "Destruction by speed", 1, NT_EMITTER},
    {24, "~ Isolated", "Destruction by isolated time", 1, NT_EMITTER},
    {25, "~ Collision", "Destruction by collision", 1, NT_EMITTER},
    {26, "~ Sphere", "Destruction sphere", 1, NT_EMITTER},
    {27, "Ellipsoid force", "Affect the force of the particle stretching in the velocity direction", 1, NT_EMITTER},
    {28, "SF_srf", "Seaform surface", 1, NT_EMITTER},
};
// Derived from the rows, so adding or removing one also moves the expected class count and the
// first index that must be refused.
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];

// Walks the host's parallel arrays by index and compares each entry with the row at the same
// place, so reordering the plug-in's table fails even when the same classes are present.
TEST_F(PluginTable, HostListsEveryClassWithItsDescriptorTexts) {
  // Fatal on mismatch, because the next line takes entry 0 and the rest of the test dereferences
  // it.
  ASSERT_EQ(GetNumberOfPluginDlls(), 1);
  PluginDll* dll = GetPluginDll(0);
  EXPECT_FLOAT_EQ(dll->dll_version, 1.0f);
  // Also fatal: the loop below indexes the host's arrays up to kRowCount and would run past their
  // ends if the host held fewer classes.
  ASSERT_EQ(dll->class_count, kRowCount);
  for (int i = 0; i < kRowCount; ++i) {
    SCOPED_TRACE(kRows[i].name);
    EXPECT_EQ(dll->categories[i], NT_DAEMON);
    EXPECT_EQ(dll->class_ids[i], kRows[i].class_id);
    EXPECT_EQ(dll->names[i], kRows[i].name);
    EXPECT_EQ(dll->descriptions[i], kRows[i].description);
    EXPECT_EQ(dll->authors[i], "Brevant");
    EXPECT_EQ(dll->dates[i], "Dec  2 2003");
    EXPECT_EQ(dll->versions[i], kRows[i].version);
  }
}

// Goes round the host and calls the library's three exports directly, which shows what the plug-in
// itself answers for indices within and just outside its table.
TEST_F(PluginTable, ExportsAnswerOnlyInsideTheTable) {
  // RTLD_NOW resolves undefined functions at load, so a missing one fails here with a dlerror text
  // rather than at a later call. RTLD_LOCAL keeps the library's symbols from serving libraries
  // loaded afterwards.
  void* module = dlopen((folder_ / "daemons.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  // dlsym looks up the plain, unmangled name, so the exports need C linkage. A name that is not
  // found gives null, which the check on all three pointers catches before any is called.
  auto count = reinterpret_cast<ExNumberOfClassesFn>(dlsym(module, "ExNumberOfClasses"));
  auto desc = reinterpret_cast<ExClassDescFn>(dlsym(module, "ExClassDesc"));
  auto version = reinterpret_cast<ExDllVersionFn>(dlsym(module, "ExDllVersion"));
  ASSERT_TRUE(count && desc && version);
  EXPECT_EQ(count(), kRowCount);
  EXPECT_EQ(version(), 1.0f);
  // The two indices just outside the valid range 0 to kRowCount - 1 must give null, not a
  // neighbouring descriptor.
  EXPECT_EQ(desc(-1), nullptr);
  EXPECT_EQ(desc(kRowCount), nullptr);
  for (int i = 0; i < kRowCount; ++i) {
    Descriptor* d = desc(i);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->class_id, kRows[i].class_id);
    EXPECT_EQ(d->reserved, 0);
    // No class brings a dialog of its own: id and procedure stay empty, while the parameter block
    // and its callback must both be present.
    EXPECT_EQ(d->dialog_id, 0);
    EXPECT_EQ(d->dialog_proc, nullptr);
    EXPECT_NE(d->param_block, nullptr);
    EXPECT_NE(d->param_callback, nullptr);
  }
  // Drops the reference this test took. Descriptors obtained through the module must not be used
  // after this, since the library may be unmapped.
  dlclose(module);
}

// Builds a node of each class by id and checks the instance, where the tests above check the
// table.
TEST_F(PluginTable, EveryClassLinksItsNodeTypesAndIsADaemon) {
  for (const Row& row : kRows) {
    Daemon* d = Make(row.class_id);
    ASSERT_NE(d, nullptr);
    // Compares the whole type word instead of testing a bit, so a daemon that also carried another
    // node type's bit would fail.
    EXPECT_EQ(d->type, static_cast<uint32_t>(NT_DAEMON));
    EXPECT_EQ(d->GetLinkTypes(), row.links) << row.name;
    // Both link queries must give the same mask: the types a daemon reports and those it accepts
    // may not drift apart.
    EXPECT_EQ(d->AcceptedLinkTypes(), row.links) << row.name;
    EXPECT_EQ(d->daemon_flags, row.daemon_flags) << row.name;
    EXPECT_STREQ(d->descriptor->name, row.name);
  }
}

// Compares each class's items by position, id and type. Ids have meaning only within a class: 455
// is a choice in Gravity but a yes/no in Vortex, and 101 is a subobject in Spline.
TEST_F(PluginTable, ItemsAreRegisteredInPanelOrderWithTheirTypes) {
  struct Expect {
    int class_id;
    std::vector<std::pair<int, int>> items;  // id, type
  };
  const Expect table[] = {
      {kGravity, {{101, PIT_CHOICE}, {1003, PIT_FLOAT}, {455, PIT_CHOICE}}},
      {kVortex,
       {{101, PIT_CHOICE}, {167, PIT_FLOAT}, {114, PIT_FLOAT}, {123, PIT_CHOICE}, {455, PIT_BOOL}, {210, PIT_FLOAT},
        {102, PIT_CHOICE}, {209, PIT_FLOAT}, {5051, PIT_FLOAT}, {5052, PIT_FLOAT}}},
      {kAttractor,
       {{101, PIT_CHOICE}, {553, PIT_FLOAT}, {551, PIT_FLOAT}, {554, PIT_FLOAT}, {552, PIT_FLOAT}, {555, PIT_BOOL},
        {102, PIT_CHOICE}, {450, PIT_FLOAT}, {441, PIT_FLOAT}, {455, PIT_BOOL}, {210, PIT_FLOAT}}},
      {kDragForce,
       {{167, PIT_FLOAT}, {1015, PIT_BOOL}, {128, PIT_FLOAT}, {455, PIT_BOOL}, {450, PIT_FLOAT}, {110, PIT_BOOL},
        {123, PIT_CHOICE}}},
      {kWind, {{101, PIT_CHOICE}, {1003, PIT_FLOAT}, {435, PIT_FLOAT}, {436, PIT_FLOAT}}},
      {kNoiseField, {{101, PIT_CHOICE}, {453, PIT_FLOAT}, {451, PIT_FLOAT}, {455, PIT_BOOL}, {450, PIT_FLOAT}}},
      {kCoriolis, {{101, PIT_CHOICE}, {1003, PIT_FLOAT}}},
      {kLimbo,
       {{101, PIT_CHOICE}, {465, PIT_FLOAT}, {463, PIT_FLOAT}, {235, PIT_BOOL}, {464, PIT_FLOAT}, {236, PIT_BOOL}}},
      {kHeater,
       {{104, PIT_CHOICE}, {391, PIT_FLOAT}, {399, PIT_FLOAT}, {447, PIT_FLOAT}, {279, PIT_BOOL}, {453, PIT_FLOAT},
        {297, PIT_FLOAT}}},
      {kTextureGizmo, {{119, PIT_INT}, {129, PIT_PICKER}, {140, PIT_BOOL}, {120, PIT_BUTTON}}},
      {kColorPlane,
       {{176, PIT_FLOAT}, {1019, PIT_BOOL}, {177, PIT_INT}, {103, PIT_CHOICE}, {141, PIT_CHOICE}, {170, PIT_FLOAT},
        {122, PIT_FLOAT}, {1414, PIT_BOOL}, {175, PIT_FLOAT}, {171, PIT_FLOAT}}},
      {kLayeredVortex,
       {{101, PIT_CHOICE}, {168, PIT_INT}, {170, PIT_FLOAT}, {1013, PIT_INT}, {102, PIT_CHOICE}, {167, PIT_FLOAT},
        {209, PIT_FLOAT}, {169, PIT_FLOAT}, {455, PIT_BOOL}, {210, PIT_FLOAT}}},
      {kSpline,
       {{109, PIT_CHOICE}, {101, PIT_SUBOBJECT}, {353, PIT_BUTTON}, {354, PIT_BUTTON}, {112, PIT_INT},
        {113, PIT_FLOAT}, {114, PIT_FLOAT}, {115, PIT_FLOAT}, {450, PIT_FLOAT}, {1012, PIT_PICKER}}},
      {kKillVolume, {{1, PIT_BUTTON}, {2, PIT_BUTTON}, {3, PIT_BOOL}}},
      {kKillSphere, {{1, PIT_BUTTON}, {2, PIT_BUTTON}, {450, PIT_FLOAT}, {3, PIT_BOOL}}},
      {kKillAge, {{1, PIT_FLOAT}, {139, PIT_INT}, {2, PIT_BOOL}, {3, PIT_INT}}},
      {kKillSpeed, {{111, PIT_FLOAT}, {1, PIT_FLOAT}, {121, PIT_BOOL}, {2, PIT_BOOL}, {3, PIT_INT}}},
      {kKillIsolated, {{1, PIT_FLOAT}}},
      {kKillCollision, {{2, PIT_BOOL}, {1, PIT_PICKER}}},
      {kMagic, {{101, PIT_CHOICE}, {199, PIT_PICKER}, {216, PIT_FLOAT}, {130, PIT_BOOL}, {1395, PIT_BOOL}}},
      {kObjectField, {{101, PIT_CHOICE}, {199, PIT_PICKER}, {167, PIT_FLOAT}, {168, PIT_FLOAT}}},
      {kSurfaceTension, {{167, PIT_FLOAT}, {116, PIT_BOOL}}},
      {kTractor, {{101, PIT_CHOICE}, {1014, PIT_FLOAT}, {1015, PIT_FLOAT}, {1016, PIT_FLOAT}, {1017, PIT_FLOAT}}},
      {kAudio, {{101, PIT_CHOICE}, {1014, PIT_PICKER}, {453, PIT_FLOAT}, {1016, PIT_FLOAT}, {454, PIT_INT}}},
      {kEllipsoidForce, {{111, PIT_FLOAT}, {127, PIT_FLOAT}, {126, PIT_FLOAT}, {125, PIT_FLOAT}, {124, PIT_BOOL}}},
      {kSfSurface,
       {{131, PIT_FLOAT}, {132, PIT_FLOAT}, {133, PIT_FLOAT}, {1, PIT_FLOAT}, {2, PIT_BOOL}, {134, PIT_BOOL},
        {135, PIT_DOUBLE}, {136, PIT_DOUBLE}, {137, PIT_DOUBLE}, {138, PIT_DOUBLE}, {120, PIT_FLOAT}}},
  };
  for (const Expect& e : table) {
    SCOPED_TRACE(e.class_id);
    // Reads the block from the class descriptor, so no node is created and the items are seen as
    // registered.
    ParamBlock* block = LoadedDescriptor(LoadClassDescriptor(e.class_id))->param_block;
    // Fatal, so that the loop never indexes past a block that is shorter than expected.
    ASSERT_EQ(block->items.size(), e.items.size());
    for (size_t i = 0; i < e.items.size(); ++i) {
      EXPECT_EQ(block->items[i]->id, e.items[i].first);
      EXPECT_EQ(block->items[i]->type, e.items[i].second);
      if (block->items[i]->type == PIT_FLOAT) {
        // This is the largest finite float, meaning no upper limit. Only PIT_FLOAT items are
        // checked here; integer and double items have no common limit in this loop.
        EXPECT_EQ(block->items[i]->max, 3.4028235e38f);
        EXPECT_FLOAT_EQ(block->items[i]->step, 0.1f);
      }
    }
  }
  // The vortex's radius and bounds stop at 0; everything else is open.
  ParamBlock* vortex = LoadedDescriptor(LoadClassDescriptor(kVortex))->param_block;
  // These indices are positions in the Vortex row above: 7 is item 209, 9 is item 5052 and 1 is
  // item 167. Inserting an item earlier in the panel shifts them.
  EXPECT_EQ(vortex->items[7]->min, 0.0f);
  EXPECT_EQ(vortex->items[9]->min, 0.0f);
  EXPECT_EQ(vortex->items[1]->min, -3.4028235e38f);
  // The spline's point index counts whole points from 0; its radius stops at 0.
  ParamBlock* spline = LoadedDescriptor(LoadClassDescriptor(kSpline))->param_block;
  EXPECT_EQ(spline->items[4]->min, 0.0f);
  // The limit is compared as a float, which cannot hold 2147483647; the nearest float is
  // 2147483648, one more than the largest 32-bit integer.
  EXPECT_EQ(spline->items[4]->max, 2147483648.0f);
  EXPECT_EQ(spline->items[4]->step, 1.0f);
  EXPECT_EQ(spline->items[8]->min, 0.0f);
  // Item 2 of Gravity is the choice 455. Its list entry 3 carries the value 3, so position and
  // stored value agree there.
  ItemList* bounds = LoadedDescriptor(LoadClassDescriptor(kGravity))->param_block->items[2]->list;
  EXPECT_STREQ(bounds[3].label, "Push");
  EXPECT_EQ(bounds[3].value, 3);
  EXPECT_STREQ(bounds[4].label, "");
}

// Changes settings on a node, binds it again and reads which items the panel would then allow.
TEST_F(PluginTable, BindingEnablesItemsOnlyUnderTheirSettings) {
  auto enabled = [](Nodo* node, int id) {
    // The enabled flags sit on the descriptor's items, not on the node, so they describe whichever
    // node was bound last. Binding before each read makes the answer belong to this node and its
    // current settings.
    node->SetParameterBlock();
    for (auto& item : node->descriptor->param_block->items)
      if (item->id == id) return item->enabled;
    // Without this failure a mistyped id would return false and quietly satisfy every EXPECT_FALSE
    // below.
    ADD_FAILURE() << "no item " << id;
    return false;
  };
  Daemon* vortex = Make(kVortex);
  EXPECT_FALSE(enabled(vortex, 210));
  EXPECT_FALSE(enabled(vortex, 209));
  // The explicit type matters: a bare 1 would be deduced as int, while a yes/no item takes one
  // byte and a choice takes a 32-bit integer.
  Set<uint8_t>(vortex, 455, 1);
  Set<int32_t>(vortex, 102, 2);
  EXPECT_TRUE(enabled(vortex, 210));
  EXPECT_TRUE(enabled(vortex, 209));

  Daemon* drag = Make(kDragForce);
  EXPECT_FALSE(enabled(drag, 450));
  Set<uint8_t>(drag, 455, 1);
  EXPECT_TRUE(enabled(drag, 450));
  EXPECT_TRUE(enabled(drag, 123));
  // Item 110 is on by default, which is why 123 was enabled above without setting it; clearing it
  // must disable 123.
  Set<uint8_t>(drag, 110, 0);
  EXPECT_FALSE(enabled(drag, 123));

  Daemon* attractor = Make(kAttractor);
  EXPECT_FALSE(enabled(attractor, 551));
  EXPECT_FALSE(enabled(attractor, 441));
  Set<int32_t>(attractor, 102, 2);
  EXPECT_TRUE(enabled(attractor, 441));
  // Choosing 2 for item 102 opens 441 but not 450, so the two do not hang on the same condition.
  EXPECT_FALSE(enabled(attractor, 450));

  Daemon* noise = Make(kNoiseField);
  EXPECT_FALSE(enabled(noise, 450));
  Set<uint8_t>(noise, 455, 1);
  EXPECT_TRUE(enabled(noise, 450));
  // Set as one byte but read as a 32-bit integer, so the wider value must be exactly 1, with
  // nothing left in its upper bytes.
  EXPECT_EQ(Get<int32_t>(noise, 455), 1);
}

// Calls the parameter callback directly with an id, a pointer to the value and the node, covering
// a narrow value, an unknown id and a null node.
TEST_F(PluginTable, CallbackStoresOnlyTheItemsWidthAndIgnoresUnknownIds) {
  Daemon* vortex = Make(kVortex);
  // A yes/no item writes one byte: the bytes after it are not the caller's.
  struct {
    uint8_t value = 1;
    // Filler that exposes an overlong read: copying four bytes instead of one would give
    // 0xEEEEEE01 on a little-endian machine rather than 1.
    uint8_t junk[3] = {0xEE, 0xEE, 0xEE};
  } bounded;
  EXPECT_TRUE(vortex->descriptor->param_callback(455, &bounded, vortex));
  EXPECT_TRUE(Get<bool>(vortex, 455));
  EXPECT_FLOAT_EQ(Get<float>(vortex, 210), 2.0f);
  float value = 7.0f;
  // An unknown id still returns true, so the result does not tell a caller whether anything was
  // stored.
  EXPECT_TRUE(vortex->descriptor->param_callback(9999, &value, vortex));
  EXPECT_TRUE(vortex->descriptor->param_callback(167, &value, nullptr));
  // Still 1 and not 7: the first call named no item of the class, and the second named 167 but had
  // no node to store it in.
  EXPECT_FLOAT_EQ(Get<float>(vortex, 167), 1.0f);
}

// Each write is corrected against the other radius as it stands at that moment, so the steps build
// on one another and cannot be reordered.
TEST_F(PluginTable, AttractorRadiiKeepTheirOrder) {
  Daemon* a = Make(kAttractor);
  Set(a, 551, 10.0f);  // above the external radius 5
  // An internal radius above the external one is pulled to 95% of it: 10 against 5 gives 5 x 0.95
  // = 4.75.
  EXPECT_FLOAT_EQ(Get<float>(a, 551), 4.75f);
  Set(a, 552, 2.0f);  // below the internal radius 4.75
  // In the other direction the external radius is pushed to 105% of the internal one: 2 against
  // 4.75 gives 4.9875.
  EXPECT_FLOAT_EQ(Get<float>(a, 552), 4.75f * 1.05f);
  Set(a, 551, -1.0f);
  EXPECT_FLOAT_EQ(Get<float>(a, 551), 0.0f);
  Set(a, 552, -3.0f);  // 1.05 x 0 is 0, then the floor
  EXPECT_FLOAT_EQ(Get<float>(a, 552), 0.0f);
}

TEST_F(PluginTable, DefaultsAndTheTransformsTheConstructorsReset) {
  Daemon* gravity = Make(kGravity);
  EXPECT_FLOAT_EQ(Get<float>(gravity, 1003), 9.8f);
  EXPECT_EQ(Get<int32_t>(gravity, 101), 4);
  EXPECT_EQ(Get<int32_t>(gravity, 455), 0);
  Daemon* drag = Make(kDragForce);
  EXPECT_FLOAT_EQ(Get<float>(drag, 167), 0.1f);
  EXPECT_TRUE(Get<bool>(drag, 110));
  Daemon* attractor = Make(kAttractor);
  EXPECT_FLOAT_EQ(Get<float>(attractor, 553), 5.0f);
  EXPECT_FLOAT_EQ(Get<float>(attractor, 450), 0.5f);
  EXPECT_FLOAT_EQ(Get<float>(Make(kNoiseField), 450), 3.0f);
  // Every animated item has its record from the constructor.
  for (int id : {167, 209, 210, 114}) {
    Daemon* vortex = Make(kVortex);
    ASSERT_NE(FindANIByItem(vortex, id), nullptr) << id;
  }
}

TEST_F(PluginTable, CloneCopiesTheClassFieldsAndCoriolisMakesNoCopy) {
  Daemon* vortex = Make(kVortex);
  // Item 167 starts at 1, so reading 3 from the copy shows that the value was carried over and not
  // merely set again by a constructor.
  Set(vortex, 167, 3.0f);
  Set<int32_t>(vortex, 102, 2);
  Set(vortex, 5051, 0.25f);
  Place(vortex, Vector(1, 2, 3));
  auto* copy = static_cast<Daemon*>(vortex->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, vortex);
  EXPECT_FLOAT_EQ(Get<float>(copy, 167), 3.0f);
  EXPECT_EQ(Get<int32_t>(copy, 102), 2);
  EXPECT_FLOAT_EQ(Get<float>(copy, 5051), 0.25f);
  ExpectVectorNear(copy->position, Vector(1, 2, 3));
  // Fresh animated parameters, not the original's.
  EXPECT_NE(FindANIByItem(copy, 167), FindANIByItem(vortex, 167));

  Daemon* wind = Make(kWind);
  // Zero must be copied like any other number, not taken to mean that the item was left unset.
  Set(wind, 435, 0.0f);
  Set(wind, 1003, 4.0f);
  auto* wind_copy = static_cast<Daemon*>(wind->Clone());
  ASSERT_NE(wind_copy, nullptr);
  EXPECT_FLOAT_EQ(Get<float>(wind_copy, 1003), 4.0f);
  EXPECT_FLOAT_EQ(Get<float>(wind_copy, 435), 0.0f);

  // Clone may return null, so code that duplicates daemons has to check the result before using
  // it.
  EXPECT_EQ(Make(kCoriolis)->Clone(), nullptr);
}

}  // namespace
}  // namespace daemontest
