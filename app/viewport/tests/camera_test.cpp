// The viewport camera: orbit look-at, camera frame and orthographic windows.

#include <gtest/gtest.h>

#include <cmath>

#include "scene/view_camera.h"
#include "viewport/view_projection.h"

namespace {

// Checks what ViewCamera derives from its angles, target and sizes against numbers worked out by
// hand. LookAt comes first where the axes matter, since it sets the eye and up that UpdateFrame
// then builds on; the orthographic windows need only the centres and sizes. Vectors are compared
// component by component within a tolerance, because the expected values are rounded.
void ExpectNear(const Vector& v, float x, float y, float z, float tol = 1e-4f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

// The default eye is 10 from the target at 45 degrees, so it sits 10 x 0.70711 = 7.0711 up and as
// far back along z.
TEST(ViewCameraTest, DefaultOrbitPutsTheEyeBehindAndAbove) {
  ViewCamera cam;
  cam.LookAt();
  ExpectNear(cam.eye, 0.0f, 7.0711f, -7.0711f);
  ExpectNear(cam.up, 0.0f, 1.0f, 0.0f);
  // The orbit is around the target.
  cam.target = Vector(1.0f, 2.0f, 3.0f);
  cam.LookAt();
  ExpectNear(cam.eye, 1.0f, 9.0711f, -4.0711f);
}

// Up is -1 strictly between 90 and 270 degrees; both limits keep +1. Negative angles wrap first:
// -135 counts as 225 and flips, -90 as 270 and does not.
TEST(ViewCameraTest, UpTurnsOverPastTheVertical) {
  struct Case {
    int elevation;
    float up_y;
  };
  for (const Case c : {Case{45, 1}, Case{90, 1}, Case{135, -1}, Case{269, -1}, Case{270, 1}, Case{-135, -1},
                       Case{-90, 1}, Case{-300, 1}}) {
    ViewCamera cam;
    cam.elevation = c.elevation;
    cam.LookAt();
    EXPECT_EQ(cam.up.y, c.up_y) << "elevation " << c.elevation;
  }
}

TEST(ViewCameraTest, CameraViewLooksThroughTheImportedCamera) {
  ViewCamera cam;
  cam.camera_view = true;
  cam.camera_eye = Vector(1, 2, 3);
  cam.camera_target = Vector(4, 5, 6);
  cam.camera_up = Vector(0, 0, 1);
  cam.LookAt();
  ExpectNear(cam.eye, 1, 2, 3);
  ExpectNear(cam.target, 4, 5, 6);
  ExpectNear(cam.up, 0, 0, 1);
}

TEST(ViewCameraTest, FrameGivesAnOrthonormalBasisAndTheImagePlane) {
  ViewCamera cam;
  cam.LookAt();
  cam.UpdateFrame(300, 200);
  EXPECT_FLOAT_EQ(cam.aspect, 1.5f);
  const float d = 10.0f;
  ExpectNear(cam.extent, d * 0.76536685f * 1.5f, d * 0.76536685f, d);
  ExpectNear(cam.direction, 0.0f, -0.70711f, 0.70711f);
  // right = up x direction, true up = direction x right.
  ExpectNear(cam.right, 1.0f, 0.0f, 0.0f);
  ExpectNear(cam.true_up, 0.0f, 0.70711f, 0.70711f);
  EXPECT_NEAR(cam.right * cam.direction, 0.0f, 1e-6f);
  EXPECT_NEAR(cam.true_up * cam.direction, 0.0f, 1e-6f);
  // The basis alone leaves the image plane as it was.
  const Vector extent = cam.extent;
  // The eye is now about 14 from the target instead of 10, so an extent recomputed here would
  // show.
  cam.target = Vector(0, 0, 5);
  cam.UpdateBasis();
  ExpectNear(cam.extent, extent.x, extent.y, extent.z);
  EXPECT_NEAR(cam.direction.Modulo(), 1.0f, 1e-6f);
}

TEST(ViewCameraTest, OrthographicWindowFollowsTheKindsCentreAndSize) {
  ViewCamera cam;
  // The 9 must not matter: a top window spans x and z. The default size 5 is half the height, and
  // 5 x 300 / 200 = 7.5 half the width.
  cam.top_centre = Vector(1.0f, 9.0f, 2.0f);
  cam.side_size = 2.0f;
  const cv::viewport::OrthoWindow top = cv::viewport::OrthoWindowOf(cam, VK_TOP, 300, 200);
  EXPECT_DOUBLE_EQ(top.left, 1.0 - 7.5);
  EXPECT_DOUBLE_EQ(top.right, 1.0 + 7.5);
  EXPECT_DOUBLE_EQ(top.bottom, 2.0 - 5.0);
  EXPECT_DOUBLE_EQ(top.top, 2.0 + 5.0);
  const cv::viewport::OrthoWindow side = cv::viewport::OrthoWindowOf(cam, VK_SIDE, 100, 100);
  EXPECT_DOUBLE_EQ(side.left, -2.0);
  EXPECT_DOUBLE_EQ(side.top, 2.0);
}

}  // namespace
