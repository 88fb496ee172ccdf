// Scene-data files: the SD writer's layout, importing and driving objects
// frame by frame, and the dynamics cache of a run.

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "chunkfile/le_io.h"
#include "fluid/run_control.h"
#include "fluid/sim_thread.h"
#include "meshing/malla.h"
#include "objects/dynamics_setup.h"
#include "objects/objects_panel.h"
#include "objects/rigid_world.h"
#include "objects/scene_data.h"
#include "scene/view_camera.h"
#include "objects_test_util.h"
#include "sd_builder.h"
#include "scene/paramblock.h"
#include "scene/simulation_options.h"
#include "scene/timeline.h"
#include "scene/workspace.h"
#include "solidsim/rigid_body.h"
#include "solidsim/simulation_world.h"

namespace {

using objtest::MakeBody;
using objtest::UnitCube;

// `at` must not exceed the buffer's size: the length handed to the reader is an unsigned
// subtraction and would wrap to a huge value.
int32_t I32At(const std::vector<uint8_t>& b, size_t at) {
  cv::ByteReader r(b.data() + at, b.size() - at);
  int32_t v = 0;
  r.GetI32(v);
  return v;
}

float F32At(const std::vector<uint8_t>& b, size_t at) {
  cv::ByteReader r(b.data() + at, b.size() - at);
  float v = 0;
  r.GetF32(v);
  return v;
}

// The tolerance is absolute and applies to each component, so callers comparing large values pass
// a wider one: a velocity near 50 is checked to 1e-2.
void ExpectNear(const Vector& a, const Vector& b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

class SceneDataTest : public objtest::ObjectsTest {
 protected:
  // The hooks are wired after the base fixture is up. A frame length of 1/25 s is 0.04 s, so an
  // object that moves 2 per frame moves at 50 per second.
  void SetUp() override {
    ObjectsTest::SetUp();
    cv::WireSceneData();
    // A new scene's clock: an import places the objects at the scene's
    // frame and time.
    frame = 0;
    tuniversal = tframe = 0.0f;
    frame_length = 1.0f / 25.0f;
  }
  // The scene-data file is closed while the base fixture is still standing, and the body hooks are
  // reset last, so both the close and the base teardown run with the hooks in place.
  void TearDown() override {
    SD_Close();
    ObjectsTest::TearDown();
    cv::ObjectHooks() = cv::BodyHooks{};
  }
};

using sdtest::SdBuilder;
using sdtest::SdObject;
using sdtest::SdPose;
using sdtest::Triangle;

// Puts the same offset in the pose's translation and in its position, so a test can check either
// one against a single x; the rest of the pose keeps its defaults.
SdPose At(float x) {
  SdPose p;
  p.translation = p.position = Vector(x, 0, 0);
  return p;
}

// Gives null both for an unknown name and for a node that is no object, which lets tests use it to
// check that an object is gone.
Body* Sd(const char* name) {
  Nodo* n = GetNode(name);
  return n && n->type == NT_OBJECT ? static_cast<Body*>(n) : nullptr;
}

// ---- the SD writer ----

TEST_F(SceneDataTest, WriterLaysOutHeaderObjectsAndFramesAtFixedOffsets) {
  // With a scale other than 1, a value written without the division shows up: a corner at 1 must
  // be stored as 0.5 and a shift of 4 as 2.
  scale_scene = 2.0f;
  Body* a = MakeBody(UnitCube());
  Body* b = MakeBody(UnitCube());
  // Names of 2 and 3 letters make the two object blocks differ by exactly one byte, so the sizes
  // below prove that names are stored at their own length. The bodies are never put in the node
  // list, so the names stay as set here and the test deletes the bodies itself.
  std::snprintf(a->name, sizeof a->name, "ab");
  std::snprintf(b->name, sizeof b->name, "cde");
  Body* objects[2] = {a, b};
  const std::string path = TempPath("writer.sd");
  SDOBJ sd;
  ASSERT_TRUE(sd.Open(path.c_str(), "wb"));
  sd.SaveHeader(objects, 2);
  sd.SaveFrameData(0, objects, 2);
  // Moves the world positions and leaves the local ones alone, so frame 1 differs from frame 0 and
  // the read-back can be checked against local plus (0, 0, 4).
  for (int i = 0; i < 8; ++i) a->vertices[i].world = a->vertices[i].world + Vector(0, 0, 4);
  sd.SaveFrameData(1, objects, 2);
  sd.WriteMaxFrame(1);
  sd.Close();

  const std::vector<uint8_t> bytes = Bytes(path);
  // Header: every field up to the first object block.
  const uint8_t head[83] = {
      'h', 'a', 'n', 'd', 'e', 'r', 'k', 'l', 'a', 'n', 'd', 'e', 'r', 'p', 'e', 'i', 'c', 'h', 'g', 'r',
      'o', 'm', 'i', 'n', 'a', 'g', 0xFC, 'e', 'r', 'r',
      0x00, 0x00, 0xA0, 0x40,  // 5.0
      0, 0, 0, 0, 0, 0, 0, 0,  // sizes, patched below
      0,                       // camera
      0, 0, 0, 0,              // preset
      0x9A, 0x02, 0, 0,        // 666
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      2, 0, 0, 0,  // objects
      0, 0, 0, 0,  // first frame
      1, 0, 0, 0,  // last frame
  };
  // Stops the test before the 83 bytes are copied out, since iterators past the end of a shorter
  // file would be undefined.
  ASSERT_GT(bytes.size(), 83u);
  std::vector<uint8_t> got(bytes.begin(), bytes.begin() + 83);
  // Offsets 34 and 38 hold the header size and the frame size. They depend on names and meshes, so
  // the copy is zeroed there to match the table and the true values are checked separately below.
  std::memset(got.data() + 34, 0, 8);
  EXPECT_EQ(got, std::vector<uint8_t>(head, head + 83));

  // A block holds a flag byte, 12 bytes, the name length, the name, 12 more bytes, then 12 bytes
  // for each vertex and 64 for each face. With 8 vertices and 12 faces that is 31 + 96 + 768 =
  // 895, and the vertices begin at offset 31 of the block.
  const int block_a = 1 + 12 + 4 + 2 + 4 + 8 + 8 * 12 + 12 * (12 + 36 + 16);
  const int block_b = block_a + 1;
  const int header = 83 + block_a + block_b;
  // A record is the frame number, then for each object the name length, the name, 168 bytes of
  // pose and, as these objects store vertices per frame, 8 * 12 bytes of positions: 4 + 270 + 271
  // = 545.
  const int frame = 4 + (4 + 2 + 168 + 96) + (4 + 3 + 168 + 96);
  EXPECT_EQ(I32At(bytes, 34), header);
  EXPECT_EQ(I32At(bytes, 38), frame);
  // The header is 83 + 895 + 896 = 1874 bytes, so two records of 545 give a file of 2964 bytes
  // with nothing between or after them.
  EXPECT_EQ(bytes.size(), static_cast<size_t>(header + 2 * frame));
  EXPECT_EQ(bytes[83], 1);                    // per-frame vertices
  EXPECT_EQ(I32At(bytes, 83 + 13), 2);        // name length
  EXPECT_EQ(bytes[83 + 17], 'a');
  // The second corner (1, 0, 0) of the first object, over the scene scale.
  EXPECT_FLOAT_EQ(F32At(bytes, 83 + 31 + 12), 0.5f);
  // Frame 1: number, then the first object's vertex 0 moved by 4 / 2.
  const size_t f1 = static_cast<size_t>(header + frame);
  EXPECT_EQ(I32At(bytes, f1), 1);
  // Skips the frame number, the name length, the two letters and the pose to reach vertex 0, then
  // 8 more bytes to reach its z.
  EXPECT_FLOAT_EQ(F32At(bytes, f1 + 4 + 4 + 2 + 168 + 8), 2.0f);

  // Reading a frame back gives the written world positions.
  for (int i = 0; i < 8; ++i) a->vertices[i].world = Vector();
  // The positions were cleared just above, so what is compared below can come only from the file.
  ASSERT_TRUE(sd.Open(path.c_str(), "rb"));
  ASSERT_TRUE(sd.ReadFrameData(1, objects, 2));
  EXPECT_EQ(sd.header_size, header);
  EXPECT_EQ(sd.ReadNumNodes(), 2);
  for (int i = 0; i < 8; ++i) ExpectNear(a->vertices[i].world, a->vertices[i].local + Vector(0, 0, 4));
  // The file holds frames 0 and 1, so asking for frame 5 must fail.
  EXPECT_FALSE(sd.ReadFrameData(5, objects, 2));
  sd.Close();
  delete a;
  delete b;
  std::remove(path.c_str());
}

// ---- import and frame reading ----

// A scene file names its scene-data file, and reading the scene imports it
// from the name it read: the name stays, so the scene saved next names the
// file again.
TEST_F(SceneDataTest, AnImportFromTheNameTheSceneHoldsKeepsThatName) {
  const std::string path = TempPath("named.sd");
  SdBuilder sd(5.0f, 1, {Triangle("box")});
  for (int f = 0; f < 2; ++f) sd.Frame(f, {At(float(f))});
  sd.Write(path, 1);
  std::snprintf(sd_scene_path, sizeof sd_scene_path, "%s", path.c_str());
  // The argument is the global buffer itself, so the import's source name and the place where it
  // keeps the scene's file name are the same memory. Clearing or rewriting that buffer before the
  // name has been used would lose it.
  ASSERT_TRUE(SD_Import(sd_scene_path));
  EXPECT_STREQ(sd_scene_path, path.c_str());
  EXPECT_TRUE(sd_scene_open);
}

TEST_F(SceneDataTest, ImportedObjectFollowsItsFramesAndRestsAtTheEnd) {
  const std::string path = TempPath("drive.sd");
  SdBuilder sd(5.0f, 1, {Triangle("box")});
  // The object stands at x = 0, 2 and 4 in frames 0, 1 and 2.
  for (int f = 0; f < 3; ++f) sd.Frame(f, {At(2.0f * f)});
  sd.Write(path, 2);

  ASSERT_TRUE(SD_Import(path.c_str()));
  // Under a progress monitor: the object read, then built.
  EXPECT_TRUE(host.Logged("Reading SD file"));
  EXPECT_EQ(host.progress, (std::vector<int>{50, 100}));
  EXPECT_EQ(host.monitors_open, 0);
  EXPECT_TRUE(SD_Exists());
  // The file's range is given by its last frame number, 2, and counts from 0, hence three frames.
  EXPECT_EQ(SD_GetNumFrames(), 3);
  Body* b = Sd("box");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->source, OS_SD);
  EXPECT_TRUE(b->lock_animation);
  EXPECT_STREQ(b->source_name, "box");
  EXPECT_STREQ(b->source_path, path.c_str());
  EXPECT_EQ(b->nv, 3);
  EXPECT_EQ(b->nf, 1);
  EXPECT_FLOAT_EQ(b->color.x, 0.8f);
  // The file's first two corners exchange.
  EXPECT_EQ(b->faces[0].index[0], 1);
  EXPECT_EQ(b->faces[0].index[1], 0);
  EXPECT_EQ(b->faces[0].index[2], 2);
  ASSERT_EQ(b->sd_path_count, 3);
  for (int f = 0; f < 3; ++f) ExpectNear(b->sd_path[f], Vector(2.0f * f, 0, 0));

  // Frames 0 and 1 are read: half way through the frame the object is half way.
  InterpolateSD(b, 0.5f * frame_length);
  ExpectNear(b->position, Vector(1, 0, 0));
  ExpectNear(b->vertices[1].world, Vector(2, 0, 0));
  ExpectNear(b->vertices[1].velocity, Vector(2.0f / frame_length, 0, 0), 1e-2f);
  EXPECT_FLOAT_EQ(b->matrix.e[12], 1.0f);

  ASSERT_TRUE(SD_ReadFrame());  // frame 2
  // Reading frame 2 shifts the interval to frames 1 and 2, so a full frame length lands on its
  // end, x = 4.
  InterpolateSD(b, frame_length);
  ExpectNear(b->position, Vector(4, 0, 0));
  // At the end of the file both ends of the interval take the last frame's positions, so
  // interpolating at half the frame gives zero velocity and the object rests instead of repeating
  // its last step.
  EXPECT_FALSE(SD_ReadFrame());  // the end: the last frame holds
  ExpectNear(b->vertices[1].previous, b->vertices[1].next);
  InterpolateSD(b, 0.5f * frame_length);
  ExpectNear(b->vertices[1].velocity, Vector());

  // Closing the file also removes the objects that came from it, so `b` must not be used from here
  // on.
  SD_Close();
  EXPECT_FALSE(SD_Exists());
  EXPECT_EQ(Sd("box"), nullptr);
  std::remove(path.c_str());
}

TEST_F(SceneDataTest, TheFilesCameraIsHandedToTheCameraViews) {
  const std::string path = TempPath("shot.sd");
  // The last argument gives the file a camera with a field of view of 0.5 radians; the views get
  // it in degrees, 0.5 * 57.2958 = 28.65.
  SdBuilder sd(5.0f, 1, {Triangle("box")}, 0.5f);
  for (int f = 0; f < 3; ++f) sd.Frame(f, {At(0.0f)});
  sd.Write(path, 2);

  ASSERT_TRUE(SD_Import(path.c_str()));
  cv::ImportedCamera camera = cv::GetImportedCamera();
  EXPECT_TRUE(camera.present);
  EXPECT_FLOAT_EQ(camera.fov, 0.5f * 57.2957763671875f);
  ASSERT_TRUE(SD_ReadFrame());  // frame 2
  camera = cv::GetImportedCamera();
  // Eye and target are points, so they take the axis mapping and the scene scale; the up vector is
  // a direction and takes the mapping alone.
  ExpectNear(camera.eye, cv::AxisMapped(0, 4, 5) * scale_scene);
  ExpectNear(camera.target, cv::AxisMapped(0, 0, 2) * scale_scene);
  ExpectNear(camera.up, cv::AxisMapped(0, 1, 0));
  SD_Close();
  EXPECT_FALSE(cv::GetImportedCamera().present) << "no file, no camera";
  std::remove(path.c_str());
}

TEST_F(SceneDataTest, AFrameRangeBeyondTheFileAllocatesOnlyWhatTheFileHolds) {
  const std::string path = TempPath("range.sd");
  SdBuilder sd(5.0f, 1, {Triangle("box")});
  for (int f = 0; f < 3; ++f) sd.Frame(f, {At(2.0f * f)});
  for (int32_t last : {INT32_MAX, 1000000}) {  // the first wraps an int round
    SCOPED_TRACE(last);
    // The header claims a last frame far beyond the three records that follow it, so the path's
    // size cannot be taken from the header alone. The file is written and imported afresh for each
    // claim.
    sd.Write(path, last);
    ASSERT_TRUE(SD_Import(path.c_str()));
    Body* b = Sd("box");
    ASSERT_NE(b, nullptr);
    EXPECT_GE(b->sd_path_count, 3);
    EXPECT_LE(b->sd_path_count, 3 * 2);  // a few bytes' slack per frame, no more
    for (int f = 0; f < 3; ++f) ExpectNear(b->sd_path[f], Vector(2.0f * f, 0, 0));
    SD_Close();
  }
  std::remove(path.c_str());
}

TEST_F(SceneDataTest, GoingToAFramePlacesObjectsAtTheStartOfItsInterval) {
  const std::string path = TempPath("goto.sd");
  SdBuilder sd(5.0f, 1, {Triangle("g")});
  for (int f = 0; f < 4; ++f) sd.Frame(f, {At(1.0f * f)});
  sd.Write(path, 3);
  ASSERT_TRUE(SD_Import(path.c_str()));
  EXPECT_TRUE(sd_scene_open);
  EXPECT_STREQ(sd_scene_path, path.c_str());
  ASSERT_NE(cv::RunHooks().sd_goto_frame, nullptr);
  // Frame 2 becomes the start of the interval and frame 3 its end: the node stands at x = 2,
  // `sd_position` already holds 3, and the corner at local x = 1 is at 2 + 1 = 3.
  cv::RunHooks().sd_goto_frame(2);
  Body* b = Sd("g");
  ExpectNear(b->position, Vector(2, 0, 0));
  ExpectNear(b->sd_position, Vector(3, 0, 0));
  ExpectNear(b->vertices[1].world, Vector(3, 0, 0));
  SD_Close();
  EXPECT_FALSE(sd_scene_open);
  std::remove(path.c_str());
}

// Only an SD object whose animation is locked follows its file through a
// run: an unlocked one keeps where the user put it, and a dynamic unlocked
// one carries its faces with its rigid body.
class SdRunTest : public SceneDataTest {
 protected:
  // The frame length is set last because the base fixture has put 1/25 there; here it has to agree
  // with `FPS`.
  void SetUp() override {
    SceneDataTest::SetUp();
    cv::InstallSimulationHooks();
    SetSimDefaults();
    frame_length = 1.0f / static_cast<float>(FPS);
  }
  // The run is stopped before the hooks are put back to their defaults, and the base teardown,
  // which closes the file, comes last.
  void TearDown() override {
    cv::SetRunState(0);
    sim_active = false;
    cv::SimHooks() = cv::SimThreadHooks();
    cv::RunHooks() = cv::RunControlHooks();
    cv::NodeHooks() = cv::NodeListHooks();
    cv::Meshing() = cv::MeshingHooks();
    cv::SimOptionsHooks() = cv::SimOptionHooks();
    SetSimDefaults();
    SceneDataTest::TearDown();
  }
  // An SD cube moving 2 along X per frame, imported and then unlocked.
  Body* UnlockedCube() {
    // Returns null when the import fails, so callers assert on the result. The file stays on disk
    // under `path_` for the test to remove, and the fixture's teardown closes it.
    path_ = TempPath("cube.sd");
    SdObject cube;
    cube.name = "cube";
    const cv::StagedMesh m = UnitCube();
    cube.vertices = m.positions;
    for (const cv::StagedFace& f : m.faces) cube.faces.push_back({f.corner[0], f.corner[1], f.corner[2]});
    SdBuilder sd(5.0f, 1, {cube});
    for (int f = 0; f < 4; ++f) sd.Frame(f, {At(2.0f * f)});
    sd.Write(path_, 3);
    if (!SD_Import(path_.c_str())) return nullptr;
    Body* b = Sd("cube");
    bool off = false;
    // An import leaves the animation locked, so the lock is taken off through the panel's own item
    // handler, which reads the new value through the pointer.
    ProcesaItemNodo(cv::kItemLockAnimation, &off, b);
    return b;
  }
  // Run state and `sim_active` are set before the first step and stay set afterwards; the teardown
  // resets them.
  static void Run(int steps) {
    cv::SetRunState(2);
    sim_active = true;
    for (int i = 0; i < steps; ++i) SimulationStep();
  }
  // Checks that each vertex is where the node's matrix puts its local position. Faces left behind,
  // or still driven by the file, would break this even with the node itself in the right place.
  static void ExpectFacesOnTheNode(const Body* b) {
    for (int i = 0; i < b->nv; ++i) ExpectNear(b->vertices[i].world, b->matrix * b->vertices[i].local, 1e-4f);
  }
  std::string path_;
};

TEST_F(SdRunTest, AnUnlockedObjectKeepsAManualMove) {
  Body* b = UnlockedCube();
  ASSERT_NE(b, nullptr);
  float y = 5.0f;  // the Y position field
  ProcesaItemNodo(cv::kTransformItemIds[1], &y, b);
  const Vector there(0, 5, 0);
  ExpectNear(b->position, there);
  Run(20);
  // Shows that the clock did advance; without it the position checks would also pass for a run
  // that did nothing.
  EXPECT_GT(tuniversal, 0.0f);
  ExpectNear(b->position, there);
  ExpectFacesOnTheNode(b);
  // The cube's corner at (1, 1, 1), raised by the manual 5 along Y. Had the object followed its
  // file, x would have grown by 2 per frame.
  ExpectNear(b->vertices[6].world, Vector(1, 6, 1), 1e-4f);
  std::remove(path_.c_str());
}

TEST_F(SdRunTest, ADynamicUnlockedObjectsFacesFollowItsRigidBody) {
  Body* b = UnlockedCube();
  ASSERT_NE(b, nullptr);
  bool on = true;
  // After this call the object has a rigid body, which the next line checks before its state is
  // written to.
  RigidBodyPageCallback(176, &on, b);
  ASSERT_NE(b->rigid, nullptr);
  // The push is along Y while the file's path runs along X, so the two possible drivers of the
  // motion can be told apart.
  b->rigid->status[1].velocity = DVector(0, 3, 0);
  Run(20);
  // The node moved with the body, away from the file's path along X.
  EXPECT_GT(b->position.y, 1.0f);
  EXPECT_NEAR(b->position.x, 0.0f, 1e-3f);
  ExpectFacesOnTheNode(b);
  std::remove(path_.c_str());
}

TEST_F(SceneDataTest, OlderVersionsAndPerFrameVerticesReadTheirOwnLayout) {
  struct Case {
    float version;
  };
  for (const Case c : {Case{3.0f}, Case{4.0f}, Case{5.0f}}) {
    SCOPED_TRACE(c.version);
    const std::string path = TempPath("versions.sd");
    // The first object moves by its pose alone; the second stores its vertices in each frame. Both
    // are in one file, so a wrong length for either layout would also spoil what is read after it.
    SdBuilder sd(c.version, 1, {Triangle("rigid"), Triangle("soft", 1)});
    for (int f = 0; f < 2; ++f) {
      SdPose soft = At(0);
      // The soft triangle keeps its pose and rises by 1 per frame. After the import frame 0 is the
      // interval's start and frame 1 its end, so vertex 2 goes from (0, 1, 0) to (0, 1, 1).
      soft.vertices = {{0, 0, 1.0f * f}, {1, 0, 1.0f * f}, {0, 1, 1.0f * f}};
      sd.Frame(f, {At(3.0f * f), soft});
    }
    sd.Write(path, 1);
    ASSERT_TRUE(SD_Import(path.c_str()));
    Body* rigid = Sd("rigid");
    Body* soft = Sd("soft");
    ASSERT_TRUE(rigid && soft);
    EXPECT_EQ(soft->sd_vertices, 1);
    // The position from frame 1, the end of the first interval: 3 * 1.
    ExpectNear(rigid->sd_position, Vector(3, 0, 0));
    ExpectNear(soft->vertices[2].next, Vector(0, 1, 1));
    ExpectNear(soft->vertices[2].previous, Vector(0, 1, 0));
    SD_Close();
    std::remove(path.c_str());
  }
}

TEST_F(SceneDataTest, ThreeDsMaxPresetNegatesThePivotThroughItsAxisOrder) {
  scale_scene = 2.0f;
  const std::string path = TempPath("pivot.sd");
  SdBuilder sd(5.0f, 2, {Triangle("p")});
  SdPose pose = At(0);
  // Three different components reveal a wrong axis order. (1, 2, 3) is reordered to (1, 3, 2),
  // negated to (-1, -3, -2) and scaled by 2 to (-2, -6, -4).
  pose.pivot = Vector(1, 2, 3);
  sd.Frame(0, {pose});
  sd.Frame(1, {pose});
  sd.Write(path, 1);
  ASSERT_TRUE(SD_Import(path.c_str()));
  EXPECT_EQ(preset, 2);
  // Preset 2 takes the file's second coordinate into Z and its third into Y.
  ExpectNear(Sd("p")->sd_pivot, Vector(-2, -6, -4));
  std::remove(path.c_str());
}

TEST_F(SceneDataTest, ReimportKeepsTheObjectAndItsCollisionDistanceAndDropsTheMissing) {
  const std::string first = TempPath("first.sd");
  const std::string second = TempPath("second.sd");
  SdBuilder a(5.0f, 1, {Triangle("keep"), Triangle("gone")});
  a.Frame(0, {At(0), At(0)});
  a.Write(first, 0);
  // The same name with a fourth vertex and a second face, so the mesh must be replaced while the
  // object stays.
  SdObject bigger = Triangle("keep");
  bigger.vertices.push_back({1, 1, 0});
  bigger.faces.push_back({1, 3, 2});
  SdBuilder b(5.0f, 1, {bigger});
  b.Frame(0, {At(0)});
  b.Write(second, 0);

  ASSERT_TRUE(SD_Import(first.c_str()));
  // The first file was written with 0 as its last frame, which the import reports as having no
  // range and still accepts.
  EXPECT_TRUE(host.Logged("This SD file contains no frame begin/end info"));
  Body* keep = Sd("keep");
  ASSERT_NE(keep, nullptr);
  keep->collision_distance = 0.75f;
  ASSERT_TRUE(SD_Import(second.c_str()));
  // The same pointer comes back: a re-import updates the object in place and pointers to it stay
  // valid, whereas objects the new file lacks are deleted.
  EXPECT_EQ(Sd("keep"), keep);
  EXPECT_EQ(Sd("gone"), nullptr);
  EXPECT_EQ(keep->nv, 4);
  EXPECT_EQ(keep->nf, 2);
  EXPECT_FLOAT_EQ(keep->collision_distance, 0.75f);
  std::remove(first.c_str());
  std::remove(second.c_str());
}

TEST_F(SceneDataTest, DamagedFileLeavesTheSceneAndTheOpenFileAsTheyWere) {
  const std::string good = TempPath("good.sd");
  SdBuilder ok(5.0f, 1, {Triangle("kept")});
  ok.Frame(0, {At(0)});
  ok.Write(good, 0);
  const std::string bad = TempPath("bad.sd");
  SdObject broken = Triangle("broken");
  broken.faces = {{0, 1, 7}};  // a corner past the vertices
  SdBuilder sd(5.0f, 1, {broken});
  sd.Frame(0, {At(0)});
  sd.Write(bad, 0);

  ASSERT_TRUE(SD_Import(good.c_str()));
  // The bad face is found before anything of the current scene is given up, so the object, the
  // open file and the stored name below are all still those of the good file.
  EXPECT_FALSE(SD_Import(bad.c_str()));
  EXPECT_TRUE(host.Logged("Error reading SD file: "));
  EXPECT_EQ(host.monitors_open, 0) << "the monitor ends with the failed import";
  EXPECT_EQ(GetNumberOfNodes(NT_OBJECT), 1);
  EXPECT_NE(Sd("kept"), nullptr);
  EXPECT_TRUE(SD_Exists());
  EXPECT_STREQ(sd_scene_path, good.c_str());

  SD_Close();
  // Reading with no file open is reported in a message box besides returning false, unlike
  // reaching the end of a file.
  EXPECT_FALSE(SD_ReadFrame());
  ASSERT_FALSE(host.boxes.empty());
  EXPECT_EQ(host.boxes.back(), "Error: scene file is not open");
  std::remove(good.c_str());
  std::remove(bad.c_str());
}

TEST_F(SceneDataTest, RigidMotionIsRecoveredFromVertexVelocities) {
  struct Case {
    const char* what;
    Vector v;      // translation
    Vector omega;  // spin about the centre
  };
  const Case cases[] = {
      {"sliding", {1, -2, 0.5f}, {}},
      {"spinning about Z", {}, {0, 0, 3}},
      {"spinning about X", {}, {2, 0, 0}},
      {"sliding and spinning", {0.5f, 0, 0}, {0, -1.5f, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Body* b = MakeBody(UnitCube());
    for (int i = 0; i < b->nv; ++i) {
      // The arm is taken from the centre of gravity. Over the cube's corners the spin terms then
      // cancel out, so the mean velocity is the translation alone.
      const Vector r = b->vertices[i].world - b->cg;
      // For a spin of (0, 0, 3), a corner at (0.5, 0.5, 0.5) from the centre gets (-1.5, 1.5, 0).
      // The estimate has to get both vectors back from such values.
      b->vertices[i].velocity = c.v + CrossProduct(c.omega, r);
    }
    EstimateRigidMotion(b);
    ExpectNear(b->velocity, c.v, 1e-4f);
    ExpectNear(b->angular_velocity, c.omega, 1e-4f);
    delete b;
  }
}

// ---- dynamics cache ----

class DynamicsCacheTest : public SceneDataTest {
 protected:
  // The cache lives in the `objects` folder of the scene's directory, so both folders are made
  // first, the outer one before the inner.
  void SetUp() override {
    SceneDataTest::SetUp();
    dir_ = TempPath("project");
    mkdir(dir_.c_str(), 0755);
    mkdir((dir_ + "/objects").c_str(), 0755);
    std::snprintf(scene_dir, sizeof scene_dir, "%s", dir_.c_str());
    std::snprintf(dynamics_cache_name, sizeof dynamics_cache_name, "run");
  }
  // Goes from the inside out, because `rmdir` removes only empty directories.
  void TearDown() override {
    std::remove(CachePath().c_str());
    rmdir((dir_ + "/objects").c_str());
    rmdir(dir_.c_str());
    SceneDataTest::TearDown();
  }
  // Has to agree with `scene_dir` and `dynamics_cache_name` as set in `SetUp`.
  std::string CachePath() const { return dir_ + "/objects/run.sd"; }

  // The name is set before the body is listed, since listing may add a serial to it; tests
  // therefore read `name` back instead of assuming it. The node list holds the body from then on,
  // so callers don't delete it.
  static Body* Dynamic(const char* name) {
    Body* b = MakeBody(UnitCube());
    std::snprintf(b->name, sizeof b->name, "%s", name);
    b->AttachToList();
    bool on = true;
    RigidBodyPageCallback(176, &on, b);
    return b;
  }

  // Frame f of the run: the body at (f, 2f, 0) moving at (1, f, 0).
  static void Pose(Body* b, int f) {
    // The rigid body is put at (f, 2f, 0) but the node at (f, 0, 0). As the two differ in y, a
    // load that derived one from the other instead of restoring both would be noticed.
    statusInfo& s = b->rigid->status[1];
    s.position = DVector(f, 2.0 * f, 0);
    s.velocity = DVector(1, f, 0);
    b->rigid->SetAngularVelocity(DVector(0, 0.5 * f, 0));
    b->world = b->matrix = Matrix().MatrixTranslation(Vector(float(f), 0, 0));
    b->position = Vector(float(f), 0, 0);
  }

  std::string dir_;
};

TEST_F(DynamicsCacheTest, GoingToACachedFrameRestoresEveryDynamicBody) {
  scale_scene = 2.0f;
  Body* a = Dynamic("a");
  Body* still = MakeBody(UnitCube());  // no dynamics: not cached
  std::snprintf(still->name, sizeof still->name, "still");
  still->AttachToList();
  Body* c = Dynamic("c");
  ASSERT_TRUE(a->rigid && c->rigid);
  // The loop counts with the scene's global `frame`, as that is the frame `SD_SaveDynamics`
  // records. The second body runs backwards from 10, so mixed-up bodies would show in the frames
  // loaded below.
  for (frame = 0; frame <= 10; ++frame) {
    Pose(a, frame);
    Pose(c, 10 - frame);
    SD_SaveDynamics();
  }
  const std::vector<uint8_t> bytes = Bytes(CachePath());
  // The same header offsets as in the writer's layout: 34 and 38 for the two sizes, 71 for the
  // object count, 79 for the last frame.
  const int32_t header = I32At(bytes, 34);
  const int32_t size = I32At(bytes, 38);
  EXPECT_EQ(I32At(bytes, 71), 2);
  EXPECT_EQ(I32At(bytes, 79), 10);
  // Names take a serial when listed ("a01").
  EXPECT_EQ(size, static_cast<int32_t>(4 + (4 + std::strlen(a->name) + 168) + (4 + std::strlen(c->name) + 168)));
  // Frames 0 to 10 make eleven records of equal size, so record n starts at header + n * size.
  EXPECT_EQ(bytes.size(), static_cast<size_t>(header + 11 * size));
  EXPECT_EQ(bytes[83], 0);  // no per-frame vertices in the cache
  EXPECT_EQ(I32At(bytes, header + 7 * size), 7);

  for (int f : {0, 7}) {
    SCOPED_TRACE(f);
    // Both bodies are moved to a state that was never saved, so leftovers can't pass for restored
    // values.
    Pose(a, 99);
    Pose(c, 99);
    SD_LoadDynamics(f);
    const statusInfo& s = a->rigid->status[1];
    EXPECT_NEAR(s.position.x, f, 1e-6);
    EXPECT_NEAR(s.position.y, 2.0 * f, 1e-6);
    EXPECT_NEAR(s.velocity.y, f, 1e-6);
    EXPECT_NEAR(s.angular_velocity.y, 0.5 * f, 1e-6);
    ExpectNear(a->cg, Vector(float(f), 2.0f * f, 0));
    ExpectNear(a->position, Vector(float(f), 0, 0));
    EXPECT_FLOAT_EQ(a->world.e[12], float(f));
    EXPECT_NEAR(c->rigid->status[1].position.x, 10 - f, 1e-6);
    EXPECT_TRUE(a->rigid->IsActive());
  }
  // What was restored writes the same record again (the last frame becomes 7).
  SD_LoadDynamics(7);
  frame = 7;
  // Overwrites record 7 in place. The later records stay and the file keeps its length; the
  // last-frame field drops from 10 to 7 and is patched back below, so that all other bytes can be
  // compared.
  SD_SaveDynamics();
  std::vector<uint8_t> again = Bytes(CachePath());
  ASSERT_EQ(again.size(), bytes.size());
  EXPECT_EQ(I32At(again, 79), 7);
  std::memcpy(again.data() + 79, bytes.data() + 79, 4);
  for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(again[i], bytes[i]) << "at " << i;
  frame = 0;
}

// A run continued after the dynamic objects changed, or begun after frame 0
// with no cache, writes each record in its frame's slot of a cache sized for
// today's objects; slots it did not write restore nothing.
TEST_F(DynamicsCacheTest, ACacheOfOtherObjectsStartsAgainWithEveryRecordInItsSlot) {
  // A rename changes the record's length, an added object changes the count as well, and without a
  // cache the first save comes at frame 6.
  enum Change { kRename, kAddObject, kNoCache };
  for (Change change : {kRename, kAddObject, kNoCache}) {
    SCOPED_TRACE(change);
    std::remove(CachePath().c_str());
    Body* a = Dynamic("a");
    Body* c = Dynamic("c");
    for (frame = 0; frame <= 5; ++frame) {
      Pose(a, frame);
      Pose(c, frame);
      if (change != kNoCache) SD_SaveDynamics();
    }
    int objects = 2;
    if (change == kRename) std::snprintf(c->name, sizeof c->name, "%s", "a much longer name");
    // The comma puts both the new body and the new count under the `if`. The new body is never
    // posed but still takes room in each record.
    if (change == kAddObject) Dynamic("d"), objects = 3;
    for (frame = 6; frame <= 7; ++frame) {
      Pose(a, frame);
      Pose(c, frame);
      SD_SaveDynamics();
    }
    const std::vector<uint8_t> bytes = Bytes(CachePath());
    const int32_t header = I32At(bytes, 34);
    const int32_t size = I32At(bytes, 38);
    int32_t expected = 4;
    // Every listed object here is dynamic, so the expected record is the frame number plus a name
    // length, a name and 168 bytes for each of them.
    for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next()) expected += 4 + std::strlen(it.current->name) + 168;
    EXPECT_EQ(size, expected);
    EXPECT_EQ(I32At(bytes, 71), objects);
    EXPECT_EQ(I32At(bytes, 79), 7);
    // Eight slots, for frames 0 to 7, though just 6 and 7 were written: the file is as long as if
    // the run had begun at 0.
    ASSERT_EQ(bytes.size(), static_cast<size_t>(header + 8 * size));
    EXPECT_EQ(I32At(bytes, header + 6 * size), 6);
    EXPECT_EQ(I32At(bytes, header + 7 * size), 7);
    for (int f : {0, 3, 6, 7}) {
      SCOPED_TRACE(f);
      Pose(a, 99);
      Pose(c, 99);
      SD_LoadDynamics(f);
      // Slots 0 to 5 hold no record of the new cache, so the bodies keep the 99 set just before; 6
      // and 7 bring back their own numbers.
      const double restored = f >= 6 ? f : 99;
      EXPECT_NEAR(a->rigid->status[1].position.x, restored, 1e-6);
      EXPECT_NEAR(c->rigid->status[1].velocity.y, restored, 1e-6);
    }
    // Clears the list so that the next case starts with two bodies and fresh names.
    DeleteNodos(NT_ALL);
  }
  frame = 0;
}

TEST_F(DynamicsCacheTest, CacheOfAnOldVersionIsNotRead) {
  Body* a = Dynamic("a");
  frame = 0;
  Pose(a, 3);
  SD_SaveDynamics();
  std::FILE* f = std::fopen(CachePath().c_str(), "r+b");
  // The version follows the 30-byte tag. The four bytes are 4.0 as a little-endian float, a
  // version that an import accepts but the cache refuses.
  std::fseek(f, 30, SEEK_SET);
  const uint8_t four[4] = {0x00, 0x00, 0x80, 0x40};
  std::fwrite(four, 1, 4, f);
  std::fclose(f);
  // Differs from the saved 3, so an x still at 8 after the load proves that nothing was restored.
  Pose(a, 8);
  SD_LoadDynamics(0);
  EXPECT_NEAR(a->rigid->status[1].position.x, 8.0, 1e-9);
  ASSERT_FALSE(host.boxes.empty());
  EXPECT_EQ(host.boxes.back(), "SD file: invalid version");
}

TEST_F(DynamicsCacheTest, NothingIsWrittenWithoutDynamicObjects) {
  Body* b = MakeBody(UnitCube());
  b->AttachToList();
  frame = 0;
  SD_SaveDynamics();
  // A size of -1 stands for a file that does not exist, as opposed to an empty one.
  EXPECT_EQ(FileSize(CachePath().c_str()), -1);
}

}  // namespace
