#pragma once
// The program's small pictures, drawn in code: the node icons of the lists
// and trees (an arrow in the kind's colour, 11 x 15), the node panel's tab
// icons, and the pictures of the main toolbar's buttons (32 x 30 cells) and
// of the node pages' buttons.

#include <QColor>
#include <QIcon>

namespace cv::desktop {

// An 11 x 15 arrow pointing right, filled with `colour`.
QIcon ArrowIcon(const QColor& colour);
// The icon of a node kind (NT_OBJECT green, NT_DAEMON red, NT_EMITTER blue,
// NT_MESH yellow); any other value: the grey of a fluid linked to a mesh.
QIcon NodeKindIcon(int type);

// The pictures of toolbar and page buttons (24 x 24).
enum class Picture {
  // The main toolbar.
  NewPage, Folder, Disk, ImportScene, LocalAxes, ChooseFromList, Pointer, Move, Rotate, Scale, AxisX, AxisY, AxisZ,
  SceneTree, Export, Help,
  // The node pages.
  SelectAll, Info, Delete, ParticleGroup, DeleteParticles, Eye, Reload, ImportObject, Bin, NewMesh, InsertFluids,
  Build, AutoBuild,
};
QIcon PictureIcon(Picture picture);

// The icon of the node panel's tab `tab` (NodePanel's tab order: fluids,
// objects, daemons, meshes, settings, tools); null for another index.
QIcon TabIcon(int tab);

// The picture of the main toolbar's button for command `id`; null when the
// program draws none for it (the button then shows its text).
QIcon ToolbarIcon(int id);

}  // namespace cv::desktop
