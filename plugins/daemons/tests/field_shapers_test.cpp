// Magic, Object field, Surface tension, Tractor, Audio and Ellipsoid force:
// their force laws on single particles, their object and sound pickers, and
// their records.

#include <algorithm>
#include <cstdio>
#include <memory>

#include "record_file.h"
#include "scene/creador.h"
#include "scene/timeline.h"
#include "host/host.h"

namespace daemontest {
namespace {

class PickingHost : public cv::HostServices {
 public:
  Nodo* OpenSelectNodoWindow(HWND, Nodo*, int) override { return pick; }
  STR_File Abre(HWND, char kind) override {
    asked_kind = kind;
    STR_File r;
    r.path = path;
    return r;
  }
  Nodo* pick = nullptr;
  char path[512] = {};
  int asked_kind = 0;
};

class FieldShapers : public DaemonsTest {
 protected:
  void SetUp() override {
    DaemonsTest::SetUp();
    previous_host_ = cv::SetHostServices(&host_);
    file_ = RecordFile::ForTest(folder_);
    tuniversal = 0.0f;
  }
  void TearDown() override {
    tuniversal = 0.0f;
    file_.reset();
    cv::SetHostServices(previous_host_);
    DaemonsTest::TearDown();
  }
  static bool Enabled(Nodo* node, int id) { return ItemEnabled(node, id); }
  // One triangle in the XZ plane with corners (0,0,0), (1,0,0), (0,0,1);
  // in the node list (which then owns it) when records must find it by name.
  Body* Triangle(bool listed = false) {
    Body* b = listed ? new Body() : MakeObject(1.0f, Vector());
    if (listed) b->AttachToList();
    MakeTriangle(b, "Tri");
    return b;
  }
  std::vector<uint8_t> SaveLoadSave(Daemon* first, int class_id) {
    const std::vector<uint8_t> saved = file_->Save(first);
    Daemon* second = Make(class_id);
    file_->Load(saved, second, kWorkspaceVersion);
    EXPECT_EQ(file_->Save(second), saved);
    return saved;
  }
  PickingHost host_;
  cv::HostServices* previous_host_ = nullptr;
  std::unique_ptr<RecordFile> file_;
};

TEST_F(FieldShapers, TractorBlendsItsCornersAndFadesWithDistance) {
  Daemon* t = Make(kTractor);
  EXPECT_EQ(t->scale.x, 2.0f);
  EXPECT_EQ(t->scale.z, 2.0f);
  EXPECT_EQ(t->scale.y, 1.0f);
  for (int i = 0; i < 4; ++i) Set(t, 1014 + i, static_cast<float>(i + 1));
  struct Case {
    const char* what;
    Vector at;
    float push_y;  // acceleration along Y after the call
  } cases[] = {
      {"corner F1", Vector(-1, 0, -1), -1.0f}, {"corner F2", Vector(1, 0, -1), -2.0f},
      {"corner F3", Vector(-1, 0, 1), -3.0f},  {"corner F4 one above", Vector(1, 1, 1), -2.0f},
      {"centre", Vector(0, 0, 0), -2.5f},      {"centre one below", Vector(0, -1, 0), -1.25f},
      {"outside the footprint", Vector(1.01f, 0, 0), 0.0f},
      {"outside, far", Vector(0, 50, -3), 0.0f},
  };
  for (int affect : {4, 1}) {
    Set<int32_t>(t, 101, affect);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const Outcome o = Run(t, c.at);
      ExpectVectorNear(o.acceleration, Vector(0, c.push_y, 0));
      ExpectVectorNear(o.force, Vector());
    }
  }
  // Turned a quarter about X the plane pushes along -Z, its own normal.
  t->rotation = Vector(90, 0, 0);
  t->UpdateStaticMatrix();
  const Outcome turned = Run(t, Vector(0, 0, 0));
  EXPECT_NEAR(turned.acceleration.Modulo(), 2.5f, 1e-5f);
}

TEST_F(FieldShapers, EllipsoidForceStretchesTheForceAlongTheMotion) {
  Daemon* e = Make(kEllipsoidForce);
  const float r2 = std::sqrt(2.0f);
  struct Case {
    const char* what;
    bool clamp;
    Vector velocity;
    Vector after;  // for a force (1, 1, 0)
  } cases[] = {
      {"at rest", true, Vector(), Vector(1, 1, 0)},
      {"slower than 1e-4", true, Vector(0.00005f, 0, 0), Vector(1, 1, 0)},
      {"speed 1", true, Vector(1, 0, 0), Vector(2, 1 / r2, 0)},
      {"speed 3 clamped", true, Vector(3, 0, 0), Vector(2, 1 / r2, 0)},
      {"speed 0.5", true, Vector(0.5f, 0, 0), Vector(1.5f, 1 / std::sqrt(1.5f), 0)},
      {"speed 3 unclamped", false, Vector(3, 0, 0), Vector(4, 0.5f, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Set<uint8_t>(e, 124, c.clamp ? 1 : 0);
    const Outcome o = Run(e, Vector(), c.velocity, Vector(1, 1, 0));
    ExpectVectorNear(o.acceleration, c.after);
  }
  // Equal speeds and a zero gain leave the force as it was, with no NaN.
  Set<uint8_t>(e, 124, 1);
  Set(e, 126, 0.0f);
  ExpectVectorNear(Run(e, Vector(), Vector(1, 0, 0), Vector(1, 1, 0)).acceleration, Vector(1, 1, 0));
  Set(e, 126, 1.0f);
  Set(e, 127, 0.0f);
  Set(e, 125, 0.0f);
  ExpectVectorNear(Run(e, Vector(), Vector(1, 0, 0), Vector(1, 1, 0)).acceleration, Vector(1, 1, 0));
}

TEST_F(FieldShapers, SurfaceTensionPullsTowardsTheNeighboursCentre) {
  Daemon* d = Make(kSurfaceTension);
  Particula* p = fluid_.CreaParticula(Vector(), Vector());
  Particula* a = fluid_.CreaParticula(Vector(1, 0, 0), Vector());
  Particula* b = fluid_.CreaParticula(Vector(-1, 0, 0), Vector());
  Particula* c = fluid_.CreaParticula(Vector(1, 2, 0), Vector());
  Particula* ring[3] = {a, b, c};
  struct Case {
    const char* what;
    int count;
    bool balanced;
    Vector pull;
  } cases[] = {
      {"isolated", 0, false, Vector()},
      {"between two", 2, false, Vector()},
      {"at the surface", 3, false, Vector(1.0f / 3, 2.0f / 3, 0) * 5.0f},
      {"balanced", 3, true, Vector(1.0f / 3, 2.0f / 3, 0) * (5.0f / 3)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Set<uint8_t>(d, 116, k.balanced ? 1 : 0);
    for (Particula* q = fluid_.First(); q; q = q->next) {
      q->acceleration = Vector();
      q->nc = 0;
      q->neighbours = nullptr;
    }
    p->nc = k.count;
    p->neighbours = ring;
    d->Affect(&fluid_);
    ExpectVectorNear(p->acceleration, k.pull);
    ExpectVectorNear(p->force, Vector());
    p->neighbours = nullptr;
    p->nc = 0;
  }
}

TEST_F(FieldShapers, ObjectFieldPullsTowardsNearbyVerticesOfItsParent) {
  Daemon* d = Make(kObjectField);
  EXPECT_EQ(Run(d, Vector(0.05f, 0, 0)).acceleration.Modulo(), 0.0f);  // no object
  Body* tri = Triangle();
  host_.pick = tri;
  Set<int32_t>(d, 199, 0);
  EXPECT_EQ(d->link, tri);
  Set(d, 168, 0.5f);
  struct Case {
    const char* what;
    float strength;
    Vector at;
    Vector want;
  } cases[] = {
      {"near one vertex", 1.0f, Vector(0.3f, 0, -0.1f), Vector(-0.3f, 0, 0.1f) / std::pow(std::sqrt(0.1f) + 1, 2.0f)},
      {"repelled", -2.0f, Vector(0.3f, 0, -0.1f), Vector(0.6f, 0, -0.2f) / std::pow(std::sqrt(0.1f) + 1, 2.0f)},
      {"on a vertex: only the others", 1.0f, Vector(1, 0, 0), Vector()},
      {"near a face, far from every vertex", 1.0f, Vector(0.5f, 0.01f, 0.5f), Vector()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Set(d, 167, c.strength);
    ExpectVectorNear(Run(d, c.at).acceleration, c.want);
  }
  Set<int32_t>(d, 101, 1);
  Set(d, 167, 1.0f);
  const Outcome v = Run(d, Vector(0.3f, 0, -0.1f));
  EXPECT_EQ(v.acceleration.Modulo(), 0.0f);
  EXPECT_GT(v.force.Modulo(), 0.0f);
  // No copy of its own; a record keeps the object as the node's parent.
  EXPECT_EQ(d->Clone(), nullptr);
  SaveLoadSave(d, kObjectField);
}

TEST_F(FieldShapers, MagicAimsEachParticleAtAPointOfTheObject) {
  Daemon* m = Make(kMagic);
  auto* e = new Creador();
  e->AttachToList();
  Particula* p = e->fluid->CreaParticula(Vector(0.25f, 1, 0.25f), Vector());
  e->AddRefNode(m);
  ASSERT_EQ(e->fluid->ChannelCount(), 1);
  // No object: no effect and its items are off.
  m->Affect(e->fluid);
  EXPECT_EQ(p->acceleration.Modulo(), 0.0f);
  for (int id : {216, 130, 1395}) EXPECT_FALSE(Enabled(m, id)) << id;

  Body* tri = Triangle(true);
  host_.pick = tri;
  Set<int32_t>(m, 199, 0);
  for (int id : {216, 130, 1395}) EXPECT_TRUE(Enabled(m, id)) << id;
  ASSERT_NE(p->data[0], nullptr);  // a target for every particle on choosing

  // Nearest: straight down onto the face, with constant strength.
  Set(m, 216, 3.0f);
  Set<uint8_t>(m, 130, 1);
  Set<uint8_t>(m, 1395, 0);
  for (float height : {1.0f, 7.0f}) {
    p->position = Vector(0.25f, height, 0.25f);
    p->acceleration = Vector();
    m->Affect(e->fluid);
    ExpectVectorNear(p->acceleration, Vector(0, -3, 0));
  }
  // Random: the face stays, the point moves within it every step.
  Set<uint8_t>(m, 130, 0);
  Set<uint8_t>(m, 1395, 1);
  Set<int32_t>(m, 101, 1);
  p->position = Vector(0, 2, 0);
  Vector first;
  for (int step = 0; step < 3; ++step) {
    p->force = Vector();
    m->Affect(e->fluid);
    EXPECT_NEAR(p->force.Modulo(), 3.0f, 1e-5f);
    // The aim lies on the triangle: x, z >= 0 and x + z <= 1 at height 0.
    const Vector aim = p->position + p->force * (2.0f / -p->force.y);
    EXPECT_GE(aim.x, -1e-5f);
    EXPECT_GE(aim.z, -1e-5f);
    EXPECT_LE(aim.x + aim.z, 1.0f + 1e-5f);
    if (step == 0) first = p->force;
  }
  EXPECT_GT((p->force - first).Modulo(), 0.0f);
  // A stored face equal to the face count aims at the last face.
  const float past_end[3] = {0.0f, 0.0f, 1.0f};
  std::memcpy(p->data[0], past_end, sizeof past_end);
  p->force = Vector();
  m->Affect(e->fluid);
  EXPECT_TRUE(Finite(p->force));
  EXPECT_NEAR(p->force.Modulo(), 3.0f, 1e-5f);

  // A record names the object; a fresh node finds it again by name.
  const std::vector<uint8_t> saved = SaveLoadSave(m, kMagic);
  const size_t tail = 4 + 4 + 4 + 1 + 256 + 29;
  ASSERT_GT(saved.size(), tail);
  cv::ByteReader r(saved.data() + saved.size() - tail, tail);
  float f = 0;
  int32_t i = 0;
  uint8_t flags[5] = {};
  r.GetF32(f);
  EXPECT_EQ(f, 3.0f);
  r.GetI32(i);
  EXPECT_EQ(i, 1);
  r.GetBytes(flags, 5);
  EXPECT_EQ(flags[0], 1);  // random
  EXPECT_EQ(flags[1], 0);  // nearest
  EXPECT_EQ(flags[2], 0);
  EXPECT_EQ(flags[3], 0);
  EXPECT_EQ(flags[4], 1);  // an object follows
  char name[256];
  r.GetText(name, 256);
  EXPECT_STREQ(name, "Tri");
  EXPECT_TRUE(r.ok());
  // An object that is deleted is let go of at once.
  Body* other = Triangle(true);
  host_.pick = other;
  Set<int32_t>(m, 199, 0);
  DeleteNodo(other, false);
  EXPECT_FALSE(Enabled(m, 216));
  p->force = Vector();
  m->Affect(e->fluid);
  EXPECT_EQ(p->force.Modulo(), 0.0f);
  host_.pick = tri;
  Set<int32_t>(m, 199, 0);
  // Unlinking frees the daemon's channel.
  e->DelRefNode(m);
  EXPECT_EQ(e->fluid->ChannelCount(), 0);
  // The clone keeps the object but not "Nearest".
  Set<uint8_t>(m, 130, 1);
  Nodo* copy = m->Clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Get<uint8_t>(copy, 130), 0);
  EXPECT_EQ(Get<float>(copy, 216), 3.0f);
  EXPECT_TRUE(Enabled(copy, 216));
}

// A 16-bit mono PCM WAVE file of the given samples at 4 samples a second.
void WriteWave(const char* path, std::initializer_list<int16_t> samples) {
  cv::ByteWriter w;
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  w.PutBytes("RIFF", 4);
  w.PutU32(36 + data);
  w.PutBytes("WAVEfmt ", 8);
  w.PutU32(16);
  w.PutU16(1);
  w.PutU16(1);
  w.PutU32(4);
  w.PutU32(8);
  w.PutU16(2);
  w.PutU16(16);
  w.PutBytes("data", 4);
  w.PutU32(data);
  for (int16_t s : samples) w.PutI16(s);
  std::FILE* f = std::fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(w.bytes().data(), 1, w.bytes().size(), f);
  std::fclose(f);
}

TEST_F(FieldShapers, AudioPushesSidewaysWhileTheSampleReachesTheThreshold) {
  Daemon* a = Make(kAudio);
  EXPECT_EQ(Run(a, Vector(), Vector(1, 0, 0)).acceleration.Modulo(), 0.0f);  // no sound
  EXPECT_FALSE(Enabled(a, 1016));
  EXPECT_FALSE(Enabled(a, 454));
  const std::string path = (folder_ / "beat.wav").string();
  WriteWave(path.c_str(), {1000, 999, -500, 0});
  std::snprintf(host_.path, sizeof host_.path, "%s", path.c_str());
  // A click on the picker passes no value: the file is asked for.
  EXPECT_TRUE(a->descriptor->param_callback(1014, nullptr, a));
  EXPECT_EQ(host_.asked_kind, 23);
  EXPECT_TRUE(Enabled(a, 1016));
  Set(a, 1016, 1000.0f);
  Set(a, 453, 0.5f);
  struct Case {
    const char* what;
    float time;
    Vector velocity;
    Vector push;
  } cases[] = {
      {"equal to the threshold", 0.0f, Vector(1, 0, 0), Vector(0, 0, -500)},
      {"the sound loops", 1.0f, Vector(0, 0, 2), Vector(500, 0, 0)},
      {"just below", 0.25f, Vector(1, 0, 0), Vector()},
      {"moving straight up", 0.0f, Vector(0, 3, 0), Vector()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tuniversal = c.time;
    ExpectVectorNear(Run(a, Vector(), c.velocity).acceleration, c.push, 1e-2f);
  }
  // A negative sample above a negative threshold pushes the other way,
  // into the extra velocity with "Velocity".
  Set(a, 1016, -600.0f);
  Set<int32_t>(a, 101, 1);
  tuniversal = 0.5f;
  const Outcome o = Run(a, Vector(), Vector(1, 0, 0));
  ExpectVectorNear(o.force, Vector(0, 0, 250), 1e-2f);
  ExpectVectorNear(o.acceleration, Vector());

  // The record: affect, strength, threshold, oversampling, a loaded flag;
  // the sound's file follows it in a chunk of its own.
  Set<int32_t>(a, 454, 3);
  std::vector<uint8_t> bytes = file_->Save(a);
  const uint8_t chunk[4] = {0xC1, 0xDA, 0xBA, 0xFA};
  const auto at = std::find_end(bytes.begin(), bytes.end(), chunk, chunk + 4);
  ASSERT_NE(at, bytes.end());
  ASSERT_GE(at - bytes.begin(), 17);
  cv::ByteReader r(&*at - 17, 17);
  int32_t i = 0;
  float f = 0;
  uint8_t loaded = 0;
  r.GetI32(i);
  EXPECT_EQ(i, 1);
  r.GetF32(f);
  EXPECT_EQ(f, 0.5f);
  r.GetF32(f);
  EXPECT_EQ(f, -600.0f);
  r.GetI32(i);
  EXPECT_EQ(i, 3);
  r.GetU8(loaded);
  EXPECT_EQ(loaded, 1);
  // Loading into the same node reloads its sound; a clone keeps only the
  // affect choice.
  file_->Load(bytes, a, kWorkspaceVersion);
  EXPECT_TRUE(Enabled(a, 1016));
  EXPECT_EQ(Get<float>(a, 1016), -600.0f);
  EXPECT_EQ(file_->Save(a), bytes);
  Nodo* copy = a->Clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Get<int32_t>(copy, 101), 1);
  EXPECT_EQ(Get<float>(copy, 453), 1.0f);
  EXPECT_FALSE(Enabled(copy, 1016));
}

TEST_F(FieldShapers, RecordsLoadBackByteForByte) {
  Daemon* t = Make(kTractor);
  for (int i = 0; i < 4; ++i) Set(t, 1014 + i, 0.5f * static_cast<float>(i) - 1.0f);
  std::vector<uint8_t> bytes = SaveLoadSave(t, kTractor);
  // Four corners and their four animated records, then the affect and the
  // three axes in a chunk of their own.
  Set<int32_t>(t, 101, 1);
  bytes = SaveLoadSave(t, kTractor);
  const size_t tractor_tail = 4 + 16 + 4 * 29 + 8 + 4 + 36;
  cv::ByteReader r(bytes.data() + bytes.size() - tractor_tail, tractor_tail);
  int32_t version = 0;
  r.GetI32(version);
  EXPECT_EQ(version, 1);
  for (float want : {-1.0f, -0.5f, 0.0f, 0.5f}) {
    float f = 0;
    r.GetF32(f);
    EXPECT_EQ(f, want);
  }
  r.Skip(4 * 29);
  uint32_t chunk = 0, length = 0;
  int32_t affect = 0;
  r.GetU32(chunk);
  r.GetU32(length);
  r.GetI32(affect);
  EXPECT_EQ(chunk, 0xFABADAD7u);
  EXPECT_EQ(length, 40u);
  EXPECT_EQ(affect, 1);
  for (float want : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}) {
    float f = -1;
    r.GetF32(f);
    EXPECT_EQ(f, want);
  }
  EXPECT_TRUE(r.ok());
  Nodo* copy = t->Clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Get<float>(copy, 1017), 0.5f);

  Daemon* e = Make(kEllipsoidForce);
  Set(e, 111, 0.5f);
  Set(e, 126, 4.0f);
  Set(e, 127, 0.25f);
  Set(e, 125, 8.0f);
  Set<uint8_t>(e, 124, 0);
  bytes = SaveLoadSave(e, kEllipsoidForce);
  const uint8_t ellipsoid_tail[] = {1, 0, 0, 0,  0, 0, 0, 0x3f, 0, 0, 0x80, 0x40,
                                    0, 0, 0x80, 0x3e, 0, 0, 0, 0x41, 0};
  ASSERT_GT(bytes.size(), sizeof ellipsoid_tail);
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - sizeof ellipsoid_tail, bytes.end()),
            std::vector<uint8_t>(std::begin(ellipsoid_tail), std::end(ellipsoid_tail)));
  Nodo* ecopy = e->Clone();
  ASSERT_NE(ecopy, nullptr);
  EXPECT_EQ(Get<float>(ecopy, 125), 8.0f);

  Daemon* s = Make(kSurfaceTension);
  Set(s, 167, 2.0f);
  Set<uint8_t>(s, 116, 1);
  bytes = SaveLoadSave(s, kSurfaceTension);
  const size_t tension_tail = 4 + 4 + 1 + 29;
  cv::ByteReader rs(bytes.data() + bytes.size() - tension_tail, tension_tail);
  float strength = 0;
  uint8_t balanced = 0;
  rs.GetI32(version);
  rs.GetF32(strength);
  rs.GetU8(balanced);
  EXPECT_EQ(strength, 2.0f);
  EXPECT_EQ(balanced, 1);
  EXPECT_EQ(s->Clone(), nullptr);
}

}  // namespace
}  // namespace daemontest
