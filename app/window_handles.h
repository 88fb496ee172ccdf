#pragma once
// Window handles that the desktop hands to the engine. The engine passes
// handles back (the parent of a parameter panel, a node list, a dialog's
// owner); a handle counts as a widget only when the desktop registered it and
// the widget still lives, so a stale or foreign handle is never dereferenced.

#include "host/host.h"

class QWidget;

namespace cv::desktop {

// Registers `widget` (until it is destroyed) and returns its handle.
HWND WindowHandle(QWidget* widget);
// The live registered widget behind `handle`, else null.
QWidget* WidgetOf(HWND handle);

}  // namespace cv::desktop
