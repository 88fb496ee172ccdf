#pragma once
// The desktop road of corvane: the Qt main window, the host services that
// carry the engine's calls to it, and the start-up steps that need a window.
// A batch run ("-auto") never comes here: it runs headless with no display.

#include <functional>

#include "shell/command_line.h"

namespace cv::desktop {

class MainWindow;

// True when a window system can be reached (an X or Wayland display, or a Qt
// platform chosen explicitly).
bool DisplayAvailable();

enum class Road { Headless, Desktop, NeedsDisplay };
// "-auto" runs, the usage box and a refused "-play" range need no window;
// anything else needs a display.
Road ChooseRoad(const CommandLine& line, bool display);

// What the program says when it needs a display and has none.
constexpr const char* kNeedsDisplayText =
    "Corvane needs a display to open its window. Set DISPLAY, or run a scene in batch mode: "
    "corvane -auto <scene>";

// Runs the whole program on the existing QApplication: start-up with the
// main window, the message loop, the shutdown. `started`, when given, is
// called from the message loop once start-up is done (tests drive the
// program from there, with a short splash). Returns the exit code.
struct DesktopOptions {
  int splash_ms = 3000;  // how long the start-up splash stays
  std::function<void(MainWindow&)> started;
};
int RunDesktop(int argc, const char* const* argv, DesktopOptions options = {});

}  // namespace cv::desktop
