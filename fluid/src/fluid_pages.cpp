// Fluid pages of the emitters panel and the panel's emitter bookkeeping.

#include "fluid/fluid_pages.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "fluid/fluido.h"
#include "fluid/particle_deletion.h"
#include "fluid/sim_settings.h"
#include "scene/creador.h"
#include "scene/daemon.h"
#include "scene/descriptor.h"
#include "scene/nodo.h"
#include "scene/plugin_host.h"
#include "scene/stored_numbers.h"
#include "scene/workspace.h"
#include "host/scene_lock.h"
#include "host/console_hooks.h"
#include "host/host.h"
#include "host/run_guard.h"

namespace cv {
namespace {

// The numbers are the type codes kept in Fluido::type, not positions in the list: "Liquid B"
// stands third but is 6, and "Gen A" stands fourth but is 3.
ItemList g_type_list[8];

void FillTypeList() {
  g_type_list[0].Set("Gas", 1);
  g_type_list[1].Set("Liquid A", 2);
  g_type_list[2].Set("Liquid B", 6);
  g_type_list[3].Set("Gen A", 3);
  g_type_list[4].Set("Gen B", 4);
  g_type_list[5].Set("Dumb", 5);
  g_type_list[6].Set("Elastics", 7);
  g_type_list[7].Set("", 0);
}

// One item of the fluid blocks: id, label, type, range, step and the field
// of the fluid it edits.
struct FluidItemSpec {
  int id;
  const char* label;
  int type;
  float min, max, step;
  // The address comes back untyped, so `type` must match the field behind it: FluidNumbersRead and
  // FluidNonFiniteItem cast to float for PIT_FLOAT, to double for PIT_DOUBLE and to int32_t for
  // PIT_INT.
  void* (*field)(Fluido&);
};

// This is 2^31. Item ranges are floats, and the largest int32_t, 2147483647, has no exact float:
// it would round to this same value.
constexpr float kMaxParticlesTop = 2147483648.0f;

// One table serves building, binding and checking. A new row appears on no page until its id is
// also in one of the Build lists, and an edit of it is stored only if FluidParamCallback has a
// case for it. The resolution row points at shown_resolution, the value in thousandths, not at the
// fluid's own resolution.
const FluidItemSpec kFluidItems[] = {
    {kItemMaterialName, "Material name", PIT_TEXT, 0, 0, 0, [](Fluido& f) -> void* { return f.material_name; }},
    {kItemFluidType, "Type", PIT_CHOICE, 0, 0, 0, [](Fluido& f) -> void* { return &f.type; }},
    {kItemResolution, "Resolution", PIT_DOUBLE, 0, FLT_MAX, 1, [](Fluido& f) -> void* { return &f.shown_resolution; }},
    {kItemDensity, "Density", PIT_FLOAT, 0, FLT_MAX, 1, [](Fluido& f) -> void* { return &f.density; }},
    {kItemIntPressure, "Int. Pressure", PIT_FLOAT, 0, FLT_MAX, 0.1f, [](Fluido& f) -> void* { return &f.internal_pressure; }},
    {kItemExtPressure, "Ext. pressure", PIT_FLOAT, 0, FLT_MAX, 0.1f, [](Fluido& f) -> void* { return &f.external_pressure; }},
    {kItemViscosity, "Viscosity", PIT_FLOAT, 0, FLT_MAX, 0.1f, [](Fluido& f) -> void* { return &f.viscosity; }},
    {kItemFullViscosity, "Full viscosity", PIT_BOOL, 0, 0, 0, [](Fluido& f) -> void* { return &f.full_viscosity; }},
    {kItemTemperature, "Temperature", PIT_FLOAT, 0, FLT_MAX, 0.1f, [](Fluido& f) -> void* { return &f.temperature; }},
    {kItemExtTemperature, "Ext. temperature", PIT_FLOAT, 0, FLT_MAX, 0.1f, [](Fluido& f) -> void* { return &f.external_temperature; }},
    {kItemHeatCapacity, "Heat capacity", PIT_FLOAT, 0, FLT_MAX, 0.1f, [](Fluido& f) -> void* { return &f.heat_capacity; }},
    {kItemHeatConductivity, "Heat conductivity", PIT_FLOAT, 0, FLT_MAX, 0.1f, [](Fluido& f) -> void* { return &f.heat_conductivity; }},
    {kItemSpring, "Spring", PIT_FLOAT, 0, FLT_MAX, 0.1f, [](Fluido& f) -> void* { return &f.elastic.spring; }},
    {kItemDamping, "Damping", PIT_FLOAT, 0, FLT_MAX, 0.1f, [](Fluido& f) -> void* { return &f.elastic.damping; }},
    {kItemElasticLimit, "Elastic limit", PIT_FLOAT, 0, FLT_MAX, 0.1f, [](Fluido& f) -> void* { return &f.elastic.elastic_limit; }},
    {kItemBreakLimit, "Break limit", PIT_FLOAT, 0, FLT_MAX, 0.1f, [](Fluido& f) -> void* { return &f.elastic.break_limit; }},
    {kItemMaxParticles, "Max. particles", PIT_INT, 0, kMaxParticlesTop, 1, [](Fluido& f) -> void* { return &f.max_particles; }},
};

// Returns null for an id without a row. BindBlock relies on that to pass over such items, while
// Build dereferences the result at once.
const FluidItemSpec* SpecOf(int id) {
  for (const FluidItemSpec& s : kFluidItems)
    if (s.id == id) return &s;
  return nullptr;
}

// The range test needs the ids from kItemSpring to kItemBreakLimit to be the elastic parameters
// and nothing else. The fields chosen here are those CurveFields in fluid_stream.cpp stores curves
// for, so a change to one list concerns the other.
bool IsAnimatedItem(int id) {
  return id == kItemIntPressure || id == kItemExtPressure || id == kItemViscosity ||
         (id >= kItemSpring && id <= kItemBreakLimit);
}

// Adds the items in the order of the ids. Every id must have a row in kFluidItems, since a missing
// one would be a null dereference.
void Build(ParamBlock& block, std::initializer_list<int> ids) {
  for (int id : ids) {
    const FluidItemSpec& s = *SpecOf(id);
    if (s.type == PIT_CHOICE)
      block.AddItem(s.id, s.label, s.type, g_type_list);
    else
      block.AddItem(s.id, s.label, s.type, s.min, s.max, s.step);
  }
  block.callback = FluidParamCallback;
  block.topic = "Fluid";
  block.node_types = NT_EMITTER;
}

// The type list is filled first because Build hands it to each page's Type item. The gas page is
// the liquid page with items 168 to 171 put in before 164. No item has a field yet: BindFluidPages
// supplies those.
FluidPageBlocks& MakePages() {
  static FluidPageBlocks pages;
  FillTypeList();
  Build(pages.liquid, {193, 172, 160, 161, 162, 163, 164, 165, 5131});
  Build(pages.gas, {193, 172, 160, 161, 162, 163, 168, 169, 170, 171, 164, 165, 5131});
  Build(pages.dumb, {193, 172, 160, 5131});
  Build(pages.elastics, {193, 172, 160, 161, 246, 247, 248, 249, 5131});
  // The statistics are put together by hand, without Build, so this code gives them neither a
  // callback nor a node type, and BindFluidPages sets their fields one by one.
  ParamBlock& st = pages.statistics;
  st.topic = "Fluid statistics";
  st.AddItem(kItemNumParticles, "Num Particles", PIT_INT, 0, kMaxParticlesTop, 1);
  st.AddItem(kItemParticleMass, "Particle mass", PIT_FLOAT, 0, FLT_MAX, 0);
  st.AddItem(kItemSpeedMin, "V min", PIT_FLOAT, 0, FLT_MAX, 0);
  st.AddItem(kItemSpeedMax, "V max", PIT_FLOAT, 0, FLT_MAX, 0);
  return pages;
}

// The fluid whose fields the blocks point into; they must not outlive it.
Fluido* g_bound = nullptr;

// A null fluid clears the field of every item that has a row in the table, so one loop serves both
// binding and unbinding.
void BindBlock(ParamBlock& block, Fluido* fluid) {
  for (auto& item : block.items) {
    const FluidItemSpec* s = SpecOf(item->id);
    if (s) block.SetItem(item->id, fluid ? s->field(*fluid) : nullptr, true);
  }
}

// True when the node has at least one of the bits, not necessarily all of them; a null node has
// none.
bool HasCapability(const Nodo* node, uint32_t bits) { return node && (node->flags & bits) != 0; }

bool AskReset() {
  return cv::AskYesNo("This change needs the fluid to be reset. Continue?");
}

// Needed after each change of density or resolution, and before Regenera, because particles are
// made with their fluid's mass. With density 1000 and resolution 2000 the mass is 0.5. The
// resolution must not be 0.
void UpdateParticleMass(Fluido& f) { f.particle_mass = static_cast<float>(f.density / f.resolution); }

void Repaint() {
  UpdatePanels();
  ForceGLView();
}

}  // namespace

// The blocks are built on the first call, and there is a single set for all fluids, so binding one
// fluid takes the pages away from the one before.
FluidPageBlocks& FluidPages() {
  static FluidPageBlocks& pages = MakePages();
  return pages;
}

ParamBlock& FluidBlockOf(int type) {
  FluidPageBlocks& p = FluidPages();
  switch (type) {
    case 1: return p.gas;
    case 5: return p.dumb;
    case 7: return p.elastics;
    // Types 2, 3, 4 and 6 share the liquid page, as does any code not listed above.
    default: return p.liquid;
  }
}

const char* FluidPageTitle(int type) { return type == 7 ? "Elastics" : "Fluid"; }

ParamItem* FluidPageItem(int item_id) {
  if (!IsAnimatedItem(item_id)) return nullptr;
  // Comparing with kItemSpring is enough because only animated ids get this far, provided the
  // pressure and viscosity ids lie below it. The pressure and viscosity items come from the liquid
  // page even for a gas, whose page has items of its own with the same ids.
  ParamBlock& block = item_id >= kItemSpring ? FluidPages().elastics : FluidPages().liquid;
  for (auto& item : block.items)
    if (item->id == item_id) return item.get();
  return nullptr;
}

// Binds all four pages, not just the one for the fluid's type, so a change of type only needs
// another block to be returned. The blocks then hold pointers into the fluid, and UnbindFluidPages
// must run before it is destroyed.
ParamBlock* BindFluidPages(Fluido& fluid) {
  FluidPageBlocks& p = FluidPages();
  for (ParamBlock* b : {&p.liquid, &p.gas, &p.dumb, &p.elastics}) BindBlock(*b, &fluid);
  p.statistics.SetItem(kItemNumParticles, &fluid.count, false);
  p.statistics.SetItem(kItemParticleMass, &fluid.particle_mass, false);
  p.statistics.SetItem(kItemSpeedMin, &fluid.speed_min, false);
  p.statistics.SetItem(kItemSpeedMax, &fluid.speed_max, false);
  g_bound = &fluid;
  // During a probe the fields and g_bound still move to this fluid, but the node the blocks show
  // stays as it was.
  if (!BindingProbe::Active())
    for (ParamBlock* b : {&p.liquid, &p.gas, &p.dumb, &p.elastics, &p.statistics}) b->ShowNode(fluid.emitter);
  return &FluidBlockOf(fluid.type);
}

void UnbindFluidPages(const Fluido* fluid) {
  // Does nothing unless this very fluid is bound, so deleting one emitter leaves the pages of
  // another alone. A null fluid also ends here. Only the pointers are compared; the fluid itself
  // is not read.
  if (!g_bound || g_bound != fluid) return;
  FluidPageBlocks& p = FluidPages();
  for (ParamBlock* b : {&p.liquid, &p.gas, &p.dumb, &p.elastics}) BindBlock(*b, nullptr);
  for (int id : {kItemNumParticles, kItemParticleMass, kItemSpeedMin, kItemSpeedMax})
    p.statistics.SetItem(id, nullptr, false);
  for (ParamBlock* b : {&p.liquid, &p.gas, &p.dumb, &p.elastics, &p.statistics}) b->ShowNode(nullptr);
  g_bound = nullptr;
}

// LoadFluid calls this once the record's fields are in and fails the load when it returns false,
// before any particle is read.
bool FluidNumbersRead(Fluido& fluid) {
  StoredNumbers list;
  for (const FluidItemSpec& s : kFluidItems) {
    // The resolution is shown from the fluid's own, checked as it is read.
    if (s.type == PIT_FLOAT) list.Add(s.label, static_cast<const float*>(s.field(fluid)));
    // A count sizes the fluid's memory: no more than the page takes.
    if (s.type == PIT_INT) list.AddSize(s.label, *static_cast<const int32_t*>(s.field(fluid)), s.min, s.max);
  }
  return list.Check(fluid.emitter);
}

// Returns the label of the first value that is infinite or not a number, or null when there is
// none. The save check in fluid_stream.cpp passes the result on, so null means nothing to report.
const char* FluidNonFiniteItem(const Fluido& fluid) {
  auto& f = const_cast<Fluido&>(fluid);  // the specs' accessors are shared with writing
  for (const FluidItemSpec& s : kFluidItems) {
    if (s.type == PIT_FLOAT && !std::isfinite(*static_cast<const float*>(s.field(f)))) return s.label;
    if (s.type == PIT_DOUBLE && !std::isfinite(*static_cast<const double*>(s.field(f)))) return s.label;
  }
  if (!std::isfinite(f.point_size)) return "Point size";
  if (!std::isfinite(f.line_length)) return "Arrow length";
  for (int r : {RANGE_SPEED, RANGE_PRESSURE, RANGE_TEMPERATURE})
    if (!std::isfinite(f.user_min[r]) || !std::isfinite(f.user_max[r])) return "Display range";
  return nullptr;
}

EmitterPanelState& EmitterPanel() {
  static EmitterPanelState state;
  return state;
}

void ShowFluidPages(Fluido& fluid) {
  // Refreshed before the pages are shown because the Resolution item reads this copy: 2500 is
  // shown as 2.5, and FluidParamCallback multiplies an edit by 1000 again.
  fluid.shown_resolution = fluid.resolution * 0.001;
  EmitterPanelState& panel = EmitterPanel();
  panel.fluid_section = BindFluidPages(fluid);
  panel.fluid_title = FluidPageTitle(fluid.type);
  panel.current = fluid.emitter;
  panel.material_name = fluid.material_name;
  panel.description = FluidInfoText(fluid);
}

std::string FluidInfoText(const Fluido& fluid) {
  if (fluid.material_description[0]) return fluid.material_description;
  // Without a description the fluid's particles are what is known of it.
  if (fluid.count > 0) return std::to_string(fluid.count) + (fluid.count == 1 ? " particle" : " particles") + ", no description";
  return "No fluid info available";
}

// Returns -1 for a mode without a range, so callers must test the result before using it as an
// index. Modes 1 and 7 share the speed range: limits set in one also hold in the other.
int DisplayRangeOf(int colour_mode) {
  switch (colour_mode) {
    case 1: case 7: return RANGE_SPEED;
    case 2: return RANGE_PRESSURE;
    case 5: return RANGE_TEMPERATURE;
    default: return -1;
  }
}

ParticleDisplayFields ParticleDisplayOf(const Fluido& fluid) {
  ParticleDisplayFields d;
  d.point_size = fluid.point_size;
  d.arrow_length = fluid.line_length;
  d.display_arrows = fluid.velocity_lines;
  d.particle_tooltip = particle_info.load();
  // Modes without a range of their own (constant, density, the velocity
  // components Y and Z) show the fields at 0 and disabled, like the
  // constant colour; velocity X colours by the speed range.
  const int range = DisplayRangeOf(fluid.colour_mode);
  d.swatches_shown = range >= 0;
  if (range >= 0) {
    d.min = fluid.user_min[range];
    d.max = fluid.user_max[range];
    d.range_enabled = !fluid.auto_range[range];
  }
  return d;
}

void SetDisplayRange(Fluido& fluid, float min, float max) {
  const int range = DisplayRangeOf(fluid.colour_mode);
  if (range < 0) return;
  fluid.user_min[range] = min;
  fluid.user_max[range] = max;
}

void ApplyFluidInfo(Fluido& fluid, const char* description, const char* name) {
  constexpr std::size_t kDescriptionMax = 256;
  // The bound is a constant, not a sizeof, so material_description must have room for at least 257
  // bytes: 256 characters and the terminator. Longer text is cut, and null is stored as empty
  // text.
  std::snprintf(fluid.material_description, kDescriptionMax + 1, "%s", description ? description : "");
  std::snprintf(fluid.material_name, sizeof fluid.material_name, "%s", name ? name : "");
  if (EmitterPanel().current == fluid.emitter) EmitterPanel().material_name = fluid.material_name;
}

Creador* CreateEmitterOfClass(int class_id) {
  // Put back to the first entry before anything can fail, so the combo returns there whether or
  // not an emitter is made.
  emitter_class_combo.selected = 0;
  if (class_id == 0 || RunRefuses(Guarded::CreateEmitter)) return nullptr;
  Descriptor* descriptor = LoadedDescriptor(LoadClassDescriptor(class_id));
  if (!descriptor || descriptor->category != NT_EMITTER) return nullptr;
  // The emitter selected until now is told while selcrea still points to it, and only after the
  // class has proved to be an emitter: an unsuitable class leaves the selection untouched.
  if (selcrea) selcrea->Notify(4, nullptr);
  auto* emitter = static_cast<Creador*>(CreaNodo(descriptor));
  if (!emitter) return nullptr;
  // Set here because AddNewEmitter sets selnodo but not selcrea.
  selcrea = emitter;
  emitter->AttachToList();
  AddNewEmitter(emitter);
  return emitter;
}

void SelectAllEmitters() {
  SelectAllOfType(NT_EMITTER);
  Repaint();
}

void DeleteSelectedEmitters() {
  if (!RunRefuses(Guarded::DeleteEmitters)) DeleteSelectedOfType(NT_EMITTER);
}

namespace {
constexpr char kMaterialFileKind = 22;
}  // namespace

// False means there was no selected emitter with a fluid, or no file was chosen. True means only
// that a file was handed to the fluid.
bool LoadFluidMaterialCommand() {
  if (!selcrea || !selcrea->fluid) return false;
  const STR_File chosen = Abre(nullptr, kMaterialFileKind);
  if (!chosen.path || !chosen.path[0]) return false;
  selcrea->fluid->LoadMaterial(chosen.path, chosen.name ? chosen.name : "");
  selcrea->SetParameterBlock();
  return true;
}

bool SaveFluidMaterialCommand() {
  if (!selcrea || !selcrea->fluid) return false;
  const STR_File chosen = Graba(nullptr, kMaterialFileKind);
  if (!chosen.path || !chosen.path[0]) return false;
  selcrea->fluid->SaveMaterial(chosen.path);
  return true;
}

void InstallEmitterPanelHooks() {
  EmitterHooks& hooks = EmitterPanelHooks();
  hooks.set_fluid_pages = [](Creador* e) {
    if (e && e->fluid) ShowFluidPages(*e->fluid);
  };
  hooks.add_new_emitter = [](Creador* e) { AddNewEmitter(e); };
  // Drops the pointers to the emitter and its fluid that the panel, the pages, the deletion mode
  // and the selection hold. It has to run while the emitter still exists, since e->fluid is read.
  hooks.emitter_deleted = [](Creador* e) {
    EmitterPanelState& panel = EmitterPanel();
    panel.emitters.erase(std::remove(panel.emitters.begin(), panel.emitters.end(), e), panel.emitters.end());
    if (panel.current == e) {
      panel.current = nullptr;
      panel.fluid_section = nullptr;
      panel.fluid_title.clear();
    }
    if (e) UnbindFluidPages(e->fluid);
    if (e && e == ParticleDeletionEmitter()) EndParticleDeletionMode();
    if (selnodo == e) selnodo = nullptr;
    if (selcrea == e) selcrea = nullptr;
  };
  hooks.particles_picked = [](Creador* e, int count) {
    // A pick is passed on only for the emitter in deletion mode, and only when the interface has
    // installed its hook.
    if (e == ParticleDeletionEmitter() && ParticleDeletionUiHooks().picked) ParticleDeletionUiHooks().picked(count);
  };
  // Answering the console also binds the shared pages to that emitter's fluid, in place of the one
  // bound before.
  ConsoleHooksOf().fluid_block = [](Creador* e) -> ParamBlock* {
    return e && e->fluid ? BindFluidPages(*e->fluid) : nullptr;
  };
}

}  // namespace cv

// `value` must point to the type that kFluidItems gives for the id, because each case casts it
// unchecked. The result is true on every path, so it does not tell the caller whether an edit was
// taken: a refused one just leaves the fluid's value as it was.
bool FluidParamCallback(int id, void* value, Nodo* node) {
  auto* emitter = dynamic_cast<Creador*>(node);
  if (!emitter || !emitter->fluid || !value) return true;
  Fluido& f = *emitter->fluid;
  // Either flag is enough. Only the resolution case looks at this: such an emitter changes
  // resolution without a question or a reset, while a change of density resets every fluid.
  const bool keeps_particles = cv::HasCapability(emitter, CAP_NO_FRAME_RELOAD | CAP_NO_REPLAY_RELOAD);
  switch (id) {
    case cv::kItemResolution: {
      const double shown = *static_cast<double*>(value);
      // A resolution of 0 or less would turn the fluid into NaN: refused.
      if (!(shown > 0.0)) break;
      // Asked before anything is written, so answering no leaves the fluid untouched. An empty
      // fluid has nothing to lose and is not asked about.
      if (f.count > 0 && !keeps_particles && !cv::AskReset()) break;
      if (!f.SetResolution(shown * 1000.0)) break;
      cv::UpdateParticleMass(f);
      if (!keeps_particles) f.Regenera();
      break;
    }
    case cv::kItemDensity: {
      const float v = *static_cast<float*>(value);
      // Written as a negated comparison so that a density that is not a number is refused along
      // with 0 and negative ones.
      if (!(v > 0.0f)) break;
      if (f.count > 0 && !cv::AskReset()) break;
      if (!f.SetDensity(v)) break;
      // Only a warning: the density is already stored, and the reset below goes ahead.
      if (v > cv::kDensityWarning) CVMessage("Density too high? Stability warning!");
      cv::UpdateParticleMass(f);
      f.Regenera();
      break;
    }
    case cv::kItemIntPressure: f.internal_pressure = *static_cast<float*>(value); break;
    case cv::kItemExtPressure: f.external_pressure = *static_cast<float*>(value); break;
    case cv::kItemFullViscosity: f.full_viscosity = *static_cast<bool*>(value); break;
    case cv::kItemExtTemperature: f.external_temperature = *static_cast<float*>(value); break;
    case cv::kItemHeatConductivity: f.heat_conductivity = *static_cast<float*>(value); break;
    case cv::kItemSpring: f.elastic.spring = *static_cast<float*>(value); break;
    case cv::kItemDamping: f.elastic.damping = *static_cast<float*>(value); break;
    case cv::kItemElasticLimit: f.elastic.elastic_limit = *static_cast<float*>(value); break;
    case cv::kItemBreakLimit: f.elastic.break_limit = *static_cast<float*>(value); break;
    case cv::kItemMaxParticles: f.max_particles = *static_cast<int32_t*>(value); break;
    case cv::kItemViscosity:
      f.viscosity = *static_cast<float*>(value);
      // Each particle carries its own viscosity, so those already emitted are updated too; the
      // fluid's value alone would not reach them. Temperature is handled likewise.
      for (Particula* p = f.First(); p; p = p->next) p->viscosity = f.viscosity;
      break;
    case cv::kItemTemperature:
      f.temperature = *static_cast<float*>(value);
      for (Particula* p = f.First(); p; p = p->next) p->temperature = f.temperature;
      break;
    case cv::kItemHeatCapacity: {
      const float v = *static_cast<float*>(value);
      // A heat capacity of 0 is ignored and the former value stays.
      if (v != 0.0f) f.heat_capacity = v;
      break;
    }
    case cv::kItemFluidType: {
      const int32_t t = *static_cast<int32_t*>(value);
      if (f.type == 5 && t != 5 && f.count > 0)
        CVMessage("\\WSwitching from DUMB to FLUID may cause unstability. Reset recommended");
      // Only the type is stored: the particles stay, whatever the type, and
      // the user resets the fluid when the warning above recommends it. The
      // page of the new type follows when the panel is refilled.
      f.type = static_cast<FluidType>(t);
      break;
    }
    case cv::kItemMaterialName:
      std::snprintf(f.material_name, sizeof f.material_name, "%s", static_cast<const char*>(value));
      break;
    default: break;
  }
  return true;
}

// Does nothing for a node that is not an emitter. `change` lives until the function returns, so it
// spans every step below. The fluid is regenerated before the parameter block is set, so the panel
// is filled from the fluid's new state.
void AddNewEmitter(Nodo* node) {
  auto* emitter = dynamic_cast<Creador*>(node);
  if (!emitter) return;
  cv::SceneChange change;
  cv::EmitterPanelState& panel = cv::EmitterPanel();
  // An emitter already in the panel's list is not added twice, which lets emitter_deleted and this
  // function work with one entry per emitter.
  if (std::find(panel.emitters.begin(), panel.emitters.end(), emitter) == panel.emitters.end())
    panel.emitters.push_back(emitter);
  cv::Host().ComboAddNodo(emitter);
  selnodo = emitter;
  emitter->AddToSelection(false);
  if (emitter->fluid) emitter->fluid->Regenera();
  emitter->SetParameterBlock();
  cv::Repaint();
}
