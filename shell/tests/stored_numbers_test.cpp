// Every number a scene file holds is a number the run can use: a nan or an
// infinity anywhere in any class's record (an emitter's, a daemon's, a
// fluid's, an object's, a mesh's, the wave surface's; every control point and
// layer, not only the one a page shows; every key of every curve) or its link
// record refuses the file, naming the node and the item; one in the header or
// a settings section names that. The scene is
// generated (seeded, the seed printed); the reader is walked over every
// number it reads, each made nan or an infinity in turn. A few cases go
// through a fresh batch process, whose last line names the node and item.
//
// CV_NUMBERS_SEED=<n> replays one seed; CV_NUMBERS_ALL=1 walks every number
// (CI walks a sample spread over every record).

#include <cinttypes>
#include <cstring>
#include <functional>
#include <map>
#include <cstdlib>
#include <limits>
#include <random>

#include "chunkfile/le_io.h"
#include "meshing/malla.h"
#include "objects/objects_panel.h"
#include "objects/objects_panel_blocks.h"
#include "sf2/body.h"
#include "saved_scene_util.h"
#include "scene/anifloat.h"
#include "scene/envelope.h"
#include "scene/paramblock.h"

namespace {

using namespace savedscene;

constexpr int kSplineEmitterClass = 111;
constexpr int kLayeredVortexClass = 17;
constexpr int kTractorClass = 20;
constexpr int kSplineInsertItem = 377, kSplineIndexItem = 101, kSplineAxialItem = 107;
constexpr int kLayerCountItem = 168;

// The file dialog answers with the fixture of the class at hand.
class FileHost : public shelltest::LogSpy {
 public:
  STR_File Abre(HWND, char) override {
    STR_File f;
    f.path = path.empty() ? nullptr : path.data();
    f.name = path.empty() ? nullptr : path.data() + path.rfind('/') + 1;
    return f;
  }
  std::string path;
};

// Under the sanitizers each reading takes several times as long: fewer
// numbers of each record are walked (GCC says a sanitized build by its own
// macros, clang by __has_feature).
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define STORED_NUMBERS_CLANG_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(STORED_NUMBERS_CLANG_SANITIZED)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

uint32_t Seed() {
  const char* s = std::getenv("CV_NUMBERS_SEED");
  return s && *s ? static_cast<uint32_t>(std::strtoul(s, nullptr, 10)) : 11u;
}

class StoredNumbers : public SavedScene {
 protected:
  // A scene of every emitter and daemon class, objects of every dynamics
  // type and a mesh; a Spline emitter with a point inserted, a Layered
  // Vortex of three layers; some curves keyed. Saved as the project's scene.
  void BuildScene(std::mt19937& rng) {
    WriteMask(project_ / "mask.tga", 16);
    WriteWave(project_ / "beat.wav", 8000);
    std::vector<Creador*> emitters;
    for (Nodo* n : NodeOfEveryClass()) {
      ASSERT_NE(n, nullptr);
      const int id = n->descriptor->class_id;
      if (n->type == NT_EMITTER) {
        auto* e = static_cast<Creador*>(n);
        e->fluid->max_particles = 200;
        emitters.push_back(e);
      }
      if (id == kBitmapClass) {
        ASSERT_TRUE(GiveMask(static_cast<Creador*>(n), project_ / "mask.tga"));
      }
      if (id == kSplineEmitterClass) {
        n->SetParameterBlock();
        ASSERT_TRUE(n->descriptor->param_callback(kSplineInsertItem, nullptr, n));
      }
      if (id == kAudioClass) {
        const std::string sound = (project_ / "beat.wav").string();
        ASSERT_TRUE(n->descriptor->param_callback(kAudioFileItem, const_cast<char*>(sound.c_str()), n));
      }
      if (id == kLayeredVortexClass && n->type == NT_DAEMON) {
        int32_t layers = 3;
        ASSERT_TRUE(n->descriptor->param_callback(kLayerCountItem, &layers, n));
      }
    }
    ASSERT_FALSE(emitters.empty());
    for (int type = DT_SPHERE; type <= DT_DEFORMABLE; ++type) {
      Body* b = Import("body" + std::to_string(type), BoxObj(Vector(float(type), 1.0f, 0.0f), 0.4f));
      ASSERT_NE(b, nullptr);
      MakeDynamic(b, type, 1.0f + float(type));
    }
    auto* mesh = new Malla;
    mesh->AttachToList();
    mesh->AddRefNode(emitters.front(), new MallaData(mesh));
    // Some curves, each keyed at frame 5 to a value of its own.
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (ANIFloat* a = FirstANI(); a; a = a->next) {
      if (a->value_type != ANI_FLOAT || u(rng) > 0.25f) continue;
      a->Animate(false);
      if (a->envelope && !a->envelope->FindKey(5.0f)) a->envelope->InsertKey(5.0f, a->value + 0.5f);
    }
    maxframes = 5;
    ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  }

  FileHost host_;
};

TEST_F(StoredNumbers, ANumberThatIsNotFiniteAnywhereInAnyRecordRefusesTheFile) {
  const uint32_t seed = Seed();
  std::printf("stored numbers seed %" PRIu32 " (replay: CV_NUMBERS_SEED=%" PRIu32 ")\n", seed, seed);
  std::fflush(stdout);
  std::mt19937 rng(seed);
  BuildScene(rng);
  if (HasFatalFailure()) return;
  const fs::path scene = project_ / "scene.cvn";

  // Every number the node records hold, with the node it belongs to.
  cv::WatchProbe all;
  ASSERT_TRUE(NewScene());
  cv::SetWatchProbe(&all);
  const bool read = LoadWorkspace(scene.c_str());
  cv::SetWatchProbe(nullptr);
  ASSERT_TRUE(read) << cv::WorkspaceReadFault();
  ASSERT_TRUE(cv::WorkspaceReadFault().empty()) << cv::WorkspaceReadFault();
  const std::size_t total = all.owners.size();
  ASSERT_GT(total, 1000u);
  ASSERT_TRUE(NewScene());

  // The numbers walked: all of them with CV_NUMBERS_ALL=1; else, in every
  // record, a seeded sample spread over the whole record.
  const bool every = std::getenv("CV_NUMBERS_ALL") && *std::getenv("CV_NUMBERS_ALL") == '1';
  constexpr std::size_t kPerRecord = kSanitized ? 2 : 6;
  std::vector<std::size_t> walked;
  for (std::size_t first = 0; first < total;) {
    std::size_t end = first;
    while (end < total && all.owners[end] == all.owners[first]) ++end;
    const std::size_t n = end - first;
    if (every || n <= kPerRecord) {
      for (std::size_t k = first; k < end; ++k) walked.push_back(k);
    } else {
      for (std::size_t i = 0; i < kPerRecord; ++i) {
        std::uniform_int_distribution<std::size_t> in(n * i / kPerRecord, n * (i + 1) / kPerRecord - 1);
        walked.push_back(first + in(rng));
      }
    }
    first = end;
  }
  std::printf("%zu numbers read, %zu walked\n", total, walked.size());
  // Each one in turn made nan, inf or -inf (the kind drawn by the seed).
  const double bad[3] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity()};
  const char* shown[3] = {"nan", "inf", "-inf"};
  std::uniform_int_distribution<int> kind(0, 2);
  int failures = 0;
  for (std::size_t k : walked) {
    if (failures >= 10) break;
    const int b = kind(rng);
    cv::WatchProbe probe;
    probe.replace_at = static_cast<long>(k);
    probe.value = bad[b];
    // A refused file leaves the scene as it was: empty.
    cv::SetWatchProbe(&probe);
    const bool accepted = LoadWorkspace(scene.c_str());
    cv::SetWatchProbe(nullptr);
    if (accepted) NewScene();
    const std::string fault = cv::WorkspaceReadFault();
    // A node's record or link record names the node and the item; the
    // header and the settings sections name themselves.
    // So do the parts after the particle data, but a particle's age is
    // named by the emitter that holds it.
    const std::string& owner = all.owners[k];
    const bool after_particles = owner == "Particle ages" || owner == "Fluid state" || owner == "Run start axes";
    const bool section = owner == "Header" || owner.find(" section") != std::string::npos || after_particles;
    const std::string named = owner == "Particle ages" ? "Node \""
                              : section                ? owner + ", number "
                                                       : "Node \"" + owner + "\", parameter \"";
    // The number the log shows is the one the class kept: a class that
    // computes with what it read may keep nan for an infinity.
    const std::size_t at = fault.find(": ", named.size());
    const bool said = at != std::string::npos && fault.find(" is not a finite number", at) != std::string::npos;
    if (accepted || fault.rfind(named, 0) != 0 || !said || at <= named.size()) {
      ++failures;
      ADD_FAILURE() << "number " << k << " of " << total << " (" << all.owners[k] << ") made " << shown[b]
                    << (accepted ? ": the file was read" : ": ") << fault;
    }
  }
  // The file itself reads as before.
  NewScene();
  EXPECT_TRUE(LoadWorkspace(scene.c_str())) << cv::WorkspaceReadFault();
}

// Through a fresh batch process: a Spline emitter's control point that the
// page does not show, and the Tractor's saved plane axis, each made nan or
// an infinity in the file's bytes: the run fails, its last line naming the
// node and the item, and writes nothing.
TEST_F(StoredNumbers, ABatchRunOfAFileWithANumberNotFiniteFailsNamingIt) {
  struct Case {
    int node_class;
    float value;
    const char* named;
    const char* shown;
  };
  const Case cases[] = {
      {kSplineEmitterClass, std::numeric_limits<float>::quiet_NaN(), R"(Node "Path", parameter "CP axial [2]")", "nan"},
      {kTractorClass, std::numeric_limits<float>::infinity(), R"(Node "Pull", parameter "Plane Y axis")", "inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    ASSERT_TRUE(NewScene());
    auto* circle = static_cast<Creador*>(MakeNode(kCircleClass));
    ASSERT_NE(circle, nullptr);
    circle->fluid->out_binary = true;
    std::snprintf(circle->name, sizeof circle->name, "%s", "Drops");
    const float marker = 0.7654321f;
    if (c.node_class == kSplineEmitterClass) {
      Nodo* path = MakeNode(kSplineEmitterClass);
      ASSERT_NE(path, nullptr);
      std::snprintf(path->name, sizeof path->name, "%s", "Path");
      // The second point's axial force is the marker; the page then shows
      // the first.
      int32_t index = 2;
      float value = marker;
      path->SetParameterBlock();
      ASSERT_TRUE(path->descriptor->param_callback(kSplineIndexItem, &index, path));
      ASSERT_TRUE(path->descriptor->param_callback(kSplineAxialItem, &value, path));
      index = 1;
      ASSERT_TRUE(path->descriptor->param_callback(kSplineIndexItem, &index, path));
    } else {
      Daemon* pull = MakeDaemon(kTractorClass);
      ASSERT_NE(pull, nullptr);
      std::snprintf(pull->name, sizeof pull->name, "%s", "Pull");
      circle->AddRefNode(pull);
    }
    maxframes = 2;
    ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
    std::vector<char> bytes = Bytes(project_ / "scene.cvn");
    std::size_t at = std::string::npos;
    if (c.node_class == kSplineEmitterClass) {
      for (std::size_t i = 0; i + 4 <= bytes.size() && at == std::string::npos; ++i)
        if (std::memcmp(&bytes[i], &marker, 4) == 0) at = i;
    } else {
      // The daemon's settings chunk after its record: its id, its length,
      // then "Affect" and the X axis before the Y axis's second number.
      const unsigned char tail[4] = {0xD7, 0xDA, 0xBA, 0xFA};
      for (std::size_t i = 0; i + 4 <= bytes.size() && at == std::string::npos; ++i)
        if (std::memcmp(&bytes[i], tail, 4) == 0) at = i + 8 + 4 + 12 + 4;
      float one = 0.0f;
      ASSERT_LT(at + 4, bytes.size());
      std::memcpy(&one, &bytes[at], 4);
      ASSERT_EQ(one, 1.0f);
    }
    ASSERT_NE(at, std::string::npos);
    std::memcpy(&bytes[at], &c.value, 4);
    const fs::path run = dir_.path() / (std::string("run_") + std::to_string(c.node_class));
    fs::create_directories(run);
    std::ofstream(run / "scene.cvn", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(RunCorvane(run, {"-auto", (run / "scene.cvn").string()}), 1);
    const std::string last = LastLine(shelltest::Slurp((run / "run.err").string()));
    EXPECT_NE(last.find("Batch run failed: "), std::string::npos) << last;
    EXPECT_NE(last.find(std::string(c.named) + ": " + c.shown + " is not a finite number"), std::string::npos) << last;
    EXPECT_TRUE(FilesIn(run / "particles").empty());
  }
}

// A save never writes a number its reader refuses. What a run left in a
// node that is made again from the scene (a floating body's wake samples,
// laid anew where the body stands) is left out; what the scene keeps (an
// object's rigid pose) refuses the save, naming the record and the number as
// the reader would, and the scene saved before stays as it was.
TEST_F(StoredNumbers, ASaveNeverWritesANumberItsReaderRefuses) {
  Creador* surface = cv::CreateEmitterOfClass(kWaveSurfaceClass);
  Body* b = Import("crate", BoxObj(Vector(0, 0.1f, 0), 0.4f));
  ASSERT_TRUE(surface && b);
  MakeDynamic(b, DT_BOX, 10.0f);
  ClearSelection();
  b->AddToSelection(false);
  selnodo = b;
  cv::BindObjectPanel(b);
  ParamBlock& page = cv::ObjectPanel().seaform;
  ASSERT_EQ(page.ClickValue(page.FindItem(272)), ParamClick::Applied);
  ASSERT_TRUE(b->sf_body && b->sf_body->samples.count > 0);
  const fs::path scene = project_ / "scene.cvn";
  const double nan = std::numeric_limits<double>::quiet_NaN();

  b->sf_body->samples.data[0].position.y = nan;
  ASSERT_TRUE(SaveWorkspace(scene.c_str()));
  const std::vector<char> saved = Bytes(scene);
  ASSERT_TRUE(NewScene());
  ASSERT_TRUE(LoadWorkspace(scene.c_str()));
  Body* read = static_cast<Body*>(GetNode("crate01"));
  ASSERT_TRUE(read && read->sf_body && read->sf_body->samples.count > 0);
  EXPECT_TRUE(std::isfinite(read->sf_body->samples.data[0].position.y)) << "laid again where the crate stands";

  read->rigid->GetStatus(1)->velocity.x = nan;
  host_.boxes.clear();
  EXPECT_FALSE(SaveWorkspace(scene.c_str()));
  EXPECT_TRUE(Bytes(scene) == saved) << "the scene saved before stays";
  ASSERT_FALSE(host_.boxes.empty());
  const std::string& told = host_.boxes.back().text;
  EXPECT_EQ(told.rfind("Scene not saved: Node \"crate01\" record, number ", 0), 0u) << told;
  EXPECT_NE(told.find(": nan is not a finite number"), std::string::npos) << told;
}

// The parts of the file outside the records that hold numbers a run goes
// on from (the step last taken, after the header; the particles' ages, each
// fluid's texture axes and the axes its run started from, the particles'
// masses, after the particle data) are watched by the writer as their readers watch them: one that is
// not finite refuses the save, naming the part and the number, and the scene
// saved before stays; a file holding one is refused when read.
TEST_F(StoredNumbers, ThePartsAfterTheHeaderAndTheParticlesWriteNoNumberTheirReadersRefuse) {
  Creador* circle = cv::CreateEmitterOfClass(kCircleClass);
  ASSERT_TRUE(circle && circle->fluid);
  circle->fluid->max_particles = 20;
  maxframes = 1;
  RunToTheEnd();
  Fluido& f = *circle->fluid;
  ASSERT_GT(f.count, 0);
  f.run_start_axes_held = true;
  // A split killer's child: its mass is a share of its parent's, and the
  // file holds the masses.
  ASSERT_GT(f.count, 1);
  Particula* child = f.First()->next;
  child->mass = 0.5f * f.particle_mass;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* part;  // as the save names it
    unsigned chunk;
    std::size_t first_number;  // its place in the chunk
    std::function<void()> spoil, mend;
  };
  const float step = inct, age = f.First()->age, axis = f.texture_matrix.e[5], start = f.run_start_axes.e[0];
  const Case cases[] = {
      {"Header, number 6", WS_STEP, 0, [&] { inct = nan; }, [&] { inct = step; }},
      {"Particle ages, number 1", WS_PARTICLE_AGES, 4,
       [&] { f.First()->age = nan; }, [&] { f.First()->age = age; }},
      {"Fluid state, number 6", WS_FLUID_STATE, 4,
       [&] { f.texture_matrix.e[5] = nan; }, [&] { f.texture_matrix.e[5] = axis; }},
      {"Run start axes, number 1", WS_RUN_START_AXES, 1,
       [&] { f.run_start_axes.e[0] = nan; }, [&] { f.run_start_axes.e[0] = start; }},
      {"Particle masses, number 2", WS_PARTICLE_MASSES, 8,
       [&] { child->mass = nan; }, [&] { child->mass = 0.5f * f.particle_mass; }},
  };
  const fs::path scene = project_ / "scene.cvn";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    ASSERT_TRUE(SaveWorkspace(scene.c_str()));
    const std::vector<char> saved = Bytes(scene);
    c.spoil();
    host_.boxes.clear();
    EXPECT_FALSE(SaveWorkspace(scene.c_str()));
    c.mend();
    EXPECT_TRUE(Bytes(scene) == saved) << "the scene saved before stays";
    ASSERT_FALSE(host_.boxes.empty());
    EXPECT_EQ(host_.boxes.back().text, std::string("Scene not saved: ") + c.part + ": nan is not a finite number");

    // The chunk's first number made nan in the file: the reader refuses it.
    std::vector<char> bytes = saved;
    const unsigned char id[4] = {static_cast<unsigned char>(c.chunk), static_cast<unsigned char>(c.chunk >> 8),
                                 static_cast<unsigned char>(c.chunk >> 16), static_cast<unsigned char>(c.chunk >> 24)};
    std::size_t at = std::string::npos;
    for (std::size_t i = 0; i + 4 <= bytes.size() && at == std::string::npos; ++i)
      if (std::memcmp(&bytes[i], id, 4) == 0) at = i + 8 + c.first_number;
    ASSERT_LT(at + 4, bytes.size());
    std::memcpy(&bytes[at], &nan, 4);
    const fs::path spoilt = project_ / "spoilt.cvn";
    std::ofstream(spoilt, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_FALSE(LoadWorkspace(spoilt.c_str()));
  }
}

}  // namespace
