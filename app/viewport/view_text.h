#pragma once
// The texts a viewport draws over the scene: its title, the information
// overlay of the nodes, the message that replaces the scene when nothing can
// be drawn, and the transform text of a node.

#include <string>

#include "gl_view.h"

class Nodo;

namespace cv::viewport {

// The node's position, rotation or scale for the edit mode (move, rotate,
// scale), components in the order AX, AY, AZ: "Px:%s Py:%s Pz:%s",
// "Rx:..." or "Sx:..."; empty in any other mode.
std::string TransformText(const Nodo& node);

// One line of the information overlay for a node (name, counts, transform).
std::string InfoLine(Nodo& node);

// Switches the projection to the 2-D text window of the overlays, with an
// identity modelview; EndTextWindow restores both.
void BeginTextWindow();
void EndTextWindow();

// One line per node (every node, or the selected ones in mode 2), in the
// order emitters, objects, daemons, meshes, from the top left down. The
// text window must be current.
void DrawInfoOverlay(GLView& view, int mode);

// The title in its colour (green for the active view) at the top left.
void DrawTitle(GLView& view);

// Only `text` in red where the title goes ("Disabled", "No camera
// information"), with the overlay for the active view.
void DrawMessageOnly(GLView& view, const char* text);

}  // namespace cv::viewport
