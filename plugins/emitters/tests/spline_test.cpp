// The Spline emitter through the real plug-in: its default curve, emission
// along the axis and inside the tube, the field around the curve, control
// point editing and links, and its scene record.

#include <cmath>

#include "emitters_fixture.h"
#include "cvmath/random.h"
#include "fluid/sim_globals.h"
#include "objects/body.h"
#include "scene/pen.h"
#include "scene/simulation_options.h"

namespace emtest {
namespace {

constexpr int kSpline = 111;

class PickingHost : public RecordingHost {
 public:
  Nodo* OpenSelectNodoWindow(HWND, Nodo*, int) override { return pick; }
  Nodo* pick = nullptr;
};

class Spline : public EmittersTest {
 protected:
  void SetInt(Creador* e, int item, int32_t value) { EXPECT_TRUE(e->descriptor->param_callback(item, &value, e)); }
  // Control-point mode with point `index` current.
  void Pick(Creador* e, unsigned index) {
    if (e->subsel_mode != 1) Set(e, 102, 0.0f);
    e->ProcSelBuffer(&index, 1);
  }
  PickingHost picker_;
};

TEST_F(Spline, DefaultCurveEmitsOneLineAlongItsAxisPerPeriod) {
  Creador* e = Make(kSpline);
  EXPECT_EQ(e->flags, 0u);
  EXPECT_EQ(e->GetSubSize(), 5);
  EXPECT_NEAR(e->DameTiempoMaximo(), e->fluid->spacing / 2.0f, 1e-7f);
  tbuzz = 0.0f;
  e->Crea();
  // From (0, 0, 0) to (0, 2, 0) at one spacing apart, pushed along the
  // points' direction (1, 0, 0).
  const std::vector<Particula*> p = Particles(e);
  ASSERT_GE(p.size(), 20u);
  ASSERT_LE(p.size(), 21u);
  for (size_t i = 0; i < p.size(); ++i) {
    EXPECT_TRUE(Near(p[i]->position, Vector(0, e->fluid->spacing * static_cast<float>(i), 0), 1e-4f)) << i;
    EXPECT_NEAR(p[i]->velocity.x, 2.0f, 0.5f);
  }
  // Within the period nothing more comes; speed 0 stops the axis altogether.
  tbuzz = 0.5f;
  e->fluid->period_accum = 0.0f;
  e->Crea();
  EXPECT_EQ(e->fluid->count, static_cast<int>(p.size()));
  Set(e, 432, 0.0f);
  EXPECT_EQ(e->DameTiempoMaximo(), 0.0f);
  e->fluid->period_accum = 1.0f;
  e->Crea();
  EXPECT_EQ(e->fluid->count, static_cast<int>(p.size()));
}

TEST_F(Spline, TubeOfRadiusZeroEmitsOnTheCurve) {
  Creador* e = Make(kSpline);
  SetInt(e, 3, 1);
  for (unsigned i = 0; i < 5; ++i) {
    Pick(e, i);
    Set(e, 106, 0.0f);
  }
  inct = 0.01f;
  e->Crea();
  // Ten particles per step at a resolution of 1000 per second.
  ASSERT_EQ(e->fluid->count, 10);
  for (Particula* p : Particles(e)) {
    EXPECT_NEAR(p->position.x, 0.0f, 1e-6f);
    EXPECT_NEAR(p->position.z, 0.0f, 1e-6f);
    EXPECT_GE(p->position.y, -1e-6f);
    EXPECT_LE(p->position.y, 2.0f + 1e-6f);
  }
}

TEST_F(Spline, FieldPushesAlongTheCurveAndKillsWhatLeavesIt) {
  Creador* e = Make(kSpline);
  Particula* far = e->fluid->CreaParticula(Vector(10, 1, 0), Vector());
  e->Affect();
  // Nearest sample at (0, 1, 0): the axial force 1 along the tangent +Y.
  EXPECT_TRUE(Near(far->acceleration, Vector(0, 1, 0)));
  EXPECT_EQ(far->flags & PF_REMOVE, 0);
  SetCheck(e, 2, true);
  Particula* near = e->fluid->CreaParticula(Vector(0.5f, 1, 0), Vector());
  e->Affect();
  EXPECT_NE(far->flags & PF_REMOVE, 0);
  EXPECT_EQ(near->flags & PF_REMOVE, 0);
  // Affect "Velocity" adds to the force term instead.
  SetInt(e, 1, 1);
  e->Affect();
  EXPECT_TRUE(Near(near->force, Vector(0, 1, 0)));
}

// Records the points, point sizes, names and cones the program's pen is given.
class MarkerPen : public cv::Pen {
 public:
  MarkerPen() { previous_ = cv::SetPen(this); }
  ~MarkerPen() override { cv::SetPen(previous_); }
  void Begin(cv::PenShape shape) override { points_open_ = shape == cv::PenShape::Points; }
  void Vertex(float x, float y, float z) override {
    if (points_open_) points.push_back({size, Vector(x, y, z)});
  }
  void End() override { points_open_ = false; }
  void PointSize(float s) override { size = s; }
  void LoadName(uint32_t name) override { names.push_back(name); }
  void Cone(float, float, float, int, int) override { ++cones; }
  struct Marker {
    float size;
    Vector at;
  };
  std::vector<Marker> points;
  std::vector<uint32_t> names;
  float size = 1.0f;
  int cones = 0;

 private:
  cv::Pen* previous_;
  bool points_open_ = false;
};

TEST_F(Spline, MarkersShowEveryPointTheCurrentOneAndNameThemForPicking) {
  Creador* e = Make(kSpline);
  MarkerPen pen;
  e->Display(nullptr);
  // The five points as 4-pixel markers, a cone per real point.
  ASSERT_EQ(pen.points.size(), 5u);
  for (const auto& m : pen.points) EXPECT_EQ(m.size, 4.0f);
  EXPECT_EQ(pen.cones, 3);
  EXPECT_EQ(pen.size, 1.0f) << "the point size goes back";

  // In control-point mode the current point comes first, 10 pixels wide.
  Pick(e, 2);
  pen.points.clear();
  e->Display(nullptr);
  ASSERT_EQ(pen.points.size(), 6u);
  EXPECT_EQ(pen.points[0].size, 10.0f);
  EXPECT_TRUE(Near(pen.points[0].at, pen.points[3].at, 1e-6f));

  pen.points.clear();
  e->DisplaySel(nullptr);
  EXPECT_EQ(pen.names, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
  ASSERT_EQ(pen.points.size(), 5u);
  EXPECT_EQ(pen.points[0].size, 10.0f);
}

TEST_F(Spline, InsertingAndDeletingControlPoints) {
  Creador* e = Make(kSpline);
  Set(e, 378, 0.0f);
  EXPECT_EQ(e->GetSubSize(), 5);
  ASSERT_FALSE(picker_.logs.empty());
  EXPECT_EQ(picker_.logs.back(), "Warning! Spline will reduce to a line!\n");
  Pick(e, 1);
  Set(e, 377, 0.0f);
  EXPECT_EQ(e->GetSubSize(), 6);
  EXPECT_EQ(Item<int32_t>(e, 101), 2);
  // The new point lies halfway between points 1 and 2: moving it moves the
  // curve there and nowhere else near the start.
  EXPECT_TRUE(e->Move(Vector(1, 0, 0)));
  Set(e, 102, 0.0f);
  tbuzz = 0.0f;
  e->Crea();
  const std::vector<Particula*> p = Particles(e);
  ASSERT_FALSE(p.empty());
  EXPECT_TRUE(Near(p[0]->position, Vector(0, 0, 0)));
  float widest = 0.0f;
  for (Particula* q : p) widest = std::max(widest, q->position.x);
  EXPECT_GT(widest, 0.9f);
  Pick(e, 2);
  Set(e, 378, 0.0f);
  EXPECT_EQ(e->GetSubSize(), 5);
  EXPECT_EQ(Item<int32_t>(e, 101), 1);
}

TEST_F(Spline, DeletingANodeThatTwoPointsFollowClearsBothLinks) {
  Creador* e = Make(kSpline);
  auto* object = new Body();
  object->AttachToList();
  object->world.SetTranslation(Vector(3, 0, 0));
  picker_.pick = object;
  Pick(e, 1);
  Set(e, 484, 0.0f);
  Pick(e, 2);
  Set(e, 484, 0.0f);
  Set(e, 102, 0.0f);  // out of control-point mode
  // With linked points the emitter itself does not move.
  const Vector before = e->position;
  EXPECT_TRUE(e->Move(Vector(0, 0, 1)));
  EXPECT_TRUE(Near(e->position, before));
  DeleteNodo(object, false);
  e->Move(Vector(0, 0, 1));
  EXPECT_TRUE(Near(e->position, before + Vector(0, 0, 1)));
}

TEST_F(Spline, RecordSavesLoadsAndSavesAgainByteForByte) {
  Creador* e = Make(kSpline);
  Pick(e, 1);
  Set(e, 377, 0.0f);
  Set(e, 107, 2.5f);
  Set(e, 106, 0.75f);
  Set(e, 102, 0.0f);
  SetInt(e, 3, 1);
  const std::vector<uint8_t> bytes = SaveBytes(e);
  Creador* copy = Make(kSpline);
  LoadBytes(bytes, copy, kWorkspaceVersion);
  copy->PostLoad();
  EXPECT_EQ(copy->GetSubSize(), 6);
  EXPECT_EQ(SaveBytes(copy), bytes);
  // The record ends where the chunk of the six points' normals and normals
  // before rotation begins (its id and length, the count, the vectors): it
  // reads its own bytes and no more, and without that chunk, as an older
  // file holds it, it is read whole all the same.
  const std::size_t record = bytes.size() - (4 + 4 + 4 + 2 * 6 * 12);
  ASSERT_EQ(bytes[record + 3], 0xFA);
  std::vector<uint8_t> marked(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(record));
  for (uint8_t b : {0x78, 0x56, 0x34, 0x12}) marked.push_back(b);
  Creador* older = Make(kSpline);
  int32_t next = 0;
  LoadBytes(marked, older, kWorkspaceVersion, &next);
  EXPECT_EQ(next, 0x12345678);
  older->PostLoad();
  EXPECT_EQ(older->GetSubSize(), 6);
  // A record of a version before 103 has no offsets or link count.
  const std::vector<uint8_t> base = BaseBytes(e);
  EXPECT_GT(bytes.size(), base.size() + 26u);
}

// A spline bent at its inner points, one of them turned about the curve:
// what its line of particles is made of depends on the points' normals.
class BentSpline : public Spline {
 protected:
  Creador* MakeBent() {
    Creador* e = Make(kSpline);
    Pick(e, 1);
    Set(e, 377, 0.0f);  // six points: two inner ones
    Pick(e, 2);
    e->Move(Vector(0.6f, 0.0f, 0.3f));
    Pick(e, 3);
    e->Move(Vector(-0.2f, 0.0f, 0.5f));
    Set(e, 164, 35.0f);
    Set(e, 102, 0.0f);
    Set(e, 433, 0.0f);  // no random part: the velocities are the directions'
    return e;
  }
  // One line of particles along the axis: positions and velocities.
  static std::vector<Vector> Line(Creador* e) {
    e->fluid->Regenera();
    tbuzz = 0.0f;
    e->Crea();
    std::vector<Vector> out;
    for (Particula* p : Particles(e)) {
      out.push_back(p->position);
      out.push_back(p->velocity);
    }
    return out;
  }
  static bool Same(const std::vector<Vector>& a, const std::vector<Vector>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z) return false;
    return true;
  }
};

// The curve is sampled again whenever a value of it is keyed, a frame is
// shown or a force is typed: the same points emit the same line however
// often that happened (a scene read from a file is sampled a few times
// only, the session's many).
TEST_F(BentSpline, SampledAgainAnyNumberOfTimesEmitsTheSameLine) {
  Creador* once = MakeBent();
  Creador* often = MakeBent();
  for (int i = 0; i < 40; ++i) often->Notify(NM_ANIMATED, nullptr);
  Pick(often, 2);
  Set(often, 107, 1.0f);  // a force typed again: the curve stays where it is
  Set(often, 102, 0.0f);
  const std::vector<Vector> line = Line(once);
  ASSERT_GT(line.size(), 20u);
  EXPECT_TRUE(Same(Line(often), line));
}

// Read back, the spline emits what it emitted when it was saved: the
// normals its frames carry are part of its record.
TEST_F(BentSpline, ReadBackEmitsTheLineItWasSavedWith) {
  Creador* e = MakeBent();
  for (int i = 0; i < 7; ++i) e->Notify(NM_ANIMATED, nullptr);
  const std::vector<uint8_t> bytes = SaveBytes(e);
  Creador* copy = Make(kSpline);
  LoadBytes(bytes, copy, kWorkspaceVersion);
  copy->PostLoad();
  copy->CalculaDependientes();
  const std::vector<Vector> line = Line(e);
  ASSERT_GT(line.size(), 20u);
  EXPECT_TRUE(Same(Line(copy), line));
  EXPECT_EQ(SaveBytes(copy), bytes);
}

TEST_F(Spline, APointCountBeyondTheFileIsRefusedAndKeepsThePoints) {
  Creador* e = Make(kSpline);
  std::vector<uint8_t> bytes = SaveBytes(e);
  // The count follows the base record, two ints, two flags and three numbers.
  const std::size_t at = BaseBytes(e).size() + 22;
  ASSERT_LT(at + 4, bytes.size());
  Creador* copy = Make(kSpline);
  const int before = copy->GetSubSize();
  for (int32_t n : {100000, 7}) {  // far beyond the file; a few more than it holds
    SCOPED_TRACE(n);
    std::vector<uint8_t> damaged = bytes;
    for (int i = 0; i < 4; ++i) damaged[at + i] = static_cast<uint8_t>(n >> (8 * i));
    if (n == 7) damaged.resize(damaged.size() - 40);  // the last points are cut
    LoadBytes(damaged, copy, kWorkspaceVersion);
    EXPECT_EQ(copy->GetSubSize(), before);
  }
}

}  // namespace
}  // namespace emtest
