#pragma once
// The meshes page of the node panel as a model: the tree of meshes with their
// linked fluids, the two stacks of sections (one for the current mesh, one
// for the current fluid link), the change callbacks of their blocks, and the
// page's and the tree's commands. A view draws the tree and the sections and
// forwards clicks and commands here.
//
// While a build reads a mesh (the build thread, or the simulation thread's
// per-frame build), nothing here changes that mesh: edits, link changes and
// deletion are refused with kMeshBusyMessage.

#include <string>
#include <vector>

#include "scene/paramblock.h"

class Malla;
class MallaData;
class Nodo;

// Change callbacks, one per block (item id, new value, node; a null node
// means the panel's current mesh). Each returns false when it refused.
bool MeshParamsChanged(int id, void* value, Nodo* node);
bool MeshFilterChanged(int id, void* value, Nodo* node);
bool MeshClippingChanged(int id, void* value, Nodo* node);
bool MeshTextureChanged(int id, void* value, Nodo* node);
bool MeshOptimizeChanged(int id, void* value, Nodo* node);
bool MeshDisplayChanged(int id, void* value, Nodo* node);
bool MeshFieldChanged(int id, void* value, Nodo* node);
bool MeshDeformChanged(int id, void* value, Nodo* node);

// The one back-face culling switch of every mesh, read by the mesh drawing.
extern bool mesh_back_face_culling;

namespace cv {

// Whether every number item of the mesh page (MeshNumbersRead) or of the
// page of one of its fluid links (LinkNumbersRead) holds a finite number as
// just read from a scene file; the first that does not is named in the
// reader's warning, and the record is refused.
bool MeshNumbersRead(Malla& mesh);
bool LinkNumbersRead(MallaData& link);
// The label of the first number item of the mesh page, or of one of its
// fluid links' page, that is not finite; null when every one is.
const char* MeshNonFiniteItem(Malla& mesh);

// Commands of the page's toolbar.
constexpr int kMeshCmdNew = 5222;
constexpr int kMeshCmdDelete = 5223;
constexpr int kMeshCmdInsertFluids = 158;
constexpr int kMeshCmdBuild = 5553;
constexpr int kMeshCmdBuildSwitch = 190;
// Commands of the tree and its context menus.
constexpr int kMeshCmdChooseFluids = 40134;
constexpr int kMeshCmdInsertAllFluids = 5409;
constexpr int kMeshCmdCleanFluids = 5405;
constexpr int kMeshCmdRemoveFluid = 5406;
constexpr int kMeshCmdShowMesh = 5412;
constexpr int kMeshCmdToggleEnabled = 5583;

constexpr const char* kSelectMeshFirst = "Select a mesh before";
constexpr const char* kMeshBusyMessage = "\\WThe mesh is being built: wait until the build ends";
constexpr const char* kNoCameraMessage = "\\WNo camera info available";

struct MeshPanelBlocks {
  // The mesh stack.
  ParamBlock mesh, filters, clipping, texture, optimize, display;
  // The fluid-link stack.
  ParamBlock field, noise, deform;
};
// The blocks, filled with their items and callbacks on first use.
MeshPanelBlocks& MeshPanelPages();

struct MeshPanelSection {
  const char* title;
  ParamBlock* block;
  bool open_at_start;
};
std::vector<MeshPanelSection> MeshStackSections();
std::vector<MeshPanelSection> FluidLinkSections();

struct MeshPanelState {
  Malla* mesh = nullptr;         // the current mesh
  Nodo* link_emitter = nullptr;  // the current fluid link: its emitter and data
  MallaData* link = nullptr;
  bool link_stack_shown = false; // the fluid-link stack is shown instead of the mesh stack
  std::string clip_box_text;     // what the clipping pickers show
  std::string clip_objects_text;
};
MeshPanelState& MeshPanel();

// One row of the meshes tree: a mesh (icon 1 enabled, 0 disabled) with its
// linked emitters as children (icon 4).
struct MeshTreeRow {
  Nodo* node;
  std::string text;
  int icon;
  std::vector<MeshTreeRow> children;
};
// The tree as it stands, meshes in node-list order.
std::vector<MeshTreeRow> MeshTree();

// A build is reading this mesh now.
bool MeshBuildRunning(const Malla& mesh);

// Binds the mesh stack to the mesh (and the fluid-link stack to the current
// link when it is one of this mesh's) with the enable rules of the items.
void BindMeshPanel(Malla* mesh);

// Creates a mesh, makes it the only selection, `selnodo` and the current
// mesh, and shows the mesh stack.
Malla* NewMesh();

// A click on a tree row: a mesh (`on_icon` toggles its enabled flag) or, with
// `emitter`, one of its fluid links.
void SelectMeshTreeRow(Malla* mesh, Nodo* emitter = nullptr, bool on_icon = false);

// The label of the current mesh edited in the tree; false when refused.
bool RenameCurrentMesh(const char* text);

// A command of the page or the tree; false when it was refused or did nothing.
bool MeshPanelCommand(int command);

// The Delete key in the tree: the current fluid link, else the current mesh.
bool MeshTreeDeleteKey();

// The mesh's links were set anew (a change of them undone or redone): the
// panel lets go of a current link the mesh no longer holds as it was.
void MeshLinksSetAnew(Malla* mesh);

// Installs the panel in the mesh node's hooks.
void InstallMeshPanelHooks();

}  // namespace cv
