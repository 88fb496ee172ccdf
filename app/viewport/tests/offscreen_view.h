#pragma once
// A small offscreen surface with a top view, for the drawing tests: no
// display needed (EGL on Mesa's surfaceless platform).

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "viewport/gl_view.h"
#include "viewport/offscreen_context.h"
#include "viewport/preview.h"
#include "viewport/view_projection.h"

namespace cv::viewport::test_view {

using Rgb = std::array<int, 3>;

inline void ExpectColour(const Rgb& got, const Rgb& want, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1) << what << " component " << i;
}

inline Rgb Bytes(const Vector& c) {
  return {static_cast<int>(c.x * 255.0f), static_cast<int>(c.y * 255.0f), static_cast<int>(c.z * 255.0f)};
}

// A 64 x 64 offscreen surface with a top view of the window x, z in
// [-2, 2] (shifted by a third of a pixel so that no line falls between two
// pixels): world x to the right, world z up.
class OffscreenView : public ::testing::Test {
 protected:
  static constexpr int kSize = 64;
  void SetUp() override {
    std::string error;
    context_ = OffscreenContext::Create(kSize, kSize, &error);
    ASSERT_TRUE(context_) << error;
    ASSERT_TRUE(context_->MakeCurrent());
    camera_.kind = VK_TOP;
    camera_.top_size = 2.0f;
    camera_.top_centre = Vector(0.02f, 0.0f, 0.02f);
    view_.camera = &camera_;
    view_.width = view_.height = kSize;
    view_.preset = 1;
    glViewport(0, 0, kSize, kSize);
    ASSERT_TRUE(cv::viewport::SetProjection(view_, VK_TOP));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  void TearDown() override {
    if (context_) {
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
  }
  // Pixel column or row of a world x or z.
  static int PixelOf(float world) { return static_cast<int>((world - 0.02f + 2.0f) / 4.0f * kSize); }
  Rgb At(int column, int row) {
    const std::vector<unsigned char> p = cv::viewport::ReadPixels(kSize, kSize);
    const unsigned char* q = p.data() + (row * kSize + column) * 3;
    return {q[0], q[1], q[2]};
  }
  Rgb AtWorld(float x, float z) { return At(PixelOf(x), PixelOf(z)); }

  std::unique_ptr<OffscreenContext> context_;
  ViewCamera camera_;
  GLView view_;
};

}  // namespace cv::viewport::test_view
