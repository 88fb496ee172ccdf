// What the viewports' mouse and view commands do to a camera, and the layouts.

#include <gtest/gtest.h>

#include <cmath>

#include "scene/view_camera.h"
#include "viewport/navigation.h"

namespace {

using cv::viewport::ViewRect;

// Drives the layout and camera commands with small hand-computed inputs and checks the rectangles
// or camera fields they leave behind. The commands change the ViewCamera they are given, and its
// kind decides which fields move: target and distance for a perspective camera, or the centre and
// size belonging to the top, side or front view. Layouts work on plain integers and need no
// camera. Here 401 x 301 halves to 200 x 150, so the odd pixel is dropped.
TEST(LayoutTest, FourViewsSplitTheAreaAtTheOffsets) {
  ViewRect r[4];
  bool shown[4];
  int ox = 0, oy = 0;
  cv::viewport::LayoutViews(8, 10, 20, 401, 301, ox, oy, 0, r, shown);
  EXPECT_EQ(r[0], (ViewRect{10, 20, 200, 150}));
  EXPECT_EQ(r[3], (ViewRect{210, 170, 200, 150}));
  for (bool s : shown) EXPECT_TRUE(s);

  // An offset past the edge is clamped and written back.
  ox = 1000;
  // Half of 400 is 200, so the split may move by at most 180, which leaves the second view 20
  // pixels wide.
  cv::viewport::LayoutViews(2, 0, 0, 400, 300, ox, oy, 0, r, shown);
  EXPECT_EQ(ox, 180);
  EXPECT_EQ(r[0], (ViewRect{0, 0, 380, 300}));
  EXPECT_EQ(r[1], (ViewRect{380, 0, 20, 300}));
  EXPECT_FALSE(shown[2]);
  EXPECT_FALSE(shown[3]);
}

// The active index 2 gets the whole area and the offsets 7 and -3 have no effect on it.
TEST(LayoutTest, OneViewShowsTheActiveViewAlone) {
  ViewRect r[4];
  bool shown[4];
  int ox = 7, oy = -3;
  cv::viewport::LayoutViews(1, 0, 0, 400, 300, ox, oy, 2, r, shown);
  EXPECT_EQ(r[2], (ViewRect{0, 0, 400, 300}));
  EXPECT_FALSE(shown[0]);
  EXPECT_TRUE(shown[2]);
  EXPECT_FALSE(shown[3]);
}

// Angles are the start values plus the drag, wrapped with their sign kept: 340 + 30 = 370 becomes
// 10, and -350 - 20 = -370 becomes -10, not 350.
TEST(NavigationTest, OrbitKeepsTheElevationInsideAFullTurn) {
  struct Case {
    int start_elevation, start_azimuth, dx, dy, elevation, azimuth;
  };
  for (const Case c : {Case{340, 180, 0, 30, 10, 180}, Case{-350, 0, 0, -20, -10, 0}, Case{45, 180, 90, 0, 45, 270}}) {
    ViewCamera cam;
    cv::viewport::Orbit(cam, c.start_elevation, c.start_azimuth, c.dx, c.dy);
    EXPECT_EQ(cam.elevation, c.elevation);
    EXPECT_EQ(cam.azimuth, c.azimuth);
  }
  // Only a perspective camera outside the camera view turns.
  ViewCamera top;
  top.kind = VK_TOP;
  cv::viewport::Orbit(top, 45, 180, 50, 50);
  EXPECT_EQ(top.azimuth, 180);
}

// The pan factor has to follow the distance, or panning would keep the old speed after a zoom.
// Large inward steps end at the floor, 0.1 for a distance and 0.01 for an orthographic size, so
// neither reaches zero or turns negative.
TEST(NavigationTest, ZoomIsCappedAndStopsAtItsFloor) {
  ViewCamera far;
  far.distance = 200.0f;
  cv::viewport::Zoom(far, 10);
  EXPECT_FLOAT_EQ(far.distance, 210.0f);
  EXPECT_FLOAT_EQ(far.pan_factor, 210.0f * 0.0018f);

  ViewCamera near;
  near.distance = 0.15f;
  cv::viewport::Zoom(near, -50);
  EXPECT_FLOAT_EQ(near.distance, 0.1f);

  ViewCamera ortho;
  ortho.kind = VK_SIDE;
  ortho.side_size = 0.02f;
  cv::viewport::Zoom(ortho, -100);
  EXPECT_FLOAT_EQ(ortho.side_size, 0.01f);
}

TEST(NavigationTest, PanMovesEyeAndTargetOrTheOrthographicCentre) {
  ViewCamera cam;
  // Sets the eye that the pan is measured against; 10 pixels x distance 10 / width 100 then gives
  // a shift of 1 for both eye and target, which keeps the viewing direction.
  cam.LookAt();
  const Vector eye = cam.eye;
  cv::viewport::Pan(cam, 10, 0, 100);
  // Distance / width per pixel along the camera's right.
  EXPECT_NEAR((cam.target - Vector()).Modulo(), 1.0f, 1e-5f);
  EXPECT_NEAR((cam.eye - eye).Modulo(), 1.0f, 1e-5f);

  ViewCamera top;
  top.kind = VK_TOP;
  top.pixel_width = 0.5f;
  top.pixel_height = 0.25f;
  // The centre moves against x and with y: -4 x 0.5 = -2 and 8 x 0.25 = 2.
  cv::viewport::Pan(top, 4, 8, 100);
  EXPECT_FLOAT_EQ(top.top_centre.x, -2.0f);
  EXPECT_FLOAT_EQ(top.top_centre.z, 2.0f);
}

TEST(NavigationTest, ZoomBoxFramesTheBand) {
  ViewCamera cam;
  cam.kind = VK_FRONT;  // window -5..5 both ways on a 100 x 100 surface
  // A pixel is 0.1 units and y runs downwards, so the band covers 0 to 2 across and 0 to -1 up,
  // centred on 1 and -0.5. The new size 1 is half the band's width.
  ASSERT_TRUE(cv::viewport::ZoomToBand(cam, 100, 100, 50, 50, 70, 60));
  EXPECT_NEAR(cam.front_centre.x, 1.0f, 1e-5f);
  EXPECT_NEAR(cam.front_centre.z, -0.5f, 1e-5f);
  EXPECT_NEAR(cam.front_size, 1.0f, 1e-5f);
  // No width: nothing changes; a perspective camera has no zoom box.
  EXPECT_FALSE(cv::viewport::ZoomToBand(cam, 100, 100, 50, 50, 50, 60));
  ViewCamera persp;
  EXPECT_FALSE(cv::viewport::ZoomToBand(persp, 100, 100, 0, 0, 10, 10));
}

TEST(NavigationTest, CameraViewOnAndOffRestoresTargetAndUp) {
  ViewCamera cam;
  cam.target = Vector(1, 2, 3);
  cam.up = Vector(0, 1, 0);
  cv::viewport::ShowCameraView(cam);
  EXPECT_TRUE(cam.camera_view);
  // Overwrites what the camera view would change, so the old values can come back only from the
  // copy ShowCameraView kept.
  cam.target = Vector(9, 9, 9);
  cam.up = Vector(1, 0, 0);
  cv::viewport::ShowPerspective(cam);
  EXPECT_FALSE(cam.camera_view);
  EXPECT_EQ(cam.target.x, 1.0f);
  EXPECT_EQ(cam.target.z, 3.0f);
  EXPECT_EQ(cam.up.y, 1.0f);
  // An orthographic view switches it off; a reset keeps the kind.
  cv::viewport::ShowCameraView(cam);
  cv::viewport::ShowOrthographic(cam, VK_TOP);
  EXPECT_FALSE(cam.camera_view);
  cam.top_size = 42.0f;
  cv::viewport::ResetView(cam);
  EXPECT_EQ(cam.kind, VK_TOP);
  EXPECT_EQ(cam.top_size, 5.0f);
}

// Orthographic centres hold the window's horizontal position in x and its vertical one in z,
// whatever the world axes are. The side view therefore stores world z = 3 in x and world y = 2 in
// z.
TEST(NavigationTest, CenterOnMovesTheCentreOfTheKind) {
  const Vector m(1, 2, 3);
  ViewCamera persp, top, side, front;
  top.kind = VK_TOP;
  side.kind = VK_SIDE;
  front.kind = VK_FRONT;
  for (ViewCamera* c : {&persp, &top, &side, &front}) cv::viewport::CenterOn(*c, m);
  EXPECT_EQ(persp.target.y, 2.0f);
  EXPECT_EQ(top.top_centre.x, 1.0f);
  EXPECT_EQ(top.top_centre.z, 3.0f);
  EXPECT_EQ(side.side_centre.x, 3.0f);
  EXPECT_EQ(side.side_centre.z, 2.0f);
  EXPECT_EQ(front.front_centre.x, 1.0f);
  EXPECT_EQ(front.front_centre.z, 2.0f);
}

}  // namespace
