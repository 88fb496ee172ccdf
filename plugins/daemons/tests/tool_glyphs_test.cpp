// The outlines of the killers, the heater, the layered vortex, the spline
// and the visual tools, with a recording pen.

#include <gtest/gtest.h>

#include <memory>

#include "../src/daemon_classes.h"
#include "recording_pen.h"
#include "scene/daemon.h"

namespace daemontest {
namespace {

// Displays each tool daemon and compares the primitives its outline leaves in the recording pen
// with known coordinates. MakeOf builds a daemon from its descriptor, SetItem changes it through
// that descriptor's callback, and Drawn shows it and returns the recorded list. That list is the
// pen's own, so a further Drawn call on the same pen replaces what earlier results refer to, and
// one outline must be checked before the next is drawn.
struct DaemonDeleter {
  void operator()(Daemon* d) const { delete d; }
};
using DaemonPtr = std::unique_ptr<Daemon, DaemonDeleter>;

DaemonPtr MakeOf(Descriptor& descriptor) {
  auto* d = static_cast<Daemon*>(static_cast<Nodo*>(descriptor.Create()));
  // SetItem finds the parameter callback through this pointer. Only the address is stored, so the
  // descriptor must outlive the daemon.
  d->descriptor = &descriptor;
  return DaemonPtr(d);
}

template <class T>
void SetItem(Daemon* d, int id, T value) {
  // The callback gets a bare address, so T must be the type it reads for that id, such as float
  // for 450 or int32_t for 104.
  d->descriptor->param_callback(id, &value, d);
}

void Near(const Vector& a, const Vector& b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

const std::vector<Primitive>& Drawn(Daemon* d, RecordingPen& pen) {
  pen.drawn.clear();
  d->Display(nullptr);
  EXPECT_EQ(pen.depth, 0);
  return pen.drawn;
}

TEST(ToolGlyphs, KillersDrawTheirBoxAndStippledSphere) {
  RecordingPen pen;
  DaemonPtr volume = MakeOf(cv::daemons::KillVolumeDescriptor());
  const auto& box = Drawn(volume.get(), pen);
  ASSERT_EQ(box.size(), 2u);
  ASSERT_EQ(box[0].vertices.size(), 10u);
  Near(box[0].vertices[0], Vector(-1, -1, -1));
  Near(box[0].vertices[2], Vector(1, 1, -1));
  // The strip's 10 vertices make 9 edges, and three more pairs complete the box's 12.
  EXPECT_EQ(box[1].vertices.size(), 6u);

  DaemonPtr sphere = MakeOf(cv::daemons::KillSphereDescriptor());
  SetItem(sphere.get(), 450, 3.0f);
  const auto& rings = Drawn(sphere.get(), pen);
  ASSERT_EQ(rings.size(), 3u);
  for (const Primitive& ring : rings) {
    EXPECT_TRUE(ring.stippled);
    ASSERT_EQ(ring.vertices.size(), 30u);
    EXPECT_NEAR(ring.vertices[0].Modulo(), 3.0f, 1e-4f);
  }
  // Stippling left on would carry over into whatever is drawn next.
  EXPECT_FALSE(pen.stipple);
}

TEST(ToolGlyphs, HeaterDrawsItsSphereOrItsBox) {
  RecordingPen pen;
  DaemonPtr h = MakeOf(cv::daemons::HeaterDescriptor());
  SetItem(h.get(), 447, 2.0f);
  const auto& rings = Drawn(h.get(), pen);
  ASSERT_EQ(rings.size(), 3u);
  EXPECT_NEAR(rings[0].vertices[0].Modulo(), 2.0f, 1e-4f);
  SetItem<int32_t>(h.get(), 104, 1);
  // The box reaches half the scale to each side, so (2, 4, 6) puts its corners at plus and minus
  // (1, 2, 3).
  h->scale = Vector(2, 4, 6);
  const auto& box = Drawn(h.get(), pen);
  ASSERT_EQ(box.size(), 2u);
  Near(box[0].vertices[0], Vector(-1, -2, -3));
  Near(box[0].vertices[7], Vector(1, 2, 3));
}

TEST(ToolGlyphs, SplineDrawsItsCurveInWorldAndACircleAtEachInnerPoint) {
  RecordingPen pen;
  DaemonPtr s = MakeOf(cv::daemons::SplineDescriptor());
  s->position = Vector(1, 0, 0);
  s->CalculaDependientes();
  const auto& drawn = Drawn(s.get(), pen);
  ASSERT_EQ(drawn.size(), 5u);
  ASSERT_EQ(drawn[0].vertices.size(), 99u);
  Near(drawn[0].vertices.front(), Vector(1, 2, 0));
  // Index 49 is the middle of 0 to 98, so it falls on the second of the three points.
  Near(drawn[0].vertices[49], Vector(1, 1, 0));
  Near(drawn[0].vertices.back(), Vector(1, 0, 0));
  // Straight between evenly spaced points.
  for (const Vector& v : drawn[0].vertices) EXPECT_NEAR(v.x, 1.0f, 1e-5f);
  // The three real points as markers, then a ring of radius 1 around each.
  ASSERT_EQ(drawn[1].mode, kOther);
  ASSERT_EQ(drawn[1].vertices.size(), 3u);
  Near(drawn[1].vertices[0], Vector(1, 2, 0));
  Near(drawn[2].vertices[0], Vector(2, 2, 0));

  // Picking draws the real points under their indices.
  const Vector third = drawn[1].vertices[2];
  // drawn refers to this same list, which is why the third marker was copied by value before the
  // clear.
  pen.drawn.clear();
  s->DisplaySel(nullptr);
  // Pick names start at 1 and the list at 0, so name 3 belongs to drawn[2].
  EXPECT_EQ(pen.names, (std::vector<uint32_t>{1, 2, 3}));
  ASSERT_EQ(pen.drawn.size(), 3u);
  Near(pen.drawn[2].vertices[0], third);
}

TEST(ToolGlyphs, LayeredVortexMarksItsCurrentLayer) {
  RecordingPen pen;
  DaemonPtr v = MakeOf(cv::daemons::LayeredVortexDescriptor());
  const auto& drawn = Drawn(v.get(), pen);
  ASSERT_GE(drawn.size(), 3u);
  // Middle of layer 0: from -1 to 0.
  Near(drawn[0].vertices[0], Vector(0, -0.5f, 0.2f));
  const Primitive& lines = drawn.back();
  ASSERT_EQ(lines.vertices.size(), 10u);  // four ticks and the axis
  Near(lines.vertices[0], Vector(0.2f, -0.5f, 0));
  Near(lines.vertices[8], Vector(0, 0, 0));
  Near(lines.vertices[9], Vector(0, -1, 0));
  // One point on the axis at each of the n + 1 layer borders.
  const Primitive& borders = drawn[drawn.size() - 2];
  ASSERT_EQ(borders.vertices.size(), 3u);
  for (int k = 0; k < 3; ++k) Near(borders.vertices[k], Vector(0, -1.0f + k, 0));
  // Together the three items mark the layer from 0 to 1, with its middle at 0.5, and reverse the
  // turn. lines and borders refer into the list that the next Drawn clears, so their checks come
  // first.
  SetItem<int32_t>(v.get(), 1013, 1);
  SetItem<int32_t>(v.get(), 102, 1);
  SetItem<uint8_t>(v.get(), 455, 1);
  const auto& upper = Drawn(v.get(), pen);
  ASSERT_EQ(upper.size(), 6u);  // two arcs, the bound, the stippled radius, the borders, the lines
  EXPECT_TRUE(upper[3].stippled);
  Near(upper.back().vertices[0], Vector(0, 0.5f, 0.2f));  // turning the other way
}

TEST(ToolGlyphs, PlaneAndGizmoOutlines) {
  RecordingPen pen;
  DaemonPtr plane = MakeOf(cv::daemons::ColorPlaneDescriptor());
  const auto& p = Drawn(plane.get(), pen);
  ASSERT_GE(p.size(), 2u);
  ASSERT_EQ(p[0].vertices.size(), 5u);
  Near(p[0].vertices[0], Vector(-0.5f, 0, 0.5f));
  // Four pairs, the first crossing the plane's first corner from 0.2 below to 0.2 above.
  ASSERT_EQ(p[1].vertices.size(), 8u);
  Near(p[1].vertices[0], Vector(-0.5f, -0.2f, 0.5f));
  Near(p[1].vertices[1], Vector(-0.5f, 0.2f, 0.5f));

  DaemonPtr gizmo = MakeOf(cv::daemons::TextureGizmoDescriptor());
  const auto& g = Drawn(gizmo.get(), pen);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_TRUE(g[0].stippled);
  Near(g[0].vertices[0], Vector(0.5f, 0, 0.5f));
  // The fifth vertex repeats the first and closes the outline.
  Near(g[0].vertices[4], Vector(0.5f, 0, 0.5f));
}

}  // namespace
}  // namespace daemontest
