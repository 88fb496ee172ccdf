// The emitter and daemon base classes: particles carried by transforms, the
// base records, the emitter clone and the registration of a new daemon.

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chunkfile/chunkfile.h"
#include "chunkfile/le_io.h"
#include "fluid/fluido.h"
#include "fluid/particle_group.h"
#include "scene/creador.h"
#include "scene/daemon.h"
#include "scene/descriptor.h"
#include "scene/nodo.h"
#include "scene/paramblock.h"

namespace {

// Tests the emitter and daemon base classes through small subclasses that count calls or return
// fixed link types. The first tests move emitters and check how the particles in their fluid
// follow, and how the fluid calls back into its emitter. The record tests write a node into a
// temporary chunk file, compare the bytes and load them again. The last ones cover picking,
// cloning, linking and selection, which work on global node lists and pointers that the fixture
// resets after each test.
class TestEmitter : public Creador {
 public:
  void CalculaDependientes() override { UpdateStaticMatrix(); }
  void Integra() override { ++integrations; }
  int integrations = 0;
};

class TestDaemon : public Daemon {
 public:
  explicit TestDaemon(int link_types = NT_EMITTER | NT_OBJECT) : link_types_(link_types) {}
  int GetLinkTypes() override { return link_types_; }

 private:
  int link_types_;
};

class StubDescriptor : public Descriptor {
 public:
  void* Create() override { return nullptr; }
};

class BasesTest : public ::testing::Test {
 protected:
  // Nodes that a test attached to the list are deleted here, so tests create them with new and
  // leave them. The version and axis globals are put back because a later test would otherwise
  // inherit them.
  void TearDown() override {
    DeleteNodos(NT_ALL);
    ClearSelection();
    workspace_version = kWorkspaceVersion;
    local_axes = false;
  }
};

void ExpectNear(const Vector& a, const Vector& b) {
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST_F(BasesTest, ConstructionGivesTypeColourAndOwnFluid) {
  TestEmitter a, b;
  EXPECT_EQ(a.type, static_cast<uint32_t>(NT_EMITTER));
  ASSERT_NE(a.fluid, nullptr);
  EXPECT_NE(a.fluid, b.fluid);
  // The link runs both ways: the fluid points back at the emitter that owns it.
  EXPECT_EQ(a.fluid->emitter, &a);
  EXPECT_EQ(a.emit_time, 0.0f);
  EXPECT_FALSE(a.xform_particles);
  TestDaemon d;
  EXPECT_EQ(d.type, static_cast<uint32_t>(NT_DAEMON));
  ExpectNear(d.color, Vector(0.8f, 0.6f, 0.6f));
  EXPECT_EQ(d.daemon_flags, 0u);
}

TEST_F(BasesTest, TransformParticlesMovesPointsAndTurnsVelocities) {
  TestEmitter e;
  Particula* p = e.fluid->CreaParticula(Vector(1, 0, 0), Vector(0, 2, 0));
  // A quarter turn about z plus a shift of 10 along x. The expected values are computed from the
  // same matrix, so the test does not depend on the direction of the turn.
  Matrix m;
  m.MatrixRotationZ(static_cast<float>(M_PI / 2));
  m.SetTranslation(Vector(10, 0, 0));
  e.TransformParticles(m);
  ExpectNear(p->position, m * Vector(1, 0, 0));
  ExpectNear(p->velocity, TransformaEje(m, Vector(0, 2, 0)));
  EXPECT_NEAR(p->velocity.Modulo(), 2.0f, 1e-5f) << "the translation does not touch a velocity";
}

// Moving, turning and scaling an emitter with and without "Xform particles".
TEST_F(BasesTest, XformParticlesCarriesParticlesOnMoveAndRotateOnly) {
  struct Case {
    const char* what;
    bool xform;
    // The lambdas in the table capture nothing, so they convert to this plain function pointer.
    bool (*apply)(TestEmitter&);
    Vector position, velocity;
  };
  const Vector p0(1, 0, 0), v0(0, 0, 3);
  // The Vector form of Rotate takes degrees, the axis form radians. The 90 degrees about y carry
  // (1, 0, 0) to (0, 0, -1) and the velocity (0, 0, 3) to (3, 0, 0). The move shifts the position
  // but not the velocity, and the scale leaves both alone even with the flag on.
  const Case cases[] = {
      {"move off", false, [](TestEmitter& e) { return e.Move(Vector(0, 5, 0)); }, p0, v0},
      {"move on", true, [](TestEmitter& e) { return e.Move(Vector(0, 5, 0)); }, Vector(1, 5, 0), v0},
      {"rotate on", true, [](TestEmitter& e) { return e.Rotate(Vector(0, 90, 0)); }, Vector(0, 0, -1), Vector(3, 0, 0)},
      {"rotate axis on", true, [](TestEmitter& e) { return e.Rotate(Vector(0, 0, 1), -static_cast<float>(M_PI / 2)); },
       Vector(0, 1, 0), v0},
      {"scale on", true, [](TestEmitter& e) { return e.Scale(Vector(1, 1, 1)); }, p0, v0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestEmitter e;
    e.UpdateStaticMatrix();
    e.xform_particles = c.xform;
    Particula* p = e.fluid->CreaParticula(p0, v0);
    // True means the node's transform changed, whether or not the particles were carried along.
    EXPECT_TRUE(c.apply(e));
    ExpectNear(p->position, c.position);
    ExpectNear(p->velocity, c.velocity);
  }
}

// The particle starts at distance 1 from an emitter of scale 2. If the scale leaked into the turn,
// the distance or the speed would no longer be 1.
TEST_F(BasesTest, TransformOfAScaledEmitterKeepsParticleDistances) {
  TestEmitter e;
  e.scale = Vector(2, 2, 2);
  e.UpdateStaticMatrix();
  e.xform_particles = true;
  Particula* p = e.fluid->CreaParticula(Vector(1, 0, 0), Vector(1, 0, 0));
  ASSERT_TRUE(e.Rotate(Vector(0, 0, 90)));
  EXPECT_NEAR(p->position.Modulo(), 1.0f, 1e-5f);
  EXPECT_NEAR(p->velocity.Modulo(), 1.0f, 1e-5f);
}

// A zero move and a zero angle count as no change even with xform_particles set, so the particle
// must stay where it is.
TEST_F(BasesTest, UnchangedTransformReportsFalseAndMovesNothing) {
  TestEmitter e;
  e.xform_particles = true;
  Particula* p = e.fluid->CreaParticula(Vector(1, 2, 3), Vector());
  EXPECT_FALSE(e.Move(Vector()));
  EXPECT_FALSE(e.Rotate(Vector(1, 0, 0), 0.0f));
  ExpectNear(p->position, Vector(1, 2, 3));
}

// The capability flag decides: without it RunOwnIntegration returns false and does not call
// Integra.
TEST_F(BasesTest, OwnIntegrationRunsOncePerCall) {
  TestEmitter e;
  EXPECT_FALSE(cv::RunOwnIntegration(e));
  EXPECT_EQ(e.integrations, 0);
  e.flags = CAP_OWN_INTEGRATION;
  EXPECT_TRUE(cv::RunOwnIntegration(e));
  EXPECT_EQ(e.integrations, 1);
}

class ListeningEmitter : public TestEmitter {
 public:
  void Notify(unsigned message, void* argument) override {
    if (message == NM_PARTICLE_REMOVED) removed.push_back(argument);
    // Passing the message on keeps the base class's own handling in place.
    TestEmitter::Notify(message, argument);
  }
  // This override only counts; unlike TestEmitter it does not refresh the matrix.
  void CalculaDependientes() override { ++dependants; }
  std::vector<void*> removed;
  int dependants = 0;
};

TEST_F(BasesTest, TheFluidAsksItsEmitter) {
  auto* e = new ListeningEmitter;
  e->flags = CAP_KEEP_SMOOTHING;
  e->AttachToList();
  auto* a = new TestEmitter;
  a->AttachToList();
  auto* b = new TestEmitter;
  b->AttachToList();
  // References are added as b, then a, the reverse of the list order, so the check below shows
  // that linked_fluids follows the order of the references.
  e->AddRefNode(b);
  e->AddRefNode(a);

  cv::FluidOwnerHooks& hooks = cv::fluid_owner_hooks();
  EXPECT_EQ(hooks.capabilities(e), static_cast<uint32_t>(CAP_KEEP_SMOOTHING));
  EXPECT_STREQ(hooks.name(e), e->name);
  std::vector<Fluido*> linked;
  hooks.linked_fluids(*e->fluid, linked);
  EXPECT_EQ(linked, (std::vector<Fluido*>{b->fluid, a->fluid}));

  Particula* p = e->fluid->CreaParticula(Vector(), Vector());
  e->fluid->RemoveParticula(p);
  // The emitter is told which particle goes. The pointer is compared as an address and not
  // followed, since the particle has been removed.
  EXPECT_EQ(e->removed, (std::vector<void*>{p}));
  e->fluid->Regenera();
  // A count of exactly 1 also shows that attaching, linking and removing a particle did not
  // trigger the update.
  EXPECT_EQ(e->dependants, 1);
}

TEST_F(BasesTest, StandardItemBindsXformParticles) {
  TestEmitter e;
  // The item is bound to the emitter's own flag by address; a daemon has no such flag and returns
  // null.
  EXPECT_EQ(e.StandardItemValue(238), &e.xform_particles);
  TestDaemon d;
  EXPECT_EQ(d.StandardItemValue(238), nullptr);
}

TEST_F(BasesTest, ClassPageIsBuiltFromTheParameterBlockOnce) {
  ParamBlock block;
  block.AddItem(1, "Strength", PIT_FLOAT, 0.0f, 1.0f, 0.1f);
  StubDescriptor desc;
  EXPECT_FALSE(desc.CreateParam(nullptr, nullptr)) << "no parameter block, no page";
  desc.param_block = &block;
  // A nonzero dialog id asks for a dialog template, so creation fails and panel must stay null.
  // With id 0 the page is built from the parameter block instead.
  desc.dialog_id = 5;
  EXPECT_FALSE(desc.CreateParam(nullptr, nullptr)) << "no dialog templates here";
  EXPECT_EQ(desc.panel, nullptr);
  desc.dialog_id = 0;
  ASSERT_TRUE(desc.CreateParam(nullptr, nullptr));
  HWND page = desc.panel;
  EXPECT_EQ(block.list, page);
  // A second call succeeds but keeps the page that exists, so callers may repeat it.
  EXPECT_TRUE(desc.CreateParam(nullptr, nullptr));
  EXPECT_EQ(desc.panel, page);
}

// ---- base records ----

class BaseRecordTest : public BasesTest {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run side by side from overwriting each
    // other's file.
    path_ = (std::filesystem::temp_directory_path() / ("corvane_bases_" + std::to_string(::getpid()) + ".bin")).string();
  }
  void TearDown() override {
    std::filesystem::remove(path_);
    BasesTest::TearDown();
  }
  // Runs the given writer inside one chunk and returns the payload it produced. The file is closed
  // before it is read back, so the bytes are complete, and the 8 bytes of chunk header are
  // dropped. Callers compare payloads alone.
  template <class Fn>
  std::vector<uint8_t> Written(Fn write) {
    EXPECT_NE(Open(path_.c_str(), "wb"), nullptr);
    WriteChunk(kChunk);
    write();
    EXPECT_EQ(Close(), 0);
    std::ifstream in(path_, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return std::vector<uint8_t>(bytes.begin() + 8, bytes.end());
  }
  // Wraps the payload in a new chunk, then loads the node as if the file had the given workspace
  // version. A failed ASSERT leaves this helper but not the calling test, whose later checks still
  // run.
  void Read(const std::vector<uint8_t>& payload, Nodo& node, int version) {
    Written([&] { cv::PutBytes(payload.data(), payload.size()); });
    ASSERT_NE(Open(path_.c_str(), "rb"), nullptr);
    ASSERT_TRUE(ReadChunk(kChunk));
    // Load takes the file's version from this global, so it is set just before the call and
    // restored right after.
    workspace_version = version;
    node.Load();
    workspace_version = kWorkspaceVersion;
    Close();
  }

  static constexpr unsigned kChunk = 0xFABADAB0;
  std::string path_;
};

TEST_F(BaseRecordTest, EmitterRecordFollowsTheNodeRecord) {
  StubDescriptor desc;
  desc.version = 3;
  TestEmitter e;
  e.descriptor = &desc;
  e.emit_time = 1.5f;
  e.xform_particles = true;
  // The qualified call skips the emitter's override and writes the node part alone, which is then
  // compared with the start of the full record.
  std::vector<uint8_t> node = Written([&] { e.Nodo::Save(); });
  std::vector<uint8_t> all = Written([&] { e.Save(); });
  // The nine bytes are the class version 3 as a little-endian 32-bit integer, 1.5f (0x3FC00000,
  // low byte first) and one byte for xform_particles.
  const std::vector<uint8_t> tail = {3, 0, 0, 0, 0x00, 0x00, 0xC0, 0x3F, 1};
  ASSERT_EQ(all.size(), node.size() + tail.size());
  EXPECT_TRUE(std::equal(node.begin(), node.end(), all.begin()));
  EXPECT_EQ(std::vector<uint8_t>(all.begin() + node.size(), all.end()), tail);

  // Read back: the file's class version lands in the descriptor.
  StubDescriptor other;
  TestEmitter back;
  back.descriptor = &other;
  Read(all, back, kWorkspaceVersion);
  EXPECT_EQ(other.version, 3);
  EXPECT_EQ(back.emit_time, 1.5f);
  EXPECT_TRUE(back.xform_particles);
  EXPECT_EQ(Written([&] { back.Save(); }), all) << "save, load, save gives the same bytes";
}

TEST_F(BaseRecordTest, VersionsBefore49HoldNoXformByte) {
  // A version 48 node record: kind, five vectors, enabled, name, two colours,
  // an empty sub-selection; then the emitter's version and emit_time. The
  // byte after them belongs to the class record and must stay unread.
  cv::ByteWriter w;
  w.PutI32(0);
  // Fifteen floats make the five vectors; indexes 6 to 8 set the third one to (1, 1, 1).
  for (int i = 0; i < 15; ++i) w.PutF32(i == 6 || i == 7 || i == 8 ? 1.0f : 0.0f);
  w.PutU8(1);
  w.PutText("Old01", 256);
  for (int i = 0; i < 6; ++i) w.PutF32(0.5f);
  w.PutI32(0);
  // The emitter's part starts here: class version 4, then emit_time 2.0. The byte 1 after them is
  // the one that must be left over.
  w.PutI32(4);
  w.PutF32(2.0f);
  w.PutU8(1);
  const std::vector<uint8_t> payload = w.bytes();

  // The Read helper closes the file after loading, so the steps are repeated here to look at the
  // next byte while the file is still open.
  Written([&] { cv::PutBytes(payload.data(), payload.size()); });
  ASSERT_NE(Open(path_.c_str(), "rb"), nullptr);
  ASSERT_TRUE(ReadChunk(kChunk));
  StubDescriptor desc;
  TestEmitter back;
  back.descriptor = &desc;
  workspace_version = 48;
  back.Load();
  workspace_version = kWorkspaceVersion;
  // Starting from 0 makes the 1 meaningful. Had Load taken that byte as the flag, it would be gone
  // from the stream and xform_particles would be true.
  uint8_t next = 0;
  EXPECT_TRUE(cv::GetU8(next));
  Close();
  EXPECT_STREQ(back.name, "Old01");
  EXPECT_EQ(desc.version, 4);
  EXPECT_EQ(back.emit_time, 2.0f);
  EXPECT_FALSE(back.xform_particles);
  EXPECT_EQ(next, 1);
}

TEST_F(BaseRecordTest, DaemonRecordIsTheNodeRecordAndTheClassVersion) {
  StubDescriptor desc;
  desc.version = 9;
  TestDaemon d;
  d.descriptor = &desc;
  std::vector<uint8_t> node = Written([&] { d.Nodo::Save(); });
  std::vector<uint8_t> all = Written([&] { d.Save(); });
  // The daemon adds four bytes to the node record, its class version; 9 is stored low byte first.
  ASSERT_EQ(all.size(), node.size() + 4);
  EXPECT_EQ(std::vector<uint8_t>(all.end() - 4, all.end()), (std::vector<uint8_t>{9, 0, 0, 0}));

  StubDescriptor other;
  TestDaemon back;
  back.descriptor = &other;
  Read(all, back, kWorkspaceVersion);
  EXPECT_EQ(other.version, 9);
}

// ---- picking particles ----

TEST_F(BasesTest, PickedParticlesBecomeTheSelectionInPickOrder) {
  auto* e = new TestEmitter();
  e->AttachToList();
  Particula* a = e->fluid->CreaParticula(Vector(0, 0, 0), Vector());
  Particula* b = e->fluid->CreaParticula(Vector(1, 0, 0), Vector());
  Particula* c = e->fluid->CreaParticula(Vector(2, 0, 0), Vector());
  // Picks arrive as particle ids, not as positions in the fluid.
  unsigned first[] = {static_cast<unsigned>(a->id)};
  e->ProcSelBuffer(first, 1);
  EXPECT_EQ(pending_group, nullptr) << "only in particle pick mode";

  e->subsel_mode = 1;
  e->ProcSelBuffer(first, 1);
  ASSERT_NE(pending_group, nullptr);
  EXPECT_EQ(a->flags, PF_GROUPED);
  // The group being edited and the previous selection lose their marks.
  auto* edited = new ParticleGroup();
  edited->AddMember(b);
  current_group = edited;
  // Extra flags are set on purpose: the new pick must wipe a to 0 and leave b with PF_GROUPED
  // alone, so the collided and frozen marks go too.
  a->flags |= PF_COLLIDED;
  b->flags |= PF_GROUPED | PF_FROZEN;

  // The id 9999 belongs to no particle and is skipped, so the group holds two members, in the
  // order c, b in which they were picked.
  unsigned picked[] = {static_cast<unsigned>(c->id), static_cast<unsigned>(b->id), 9999};
  e->ProcSelBuffer(picked, 3);
  EXPECT_EQ(pending_group->members, (std::vector<Particula*>{c, b}));
  EXPECT_EQ(pending_group->count, 2);
  EXPECT_EQ(a->flags, 0);
  EXPECT_EQ(b->flags, PF_GROUPED);
  EXPECT_EQ(c->flags, PF_GROUPED);

  // The global is cleared before its group is deleted so that it does not point at freed memory;
  // the pending group is likewise deleted here and reset.
  current_group = nullptr;
  delete edited;
  delete pending_group;
  pending_group = nullptr;
}

// ---- clone and registration ----

TEST_F(BasesTest, EmitterCloneHasItsOwnFluidWithTheSameParticles) {
  auto* source = new TestEmitter;
  std::snprintf(source->name, sizeof source->name, "Src");
  source->AttachToList();
  source->xform_particles = true;
  source->fluid->viscosity = 7.0f;
  source->fluid->CreaParticula(Vector(1, 0, 0), Vector(0, 1, 0));
  // The odd mass shows that the clone copies each particle's own mass rather than working it out
  // again.
  source->fluid->CreaParticula(Vector(2, 0, 0), Vector(0, 2, 0))->mass = 0.25f;  // a split's child

  auto* copy = new TestEmitter;
  // The copy is not attached by hand; BaseCopy puts it in the node list, so the fixture deletes it
  // later.
  copy->BaseCopy(copy, source);
  ASSERT_NE(copy->fluid, source->fluid);
  EXPECT_EQ(copy->GetIndex(false) >= 0, true) << "the copy is in the node list";
  EXPECT_TRUE(copy->xform_particles);
  EXPECT_EQ(copy->fluid->viscosity, 7.0f);
  ASSERT_EQ(copy->fluid->count, 2);
  EXPECT_EQ(copy->GetSubSize(), 2);
  // Both lists are walked in step, so the particles must match in order as well as in content.
  for (Particula *a = source->fluid->First(), *b = copy->fluid->First(); a; a = a->next, b = b->next) {
    ASSERT_NE(b, nullptr);
    ExpectNear(a->position, b->position);
    ExpectNear(a->velocity, b->velocity);
    EXPECT_EQ(a->mass, b->mass);
  }
  // If the copy shared its fluid or particles with the source, this deletion would take them away.
  DeleteNodo(source, false);
  EXPECT_EQ(copy->fluid->count, 2) << "deleting the source leaves the copy's particles";
}

TEST_F(BasesTest, NewDaemonLinksToTheOnlyEmitter) {
  struct Case {
    int emitters;
    int link_types;
    bool linked;
  };
  // A link needs exactly one emitter and a daemon that accepts emitters: none or two leave it
  // unlinked, and so does a daemon that takes only objects.
  const Case cases[] = {{0, NT_EMITTER, false}, {1, NT_EMITTER, true}, {2, NT_EMITTER, false}, {1, NT_OBJECT, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.emitters);
    std::vector<TestEmitter*> emitters;
    for (int i = 0; i < c.emitters; ++i) {
      emitters.push_back(new TestEmitter);
      emitters.back()->AttachToList();
    }
    auto* d = new TestDaemon(c.link_types);
    d->AttachToList();
    AddNewDaemon(d);
    EXPECT_EQ(selnodo, d);
    EXPECT_TRUE(d->IsSelected());
    EXPECT_EQ(GetNumberOfSelected(), 1);
    int links = 0;
    // The link is stored on the emitter's side, as a reference to the daemon; an index of 0 or
    // more means it is there.
    for (TestEmitter* e : emitters) links += e->GetRefNodeIndex(d) >= 0;
    EXPECT_EQ(links, c.linked ? 1 : 0);
    // The emitters of this case must go before the next one, which counts those in the list.
    DeleteNodos(NT_ALL);
  }
  // A null daemon must be accepted without a crash.
  AddNewDaemon(nullptr);
}

TEST_F(BasesTest, DeletingTheSelectedDaemonClearsTheSelection) {
  auto* d = new TestDaemon;
  d->AttachToList();
  AddNewDaemon(d);
  // Three globals can point at a selected node: selnodo, seldaemon and selcrea. Deleting the node
  // has to clear those that do, or they would dangle.
  seldaemon = d;
  DeleteNodo(d, false);
  EXPECT_EQ(selnodo, nullptr);
  EXPECT_EQ(seldaemon, nullptr);
  auto* e = new TestEmitter;
  e->AttachToList();
  selcrea = e;
  DeleteNodo(e, false);
  EXPECT_EQ(selcrea, nullptr);
}

TEST_F(BasesTest, DaemonCloneIsListedAndRegistered) {
  auto* d = new TestDaemon;
  std::snprintf(d->name, sizeof d->name, "Wind");
  d->AttachToList();
  auto* copy = new TestDaemon;
  copy->BaseCopy(copy, d);
  // Copying a daemon both lists it and makes it the selected node, as adding a new one does.
  EXPECT_GE(copy->GetIndex(false), 0);
  EXPECT_EQ(selnodo, copy);
}

TEST_F(BasesTest, DaemonFollowsItsParentAfterTurning) {
  auto* parent = new TestEmitter;
  parent->AttachToList();
  parent->position = Vector(10, 0, 0);
  parent->UpdateStaticMatrix();
  auto* d = new TestDaemon;
  d->AttachToList();
  d->SetLink(parent);
  // Turning rebuilds the daemon's matrix, which must still be combined with the parent's. A daemon
  // at its own origin therefore stays at (10, 0, 0), and after scaling the world matrix must say
  // the same.
  ASSERT_TRUE(d->Rotate(Vector(0, 45, 0)));
  ExpectNear(d->matrix.GetTranslation(), Vector(10, 0, 0));
  ASSERT_TRUE(d->Scale(Vector(1, 0, 0)));
  ExpectNear(d->world.GetTranslation(), Vector(10, 0, 0));
}

}  // namespace
