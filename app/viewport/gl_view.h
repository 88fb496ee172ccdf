#pragma once
// One viewport's drawing state, independent of any window system: the camera
// it draws with, the size of its GL surface, the scene-wide display settings
// it reads, and the per-context state the drawing keeps (lighting, grid list).
// The desktop viewports and the batch preview renderer both draw through it;
// the GL context it draws into must be current on the calling thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cvmath/cvmath.h"
#include "scene/view_camera.h"

struct Fluido;
class Body;
class Malla;

// World planes a viewport can look at.
enum ViewPlane : int32_t { VP_XY = 3, VP_XZ = 5, VP_YZ = 6 };

class GLView {
 public:
  // ---- what the drawing reads ----
  ViewCamera* camera = nullptr;   // never null while drawing
  int width = 0;                  // GL surface size in pixels
  int height = 0;
  int32_t preset = 1;             // platform axis preset, 1..7
  bool active = true;             // the active viewport (title colour)
  bool show_grid = true;          // the scene's "View grid" and this view's own switch
  int32_t grid_dim = 100;         // "Grid dim"
  float grid_size = 1.0f;         // "Grid size"
  Vector grid_colour{0.4f, 0.4f, 0.4f};
  Vector background{0.0f, 0.0f, 0.0f};
  int32_t particle_detail = 100;  // percent of particles drawn
  bool backface_culling = false;  // "Backface" preference, objects
  bool wire_back_faces = false;   // "Wireframe back faces": filled objects show their back faces as lines
  bool mesh_culling = false;      // the meshes' back-face culling switch
  int32_t light_mode = 1;         // "Light" preference
  std::string title;              // drawn in the top-left corner
  bool camera_information = true; // an imported camera exists (the camera view needs one); the
                                  // drawing of a camera view sets it from the scene-data camera

  // ---- state of this view's context ----
  bool lighting = false;          // as SwitchLuz left it
  int32_t view_plane = VP_XZ;     // set by the projections
  // The size the perspective projection last chose the work plane at; -1
  // while the view is orthographic (a new projection chooses it again).
  int perspective_width = -1;
  int perspective_height = -1;
  uint32_t grid_list = 0;         // display list of the grid, 0 until built
  bool grid_dirty = false;        // the grid settings changed: rebuild the list
  // This context's copies of the program's textures (textures.h): by
  // texture name, the GL texture and the image version it holds.
  struct TextureCopy {
    uint32_t gl_name = 0;
    uint64_t version = 0;
  };
  std::map<uint32_t, TextureCopy> textures;
  // Scratch of the particle drawing, kept between frames.
  std::vector<Vector> scratch_points;
  std::vector<Vector> scratch_colours;
};

// Lighting of the view's context on or off; nothing when it already is.
void SwitchLuz(GLView* view, bool on);
// Material and lights of a new context.
void InitViewLights(GLView* view);

// `name` is one whole word of the renderer's extension list `extensions`
// (blank-separated); false for an empty name or one holding a blank.
bool HasGLExtension(const char* extensions, const char* name);

// What the software GL driver cannot do on two threads at once, each
// viewport thread in its own context: creating a context and compiling
// display lists (two views building their first font lists together
// crashed inside the driver). Held only around such work, never while
// waiting for the scene.
std::mutex& GLDriverLock();
