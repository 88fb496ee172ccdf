#pragma once
// The windows of the nodes that the main window reaches from its menus: the
// envelope editor, the particle selection dialog, the plug-ins manager and
// the object import (with its scene-data question). Installs their hooks in
// the engine.

class QMainWindow;
class QMenu;

namespace cv::desktop {

void AddNodeWindows(QMainWindow& main, QMenu* import, QMenu* tools, QMenu* window);

}  // namespace cv::desktop
