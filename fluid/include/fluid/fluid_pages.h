#pragma once
// The fluid pages of the emitters panel as a model: the four fluid parameter
// blocks (one per family of fluid types), the statistics block, their change
// callback, and the panel's emitter bookkeeping. A view only shows the block
// that ShowFluidPages puts into the "Fluid" section.

#include <string>
#include <vector>

#include "scene/paramblock.h"

class Creador;
class Nodo;
struct Fluido;

// Applies one edited fluid parameter to the emitter's fluid; always true.
bool FluidParamCallback(int id, void* value, Nodo* node);
// Registers a new emitter with the emitters panel and selects it.
void AddNewEmitter(Nodo* emitter);

namespace cv {

constexpr int kItemMaterialName = 193;
constexpr int kItemFluidType = 172;
constexpr int kItemResolution = 160;
constexpr int kItemDensity = 161;
constexpr int kItemIntPressure = 162;
constexpr int kItemExtPressure = 163;
constexpr int kItemViscosity = 164;
constexpr int kItemFullViscosity = 165;
constexpr int kItemTemperature = 168;
constexpr int kItemExtTemperature = 169;
constexpr int kItemHeatCapacity = 170;
constexpr int kItemHeatConductivity = 171;
constexpr int kItemSpring = 246;
constexpr int kItemDamping = 247;
constexpr int kItemElasticLimit = 248;
constexpr int kItemBreakLimit = 249;
constexpr int kItemMaxParticles = 5131;
// Statistics (read only).
constexpr int kItemNumParticles = 5091;
constexpr int kItemParticleMass = 269;
constexpr int kItemSpeedMin = 5255;
constexpr int kItemSpeedMax = 5256;

// Above this density the fluid is likely to be unstable.
constexpr float kDensityWarning = 50000.0f;

// The blocks, created once (on first use) with their items in display order.
struct FluidPageBlocks {
  ParamBlock liquid;     // types 2, 3, 4, 6
  ParamBlock gas;        // type 1
  ParamBlock dumb;       // type 5
  ParamBlock elastics;   // type 7
  ParamBlock statistics;
};
FluidPageBlocks& FluidPages();

// The block that shows a fluid of this type (liquid for unknown types).
ParamBlock& FluidBlockOf(int type);
// "Elastics" for type 7, else "Fluid".
const char* FluidPageTitle(int type);
// The item an animated fluid parameter is bound to: in the liquid block for
// the pressures and the viscosity, in the elastics block for the springs.
// Null for other ids.
ParamItem* FluidPageItem(int item_id);

// Binds every fluid block (and the statistics) to this fluid's fields, so
// that whichever block is shown edits this fluid; returns the block of the
// fluid's type.
ParamBlock* BindFluidPages(Fluido& fluid);
// Leaves the blocks bound to nothing when they are bound to this fluid.
void UnbindFluidPages(const Fluido* fluid);

// Whether every number item of the fluid pages holds a finite number in this
// fluid just read from a scene file; the first that does not refuses the
// emitter's record, named in the reader's warning.
bool FluidNumbersRead(Fluido& fluid);
// The label of the fluid's first number that is not finite (the page's
// items, the display settings); null when every one is.
const char* FluidNonFiniteItem(const Fluido& fluid);

// What the emitters panel shows besides the blocks.
struct EmitterPanelState {
  std::vector<Creador*> emitters;     // the emitters list view, in insertion order
  Creador* current = nullptr;         // the emitter whose pages are shown
  ParamBlock* fluid_section = nullptr;
  std::string fluid_title;            // title of the "Fluid" section
  std::string description;            // text under the panel
  std::string material_name;          // name shown on the panel
};
EmitterPanelState& EmitterPanel();

// Shows the fluid of an emitter: the block of its type in the "Fluid"
// section, items bound, statistics filled, material name and description.
void ShowFluidPages(Fluido& fluid);
// The text under the page: the material's description; without one, the
// count of particles when there are any, else "No fluid info available".
std::string FluidInfoText(const Fluido& fluid);

// What the "Particle visualization" dialog shows for a fluid.
struct ParticleDisplayFields {
  float point_size = 0;
  float arrow_length = 0;
  bool display_arrows = false;
  bool particle_tooltip = false;  // the particle information switch
  bool swatches_shown = false;
  float min = 0, max = 0;         // "MIN:" and "MAX:"
  bool range_enabled = false;     // "MIN:", "MAX:" and "Update"
};
ParticleDisplayFields ParticleDisplayOf(const Fluido& fluid);
// The value range that "MIN:" and "MAX:" edit in the fluid's colour mode
// (speed for 1 and 7, pressure for 2, temperature for 5); -1 for none.
int DisplayRangeOf(int colour_mode);
// "MIN:" and "MAX:" edited: the user range of the colour mode, if it has one.
void SetDisplayRange(Fluido& fluid, float min, float max);
// "Fluid info" OK: description (at most 256 characters) and name (at most 64).
void ApplyFluidInfo(Fluido& fluid, const char* description, const char* name);

// The emitter class combo: creates an emitter of the class (the one selected
// before is told Notify(4, null)), names, registers and selects it; the
// combo goes back to its first entry. Null when the class cannot be made.
Creador* CreateEmitterOfClass(int class_id);
// Panel commands: every emitter becomes the selection; deleting every
// selected emitter.
void SelectAllEmitters();
void DeleteSelectedEmitters();

// "Load fluid material" / "Save fluid material" on the selected emitter,
// through the file dialogs (kind 22); false when there is no emitter or the
// dialog was cancelled.
bool LoadFluidMaterialCommand();
bool SaveFluidMaterialCommand();
// Installs the panel's hooks in the emitter base class and the console.
void InstallEmitterPanelHooks();

}  // namespace cv
