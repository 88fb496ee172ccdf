// The program's pen in the plug-ins' hands, the wave surface and textures,
// drawn offscreen.

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>

#include "offscreen_view.h"
#include "scene/creador.h"
#include "scene/daemon.h"
#include "scene/nodo.h"
#include "scene/pen.h"
#include "scene/plugin_host.h"
#include "shell/startup.h"
#include "viewport/draw_view.h"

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

}  // namespace
