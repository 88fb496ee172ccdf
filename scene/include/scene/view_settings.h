#pragma once
// The view settings a scene carries: the viewport layout with its cameras,
// the scene-wide display switches of the main window, "Follow Selected", the
// scene summary text and the viewport background image. The user interface
// reads and changes them; the scene file stores them.

#include <cstdint>

#include "scene/view_camera.h"

// Viewports that exist for the program's lifetime; views 0 to 3 are the ones
// laid out in the main window.
constexpr int kViewportCount = 10;
constexpr int kLaidOutViews = 4;

// "Follow Selected": the active viewport keeps its centre on the selection.
extern bool follow_selection;

struct ViewSettings {
  // Viewport layout (1..8) and the splitter offsets, stored ahead of the cameras.
  int32_t layout_mode = 8;
  int32_t splitter_x = 0;
  int32_t splitter_y = 0;
  ViewCamera cameras[kViewportCount];

  // The viewport grid.
  int32_t grid_lines = 100;
  float grid_spacing = 1.0f;
  // Scene-wide display switches of the main window, in file order; their
  // meaning belongs to the user interface. A new scene sets the four int32
  // switches to one common value.
  int32_t display_switches[3] = {1, 1, 1};
  uint8_t display_byte = 1;
  int32_t display_switch4 = 1;
  char summary[2048] = {};       // the scene summary text
  char screen_texture[256] = {};  // background image path, empty when none

  // The cameras of a new scene: defaults, views 0 to 3 of kinds 0, 1, 3, 2.
  void ResetCameras();
};

extern ViewSettings view_settings;

namespace cv {

// The parts of the view settings that the scene file stores, read into a
// copy first so that a damaged section changes nothing.
struct ViewState {
  ViewSettings settings;
  bool follow = false;

  static ViewState Current();
  void Apply() const;

  // The cameras section: layout words, camera count, records.
  void WriteCameras() const;
  bool ReadCameras();
  // The view settings section.
  void WriteViews() const;
  bool ReadViews();
};

// Where the active view looks from, for what depends on the camera (a mesh's
// level of detail, its particle quads, subdivision and optimisation by view
// angle). Viewports draw on threads of their own and move their cameras
// there, so each view publishes the eye and direction it drew with, and
// readers on other threads take that copy. A view that has never drawn (a
// batch run before its first preview) is framed from its camera record. The active view is view 0 until the window says
// otherwise.
void PublishViewEye(const ViewCamera& camera);
void SetActiveView(int view);
bool ActiveViewEye(Vector* eye, Vector* direction);

// The unit direction from the imported camera's eye to its target; false
// when no scene-data file brought a camera.
bool ImportedCameraDirection(Vector* direction);

}  // namespace cv
