/*
 * Checks what SF_DisplaySurface sends out in its display modes without opening a window. Recorder
 * stands in as the drawing sink and turns each call into a line of text, and SinkScope installs it
 * for the length of a test. The tests then count lines by their opening words or compare them in
 * the order they arrived. What is drawn depends on the mode, on the selected flag and on the
 * surface's own data, so tests set vertex or mask values before drawing.
 */
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "sf2_fixture.h"

namespace {

// Records every call as a line of text.
class Recorder : public SfDrawSink {
 public:
  std::vector<std::string> calls;
  void PushColourAttrib() override { calls.push_back("push"); }
  void PopAttrib() override { calls.push_back("pop"); }
  void Colour(float r, float g, float b, float a) override { Add("colour", r, g, b, a); }
  void PolygonMode(bool lines) override { calls.push_back(lines ? "lines" : "fill"); }
  void EdgeFlag(bool on) override { calls.push_back(on ? "edge" : "noedge"); }
  void LineWidth(float w) override { Add("width", w); }
  void PointSize(float s) override { Add("pointsize", s); }
  void PushMatrix() override { calls.push_back("pushm"); }
  void MultMatrix(const double*) override { calls.push_back("mult"); }
  void PopMatrix() override { calls.push_back("popm"); }
  void Begin(SfPrimitive p) override { Add("begin", static_cast<int>(p)); }
  void End() override { calls.push_back("end"); }
  void Normal(const DVector& n) override { Add("normal", n.x, n.y, n.z); }
  void Vertex(const DVector& p) override { Add("vertex", p.x, p.y, p.z); }
  void Vertex(float x, float y, float z) override { Add("vertex", x, y, z); }
  // Counts the calls that start with prefix, so a short prefix takes in longer names too: "push"
  // also counts "pushm". A prefix may carry values, as in "colour 1 0.4 1 1".
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const auto& c : calls) n += c.rfind(prefix, 0) == 0;
    return n;
  }

 private:
  template <class... T>
  void Add(const char* name, T... v) {
    // Default stream formatting keeps six significant digits, so 0.4f reads "0.4" and 1.0 reads
    // "1". Expected strings rely on this.
    std::ostringstream o;
    o << name;
    ((o << ' ' << v), ...);
    calls.push_back(o.str());
  }
};

// Puts the earlier sink back in the destructor, so a failed ASSERT that leaves the test early
// restores it too. Declare it after its Recorder, so that the sink is taken out before the
// Recorder is destroyed.
struct SinkScope {
  explicit SinkScope(SfDrawSink* s) : old(SF_SetDrawSink(s)) {}
  ~SinkScope() { SF_SetDrawSink(old); }
  SfDrawSink* old;
};

}  // namespace

TEST_F(Sf2Test, BoxModeOfAFlatGridIsAFlatRectangleTwice) {
  Recorder r;
  SinkScope scope(&r);
  SF_DisplaySurface(1, false);
  // Two loops of 4 points and 4 lines of 2 points give 4 + 4 + 8 = 16. This must be an ASSERT,
  // because the checks below index v up to 15.
  ASSERT_EQ(r.Count("vertex"), 16);
  std::vector<std::string> v;
  for (const auto& c : r.calls)
    if (c.rfind("vertex", 0) == 0) v.push_back(c);
  // Both loops hold the same four points; the four connecting lines have no length.
  for (int k = 0; k < 4; ++k) EXPECT_NE(std::find(v.begin() + 4, v.begin() + 8, v[k]), v.begin() + 8) << k;
  for (int k = 8; k < 16; k += 2) EXPECT_EQ(v[k], v[k + 1]) << k;
  EXPECT_EQ(r.Count("colour"), 0);  // not selected: the caller's colour
}

TEST_F(Sf2Test, WireModeColoursBySpeedFactorWhenSelected) {
  SFMalla* s = SF_GetSurface();
  for (int i = 0; i < s->vertexCount; ++i) s->vertices[i].speedFactor = 0.4;
  Recorder r;
  SinkScope scope(&r);
  SF_DisplaySurface(2, true);
  EXPECT_EQ(r.Count("colour 1 0.4 1 1"), 3 * s->faceCount);
  // Corners in the order 0, 2, 1.
  const SurfaceFace& f = s->faces[0];
  std::vector<std::string> v;
  for (const auto& c : r.calls)
    if (c.rfind("vertex", 0) == 0) v.push_back(c);
  // Built with the same default formatting as Recorder::Add, so the two texts can be compared
  // directly.
  std::ostringstream c2;
  c2 << "vertex " << f.corner[2]->position.x << ' ' << f.corner[2]->position.y << ' ' << f.corner[2]->position.z;
  EXPECT_EQ(v[1], c2.str());
  Recorder plain;
  // Swaps the recorder within the same scope; the scope still restores the sink it saved at the
  // start.
  SF_SetDrawSink(&plain);
  SF_DisplaySurface(2, false);
  EXPECT_EQ(plain.Count("colour"), 0);
}

TEST_F(Sf2Test, SmoothModeTintsByTheMaskEvenWhenNotSelected) {
  SFMalla* s = SF_GetSurface();
  SF_EnableTexture(true);
  for (int r = 0; r < s->maskSize; ++r)
    for (int c = 0; c < s->maskSize; ++c) s->mask[r][c] = 1.0f;
  Recorder r;
  SinkScope scope(&r);
  SF_DisplaySurface(4, false);
  EXPECT_EQ(r.Count("colour 1.4 1.4 1 1"), 3 * s->faceCount);
  EXPECT_EQ(r.Count("normal"), 3 * s->faceCount);
  // The gizmo leaves the polygon mode at lines before the solid is drawn in fill.
  EXPECT_EQ(r.Count("lines"), 1);
  EXPECT_EQ(r.Count("fill"), 1);
}

TEST_F(Sf2Test, NoSinkOrNoSurfaceDrawsNothing) {
  // There is nothing to assert here: the call just has to return.
  SF_DisplaySurface(3, true);  // no sink installed
  Recorder r;
  SinkScope scope(&r);
  Vector none[1];
  IVector nofaces[1];
  SF_BuildMesh(none, 0, nofaces, 0);
  SF_DisplaySurface(3, true);
  EXPECT_EQ(r.Count("vertex"), 0);
}
