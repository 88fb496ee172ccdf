// The program's pen in the plug-ins' hands, the wave surface and textures,
// drawn offscreen.

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "imaging/targa.h"
#include "objects/body.h"
#include "objects/tests/objects_test_util.h"
#include "objects/wet_dry.h"
#include "objects/objects_panel.h"
#include "fluid/fluido.h"
#include "fluid/sim_settings.h"
#include "fluid/sim_thread.h"
#include "meshing/malla.h"
#include "offscreen_view.h"
#include "scene/creador.h"
#include "scene/daemon.h"
#include "scene/nodo.h"
#include "scene/pen.h"
#include "scene/plugin_host.h"
#include "scene/view_camera.h"
#include "shell/startup.h"
#include "viewport/draw_view.h"
#include "viewport/textures.h"

namespace {

using namespace cv::viewport::test_view;

// Nodes of the real plug-ins, drawn through the pen the program installs.
class PluginPen : public OffscreenView {
 protected:
  void SetUp() override {
    OffscreenView::SetUp();
    cv::InitEngine();
    cv::viewport::InstallDrawHooks();
    SetPluginsFolder(CV_PLUGINS_DIR);
    ASSERT_TRUE(ScanPlugins());
    view_.show_grid = false;
  }
  void TearDown() override {
    selnodo = nullptr;
    DeleteNodos(NT_ALL);
    FreeAllPlugins();
    OffscreenView::TearDown();
  }
  Nodo* Make(int class_id) {
    Nodo* node = CreaNodo(LoadedDescriptor(LoadClassDescriptor(class_id)));
    EXPECT_NE(node, nullptr);
    if (node) node->AttachToList();
    return node;
  }
};

constexpr int kKillVolume = 21;
constexpr int kColorPlane = 15;
constexpr int kSurfaceEmitter = 113;

TEST_F(PluginPen, DaemonGlyphsAndTheColourMapDrawInTheProgramsPen) {
  // A volume killer: its unit box outline in the node's colour.
  Nodo* box = Make(kKillVolume);
  ASSERT_NE(box, nullptr);
  box->color = Vector(0.0f, 1.0f, 0.0f);
  // A colour plane beside it, filled, still grey before any sampling.
  Nodo* plane = Make(kColorPlane);
  ASSERT_NE(plane, nullptr);
  plane->extra_byte = 3;
  plane->Move(Vector(0.0f, 0.0f, 1.5f));
  cv::viewport::DrawView(view_);
  ExpectColour(AtWorld(1.0f, 0.0f), {0, 255, 0}, "right edge of the box");
  ExpectColour(AtWorld(0.0f, -1.0f), {0, 255, 0}, "near edge of the box");
  ExpectColour(AtWorld(0.0f, 0.0f), {0, 0, 0}, "inside the box");
  ExpectColour(AtWorld(0.2f, 1.6f), {127, 127, 127}, "the plane's colour map");

  // Drawn as outlines in the wire mode: the map's inside stays clear.
  plane->extra_byte = 2;
  cv::viewport::DrawView(view_);
  ExpectColour(AtWorld(0.0f, 0.0f), {0, 0, 0}, "inside the box");
}

// A plug-in's label is printed through the pen in the program's font, in the
// colour current at its raster position: the attractor's external force
// right of its outer ring, where no line of the glyph reaches.
TEST_F(PluginPen, PlugInLabelsPrintInTheProgramsFont) {
  constexpr int kAttractor = 2, kAttenuated = 555, kInternalRadius = 551, kExternalRadius = 552;
  Nodo* attractor = Make(kAttractor);
  ASSERT_NE(attractor, nullptr);
  bool attenuated = true;
  attractor->descriptor->param_callback(kAttenuated, &attenuated, attractor);
  float inner = 0.5f, outer = 1.25f;
  attractor->descriptor->param_callback(kInternalRadius, &inner, attractor);
  attractor->descriptor->param_callback(kExternalRadius, &outer, attractor);
  cv::viewport::DrawView(view_);
  const std::vector<unsigned char> p = cv::viewport::ReadPixels(kSize, kSize);
  int label = 0;
  for (int row = 0; row < kSize; ++row)
    for (int column = PixelOf(outer) + 2; column < kSize; ++column) {
      const unsigned char* q = p.data() + (row * kSize + column) * 3;
      label += q[0] == 0 && q[1] >= 24 && q[1] <= 26 && q[2] == 255;
    }
  EXPECT_GT(label, 5) << "the external force's digits";
}

// Node pickers answer with `pick`.
class PickerHost : public cv::HostServices {
 public:
  PickerHost() { previous_ = cv::SetHostServices(this); }
  ~PickerHost() override { cv::SetHostServices(previous_); }
  Nodo* OpenSelectNodoWindow(HWND, Nodo*, int) override { return pick; }
  Nodo* pick = nullptr;

 private:
  cv::HostServices* previous_;
};

// Emitters on a square object from (-1, -1) to (1, 1) in the ground plane,
// whose faces and vertices they pick. The square is outside the scene, so
// only what the emitters draw of it shows; the emitters stand off screen.
class PickedOnObject : public PluginPen {
 protected:
  void SetUp() override {
    PluginPen::SetUp();
    cv::StagedMesh square;
    square.positions = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
    square.faces.resize(2);
    square.faces[0].corner[0] = 0, square.faces[0].corner[1] = 2, square.faces[0].corner[2] = 1;
    square.faces[1].corner[0] = 0, square.faces[1].corner[1] = 3, square.faces[1].corner[2] = 2;
    square_ = objtest::MakeBody(square);
    host_.pick = square_;
  }
  void TearDown() override {
    PluginPen::TearDown();
    delete square_;
  }
  Creador* OnSquare(int class_id) {
    Nodo* e = Make(class_id);
    if (!e) return nullptr;
    float unused = 0.0f;
    e->descriptor->param_callback(kObjectItem, &unused, e);
    e->Move(Vector(5.0f, 0.0f, 5.0f));
    // Its particles (the fibres' roots) are not drawn over the marks.
    static_cast<Creador*>(e)->fluid->point_size = 0.0f;
    return static_cast<Creador*>(e);
  }
  static void Pick(Nodo* e, std::initializer_list<int32_t> picks) {
    e->CleanSel();
    if (picks.size() == 0) return;
    e->subsel = static_cast<int32_t*>(std::malloc(picks.size() * sizeof(int32_t)));
    for (int32_t p : picks) e->subsel[e->subsel_count++] = p;
  }
  // Pixels in the pick colour (0.8, 0.8, 0) within `reach` pixels of the
  // world point (x, z); the whole view with no point.
  int PickColoured(float x = 0.0f, float z = 0.0f, int reach = kSize) {
    const std::vector<unsigned char> p = cv::viewport::ReadPixels(kSize, kSize);
    int n = 0;
    for (int row = 0; row < kSize; ++row)
      for (int column = 0; column < kSize; ++column) {
        if (std::abs(column - PixelOf(x)) > reach || std::abs(row - PixelOf(z)) > reach) continue;
        const unsigned char* q = p.data() + (row * kSize + column) * 3;
        n += std::abs(q[0] - 204) <= 1 && std::abs(q[1] - 204) <= 1 && q[2] == 0;
      }
    return n;
  }
  static constexpr int kObjectItem = 201, kSelectFaces = 112, kSelectVertex = 113;
  static constexpr int kObjectEmitter = 108, kFibers = 115;
  PickerHost host_;
  Body* square_ = nullptr;
};

// The Object emitter, while selected, fills the faces it picked and marks
// the vertices it picked with 4-pixel points; it marks nothing when nothing
// is picked, although then every face or vertex emits.
TEST_F(PickedOnObject, ObjectEmitterHighlightsOnlyWhatItPicked) {
  Creador* e = OnSquare(kObjectEmitter);
  ASSERT_NE(e, nullptr);
  float unused = 0.0f;
  e->AddToSelection(false);
  selnodo = e;
  e->descriptor->param_callback(kSelectFaces, &unused, e);
  cv::viewport::DrawView(view_);
  EXPECT_EQ(PickColoured(), 0) << "no face picked";

  Pick(e, {1});  // the triangle (-1, -1), (-1, 1), (1, 1)
  cv::viewport::DrawView(view_);
  ExpectColour(AtWorld(-0.5f, 0.5f), {204, 204, 0}, "inside the picked face");
  ExpectColour(AtWorld(0.5f, -0.5f), {0, 0, 0}, "inside the other face");

  e->descriptor->param_callback(kSelectVertex, &unused, e);
  EXPECT_EQ(e->subsel_count, 0) << "switching to vertices clears the faces";
  cv::viewport::DrawView(view_);
  EXPECT_EQ(PickColoured(), 0) << "no vertex picked";
  Pick(e, {2, 7});  // (1, 1), and a vertex the square does not have
  cv::viewport::DrawView(view_);
  EXPECT_EQ(PickColoured(1.0f, 1.0f, 3), 16) << "a 4-pixel point";
  EXPECT_EQ(PickColoured(), 16) << "nothing else";

  e->RemFromSelection();
  selnodo = nullptr;
  cv::viewport::DrawView(view_);
  EXPECT_EQ(PickColoured(), 0) << "only while selected";
}

// The Fibers emitter marks the roots it picked the same way, selected or not.
TEST_F(PickedOnObject, FibersEmitterMarksItsPickedRoots) {
  Creador* e = OnSquare(kFibers);
  ASSERT_NE(e, nullptr);
  cv::viewport::DrawView(view_);
  EXPECT_EQ(PickColoured(), 0) << "no vertex picked";
  Pick(e, {2});
  cv::viewport::DrawView(view_);
  EXPECT_EQ(PickColoured(1.0f, 1.0f, 3), 16) << "a 4-pixel point";
  EXPECT_EQ(PickColoured(), 16) << "on the picked root alone";
}

// The Layered Vortex marks each layer border with a 5-pixel point on its
// axis, here turned to lie along the ground plane's x: its two default
// layers of width 1 from -1 give borders at x = 1, 0 and -1. The glyph's
// other lines stay around the current layer (x from -1 to 0), so the top
// border's point stands alone.
TEST_F(PluginPen, LayeredVortexMarksEveryLayerBorder) {
  constexpr int kLayeredVortex = 17;
  Nodo* vortex = Make(kLayeredVortex);
  ASSERT_NE(vortex, nullptr);
  vortex->rotation = Vector(0.0f, 0.0f, -90.0f);
  vortex->UpdateStaticMatrix();
  cv::viewport::DrawView(view_);
  const std::vector<unsigned char> p = cv::viewport::ReadPixels(kSize, kSize);
  auto lit = [&](float x, int reach) {
    int n = 0;
    for (int row = PixelOf(0.0f) - reach; row <= PixelOf(0.0f) + reach; ++row)
      for (int column = PixelOf(x) - reach; column <= PixelOf(x) + reach; ++column) {
        const unsigned char* q = p.data() + (row * kSize + column) * 3;
        n += q[0] + q[1] + q[2] > 0;
      }
    return n;
  };
  for (float border : {1.0f, 0.0f, -1.0f}) EXPECT_EQ(lit(border, 2), 25) << "the point at " << border;
  EXPECT_EQ(lit(1.0f, 5), 25) << "nothing else near the top border";
}

TEST_F(PluginPen, WaveSurfaceDrawsThroughItsSink) {
  // The surface is 5 x 5 around its node: moved 3 along x it fills the
  // right of the view and leaves the left clear.
  Nodo* surface = Make(kSurfaceEmitter);
  ASSERT_NE(surface, nullptr);
  surface->Move(Vector(3.0f, 0.0f, 0.0f));
  surface->extra_byte = 3;
  cv::viewport::DrawView(view_);
  const Rgb lit = AtWorld(1.5f, 0.0f);
  EXPECT_GT(lit[0] + lit[1] + lit[2], 150) << "lit surface";
  ExpectColour(AtWorld(-1.0f, 0.0f), {0, 0, 0}, "left of the surface");

  // Selected, as a bounding box: its near edge in the base colour.
  surface->extra_byte = 1;
  surface->AddToSelection(false);
  cv::viewport::DrawView(view_);
  // The edge at x = 0.5 lands in the pixel column on either side of it.
  bool edge = false;
  for (int column = PixelOf(0.5f) - 1; column <= PixelOf(0.5f) + 1; ++column) {
    const Rgb c = At(column, PixelOf(0.3f));
    edge = edge || (std::abs(c[0] - 102) <= 1 && std::abs(c[1] - 102) <= 1 && c[2] >= 254);
  }
  EXPECT_TRUE(edge) << "bounding box edge in the base colour";
  ExpectColour(AtWorld(1.5f, 0.3f), {0, 0, 0}, "inside the box");
}

// The camera view looks through the scene-data file's camera: from above,
// the volume killer's box in the middle; with no such camera, only the
// message.
TEST_F(PluginPen, TheCameraViewLooksThroughTheImportedCamera) {
  Nodo* box = Make(kKillVolume);
  ASSERT_NE(box, nullptr);
  box->color = Vector(0.0f, 1.0f, 0.0f);
  camera_.kind = VK_PERSPECTIVE;
  camera_.camera_view = true;
  auto green_pixels = [&] {
    const std::vector<unsigned char> p = cv::viewport::ReadPixels(kSize, kSize);
    int n = 0;
    for (size_t i = 0; i < p.size(); i += 3) n += p[i] == 0 && p[i + 1] == 255 && p[i + 2] == 0;
    return n;
  };
  cv::ImportedCamera imported;
  imported.present = true;
  imported.fov = 45.0f;
  imported.eye = Vector(0.0f, 4.0f, 0.0f);
  imported.up = Vector(0.0f, 0.0f, 1.0f);
  cv::SetImportedCamera(imported);
  cv::viewport::DrawView(view_);
  EXPECT_GT(green_pixels(), 20) << "the box seen through the camera";
  EXPECT_TRUE(view_.camera_information);
  EXPECT_FLOAT_EQ(camera_.camera_eye.y, 4.0f);

  cv::SetImportedCamera({});
  cv::viewport::DrawView(view_);
  EXPECT_EQ(green_pixels(), 0) << "no camera: nothing of the scene";
  EXPECT_FALSE(view_.camera_information);
}

// What an object shows beside its faces: while selected, the scene-data path
// it follows (green) and its centre of gravity (a yellow point); unselected
// and dynamic, its faces in the colour of its speed.
TEST_F(PluginPen, ObjectsShowTheirPathCentreOfGravityAndSpeed) {
  Body* body = objtest::MakeBody(objtest::Scaled(objtest::UnitCube(), 0.5f));
  body->AttachToList();
  body->extra_byte = 2;
  body->dynamics = true;
  body->cg = Vector(-1.5f, 0.0f, 1.5f);
  body->source = OS_SD;
  body->lock_animation = true;
  Vector path[2] = {Vector(-1.5f, 0.0f, -1.0f), Vector(1.5f, 0.0f, -1.0f)};
  body->sd_path = path;
  body->sd_path_count = 2;
  body->AddToSelection(false);
  cv::viewport::DrawView(view_);
  ExpectColour(AtWorld(-1.5f, 1.5f), {255, 255, 0}, "centre of gravity");
  int path_pixels = 0;
  for (int column = 0; column < kSize; ++column) path_pixels += At(column, PixelOf(-1.0f)) == Rgb{0, 178, 0};
  EXPECT_GT(path_pixels, 8) << "the stippled path";
  EXPECT_LT(path_pixels, PixelOf(1.5f) - PixelOf(-1.5f)) << "with gaps";

  body->RemFromSelection();
  velocity_colors = true;
  body_speed_min = 0.0f;
  body_speed_max = 2.0f;
  body->velocity = Vector(1.5f, 0.0f, 0.0f);
  cv::viewport::DrawView(view_);
  ExpectColour(AtWorld(0.0f, 0.25f), Bytes(Vector(0.75f, 0.0f, 0.25f)), "edge in the speed colour");
  velocity_colors = false;
  body->sd_path = nullptr;
  body->sd_path_count = 0;
}

// An 8 x 8 Targa, red on its left half and green on its right.
std::string WriteHalfRedHalfGreen(const char* name) {
  const std::string image = (std::filesystem::temp_directory_path() / name).string();
  TargaFile* t = CreateTarga(image.c_str(), 8, 8, 3);
  if (!t) return {};
  const unsigned char red[8] = {255, 255, 255, 255, 0, 0, 0, 0}, green[8] = {0, 0, 0, 0, 255, 255, 255, 255},
                      blue[8] = {};
  for (int row = 0; row < 8; ++row) WriteTargaRow(t, red, green, blue);
  return CloseTarga(t) ? image : std::string();
}

// The texture's left half at the first point, its right half at the second.
void ExpectRedThenGreen(const Rgb& left, const Rgb& right) {
  EXPECT_GT(left[0], 40);
  EXPECT_LT(left[1], left[0] / 4) << "red half";
  EXPECT_GT(right[1], 40);
  EXPECT_LT(right[0], right[1] / 4) << "green half";
}

// A square object from (-1, -1) to (1, 1) in the ground plane, textured
// across its width.
TEST_F(PluginPen, ObjectsShowTheirImageAndTheirWetDryMap) {
  const std::string image = WriteHalfRedHalfGreen("cv_pen_object.tga");
  ASSERT_FALSE(image.empty());
  cv::StagedMesh square;
  square.positions = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
  square.faces.resize(2);
  square.faces[0].corner[0] = 0, square.faces[0].corner[1] = 2, square.faces[0].corner[2] = 1;
  square.faces[1].corner[0] = 0, square.faces[1].corner[1] = 3, square.faces[1].corner[2] = 2;
  Body* body = objtest::MakeBody(square);
  body->AttachToList();
  body->color = Vector(1.0f, 1.0f, 1.0f);
  for (int32_t i = 0; i < body->nf; ++i)
    for (int k = 0; k < 3; ++k) {
      const Vector& p = body->faces[i].v[k]->world;
      body->faces[i].uv[k] = Vector((p.x + 1.0f) / 2.0f, (p.z + 1.0f) / 2.0f, 0.0f);
    }
  body->show_texture = true;
  std::snprintf(body->texture_path, sizeof body->texture_path, "%s", image.c_str());
  ASSERT_TRUE(body->LoadTexture(body->texture_path));
  ASSERT_NE(body->texture_name, 0u) << "the viewports were given the image";

  // Flat and lit: the texture's colours, darkened by the light.
  body->extra_byte = 3;
  cv::viewport::DrawView(view_);
  ExpectRedThenGreen(AtWorld(-0.6f, 0.3f), AtWorld(0.6f, -0.3f));
  ExpectColour(AtWorld(1.5f, 1.5f), {0, 0, 0}, "beside the object");

  // Its wet/dry map replaces the image: dry is black.
  body->wet_dry = true;
  AllocWetDryMap(body);
  cv::viewport::ObjectTextureCommand(296, body);
  cv::viewport::DrawView(view_);
  const Rgb dry = AtWorld(-0.6f, 0.3f);
  EXPECT_LT(dry[0] + dry[1] + dry[2], 10) << "a dry map";
  std::filesystem::remove(image);
}

// A mesh's image, read through the program and handed to the viewports,
// textures its display arrays by their (first, third) coordinates.
TEST_F(PluginPen, MeshesShowTheirImage) {
  const std::string image = WriteHalfRedHalfGreen("cv_pen_mesh.tga");
  ASSERT_FALSE(image.empty());
  auto* mesh = new Malla;
  mesh->AttachToList();
  mesh->color = Vector(1.0f, 1.0f, 1.0f);
  auto* v = static_cast<Vector*>(std::malloc(4 * sizeof(Vector)));
  v[0] = Vector(-1, 0, -1), v[1] = Vector(1, 0, -1), v[2] = Vector(1, 0, 1), v[3] = Vector(-1, 0, 1);
  auto* uvw = static_cast<Vector*>(std::malloc(4 * sizeof(Vector)));
  for (int i = 0; i < 4; ++i) uvw[i] = Vector((v[i].x + 1.0f) / 2.0f, 0.0f, (v[i].z + 1.0f) / 2.0f);
  auto* f = static_cast<MeshTriangle*>(std::malloc(2 * sizeof(MeshTriangle)));
  f[0] = {{0, 1, 2}}, f[1] = {{0, 2, 3}};
  auto* n = static_cast<Vector*>(std::malloc(2 * sizeof(Vector)));
  n[0] = n[1] = Vector(0, 1, 0);
  {
    std::lock_guard<std::mutex> hold(mesh->display_lock);
    mesh->display_vertices = v;
    mesh->display_uvw = uvw;
    mesh->display_faces = f;
    mesh->display_face_normals = n;
    mesh->display_nv = 4;
    mesh->display_nf = 2;
  }
  ASSERT_TRUE(mesh->LoadTexture(image.c_str()));
  ASSERT_NE(mesh->texture_name, 0u);
  EXPECT_EQ(mesh->image_pixels, nullptr) << "the viewports keep their own copy";
  // Flat and lit, like the object.
  mesh->extra_byte = 3;
  cv::viewport::DrawView(view_);
  ExpectRedThenGreen(AtWorld(-0.6f, 0.3f), AtWorld(0.6f, -0.3f));
  std::filesystem::remove(image);
}

// The background image fills perspective views only, upright: an 8 x 8
// Targa whose lower half is blue and whose upper half is red on the left and
// green on the right.
TEST_F(OffscreenView, BackgroundImageFillsPerspectiveViewsOnly) {
  const std::string image = (std::filesystem::temp_directory_path() / "cv_background.tga").string();
  {
    TargaFile* t = CreateTarga(image.c_str(), 8, 8, 3);
    ASSERT_NE(t, nullptr);
    const unsigned char none[8] = {}, full[8] = {255, 255, 255, 255, 255, 255, 255, 255};
    const unsigned char left[8] = {255, 255, 255, 255, 0, 0, 0, 0}, right[8] = {0, 0, 0, 0, 255, 255, 255, 255};
    for (int row = 0; row < 4; ++row) WriteTargaRow(t, none, none, full);  // rows run bottom to top
    for (int row = 4; row < 8; ++row) WriteTargaRow(t, left, right, none);
    ASSERT_TRUE(CloseTarga(t));
  }
  cv::viewport::InstallDrawHooks();
  ASSERT_NE(cv::SettingsHooks().set_screen_texture, nullptr) << "the settings page reaches the viewports";
  struct Cleanup {
    ~Cleanup() { cv::viewport::SetScreenTexture(nullptr); }
  } cleanup;
  cv::SettingsHooks().set_screen_texture(image.c_str());
  ASSERT_NE(cv::viewport::ScreenTexture(), 0u);
  view_.show_grid = false;

  // Above the tripod's 60 x 60 corner: the upper half of the image; right of
  // it, low down, the blue lower half.
  camera_.kind = VK_PERSPECTIVE;
  cv::viewport::DrawView(view_);
  ExpectRedThenGreen(At(12, 62), At(52, 62));
  const Rgb low = At(62, 10);
  EXPECT_GT(low[2], 200);
  EXPECT_LT(low[0] + low[1], 20) << "the image's lower half at the bottom";

  // The orthographic kinds show their clear colour.
  for (int kind : {VK_TOP, VK_SIDE, VK_FRONT}) {
    camera_.kind = kind;
    cv::viewport::DrawView(view_);
    ExpectColour(At(32, 62), {0, 0, 0}, "orthographic view");
  }

  // Removed, or replaced by a file that cannot be read: cleared again.
  for (const char* gone : {static_cast<const char*>(nullptr), "/nonexistent/background.jpg"}) {
    ASSERT_TRUE(cv::viewport::SetScreenTexture(image.c_str()));
    EXPECT_EQ(cv::viewport::SetScreenTexture(gone), gone == nullptr);
    EXPECT_EQ(cv::viewport::ScreenTexture(), 0u);
    camera_.kind = VK_PERSPECTIVE;
    cv::viewport::DrawView(view_);
    ExpectColour(At(12, 62), {0, 0, 0}, gone ? "unreadable image" : "no image");
  }
  std::filesystem::remove(image);
}

// A context that hands out no texture name shows the image nowhere and says
// so once; the next image is tried again.
TEST_F(OffscreenView, ATextureNameThatCannotBeMadeIsReportedOnce) {
  objtest::RecordingHost host;
  const uint8_t grey[3] = {128, 128, 128};
  const uint32_t name = cv::viewport::PublishTexture(0, 1, 1, 3, grey);
  context_->Release();  // with no current context, no names are made
  EXPECT_FALSE(cv::viewport::BindTexture(view_, name));
  EXPECT_FALSE(cv::viewport::BindTexture(view_, name));
  ASSERT_TRUE(context_->MakeCurrent());
  EXPECT_EQ(host.boxes, std::vector<std::string>{"OpenGL Error: loading texture"});
  cv::viewport::PublishTexture(name, 1, 1, 3, grey);
  EXPECT_TRUE(cv::viewport::BindTexture(view_, name));
  EXPECT_EQ(host.boxes.size(), 1u);
  cv::viewport::DropTexture(name);
  cv::viewport::ForgetDroppedTextures(view_);
}

}  // namespace
