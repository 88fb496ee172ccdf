// The routines the daemon classes share: the oriented box test and the glyph
// routines, drawn with a pen that records what it is asked to draw.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../src/daemon_frame.h"
#include "../src/glyph.h"
#include "recording_pen.h"

namespace daemontest {
namespace {

using cv::daemons::InsideOrientedBox;

void ExpectNear(const Vector& a, const Vector& b) {
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// The box is open on every side: a point on a face, such as x = 1 against hi.x = 1, gives 0, the
// same as one beyond it.
TEST(OrientedBox, StrictlyInsideTheTransformedBox) {
  Matrix m;  // identity
  const Vector lo(-1, -2, -3), hi(1, 2, 3);
  struct {
    Vector p;
    int inside;
  } cases[] = {
      {Vector(0, 0, 0), 1},     {Vector(0.99f, 1.99f, 2.99f), 1}, {Vector(1, 0, 0), 0},
      {Vector(0, -2, 0), 0},    {Vector(0, 0, 3), 0},             {Vector(1.01f, 0, 0), 0},
      {Vector(0, 0, -3.5f), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(InsideOrientedBox(c.p, lo, hi, m), c.inside) << c.p.x << "," << c.p.y << "," << c.p.z;

  // Turned a quarter round Z and moved: the long Y side now lies along X.
  Matrix turned;
  // Elements 0 to 2 hold where local X goes, (0, 1, 0), and 4 to 6 where local Y goes, (-1, 0, 0).
  // With 10 in element 12 the box covers x 8 to 12 and y -1 to 1 in the world.
  turned.e[0] = 0;
  turned.e[1] = 1;
  turned.e[4] = -1;
  turned.e[5] = 0;
  turned.e[12] = 10;
  EXPECT_EQ(InsideOrientedBox(Vector(11.5f, 0.5f, 0), lo, hi, turned), 1);
  // The offset from the centre is (0.5, 1.5), which turns back to local x = 1.5, past the short
  // side of 1. Without the turn this point would count as inside.
  EXPECT_EQ(InsideOrientedBox(Vector(10.5f, 1.5f, 0), lo, hi, turned), 0);
  EXPECT_EQ(InsideOrientedBox(Vector(12, 0, 0), lo, hi, turned), 0);
}

// The glyph calls are not handed the pen, yet their output lands in it, so the pen has to exist
// before the first call.
TEST(Glyphs, EllipsesCloseOnThirtyVertices) {
  RecordingPen pen;
  DrawEllipseXZ(Vector(1, 2, 3), 2, 0.5f);
  DrawEllipseXY(Vector(0, 0, 0), 1, 1);
  DrawEllipseYZ(Vector(0, 0, 0), 1, 2);
  ASSERT_EQ(pen.drawn.size(), 3u);
  for (const Primitive& p : pen.drawn) {
    EXPECT_EQ(p.mode, kLineStrip);
    ASSERT_EQ(p.vertices.size(), 30u);
    ExpectNear(p.vertices.front(), p.vertices.back());
  }
  ExpectNear(pen.drawn[0].vertices[0], Vector(3, 2, 3));
  // The step is a full turn over 29, since thirty vertices with the last on top of the first leave
  // 29 segments.
  const float s = 0.21666157f * 7;
  ExpectNear(pen.drawn[0].vertices[7], Vector(1 + 2 * std::cos(s), 2, 3 + 0.5f * std::sin(s)));
  ExpectNear(pen.drawn[1].vertices[7], Vector(std::cos(s), std::sin(s), 0));
  ExpectNear(pen.drawn[2].vertices[7], Vector(0, std::cos(s), 2 * std::sin(s)));
}

TEST(Glyphs, WireBoxAndArrowHeads) {
  RecordingPen pen;
  cv::daemons::DrawWireBox(-1, -2, -3, 1, 2, 3);
  ASSERT_EQ(pen.drawn.size(), 2u);
  ASSERT_EQ(pen.drawn[0].vertices.size(), 10u);
  ExpectNear(pen.drawn[0].vertices[2], Vector(1, 2, -3));
  ExpectNear(pen.drawn[0].vertices[7], Vector(1, 2, 3));
  ASSERT_EQ(pen.drawn[1].vertices.size(), 6u);
  ExpectNear(pen.drawn[1].vertices[5], Vector(1, -2, -3));

  pen.drawn.clear();
  cv::daemons::DrawArrowHeadAt(1, -0.5f, 2);
  ASSERT_EQ(pen.drawn.size(), 2u);
  EXPECT_EQ(pen.drawn[0].vertices.size(), 5u);
  // The tip lies 0.2 farther from zero than the given height and follows its sign: -0.5 gives
  // -0.7, 0.5 gives 0.7.
  ExpectNear(pen.drawn[1].vertices[1], Vector(1, -0.7f, 2));
  pen.drawn.clear();
  cv::daemons::DrawArrowHeadAt(0, 0.5f, 0);
  ExpectNear(pen.drawn[1].vertices[1], Vector(0, 0.7f, 0));

  pen.drawn.clear();
  DrawDirectionArrow();
  std::vector<Vector> all;
  // The primitives are joined in drawing order, so the check holds the vertex sequence and its
  // total of 15, not how it is split into primitives.
  for (const Primitive& p : pen.drawn) all.insert(all.end(), p.vertices.begin(), p.vertices.end());
  ASSERT_EQ(all.size(), 5u + 8u + 2u);
  ExpectNear(all[0], Vector(0.05f, -1, 0.05f));
  ExpectNear(all.back(), Vector(0, -1.2f, 0));
}

}  // namespace
}  // namespace daemontest
