// The glyph each class draws, in its local frame, with a recording pen.

#include <gtest/gtest.h>

#include <memory>

#include "../src/daemon_classes.h"
#include "recording_pen.h"
#include "scene/daemon.h"

namespace daemontest {
namespace {

struct DaemonDeleter {
  void operator()(Daemon* d) const { delete d; }
};
using DaemonPtr = std::unique_ptr<Daemon, DaemonDeleter>;

// The descriptor is stored by hand because Set reaches the parameter callback through it. The
// caller owns the daemon from here on.
DaemonPtr Make(Descriptor& descriptor) {
  auto* d = static_cast<Daemon*>(static_cast<Nodo*>(descriptor.Create()));
  d->descriptor = &descriptor;
  return DaemonPtr(d);
}

// The callback gets the address of a local copy, good only during the call. T has to have the
// width the class uses for that id: 455 is passed as int32_t to Gravity but as uint8_t to Drag
// Force and Noise Field, so callers spell the type out where a literal would deduce int.
template <class T>
void Set(Daemon* d, int id, T value) {
  d->descriptor->param_callback(id, &value, d);
}

void ExpectNear(const Vector& a, const Vector& b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

// Draws the daemon once; the glyph sits in the node's matrix.
void Draw(Daemon* d, RecordingPen& pen) {
  // The pen accumulates, so it is emptied first and the counts in the tests belong to one Display
  // call.
  pen.drawn.clear();
  pen.texts.clear();
  d->Display(nullptr);
  // A depth of zero means that each matrix pushed while drawing was popped again.
  EXPECT_EQ(pen.depth, 0);
  // A failed ASSERT leaves only this helper; the test that called it goes on.
  ASSERT_EQ(pen.last_matrix.size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(pen.last_matrix[i], d->world.e[i]);
}

TEST(ClassGlyphs, GravityArrowAndItsBound) {
  RecordingPen pen;
  DaemonPtr g = Make(cv::daemons::GravityDescriptor());
  g->scale = Vector(2, 1, 4);
  g->UpdateStaticMatrix();
  Draw(g.get(), pen);
  ASSERT_GE(pen.drawn.size(), 1u);
  ExpectNear(pen.drawn[0].vertices[1], Vector(0, -1, 0));
  // The count without a bound is also the index of the first primitive the bound adds.
  const size_t plain = pen.drawn.size();
  Set<int32_t>(g.get(), 455, 1);
  Draw(g.get(), pen);
  ASSERT_EQ(pen.drawn.size(), plain + 2);
  // The box is half the node's scale each way.
  ExpectNear(pen.drawn[plain].vertices[0], Vector(-1, -0.5f, -2));
  ExpectNear(pen.drawn[plain].vertices[7], Vector(1, 0.5f, 2));
  Set<int32_t>(g.get(), 455, 3);
  Draw(g.get(), pen);
  // Value 3 of the same item adds three primitives where value 1 added two.
  EXPECT_EQ(pen.drawn.size(), plain + 3);
}

TEST(ClassGlyphs, BoundsAreStippledSpheresAndNoiseDrawsOnlyWhenBounded) {
  RecordingPen pen;
  DaemonPtr drag = Make(cv::daemons::DragForceDescriptor());
  Draw(drag.get(), pen);
  ASSERT_EQ(pen.drawn.size(), 1u);
  EXPECT_EQ(pen.drawn[0].vertices.size(), 30u);
  ExpectNear(pen.drawn[0].vertices[29], Vector(0.262f, -0.177f, 0.056f));
  Set<uint8_t>(drag.get(), 455, 1);
  Set(drag.get(), 450, 2.5f);
  Draw(drag.get(), pen);
  ASSERT_EQ(pen.drawn.size(), 4u);
  // Index 0 is still the glyph itself, so the bound's three circles are 1 to 3. The daemon sits at
  // the origin of its own frame, which makes a vertex's length the radius.
  for (int i = 1; i < 4; ++i) {
    EXPECT_TRUE(pen.drawn[i].stippled);
    EXPECT_NEAR(pen.drawn[i].vertices[0].Modulo(), 2.5f, 1e-5f);
  }
  // Stippling has to be switched off again, or whatever is drawn next would inherit it.
  EXPECT_FALSE(pen.stipple);

  DaemonPtr noise = Make(cv::daemons::NoiseFieldDescriptor());
  Draw(noise.get(), pen);
  EXPECT_TRUE(pen.drawn.empty());
  Set<uint8_t>(noise.get(), 455, 1);
  Draw(noise.get(), pen);
  ASSERT_EQ(pen.drawn.size(), 3u);
  // No radius was set here, so 3 is the value the class starts with.
  EXPECT_NEAR(pen.drawn[2].vertices[0].Modulo(), 3.0f, 1e-5f);
}

TEST(ClassGlyphs, AttractorPrintsItsForcesAndVortexMarksItsCore) {
  RecordingPen pen;
  DaemonPtr a = Make(cv::daemons::AttractorDescriptor());
  Draw(a.get(), pen);
  EXPECT_TRUE(pen.texts.empty());
  Set<uint8_t>(a.get(), 555, 1);
  Set(a.get(), 554, -0.25f);
  Draw(a.get(), pen);
  ASSERT_EQ(pen.texts.size(), 2u);
  // The first force was never set and shows its starting value; both are printed with three
  // decimals.
  EXPECT_EQ(pen.texts[0], "5.000");
  EXPECT_EQ(pen.texts[1], "-0.250");

  DaemonPtr v = Make(cv::daemons::VortexDescriptor());
  Draw(v.get(), pen);
  for (const Primitive& p : pen.drawn) EXPECT_FALSE(p.stippled);
  Set<int32_t>(v.get(), 102, 2);
  Set(v.get(), 209, 0.75f);
  Draw(v.get(), pen);
  int stippled = 0;
  for (const Primitive& p : pen.drawn)
    if (p.stippled) {
      ++stippled;
      // The circle starts on the X axis, so the x of its first vertex is the core size set through
      // 209.
      EXPECT_NEAR(p.vertices[0].x, 0.75f, 1e-6f);
    }
  EXPECT_EQ(stippled, 1);
}

TEST(ClassGlyphs, CoriolisSpiralWindStrandsAndLimboPlanes) {
  RecordingPen pen;
  DaemonPtr c = Make(cv::daemons::CoriolisDescriptor());
  Draw(c.get(), pen);
  ASSERT_EQ(pen.drawn[0].vertices.size(), 73u);
  ExpectNear(pen.drawn[0].vertices[0], Vector(0.27f, 0, 0.006f));
  ExpectNear(pen.drawn[0].vertices[72], Vector(0, -0.88f, 0));

  DaemonPtr w = Make(cv::daemons::WindDescriptor());
  Draw(w.get(), pen);
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(pen.drawn[i].vertices.size(), 26u);
    EXPECT_NEAR(pen.drawn[i].vertices.front().x, -0.34f, 1e-6f);
    EXPECT_NEAR(pen.drawn[i].vertices.back().x, 0.384f, 1e-5f);
  }

  DaemonPtr l = Make(cv::daemons::LimboDescriptor());
  Set(l.get(), 465, 2.0f);
  Draw(l.get(), pen);
  ASSERT_GE(pen.drawn.size(), 2u);
  // Item 465 gives the half size in X and Z only: the planes stay at y = 1 and y = -1 with a size
  // of 2.
  ExpectNear(pen.drawn[0].vertices[0], Vector(2, 1, 2));
  ExpectNear(pen.drawn[1].vertices[2], Vector(-2, -1, -2));
}

}  // namespace
}  // namespace daemontest
