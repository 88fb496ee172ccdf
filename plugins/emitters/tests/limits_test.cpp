// Emitters, fluids and killers at their limits, each through a scene file
// saved here and run by a fresh batch corvane ("corvane -auto"), its frames
// read back from the particle files the run wrote.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <thread>

#include "emitters_fixture.h"
#include "fluid/fluid_pages.h"
#include "fluid/particle_files.h"
#include "fluid/sim_globals.h"
#include "fluid/fluid_driver.h"
#include "meshing/malla.h"
#include "objects/body.h"
#include "objects/objects_panel.h"
#include "scene/anifloat.h"
#include "scene/daemon.h"
#include "scene/expression.h"
#include "scene/nodo.h"
#include "scene/plugin_host.h"
#include "scene/simulation_options.h"
#include "scene/workspace.h"
#include "platform/spawn.h"
#include "shell/startup.h"

namespace emtest {
namespace {

namespace fs = std::filesystem;

struct BatchRun {
  int status = -1;     // exit status; -1 when it did not exit (killed at the limit)
  long peak_kb = 0;    // peak resident memory
  std::string output;  // what it printed
  std::string LastLine() const {
    std::istringstream in(output);
    std::string line, last;
    while (std::getline(in, line))
      if (!line.empty() && line != "\r") last = line;
    return last;
  }
};

// Runs "corvane -auto <scene>" without a display and with settings of its
// own. A run that has not ended after `limit_s` seconds is killed: a hang is
// a failure of its own, not a wait of the whole test program.
BatchRun RunBatch(const fs::path& scene, int limit_s = 120) {
  const fs::path folder = scene.parent_path();
  const std::string log = (folder / "run.log").string();
  cv::SpawnOptions options;
  options.search_path = false;
  options.stdout_file = log;
  options.stderr_file = log;
  options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  options.set_env = {"XDG_CONFIG_HOME=" + (folder / "config").string(), "CORVANE_UPDATE_URL=http://127.0.0.1:9/"};
  options.time_limit_s = limit_s;
  const cv::ChildResult child = cv::RunChild({CV_CORVANE_PROGRAM, "-auto", scene.string()}, options);
  BatchRun run;
  run.status = child.timed_out ? -1 : child.status;
  run.peak_kb = child.peak_kb;
  std::ifstream in(log);
  run.output.assign(std::istreambuf_iterator<char>(in), {});
  return run;
}

class SceneLimits : public EmittersTest {
 protected:
  void SetUp() override {
    EmittersTest::SetUp();
    cv::InitEngine();
    SetSimDefaults();
    folder_ = fs::temp_directory_path() /
              ("cv_limits_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    EmittersTest::TearDown();
    SetSimDefaults();
    fs::remove_all(folder_);
  }

  // An emitter of the class named `name` whose binary particle files are
  // written, its fluid set through the fluid page: resolution, maximum and
  // no pressure or viscosity (the particles then keep their places apart
  // from their speed).
  Creador* Emitter(int class_id, const char* name, int32_t maximum, double resolution = 1.0) {
    Creador* e = Make(class_id);
    if (!e) return nullptr;
    std::snprintf(e->name, sizeof e->name, "%s", name);
    FluidParamCallback(cv::kItemResolution, &resolution, e);
    FluidParamCallback(cv::kItemMaxParticles, &maximum, e);
    float zero = 0.0f;
    for (int item : {cv::kItemIntPressure, cv::kItemExtPressure, cv::kItemViscosity})
      FluidParamCallback(item, &zero, e);
    e->fluid->out_binary = true;
    return e;
  }
  // A node of a plug-in class in the node list.
  Nodo* Node(int class_id) {
    Nodo* node = CreaNodo(LoadedDescriptor(LoadClassDescriptor(class_id)));
    EXPECT_NE(node, nullptr) << "class " << class_id;
    if (node) node->AttachToList();
    return node;
  }

  // Saves the scene at frame 0 for `frames` frames and empties the node
  // list, as a fresh program starts.
  fs::path Save(int frames, const char* file = "scene.cvn") {
    frame = 0;
    tuniversal = 0.0f;
    maxframes = frames;
    UpdateTimeSteps();
    const fs::path scene = folder_ / file;
    EXPECT_TRUE(SaveWorkspace(scene.string().c_str()));
    DeleteNodos(NT_ALL);
    return scene;
  }

  // The particles' positions of an emitter's frame as the run wrote it.
  std::vector<Vector> Frame(const char* name, int number) {
    char file[300];
    std::snprintf(file, sizeof file, "%s%05d.bin", name, number);
    const fs::path path = folder_ / "particles" / file;
    Fluido f(nullptr);
    std::vector<Vector> out;
    EXPECT_TRUE(cv::LoadBinOrval(f, path.string().c_str())) << path;
    for (Particula* p = f.First(); p; p = p->next) out.push_back(p->position);
    f.RemoveALLParticles();
    return out;
  }

  fs::path folder_;
};

// A column filled at time 0 holds the same particles whether the fluid's
// maximum is exactly its count or more, in every frame of the run.
TEST_F(SceneLimits, TimeZeroColumnsKeepEveryParticleAtTheirMaximum) {
  struct Case {
    int class_id;
    const char* name;
  };
  for (const Case c : {Case{kSquare, "Square"}, Case{kCircle, "Circle"}, Case{kTriangle, "Triangle"}}) {
    SCOPED_TRACE(c.name);
    // The column's own count, with room to spare.
    Creador* probe = Emitter(c.class_id, c.name, 100000);
    ASSERT_NE(probe, nullptr);
    Set(probe, 412, 0.5f);
    const int32_t column = probe->fluid->count;
    ASSERT_GT(column, 100);
    if (c.class_id == kSquare) {
      EXPECT_EQ(column, 500);
    }
    DeleteNodos(NT_ALL);
    for (int32_t maximum : {column, column + 5}) {
      Creador* e = Emitter(c.class_id, c.name, maximum);
      Set(e, 412, 0.5f);
      ASSERT_EQ(e->fluid->count, column);
      // Dependants worked out again (a move, a reset) refill the same column.
      e->CalculaDependientes();
      e->CalculaDependientes();
      ASSERT_EQ(e->fluid->count, column);
      const fs::path scene = Save(2);
      const BatchRun run = RunBatch(scene);
      ASSERT_EQ(run.status, 0) << run.output;
      for (int frame : {0, 1, 2}) EXPECT_EQ(Frame(c.name, frame).size(), static_cast<size_t>(column)) << frame;
    }
  }
}

// A row with room for fewer particles than its length holds keeps the
// fluid's spacing from its start and drops the rest.
TEST_F(SceneLimits, ARowKeepsItsSpacingAndDropsItsEnd) {
  Creador* e = Emitter(kLinear, "Row", 4);
  ASSERT_NE(e, nullptr);
  Set(e, 480, 1.05f);  // Length
  Set(e, 432, 2.0f);
  const Vector centre = e->position;
  const fs::path scene = Save(1);
  const BatchRun run = RunBatch(scene);
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<Vector> row = Frame("Row", 1);
  ASSERT_EQ(row.size(), 4u);
  // Along the row (the local X axis): 1.05 / 9 apart, from its first end.
  std::vector<float> along;
  for (const Vector& p : row) along.push_back(p.x - centre.x);
  std::sort(along.begin(), along.end());
  EXPECT_NEAR(along.back(), 0.525f, 1e-4f);
  for (size_t i = 1; i < along.size(); ++i) EXPECT_NEAR(along[i] - along[i - 1], 1.05f / 9.0f, 1e-4f) << i;
}

// However fine the resolution, no shape emits past its fluid's maximum.
TEST_F(SceneLimits, EveryShapeStopsAtTheMaximum) {
  struct Case {
    int class_id;
    const char* name;
  };
  const Case cases[] = {{kCircle, "Circle"},     {kSquare, "Square"},     {kTriangle, "Triangle"},
                        {kSphere, "Sphere"},     {kCylinder, "Cylinder"}, {kLinear, "Linear"}};
  for (const Case& c : cases) {
    Creador* e = Emitter(c.class_id, c.name, 300, 1000.0);
    ASSERT_NE(e, nullptr);
    Set(e, 432, 2.0f);
  }
  const fs::path scene = Save(1);
  const BatchRun run = RunBatch(scene);
  ASSERT_EQ(run.status, 0) << run.output;
  for (const Case& c : cases) EXPECT_EQ(Frame(c.name, 1).size(), 300u) << c.name;
}

// A Spline emitter whose animated speed turns negative emits nothing while it
// is, and the run goes on to its end; a positive one emits.
TEST_F(SceneLimits, ANegativeSplineSpeedNeitherHangsNorEmits) {
  for (float value : {2.0f, -2.0f}) {
    SCOPED_TRACE(value);
    Creador* e = Emitter(111, "Spline", 100000);
    ASSERT_NE(e, nullptr);
    Set(e, 432, 2.0f);  // as typed into the panel; the expression decides in the run
    ANIFloat* animation = FindANI(&F(e, 432));
    ASSERT_NE(animation, nullptr);
    ExprTerm* term = AddExpressionTerm(animation, EXPR_NUMERIC);
    ASSERT_NE(term, nullptr);
    term->coefficient = value;
    const fs::path scene = Save(2);
    const BatchRun run = RunBatch(scene);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Frame("Spline", 2).empty(), value < 0.0f);
  }
}

// Particles flung apart by a very low density would ask for a grid of more
// cells than memory holds: the run is refused when the grid passes its
// limit, before the memory is taken, with a message naming the setting.
TEST_F(SceneLimits, ALowDensityStopsTheRunBeforeItTakesTheMemory) {
  Creador* e = Emitter(kSquare, "Thin", 100000);
  ASSERT_NE(e, nullptr);
  float density = 0.001f;
  FluidParamCallback(cv::kItemDensity, &density, e);
  float pressure = 1000.0f;
  FluidParamCallback(cv::kItemIntPressure, &pressure, e);
  Set(e, 412, 0.5f);
  ASSERT_EQ(e->fluid->count, 500);
  const fs::path scene = Save(400);
  const BatchRun run = RunBatch(scene, 300);
  EXPECT_EQ(run.status, 1) << run.output;
  const std::string last = run.LastLine();
  EXPECT_NE(last.find("Batch run failed: The particles of Thin spread over"), std::string::npos) << last;
  EXPECT_NE(last.find("Density"), std::string::npos) << last;
  // The grid's pointers at its limit, with the program and its pools.
  EXPECT_LT(run.peak_kb, (cv::kMaxVoxelCells * 8 + (512 << 20)) / 1024) << run.peak_kb << " kB";
}

// "Fit to scene" of a ~ Volume killer fits the box the views zoom to: the
// particles count, so those far from their emitter are inside and live on.
TEST_F(SceneLimits, AVolumeFittedToTheSceneKeepsEveryParticle) {
  Creador* e = Emitter(kSphere, "Spread", 100000);
  ASSERT_NE(e, nullptr);
  Set(e, 432, 0.0f);  // emits nothing: only the particles placed here
  for (int i = 0; i < 5; ++i) e->fluid->CreaParticula(Vector(6.0f + static_cast<float>(i), 0.5f, -3.0f), Vector());
  Nodo* killer = Node(21);
  ASSERT_NE(killer, nullptr);
  e->AddRefNode(killer);
  int32_t press = 0;
  ASSERT_TRUE(killer->descriptor->param_callback(2, &press, killer));
  const fs::path scene = Save(1);
  const BatchRun run = RunBatch(scene);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(Frame("Spread", 1).size(), 5u);
}

// A mesh whose polygon size is no positive number says so; one too small for
// its fluid's extent says that.
TEST_F(SceneLimits, AMeshNamesWhatIsWrongWithItsPolygonSize) {
  struct Case {
    float size;
    const char* why;
  };
  // (A size that is no number refuses the scene file itself: see below.)
  const Case cases[] = {{-0.1f, "the polygon size is not a positive number"},
                        {1e-7f, "the polygon size is too small for the extent of its fluids"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Creador* e = Emitter(kSquare, "Block", 100000);
    ASSERT_NE(e, nullptr);
    Set(e, 412, 0.3f);
    auto* mesh = new Malla;
    mesh->AttachToList();
    std::snprintf(mesh->name, sizeof mesh->name, "%s", "Skin");
    mesh->polygon_size = c.size;
    mesh->AddRefNode(e, new MallaData(mesh));
    const fs::path scene = Save(1);
    const BatchRun run = RunBatch(scene);
    EXPECT_NE(run.output.find(std::string("Mesh Skin not built: ") + c.why), std::string::npos) << run.output;
  }
}

// A parameter stored as nan or an infinity (a daemon's value or a key of its
// curve, a fluid's value, an emitter's own item, a node's place, an object's
// value, a mesh's or its fluid link's value) is a damaged file: the scene is
// not run, and the run's last line names the node and the parameter.
TEST_F(SceneLimits, ANumberThatIsNotFiniteInTheSceneFileRefusesTheRun) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  enum Where {
    kDaemonValue, kDaemonKey, kFluidValue, kEmitterOwn, kNodePosition, kObjectValue, kMeshValue, kMeshLink,
    kVortexLayer, kSplinePoint
  };
  struct Case {
    Where where;
    float value;
    const char* named;  // the node and parameter as the message names them
    const char* shown;
  };
  const Case cases[] = {{kDaemonValue, nan, R"(Node "Fall", parameter "Strength")", "nan"},
                        {kDaemonValue, inf, R"(Node "Fall", parameter "Strength")", "inf"},
                        {kDaemonValue, -inf, R"(Node "Fall", parameter "Strength")", "-inf"},
                        {kDaemonKey, nan, R"(Node "Fall", parameter "Strength")", "nan"},
                        {kDaemonKey, -inf, R"(Node "Fall", parameter "Strength")", "-inf"},
                        {kFluidValue, nan, R"(Node "Block", parameter "Density")", "nan"},
                        {kFluidValue, inf, R"(Node "Block", parameter "Viscosity")", "inf"},
                        {kEmitterOwn, nan, R"(Node "Block", parameter "V random")", "nan"},
                        {kNodePosition, -inf, R"(Node "Block", parameter "Position Y")", "-inf"},
                        {kObjectValue, nan, R"(Node "Cube", parameter "Bounce")", "nan"},
                        {kObjectValue, inf, R"(Node "Cube", parameter "Position X")", "inf"},
                        {kMeshValue, nan, R"(Node "Surface", parameter "- Min. distance")", "nan"},
                        {kMeshLink, inf, R"(Node "Surface", parameter "- Amplitude")", "inf"},
                        // Values kept per layer or per control point, named with its index.
                        {kVortexLayer, nan, R"(Node "Layers", parameter "Strength [1]")", "nan"},
                        {kSplinePoint, -inf, R"(Node "Path", parameter "Vortice force [1]")", "-inf"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.named) + " " + c.shown);
    Creador* e = Emitter(kSquare, "Block", 1000);
    ASSERT_NE(e, nullptr);
    Nodo* gravity = Node(3);
    ASSERT_NE(gravity, nullptr);
    std::snprintf(gravity->name, sizeof gravity->name, "%s", "Fall");
    e->AddRefNode(gravity);
    ANIFloat* strength = nullptr;
    for (ANIFloat* a = FirstANI(); a; a = a->next)
      if (a->owner == gravity && std::strcmp(a->name, "Strength") == 0) strength = a;
    ASSERT_NE(strength, nullptr);
    // An object from its file, and a mesh of the fluid.
    const fs::path obj = folder_ / "cube.obj";
    std::ofstream(obj) << "o Cube\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n";
    ImportObject(obj.string().c_str());
    ASSERT_EQ(GetNumberOfNodes(NT_OBJECT), 1);
    auto* cube = static_cast<Body*>(GetNode(NT_OBJECT, 0));
    std::snprintf(cube->name, sizeof cube->name, "%s", "Cube");
    auto* mesh = new Malla;
    mesh->AttachToList();
    std::snprintf(mesh->name, sizeof mesh->name, "%s", "Surface");
    auto* link = new MallaData(mesh);
    mesh->AddRefNode(e, link);
    // A daemon that keeps a value per layer or per control point.
    Nodo* layered = nullptr;
    if (c.where == kVortexLayer || c.where == kSplinePoint) {
      const bool vortex = c.where == kVortexLayer;
      layered = Node(vortex ? 17 : 18);
      ASSERT_NE(layered, nullptr);
      std::snprintf(layered->name, sizeof layered->name, "%s", vortex ? "Layers" : "Path");
      e->AddRefNode(layered);
    }
    // The value set twice: the bad one, which no save writes; then a marker
    // saved in its place, made the bad one in the file's bytes (as a file
    // from elsewhere would hold it).
    const float marker = 0.7654321f;
    auto put = [&](float v) {
    switch (c.where) {
      case kDaemonValue: {
        float value = v;
        ASSERT_TRUE(gravity->descriptor->param_callback(1003, &value, gravity));
        break;
      }
      case kDaemonKey:
        strength->Animate(false);
        ASSERT_NE(strength->envelope, nullptr);
        ASSERT_NE(strength->envelope->First()->next, nullptr);
        strength->envelope->First()->next->value = v;
        break;
      case kFluidValue:
        (std::strstr(c.named, "Density") ? e->fluid->density : e->fluid->viscosity) = v;
        break;
      case kEmitterOwn:
        Set(e, 433, v);  // "V random"
        break;
      case kNodePosition: e->position[AY] = v; break;
      case kObjectValue: (std::strstr(c.named, "Bounce") ? cube->bounce : cube->position[AX]) = v; break;
      case kMeshValue: mesh->near_distance = v; break;
      case kMeshLink: link->amplitude = v; break;
      case kVortexLayer:
      case kSplinePoint: {
        // The item of the layer or point the page shows: the second.
        int32_t second = 1;
        float value = v;
        ASSERT_TRUE(layered->descriptor->param_callback(c.where == kVortexLayer ? 1013 : 112, &second, layered));
        ASSERT_TRUE(layered->descriptor->param_callback(c.where == kVortexLayer ? 167 : 115, &value, layered));
        break;
      }
    }
    };
    put(c.value);
    const fs::path refused = folder_ / "refused.cvn";
    EXPECT_FALSE(SaveWorkspace(refused.string().c_str()));
    EXPECT_FALSE(fs::exists(refused));
    put(marker);
    const fs::path scene = Save(1);
    {
      std::ifstream in(scene, std::ios::binary);
      std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      in.close();
      char from[4], to[4];
      std::memcpy(from, &marker, 4);
      std::memcpy(to, &c.value, 4);
      int replaced = 0;
      for (std::size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], from, 4) == 0) {
          std::memcpy(&bytes[i], to, 4);
          ++replaced;
        }
      ASSERT_GT(replaced, 0);
      std::ofstream(scene, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const BatchRun run = RunBatch(scene);
    EXPECT_EQ(run.status, 1) << run.output;
    const std::string last = run.LastLine();
    EXPECT_NE(last.find("Batch run failed: "), std::string::npos) << last;
    EXPECT_NE(last.find(std::string(c.named) + ": " + c.shown + " is not a finite number"), std::string::npos) << last;
    EXPECT_FALSE(fs::exists(folder_ / "particles" / "Block00001.bin"));
  }
}

// A count that sizes a fluid's memory beyond what its page takes refuses the
// run before anything is made, naming the node and the item.
TEST_F(SceneLimits, AFluidCountBeyondItsPageRefusesTheRun) {
  Creador* e = Emitter(kSquare, "Block", 1000);
  ASSERT_NE(e, nullptr);
  e->fluid->max_particles = -5;
  const BatchRun run = RunBatch(Save(1));
  EXPECT_EQ(run.status, 1) << run.output;
  const std::string last = run.LastLine();
  EXPECT_NE(last.find(R"(Batch run failed: Scene not loaded: Node "Block", parameter "Max. particles": -5 is outside )"
                      "what its page accepts (0 to 2147483648)"),
            std::string::npos)
      << last;
}

}  // namespace
}  // namespace emtest
