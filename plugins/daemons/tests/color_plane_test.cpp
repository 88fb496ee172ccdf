// Color plane: the grid it samples from the particles near it, the ranges,
// smoothing, colours and iso-lines it derives, and its record.

#include <memory>

#include "daemons_test_util.h"
#include "record_file.h"
#include "scene/creador.h"

namespace daemontest {
namespace {


// The grid part at the end of a plane's record.
struct PlaneTail {
  int32_t nx = 0, nz = 0, segments = 0;
  std::vector<float> values;
  std::vector<Vector> colours;
  std::vector<int16_t> counts;
  std::vector<Vector> points;
  std::vector<Vector> segment_colours;
  float sampling = 0;
  int32_t colour_map = -1;
};

Vector GetVec(cv::ByteReader& r) {
  Vector v;
  r.GetF32(v.x);
  r.GetF32(v.y);
  r.GetF32(v.z);
  return v;
}

PlaneTail ParseTail(std::vector<uint8_t> bytes, int nx, int nz) {
  PlaneTail t;
  // The colour map follows the record in a chunk of its own: its id, its
  // length (4) and the value.
  if (bytes.size() < 12) return t;
  cv::ByteReader settings(bytes.data() + bytes.size() - 12, 12);
  uint32_t id = 0, length = 0;
  settings.GetU32(id);
  settings.GetU32(length);
  settings.GetI32(t.colour_map);
  EXPECT_EQ(id, 0xFABADAD7u);
  EXPECT_EQ(length, 4u);
  bytes.resize(bytes.size() - 12);
  const size_t grid = 18u * nx * nz;
  for (int32_t sc = 0; sc < 100000; ++sc) {
    const size_t tail = 4 + 36u * sc + grid + 8;
    if (tail > bytes.size()) break;
    cv::ByteReader head(bytes.data() + bytes.size() - tail, 8);
    int32_t count = -1, levels = 0;
    head.GetI32(count);
    head.GetI32(levels);
    if (count != sc) continue;
    cv::ByteReader r(bytes.data() + bytes.size() - tail - 21, tail + 21);
    r.GetI32(t.nx);
    r.GetI32(t.nz);
    if (t.nx != nx || t.nz != nz) continue;
    GetVec(r);
    uint8_t iso = 0;
    r.GetU8(iso);
    r.GetI32(t.segments);
    r.GetI32(levels);
    for (int i = 0; i < nx * nz; ++i) {
      float v = 0;
      int16_t c = 0;
      r.GetF32(v);
      t.values.push_back(v);
      t.colours.push_back(GetVec(r));
      r.GetI16(c);
      t.counts.push_back(c);
    }
    for (int i = 0; i < 2 * sc; ++i) t.points.push_back(GetVec(r));
    for (int i = 0; i < sc; ++i) t.segment_colours.push_back(GetVec(r));
    r.GetF32(t.sampling);
    EXPECT_TRUE(r.ok());
    return t;
  }
  ADD_FAILURE() << "no grid of " << nx << " x " << nz;
  return t;
}

class ColorPlane : public DaemonsTest {
 protected:
  void SetUp() override {
    DaemonsTest::SetUp();
    file_ = RecordFile::ForTest(folder_);
  }
  void TearDown() override {
    file_.reset();
    fluid_.RemoveALLParticles();
    DaemonsTest::TearDown();
  }
  Particula* Add(Fluido& fluid, Vector position, float pressure) {
    Particula* p = fluid.CreaParticula(position, Vector());
    p->pressure = pressure;
    return p;
  }
  // Grid point (c, r) of a plane of scale 1 at the origin, in world units.
  static Vector Point(int c, int r, int nx, int nz) {
    return Vector(static_cast<float>(c) / (nx - 1) - 0.5f, 0.0f, static_cast<float>(r) / (nz - 1) - 0.5f);
  }
  std::unique_ptr<RecordFile> file_;
};

TEST_F(ColorPlane, EmptyPlaneTakesTheMinimumAndIsAllBlueOrBlack) {
  Daemon* plane = Make(kColorPlane);
  EXPECT_EQ(plane->daemon_flags, 1u);
  Add(fluid_, Vector(0, 0.5f, 0), 7.0f);  // beyond the sampling distance 0.2
  plane->Affect(&fluid_);
  EXPECT_EQ(Get<float>(plane, 171), 0.0f);
  EXPECT_EQ(Get<float>(plane, 175), 0.0f);
  PlaneTail t = ParseTail(file_->Save(plane), 20, 20);
  for (const Vector& c : t.colours) ExpectVectorNear(c, Vector(0, 0, 1));
  Set<int32_t>(plane, 141, 1);
  plane->Affect(&fluid_);
  t = ParseTail(file_->Save(plane), 20, 20);
  for (const Vector& c : t.colours) ExpectVectorNear(c, Vector(0, 0, 0));
  EXPECT_FLOAT_EQ(t.sampling, 0.2f);
  EXPECT_EQ(t.colour_map, 1);
}

TEST_F(ColorPlane, GridPointsAverageTheirParticlesAndTheRangeFollows) {
  Daemon* plane = Make(kColorPlane);
  // Two particles on one point (one a little off the plane and the point),
  // one on another point.
  Add(fluid_, Point(5, 7, 20, 20) + Vector(0.01f, 0.15f, -0.01f), 4.0f);
  Add(fluid_, Point(5, 7, 20, 20), 6.0f);
  Add(fluid_, Point(10, 10, 20, 20), 2.0f);
  // The last column and the last row never receive particles.
  Add(fluid_, Point(19, 3, 20, 20), 100.0f);
  Add(fluid_, Point(3, 19, 20, 20), 100.0f);
  plane->Affect(&fluid_);
  EXPECT_FLOAT_EQ(Get<float>(plane, 171), 5.0f);
  EXPECT_FLOAT_EQ(Get<float>(plane, 175), 0.0f);
  const PlaneTail t = ParseTail(file_->Save(plane), 20, 20);
  EXPECT_EQ(t.counts[5 + 7 * 20], 2);
  EXPECT_EQ(t.counts[10 + 10 * 20], 1);
  EXPECT_EQ(t.counts[19 + 3 * 20], 0);
  EXPECT_EQ(t.counts[3 + 19 * 20], 0);
  // Smoothed and stretched back over [0, 5]: the peak is red, the far
  // corner blue.
  EXPECT_FLOAT_EQ(t.values[5 + 7 * 20], 5.0f);
  ExpectVectorNear(t.colours[5 + 7 * 20], Vector(1, 0, 0));
  EXPECT_FLOAT_EQ(t.values[0], 0.0f);
  ExpectVectorNear(t.colours[0], Vector(0, 0, 1));

  // Without auto ranges the user's range holds.
  Set<uint8_t>(plane, 1414, 0);
  Set(plane, 171, 10.0f);
  plane->Affect(&fluid_);
  EXPECT_FLOAT_EQ(Get<float>(plane, 171), 10.0f);
}

TEST_F(ColorPlane, TwoEmittersFillOneGridAndFinishAfterTheSecond) {
  Daemon* plane = Make(kColorPlane);
  auto* first = new Creador();
  auto* second = new Creador();
  first->AttachToList();
  second->AttachToList();
  first->AddRefNode(plane);
  second->AddRefNode(plane);
  plane->CalculaDependientes();
  Add(*first->fluid, Point(4, 4, 20, 20), 3.0f);
  Add(*second->fluid, Point(8, 8, 20, 20), 9.0f);
  plane->Affect(first->fluid);
  EXPECT_FLOAT_EQ(Get<float>(plane, 171), 0.0f);  // not finished yet
  plane->Affect(second->fluid);
  EXPECT_FLOAT_EQ(Get<float>(plane, 171), 9.0f);
  const PlaneTail t = ParseTail(file_->Save(plane), 20, 20);
  EXPECT_EQ(t.counts[4 + 4 * 20], 1);
  EXPECT_EQ(t.counts[8 + 8 * 20], 1);
  // "Visualize" samples every linked fluid at once.
  Set<int32_t>(plane, 103, 13);
  EXPECT_FLOAT_EQ(Get<float>(plane, 171), 300.0f);  // the fluid's temperature
}

TEST_F(ColorPlane, ScaleKeepsYAtOneAndTheSizeSetsTheGrid) {
  Daemon* plane = Make(kColorPlane);
  plane->Scale(Vector(1, 3, 1));
  EXPECT_FLOAT_EQ(plane->scale.y, 1.0f);
  Place(plane, Vector(), Vector(), Vector(2, 1, 1));
  plane->CalculaDependientes();
  Set(plane, 176, 0.25f);  // 8 x 4
  plane->Affect(&fluid_);
  ParseTail(file_->Save(plane), 8, 4);
  // A cell larger than the plane still leaves a grid of two points a side.
  Set(plane, 176, 5.0f);
  Add(fluid_, Vector(-0.9f, 0, -0.4f), 1.0f);
  plane->Affect(&fluid_);
  const PlaneTail t = ParseTail(file_->Save(plane), 2, 2);
  for (float v : t.values) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(ColorPlane, IsoLinesCrossTheCellsAtTheirLevels) {
  Daemon* plane = Make(kColorPlane);
  Set(plane, 176, 0.5f);  // 2 x 2
  Set<uint8_t>(plane, 1414, 0);
  Set(plane, 171, 1.0f);
  // Values 0 on row 0 and 1 on row 1, written into the record.
  std::vector<uint8_t> bytes = file_->Save(plane);
  const size_t grid = bytes.size() - 12 - 4 - 18 * 4;
  for (int i : {2, 3}) {
    const float one = 1.0f;
    std::memcpy(&bytes[grid + 18 * i], &one, 4);
  }
  Daemon* loaded = Make(kColorPlane);
  file_->Load(bytes, loaded, kWorkspaceVersion);
  Set<uint8_t>(loaded, 1019, 1);
  Set<int32_t>(loaded, 177, 3);  // one inner level, 0.5
  PlaneTail t = ParseTail(file_->Save(loaded), 2, 2);
  ASSERT_EQ(t.segments, 1);
  ExpectVectorNear(t.points[0], Vector(-0.5f, 0, 0));
  ExpectVectorNear(t.points[1], Vector(0.5f, 0, 0));
  ExpectVectorNear(t.segment_colours[0], Vector(0, 1, 0));
  // A level through two corners gives one segment along the row.
  Set<int32_t>(loaded, 177, 2);
  t = ParseTail(file_->Save(loaded), 2, 2);
  EXPECT_EQ(t.segments, 0);
}

TEST_F(ColorPlane, CloneCopiesTheGridButNotTheLines) {
  Daemon* plane = Make(kColorPlane);
  Set(plane, 176, 0.1f);  // 10 x 10
  Set(plane, 122, 0.4f);
  Set<int32_t>(plane, 141, 2);
  Set<uint8_t>(plane, 1019, 1);
  Add(fluid_, Point(3, 3, 10, 10), 8.0f);
  plane->Affect(&fluid_);
  auto* copy = static_cast<Daemon*>(plane->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_FLOAT_EQ(Get<float>(copy, 122), 0.4f);
  EXPECT_FLOAT_EQ(Get<float>(copy, 171), 8.0f);
  EXPECT_EQ(Get<int32_t>(copy, 141), 0);
  EXPECT_FALSE(Get<bool>(copy, 1019));
  const PlaneTail a = ParseTail(file_->Save(plane), 10, 10);
  const PlaneTail b = ParseTail(file_->Save(copy), 10, 10);
  EXPECT_EQ(a.values, b.values);
  EXPECT_EQ(a.counts, b.counts);
  EXPECT_GT(a.segments, 0);
  EXPECT_EQ(b.segments, 0);
}

TEST_F(ColorPlane, RecordRoundTripsAndOldScenesKeepTheSamplingDistance) {
  Daemon* plane = Make(kColorPlane);
  Place(plane, Vector(1, 2, 3), Vector(0, 45, 0), Vector(2, 1, 1));
  plane->CalculaDependientes();
  Set(plane, 122, 0.5f);
  Set<int32_t>(plane, 103, 12);
  Set(plane, 170, 2.0f);
  Add(fluid_, Vector(1, 2, 3), 1.0f)->velocity = Vector(3, 4, 0);
  plane->Affect(&fluid_);
  const std::vector<uint8_t> saved = file_->Save(plane);
  Daemon* loaded = Make(kColorPlane);
  file_->Load(saved, loaded, kWorkspaceVersion);
  EXPECT_EQ(file_->Save(loaded), saved);
  EXPECT_FLOAT_EQ(Get<float>(loaded, 171), 5.0f);

  // Version 29: an older node record, and no sampling distance at the end.
  const size_t class_part = 51 + 18 * 40 * 20;
  Daemon* older = Make(kColorPlane);
  cv::ByteWriter w;
  PutOldBase(w, older, 29);
  w.PutI32(1);
  // Before the sampling distance and the chunk of the colour map.
  w.PutBytes(saved.data() + saved.size() - 12 - class_part - 4, class_part);
  file_->Load(w.bytes(), older, 29);
  EXPECT_FLOAT_EQ(Get<float>(older, 122), 0.2f);
  EXPECT_FLOAT_EQ(Get<float>(older, 170), 2.0f);
}

}  // namespace
}  // namespace daemontest
