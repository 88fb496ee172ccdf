// The outlines every node kind draws, recorded through an installed pen.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "scene/pen.h"

namespace {

// Records what the outline functions draw by standing in as the current pen for as long as the
// object lives. Structure calls go into one list and vertices into another, so a test can check
// the sequence and the geometry separately.
class RecordingPen : public cv::Pen {
 public:
  // SetPen returns the pen it replaces, which the destructor puts back; nested recorders must
  // therefore end in reverse order.
  RecordingPen() { previous_ = cv::SetPen(this); }
  ~RecordingPen() override { cv::SetPen(previous_); }
  void PushMatrix() override { calls.push_back("push"); }
  void PopMatrix() override { calls.push_back("pop"); }
  void MultMatrix(const float*) override { calls.push_back("mult"); }
  void Translate(float x, float y, float z) override {
    calls.push_back("translate");
    translation = Vector(x, y, z);
  }
  void Begin(cv::PenShape shape) override {
    calls.push_back(shape == cv::PenShape::LineStrip ? "strip" : shape == cv::PenShape::Lines ? "lines" : "other");
  }
  void Vertex(float x, float y, float z) override { points.emplace_back(x, y, z); }
  void End() override { calls.push_back("end"); }

  std::vector<std::string> calls;
  std::vector<Vector> points;
  Vector translation;

 private:
  cv::Pen* previous_;
};

bool Near(const Vector& a, const Vector& b) {
  return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f;
}

TEST(Pen, EllipsesAreClosedStripsOfThirtyPointsAroundTheCentre) {
  struct Case {
    void (*draw)(Vector, float, float);
    Vector first, quarter;  // points 0 and ~7 (a quarter turn is near 7.25 steps)
  };
  const Case cases[] = {
      {DrawEllipseXZ, {1, 0, 0}, {0, 0, 2}},
      {DrawEllipseXY, {1, 0, 0}, {0, 2, 0}},
      {DrawEllipseYZ, {0, 1, 0}, {0, 0, 2}},
  };
  for (const Case& c : cases) {
    RecordingPen pen;
    // The radii differ, so swapped axes would show.
    c.draw(Vector(3, 4, 5), 1.0f, 2.0f);
    EXPECT_EQ(pen.calls, (std::vector<std::string>{"push", "translate", "strip", "end", "pop"}));
    EXPECT_TRUE(Near(pen.translation, Vector(3, 4, 5)));
    ASSERT_EQ(pen.points.size(), 30u);
    EXPECT_TRUE(Near(pen.points.front(), c.first));
    // The last of the 30 points repeats the first, leaving 29 steps around the ellipse.
    EXPECT_TRUE(Near(pen.points.back(), c.first));
    // Every point lies on the ellipse.
    for (const Vector& p : pen.points) {
      // YZ ellipses start on y, so u takes y there; v is divided by its radius of 2.
      const float u = p.x + (c.first.y != 0 ? p.y : 0.0f);
      const float v = (c.quarter.z != 0 ? p.z : p.y) / 2.0f;
      EXPECT_NEAR(u * u + v * v, 1.0f, 1e-5f);
    }
  }
}

TEST(Pen, DirectionArrowPointsDownTheLocalMinusY) {
  RecordingPen pen;
  DrawDirectionArrow();
  EXPECT_EQ(pen.calls, (std::vector<std::string>{"strip", "end", "lines", "end"}));
  // Five strip points close a square; ten more make five lines that end at the tip, the last one
  // starting at the origin.
  ASSERT_EQ(pen.points.size(), 5u + 10u);
  EXPECT_TRUE(Near(pen.points[0], Vector(0.05f, -1, 0.05f)));
  EXPECT_TRUE(Near(pen.points[4], Vector(0.05f, -1, 0.05f)));
  for (int i = 5; i < 15; i += 2) EXPECT_TRUE(Near(pen.points[i + 1], Vector(0, -1.2f, 0)));
  EXPECT_TRUE(Near(pen.points[13], Vector(0, 0, 0)));
}

}  // namespace
