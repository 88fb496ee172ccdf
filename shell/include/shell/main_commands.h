#pragma once
// The commands of the main window, by their command ids: the File menu
// (projects, scenes, particle files), the edit modes and axis constraints,
// the display modes, clone and delete, and cleaning the data folders. They
// reach the user only through the host services (dialogs, boxes, log), so
// they run the same with or without a window.

#include <atomic>
#include <vector>

class Nodo;

namespace cv {

enum MainCommand {
  kCmdNewProject = 5394,
  kCmdOpenProject = 5386,
  kCmdSaveProject = 5387,
  kCmdSaveAs = 5520,
  kCmdRevert = 40125,
  kCmdImportParticles = 5518,
  kCmdExportParticles = 5519,
  kCmdRecentFirst = 1025,  // 1025 to 1034: the recent scenes by position
  kCmdRecentLast = 1034,
  kCmdExit = 5389,
  kCmdSelectMode = 5013,
  kCmdMoveMode = 5077,
  kCmdRotateMode = 5008,
  kCmdScaleMode = 5117,
  kCmdClone = 5578,
  kCmdAxisX = 5020,
  kCmdAxisY = 5022,
  kCmdAxisZ = 5024,
  kCmdElementBox = 5039,
  kCmdElementWire = 5041,
  kCmdElementFlat = 5043,
  kCmdElementSmooth = 5044,
  kCmdSceneBox = 5512,
  kCmdSceneWire = 5509,
  kCmdSceneFlat = 5510,
  kCmdSceneSmooth = 5511,
  kCmdCycleDisplay = 40128,
  kCmdDelete = 5397,
  kCmdCleanDataFolders = 40168,
  kCmdLockSelection = 5047,
  kCmdKeyPosition = 40183,
  kCmdKeyRotation = 40184,
  kCmdKeyScale = 40185,
  kCmdDelKey = 40179,
  kCmdDelAllKeys = 40187,
  kCmdToggleGraphics = 5455,
  kCmdSingleLayout = 40148,
  kCmdUndo = 5410,
  kCmdRedo = 5411,
  kCmdImportSD = 5584,
  kCmdUpdateSD = 384,
  kCmdToggleArrows = 40153,
  kCmdHelpMode = 5026,
  kCmdLinkSelected = 159,
  kCmdSceneTree = 5382,
};

// What the commands need from the window. Each may stay null.
// Who sets it: the desktop program project_dialog, close_main_window, modes_changed, repaint, layout_changed.
struct MainCommandHooks {
  // The project dialog (after New); returns its end code.
  int (*project_dialog)() = nullptr;
  // The main window's close.
  void (*close_main_window)() = nullptr;
  // After a mode or constraint change: cursors, toolbar buttons, menu checks.
  void (*modes_changed)() = nullptr;
  // Repaint the viewports and refresh the panels.
  void (*repaint)() = nullptr;
  // The viewport layout changed: the main window lays itself out again.
  void (*layout_changed)() = nullptr;
};
MainCommandHooks& MainCommandHooksOf();

// The axis constraint of moves and rotations: 0 X, 1 Y, 2 Z, 3 XY, 5 XZ, 6 YZ.
// The views' threads set it (a handle grabbed or hovered, a perspective view
// set up) while the GUI thread reads and sets it.
extern std::atomic<int> flag_plane;
// Picking does not change the selection.
extern bool selection_locked;

// Every node of every kind takes the display mode (1 bounding box, 2
// wireframe, 3 flat, 4 smooth shaded); the viewports repaint.
void SetSceneShading(int mode);

// Every selected node; `selnodo` alone when it is set but not in the list.
std::vector<Nodo*> SelectedNodes();

// Runs a command; `state` is the new state of a toggle button (1 pressed).
// False when the id is not one of these commands.
bool RunMainCommand(int id, int state = 0);

// The axis constraint after an X, Y or Z toolbar button is pressed or released.
int AxisConstraint(int plane, int axis_button, bool pressed);
// The constraint rotation mode takes: a plane becomes the axis normal to it.
int RotationConstraint(int plane);

// The frames of the project's particle cache: a scene file saved before (or
// without) its run does not know them. Raises `last_output_frame` to the
// highest frame every fluid's files reach.
void ScanSceneCache();
// After a scene is read into the window: the frame field and timeline show
// its frame, the control bar its time and the part of its frame done, and
// meshes built at that frame are built again to be drawn.
void ShowLoadedFrame();

// File commands, each refused while a run is active (the run guard); false when nothing was
// loaded or written (declined, cancelled or failed).
bool OpenScenePath(const char* path, bool remember);
bool SaveScene(bool choose_path);

// Imports a scene-data file: only a ".sd" file is taken ("Unknown file
// format" otherwise); the objects' animation follows the import dialog's
// answer. Refused while a run is active.
bool ImportSDScene(const char* path);
// Reads the imported scene-data file again when it changed on disk since it
// was read, and shows the current frame with it. False when nothing was read.
bool UpdateSDScene();

}  // namespace cv
