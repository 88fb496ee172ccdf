// The fluid pages: items of each block, the change callback's resets and
// refusals, binding to the selected emitter, the console's setparam and the
// animated parameters' items.

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <string>
#include <vector>

#include "fluid/fluid_pages.h"
#include "fluid/particle_deletion.h"
#include "fluid/particle_group.h"
#include "fluid/fluido.h"
#include "scene/anifloat.h"
#include "scene/creador.h"
#include "scene/nodo.h"
#include "shell/console.h"
#include "host/host.h"

namespace {

// Records the logs and question boxes; answers questions with `answer`.
class AskingHost : public cv::HostServices {
 public:
  // Installing the host hands back the one that was in place, and the destructor puts that one
  // back. As a member of the fixture it outlives TearDown, so logs or questions raised while the
  // nodes are deleted still land here.
  AskingHost() { previous_ = cv::SetHostServices(this); }
  ~AskingHost() override { cv::SetHostServices(previous_); }
  // The log's kind and last text are dropped, so the tests compare messages alone.
  void ShowLog(cv::LogKind, const char* message, const char*) override { logs.emplace_back(message); }
  int MessageBox(const char* text, const char*, int) override {
    questions.emplace_back(text);
    return answer;
  }
  // Opening and saving give the same answer, so a file saved through the dialog is the one loaded
  // by the next call.
  STR_File Abre(HWND, char kind) override { return Chosen(kind); }
  STR_File Graba(HWND, char kind) override { return Chosen(kind); }
  // An empty file_path gives a null path, which stands for a cancelled dialog. The kind is
  // recorded first, so cancelled dialogs count as well. The returned pointers point into this
  // object's strings and hold until file_path or file_name is changed.
  STR_File Chosen(char kind) {
    kinds.push_back(kind);
    STR_File f;
    f.path = file_path.empty() ? nullptr : file_path.data();
    f.name = file_name.data();
    return f;
  }
  // Questions are answered with yes unless a test sets this, so a change that needs a reset goes
  // through by default.
  int answer = kAnswerYes;
  std::string file_path, file_name = "honey";
  std::vector<int> kinds;
  std::vector<std::string> logs;
  std::vector<std::string> questions;

 private:
  cv::HostServices* previous_ = nullptr;
};

// Compared as a whole with the recorded question, so a change of wording in the callback has to be
// made here too.
const char* kResetQuestion = "This change needs the fluid to be reset. Continue?";

class FluidPages : public ::testing::Test {
 protected:
  void SetUp() override { cv::InstallEmitterPanelHooks(); }
  // The nodes go first, while the emitter hooks are still installed, so the emitters are deleted
  // under the same hooks they lived with. The hook tables are shared by the whole program and are
  // emptied so that nothing installed here reaches the next test.
  void TearDown() override {
    DeleteNodos(NT_ALL);
    cv::EmitterPanelHooks() = cv::EmitterHooks();
    cv::ConsoleHooksOf() = cv::ConsoleHooks();
  }
  // The emitter joins the global node list, which is how TearDown finds and deletes it; callers
  // must not delete the pointer themselves except through DeleteNodo. The name is what the
  // console's -n option looks for, and it is cut to the size of the array.
  static Creador* Make(const char* name) {
    auto* e = new Creador();
    e->AttachToList();
    std::snprintf(e->name, sizeof e->name, "%s", name);
    return e;
  }
  // The first vectors are (0, 0, 0), (1, 0, 0), (2, 0, 0) and so on, so no two particles coincide.
  static void Fill(Fluido& f, int n) {
    for (int i = 0; i < n; ++i) f.CreaParticula(Vector(float(i), 0, 0), Vector());
  }
  // The callback gets an untyped address, so T must be exactly the type that the item stores:
  // double for the resolution, float for the density, int32_t for a choice. Passing a plain 2 for
  // a float item would compile and hand over the bytes of an int. The result is true for refused
  // changes too, so tests must check the fluid itself.
  template <class T>
  static bool Change(Creador& e, int id, T value) {
    return FluidParamCallback(id, &value, &e);
  }
  AskingHost host_;
};

// Keeps the order of the block, so comparing the result also checks the order on the page.
std::vector<int> IdsOf(const ParamBlock& block) {
  std::vector<int> ids;
  for (const auto& item : block.items) ids.push_back(item->id);
  return ids;
}

TEST_F(FluidPages, BlocksHoldTheirItemsInOrder) {
  struct Case {
    int type;
    const char* title;
    std::vector<int> ids;
  } cases[] = {
      {2, "Fluid", {193, 172, 160, 161, 162, 163, 164, 165, 5131}},
      {3, "Fluid", {193, 172, 160, 161, 162, 163, 164, 165, 5131}},
      {4, "Fluid", {193, 172, 160, 161, 162, 163, 164, 165, 5131}},
      {6, "Fluid", {193, 172, 160, 161, 162, 163, 164, 165, 5131}},
      {1, "Fluid", {193, 172, 160, 161, 162, 163, 168, 169, 170, 171, 164, 165, 5131}},
      {5, "Fluid", {193, 172, 160, 5131}},
      {7, "Elastics", {193, 172, 160, 161, 246, 247, 248, 249, 5131}},
  };
  // Types 2, 3, 4 and 6 have the same items. Type 1 adds 168 to 171 between the pressures and the
  // viscosity, type 5 keeps four items, and type 7 has the elastic items 246 to 249 in place of
  // the pressures and viscosity.
  for (const Case& c : cases) {
    const ParamBlock& block = cv::FluidBlockOf(c.type);
    EXPECT_EQ(IdsOf(block), c.ids) << "type " << c.type;
    EXPECT_EQ(block.callback, &FluidParamCallback);
    EXPECT_STREQ(cv::FluidPageTitle(c.type), c.title);
  }
  EXPECT_EQ(IdsOf(cv::FluidPages().statistics), (std::vector<int>{5091, 269, 5255, 5256}));
  // The statistics have no change callback, unlike the parameter blocks above.
  EXPECT_EQ(cv::FluidPages().statistics.callback, nullptr);
}

TEST_F(FluidPages, ItemsHaveTheirLabelsTypesAndRanges) {
  struct Case {
    int id;
    const char* label;
    int type;
    float min, max, step;
  } cases[] = {
      {193, "Material name", PIT_TEXT, 0, 0, 0},
      {172, "Type", PIT_CHOICE, 0, 0, 0},
      {160, "Resolution", PIT_DOUBLE, 0, FLT_MAX, 1},
      {161, "Density", PIT_FLOAT, 0, FLT_MAX, 1},
      {162, "Int. Pressure", PIT_FLOAT, 0, FLT_MAX, 0.1f},
      {163, "Ext. pressure", PIT_FLOAT, 0, FLT_MAX, 0.1f},
      {164, "Viscosity", PIT_FLOAT, 0, FLT_MAX, 0.1f},
      {165, "Full viscosity", PIT_BOOL, 0, 0, 0},
      {168, "Temperature", PIT_FLOAT, 0, FLT_MAX, 0.1f},
      {169, "Ext. temperature", PIT_FLOAT, 0, FLT_MAX, 0.1f},
      {170, "Heat capacity", PIT_FLOAT, 0, FLT_MAX, 0.1f},
      {171, "Heat conductivity", PIT_FLOAT, 0, FLT_MAX, 0.1f},
      {246, "Spring", PIT_FLOAT, 0, FLT_MAX, 0.1f},
      {247, "Damping", PIT_FLOAT, 0, FLT_MAX, 0.1f},
      {248, "Elastic limit", PIT_FLOAT, 0, FLT_MAX, 0.1f},
      {249, "Break limit", PIT_FLOAT, 0, FLT_MAX, 0.1f},
      {5131, "Max. particles", PIT_INT, 0, 2147483648.0f, 1},
  };
  // Every id looks the same in every block that shows it.
  cv::FluidPageBlocks& pages = cv::FluidPages();
  for (const Case& c : cases) {
    // Counts the blocks that hold the id. Without it, an id missing from all four blocks would
    // pass, since the checks in the loop would not run. Item 246, for example, is found once, in
    // the elastics.
    int shown = 0;
    for (ParamBlock* block : {&pages.liquid, &pages.gas, &pages.dumb, &pages.elastics})
      for (const auto& item : block->items) {
        if (item->id != c.id) continue;
        ++shown;
        EXPECT_STREQ(item->label, c.label);
        EXPECT_EQ(item->type, c.type) << c.label;
        EXPECT_EQ(item->min, c.min) << c.label;
        // The comparison is exact. A float cannot hold 2147483647, the largest 32-bit int; the
        // nearest float is 2147483648, which is the limit expected for item 5131.
        EXPECT_EQ(item->max, c.max) << c.label;
        EXPECT_EQ(item->step, c.step) << c.label;
      }
    EXPECT_GT(shown, 0) << c.label;
  }
  // The type's choices, in their order.
  const ItemList* list = pages.liquid.items[1]->list;
  // Item 1 is the type, second in the block after the material name. The test stops here on a null
  // list because the loop below reads through it.
  ASSERT_NE(list, nullptr);
  std::vector<std::pair<std::string, int>> choices;
  // The list has no count; an entry with an empty label ends it.
  for (const ItemList* e = list; e->label[0]; ++e) choices.emplace_back(e->label, e->value);
  // A choice's place in the list is not its value: "Liquid B" is third but stands for 6. Code that
  // stores the index in place of the value would pick another type.
  EXPECT_EQ(choices, (std::vector<std::pair<std::string, int>>{{"Gas", 1}, {"Liquid A", 2}, {"Liquid B", 6},
                                                               {"Gen A", 3}, {"Gen B", 4}, {"Dumb", 5},
                                                               {"Elastics", 7}}));
}

TEST_F(FluidPages, ShowingBindsTheBlockOfTheTypeToTheFluid) {
  Creador* e = Make("Jelly");
  Fluido& f = *e->fluid;
  // The type has to be set before SetParameterBlock, which picks the block from it.
  f.type = static_cast<FluidType>(7);
  f.resolution = 2500.0;
  e->SetParameterBlock();
  cv::EmitterPanelState& panel = cv::EmitterPanel();
  EXPECT_EQ(panel.fluid_section, &cv::FluidPages().elastics);
  EXPECT_EQ(panel.fluid_title, "Elastics");
  EXPECT_EQ(panel.current, e);
  EXPECT_EQ(panel.description, "No fluid info available");
  // The page shows the resolution in thousands: 2500 is shown as 2.5.
  EXPECT_DOUBLE_EQ(f.shown_resolution, 2.5);
  // With particles and no description, the count is what the page says.
  for (const auto& [count, text] : {std::pair{1, "1 particle, no description"}, {4096, "4096 particles, no description"}}) {
    // The count is written by hand and no particles exist behind it. It is put back to 0 below,
    // before the emitter is deleted.
    f.count = count;
    e->SetParameterBlock();
    EXPECT_EQ(panel.description, text);
  }
  // The count is still 4096 here, so this also shows that a description takes the place of the
  // count text.
  std::snprintf(f.material_description, sizeof f.material_description, "%s", "Thick");
  e->SetParameterBlock();
  EXPECT_EQ(panel.description, "Thick");
  f.count = 0;
  f.material_description[0] = '\0';
  // The same block is asked again after the deletion, when it must have let go of the addresses
  // checked here.
  ParamBlock& block = cv::FluidPages().elastics;
  EXPECT_EQ(block.GetItem(246), &f.elastic.spring);
  // The item is bound to the shown value, not to the stored resolution, so an edit on the page
  // needs the callback to convert it.
  EXPECT_EQ(block.GetItem(160), &f.shown_resolution);
  EXPECT_EQ(block.GetItem(193), f.material_name);
  EXPECT_EQ(cv::FluidPages().statistics.GetItem(5091), &f.count);

  // Deleting the shown emitter leaves the blocks pointing at nothing.
  DeleteNodo(e, false);
  // From here on e and f refer to a deleted emitter, so the checks read the panel and the blocks
  // instead.
  EXPECT_EQ(panel.current, nullptr);
  EXPECT_EQ(block.GetItem(246), nullptr);
  EXPECT_EQ(cv::FluidPages().statistics.GetItem(5091), nullptr);
}

TEST_F(FluidPages, DensityAsksOnlyWithParticlesAndResets) {
  Creador* e = Make("Water");
  Fluido& f = *e->fluid;
  // The particle mass is density divided by resolution: 2000 / 1000 = 2, with the default
  // resolution of 1000.
  EXPECT_TRUE(Change(*e, cv::kItemDensity, 2000.0f));
  EXPECT_TRUE(host_.questions.empty());
  EXPECT_FLOAT_EQ(f.density, 2000.0f);
  EXPECT_FLOAT_EQ(f.particle_mass, 2.0f);

  Fill(f, 3);
  // Answering no must leave both the density and the three particles alone, yet the callback still
  // returns true.
  host_.answer = kAnswerNo;
  EXPECT_TRUE(Change(*e, cv::kItemDensity, 500.0f));
  EXPECT_EQ(host_.questions, std::vector<std::string>{kResetQuestion});
  EXPECT_FLOAT_EQ(f.density, 2000.0f);
  EXPECT_EQ(f.count, 3);

  host_.answer = kAnswerYes;
  // 60000 / 1000 gives a mass of 60. The list of logs is compared as a whole, so it also proves
  // that the earlier 2000 raised no warning.
  EXPECT_TRUE(Change(*e, cv::kItemDensity, 60000.0f));
  EXPECT_FLOAT_EQ(f.density, 60000.0f);
  EXPECT_FLOAT_EQ(f.particle_mass, 60.0f);
  EXPECT_EQ(f.count, 0);
  EXPECT_EQ(host_.logs, std::vector<std::string>{"Density too high? Stability warning!"});
}

TEST_F(FluidPages, ZeroOrNegativeResolutionAndDensityAreRefused) {
  Creador* e = Make("Water");
  Fluido& f = *e->fluid;
  Fill(f, 2);
  // The fluid has two particles, so a valid value would bring up the question. That none is asked
  // shows that the refusal comes before it.
  for (double v : {0.0, -1.0}) EXPECT_TRUE(Change(*e, cv::kItemResolution, v));
  for (float v : {0.0f, -3.0f}) EXPECT_TRUE(Change(*e, cv::kItemDensity, v));
  EXPECT_TRUE(host_.questions.empty());
  EXPECT_DOUBLE_EQ(f.resolution, 1000.0);
  EXPECT_FLOAT_EQ(f.density, 1000.0f);
  EXPECT_EQ(f.count, 2);
}

TEST_F(FluidPages, ResolutionResetsUnlessTheEmitterKeepsItsParticles) {
  Creador* plain = Make("Plain");
  Fill(*plain->fluid, 2);
  // The value is given in thousands, as on the page: 2 is stored as 2000, and the mass becomes
  // 1000 / 2000 = 0.5.
  EXPECT_TRUE(Change(*plain, cv::kItemResolution, 2.0));
  EXPECT_EQ(host_.questions, std::vector<std::string>{kResetQuestion});
  EXPECT_DOUBLE_EQ(plain->fluid->resolution, 2000.0);
  EXPECT_FLOAT_EQ(plain->fluid->particle_mass, 0.5f);
  EXPECT_EQ(plain->fluid->count, 0);

  // Either flag alone is enough to keep the particles. The resolution and the mass still change: 4
  // is stored as 4000, and 1000 / 4000 = 0.25. The questions are cleared in each round because the
  // plain emitter has already asked one.
  for (uint32_t cap : {uint32_t(CAP_NO_FRAME_RELOAD), uint32_t(CAP_NO_REPLAY_RELOAD)}) {
    host_.questions.clear();
    Creador* keeper = Make("Keeper");
    keeper->flags |= cap;
    Fill(*keeper->fluid, 2);
    EXPECT_TRUE(Change(*keeper, cv::kItemResolution, 4.0));
    EXPECT_TRUE(host_.questions.empty());
    EXPECT_DOUBLE_EQ(keeper->fluid->resolution, 4000.0);
    EXPECT_FLOAT_EQ(keeper->fluid->particle_mass, 0.25f);
    EXPECT_EQ(keeper->fluid->count, 2);
  }
}

TEST_F(FluidPages, TypeChangeKeepsTheParticlesAndWarnsOnlyWhenLeavingDumb) {
  Creador* e = Make("Sand");
  Fluido& f = *e->fluid;
  f.type = static_cast<FluidType>(5);
  Fill(f, 4);
  // Comparing the address afterwards shows that the particles were kept in place, which an equal
  // count alone would not.
  const Particula* first = f.First();
  EXPECT_TRUE(Change(*e, cv::kItemFluidType, int32_t(2)));
  EXPECT_EQ(f.type, 2);
  EXPECT_EQ(f.count, 4);
  EXPECT_EQ(f.First(), first);
  EXPECT_EQ(host_.logs,
            std::vector<std::string>{"Switching from DUMB to FLUID may cause unstability. Reset recommended"});
  EXPECT_TRUE(host_.questions.empty());

  // Leaving dumb while empty, or changing between other types, is silent;
  // the particles still stay.
  host_.logs.clear();
  // This fluid has no particles, so leaving type 5 raises no warning here.
  Fluido& g = *Make("Gel")->fluid;
  g.type = static_cast<FluidType>(5);
  EXPECT_TRUE(Change(*g.emitter, cv::kItemFluidType, int32_t(2)));
  EXPECT_TRUE(Change(*e, cv::kItemFluidType, int32_t(7)));
  // Entering type 5 with four particles is silent; the warning belongs to the opposite direction.
  EXPECT_TRUE(Change(*e, cv::kItemFluidType, int32_t(5)));
  EXPECT_TRUE(host_.logs.empty());
  EXPECT_EQ(f.type, 5);
  EXPECT_EQ(f.count, 4);

  // The panel shows the page of the stored type once it is refilled.
  EXPECT_EQ(cv::BindFluidPages(f), &cv::FluidPages().dumb);
}

TEST_F(FluidPages, PlainAndParticleWideChanges) {
  Creador* e = Make("Hot");
  Fluido& f = *e->fluid;
  Fill(f, 3);
  // A heat capacity of zero is refused without a message, and the default of 750 stays.
  EXPECT_TRUE(Change(*e, cv::kItemHeatCapacity, 0.0f));
  EXPECT_FLOAT_EQ(f.heat_capacity, 750.0f);
  EXPECT_TRUE(Change(*e, cv::kItemHeatCapacity, 12.0f));
  EXPECT_FLOAT_EQ(f.heat_capacity, 12.0f);
  EXPECT_TRUE(Change(*e, cv::kItemViscosity, 7.0f));
  EXPECT_TRUE(Change(*e, cv::kItemTemperature, 350.0f));
  // Viscosity and temperature are also stored in each particle, so the callback has to write them
  // to the existing ones and not just to the fluid.
  for (Particula* p = f.First(); p; p = p->next) {
    EXPECT_FLOAT_EQ(p->viscosity, 7.0f);
    EXPECT_FLOAT_EQ(p->temperature, 350.0f);
  }
  EXPECT_TRUE(Change(*e, cv::kItemSpring, 55.0f));
  EXPECT_TRUE(Change(*e, cv::kItemMaxParticles, int32_t(123)));
  EXPECT_TRUE(Change(*e, cv::kItemFullViscosity, false));
  // The text is passed directly, since the callback expects the address of the characters. Change
  // would hand over the address of a pointer.
  char honey[] = "Honey";
  EXPECT_TRUE(FluidParamCallback(cv::kItemMaterialName, honey, e));
  EXPECT_FLOAT_EQ(f.elastic.spring, 55.0f);
  EXPECT_EQ(f.max_particles, 123);
  EXPECT_FALSE(f.full_viscosity);
  EXPECT_STREQ(f.material_name, "Honey");
  EXPECT_EQ(f.count, 3);  // none of these resets
  EXPECT_TRUE(host_.questions.empty());
}

TEST_F(FluidPages, SetParamChangesFluidParametersByLabel) {
  Creador* e = Make("Pool");
  Creador* other = Make("Other");
  Fluido& f = *e->fluid;
  // Labels are matched without regard to case: "viscosity" finds "Viscosity", and "type" finds
  // "Type".
  EXPECT_TRUE(ConsoleSetParam("-n Pool -p viscosity -v 2.5"));
  EXPECT_TRUE(ConsoleSetParam("-n Pool -p Resolution -v 3"));
  EXPECT_TRUE(ConsoleSetParam("-n Pool -p type -v Gas"));
  EXPECT_FLOAT_EQ(f.viscosity, 2.5f);
  // The console takes the value in the page's units, so 3 is stored as 3000 and shown as 3.
  EXPECT_DOUBLE_EQ(f.resolution, 3000.0);
  EXPECT_DOUBLE_EQ(f.shown_resolution, 3.0);
  EXPECT_EQ(f.type, GAS);
  // The second emitter keeps its default, so -n limits the change to the named one.
  EXPECT_FLOAT_EQ(other->fluid->viscosity, 3.0f);
  // The gas page's own items are found once the fluid is a gas.
  EXPECT_TRUE(ConsoleSetParam("-n Pool -p \"Heat capacity\" -v 9"));
  EXPECT_FLOAT_EQ(f.heat_capacity, 9.0f);
  // A zero resolution is refused by the fluid and changes nothing.
  ConsoleSetParam("-n Pool -p Resolution -v 0");
  EXPECT_DOUBLE_EQ(f.resolution, 3000.0);
}

TEST_F(FluidPages, AnimatedParametersAreFoundByTheirItems) {
  Creador* e = Make("Anim");
  for (int id : {162, 163, 164, 246, 247, 248, 249}) {
    ANIFloat* a = FindANIByItem(e, id);
    ASSERT_NE(a, nullptr) << id;
    ASSERT_NE(a->item, nullptr);
    EXPECT_EQ(a->item->id, id);
    // The animation must point to the very item the page holds, not to an equal copy.
    EXPECT_EQ(a->item, cv::FluidPageItem(id));
  }
  // A curve value reaches the fluid through the change callback, which also
  // updates the particles.
  Fill(*e->fluid, 2);
  // The particles exist before the update, so the key's value of 7 at time 0 can be checked both
  // in the fluid and in its first particle.
  ANIFloat* viscosity = FindANIByItem(e, 164);
  viscosity->Animate(false);
  float seven = 7.0f;
  SetKeyANI(0, &seven, viscosity);
  UpdateAllANI(0.0f);
  EXPECT_FLOAT_EQ(e->fluid->viscosity, 7.0f);
  EXPECT_FLOAT_EQ(e->fluid->First()->viscosity, 7.0f);
}

TEST_F(FluidPages, AddNewEmitterRegistersSelectsAndResets) {
  Creador* e = Make("New");
  // The particles are there so that the count of 0 after AddNewEmitter proves a reset.
  Fill(*e->fluid, 2);
  AddNewEmitter(e);
  cv::EmitterPanelState& panel = cv::EmitterPanel();
  EXPECT_EQ(panel.emitters.back(), e);
  EXPECT_EQ(selnodo, e);
  EXPECT_EQ(GetNumberOfSelected(), 1);
  EXPECT_EQ(e->fluid->count, 0);
  EXPECT_EQ(panel.current, e);
  DeleteNodo(e, false);
  EXPECT_EQ(selnodo, nullptr);
  // The deleted emitter's address is only compared here, not read through.
  for (Creador* c : panel.emitters) EXPECT_NE(c, e);
}

TEST_F(FluidPages, MaterialCommandsSaveAndLoadTheSelectedEmittersFluid) {
  EXPECT_FALSE(cv::SaveFluidMaterialCommand());  // no emitter selected
  selcrea = Make("Source");
  selcrea->fluid->viscosity = 42.0f;
  EXPECT_FALSE(cv::SaveFluidMaterialCommand());  // dialog cancelled
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "cv_fluid_pages_honey.mat";
  host_.file_path = path.string();
  EXPECT_TRUE(cv::SaveFluidMaterialCommand());
  // A fresh emitter, so the 42 found after loading must have come from the file.
  selcrea = Make("Target");
  EXPECT_TRUE(cv::LoadFluidMaterialCommand());
  EXPECT_FLOAT_EQ(selcrea->fluid->viscosity, 42.0f);
  EXPECT_EQ(cv::EmitterPanel().current, selcrea);
  // Three dialogs were opened: the cancelled save, the save and the load. The first call, with no
  // emitter selected, returned before opening one.
  EXPECT_EQ(host_.kinds, (std::vector<int>{22, 22, 22}));
  std::filesystem::remove(path);
  // selcrea is global and would otherwise still point to an emitter that TearDown is about to
  // delete.
  selcrea = nullptr;
}

// "Delete particles by selection": the mode needs an emitter, puts it in
// particle picking, deletes exactly the picked ids, and ends by the button
// or with the emitter.
TEST_F(FluidPages, ParticleDeletionMode) {
  selcrea = nullptr;
  EXPECT_FALSE(cv::ToggleParticleDeletionMode());
  EXPECT_EQ(host_.logs, std::vector<std::string>{"Select an emitter"});
  EXPECT_EQ(particle_selection, 0);

  Creador* e = Make("Picked");
  Fill(*e->fluid, 10);
  selcrea = e;
  std::vector<bool> told;
  // The lambda captures nothing, so it reaches the local vector through this static pointer. The
  // hooks are emptied at the end of the test, because the pointer outlives the vector.
  static std::vector<bool>* g_told = nullptr;
  g_told = &told;
  cv::ParticleDeletionUiHooks().mode_changed = [](bool on) { g_told->push_back(on); };
  EXPECT_TRUE(cv::ToggleParticleDeletionMode());
  EXPECT_EQ(particle_selection, cv::kParticleDeletion);
  EXPECT_EQ(e->subsel_mode, 1);
  EXPECT_EQ(cv::ParticleDeletionEmitter(), e);

  // The viewport's pick: ids 2, 5 and 9, and one that no particle has.
  std::vector<int32_t> ids;
  // The ids are read from the particles, so the test does not depend on how they are numbered.
  for (Particula* p = e->fluid->First(); p; p = p->next) ids.push_back(p->id);
  unsigned names[] = {unsigned(ids[2]), unsigned(ids[5]), unsigned(ids[9]), 100000u};
  // Fills the emitter's picked list by hand, as a pick would, before ProcSelBuffer gets the same
  // four names. The test does not free the buffer.
  e->subsel = static_cast<int32_t*>(std::malloc(sizeof names));
  e->subsel_count = 4;
  for (int i = 0; i < 4; ++i) e->subsel[i] = int32_t(names[i]);
  e->ProcSelBuffer(names, 4);
  // The result counts deleted particles, not picked ids: four ids were picked, but 100000 matches
  // none, so 3 go and 7 of 10 stay. The survivors keep their order.
  EXPECT_EQ(cv::DeletePickedParticles(), 3);
  EXPECT_EQ(e->fluid->count, 7);
  std::vector<int32_t> left;
  for (Particula* p = e->fluid->First(); p; p = p->next) left.push_back(p->id);
  EXPECT_EQ(left, (std::vector<int32_t>{ids[0], ids[1], ids[3], ids[4], ids[6], ids[7], ids[8]}));
  EXPECT_EQ(e->subsel_count, 0);
  EXPECT_EQ(pending_group, nullptr);
  EXPECT_EQ(cv::DeletePickedParticles(), 0);  // nothing picked any more

  EXPECT_FALSE(cv::ToggleParticleDeletionMode());
  EXPECT_EQ(particle_selection, 0);
  EXPECT_EQ(e->subsel_mode, 0);
  EXPECT_EQ(cv::ParticleDeletionEmitter(), nullptr);

  // Deleting the emitter ends the mode.
  EXPECT_TRUE(cv::ToggleParticleDeletionMode());
  DeleteNodo(e, false);
  selcrea = nullptr;
  EXPECT_EQ(particle_selection, 0);
  EXPECT_EQ(cv::ParticleDeletionEmitter(), nullptr);
  // The last false comes from deleting the emitter, with no toggle. The refused first call is
  // absent because the hook was set after it.
  EXPECT_EQ(told, (std::vector<bool>{true, false, true, false}));
  cv::ParticleDeletionUiHooks() = cv::ParticleDeletionUi();
}

TEST_F(FluidPages, SelectAllThenDeleteRemovesEveryEmitterOnly) {
  Make("A");
  Make("B");
  Nodo* other = new Nodo();
  // The type is set before the node joins the list.
  other->type = NT_DAEMON;
  other->AttachToList();
  cv::SelectAllEmitters();
  EXPECT_EQ(GetNumberOfSelected(), 2);
  // The other node is selected on purpose, so that it can survive only if the deletion goes by
  // type as well as by selection.
  other->AddToSelection(true);
  cv::DeleteSelectedEmitters();
  EXPECT_EQ(GetNumberOfNodes(NT_EMITTER), 0);
  EXPECT_EQ(GetNumberOfNodes(NT_DAEMON), 1);
}

}  // namespace

namespace {

TEST(ParticleDisplay, RangeFieldsFollowTheColourMode) {
  Fluido f(nullptr);
  f.user_min[RANGE_SPEED] = 1;
  f.user_max[RANGE_SPEED] = 2;
  f.user_min[RANGE_PRESSURE] = 3;
  f.user_max[RANGE_PRESSURE] = 4;
  f.user_min[RANGE_TEMPERATURE] = 5;
  f.user_max[RANGE_TEMPERATURE] = 6;
  // The fields can be edited only where the automatic range is off. That is done for the pressure
  // alone, so mode 2 is the one case below with enabled set to true.
  f.auto_range[RANGE_PRESSURE] = false;
  struct Case {
    int mode;
    bool shown, enabled;
    float min, max;
  } cases[] = {
      {1, true, false, 1, 2}, {7, true, false, 1, 2}, {2, true, true, 3, 4}, {5, true, false, 5, 6},
      {3, false, false, 0, 0}, {6, false, false, 0, 0}, {8, false, false, 0, 0}, {9, false, false, 0, 0},
  };
  // Modes 1 and 7 share the speed range, 2 has the pressure and 5 the temperature. The other modes
  // listed have no range and give 0 and 0 with the swatches hidden.
  for (const Case& c : cases) {
    f.colour_mode = c.mode;
    cv::ParticleDisplayFields d = cv::ParticleDisplayOf(f);
    EXPECT_EQ(d.swatches_shown, c.shown) << c.mode;
    EXPECT_EQ(d.range_enabled, c.enabled) << c.mode;
    EXPECT_EQ(d.min, c.min) << c.mode;
    EXPECT_EQ(d.max, c.max) << c.mode;
  }
  // In "Velocity Y" the fields change no range; in "Pressure" its own.
  f.colour_mode = 8;
  // Mode 8 has no range of its own, so 10 and 20 must go nowhere; the speed minimum is still 1
  // afterwards.
  cv::SetDisplayRange(f, 10, 20);
  f.colour_mode = 2;
  cv::SetDisplayRange(f, 30, 40);
  EXPECT_EQ(f.user_min[RANGE_SPEED], 1);
  EXPECT_EQ(f.user_max[RANGE_TEMPERATURE], 6);
  EXPECT_EQ(f.user_min[RANGE_PRESSURE], 30);
  EXPECT_EQ(f.user_max[RANGE_PRESSURE], 40);
}

TEST(FluidInfo, OkCutsDescriptionAndName) {
  Fluido f(nullptr);
  const std::string long_text(300, 'd'), long_name(80, 'n');
  cv::ApplyFluidInfo(f, long_text.c_str(), long_name.c_str());
  // Of 300 characters 256 are kept, and of the 80 in the name 63. With the closing zero the arrays
  // need at least 257 and 64 characters, and reading them back as strings relies on that zero.
  EXPECT_EQ(std::string(f.material_description), long_text.substr(0, 256));
  EXPECT_EQ(std::string(f.material_name), long_name.substr(0, 63));
}

}  // namespace
