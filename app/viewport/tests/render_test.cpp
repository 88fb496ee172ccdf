// Drawing into an offscreen context with no display: particles, grid and the
// batch run's preview images.

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fluid/fluido.h"
#include "meshing/malla.h"
#include "objects/tests/objects_test_util.h"
#include "imaging/rgb_image.h"
#include "imaging/targa.h"
#include "scene/creador.h"
#include "scene/daemon.h"
#include "scene/nodo.h"
#include "scene/plugin_host.h"
#include "scene/simulation_options.h"
#include "scene/timeline.h"
#include "scene/view_settings.h"
#include "scene/workspace.h"
#include "platform/spawn.h"
#include "shell/startup.h"
#include "viewport/draw_view.h"
#include "viewport/offscreen_context.h"
#include "viewport/preview.h"
#include "viewport/view_projection.h"
#include "offscreen_view.h"


namespace {

namespace fs = std::filesystem;
using cv::viewport::OffscreenContext;
using namespace cv::viewport::test_view;

TEST_F(OffscreenView, OrthographicProjectionSetsPixelSizeAndViewPlane) {
  GLView v = view_;
  v.width = 300;
  v.height = 200;
  camera_.top_size = 5.0f;
  ASSERT_TRUE(cv::viewport::SetProjection(v, VK_TOP));
  EXPECT_FLOAT_EQ(camera_.pixel_width, 0.05f);
  EXPECT_FLOAT_EQ(camera_.pixel_height, 0.05f);
  EXPECT_EQ(v.view_plane, VP_XZ);
  struct Case {
    int kind, preset, plane;
  };
  for (const Case c : {Case{VK_TOP, 2, VP_XY}, Case{VK_SIDE, 4, VP_YZ}, Case{VK_FRONT, 1, VP_XY},
                       Case{VK_FRONT, 5, VP_XZ}, Case{VK_FRONT, 7, VP_XY}}) {
    v.preset = c.preset;
    ASSERT_TRUE(cv::viewport::SetProjection(v, c.kind));
    EXPECT_EQ(v.view_plane, c.plane) << "kind " << c.kind << " preset " << c.preset;
  }
  // An empty surface records the kind and changes nothing else.
  v.width = 0;
  camera_.pixel_width = 7.0f;
  EXPECT_FALSE(cv::viewport::SetProjection(v, VK_SIDE));
  EXPECT_EQ(camera_.kind, VK_SIDE);
  EXPECT_EQ(camera_.pixel_width, 7.0f);
}

// A selected fluid's particles take colour A to B across the range of the
// colour mode's value.
TEST_F(OffscreenView, ParticlesTakeTheColourOfTheirMode) {
  const Vector a(0.2f, 0.4f, 1.0f), b(1.0f, 0.6f, 0.0f);
  struct Case {
    const char* what;
    int32_t mode;
    bool auto_range;
    Vector velocity;
    float pressure, temperature;
    Vector want;
  };
  const Vector mid = (a + b) * 0.5f;
  const Case cases[] = {
      {"speed at the range minimum", 1, false, Vector(0, 0, 0), 0, 0, a},
      {"speed at the maximum", 1, false, Vector(0, 10, 0), 0, 0, b},
      {"speed halfway", 1, false, Vector(3, 4, 0), 0, 0, mid},
      {"velocity along x", 7, false, Vector(10, 5, 0), 0, 0, b},
      {"velocity along y", 8, false, Vector(10, 5, 0), 0, 0, mid},
      {"one pressure: flat range", 2, true, Vector(), 7, 0, b},
      {"one temperature: flat range", 5, true, Vector(), 0, 300, a},
  };
  for (const Case& c : cases) {
    Fluido fluid(nullptr);
    fluid.colour_a = a;
    fluid.colour_b = b;
    fluid.colour_mode = c.mode;
    fluid.point_size = 6.0f;
    fluid.auto_range[RANGE_SPEED] = c.auto_range;
    fluid.user_min[RANGE_SPEED] = 0.0f;
    fluid.user_max[RANGE_SPEED] = 10.0f;
    Particula* p = fluid.CreaParticula(Vector(0.5f, 0.0f, -0.5f), c.velocity);
    p->pressure = c.pressure;
    p->temperature = c.temperature;
    glClear(GL_COLOR_BUFFER_BIT);
    cv::viewport::DrawFluid(view_, fluid, true);
    ExpectColour(AtWorld(0.5f, -0.5f), Bytes(c.want), c.what);
    ExpectColour(AtWorld(-0.5f, 0.5f), {0, 0, 0}, c.what);
  }
}

TEST_F(OffscreenView, UnselectedFluidsDrawInTheCurrentColourAndDetailThinsThem) {
  Fluido fluid(nullptr);
  fluid.point_size = 6.0f;
  fluid.CreaParticula(Vector(-1.0f, 0.0f, 0.0f), Vector(0, 9, 0));
  fluid.CreaParticula(Vector(1.0f, 0.0f, 0.0f), Vector(0, 9, 0));
  fluid.CreaParticula(Vector(0.0f, 0.0f, 1.0f), Vector(0, 9, 0));
  glColor3f(0.0f, 1.0f, 0.0f);
  view_.particle_detail = 50;  // every second particle
  cv::viewport::DrawFluid(view_, fluid, false);
  ExpectColour(AtWorld(-1.0f, 0.0f), {0, 255, 0}, "first particle");
  ExpectColour(AtWorld(1.0f, 0.0f), {0, 0, 0}, "second particle, left out");
  ExpectColour(AtWorld(0.0f, 1.0f), {0, 255, 0}, "third particle");
  // A point size of 0 draws nothing.
  glClear(GL_COLOR_BUFFER_BIT);
  fluid.point_size = 0.0f;
  cv::viewport::DrawFluid(view_, fluid, false);
  ExpectColour(AtWorld(-1.0f, 0.0f), {0, 0, 0}, "point size 0");
}

// Velocity lines trail each particle by (velocity + force) x length / 100,
// with an arrow head at the particle; particles whose colour value is 0 draw
// no line.
TEST_F(OffscreenView, VelocityLinesTrailTheParticles) {
  Fluido fluid(nullptr);
  fluid.velocity_lines = true;
  fluid.line_length = 100.0f;
  fluid.point_size = 3.0f;
  fluid.colour_mode = 1;
  fluid.auto_range[RANGE_SPEED] = false;
  fluid.user_max[RANGE_SPEED] = 2.0f;
  fluid.colour_a = Vector(0.0f, 0.0f, 1.0f);
  fluid.colour_b = Vector(1.0f, 0.0f, 0.0f);
  fluid.CreaParticula(Vector(1.0f, 0.0f, -1.0f), Vector(1.5f, 0.0f, 0.0f))->force = Vector(0.5f, 0.0f, 0.0f);
  fluid.CreaParticula(Vector(-1.0f, 0.0f, 1.0f), Vector());
  cv::viewport::DrawFluid(view_, fluid, true);
  ExpectColour(AtWorld(-0.5f, -1.0f), {255, 0, 0}, "along the line, behind the particle");
  ExpectColour(AtWorld(1.5f, -1.0f), {0, 0, 0}, "ahead of the particle");
  ExpectColour(AtWorld(-1.0f, 1.0f), {0, 0, 0}, "a particle at rest draws no line");
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  float width = 0.0f;
  glGetFloatv(GL_LINE_WIDTH, &width);
  EXPECT_EQ(width, 1.0f) << "the line width goes back to 1";
}

TEST_F(OffscreenView, GridLiesInTheGroundPlaneWithDarkerCentreLines) {
  view_.grid_dim = 4;
  view_.grid_size = 1.0f;
  view_.grid_colour = Vector(0.8f, 0.8f, 0.8f);
  cv::viewport::DrawView(view_);
  const Rgb line = Bytes(view_.grid_colour), centre = Bytes(view_.grid_colour * 0.5f);
  ExpectColour(AtWorld(1.0f, 0.5f), line, "line x = 1");
  ExpectColour(AtWorld(-1.0f, 0.5f), line, "line x = -1");
  ExpectColour(AtWorld(0.5f, 1.0f), line, "line z = 1");
  ExpectColour(AtWorld(0.0f, 0.5f), centre, "centre line x = 0");
  ExpectColour(AtWorld(0.5f, 0.0f), centre, "centre line z = 0");
  ExpectColour(AtWorld(0.5f, 0.5f), {0, 0, 0}, "inside a cell");
}

// An object draws itself by its display mode: the unit cube seen from above
// covers x, z in [0, 1].
TEST_F(OffscreenView, ObjectsDrawByTheirDisplayMode) {
  cv::viewport::InstallDrawHooks();
  std::unique_ptr<Body> cube(objtest::MakeBody(objtest::UnitCube()));
  cube->color = Vector(0.0f, 1.0f, 0.0f);
  const Rgb green{0, 255, 0}, black{0, 0, 0};
  struct Case {
    uint8_t mode;
    Rgb edge, inside;
  };
  for (const Case c : {Case{0, black, black}, Case{1, green, black}, Case{2, green, black}}) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    cube->extra_byte = c.mode;
    cube->Display(&view_);
    ExpectColour(AtWorld(1.0f, 0.3f), c.edge, "edge x = 1");
    ExpectColour(AtWorld(0.3f, 0.0f), c.edge, "edge z = 0");
    ExpectColour(AtWorld(0.7f, 0.2f), c.inside, "inside the top face");
    ExpectColour(AtWorld(-0.5f, -0.5f), black, "beside the cube");
  }
  // Filled modes are lit: the top face shows, green without red or blue.
  cube->extra_byte = 3;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  cube->Display(&view_);
  const Rgb lit = AtWorld(0.7f, 0.2f);
  EXPECT_GT(lit[1], 20);
  EXPECT_LT(lit[0], lit[1]);
  EXPECT_LT(lit[2], lit[1]);
  SwitchLuz(&view_, false);
  // An object with no geometry is a small square around its position.
  Body empty;
  empty.color = Vector(0.0f, 1.0f, 0.0f);
  empty.position = Vector(-1.0f, 0.0f, -1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  empty.Display(&view_);
  ExpectColour(AtWorld(-0.8f, -1.0f), green, "empty object's square");
  ExpectColour(AtWorld(-1.0f, -1.0f), black, "inside the square");
}

// A mesh of two triangles covering x, z in [-1.5, -0.5], drawn from its
// display arrays under its lock.
TEST_F(OffscreenView, MeshesDrawTheirDisplayArrays) {
  cv::viewport::InstallDrawHooks();
  Malla mesh;
  mesh.color = Vector(0.0f, 0.0f, 1.0f);
  auto* v = static_cast<Vector*>(std::malloc(4 * sizeof(Vector)));
  v[0] = Vector(-1.5f, 0, -1.5f), v[1] = Vector(-0.5f, 0, -1.5f), v[2] = Vector(-0.5f, 0, -0.5f),
  v[3] = Vector(-1.5f, 0, -0.5f);
  auto* f = static_cast<MeshTriangle*>(std::malloc(2 * sizeof(MeshTriangle)));
  f[0] = {{0, 1, 2}}, f[1] = {{0, 2, 3}};
  auto* n = static_cast<Vector*>(std::malloc(2 * sizeof(Vector)));
  n[0] = n[1] = Vector(0, 1, 0);
  {
    std::lock_guard<std::mutex> hold(mesh.display_lock);
    mesh.display_vertices = v;
    mesh.display_faces = f;
    mesh.display_face_normals = n;
    mesh.display_nv = 4;
    mesh.display_nf = 2;
    mesh.display_bbox_min = Vector(-1.5f, -0.1f, -1.5f);
    mesh.display_bbox_max = Vector(-0.5f, 0.1f, -0.5f);
  }
  const Rgb blue{0, 0, 255}, black{0, 0, 0}, red{255, 0, 0};
  struct Case {
    uint8_t mode;
    Rgb edge, inside;
  };
  for (const Case c : {Case{0, black, black}, Case{1, blue, black}, Case{2, blue, black}}) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    mesh.extra_byte = c.mode;
    mesh.Display(&view_);
    ExpectColour(AtWorld(-0.5f, -1.2f), c.edge, "edge x = -0.5");
    ExpectColour(AtWorld(-1.2f, -0.8f), c.inside, "inside");
  }
  mesh.extra_byte = 3;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  mesh.Display(&view_);
  EXPECT_GT(AtWorld(-1.2f, -0.8f)[2], 20) << "flat mode fills the faces";
  SwitchLuz(&view_, false);
  // Hidden meshes draw nothing.
  mesh.show_mesh = 0;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  mesh.Display(&view_);
  ExpectColour(AtWorld(-1.2f, -0.8f), black, "hidden mesh");
  mesh.show_mesh = 1;
  // A clipping box away from the mesh: the red box alone, no bounding box.
  Body clip;
  clip.bbox_min.world = Vector(0.5f, -1.0f, 0.5f);
  clip.bbox_max.world = Vector(1.5f, 1.0f, 1.5f);
  mesh.clip_box = &clip;
  mesh.extra_byte = 1;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  mesh.Display(&view_);
  ExpectColour(AtWorld(1.5f, 1.0f), red, "clipping box");
  ExpectColour(AtWorld(-0.5f, -1.2f), black, "bounding box cut away");
  mesh.clip_box = nullptr;
}

// A mesh of more triangles than the drawing takes in one batch: the last
// triangle, in the second batch, shows in its vertex colours, and the last
// corner's colour and the last face's normal stay current, as drawing
// corner by corner leaves them.
TEST_F(OffscreenView, LargeMeshDrawsEveryTriangleAndLeavesTheLastCornersState) {
  cv::viewport::InstallDrawHooks();
  Malla mesh;
  mesh.color = Vector(1.0f, 1.0f, 1.0f);
  mesh.uvw_mapping = 1;
  mesh.extra_byte = 2;  // wire
  constexpr int32_t kFaces = 70000;
  auto* v = static_cast<Vector*>(std::malloc(4 * sizeof(Vector)));
  v[0] = Vector(100.0f, 0, 100.0f);  // the degenerate triangles lie out of sight
  v[1] = Vector(0.5f, 0, 0.5f), v[2] = Vector(1.5f, 0, 0.5f), v[3] = Vector(1.5f, 0, 1.5f);
  auto* colours = static_cast<Vector*>(std::malloc(4 * sizeof(Vector)));
  colours[0] = Vector(1, 0, 0);
  colours[1] = colours[2] = colours[3] = Vector(0, 1, 0);
  auto* f = static_cast<MeshTriangle*>(std::malloc(kFaces * sizeof(MeshTriangle)));
  auto* n = static_cast<Vector*>(std::malloc(kFaces * sizeof(Vector)));
  for (int32_t i = 0; i + 1 < kFaces; ++i) {
    f[i] = {{0, 0, 0}};
    n[i] = Vector(0, 1, 0);
  }
  f[kFaces - 1] = {{1, 2, 3}};
  n[kFaces - 1] = Vector(0.0f, 0.6f, 0.8f);
  {
    std::lock_guard<std::mutex> hold(mesh.display_lock);
    mesh.display_vertices = v;
    mesh.display_vertex_colours = colours;
    mesh.display_faces = f;
    mesh.display_face_normals = n;
    mesh.display_nv = 4;
    mesh.display_nf = kFaces;
  }
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glColor4f(0, 0, 0, 1);
  glNormal3f(1, 0, 0);
  mesh.Display(&view_);
  ExpectColour(AtWorld(1.5f, 1.0f), Rgb{0, 255, 0}, "edge x = 1.5 of the last triangle");
  float colour[4] = {}, normal[3] = {};
  glGetFloatv(GL_CURRENT_COLOR, colour);
  glGetFloatv(GL_CURRENT_NORMAL, normal);
  EXPECT_EQ((std::vector<float>(colour, colour + 4)), (std::vector<float>{0, 1, 0, 1}));
  EXPECT_EQ((std::vector<float>(normal, normal + 3)), (std::vector<float>{0.0f, 0.6f, 0.8f}));
}

// A daemon whose glyph is one white point of 6 pixels at its position.
class PointDaemon : public Daemon {
 public:
  int GetLinkTypes() override { return 0; }
  void Display(GLView* view) override {
    Daemon::Display(view);
    glPointSize(6.0f);
    glColor3f(1.0f, 1.0f, 1.0f);
    glBegin(GL_POINTS);
    glVertex3f(position.x, position.y, position.z);
    glEnd();
  }
};

// The scene's daemons draw themselves; the selected node carries the gizmo:
// from above, the x handle runs right in red, the z handle up in blue, the
// x-z plane handle fills the corner between them in red.
TEST_F(OffscreenView, SceneDrawsDaemonsAndTheSelectedNodesGizmo) {
  view_.show_grid = false;
  auto* shown = new PointDaemon;
  shown->position = Vector(-1.0f, 0.0f, 1.0f);
  shown->AttachToList();
  auto* selected = new PointDaemon;
  selected->position = Vector(1.0f, 0.0f, 1.0f);
  selected->matrix.MatrixTranslation(Vector(0.2f, 0.0f, 0.2f));
  selected->pivot = Vector(-0.2f, 0.0f, -0.2f);  // the gizmo sits at the origin
  selected->AttachToList();
  cv::viewport::DrawView(view_);
  ExpectColour(AtWorld(-1.0f, 1.0f), {255, 255, 255}, "daemon glyph");
  ExpectColour(AtWorld(0.6f, 0.0f), {0, 0, 0}, "no gizmo while nothing is selected");

  selnodo = selected;
  cv::viewport::DrawView(view_);
  // Top size 2: the gizmo is 1.2 units, its lines 0.6 long.
  const Rgb red{229, 0, 0}, blue{0, 0, 229};
  ExpectColour(AtWorld(0.3f, 0.0f), red, "x handle");
  ExpectColour(AtWorld(0.0f, 0.3f), blue, "z handle");
  ExpectColour(AtWorld(0.07f, 0.07f), red, "x-z plane handle");
  ExpectColour(AtWorld(-0.3f, 0.0f), {0, 0, 0}, "nothing on the negative side");
  cv::viewport::HoveredHandle() = 1 + (1 << AZ) + (1 << AX);
  cv::viewport::DrawView(view_);
  ExpectColour(AtWorld(0.07f, 0.07f), {255, 255, 0}, "hovered plane handle");
  cv::viewport::HoveredHandle() = 0;
  selnodo = nullptr;
  DeleteNodos(NT_ALL);
}

// A perspective view carries the axis tripod in its lower-left 60 x 60
// corner and nothing else when the scene is empty.
TEST(PerspectiveViewTest, TripodSitsInTheLowerLeftCorner) {
  std::string error;
  auto context = OffscreenContext::Create(200, 150, &error);
  ASSERT_TRUE(context) << error;
  ASSERT_TRUE(context->MakeCurrent());
  ViewCamera camera;
  GLView view;
  view.camera = &camera;
  view.width = 200;
  view.height = 150;
  view.show_grid = false;
  glViewport(0, 0, 200, 150);
  cv::viewport::DrawView(view);
  const std::vector<unsigned char> p = cv::viewport::ReadPixels(200, 150);
  bool seen[3] = {};
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) {
      const unsigned char* q = p.data() + (y * 200 + x) * 3;
      if (x >= 60 || y >= 60) {
        ASSERT_EQ(q[0] + q[1] + q[2], 0) << x << "," << y;
        continue;
      }
      for (int c = 0; c < 3; ++c)
        seen[c] = seen[c] || (q[c] > 200 && q[(c + 1) % 3] == 0 && q[(c + 2) % 3] == 0);
    }
  EXPECT_TRUE(seen[0] && seen[1] && seen[2]) << "red, green and blue axes";
  // The scene's look-at follows the tripod's: the eye is the orbit's.
  EXPECT_NEAR(camera.eye.y, 7.0711f, 1e-4f);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A folder read from a scene is used only inside its project; one the user
// chose in the program is used as chosen. Never the current folder.
TEST(PreviewImageTest, TheSequenceFolderOfASceneStaysInsideItsProject) {
  struct Case {
    const char* folder;
    bool chosen;
    const char* folder_used;
    const char* movie;
  };
  const Case cases[] = {
      {"", false, "", "/p/preview/shot.avi"},
      {"out/", false, "/p/out/", "/p/out/shot.avi"},
      {"out", false, "/p/out/", "/p/out/shot.avi"},
      {"a/../b/", false, "/p/b/", "/p/b/shot.avi"},
      {"/p/abs/", false, "/p/abs/", "/p/abs/shot.avi"},
      {"../x/", false, "", "/p/preview/shot.avi"},
      {"/elsewhere/", false, "", "/p/preview/shot.avi"},
      {"/p2/", false, "", "/p/preview/shot.avi"},
      {"/elsewhere/", true, "/elsewhere/", "/elsewhere/shot.avi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + (c.chosen ? " chosen" : " from the scene"));
    SimulationOptions o;
    std::snprintf(o.sequence_dir, sizeof o.sequence_dir, "%s", c.folder);
    std::snprintf(o.sequence_name, sizeof o.sequence_name, "%s", "shot");
    o.sequence_dir_chosen = c.chosen;
    EXPECT_EQ(cv::SequenceFolder(o, "/p"), c.folder_used);
    EXPECT_EQ(cv::MovieFilePath(o, "/p"), c.movie);
  }
  // A stem is one file-name component.
  SimulationOptions o;
  std::snprintf(o.sequence_name, sizeof o.sequence_name, "%s", "../../up");
  EXPECT_EQ(cv::MovieFilePath(o, "/p"), "/p/preview/.._.._up.avi");
  EXPECT_EQ(cv::viewport::PreviewImagePath("/p/out/", "../up", "/p", 18, 3), "/p/out/.._up00003.tga");
}

TEST(PreviewImageTest, FileNamesFollowTheOutputFolderOrThePreviewFolder) {
  using cv::viewport::PreviewImagePath;
  EXPECT_EQ(PreviewImagePath("/out/", "shot", "/p", 20, 12), "/out/shot00012.jpg");
  EXPECT_EQ(PreviewImagePath("", "shot", "/p", 18, 7), "/p/preview/im00007.tga");
  EXPECT_EQ(PreviewImagePath("", "", "/p", 12, 7), "");
}

// ---- a batch run with no display ----

std::vector<std::array<unsigned char, 3>> ReadTarga(const std::string& path, int* width, int* height) {
  int bpp = 0;
  TargaFile* file = OpenTarga(path.c_str(), width, height, &bpp);
  std::vector<std::array<unsigned char, 3>> rows;
  if (!file) return rows;
  std::vector<unsigned char> r(*width), g(*width), b(*width);
  for (int y = 0; y < *height; ++y) {
    ReadTargaRow(file, r.data(), g.data(), b.data(), nullptr);
    for (int x = 0; x < *width; ++x) rows.push_back({r[x], g[x], b[x]});
  }
  CloseTarga(file);
  return rows;
}

int RunWithoutDisplay(const std::vector<std::string>& args, const std::string& folder = "") {
  cv::SpawnOptions options;
  options.search_path = false;
  options.working_dir = folder;
  options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  return cv::RunProgram(args, options);
}

// Writes a scene of a block of water at the origin, seen by the scene's
// first camera, with preview output of the kind on for two frames.
void WriteBlockScene(const std::string& scene, int kind, const char* folder = "") {
  cv::InitEngine();
  SetSimDefaults();
  SetPluginsFolder(CV_PLUGINS_DIR);
  ASSERT_TRUE(ScanPlugins());
  Nodo* node = CreaNodo(LoadedDescriptor(LoadClassDescriptor(101)));
  ASSERT_NE(node, nullptr);
  node->AttachToList();
  std::snprintf(node->name, sizeof node->name, "%s", "Block");
  node->color = Vector(1.0f, 0.5f, 0.0f);
  float column = 0.4f;
  node->descriptor->param_callback(412, &column, node);
  static_cast<Creador*>(node)->fluid->point_size = 6.0f;  // a solid block on the picture
  static_cast<Creador*>(node)->fluid->out_binary = true;   // a cache that -play can show
  sim_options.save_image_seq = true;
  sim_options.image_kind = kind;
  std::snprintf(sim_options.sequence_name, sizeof sim_options.sequence_name, "%s", "shot");
  std::snprintf(sim_options.sequence_dir, sizeof sim_options.sequence_dir, "%s", folder);
  view_settings.ResetCameras();
  maxframes = 2;
  UpdateTimeSteps();
  const bool saved = SaveWorkspace(scene.c_str());
  DeleteNodos(NT_ALL);
  FreeAllPlugins();
  SetSimDefaults();
  ASSERT_TRUE(saved);
}

// Pixels of a 640 x 480 preview, rows top-down.
using Picture = std::vector<std::array<unsigned char, 3>>;

Picture ReadPreview(const std::string& path, int kind) {
  Picture px;
  int w = 0, h = 0;
  if (kind == 18) {
    const auto bottom_up = ReadTarga(path, &w, &h);
    if (w != 640 || h != 480 || bottom_up.size() != 640u * 480u) return px;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) px.push_back(bottom_up[(h - 1 - y) * w + x]);
    return px;
  }
  unsigned char* data = nullptr;
  if (!LoadJPEG(path.c_str(), &w, &h, &data) || w != 640 || h != 480) {
    std::free(data);
    return px;
  }
  for (int i = 0; i < w * h; ++i) px.push_back({data[3 * i], data[3 * i + 1], data[3 * i + 2]});
  std::free(data);
  return px;
}

// The camera looks down at the origin from behind: the block, standing on the
// origin, fills the picture just above its centre; elsewhere the background
// shows between the grid lines and no fluid. JPEG moves colours a little.
void ExpectBlockPicture(const Picture& px, int tolerance, const std::string& what) {
  ASSERT_EQ(px.size(), 640u * 480u) << what;
  auto is_fluid = [&](int x, int y) {
    const auto& p = px[y * 640 + x];
    return p[0] >= 254 - tolerance && std::abs(p[1] - 127) <= 1 + tolerance && p[2] <= tolerance;
  };
  int fluid = 0;
  for (int y = 185; y < 225; ++y)
    for (int x = 295; x < 345; ++x) fluid += is_fluid(x, y);
  EXPECT_GT(fluid, 40 * 50 * 9 / 10) << what;
  int background = 0, elsewhere = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      if (x >= 270 && x < 370 && y >= 150 && y < 250) continue;
      ++elsewhere;
      const auto& p = px[y * 640 + x];
      background += p[0] <= tolerance && p[1] <= tolerance && p[2] <= tolerance;
      ASSERT_FALSE(is_fluid(x, y)) << what << " at " << x << "," << y;
    }
  EXPECT_GT(background, elsewhere * 8 / 10) << what;
}

TEST(BatchPreviewTest, BatchRunWithoutDisplayWritesPreviewsOfTheFluid) {
  struct Case {
    int kind;
    const char* ext;
    int tolerance;
  };
  for (const Case c : {Case{18, "tga", 0}, Case{20, "jpg", 40}, Case{12, "avi", 0}}) {
    const fs::path dir =
        fs::temp_directory_path() / ("cv_preview_" + std::to_string(::getpid()) + "_" + std::to_string(c.kind));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string scene = (dir / "block.cvn").string();
    WriteBlockScene(scene, c.kind);
    ASSERT_EQ(RunWithoutDisplay({CV_CORVANE_PROGRAM, "-auto", scene}), 0) << c.ext;
    if (c.kind == 12) {
      // One movie of both frames in the preview folder, completed.
      std::ifstream in(dir / "preview" / "shot.avi", std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), {});
      ASSERT_GT(bytes.size(), 12u);
      EXPECT_EQ(bytes.substr(0, 4), "RIFF");
      EXPECT_EQ(bytes.substr(8, 4), "AVI ");
      EXPECT_NE(bytes.find("idx1"), std::string::npos) << "the movie was not completed";
      EXPECT_GE(bytes.size(), 2u * 640u * 480u) << "two frames";
    } else {
      for (int n : {1, 2}) {
        char name[32];
        std::snprintf(name, sizeof name, "im%05d.%s", n, c.ext);
        const std::string image = (dir / "preview" / name).string();
        ExpectBlockPicture(ReadPreview(image, c.kind), c.tolerance, image);
      }
    }
    fs::remove_all(dir);
  }
}

TEST(BatchPreviewTest, PreviewsThatCannotBeWrittenFailTheRun) {
  const fs::path dir = fs::temp_directory_path() / ("cv_preview_fail_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string scene = (dir / "block.cvn").string();
  for (int kind : {18, 20, 12}) {
    WriteBlockScene(scene, kind, (dir / "missing" / "folder/").c_str());
    EXPECT_EQ(RunWithoutDisplay({CV_CORVANE_PROGRAM, "-auto", scene}), 1) << "kind " << kind;
  }
  fs::remove_all(dir);
}

// Every file of a folder with a hash of its bytes (a failure then names the
// files that changed without printing them).
std::map<std::string, std::size_t> FolderBytes(const fs::path& folder) {
  std::map<std::string, std::size_t> files;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::ifstream in(e.path(), std::ios::binary);
    files[e.path().filename().string()] =
        std::hash<std::string>()(std::string((std::istreambuf_iterator<char>(in)), {}));
  }
  return files;
}

// A -play run (a mesh dispatcher's worker) switches the graphic window off:
// it draws no views, so the simulation's previews, pictures and movie alike,
// stay byte for byte, and the run still succeeds.
TEST(BatchPreviewTest, PlayRangeKeepsThePreviewsOfTheSimulation) {
  for (int kind : {18, 12}) {
    const fs::path dir = fs::temp_directory_path() / ("cv_preview_play_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string scene = (dir / "block.cvn").string();
    WriteBlockScene(scene, kind);
    ASSERT_EQ(RunWithoutDisplay({CV_CORVANE_PROGRAM, "-auto", scene}), 0) << kind;
    const auto previews = FolderBytes(dir / "preview");
    ASSERT_FALSE(previews.empty());
    ASSERT_EQ(RunWithoutDisplay({CV_CORVANE_PROGRAM, "-auto", "-tid", "5", "-mesh", "-play", "1", "2", scene}), 0)
        << kind;
    EXPECT_EQ(FolderBytes(dir / "preview"), previews) << kind;
    fs::remove_all(dir);
  }
}

// The preview folder a scene names is the project's business only: a
// relative one is taken from the project folder (not from where the program
// was started), and one that leads outside the project is not used, the
// project's preview folder serving instead. Pictures and the movie alike.
TEST(BatchPreviewTest, PreviewFoldersFromASceneStayInsideTheProject) {
  const fs::path root = fs::temp_directory_path() / ("cv_preview_inside_" + std::to_string(::getpid()));
  const fs::path project = root / "project", elsewhere = root / "elsewhere";
  struct Case {
    std::string folder;  // as the scene names it
    int kind;
    fs::path written;    // where the first frame's file must be
  };
  const Case cases[] = {
      {"renders/", 18, project / "renders" / "shot00001.tga"},
      {"renders/../stills", 18, project / "stills" / "shot00001.tga"},
      {(project / "abs").string() + "/", 18, project / "abs" / "shot00001.tga"},
      {"../elsewhere/", 18, project / "preview" / "im00001.tga"},
      {elsewhere.string() + "/", 18, project / "preview" / "im00001.tga"},
      {"/", 18, project / "preview" / "im00001.tga"},
      {"renders/", 12, project / "renders" / "shot.avi"},
      {"../elsewhere/", 12, project / "preview" / "shot.avi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + " kind " + std::to_string(c.kind));
    fs::remove_all(root);
    fs::create_directories(elsewhere);
    for (const char* sub : {"abs", "renders", "stills"}) fs::create_directories(project / sub);
    const std::string scene = (project / "block.cvn").string();
    WriteBlockScene(scene, c.kind, c.folder.c_str());
    // Started from another folder, with the scene named relative to it.
    ASSERT_EQ(RunWithoutDisplay({CV_CORVANE_PROGRAM, "-auto", "../project/block.cvn"}, elsewhere.string()), 0);
    EXPECT_TRUE(fs::exists(c.written));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    for (const auto& e : fs::directory_iterator(root))
      EXPECT_TRUE(e.path() == project || e.path() == elsewhere) << e.path();
  }
  fs::remove_all(root);
}

// Past the process's file size limit a write fails: the run names the file
// on its last line and exits 1, rather than being ended by a signal unsaid.
// Its log goes through a pipe to a writer without the limit: a log file of
// its own would be cut at the limit too (a few hundred bytes), and the log's
// length grows with the folder's name (the test's process id).
TEST(BatchPreviewTest, FileSizeLimitFailsTheRunWithItsReason) {
  const fs::path dir = fs::temp_directory_path() / ("cv_size_limit_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string scene = (dir / "block.cvn").string();
  WriteBlockScene(scene, 18);
  EXPECT_EQ(RunWithoutDisplay({"/bin/sh", "-c",
                               "{ (ulimit -f 1 && exec \"$0\" -auto \"$1\") 2>&1 >/dev/null; echo $? >status; } "
                               "| cat >log.txt; exit \"$(cat status)\"",
                               CV_CORVANE_PROGRAM, scene},
                              dir.string()),
            1);
  std::ifstream log(dir / "log.txt");
  std::string line, last;
  while (std::getline(log, line))
    if (!line.empty()) last = line;
  EXPECT_NE(last.find("> Batch run failed: "), std::string::npos) << last;
  EXPECT_NE(last.find(dir.string()), std::string::npos) << last;
  fs::remove_all(dir);
}

// ---- a project under a long path ----

// Every path a traced process wrote to, made, renamed or removed, as strace
// (-f -y -s 8192) shows its calls, made whole against `cwd`. Calls that failed
// changed nothing and are left out.
std::vector<std::string> WrittenPaths(const std::string& trace_file, const fs::path& cwd) {
  std::vector<std::string> paths;
  std::ifstream in(trace_file);
  for (std::string line; std::getline(in, line);) {
    if (line.find(" = -1 ") != std::string::npos) continue;
    const std::size_t open_paren = line.find('(');
    if (open_paren == std::string::npos) continue;
    std::size_t name_start = line.rfind(' ', open_paren);
    name_start = name_start == std::string::npos ? 0 : name_start + 1;
    const std::string call = line.substr(name_start, open_paren - name_start);
    const bool opens = call == "open" || call == "openat";
    if (opens && line.find("O_WRONLY") == std::string::npos && line.find("O_RDWR") == std::string::npos &&
        line.find("O_CREAT") == std::string::npos)
      continue;
    // A directory descriptor shown as "N</folder>" is the base of the
    // relative path after it.
    fs::path base = cwd;
    const std::size_t fd_at = line.find('<', open_paren);
    if (fd_at != std::string::npos && fd_at < line.find('"', open_paren))
      base = line.substr(fd_at + 1, line.find('>', fd_at) - fd_at - 1);
    for (std::size_t at = line.find('"', open_paren); at != std::string::npos;) {
      std::string text;
      std::size_t i = at + 1;
      for (; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        text += line[i];
      }
      fs::path path = text;
      if (path.is_relative()) path = base / path;
      paths.push_back(path.lexically_normal().string());
      at = line.find('"', i + 1);
    }
  }
  return paths;
}

// The example's small copy in a project whose folder's path is 4000 bytes
// long, with preview images, a backup at every frame and its meshes: every
// file lies inside the project, and nothing is written beside it, in any of
// the folders above it or anywhere else.
TEST(BatchPreviewTest, ProjectUnderALongPathWritesOnlyInsideIt) {
  const fs::path root = fs::temp_directory_path() / ("cv_long_path_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::path project = root;
  while (project.string().size() < 4000) {
    const std::size_t left = 4000 - project.string().size() - 1;
    project /= std::string(left > 200 && left < 203 ? 100 : std::min<std::size_t>(left, 200), 'd');
  }
  ASSERT_EQ(project.string().size(), 4000u);
  ASSERT_TRUE(fs::create_directories(project));
  const fs::path home = root / "home";
  fs::create_directories(home);

  cv::InitEngine();
  SetSimDefaults();
  SetPluginsFolder(CV_PLUGINS_DIR);
  ASSERT_TRUE(ScanPlugins());
  ASSERT_TRUE(LoadWorkspace(CV_SMALL_EXAMPLE));
  sim_options.save_image_seq = true;
  sim_options.image_kind = 20;
  sim_options.sequence_name[0] = sim_options.sequence_dir[0] = '\0';
  sim_options.backup_on = true;
  sim_options.backup_mode = 2;
  sim_options.backup_every = 1;
  sim_options.backup_files = 2;
  const std::string scene = (project / "dam.cvn").string();
  const bool saved = SaveWorkspace(scene.c_str());
  DeleteNodos(NT_ALL);
  FreeAllPlugins();
  SetSimDefaults();
  ASSERT_TRUE(saved);

  // strace may be missing, or kept from tracing (a container without
  // ptrace): the folders above the project are looked at all the same.
  const bool traced = ::access("/usr/bin/strace", X_OK) == 0 &&
                      RunWithoutDisplay({"/usr/bin/strace", "-o", "/dev/null", "/bin/true"}) == 0;
  const std::string trace = (home / "trace.txt").string();
  std::vector<std::string> command = {"/usr/bin/env", "HOME=" + home.string(), "XDG_CONFIG_HOME=" + home.string(),
                                      "XDG_CACHE_HOME=" + home.string(), "XDG_RUNTIME_DIR=" + home.string()};
  // LeakSanitizer cannot run in a traced process: a sanitized build leaves
  // leaks to the other tests here.
  if (traced) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    command.push_back("ASAN_OPTIONS=" + (asan && *asan ? std::string(asan) + ":" : std::string()) +
                      "detect_leaks=0");
  }
  if (traced)
    for (const char* word : {"/usr/bin/strace", "-f", "-qq", "-y", "-s", "8192", "-e",
                             "trace=open,openat,creat,mkdir,mkdirat,rename,renameat,renameat2,unlink,unlinkat,"
                             "link,linkat,symlink,symlinkat,truncate,rmdir",
                             "-o"})
      command.push_back(word);
  if (traced) command.push_back(trace);
  for (const char* word : {CV_CORVANE_PROGRAM, "-auto"}) command.push_back(word);
  command.push_back(scene);
  ASSERT_EQ(RunWithoutDisplay(command, project.string()), 0);

  for (int n = 1; n <= 6; ++n) {
    char number[8];
    std::snprintf(number, sizeof number, "%05d", n);
    EXPECT_TRUE(fs::exists(project / "preview" / ("im" + std::string(number) + ".jpg"))) << n;
    EXPECT_TRUE(fs::exists(project / "meshes" / ("dam" + std::string(number) + ".bin"))) << n;
  }
  for (const char* backup : {"dam_backup_0.cvn", "dam_backup_1.cvn"}) EXPECT_TRUE(fs::exists(project / backup));
  // Each folder above the project holds only the next one down.
  for (fs::path folder = project.parent_path(); folder != root; folder = folder.parent_path()) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names.size(), 1u) << folder.string().size();
  }
  if (traced) {
    const std::string inside = project.string() + "/";
    std::vector<std::string> outside;
    for (const std::string& path : WrittenPaths(trace, project))
      if (path.rfind(inside, 0) != 0 && path.rfind(home.string() + "/", 0) != 0 && path.rfind("/dev/", 0) != 0 &&
          path.rfind("/proc/", 0) != 0)
        outside.push_back(path.substr(0, 300));
    EXPECT_TRUE(outside.empty()) << outside.size() << " paths, the first: " << outside.front();
  }
  fs::remove_all(root);
}

}  // namespace
