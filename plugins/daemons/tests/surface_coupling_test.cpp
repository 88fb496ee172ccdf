// SF_srf against the process's wave surface: depth and surface point of
// each particle, removal of sunk and stray particles, lift and braking, the
// daemon's own wave and its record.

#include <memory>

#include "fluid/sim_globals.h"
#include "record_file.h"
#include "scene/creador.h"
#include "scene/descriptor.h"
#include "sf2/sf2.h"

namespace daemontest {
namespace {

struct Block {
  double depth;
  int32_t index;
};

class SurfaceCoupling : public DaemonsTest {
 protected:
  void SetUp() override {
    DaemonsTest::SetUp();
    Clear();
    SF_Init();
    file_ = RecordFile::ForTest(folder_);
    SFMalla* s = SF_GetSurface();
    ASSERT_GT(s->vertexCount, 0);
    const DVector mid = s->vertices[s->vertexCount / 2].position;
    inside_ = Vector(static_cast<float>(mid.x), static_cast<float>(mid.y), static_cast<float>(mid.z));
    inct = 1.0f;
  }
  void TearDown() override {
    file_.reset();
    DaemonsTest::TearDown();
    Clear();
  }
  static void Clear() {
    SF_Destroy();
    SF_Reset();
  }
  // An emitter linked to the daemon with one particle at each place.
  Creador* Emitter(Daemon* d, std::initializer_list<Vector> places) {
    auto* e = new Creador();
    e->AttachToList();
    for (const Vector& p : places) e->fluid->CreaParticula(p, Vector());
    e->AddRefNode(d);
    return e;
  }
  static Block Read(const Particula* p) {
    Block b;
    std::memcpy(&b.depth, p->data[0], 8);
    std::memcpy(&b.index, static_cast<const char*>(p->data[0]) + 8, 4);
    return b;
  }
  static int Count(Fluido* f) {
    int n = 0;
    for (Particula* p = f->First(); p; p = p->next) ++n;
    return n;
  }
  static bool Enabled(Nodo* node, int id) { return ItemEnabled(node, id); }
  Vector inside_;
  std::unique_ptr<RecordFile> file_;
};

TEST_F(SurfaceCoupling, LinkingLocatesParticlesAndTheDefaultsRemoveSunkAndStrayOnes) {
  Daemon* d = Make(kSfSurface);
  EXPECT_EQ(d->position.Modulo(), 0.0f);
  Creador* e = Emitter(d, {inside_ + Vector(0, 0.5f, 0), inside_ + Vector(0, -0.2f, 0), Vector(100, 0.5f, 100)});
  ASSERT_EQ(e->fluid->ChannelCount(), 1);
  // New particles are at the head of the list: the last one made comes first.
  Particula* stray = e->fluid->First();
  Particula* sunk = stray->next;
  Particula* above = sunk->next;
  EXPECT_NEAR(Read(above).depth, -0.5, 1e-6);
  EXPECT_GE(Read(above).index, 0);
  EXPECT_NEAR(Read(sunk).depth, 0.2, 1e-6);
  EXPECT_EQ(Read(stray).index, -1);
  d->PreAffect(e->fluid);
  ASSERT_EQ(Count(e->fluid), 1);
  EXPECT_EQ(e->fluid->First(), above);

  // Without removal at the boundary a stray particle keeps its last depth.
  Set<uint8_t>(d, 2, 0);
  above->position = Vector(100, 3, 100);
  d->PreAffect(e->fluid);
  ASSERT_EQ(Count(e->fluid), 1);
  EXPECT_EQ(Read(above).index, -1);
  EXPECT_NEAR(Read(above).depth, -0.5, 1e-6);
  // Unlinking frees the channel.
  e->DelRefNode(d);
  EXPECT_EQ(e->fluid->ChannelCount(), 0);
}

TEST_F(SurfaceCoupling, WaterLiftsAndBrakesAirOnlyBrakes) {
  Daemon* d = Make(kSfSurface);
  Set(d, 1, 100.0f);  // destroy only far below
  Set(d, 131, 2.0f);
  Set(d, 132, 0.5f);
  Set(d, 133, 0.25f);
  Creador* e = Emitter(d, {inside_});
  Particula* p = e->fluid->First();
  struct Case {
    const char* what;
    float height;
    Vector acceleration;
  } cases[] = {
      {"in air", 0.5f, Vector(-2, -1, 0) * 0.5f},
      {"in water", -0.5f, Vector(0, 3, 0) - Vector(2, 1, 0) * 0.25f},
      {"on the surface", 0.0f, Vector(0, 3, 0) - Vector(2, 1, 0) * 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p->position = inside_ + Vector(0, c.height, 0);
    p->velocity = Vector(2, 1, 0);
    p->acceleration = Vector();
    p->force = Vector();
    d->PreAffect(e->fluid);
    ASSERT_EQ(e->fluid->First(), p);
    d->Affect(e->fluid);
    ExpectVectorNear(p->acceleration, c.acceleration);
    ExpectVectorNear(p->force, Vector());
  }
}

TEST_F(SurfaceCoupling, OwnWaveIsRaisedWithinItsMaximumHeight) {
  Daemon* d = Make(kSfSurface);
  for (int id = 135; id <= 138; ++id) EXPECT_FALSE(Enabled(d, id)) << id;
  Set<uint8_t>(d, 134, 1);
  Wave* wave = SF_GetWave(d->name);
  ASSERT_NE(wave, nullptr);
  for (int id = 135; id <= 138; ++id) EXPECT_TRUE(Enabled(d, id)) << id;
  Set(d, 135, 0.2);
  Set(d, 137, 0.5);
  EXPECT_EQ(wave->amplitude, 0.2);
  EXPECT_EQ(Get<double>(d, 137), 0.5);
  Set(d, 1, 100.0f);
  Creador* e = Emitter(d, {inside_ + Vector(0, -0.1f, 0)});
  Particula* p = e->fluid->First();
  p->mass = 1.0f;
  d->PreAffect(e->fluid);
  const int index = Read(p).index;
  ASSERT_GE(index, 0);
  ASSERT_GT(wave->recordCount, index);
  double previous = wave->records[index].height;
  for (int step = 0; step < 40; ++step) {
    p->velocity = Vector(0, 1000, 0);
    d->Affect(e->fluid);
    const double h = wave->records[index].height;
    EXPECT_LE(h - previous, 0.1 + 1e-12);  // half the maximum height a step
    EXPECT_LE(h, 0.2 + 1e-12);
    previous = h;
  }
  EXPECT_NEAR(previous, 0.2, 1e-12);
  for (int step = 0; step < 40; ++step) {
    p->velocity = Vector(0, -1000, 0);
    d->Affect(e->fluid);
    EXPECT_GE(wave->records[index].height, -0.2 - 1e-12);
  }
  EXPECT_NEAR(wave->records[index].height, -0.2, 1e-12);
  // Switched off, the wave goes and its items with it.
  Set<uint8_t>(d, 134, 0);
  EXPECT_EQ(SF_GetWave(d->name), nullptr);
  EXPECT_FALSE(Enabled(d, 135));
  Set(d, 135, 0.3);  // no wave: nothing to change, still accepted
}

TEST_F(SurfaceCoupling, RecordKeepsItsFieldsAndReadsTextureStrengthAfter104) {
  Daemon* d = Make(kSfSurface);
  Set(d, 1, 0.5f);
  Set<uint8_t>(d, 2, 0);
  Set(d, 131, 1.5f);
  Set(d, 132, 0.25f);
  Set(d, 133, 0.75f);
  Set(d, 120, 2.0f);
  const std::vector<uint8_t> saved = file_->Save(d);
  const uint8_t tail[] = {1, 0, 0, 0,    0, 0, 0, 0x3f, 0, 0, 0, 0xc0, 0x3f, 0, 0, 0x80,
                          0x3e, 0, 0, 0x40, 0x3f, 0, 0, 0, 0, 0x40};
  ASSERT_GT(saved.size(), sizeof tail);
  EXPECT_EQ(std::vector<uint8_t>(saved.end() - sizeof tail, saved.end()),
            std::vector<uint8_t>(std::begin(tail), std::end(tail)));
  Daemon* again = Make(kSfSurface);
  file_->Load(saved, again, kWorkspaceVersion);
  EXPECT_EQ(file_->Save(again), saved);

  // A version-104 record ends before the texture strength.
  Daemon* old = Make(kSfSurface);
  file_->Load(std::vector<uint8_t>(saved.begin(), saved.end() - 4), old, 104);
  EXPECT_EQ(Get<float>(old, 120), 0.0f);
  EXPECT_EQ(Get<float>(old, 133), 0.75f);
  EXPECT_EQ(Get<uint8_t>(old, 2), 0);

  // A copy keeps the removal settings only.
  Nodo* copy = d->Clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Get<float>(copy, 1), 0.5f);
  EXPECT_EQ(Get<uint8_t>(copy, 2), 0);
  EXPECT_EQ(Get<float>(copy, 131), 9.8f);
  EXPECT_EQ(Get<float>(copy, 120), 0.0f);
}

// The daemon's wave comes back with the wave surface's block of the scene;
// after loading the daemon finds it by name and reads nothing more from the
// file. A missing wave is logged and started afresh.
TEST_F(SurfaceCoupling, LoadedDaemonFindsItsWaveByName) {
  struct LogHost : cv::HostServices {
    LogHost() { previous = cv::SetHostServices(this); }
    ~LogHost() override { cv::SetHostServices(previous); }
    void ShowLog(cv::LogKind, const char* message, const char*) override { logs.push_back(message); }
    std::vector<std::string> logs;
    cv::HostServices* previous = nullptr;
  } host;
  Daemon* d = Make(kSfSurface);
  Set<uint8_t>(d, 134, 1);
  Set(d, 135, 0.3);
  Set(d, 137, 0.7);
  const std::vector<uint8_t> record = file_->Save(d);
  const std::string name = d->name;
  Wave* kept = SF_GetWave(name.c_str());
  Daemon* loaded = Make(kSfSurface);
  file_->Load(record, loaded, kWorkspaceVersion);
  EXPECT_EQ(SF_GetWave(name.c_str()), kept);
  EXPECT_EQ(kept->amplitude, 0.3);
  EXPECT_EQ(kept->damping, 0.7);
  EXPECT_EQ(kept->next, nullptr);
  EXPECT_TRUE(host.logs.empty());

  SF_DelWave(kept);
  Daemon* orphan = Make(kSfSurface);
  file_->Load(record, orphan, kWorkspaceVersion);
  ASSERT_FALSE(host.logs.empty());
  EXPECT_EQ(host.logs.back(), "Unexpected I/O error: wave string not found");
  Wave* fresh = SF_GetWave(name.c_str());
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->kind, 3);
  SF_DelWave(fresh);
}

TEST_F(SurfaceCoupling, DeletingTheWaveSurfaceNodeSwitchesCreateWaveOff) {
  struct WaveNodeDescriptor : Descriptor {
    void* Create() override { return nullptr; }
  } wave_node;
  wave_node.class_id = 113;
  Daemon* d = Make(kSfSurface);
  Set<uint8_t>(d, 134, 1);
  Creador other;
  d->Notify(NM_DELETED, &other);
  EXPECT_EQ(Get<uint8_t>(d, 134), 1);
  other.descriptor = &wave_node;
  d->Notify(NM_DELETED, &other);
  EXPECT_EQ(Get<uint8_t>(d, 134), 0);
  EXPECT_NE(SF_GetWave(d->name), nullptr);  // the wave itself stays
  other.descriptor = nullptr;
}

}  // namespace
}  // namespace daemontest
