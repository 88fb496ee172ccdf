// What objects show in a viewport beyond their faces: the outline of the
// rigid-body shape of a selected dynamic object, and back faces in lines
// when the viewports ask for them. Drawn offscreen, probed by pixel.

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <vector>

#include "objects/body.h"
#include "objects/dynamics_setup.h"
#include "objects/tests/objects_test_util.h"
#include "offscreen_view.h"
#include "scene/nodo.h"
#include "shell/startup.h"
#include "solidsim/rigid_body.h"
#include "viewport/draw_view.h"

namespace {

using namespace cv::viewport::test_view;

class ObjectDrawing : public OffscreenView {
 protected:
  void SetUp() override {
    OffscreenView::SetUp();
    cv::InitEngine();
    cv::viewport::InstallDrawHooks();
    view_.show_grid = false;
  }
  void TearDown() override {
    selnodo = nullptr;
    DeleteNodos(NT_ALL);
    OffscreenView::TearDown();
  }
  // The outline colour, (0.1, 8, 0.1) clamped, at a world point or a pixel
  // beside it (an outline is one pixel wide; its polygons round off a little).
  bool OutlineNear(float x, float z) {
    for (int dz = -1; dz <= 1; ++dz)
      for (int dx = -1; dx <= 1; ++dx) {
        const Rgb c = At(PixelOf(x) + dx, PixelOf(z) + dz);
        if (c[1] > 240 && c[0] < 40 && c[2] < 40) return true;
      }
    return false;
  }
};

// A box of 2 x 0.4 x 1 about the origin (x, y, z).
cv::StagedMesh Slab() {
  cv::StagedMesh m = objtest::UnitCube();
  for (Vector& p : m.positions) p = Vector((p.x - 0.5f) * 2.0f, (p.y - 0.5f) * 0.4f, p.z - 0.5f);
  return m;
}

struct Point {
  float x, z;
};
struct ShapeCase {
  const char* name;
  int32_t dynamics_type;
  std::vector<Point> outline;  // where the outline is seen from above
  std::vector<Point> clear;    // where it is not
};

// The slab's rigid body turned a quarter about y and moved to x = 1.2, as a
// step of the world leaves it before the object follows: its outline stands
// where the body is, long along z, clear of the object's own edges at the
// points probed.
TEST_F(ObjectDrawing, ASelectedDynamicObjectShowsItsRigidBodyShapeWhereTheBodyIs) {
  const float r = std::sqrt(1.0f + 0.04f + 0.25f);  // the slab's bounding sphere
  const float d = r * std::sqrt(0.5f);
  const ShapeCase cases[] = {
      {"sphere", DT_SPHERE, {{1.2f, r}, {1.2f - d, d}, {1.2f - d, -d}, {1.2f, 0.6f}}, {{1.6f, 0.6f}, {0.7f, 0.7f}}},
      {"box", DT_BOX, {{1.7f, 0.8f}, {1.2f, 1.0f}, {0.7f, -0.8f}, {1.2f, -1.0f}}, {{1.2f, 0.8f}, {1.9f, 0.8f}}},
      {"plane", DT_PLANE, {{1.7f, 0.8f}, {1.2f, 1.0f}, {0.7f, -0.8f}, {1.2f, -1.0f}}, {{1.2f, 0.8f}, {1.9f, 0.8f}}},
      {"hull", DT_CONVEX_HULL, {{1.7f, 0.8f}, {1.2f, 1.0f}, {0.7f, -0.8f}, {1.2f, -1.0f}}, {{1.9f, 0.8f}}},
      {"mesh", DT_MESH, {{1.7f, 0.8f}, {1.2f, 1.0f}, {0.7f, -0.8f}, {1.2f, -1.0f}}, {{1.9f, 0.8f}}},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Body* body = objtest::MakeBody(Slab());
    body->AttachToList();
    body->dynamics = true;
    body->dynamics_type = c.dynamics_type;
    body->cg = Vector();
    ASSERT_NE(CreateRigidBody(body), nullptr);
    statusInfo& now = *body->rigid->GetStatus(1);
    now.orientation = DMatrix3(0, 0, 1, 0, 1, 0, -1, 0, 0);
    now.position = DVector(1.2, 0.0, 0.0);

    cv::viewport::DrawView(view_);
    for (const Point& p : c.outline) EXPECT_FALSE(OutlineNear(p.x, p.z)) << "not selected: no outline";

    body->AddToSelection(false);
    cv::viewport::DrawView(view_);
    for (const Point& p : c.outline) EXPECT_TRUE(OutlineNear(p.x, p.z)) << "outline at " << p.x << ", " << p.z;
    for (const Point& p : c.clear) EXPECT_FALSE(OutlineNear(p.x, p.z)) << "nothing at " << p.x << ", " << p.z;
    selnodo = nullptr;
    DeleteNodos(NT_ALL);
  }
}

// A cylinder stands on the slab's broad face (the least volume): from above,
// its discs fill a circle of its radius about the body's centre.
TEST_F(ObjectDrawing, ACylinderShowsItsDiscsAndSide) {
  Body* body = objtest::MakeBody(Slab());
  body->AttachToList();
  body->dynamics = true;
  body->dynamics_type = DT_CYLINDER;
  body->cg = Vector();
  ASSERT_NE(CreateRigidBody(body), nullptr);
  body->rigid->GetStatus(1)->position = DVector(0.5, 0.0, 0.0);
  body->AddToSelection(false);
  cv::viewport::DrawView(view_);
  const float r = static_cast<float>(body->rigid->GetCilinderRadio());
  EXPECT_NEAR(r, std::sqrt(1.25f), 0.05f) << "round the broad face";
  int inside = 0, outside = 0;
  for (int k = 0; k < 8; ++k) {
    const float a = k * 0.785398f + 0.3f;
    inside += OutlineNear(0.5f + 0.5f * r * std::cos(a), 0.5f * r * std::sin(a));
    outside += OutlineNear(0.5f + 1.15f * r * std::cos(a), 1.15f * r * std::sin(a));
  }
  EXPECT_GE(inside, 7) << "the discs' rings and spokes";
  EXPECT_EQ(outside, 0);
}

// Two squares in the ground plane, flat shaded, seen from above: the left one
// turns its front to the eye, the right one its back. With the back faces in
// lines only the right one's edges are drawn, not its inside.
TEST_F(ObjectDrawing, BackFacesInLinesWhenTheViewportsAskForThem) {
  cv::StagedMesh squares;
  squares.positions = {{-1.8f, 0, -0.8f}, {-0.2f, 0, -0.8f}, {-0.2f, 0, 0.8f}, {-1.8f, 0, 0.8f},
                       {0.2f, 0, -0.8f},  {1.8f, 0, -0.8f},  {1.8f, 0, 0.8f},  {0.2f, 0, 0.8f}};
  // The top view mirrors the y axis: faces wound clockwise as seen from +y
  // turn their front to it.
  const int faces[4][3] = {{0, 2, 3}, {0, 1, 2}, {4, 6, 5}, {4, 7, 6}};
  for (const auto& f : faces) {
    cv::StagedFace face;
    for (int k = 0; k < 3; ++k) face.corner[k] = f[k];
    squares.faces.push_back(face);
  }
  Body* body = objtest::MakeBody(squares);
  body->AttachToList();
  body->extra_byte = 3;
  auto lit = [&](float x, float z) {
    const Rgb c = AtWorld(x, z);
    return c[0] + c[1] + c[2] > 30;
  };
  // An edge is one pixel wide: lit at the point or a pixel beside it.
  auto edge = [&](float x, float z) {
    for (int dz = -1; dz <= 1; ++dz)
      for (int dx = -1; dx <= 1; ++dx) {
        const Rgb c = At(PixelOf(x) + dx, PixelOf(z) + dz);
        if (c[0] + c[1] + c[2] > 30) return true;
      }
    return false;
  };
  for (bool lines : {false, true}) {
    SCOPED_TRACE(lines ? "back faces in lines" : "back faces filled");
    view_.wire_back_faces = lines;
    cv::viewport::DrawView(view_);
    EXPECT_TRUE(lit(-1.0f, 0.4f)) << "the front face is filled";
    EXPECT_TRUE(lit(-1.0f, -0.4f));
    EXPECT_EQ(lit(1.0f, 0.4f), !lines) << "the back face's inside";
    EXPECT_EQ(lit(1.0f, -0.4f), !lines);
    EXPECT_TRUE(edge(1.0f, 0.8f)) << "its edges";
    EXPECT_TRUE(edge(0.2f, 0.0f));
  }
}

}  // namespace
