#pragma once
// The program's small pictures, drawn in code: the node icons of the lists
// and trees (an arrow in the kind's colour, 11 x 15), the node panel's tab
// icons and the main toolbar's button pictures (32 x 30 cells).

#include <QColor>
#include <QIcon>

namespace cv::desktop {

// An 11 x 15 arrow pointing right, filled with `colour`.
QIcon ArrowIcon(const QColor& colour);
// The icon of a node kind (NT_OBJECT green, NT_DAEMON red, NT_EMITTER blue,
// NT_MESH yellow); any other value: the grey of a fluid linked to a mesh.
QIcon NodeKindIcon(int type);

// The icon of the node panel's tab `tab` (NodePanel's tab order: fluids,
// objects, daemons, meshes, settings, tools); null for another index.
QIcon TabIcon(int tab);

// The picture of the main toolbar's button for command `id`; null when the
// program draws none for it (the button then shows its text).
QIcon ToolbarIcon(int id);

}  // namespace cv::desktop
