#pragma once
// Picking in a viewport through the GL selection buffer: which node is under
// a point, selecting nodes with a click or a band, the gizmo handle under
// the cursor, and the sub-elements of a node (an emitter's particles) in its
// sub-element mode. Selection names are never addresses: nodes are named by
// their place in a table made for each pick (from kFirstNodeName on), the
// gizmo handles 1 to 9, a node's sub-elements by their own ids (an emitter's
// particles by particle id). Everything here runs on the thread whose GL
// context is current and belongs to the view.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gl_view.h"

struct Fluido;
class Nodo;

namespace cv::viewport {

// What PickInView is asked.
enum PickQuery : int {
  kPickWhich = 0,   // the node at the point; nothing changes
  kPickSelect = 1,  // select (click or band)
  kPickHandle = 2,  // the gizmo handle at the point becomes the hovered handle
  kPickGrab = 3,    // a manipulator's button-down: a gizmo handle, else select
                    // as with nothing selected
};
// How a select query changes the selection.
enum PickMode : int {
  kPickReplace = 0,    // plain click
  kPickAdd = 1,        // Ctrl held
  kPickSubtract = -1,  // Alt held (removes sub-elements; nodes are only added)
};

// The first selection name of a node; 1 to 9 are the gizmo handles.
constexpr unsigned kFirstNodeName = 10;

// Picks at (x, y) of the view's surface (pixels, y down from the top). With
// (x2, y2) both non-zero the pick is a band from (x, y) to (x2, y2),
// otherwise an 8 x 8 pixel point pick. Returns the node at the point for
// kPickWhich, the node whose sub-elements were picked in sub-element mode,
// a node that a kPickGrab selects, otherwise null. A select query works out its change of the selection here
// (the scene held for reading) and has it made by the selection's writer
// (PickHooks), which then refreshes the panels and repaints.
Nodo* PickInView(GLView& view, int x, int y, int x2, int y2, int query, int mode);

// The node at (x, y), or null; changes nothing.
Nodo* PickAt(GLView& view, int x, int y);
// Click selection at (x, y): replace, add or subtract by the modifier keys.
void SelectAt(GLView& view, int x, int y, int mode);
// Band selection from (x0, y0) to (x1, y1).
void SelectBand(GLView& view, int x0, int y0, int x1, int y1, int mode);

// The names of the node's sub-elements at (x, y), or in the band to (x2, y2),
// in buffer order; changes nothing. False when no selection buffer could be had.
bool SubElementsAt(GLView& view, Nodo& node, int x, int y, int x2, int y2, std::vector<unsigned>& hit);

// The viewport's tooltip at (x, y): the name of the node there; for a
// dynamic object also its speed and turn rate; for a selected emitter, with
// the particle information switch on, the first particle under the cursor.
// Empty when no node is there.
std::string TooltipText(GLView& view, int x, int y, bool particle_info);

// The drawing of a selection pick: only the gizmo of the selected node while
// a manipulator mode is on, otherwise every node under its name from the
// table (emitters with their particles, daemons, meshes, objects).
void DrawForPick(GLView& view, Nodo* const* table, int count);
// The node's sub-elements under their own names (Nodo::DisplaySel).
void DrawForSubPick(Nodo& node, GLView& view);

// Every particle of the fluid as one point under its particle id.
void DisplaySelFluid(GLView& view, Fluido& fluid);

// The point under (x, y) on the work plane through the selected node (on
// plane true), or the orthographic window coordinates of the point (on plane
// false; orthographic views only). False when the ray misses the work plane
// (parallel to it, or work plane 4).
bool WorkPlanePoint(GLView& view, int x, int y, Vector* out, bool on_plane);

// What selecting asks of the desktop; each may stay null.
// Who sets it: the desktop program change_selection.
struct PickHooks {
  // A pick's change of the selection, worked out on a viewport's thread:
  // the program runs `change` on its GUI thread, the selection's one writer
  // whose windows read it unlocked, and when it returns true the windows
  // follow (FollowSelection, then the node's page in the node panel).
  // `change` takes the scene for changing itself. Unset, it runs at once on
  // the picking thread.
  void (*change_selection)(std::function<bool()> change) = nullptr;
};
PickHooks& PickHooksOf();
// Some pick's change of the selection is still waiting to be made.
bool SelectionChangePending();
// The node lists, parameter panels and views follow the selection.
void FollowSelection();

}  // namespace cv::viewport
