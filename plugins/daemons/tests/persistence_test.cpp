// The daemon records in the scene file: save -> load -> save gives the same
// bytes for every class, the class fields stand in their fixed order after
// the base record, and older scene files load with the defaults of the
// fields they do not hold.

#include <memory>

#include "daemons_test_util.h"
#include "record_file.h"

namespace daemontest {
namespace {

class DaemonRecords : public DaemonsTest {
 protected:
  void SetUp() override {
    DaemonsTest::SetUp();
    file_ = RecordFile::ForTest(folder_);
  }
  void TearDown() override {
    file_.reset();
    DaemonsTest::TearDown();
  }
  std::vector<uint8_t> SaveBytes(Nodo* node) { return file_->Save(node); }
  void LoadBytes(const std::vector<uint8_t>& payload, Nodo* node, int version) { file_->Load(payload, node, version); }

  std::unique_ptr<RecordFile> file_;
};

// Non-default values for every class, set as the user would.
void Customise(DaemonsTest* t, Daemon* d) {
  (void)t;
  auto set_f = [d](int id, float v) { d->descriptor->param_callback(id, &v, d); };
  auto set_i = [d](int id, int32_t v) { d->descriptor->param_callback(id, &v, d); };
  auto set_b = [d](int id, uint8_t v) { d->descriptor->param_callback(id, &v, d); };
  DaemonsTest::Place(d, Vector(1, 2, 3), Vector(10, 20, 30));
  switch (d->descriptor->class_id) {
    case kGravity: set_f(1003, 3.5f); set_i(101, 1); set_i(455, 2); break;
    case kVortex: set_f(167, -2); set_f(209, 0.7f); set_f(210, 4); set_i(101, 1); set_i(102, 2); set_b(455, 1);
      set_i(123, 3); set_f(114, 0.25f); set_f(5051, 0.5f); set_f(5052, 3.0f); break;
    case kAttractor: set_f(553, 6); set_f(554, -2); set_f(441, 3); set_f(450, 0.2f); set_f(210, 9); set_f(552, 8);
      set_f(551, 2); set_i(102, 3); set_i(101, 1); set_b(455, 1); set_b(555, 1); break;
    case kDragForce: set_f(167, 0.3f); set_b(1015, 1); set_b(455, 1); set_b(110, 0); set_f(450, 2.5f); set_i(123, 2);
      set_f(128, 4); break;
    case kWind: set_f(436, 0.5f); set_f(435, 2); set_f(1003, 3); set_i(101, 1); break;
    case kNoiseField: set_f(450, 4); set_f(453, 1.5f); set_f(451, 0.25f); set_b(455, 1); set_i(101, 1); break;
    case kCoriolis: set_f(1003, 0.75f); set_i(101, 1); break;
    case kLimbo: set_f(463, 2); set_f(464, 3); set_f(465, 0.5f); set_b(235, 1); set_b(236, 1); set_i(101, 1); break;
  }
  // One animated curve, so that an envelope travels with the record.
  d->SetParameterBlock();
  for (auto& item : d->descriptor->param_block->items)
    if (ANIFloat* a = FindANIByItem(d, item->id)) {
      a->Animate(false);
      break;
    }
}

TEST_F(DaemonRecords, SaveLoadSaveGivesTheSameBytesForEveryClass) {
  for (int id : {kVortex, kAttractor, kGravity, kCoriolis, kNoiseField, kDragForce, kLimbo, kWind}) {
    SCOPED_TRACE(id);
    Daemon* first = Make(id);
    Customise(this, first);
    const std::vector<uint8_t> saved = SaveBytes(first);
    Daemon* second = Make(id);
    LoadBytes(saved, second, kWorkspaceVersion);
    const std::vector<uint8_t> again = SaveBytes(second);
    ASSERT_EQ(again.size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i) ASSERT_EQ(again[i], saved[i]) << "byte " << i << " of " << saved.size();
    // The loaded daemon acts as the saved one.
    const Outcome a = Run(first, Vector(0.5f, 0.75f, 1.5f), Vector(1, -1, 2));
    const Outcome b = Run(second, Vector(0.5f, 0.75f, 1.5f), Vector(1, -1, 2));
    ExpectVectorNear(a.acceleration, b.acceleration);
    ExpectVectorNear(a.force, b.force);
    ExpectVectorNear(a.velocity, b.velocity);
  }
}

// The class part at the end of a record: the version, the fields, then the
// animated records (29 bytes each without an envelope).
TEST_F(DaemonRecords, GravityAndAttractorFieldsStandInTheirFixedOrder) {
  Daemon* g = Make(kGravity);
  g->rotation = Vector(0, 90, 0);
  Set(g, 1003, 3.5f);
  Set<int32_t>(g, 101, 1);
  Set<int32_t>(g, 455, 3);
  std::vector<uint8_t> bytes = SaveBytes(g);
  const size_t gravity_tail = 4 + 24 + 29;
  ASSERT_GT(bytes.size(), gravity_tail);
  cv::ByteReader r(bytes.data() + bytes.size() - gravity_tail, gravity_tail);
  int32_t i = 0;
  float f = 0;
  uint8_t u = 0;
  EXPECT_TRUE(r.GetI32(i));
  EXPECT_EQ(i, 1);  // class version
  for (float want : {0.0f, 90.0f, 0.0f}) {
    r.GetF32(f);
    EXPECT_EQ(f, want);
  }
  r.GetI32(i);
  EXPECT_EQ(i, 1);  // affect
  r.GetF32(f);
  EXPECT_EQ(f, 3.5f);  // strength
  r.GetI32(i);
  EXPECT_EQ(i, 3);  // bounded
  r.GetI32(i);
  EXPECT_EQ(i, 1);  // the strength's animated record, holding its own value
  r.GetF32(f);
  EXPECT_EQ(f, 9.8f);
  EXPECT_TRUE(r.ok());

  Daemon* a = Make(kAttractor);
  Set(a, 553, 6.0f);
  Set(a, 551, 2.0f);
  Set(a, 554, -2.0f);
  Set(a, 552, 8.0f);
  Set(a, 441, 3.0f);
  Set(a, 450, 0.2f);
  Set(a, 210, 9.0f);
  Set<int32_t>(a, 102, 3);
  Set<uint8_t>(a, 555, 1);
  bytes = SaveBytes(a);
  const size_t attractor_tail = 4 + 7 * 4 + 2 * 4 + 2 + 7 * 29;
  cv::ByteReader ra(bytes.data() + bytes.size() - attractor_tail, attractor_tail);
  ra.GetI32(i);
  EXPECT_EQ(i, 2);  // the Attractor's class version
  for (float want : {6.0f, 2.0f, -2.0f, 8.0f, 3.0f, 0.2f, 9.0f}) {
    ra.GetF32(f);
    EXPECT_EQ(f, want);
  }
  ra.GetI32(i);
  EXPECT_EQ(i, 3);
  ra.GetI32(i);
  EXPECT_EQ(i, 4);
  ra.GetU8(u);
  EXPECT_EQ(u, 0);
  ra.GetU8(u);
  EXPECT_EQ(u, 1);
  // Animated records, each holding the value it was made with: internal
  // force, external force, internal radius, external radius, axial
  // strength, planet radius, boundary.
  for (float want : {5.0f, 1.0f, 1.0f, 5.0f, 1.0f, 0.5f, 1.0f}) {
    ra.GetI32(i);
    EXPECT_EQ(i, 1);
    ra.GetF32(f);
    EXPECT_EQ(f, want);
    for (int skip = 0; skip < 3 * 4 + 4 + 1 + 4; ++skip) ra.GetU8(u);
  }
  EXPECT_TRUE(ra.ok());
}

TEST_F(DaemonRecords, OlderScenesKeepTheDefaultsOfLaterFields) {
  // Gravity before version 29: no bound.
  {
    Daemon* g = Make(kGravity);
    cv::ByteWriter w;
    PutOldBase(w, g, 28);
    w.PutI32(1);
    PutVec(w, Vector(0, 0, 45));
    w.PutI32(1);
    w.PutF32(2.5f);
    PutOldAni(w, 2.5f);
    Set<int32_t>(g, 455, 3);
    LoadBytes(w.bytes(), g, 28);
    EXPECT_EQ(Get<int32_t>(g, 455), 3);  // not read, left as it was
    Daemon* fresh = Make(kGravity);
    LoadBytes(w.bytes(), fresh, 28);
    EXPECT_EQ(Get<int32_t>(fresh, 455), 0);
    EXPECT_FLOAT_EQ(Get<float>(fresh, 1003), 2.5f);
    EXPECT_EQ(Get<int32_t>(fresh, 101), 1);
    EXPECT_FLOAT_EQ(fresh->rotation.z, 45.0f);
    EXPECT_STREQ(fresh->name, "Loaded");
  }
  // Vortex up to version 42: no attenuation, no central strength; no bound
  // sup and inf either (files of any version before they followed the record).
  {
    Daemon* v = Make(kVortex);
    Set(v, 5051, 0.3f);
    cv::ByteWriter w;
    PutOldBase(w, v, 42);
    w.PutI32(1);
    for (float x : {2.0f, 0.5f, 3.0f}) w.PutF32(x);
    w.PutI32(1);
    w.PutI32(2);
    w.PutU8(1);
    for (float x : {2.0f, 0.5f, 3.0f}) PutOldAni(w, x);
    LoadBytes(w.bytes(), v, 42);
    EXPECT_FLOAT_EQ(Get<float>(v, 167), 2.0f);
    EXPECT_FLOAT_EQ(Get<float>(v, 210), 3.0f);
    EXPECT_EQ(Get<int32_t>(v, 102), 2);
    EXPECT_TRUE(Get<bool>(v, 455));
    EXPECT_EQ(Get<int32_t>(v, 123), 1);
    EXPECT_FLOAT_EQ(Get<float>(v, 114), 0.0f);
    EXPECT_FLOAT_EQ(Get<float>(v, 5051), 1.0f);
  }
  // Drag Force: attenuation since 43, force limit since 52.
  for (int version : {42, 51}) {
    SCOPED_TRACE(version);
    Daemon* d = Make(kDragForce);
    cv::ByteWriter w;
    PutOldBase(w, d, version);
    w.PutI32(1);
    w.PutF32(0.5f);
    w.PutU8(1);
    w.PutU8(1);
    w.PutF32(4.0f);
    w.PutU8(0);
    if (version > 42) w.PutI32(3);
    PutOldAni(w, 4.0f);
    PutOldAni(w, 0.5f);
    LoadBytes(w.bytes(), d, version);
    EXPECT_FLOAT_EQ(Get<float>(d, 167), 0.5f);
    EXPECT_TRUE(Get<bool>(d, 1015));
    EXPECT_FLOAT_EQ(Get<float>(d, 450), 4.0f);
    EXPECT_FALSE(Get<bool>(d, 110));
    EXPECT_EQ(Get<int32_t>(d, 123), version > 42 ? 3 : 1);
    EXPECT_FLOAT_EQ(Get<float>(d, 128), 0.0f);
  }
  // Wind of version 1: no strength and no record of it.
  {
    Daemon* wind = Make(kWind);
    cv::ByteWriter w;
    PutOldBase(w, wind, 1);
    w.PutI32(1);
    PutVec(w, Vector(0, -1, 0));
    w.PutF32(2.0f);
    w.PutF32(0.0f);
    w.PutI32(4);
    PutOldAni(w, 2.0f);
    PutOldAni(w, 0.0f);
    LoadBytes(w.bytes(), wind, 1);
    EXPECT_FLOAT_EQ(Get<float>(wind, 1003), 1.0f);
    EXPECT_FLOAT_EQ(Get<float>(wind, 436), 2.0f);
    ExpectVectorNear(Run(wind, Vector(4, 4, 4)).acceleration, Vector(0, -1, 0));
  }
}

TEST_F(DaemonRecords, LoadedNoiseFieldFollowsItsRadiusAndPosition) {
  Daemon* n = Make(kNoiseField);
  Set(n, 450, 2.0f);
  Set<uint8_t>(n, 455, 1);
  Place(n, Vector(5, 0, 0));
  const std::vector<uint8_t> saved = SaveBytes(n);
  Daemon* loaded = Make(kNoiseField);
  LoadBytes(saved, loaded, kWorkspaceVersion);
  ExpectVectorNear(loaded->world.GetTranslation(), Vector(5, 0, 0));
  // Inside the radius of 2 around (5, 0, 0), outside beyond it.
  EXPECT_GT(Run(loaded, Vector(6.1f, 0.3f, 0.2f)).acceleration.Modulo(), 0.0f);
  ExpectVectorNear(Run(loaded, Vector(7.5f, 0, 0)).acceleration, Vector());
}

}  // namespace
}  // namespace daemontest
