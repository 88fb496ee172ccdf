// Spline: its control points and samples, the push of the nearest sample on
// particles and objects, point editing in sub-object mode, and its record.

#include <cstring>
#include <memory>

#include "daemons_test_util.h"
#include "record_file.h"
#include "host/host.h"
#include "scene/anifloat.h"
#include "scene/expression.h"
#include "scene/simulation_options.h"
#include "scene/timeline.h"

namespace daemontest {
namespace {

// One point in the record: local and world position, four values, the link
// flag, then four animated records without envelopes.
constexpr size_t kPointBytes = 12 + 12 + 16 + 1 + 4 * 29;

class Spline : public DaemonsTest {
 protected:
  void SetUp() override {
    DaemonsTest::SetUp();
    file_ = RecordFile::ForTest(folder_);
  }
  void TearDown() override {
    file_.reset();
    DaemonsTest::TearDown();
  }
  // The local positions of the points, read from the record.
  std::vector<Vector> Locals(Daemon* s) {
    const std::vector<uint8_t> bytes = file_->Save(s);
    const int n = s->GetSubSize();
    const size_t tail = 8 + n * kPointBytes;
    EXPECT_GE(bytes.size(), tail);
    cv::ByteReader r(bytes.data() + bytes.size() - tail, tail);
    int32_t affect = 0, count = 0;
    r.GetI32(affect);
    r.GetI32(count);
    EXPECT_EQ(count, n);
    std::vector<Vector> out;
    for (int i = 0; i < n; ++i) {
      Vector v;
      r.GetF32(v.x);
      r.GetF32(v.y);
      r.GetF32(v.z);
      out.push_back(v);
      uint8_t skip;
      for (size_t k = 12; k < kPointBytes; ++k) r.GetU8(skip);
    }
    EXPECT_TRUE(r.ok());
    return out;
  }
  // Sets one value on every point through the sub-object items.
  void SetAll(Daemon* s, int item, float value) {
    Set<int32_t>(s, 101, 0);  // into sub-object mode
    for (int i = 1; i <= s->GetSubSize() - 2; ++i) {
      Set<int32_t>(s, 112, i);
      Set(s, item, value);
    }
    Set<int32_t>(s, 101, 0);
  }
  std::unique_ptr<RecordFile> file_;
};

TEST_F(Spline, NewSplineHasFivePointsWithExtrapolatedEnds) {
  Daemon* s = Make(kSpline);
  EXPECT_EQ(s->GetSubSize(), 5);
  EXPECT_EQ(s->GetLinkTypes(), NT_OBJECT | NT_EMITTER);
  const std::vector<Vector> p = Locals(s);
  const Vector want[5] = {Vector(0, 3, 0), Vector(0, 2, 0), Vector(0, 1, 0), Vector(0, 0, 0), Vector(0, -1, 0)};
  for (int i = 0; i < 5; ++i) ExpectVectorNear(p[i], want[i]);
}

TEST_F(Spline, ParticlesFeelTheNearestSample) {
  Daemon* s = Make(kSpline);
  struct Case {
    const char* what;
    Vector at;
    Vector push;
  };
  // Vortex only (the default 1): nothing on the curve, half at distance 1.
  for (const Case& c : {Case{"on a sample", Vector(0, 1, 0), Vector()},
                        Case{"one unit off", Vector(1, 1, 0), Vector(0, 0, -0.5f)},
                        Case{"three units off", Vector(0, 1, -3), Vector(-0.25f, 0, 0)}}) {
    SCOPED_TRACE(c.what);
    ExpectVectorNear(Run(s, c.at).acceleration, c.push);
  }
  // Axial only: along the tangent, which runs from (0, 2, 0) to the origin;
  // beyond the ends the end samples hold. (Between the points the values
  // blend towards the end points', which stay 0.)
  SetAll(s, 115, 0.0f);
  SetAll(s, 113, 2.0f);
  for (const Vector& at : {Vector(0.3f, 2, 0), Vector(0, 7, 0), Vector(0, -4, 0), Vector(0.5f, 1, 0)})
    ExpectVectorNear(Run(s, at).acceleration, Vector(0, -2, 0));
  // Attraction only: towards the nearest sample; the velocity choice.
  SetAll(s, 113, 0.0f);
  SetAll(s, 114, 3.0f);
  Set<int32_t>(s, 109, 1);
  const Outcome out = Run(s, Vector(4, 1, 0));
  ExpectVectorNear(out.force, Vector(-3, 0, 0));
  ExpectVectorNear(out.acceleration, Vector());
  // Objects get the same vector at their centre, whatever the choice.
  Body* b = MakeObject(2.0f, Vector(0, 1, 5));
  s->Affect(b);
  ExpectVectorNear(Force(b), Vector(0, 0, -3));
  EXPECT_TRUE(b->rigid->active);
  // The points follow the daemon's matrix.
  Place(s, Vector(10, 0, 0));
  s->CalculaDependientes();
  ExpectVectorNear(Run(s, Vector(14, 1, 0)).force, Vector(-3, 0, 0));
}

// Keyed point values push as they stand at the time the run's clock gives
// them, as typed values do: axial keyed from 0 at frame 0 to 2 at the last
// frame on every point, vortex keyed from 1 to 0.
TEST_F(Spline, KeyedPointValuesPushAsTheyStandAtTheTime) {
  Daemon* s = Make(kSpline);
  auto key_all = [&](const char* name, float first, float last) {
    int keyed = 0;
    for (ANIFloat* a = FirstANI(); a; a = a->next) {
      if (a->owner != s || std::strcmp(a->name, name) != 0) continue;
      a->Animate(false);
      SetKeyANI(0, &first, a);
      SetKeyANI(maxframes, &last, a);
      ++keyed;
    }
    EXPECT_EQ(keyed, s->GetSubSize()) << name;
  };
  key_all("Axial force", 0.0f, 2.0f);
  key_all("Vortice force", 1.0f, 0.0f);
  const float end = static_cast<float>(maxframes) * frame_length;
  UpdateAllANI(0.0f);
  ExpectVectorNear(Run(s, Vector(1, 1, 0)).acceleration, Vector(0, 0, -0.5f));
  UpdateAllANI(end);
  ExpectVectorNear(Run(s, Vector(1, 1, 0)).acceleration, Vector(0, -2, 0));
  UpdateAllANI(0.0f);
  ExpectVectorNear(Run(s, Vector(1, 1, 0)).acceleration, Vector(0, 0, -0.5f));
}

// A point value an expression drives pushes as it stands at the time, as a
// keyed one does: axial reading the time on every point.
TEST_F(Spline, PointValuesDrivenByAnExpressionPushAsTheyStandAtTheTime) {
  Daemon* s = Make(kSpline);
  int driven = 0;
  for (ANIFloat* a = FirstANI(); a; a = a->next) {
    if (a->owner != s || std::strcmp(a->name, "Axial force") != 0) continue;
    AddExpressionTerm(a, EXPR_TIME);
    ++driven;
  }
  ASSERT_EQ(driven, s->GetSubSize());
  // The run's clock: an expression reads the time of the step.
  const float was = tuniversal;
  for (const float t : {0.0f, 2.0f, 0.0f}) {
    tuniversal = t;
    UpdateAllANI(t);
    ExpectVectorNear(Run(s, Vector(1, 1, 0)).acceleration, Vector(0, -t, -0.5f));
  }
  tuniversal = was;
}

TEST_F(Spline, EditingPointsInSubObjectMode) {
  Daemon* s = Make(kSpline);
  auto enabled = [&](int id) {
    s->SetParameterBlock();
    for (auto& i : s->descriptor->param_block->items)
      if (i->id == id) return i->enabled;
    return false;
  };
  EXPECT_FALSE(enabled(113));
  Set<int32_t>(s, 101, 0);
  EXPECT_TRUE(enabled(113));
  EXPECT_EQ(s->subsel_mode, 1);
  // The index cycles over the inner points.
  Set<int32_t>(s, 112, 0);
  EXPECT_EQ(Get<int32_t>(s, 112), 3);
  Set<int32_t>(s, 112, 4);
  EXPECT_EQ(Get<int32_t>(s, 112), 1);
  // Moving point 1 re-extrapolates point 0; the whole daemon does not move.
  EXPECT_TRUE(s->Move(Vector(1, 0, 0)));
  ExpectVectorNear(s->position, Vector());
  std::vector<Vector> p = Locals(s);
  ExpectVectorNear(p[1], Vector(1, 2, 0));
  ExpectVectorNear(p[0], Vector(2, 3, 0));
  ExpectVectorNear(p[4], Vector(0, -1, 0));
  // Inserting after the last inner point, then deleting down to four.
  Set<int32_t>(s, 112, 3);
  Set<int32_t>(s, 353, 0);
  EXPECT_EQ(s->GetSubSize(), 6);
  EXPECT_EQ(Get<int32_t>(s, 112), 4);
  p = Locals(s);
  ExpectVectorNear(p[4], Vector(0, -0.5f, 0));
  ExpectVectorNear(p[5], Vector(0, -1, 0));
  int32_t zero = 0;
  EXPECT_TRUE(s->descriptor->param_callback(354, &zero, s));
  EXPECT_EQ(Get<int32_t>(s, 112), 3);
  Set<int32_t>(s, 112, 1);
  EXPECT_TRUE(s->descriptor->param_callback(354, &zero, s));
  EXPECT_EQ(s->GetSubSize(), 4);
  EXPECT_EQ(Get<int32_t>(s, 112), 2);  // deleting point 1 makes the last inner point current
  EXPECT_FALSE(s->descriptor->param_callback(354, &zero, s));
  EXPECT_EQ(s->GetSubSize(), 4);
  // Four points still make a curve.
  EXPECT_GT(Run(s, Vector(3, 1, 0)).acceleration.Modulo(), 0.0f);
  // Picking a point in a viewport makes it current.
  unsigned name = 1;
  s->ProcSelBuffer(&name, 1);
  EXPECT_EQ(Get<int32_t>(s, 112), 1);
}

class PickOne : public cv::HostServices {
 public:
  Nodo* OpenSelectNodoWindow(HWND, Nodo*, int) override { return pick; }
  Nodo* pick = nullptr;
};

// A spline whose first inner point is linked to an object at (5, 5, 5),
// pushing towards the curve only.
class LinkedSpline : public Spline {
 protected:
  void SetUp() override {
    Spline::SetUp();
    previous_ = cv::SetHostServices(&host_);
    target_ = ListedTriangle("Target");
    Place(target_, Vector(5, 5, 5));
    spline_ = Make(kSpline);
    Set<int32_t>(spline_, 101, 0);
    Set<int32_t>(spline_, 112, 1);
    host_.pick = target_;
    Set<int32_t>(spline_, 1012, 0);
    SetAll(spline_, 115, 0.0f);
    SetAll(spline_, 114, 1.0f);
  }
  void TearDown() override {
    cv::SetHostServices(previous_);
    Spline::TearDown();
  }
  PickOne host_;
  cv::HostServices* previous_ = nullptr;
  Body* target_ = nullptr;
  Daemon* spline_ = nullptr;
};

TEST_F(LinkedSpline, LinkedPointsFollowTheirNodeAcrossARecord) {
  Daemon* s = spline_;
  // The curve now starts at the linked node; the end beyond it follows.
  ExpectVectorNear(Run(s, Vector(5, 9, 5)).acceleration, Vector(0, -1, 0));
  const std::vector<uint8_t> saved = file_->Save(s);
  Daemon* loaded = Make(kSpline);
  file_->Load(saved, loaded, kWorkspaceVersion);
  ExpectVectorNear(Run(loaded, Vector(5, 9, 5)).acceleration, Vector(0, -1, 0));
  EXPECT_EQ(file_->Save(loaded), saved);
  // A name no node has any more: the point follows the daemon again.
  std::snprintf(target_->name, sizeof target_->name, "%s", "Renamed");
  Daemon* orphan = Make(kSpline);
  file_->Load(saved, orphan, kWorkspaceVersion);
  Set<int32_t>(orphan, 101, 0);
  orphan->Move(Vector());
  EXPECT_LT(file_->Save(orphan).size(), saved.size());
}

// A point whose linked node is deleted keeps its place and follows the
// daemon: the curve still pushes where it did, and the record names no node.
TEST_F(LinkedSpline, APointForgetsItsDeletedNodeAndStaysWhereItWas) {
  const size_t linked_size = file_->Save(spline_).size();
  DeleteNodo(target_, false);
  spline_->UpdateLink();
  ExpectVectorNear(Run(spline_, Vector(5, 9, 5)).acceleration, Vector(0, -1, 0));
  EXPECT_EQ(file_->Save(spline_).size(), linked_size - 256);
  ExpectVectorNear(Locals(spline_)[1], Vector(5, 5, 5));
}

TEST_F(Spline, RecordRoundTripsCloneCopiesAndOldScenesHaveNoCurves) {
  Daemon* s = Make(kSpline);
  Place(s, Vector(1, 0, 0), Vector(0, 0, 30));
  Set<int32_t>(s, 109, 1);
  SetAll(s, 113, 0.5f);
  Set<int32_t>(s, 353, 0);
  const std::vector<uint8_t> saved = file_->Save(s);
  Daemon* loaded = Make(kSpline);
  file_->Load(saved, loaded, kWorkspaceVersion);
  EXPECT_EQ(loaded->GetSubSize(), 6);
  EXPECT_EQ(file_->Save(loaded), saved);
  ExpectVectorNear(Run(loaded, Vector(3, 2, 1)).force, Run(s, Vector(3, 2, 1)).force);

  auto* copy = static_cast<Daemon*>(s->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetSubSize(), 6);
  ExpectVectorNear(Run(copy, Vector(3, 2, 1)).force, Run(s, Vector(3, 2, 1)).force);

  // Version 19: the points without their animated records.
  Daemon* old = Make(kSpline);
  cv::ByteWriter w;
  PutOldBase(w, old, 19);
  w.PutI32(1);
  w.PutI32(4);  // affect
  w.PutI32(4);  // points
  for (int i = 0; i < 4; ++i) {
    const Vector local(0, static_cast<float>(3 - i), 0);
    PutVec(w, local);
    PutVec(w, local);
    for (float v : {1.0f, 0.0f, 0.0f, 1.0f}) w.PutF32(v);
    w.PutU8(0);
  }
  file_->Load(w.bytes(), old, 19);
  EXPECT_EQ(old->GetSubSize(), 4);
  ExpectVectorNear(Run(old, Vector(0, 1.5f, 0)).acceleration, Vector(0, -1, 0));
  // A record of fewer than four points gets a new spline's points.
  Daemon* repaired = Make(kSpline);
  cv::ByteWriter few;
  PutOldBase(few, repaired, 19);
  few.PutI32(1);
  few.PutI32(4);
  few.PutI32(2);
  for (int i = 0; i < 2; ++i) {
    PutVec(few, Vector());
    PutVec(few, Vector());
    for (float v : {1.0f, 0.0f, 0.0f, 1.0f}) few.PutF32(v);
    few.PutU8(0);
  }
  file_->Load(few.bytes(), repaired, 19);
  EXPECT_EQ(repaired->GetSubSize(), 5);
  EXPECT_TRUE(Finite(Run(repaired, Vector(1, 1, 1)).acceleration));
}

}  // namespace
}  // namespace daemontest
