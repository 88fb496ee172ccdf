// The object's stream in the scene file: save, load and save again gives the
// same bytes; records of old versions read with their gates; damaged records
// are refused.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "chunkfile/le_io.h"
#include "objects/dynamics_setup.h"
#include "objects/rigid_world.h"
#include "objects/workspace_wiring.h"
#include "objects_test_util.h"
#include "scene/anifloat.h"
#include "scene/simulation_options.h"
#include "scene/workspace.h"
#include "solidsim/simulation_world.h"

namespace {

using objtest::MakeBody;
using objtest::ObjectsTest;

class StreamTest : public ObjectsTest {
 protected:
  void TearDown() override {
    std::remove(path_.c_str());
    std::snprintf(dynamics_cache_name, sizeof dynamics_cache_name, "dynamics");
    output_dynamics = output_textures = false;
    texture_format = 0;
    ObjectsTest::TearDown();
  }

  // Writes through the current chunk file and returns the bytes.
  std::vector<uint8_t> Write(const std::function<void()>& save) {
    EXPECT_NE(Open(path_.c_str(), "wb"), nullptr);
    save();
    EXPECT_EQ(Close(), 0);
    return Bytes(path_);
  }

  // Reads the file written last; `load` runs with the file current.
  void Read(const std::function<void()>& load) {
    ASSERT_NE(Open(path_.c_str(), "rb"), nullptr);
    load();
    Close();
  }

  std::string path_ = TempPath("stream.cvn");
};

Body* Configured() {
  Body* b = MakeBody(objtest::UnitCube());
  std::snprintf(b->name, sizeof b->name, "Rock");
  std::snprintf(b->source_name, sizeof b->source_name, "rock.obj");
  b->position = Vector(1, 2, 3);
  b->rotation = Vector(10, 20, 30);
  b->SaveInitialState();
  b->velocity = Vector(0.5f, 0, 0);
  b->mass = 42.0f;
  b->friction = 0.3f;
  b->collision_side = 2;
  b->mesh_side = 1;
  b->dynamics = true;
  b->active = true;
  b->dynamics_type = DT_CONVEX_HULL;
  b->saved_position = DVector(1.5, 2.5, 3.5);
  b->saved_velocity = DVector(0, -1, 0);
  b->saved_orientation[1] = 0.25;
  b->particle_force = 3.0f;
  b->impulse = true;
  b->show_normals = true;
  b->normal_type = 2;
  b->wet_dry = true;
  b->wet_resolution = 4;
  b->wet_map = new uint8_t[16];
  for (int i = 0; i < 16; ++i) b->wet_map[i] = static_cast<uint8_t>(i * 7);
  b->floating = true;
  FindANI(&b->bounce)->Animate(false);
  return b;
}

TEST_F(StreamTest, SaveLoadSaveGivesTheSameBytes) {
  std::snprintf(dynamics_cache_name, sizeof dynamics_cache_name, "cache");
  output_dynamics = true;
  texture_format = 3;
  Body* a = Configured();
  const auto first = Write([&] { a->Save(); });
  std::snprintf(dynamics_cache_name, sizeof dynamics_cache_name, "other");
  output_dynamics = false;

  // As the scene reader does it: the geometry comes from the source file,
  // the rest from the stream.
  Body* b = MakeBody(objtest::UnitCube());
  Read([&] { b->Load(); });
  EXPECT_FALSE(b->stream_damaged);
  const auto second = Write([&] { b->Save(); });
  ASSERT_EQ(first.size(), second.size());
  EXPECT_EQ(first, second) << std::mismatch(first.begin(), first.end(), second.begin()).first - first.begin();

  EXPECT_STREQ(b->name, "Rock");
  EXPECT_STREQ(b->source_name, "rock.obj");
  EXPECT_FLOAT_EQ(b->mass, 42.0f);
  EXPECT_EQ(b->dynamics_type, DT_CONVEX_HULL);
  EXPECT_DOUBLE_EQ(b->saved_position.y, 2.5);
  EXPECT_DOUBLE_EQ(b->saved_orientation[1], 0.25);
  EXPECT_FLOAT_EQ(b->extra_vectors[1].z, 30.0f);
  ASSERT_NE(b->wet_map, nullptr);
  EXPECT_EQ(std::memcmp(b->wet_map, a->wet_map, 16), 0);
  EXPECT_STREQ(dynamics_cache_name, "cache");
  EXPECT_TRUE(output_dynamics);
  EXPECT_EQ(texture_format, 3);
  EXPECT_NE(FindANI(&b->bounce)->envelope, nullptr);
  delete a;
  delete b;
}

TEST_F(StreamTest, RigidStateAndWetMapTakeTheirBytesOnlyWhenOn) {
  Body* b = MakeBody(objtest::UnitCube());
  auto size = [&] { return Write([&] { b->SaveObjectRecord(); }).size(); };
  const size_t plain = size();
  b->dynamics = true;
  EXPECT_EQ(size(), plain + 144);
  b->dynamics = false;
  b->wet_dry = true;
  b->wet_resolution = 64;
  EXPECT_EQ(size(), plain);  // no map yet: flag byte 0
  b->wet_map = new uint8_t[64 * 64]();
  EXPECT_EQ(size(), plain + 4096);
  delete b;
}

// The object record as a writer of `version` laid it out, followed by a
// sentinel.
void WriteOldRecord(int v, bool with_state) {
  auto vec = [](float x) {
    for (int i = 0; i < 3; ++i) cv::PutF32(x);
  };
  cv::PutText("src", 256);
  cv::PutText("Old", 256);
  for (int i = 0; i < 5; ++i) vec(1.0f);  // position .. first subclass vector
  for (int i = 0; i < 4; ++i) vec(2.0f);  // reset vectors
  vec(9.0f);                               // dropped
  vec(0.0f);
  vec(0.0f);                               // velocities
  if (v > 7) {
    vec(0.0f);
    vec(0.0f);
    vec(0.0f);
    cv::PutF32(77.0f);  // mass
  }
  for (int i = 0; i < 6; ++i) cv::PutF32(0.5f);
  cv::PutI32(1);        // thin face test
  cv::PutU8(3);         // display mode
  cv::PutF32(0.1f);
  cv::PutF32(0.2f);
  if (v > 5) cv::PutF32(0.7f);  // collision tolerance
  if (v >= 50) cv::PutI32(2);   // collision side
  vec(0.0f);
  vec(0.0f);
  for (int i = 0; i < 4; ++i) cv::PutF32(0.0f);
  for (int i = 0; i < 3; ++i) cv::PutF32(0.4f);
  cv::PutU8(1);  // dynamics
  cv::PutU8(0);
  cv::PutI32(DT_SPHERE);
  cv::PutU8(0);
  if (v > 96) cv::PutI32(1);   // mesh side
  if (v > 106) cv::PutU8(1);   // active
  cv::PutText("oldcache", 256);
  cv::PutU8(1);  // output dynamics
  if (v > 103) {
    cv::PutU8(1);  // output textures
    cv::PutI32(5);
  }
  cv::PutI32(2);  // nf
  cv::PutI32(3);  // nv
  if (v > 27) cv::PutF32(6.0f);
  if (v > 60) cv::PutU8(1);  // impulse
  if (v > 42) {
    cv::PutU8(1);
    cv::PutF32(0.3f);
    cv::PutI32(1);
  }
  if (v > 58) cv::PutU8(1);  // normals reversed
  if (v > 57) cv::PutU8(1);  // show texture
  if (v > 101) {
    cv::PutU8(1);  // wet/dry on, no map stored
    cv::PutI32(32);
    cv::PutF32(0.0f);
    cv::PutI32(255);
    cv::PutI32(1);
    cv::PutF32(0.1f);
    cv::PutU8(0);
  }
  if (v > 80) cv::PutU8(1);  // floating
  if (v <= 12)
    for (int i = 0; i < 5; ++i) cv::PutU8(0xEE);
  if (with_state) {
    for (int i = 0; i < 18; ++i) cv::PutF64(i == 1 ? 8.0 : 0.0);
  }
  // The animated channels: nine of particle interaction, then eight of the
  // rigid body, each holding its place in the order as its value.
  auto channel = [v](float value) {
    cv::PutI32(1);
    for (float f : {value, value, 0.0f, 0.0f}) cv::PutF32(f);
    cv::PutI32(ANI_FLOAT);
    cv::PutU8(0);  // no envelope
    if (v > 66) cv::PutU32(0);
  };
  if (v > 53)
    for (int i = 0; i < 9; ++i) channel(100.0f + i);
  if (v >= 79)
    for (int i = 0; i < 8; ++i) channel(200.0f + i);
  cv::PutI32(0x5E57);  // sentinel
}

TEST_F(StreamTest, OldVersionsReadWithTheirGates) {
  // Dynamics is on in every record; writers before 27 stored no rigid state.
  for (int version : {5, 7, 8, 12, 26, 27, 50, 53, 54, 58, 59, 61, 67, 79, 81, 97, 102, 104, 106, 107}) {
    SCOPED_TRACE(version);
    std::snprintf(dynamics_cache_name, sizeof dynamics_cache_name, "dynamics");
    output_dynamics = false;
    Write([&] { WriteOldRecord(version, version > 26); });
    auto* b = new Body;
    int32_t sentinel = 0;
    workspace_version = version;
    Read([&] {
      EXPECT_TRUE(b->LoadObjectRecord());
      EXPECT_TRUE(cv::GetI32(sentinel));
    });
    workspace_version = kWorkspaceVersion;
    EXPECT_EQ(sentinel, 0x5E57);
    EXPECT_TRUE(b->dynamics);
    EXPECT_DOUBLE_EQ(b->saved_position.y, version > 26 ? 8.0 : 0.0);
    EXPECT_FLOAT_EQ(b->mass, version > 7 ? 77.0f : 25.0f);
    EXPECT_FLOAT_EQ(b->collision_tolerance, version > 5 ? 0.7f : 0.0f);
    EXPECT_EQ(b->collision_side, version >= 50 ? 2 : 0);
    EXPECT_FLOAT_EQ(b->particle_force, version > 27 ? 6.0f : 1.0f);
    EXPECT_FLOAT_EQ(b->extra_vectors[3].x, 2.0f);
    EXPECT_EQ(b->extra_byte, 3);
    // Before 53 the cache name is dropped and the byte only switches output on.
    EXPECT_STREQ(dynamics_cache_name, version >= 53 ? "oldcache" : "dynamics");
    EXPECT_TRUE(output_dynamics);
    EXPECT_EQ(b->impulse, version > 60);
    EXPECT_EQ(b->normals_reversed, version > 58);
    EXPECT_EQ(b->show_texture, version > 57);
    EXPECT_EQ(b->wet_dry, version > 101);
    EXPECT_EQ(b->wet_map, nullptr);
    EXPECT_EQ(b->floating, version > 80);
    EXPECT_EQ(b->mesh_side, version > 96 ? 1 : 0);
    EXPECT_EQ(b->active, version > 106);
    EXPECT_EQ(output_textures, version > 103);
    EXPECT_EQ(texture_format, version > 103 ? 5 : 0);
    // "Conductivity" is the ninth particle channel, "Mass" the eighth rigid one.
    EXPECT_FLOAT_EQ(FindANI(&b->conductivity)->value, version > 53 ? 108.0f : 0.0f);
    EXPECT_FLOAT_EQ(FindANI(&b->lock_animation)->value, version >= 79 ? 201.0f : 0.0f);
    EXPECT_FLOAT_EQ(FindANI(&b->mass)->value, version >= 79 ? 207.0f : 25.0f);  // else its default
    output_textures = false;
    texture_format = 0;
    delete b;
  }
}

TEST_F(StreamTest, DamagedRecordsAreRefused) {
  Body* good = MakeBody(objtest::UnitCube());
  good->wet_dry = true;
  good->wet_resolution = 8;
  good->wet_map = new uint8_t[64]();
  const auto full = Write([&] { good->SaveObjectRecord(); });
  delete good;
  // Cut short anywhere: refused, never read past the end.
  for (size_t cut : {size_t{0}, size_t{100}, full.size() / 2, full.size() - 1}) {
    SCOPED_TRACE(cut);
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    std::fwrite(full.data(), 1, cut, f);
    std::fclose(f);
    Body b;
    Read([&] { EXPECT_FALSE(b.LoadObjectRecord()); });
  }
  // A map flagged present with an impossible side.
  Body* bad = MakeBody(objtest::UnitCube());
  bad->wet_dry = true;
  bad->wet_resolution = 8;
  bad->wet_map = new uint8_t[64]();
  auto bytes = Write([&] { bad->SaveObjectRecord(); });
  delete bad;
  // wet/dry on, side 8, ageing 0, pixel strength 255, filter loops 1.
  const uint8_t pattern[] = {1, 8, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 1, 0, 0, 0};
  const auto found = std::search(bytes.begin(), bytes.end(), std::begin(pattern), std::end(pattern));
  ASSERT_NE(found, bytes.end());
  const size_t at = static_cast<size_t>(found - bytes.begin()) + 1;
  const int32_t huge = 1 << 30;
  std::memcpy(&bytes[at], &huge, 4);
  std::FILE* f = std::fopen(path_.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  Body b;
  Read([&] { EXPECT_FALSE(b.LoadObjectRecord()); });
}

// A damaged object record refuses the whole scene file: nothing it would
// have added stays behind.
TEST_F(StreamTest, ADamagedObjectRecordRefusesTheSceneFile) {
  cv::WireObjectsIntoWorkspace();
  SetSimDefaults();
  UpdateTimeSteps();
  ImportObject(Data("cube.obj").c_str());
  auto* cube = static_cast<Body*>(GetNode(NT_OBJECT, 0));
  ASSERT_NE(cube, nullptr);
  cube->wet_dry = true;
  cube->wet_resolution = 8;
  cube->wet_map = new uint8_t[64]();
  const std::string path = TempPath("scene_damaged.cvn");
  ASSERT_TRUE(SaveWorkspace(path.c_str()));
  auto bytes = Bytes(path);
  // wet/dry on, side 8, ageing 0, pixel strength 255, filter loops 1.
  const uint8_t pattern[] = {1, 8, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 1, 0, 0, 0};
  const auto found = std::search(bytes.begin(), bytes.end(), std::begin(pattern), std::end(pattern));
  ASSERT_NE(found, bytes.end());
  const int32_t huge = 1 << 30;
  std::memcpy(&*(found + 1), &huge, 4);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);

  DeleteNodos(NT_ALL);
  EXPECT_FALSE(LoadWorkspace(path.c_str()));
  EXPECT_EQ(GetNumberOfNodes(NT_ALL), 0);
  std::remove(path.c_str());
}

// Objects go through the whole scene file: one from an object file is read
// again from it, takes its stream and saves the same bytes again.
TEST_F(StreamTest, ObjectsComeBackWithTheSceneFile) {
  cv::WireObjectsIntoWorkspace();
  // Options as a new scene has them, steps derived as reading derives them.
  SetSimDefaults();
  UpdateTimeSteps();
  ImportObject(Data("cube.obj").c_str());
  auto* cube = static_cast<Body*>(GetNode(NT_OBJECT, 0));
  ASSERT_NE(cube, nullptr);
  cube->position = Vector(4, 5, 6);
  cube->UpdateStaticMatrix();
  cube->UpdateGlobalVertices();
  cube->CalculateFaceAreas();
  cube->CalculateCG();
  cube->bounce = 0.75f;
  const std::string name = cube->name;
  const std::string a = TempPath("scene_a.cvn"), b = TempPath("scene_b.cvn");
  ASSERT_TRUE(SaveWorkspace(a.c_str()));

  DeleteNodos(NT_ALL);
  ASSERT_TRUE(LoadWorkspace(a.c_str()));
  ASSERT_EQ(GetNumberOfNodes(NT_OBJECT), 1);
  cube = static_cast<Body*>(GetNode(name.c_str()));
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(cube->nf, 12);
  EXPECT_EQ(cube->format, OF_OBJ);
  EXPECT_FLOAT_EQ(cube->bounce, 0.75f);
  EXPECT_FLOAT_EQ(cube->vertices[6].world.z, 7.0f);
  EXPECT_EQ(cube->faces[0].owner, cube);
  ASSERT_TRUE(SaveWorkspace(b.c_str()));
  const auto first = Bytes(a), second = Bytes(b);
  ASSERT_EQ(first.size(), second.size());
  EXPECT_EQ(first, second) << std::mismatch(first.begin(), first.end(), second.begin()).first - first.begin();
  std::remove(a.c_str());
  std::remove(b.c_str());
}

// What the rigid world kept of its resting contacts (the impulses the next
// sub-step starts from) goes through the scene file bit for bit, with the
// later object of each pair, and is back in the world once the scene is
// read; read and saved again it gives the same bytes. A pair naming an
// object the file lacks is left out; a damaged record of them refuses the
// file.
TEST_F(StreamTest, KeptContactsComeBackWithTheSceneFile) {
  cv::WireObjectsIntoWorkspace();
  SetSimDefaults();
  UpdateTimeSteps();
  const std::string path = TempPath("scene_contacts.cvn"), again = TempPath("scene_contacts_again.cvn");
  auto bodies = [] {
    std::vector<Body*> list;
    for (Nodo* n = root; n; n = n->next)
      if (n->type == NT_OBJECT) list.push_back(static_cast<Body*>(n));
    return list;
  };
  for (int i = 0; i < 2; ++i) {
    ImportObject(Data("cube.obj").c_str());
    ASSERT_EQ(bodies().size(), size_t(i) + 1);
    Body* b = bodies().back();
    b->position = Vector(0, 0, 2.0f * float(i));
    b->UpdateStaticMatrix();
    b->UpdateGlobalVertices();
    b->CalculateCG();
    b->dynamics = true;
    BuildAndInsertRigidBody(b);
    ASSERT_NE(b->rigid, nullptr);
  }
  rigid_body* low = bodies()[0]->rigid;
  rigid_body* high = bodies()[1]->rigid;
  // One pair, its impulses named either way round (as a pair whose runs
  // were merged holds them), numbers whose last bits a text would lose.
  const std::vector<simulation_world::KeptImpulse> kept = {
      {high, low, DVector(0.1, -0.5, 1.0 / 3.0), 2.0 / 3.0, DVector(1e-17, -0.25, 0.0)},
      {low, high, DVector(-0.1, 0.5, 0.7), 1e-300, DVector()},
  };
  RigidWorld().KeepImpulses(kept);
  ASSERT_TRUE(SaveWorkspace(path.c_str()));
  const auto first = Bytes(path);
  const uint8_t id[] = {0xF9, 0xDA, 0xBA, 0xFA};
  const auto chunk = std::search(first.begin(), first.end(), std::begin(id), std::end(id));
  ASSERT_NE(chunk, first.end());
  EXPECT_EQ(std::search(chunk + 1, first.end(), std::begin(id), std::end(id)), first.end()) << "one pair, once";
  const size_t payload = static_cast<size_t>(chunk - first.begin()) + 8;

  DeleteNodos(NT_ALL);
  EXPECT_TRUE(RigidWorld().KeptImpulses().empty());
  ASSERT_TRUE(LoadWorkspace(path.c_str()));
  ASSERT_EQ(bodies().size(), 2u);
  const std::vector<simulation_world::KeptImpulse> read = RigidWorld().KeptImpulses();
  ASSERT_EQ(read.size(), kept.size());
  rigid_body* low_read = bodies()[0]->rigid;
  for (size_t k = 0; k < kept.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(read[k].a == low_read, kept[k].a == low);
    EXPECT_EQ(std::memcmp(&read[k].local, &kept[k].local, sizeof(DVector)), 0);
    EXPECT_EQ(std::memcmp(&read[k].normal, &kept[k].normal, sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&read[k].friction, &kept[k].friction, sizeof(DVector)), 0);
  }
  ASSERT_TRUE(SaveWorkspace(again.c_str()));
  const auto second = Bytes(again);
  EXPECT_EQ(first, second) << "saved, read and saved again";

  // Changed in place: the pair's count, the partner's name, an impulse.
  struct Damage {
    const char* what;
    size_t at;  // in the chunk's payload
    std::vector<uint8_t> bytes;
    bool reads;
  };
  const Damage damages[] = {
      {"a partner the file lacks", 4, {'g', 'o', 'n', 'e', 0}, true},
      {"no pairs", 0, {0, 0, 0, 0}, false},
      {"more pairs than the file holds", 0, {2, 0, 0, 0}, false},
      {"a pair of no impulses", 260, {0, 0, 0, 0}, false},
      {"more impulses than the file holds", 260, {0, 0, 0, 1}, false},
      {"an impulse not a number", 264 + 1 + 24, {0, 0, 0, 0, 0, 0, 0xF8, 0x7F}, false},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    auto bytes = first;
    std::copy(d.bytes.begin(), d.bytes.end(), bytes.begin() + long(payload + d.at));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    DeleteNodos(NT_ALL);
    EXPECT_EQ(LoadWorkspace(path.c_str()), d.reads);
    if (d.reads) {
      EXPECT_EQ(bodies().size(), 2u);
      EXPECT_TRUE(RigidWorld().KeptImpulses().empty());
    } else {
      EXPECT_EQ(GetNumberOfNodes(NT_ALL), 0);
    }
  }
  // Cut short inside the chunk (a truncated file): refused, never read past.
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(first.data(), 1, payload + 100, f);
    std::fclose(f);
    DeleteNodos(NT_ALL);
    EXPECT_FALSE(LoadWorkspace(path.c_str()));
  }
  std::remove(path.c_str());
  std::remove(again.c_str());
}

// An object of a 3ds Max export is found again in it by name, scene after
// scene (its stream is not read: the export holds the object).
TEST_F(StreamTest, ObjectsOfAMaxExportStayInTheScene) {
  cv::WireObjectsIntoWorkspace();
  const std::string ase = Data("two.ase");
  ASSERT_NE(LoadASE(ase.c_str(), "Tri01"), nullptr);
  const std::string path = TempPath("scene_ase.cvn");
  for (int cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_TRUE(SaveWorkspace(path.c_str()));
    DeleteNodos(NT_ALL);
    ASSERT_TRUE(LoadWorkspace(path.c_str()));
    auto* tri = static_cast<Body*>(GetNode("Tri01"));
    ASSERT_NE(tri, nullptr);
    EXPECT_EQ(GetNumberOfNodes(NT_OBJECT), 1);
    EXPECT_EQ(tri->format, OF_ASE);
    EXPECT_EQ(tri->nf, 1);
    EXPECT_STREQ(tri->source_path, ase.c_str());
  }
  std::remove(path.c_str());
}

}  // namespace
