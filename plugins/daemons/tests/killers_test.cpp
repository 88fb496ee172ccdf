// The particle killers: which particles one PreAffect removes (through the
// fluid's removal), the children a split leaves, the fitting buttons, and
// their records (save -> load -> save, version gates).

#include <algorithm>
#include <memory>

#include "cvmath/random.h"
#include "daemons_test_util.h"
#include "record_file.h"
#include "host/host.h"

namespace daemontest {
namespace {


// A host whose pickers answer with the nodes the test chose.
class PickingHost : public cv::HostServices {
 public:
  Nodo* OpenSelectNodoWindow(HWND, Nodo*, int mask) override {
    last_mask = mask;
    return pick;
  }
  bool OpenSelectNodoMultiple(HWND, std::vector<Nodo*>& chosen, int, const std::vector<Nodo*>&) override {
    if (cancel) return false;
    chosen = picks;
    return true;
  }
  bool cancel = false;
  Nodo* pick = nullptr;
  std::vector<Nodo*> picks;
  int last_mask = 0;
};

class Killers : public DaemonsTest {
 protected:
  void SetUp() override {
    DaemonsTest::SetUp();
    previous_ = cv::SetHostServices(&host_);
  }
  void TearDown() override {
    cv::SetHostServices(previous_);
    fluid_.RemoveALLParticles();
    DaemonsTest::TearDown();
  }
  Particula* Add(Vector position, Vector velocity = Vector()) { return fluid_.CreaParticula(position, velocity); }
  // Runs one pre-pass on a particle at each place; true for the survivors.
  std::vector<bool> Survivors(Daemon* d, std::initializer_list<Vector> places) {
    fluid_.RemoveALLParticles();
    std::vector<Particula*> made;
    for (const Vector& v : places) made.push_back(Add(v));
    std::vector<int32_t> ids;
    for (Particula* p : made) ids.push_back(p->id);
    d->PreAffect(&fluid_);
    std::vector<bool> alive;
    for (int32_t id : ids) alive.push_back(fluid_.FindParticle_Brute(id) != nullptr);
    return alive;
  }
  // An object whose world vertices span the box lo..hi.
  Body* BoxObject(Vector lo, Vector hi, const char* name) {
    Body* b = MakeObject(1.0f, (lo + hi) * 0.5f);
    b->nv = 2;
    b->vertices = new Vertex[2];
    b->vertices[0].world = lo;
    b->vertices[1].world = hi;
    std::snprintf(b->name, sizeof b->name, "%s", name);
    return b;
  }
  PickingHost host_;
  cv::HostServices* previous_ = nullptr;
};

TEST_F(Killers, VolumeKeepsTheInsideOfItsBoxOrWithInverseRemovesIt) {
  Daemon* v = Make(kKillVolume);
  ExpectVectorNear(v->position, Vector());
  const auto places = {Vector(0, 0, 0), Vector(0.9f, -0.9f, 0.9f), Vector(1, 0, 0), Vector(0, -1.5f, 0),
                       Vector(3, 3, 3)};
  EXPECT_EQ(Survivors(v, places), (std::vector<bool>{true, true, false, false, false}));
  Set<uint8_t>(v, 3, 1);
  EXPECT_EQ(Survivors(v, places), (std::vector<bool>{false, false, true, true, true}));
  // Placed, turned and scaled by its matrix: [1, 5] x [-1, 1] x [-2, 2] turned about Y.
  Set<uint8_t>(v, 3, 0);
  Place(v, Vector(3, 0, 0), Vector(0, 90, 0), Vector(2, 1, 2));
  EXPECT_EQ(Survivors(v, {Vector(4.5f, 0.5f, 1.5f), Vector(3, 1.5f, 0), Vector(0.5f, 0, 0)}),
            (std::vector<bool>{true, false, false}));
}

TEST_F(Killers, SphereCountsItsSurfaceAsOutside) {
  Daemon* s = Make(kKillSphere);
  Set(s, 450, 2.0f);
  Place(s, Vector(1, 0, 0), Vector(), Vector(5, 5, 5));
  s->CalculaDependientes();
  ExpectVectorNear(s->scale, Vector(1, 1, 1));
  const auto places = {Vector(1, 0, 0), Vector(2.5f, 1, 0), Vector(3, 0, 0), Vector(1, 0, -2.5f),
                       Vector(2.2f, 1.2f, 1.2f)};
  EXPECT_EQ(Survivors(s, places), (std::vector<bool>{true, true, false, false, false}));
  Set<uint8_t>(s, 3, 1);
  EXPECT_EQ(Survivors(s, places), (std::vector<bool>{false, false, true, true, true}));
}

TEST_F(Killers, FittingToAnObjectOrToTheScene) {
  Body* object = BoxObject(Vector(-1, 0, 2), Vector(1, 4, 3), "Box");
  Daemon* sphere = Make(kKillSphere);
  Daemon* volume = Make(kKillVolume);
  // A cancelled picker changes nothing.
  Set<int32_t>(sphere, 1, 0);
  Set<int32_t>(volume, 1, 0);
  EXPECT_FLOAT_EQ(Get<float>(sphere, 450), 1.0f);
  ExpectVectorNear(volume->scale, Vector(1, 1, 1));
  host_.pick = object;
  Set<int32_t>(sphere, 1, 0);
  EXPECT_EQ(host_.last_mask, NT_OBJECT);
  EXPECT_FLOAT_EQ(Get<float>(sphere, 450), 2.2f);
  ExpectVectorNear(sphere->position, Vector(0, 2, 2.5f));
  ExpectVectorNear(sphere->scale, Vector(1, 1, 1));
  Set<int32_t>(volume, 1, 0);
  ExpectVectorNear(volume->position, Vector(0, 2, 2.5f));
  ExpectVectorNear(volume->scale, Vector(1.1f, 2.2f, 0.55f));
  // The new box holds the object's corners.
  EXPECT_EQ(Survivors(volume, {Vector(-1, 0.01f, 2.01f), Vector(0, 4.3f, 2.5f)}), (std::vector<bool>{true, false}));

  // The scene: the object (not in the node list here) is left out, daemons
  // count by their place.
  object->AttachToList();
  Place(sphere, Vector(0, 10, 0));
  Set<int32_t>(sphere, 2, 0);
  ExpectVectorNear(sphere->position, Vector(0, 5, 1.5f));
  EXPECT_FLOAT_EQ(Get<float>(sphere, 450), 5.5f);
}

TEST_F(Killers, VolumeFitsToEverythingElseInTheScene) {
  Daemon* volume = Make(kKillVolume);
  Set<int32_t>(volume, 2, 0);  // nothing else: the box stays
  ExpectVectorNear(volume->position, Vector());
  ExpectVectorNear(volume->scale, Vector(1, 1, 1));
  // The box the views zoom to: another node counts with its place +- its
  // scale, widened by a tenth; the volume itself is left out.
  Daemon* other = Make(kKillAge);
  other->position = Vector(2, 0, 0);
  other->scale = Vector(1, 2, 0);
  Set<int32_t>(volume, 2, 0);
  ExpectVectorNear(volume->position, Vector(2, 0, 0));
  ExpectVectorNear(volume->scale, Vector(1.1f, 2.2f, 2.2f));
}

TEST_F(Killers, AgeRemovesAtTheLifeTimeAndSplitsIntoChildren) {
  Daemon* age = Make(kKillAge);
  Set(age, 1, 2.0f);
  fluid_.RemoveALLParticles();
  Particula* young = Add(Vector());
  young->age = 1.99f;
  Particula* old = Add(Vector(1, 2, 3), Vector(4, 5, 6));
  old->age = 2.0f;
  old->force = Vector(0, 1, 0);
  const int32_t young_id = young->id, old_id = old->id;
  age->PreAffect(&fluid_);
  EXPECT_EQ(fluid_.count, 1);
  EXPECT_NE(fluid_.FindParticle_Brute(young_id), nullptr);
  EXPECT_EQ(fluid_.FindParticle_Brute(old_id), nullptr);

  Set<uint8_t>(age, 2, 1);
  Set<int32_t>(age, 3, 3);
  old = Add(Vector(1, 2, 3), Vector(4, 5, 6));
  old->age = 5.0f;
  old->force = Vector(0, 1, 0);
  age->PreAffect(&fluid_);
  ASSERT_EQ(fluid_.count, 4);  // the young one and three children
  int children = 0;
  for (Particula* p = fluid_.First(); p; p = p->next) {
    if (p->id == young_id) continue;
    ++children;
    ExpectVectorNear(p->position, Vector(1, 2, 3));
    ExpectVectorNear(p->velocity, Vector(4, 5, 6), 0.1f + 1e-6f);
    ExpectVectorNear(p->force, Vector(0, 1, 0));
  }
  EXPECT_EQ(children, 3);
}

TEST_F(Killers, AgeVariationSpreadsTheThresholdByFrames) {
  Daemon* age = Make(kKillAge);
  Set(age, 1, 1.0f);
  Set<int32_t>(age, 139, 30);  // one second at 30 frames a second
  RandomSeed(1);
  // Below life time - spread nothing goes, above life time + spread everything.
  fluid_.RemoveALLParticles();
  for (int i = 0; i < 20; ++i) Add(Vector())->age = 0.0f;
  for (int i = 0; i < 20; ++i) Add(Vector())->age = 2.0f;
  age->PreAffect(&fluid_);
  EXPECT_EQ(fluid_.count, 20);
  for (Particula* p = fluid_.First(); p; p = p->next) EXPECT_EQ(p->age, 0.0f);
}

TEST_F(Killers, SpeedRemovesOrLimitsOutsideItsRange) {
  Daemon* speed = Make(kKillSpeed);
  Set(speed, 111, 1.0f);
  fluid_.RemoveALLParticles();
  Particula* fast = Add(Vector(), Vector(0, 20, 0));
  Particula* fine = Add(Vector(), Vector(3, 4, 0));
  const int32_t fast_id = fast->id, fine_id = fine->id;
  Particula* slow = Add(Vector(), Vector(0.1f, 0, 0));
  const int32_t slow_id = slow->id;
  speed->PreAffect(&fluid_);
  EXPECT_EQ(fluid_.FindParticle_Brute(fast_id), nullptr);
  EXPECT_EQ(fluid_.FindParticle_Brute(slow_id), nullptr);
  EXPECT_NE(fluid_.FindParticle_Brute(fine_id), nullptr);

  Set<uint8_t>(speed, 121, 1);
  fluid_.RemoveALLParticles();
  fast = Add(Vector(), Vector(12, 16, 0));
  slow = Add(Vector(), Vector(0, 0, 0.5f));
  Particula* rest = Add(Vector(), Vector());
  speed->PreAffect(&fluid_);
  EXPECT_EQ(fluid_.count, 3);
  ExpectVectorNear(fast->velocity, Vector(6, 8, 0));
  ExpectVectorNear(slow->velocity, Vector(0, 0, 1));
  ExpectVectorNear(rest->velocity, Vector());

  // Split with the limit kept: children and the parent stays.
  Set<uint8_t>(speed, 2, 1);
  fluid_.RemoveALLParticles();
  fast = Add(Vector(), Vector(0, 20, 0));
  speed->PreAffect(&fluid_);
  EXPECT_EQ(fluid_.count, 3);
  ExpectVectorNear(fast->velocity, Vector(0, 10, 0));
}

// The children stand where their parent stood: they share its mass (with
// the parent when "Limit & Keep" keeps it), so that the fluid's density
// there stays what it was. Each with a whole particle's mass, a fast
// particle split at every step piled most of the fluid on one point and the
// pile's pressure flung the fluid kilometres away within a frame.
TEST_F(Killers, SplitChildrenShareTheirParentsMass) {
  const int32_t max_before = fluid_.max_particles;
  struct Case {
    int kind;
    bool keep;      // ~ Speed's "Limit & Keep": the parent stays
    int room;       // particles the fluid has room for besides the parent
    int children;   // made
    float share;    // of the parent's mass, each child's (and the kept parent's)
  };
  const Case cases[] = {
      {kKillAge, false, 10, 3, 1.0f / 3},  {kKillSpeed, false, 10, 3, 1.0f / 3}, {kKillSpeed, true, 10, 3, 1.0f / 4},
      {kKillAge, false, 1, 1, 1.0f},       {kKillSpeed, true, 2, 2, 1.0f / 3},   {kKillAge, false, 0, 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "class " << c.kind << " keep " << c.keep << " room " << c.room);
    Daemon* d = Make(c.kind);
    Set(d, c.kind == kKillAge ? 1 : 111, c.kind == kKillAge ? 0.0f : 100.0f);  // every particle goes
    Set<uint8_t>(d, 2, 1);
    Set<int32_t>(d, 3, 3);
    if (c.keep) Set<uint8_t>(d, 121, 1);
    fluid_.RemoveALLParticles();
    fluid_.max_particles = 1 + c.room;
    Particula* parent = Add(Vector(1, 2, 3), Vector(0, 5, 0));
    parent->mass = 0.6f;
    const int32_t parent_id = parent->id;
    d->PreAffect(&fluid_);
    EXPECT_EQ(fluid_.count, c.children + (c.keep ? 1 : 0));
    float total = 0.0f;
    for (Particula* p = fluid_.First(); p; p = p->next) {
      EXPECT_NEAR(p->mass, 0.6f * c.share, 1e-6f) << "particle " << p->id << (p->id == parent_id ? " (the parent)" : "");
      total += p->mass;
    }
    if (c.children > 0) {
      EXPECT_NEAR(total, 0.6f, 1e-6f);
    }
  }
  fluid_.max_particles = max_before;
}

// Children keep their parent's speed within 0.1, so an ~ Speed killer would
// find them out of its range at every step: it splits a particle once (the
// kept parent and its children are not split again; without Limit & Keep
// the children are removed at the next step). Children of an ~ Age split
// are young and split again in their turn: the fluid's maximum bounds
// them, or the fluid grows without end and a run never finishes. However
// often they split, the fluid weighs no more than before.
TEST_F(Killers, SplitChildrenStopAtTheFluidsMaximum) {
  const int32_t max_before = fluid_.max_particles;
  struct Case {
    int kind;
    int first_item;  // the item that puts every particle out of range
    bool keep;       // ~ Speed's "Limit & Keep"
    int after_first; // particles after the first step
    int at_end;      // after twenty steps (-1: more than the ten there were)
  };
  for (const Case& c : {Case{kKillAge, 1, false, 30, -1}, Case{kKillSpeed, 111, false, 30, 0},
                        Case{kKillSpeed, 111, true, 40, 40}}) {
    SCOPED_TRACE(c.kind);
    Daemon* d = Make(c.kind);
    Set(d, c.first_item, c.kind == kKillAge ? 0.0f : 100.0f);  // life time 0 / min speed 100
    Set<uint8_t>(d, 2, 1);
    Set<int32_t>(d, 3, 3);
    if (c.keep) Set<uint8_t>(d, 121, 1);
    fluid_.RemoveALLParticles();
    fluid_.max_particles = 50;
    for (int i = 0; i < 10; ++i) Add(Vector(float(i), 0, 0), Vector(1, 0, 0));
    const float mass = 10 * fluid_.particle_mass;
    for (int step = 0; step < 20; ++step) {
      d->PreAffect(&fluid_);
      ASSERT_LE(fluid_.count, 50) << "step " << step;
      if (step == 0) EXPECT_EQ(fluid_.count, c.after_first);
      float total = 0.0f;
      for (Particula* p = fluid_.First(); p; p = p->next) total += p->mass;
      ASSERT_LE(total, mass * (1 + 1e-5f)) << "step " << step;
    }
    if (c.at_end < 0)
      EXPECT_GT(fluid_.count, 10);  // the children still come while there is room
    else
      EXPECT_EQ(fluid_.count, c.at_end);
  }
  fluid_.max_particles = max_before;
}

TEST_F(Killers, IsolatedRemovesFromItsTimeOn) {
  Daemon* iso = Make(kKillIsolated);
  Set(iso, 1, 0.5f);
  fluid_.RemoveALLParticles();
  Particula* a = Add(Vector());
  a->isolation = 0.49f;
  Add(Vector())->isolation = 0.5f;
  Add(Vector())->isolation = 3.0f;
  iso->PreAffect(&fluid_);
  ASSERT_EQ(fluid_.count, 1);
  EXPECT_EQ(fluid_.First(), a);
  Set(iso, 1, 0.0f);
  iso->PreAffect(&fluid_);
  EXPECT_EQ(fluid_.count, 0);
}

TEST_F(Killers, CollisionRemovesWhatCollidedWithTheChosenObjects) {
  Body* wall = BoxObject(Vector(), Vector(1, 1, 1), "Wall");
  Body* floor = BoxObject(Vector(), Vector(1, 1, 1), "Floor");
  Daemon* kill = Make(kKillCollision);
  auto fill = [&] {
    fluid_.RemoveALLParticles();
    Add(Vector(0, 0, 0));                        // no collision
    Add(Vector(1, 0, 0))->contact = wall;
    Add(Vector(2, 0, 0))->contact = wall;        // two in a row
    Add(Vector(3, 0, 0))->contact = floor;
  };
  auto left = [&] {
    std::vector<float> xs;
    for (Particula* p = fluid_.First(); p; p = p->next) xs.push_back(p->position.x);
    std::sort(xs.begin(), xs.end());
    return xs;
  };
  fill();
  kill->PreAffect(&fluid_);
  EXPECT_EQ(left(), (std::vector<float>{0, 1, 2, 3}));  // nothing chosen
  host_.picks = {wall};
  Set<int32_t>(kill, 1, 0);
  fill();
  kill->PreAffect(&fluid_);
  EXPECT_EQ(left(), (std::vector<float>{0, 3}));
  Set<uint8_t>(kill, 2, 1);
  fill();
  kill->PreAffect(&fluid_);
  EXPECT_EQ(left(), (std::vector<float>{0}));
  // Off again: the selection went with the switch.
  Set<uint8_t>(kill, 2, 0);
  fill();
  kill->PreAffect(&fluid_);
  EXPECT_EQ(left(), (std::vector<float>{0, 1, 2, 3}));
  // A dialog answering with nothing empties the selection.
  host_.picks = {wall, floor};
  Set<int32_t>(kill, 1, 0);
  host_.picks.clear();
  Set<int32_t>(kill, 1, 0);
  fill();
  kill->PreAffect(&fluid_);
  EXPECT_EQ(left(), (std::vector<float>{0, 1, 2, 3}));
  // A cancelled dialog keeps the selection.
  host_.picks = {wall};
  Set<int32_t>(kill, 1, 0);
  host_.cancel = true;
  Set<int32_t>(kill, 1, 0);
  fill();
  kill->PreAffect(&fluid_);
  EXPECT_EQ(left(), (std::vector<float>{0, 3}));
}

// A selected object that is deleted leaves the selection: an object made
// afterwards (perhaps at the same address) is not taken for it, and the
// saved record no longer names it.
TEST_F(Killers, CollisionForgetsADeletedObject) {
  Body* wall = ListedTriangle("Wall");
  Body* floor = ListedTriangle("Floor");
  Daemon* kill = Make(kKillCollision);
  host_.picks = {wall, floor};
  Set<int32_t>(kill, 1, 0);
  DeleteNodo(wall, false);
  Body* later = ListedTriangle("Later");
  fluid_.RemoveALLParticles();
  Add(Vector(0, 0, 0))->contact = later;
  Add(Vector(1, 0, 0))->contact = floor;
  kill->PreAffect(&fluid_);
  ASSERT_EQ(fluid_.count, 1);
  EXPECT_EQ(fluid_.First()->contact, later);
}

TEST_F(Killers, CollisionPickerIsBoundToItsTextOnlyWithASelection) {
  Body* wall = BoxObject(Vector(), Vector(1, 1, 1), "Wall");
  Daemon* kill = Make(kKillCollision);
  auto item = [&](int id) -> ParamItem& {
    kill->SetParameterBlock();
    for (auto& i : kill->descriptor->param_block->items)
      if (i->id == id) return *i;
    throw 0;
  };
  EXPECT_EQ(item(1).value, nullptr);
  EXPECT_TRUE(item(1).enabled);
  host_.picks = {wall};
  Set<int32_t>(kill, 1, 0);
  EXPECT_STREQ(static_cast<const char*>(item(1).value), "Multiple...");
  Set<uint8_t>(kill, 2, 1);
  EXPECT_FALSE(item(1).enabled);
}

// ---- records ----

class KillerRecords : public Killers {
 protected:
  void SetUp() override {
    Killers::SetUp();
    file_ = RecordFile::ForTest(folder_);
  }
  void TearDown() override {
    file_.reset();
    Killers::TearDown();
  }
  std::vector<uint8_t> SaveBytes(Nodo* node) { return file_->Save(node); }
  void LoadBytes(const std::vector<uint8_t>& bytes, Nodo* node, int version) { file_->Load(bytes, node, version); }
  std::unique_ptr<RecordFile> file_;
};

TEST_F(KillerRecords, SaveLoadSaveGivesTheSameBytes) {
  Body* wall = BoxObject(Vector(), Vector(1, 1, 1), "Wall");
  wall->AttachToList();
  for (int id : {kKillVolume, kKillAge, kKillSpeed, kKillIsolated, kKillCollision, kKillSphere}) {
    SCOPED_TRACE(id);
    Daemon* first = Make(id);
    Place(first, Vector(1, 2, 3), Vector(0, 30, 0));
    switch (id) {
      case kKillVolume: Set<uint8_t>(first, 3, 1); break;
      case kKillSphere: Set(first, 450, 2.5f); Set<uint8_t>(first, 3, 1); break;
      case kKillAge: Set(first, 1, 3.0f); Set<uint8_t>(first, 2, 1); Set<int32_t>(first, 3, 5); Set<int32_t>(first, 139, 7); break;
      case kKillSpeed: Set(first, 111, 1.5f); Set(first, 1, 8.0f); Set<uint8_t>(first, 2, 1); Set<uint8_t>(first, 121, 1);
        Set<int32_t>(first, 3, 4); break;
      case kKillCollision: host_.picks = {wall}; Set<int32_t>(first, 1, 0); break;
    }
    const std::vector<uint8_t> saved = SaveBytes(first);
    Daemon* second = Make(id);
    LoadBytes(saved, second, kWorkspaceVersion);
    EXPECT_EQ(SaveBytes(second), saved);
  }
}

TEST_F(KillerRecords, ClassFieldsStandInTheirFixedOrder) {
  Daemon* speed = Make(kKillSpeed);
  Set(speed, 111, 1.5f);
  Set(speed, 1, 8.0f);
  Set<uint8_t>(speed, 121, 1);
  Set<int32_t>(speed, 3, 4);
  std::vector<uint8_t> bytes = SaveBytes(speed);
  const size_t tail = 4 + 4 + 4 + 1 + 4 + 1 + 2 * 29;
  cv::ByteReader r(bytes.data() + bytes.size() - tail, tail);
  int32_t i = 0;
  float f = 0;
  uint8_t u = 0;
  r.GetI32(i);
  EXPECT_EQ(i, 1);
  r.GetF32(f);
  EXPECT_EQ(f, 1.5f);
  r.GetF32(f);
  EXPECT_EQ(f, 8.0f);
  r.GetU8(u);
  EXPECT_EQ(u, 0);
  r.GetI32(i);
  EXPECT_EQ(i, 4);
  r.GetU8(u);
  EXPECT_EQ(u, 1);
  EXPECT_TRUE(r.ok());

  // The collision killer: count, all-objects byte, then 256-byte names.
  Body* wall = BoxObject(Vector(), Vector(1, 1, 1), "Wall");
  Daemon* kill = Make(kKillCollision);
  host_.picks = {wall};
  Set<int32_t>(kill, 1, 0);
  bytes = SaveBytes(kill);
  const size_t ctail = 4 + 4 + 1 + 256;
  cv::ByteReader c(bytes.data() + bytes.size() - ctail, ctail);
  c.GetI32(i);
  EXPECT_EQ(i, 1);
  c.GetI32(i);
  EXPECT_EQ(i, 1);
  c.GetU8(u);
  EXPECT_EQ(u, 0);
  char name[256];
  c.GetText(name, 256);
  EXPECT_STREQ(name, "Wall");
  EXPECT_TRUE(c.ok());
}

// A damaged count asking for 2^31 - 1 names costs only the names the record
// holds; a selected object deleted before saving is not written.
TEST_F(KillerRecords, CollisionCountIsBoundedByTheNamesInTheRecord) {
  Body* wall = ListedTriangle("Wall");
  Body* gone = ListedTriangle("Gone");
  Daemon* kill = Make(kKillCollision);
  host_.picks = {gone, wall};
  Set<int32_t>(kill, 1, 0);
  DeleteNodo(gone, false);
  std::vector<uint8_t> bytes = SaveBytes(kill);
  const size_t tail = 4 + 1 + 256;
  ASSERT_GE(bytes.size(), tail);
  cv::ByteReader r(bytes.data() + bytes.size() - tail, tail);
  int32_t count = 0;
  r.GetI32(count);
  EXPECT_EQ(count, 1);

  const size_t at = bytes.size() - tail;
  for (int i = 0; i < 4; ++i) bytes[at + i] = i < 3 ? 0xFF : 0x7F;  // 2^31 - 1
  Daemon* loaded = Make(kKillCollision);
  LoadBytes(bytes, loaded, kWorkspaceVersion);
  fluid_.RemoveALLParticles();
  Add(Vector())->contact = wall;
  loaded->PreAffect(&fluid_);
  EXPECT_EQ(fluid_.count, 0);  // the one name read is the wall
  bytes[at + 3] = 0;
  bytes[at] = 1;
  for (int i = 1; i < 3; ++i) bytes[at + i] = 0;
  EXPECT_EQ(SaveBytes(loaded), bytes);
}

TEST_F(KillerRecords, OlderScenesKeepTheDefaultsOfLaterFields) {
  // ~ Volume of version 1: no inverse byte.
  Daemon* v = Make(kKillVolume);
  cv::ByteWriter w;
  PutOldBase(w, v, 1);
  w.PutI32(1);
  w.PutU8(1);  // whatever follows is not the volume's
  Set<uint8_t>(v, 3, 1);
  LoadBytes(w.bytes(), v, 1);
  EXPECT_TRUE(Get<bool>(v, 3));  // not read, left as it was
  Daemon* fresh_v = Make(kKillVolume);
  LoadBytes(w.bytes(), fresh_v, 1);
  EXPECT_FALSE(Get<bool>(fresh_v, 3));
  LoadBytes(w.bytes(), fresh_v, 2);
  EXPECT_TRUE(Get<bool>(fresh_v, 3));

  // ~ Age before version 71: no variation between children and the record.
  Daemon* age = Make(kKillAge);
  w = cv::ByteWriter();
  PutOldBase(w, age, 50);
  w.PutI32(1);
  w.PutF32(4.0f);
  w.PutU8(1);
  w.PutI32(6);
  PutOldAni(w, 4.0f);
  LoadBytes(w.bytes(), age, 50);
  EXPECT_FLOAT_EQ(Get<float>(age, 1), 4.0f);
  EXPECT_TRUE(Get<bool>(age, 2));
  EXPECT_EQ(Get<int32_t>(age, 3), 6);
  EXPECT_EQ(Get<int32_t>(age, 139), 0);

  // ~ Speed up to version 25: no limit-and-keep byte.
  Daemon* speed = Make(kKillSpeed);
  w = cv::ByteWriter();
  PutOldBase(w, speed, 25);
  w.PutI32(1);
  w.PutF32(0.5f);
  w.PutF32(7.0f);
  w.PutU8(0);
  w.PutI32(3);
  PutOldAni(w, 0.5f);
  PutOldAni(w, 7.0f);
  LoadBytes(w.bytes(), speed, 25);
  EXPECT_FLOAT_EQ(Get<float>(speed, 111), 0.5f);
  EXPECT_FLOAT_EQ(Get<float>(speed, 1), 7.0f);
  EXPECT_EQ(Get<int32_t>(speed, 3), 3);
  EXPECT_FALSE(Get<bool>(speed, 121));

  // ~ Collision before version 3 holds nothing of its own.
  Daemon* old_kill = Make(kKillCollision);
  w = cv::ByteWriter();
  PutOldBase(w, old_kill, 2);
  w.PutI32(1);
  w.PutI32(5);  // not a count: the record ends with the version
  LoadBytes(w.bytes(), old_kill, 2);
  EXPECT_FALSE(Get<bool>(old_kill, 2));

  // A name that no node has any more loads as an entry that matches nothing.
  Body* wall = BoxObject(Vector(), Vector(1, 1, 1), "Gone");
  wall->AttachToList();
  Daemon* kill = Make(kKillCollision);
  host_.picks = {wall};
  Set<int32_t>(kill, 1, 0);
  const std::vector<uint8_t> bytes = SaveBytes(kill);
  std::snprintf(wall->name, sizeof wall->name, "%s", "Renamed");
  Daemon* loaded = Make(kKillCollision);
  LoadBytes(bytes, loaded, kWorkspaceVersion);
  fluid_.RemoveALLParticles();
  Add(Vector())->contact = wall;
  loaded->PreAffect(&fluid_);
  EXPECT_EQ(fluid_.count, 1);
  EXPECT_EQ(SaveBytes(loaded).size(), bytes.size());  // the entry stays, nameless
}

}  // namespace
}  // namespace daemontest
