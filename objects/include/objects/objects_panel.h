#pragma once
// The model side of the objects panel: the change callbacks of its pages,
// the node page's handler that every node type shares, and "Remove all".
// The panel window itself lives with the user interface.

#include "objects/body.h"
#include "scene/descriptor.h"

class ParamBlock;

// Change callbacks (item id, new value, node: the object the page shows or
// one of the selected objects; a page's callback does nothing without one).
// The node page of every node type (a null node: the selected node); also called by the viewport
// manipulators and the control bar with the items 266 (move to the Vector
// given), 267 (rotate to it), 5110 (scale to it) and 268 (an AxisAngle).
bool ProcesaItemNodo(int item, void* value, Nodo* node);
bool ParticleInteractionCallback(int id, void* value, Nodo* node);
bool RigidBodyPageCallback(int id, void* value, Nodo* node);
bool TexturePageCallback(int id, void* value, Nodo* node);
bool DisplayPageCallback(int id, void* value, Nodo* node);
// The "Seaform" page: floating on the wave surface.
bool SeaformPageCallback(int id, void* value, Nodo* node);
// Binds the Seaform items to a floating object's body and wake wave.
void BindSeaformPage(Body* body, ParamBlock& block);

// "Select all": every object joins the selection, the last one selected.
void SelectAllObjects();
// "Reload" with the file the user chose: a scene-data object re-imports its
// scene-data file, any other object re-reads its geometry.
void ReloadObject(Body* body, const char* path);
// Deletes the selected objects; a selected scene-data object closes the
// whole scene-data file with all its objects instead.
void RemoveSelectedObjects();
// Deletes every object and closes the scene-data file.
void RemoveAllObjects();

// The panel's buttons with their file dialogs and question: "Import" (an
// object or scene-data file, kind 17), "Reload" of the panel's object (a
// scene-data file, kind 6, for a scene-data object, else an object file),
// "Remove all" (after "All objects will be removed. Continue?"). Each
// returns false when the user cancelled or there was nothing to do.
bool ImportObjectCommand();
bool ReloadObjectCommand(Body* body);
bool RemoveAllObjectsCommand();

// "V colors (all)": dynamic objects show their speed as a colour.
extern bool velocity_colors;

namespace cv {

struct AxisAngle {
  Vector axis;
  float angle = 0.0f;
};

// What the panel model asks of the viewports and the texture loader; each
// may stay null.
// Who sets it: both programs set viewport_command; the desktop program choose_color.
struct ObjectPanelHooks {
  // A viewport command with the object: 242 make its texture from the image
  // texture, 296 from the wet/dry map, 299 drop the wet/dry texture.
  void (*viewport_command)(int command, Body* body) = nullptr;
  // The colour dialog, starting at `rgb` (0..255); false when cancelled.
  bool (*choose_color)(Vector& rgb) = nullptr;
};
ObjectPanelHooks& PanelHooks();

}  // namespace cv
