// The raster font and the texts drawn over a viewport, read back from an
// offscreen context with no display.

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fluid/sim_thread.h"
#include "host/host.h"
#include "host/numfields.h"
#include "scene/daemon.h"
#include "scene/nodo.h"
#include "scene/simulation_options.h"
#include "viewport/draw_view.h"
#include "viewport/gl_pen.h"
#include "viewport/offscreen_context.h"
#include "viewport/preview.h"
#include "viewport/raster_font.h"
#include "viewport/view_text.h"

namespace {

using cv::viewport::OffscreenContext;

class TextView : public ::testing::Test {
 protected:
  static constexpr int kWidth = 300, kHeight = 300;
  void SetUp() override {
    std::string error;
    context_ = OffscreenContext::Create(kWidth, kHeight, &error);
    ASSERT_TRUE(context_) << error;
    ASSERT_TRUE(context_->MakeCurrent());
    view_.camera = &camera_;
    view_.width = kWidth;
    view_.height = kHeight;
    view_.show_grid = false;
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  void TearDown() override {
    cv::viewport::SetDrawingView(nullptr);
    if (context_) {
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
  }
  // Pixel-exact 2-D projection: one unit per pixel, origin bottom left.
  void PixelWindow() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kWidth, 0, kHeight, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }
  bool Lit(const std::vector<unsigned char>& p, int x, int y) {
    const unsigned char* q = p.data() + (y * kWidth + x) * 3;
    return q[0] + q[1] + q[2] > 0;
  }

  std::unique_ptr<OffscreenContext> context_;
  ViewCamera camera_;
  GLView view_;
};

int BitsOf(const char* text) {
  int n = 0;
  for (const char* c = text; *c; ++c)
    for (uint8_t row : cv::viewport::GlyphOf(static_cast<unsigned char>(*c)).row) n += std::popcount(row);
  return n;
}

// Text at raster position (x, y) fills exactly the glyph bits of each cell:
// cells kFontAdvance pixels apart, the baseline on row y, three rows below it. A code
// with no glyph still advances. The view's lists, the direct bitmaps (no
// view being drawn) and the program's pen (what plug-ins print through,
// while a view is drawn) agree.
TEST_F(TextView, TextFillsTheGlyphCellsFromTheRasterPosition) {
  const char* text = "Ag\x01|";
  for (const char* how : {"lists", "direct", "pen"}) {
    const bool lists = how[0] == 'l';
    glClear(GL_COLOR_BUFFER_BIT);
    PixelWindow();
    glColor3f(1, 1, 1);
    glRasterPos2f(20.0f, 40.0f);
    if (lists) {
      cv::viewport::GLPrint(view_, text);
    } else if (how[0] == 'd') {
      cv::viewport::GLPrint(text);
    } else {
      cv::viewport::DrawingViewScope drawing(view_);
      cv::viewport::ProgramPen().Print(text);
    }
    const std::vector<unsigned char> p = cv::viewport::ReadPixels(kWidth, kHeight);
    int lit = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) lit += Lit(p, x, y);
    EXPECT_EQ(lit, BitsOf(text)) << how;
    for (int i = 0; i < 4; ++i) {
      const cv::viewport::GlyphRows g = cv::viewport::GlyphOf(static_cast<unsigned char>(text[i]));
      for (int r = 0; r < cv::viewport::kFontHeight; ++r)
        for (int c = 0; c < cv::viewport::kFontAdvance; ++c)
          ASSERT_EQ(Lit(p, 20 + cv::viewport::kFontAdvance * i + c, 40 - cv::viewport::kFontDescent + r), ((g.row[r] >> (7 - c)) & 1) != 0)
              << "char " << i << " row " << r << " column " << c << " " << how;
    }
  }
  // The descender of "g" reaches below the baseline; the bar of "A" does not.
  EXPECT_NE(cv::viewport::GlyphOf('g').row[1], 0);
  EXPECT_EQ(cv::viewport::GlyphOf('A').row[1], 0);
  EXPECT_EQ(BitsOf("\x01 "), 0);
}

// Nothing to draw: only the red message, where the title goes, and nothing of
// the scene (the grid would be there otherwise).
TEST_F(TextView, DisabledGraphicsAndMissingCameraShowOnlyTheirMessage) {
  view_.show_grid = true;
  struct Case {
    bool graphics, camera_view, information;
    const char* text;
  };
  for (const Case& c : {Case{false, false, true, "Disabled"}, Case{false, true, false, "Disabled"},
                        Case{true, true, false, "No camera information"}}) {
    flag_graphics = c.graphics;
    camera_.kind = VK_PERSPECTIVE;
    camera_.camera_view = c.camera_view;
    view_.camera_information = c.information;
    cv::viewport::DrawView(view_);
    flag_graphics = true;
    const std::vector<unsigned char> p = cv::viewport::ReadPixels(kWidth, kHeight);
    int lit = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        if (!Lit(p, x, y)) continue;
        ++lit;
        const unsigned char* q = p.data() + (y * kWidth + x) * 3;
        ASSERT_EQ(q[0], 255);
        ASSERT_NEAR(q[1], 51, 1);
        ASSERT_LT(x, 10 + cv::viewport::kFontAdvance * static_cast<int>(std::strlen(c.text)));
        ASSERT_GT(y, kHeight - 20);
      }
    EXPECT_EQ(lit, BitsOf(c.text)) << c.text;
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

class LabelDaemon : public Daemon {
 public:
  int GetLinkTypes() override { return 0; }
};

// The transform text follows the edit mode and the program axes; the info
// overlay of mode 2 prints only the selected nodes, mode 1 every node.
TEST_F(TextView, TransformTextAndInfoOverlay) {
  auto* a = new LabelDaemon;
  a->AttachToList();
  std::strcpy(a->name, "Ab");
  a->position = Vector(1.5f, -2.0f, 0.25f);
  a->scale = Vector(2.0f, 3.0f, 4.0f);
  auto* b = new LabelDaemon;
  b->AttachToList();
  std::strcpy(b->name, "Wide");
  char x[32], y[32], z[32];
  const int saved_tool = transform_tool;  // select mode
  transform_tool = cv::kToolMove;
  EXPECT_EQ(cv::viewport::TransformText(*a), std::string("Px:") + FormatFloat(1.5f, x) + " Py:" +
                                                 FormatFloat(-2.0f, y) + " Pz:" + FormatFloat(0.25f, z));
  const int32_t saved[3] = {AX, AY, AZ};
  AX = 2, AY = 0, AZ = 1;  // an axis preset that swaps the components
  transform_tool = cv::kToolScale;
  EXPECT_EQ(cv::viewport::TransformText(*a), std::string("Sx:") + FormatFloat(4.0f, x) + " Sy:" +
                                                 FormatFloat(2.0f, y) + " Sz:" + FormatFloat(3.0f, z));
  AX = saved[0], AY = saved[1], AZ = saved[2];
  transform_tool = saved_tool;
  EXPECT_EQ(cv::viewport::TransformText(*a), "");
  EXPECT_EQ(cv::viewport::InfoLine(*a), "Ab ");

  a->AddToSelection(false);
  for (int mode : {2, 1}) {
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 1, 1);
    cv::viewport::BeginTextWindow();
    cv::viewport::DrawInfoOverlay(view_, mode);
    cv::viewport::EndTextWindow();
    const std::vector<unsigned char> p = cv::viewport::ReadPixels(kWidth, kHeight);
    int lit = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) lit += Lit(p, x, y);
    EXPECT_EQ(lit, mode == 2 ? BitsOf("Ab ") : BitsOf("Ab Wide ")) << "mode " << mode;
  }
  ClearSelection();
  DeleteNodos(NT_ALL);
}

}  // namespace
