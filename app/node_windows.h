#pragma once
// The windows of the nodes: the pages of the node panel (fluids, objects,
// daemons, meshes, tools) and the windows the main window reaches from its
// menus: the envelope editor, the particle selection dialog, the plug-ins
// manager and the object import (with its scene-data question). Installs
// their hooks in the engine.

class QMenu;

namespace cv::desktop {

class EmittersPage;
class MainWindow;
class MeshesPage;
class ObjectsPage;
class DaemonsPage;
class ToolsPage;

void AddNodeWindows(MainWindow& main, QMenu* import, QMenu* tools, QMenu* window);

// The node panel's pages of this program (null before AddNodeWindows).
struct NodePages {
  EmittersPage* emitters = nullptr;
  ObjectsPage* objects = nullptr;
  DaemonsPage* daemons = nullptr;
  MeshesPage* meshes = nullptr;
  ToolsPage* tools = nullptr;
};
const NodePages& NodePagesOf(const MainWindow& main);

}  // namespace cv::desktop
