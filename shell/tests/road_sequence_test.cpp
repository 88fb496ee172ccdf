// Road sequences: a small scene that holds every kind of run state (water
// filled from a picture and a column split by a killer, a keyed stream,
// particles put in at frame 0 by settles and imports, bodies at rest and
// riding a keyed platform, a rough sea with a floating crate laying foam)
// is walked through the roads a user takes between frames, drawn from a
// seed in any order: |< and >|, the frame buttons and keys, the timeline,
// the frame field, playback, Start and Stop at any moment, Start to the
// end, Reset, New, Open, Revert, saves, fills made again, imports and
// settles at frame 0, the refresh of an object driven by a scene-data file. After every step:
//  - the scene saved there, read by a fresh process and written again, is
//    the same file (the file holds the whole state the session saved);
//  - at the start of frame 0 every fluid holds what frame 0 held when it was
//    last defined (built, reset, settled, imported into, filled again):
//    no road but Reset drops particles the user put in, and the scene saved
//    there is the file saved there before;
//  - at drawn steps and at the end, Start from there writes what a fresh
//    `corvane -auto` of the file saved there writes, byte for byte; and a
//    run from frame 0's start (or from a file saved as an earlier run's
//    was) writes the earlier run's frames.
//
// The seed and each step are printed. CV_ROADS_SEED=<n> replays one seed,
// CV_ROADS_SEEDS=<first>-<last> runs a range by hand, CV_ROADS_STEPS=<i,j,..>
// keeps only those steps of the seed's sequence (to narrow a failure down),
// CV_ROADS_PARTS=<part>,.. builds some parts of the scene alone (fill, split,
// stream, rigid, sea, sd), CV_ROADS_KEEP=<folder> keeps the projects of a failed
// seed.

#include <cinttypes>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "fluid/fluid_pages.h"
#include "fluid/sim_settings.h"
#include "objects/objects_panel.h"
#include "objects/objects_panel_blocks.h"
#include "saved_scene_util.h"
#include "scene/paramblock.h"
#include "shell/control_bar.h"
#include "objects/scene_data.h"
#include "objects/tests/sd_builder.h"
#include "shell/main_commands.h"

namespace {

using namespace savedscene;

constexpr int kSquareClass = 101, kSpeedKillerClass = 23;
constexpr int kSplitItem = 2, kMaxSpeedItem = 1, kLimitKeepItem = 121;
constexpr int kSeaformItem = 272;
constexpr int kMaxParticles = 150;

// The seeds CI runs (each a few seconds); the environment replaces them by
// hand.
std::vector<uint32_t> Seeds() {
  if (const char* s = std::getenv("CV_ROADS_SEED"); s && *s) return {static_cast<uint32_t>(std::strtoul(s, nullptr, 10))};
  if (const char* s = std::getenv("CV_ROADS_SEEDS"); s && *s) {
    unsigned first = 0, last = 0;
    std::vector<uint32_t> seeds;
    if (std::sscanf(s, "%u-%u", &first, &last) == 2)
      for (unsigned n = first; n <= last; ++n) seeds.push_back(n);
    return seeds;
  }
  // 12: a Bitmap fill and a keyed stream, Volume typed at frame 1, runs
  // stopped inside frame 0, Reset; 37: a rough sea with a floating crate
  // and a fill, Revert at the last frame, Reset, a run stopped inside frame
  // 0, New; 49: a fill typed at frame 1, New, a settle at frame 0, the
  // frame keys; 17: a fill and a split column run from frame 0 and back
  // there; 48: fills writing no particle file, the scene read at its last
  // frame, runs from frame 1, |<.
  return {12, 37, 49, 17, 48};
}

// Seeds 1 to 60 past CI's that still find a fault, by what they find; of
// them only 12, 20, 23, 24, 37 and 49 hold. Each with a shortest sequence
// found (CV_ROADS_SEED, CV_ROADS_PARTS, CV_ROADS_STEPS replay it; steps that
// stop a run after some milliseconds replay mostly):
//  - Frame 0 not cached, gone back to: the fills made again with other
//    jitter, particles put in lost. 3 (fill; steps 0,1,2: next frame, >|,
//    |<), 5, 6, 9, 13, 16, 22, 25, 26, 29, 41, 46, 54, 57.
//  - A settle or an import at frame 0, then |< at frame 0: the particles put
//    in are lost. 33 (steps 0,1), 4, 14, 15, 18, 28, 30, 36, 39, 43, 44,
//    45, 47, 48, 50, 55, 56.
//  - No particle cache, Start to the end, |<: every fluid empty. 7 (steps
//    5,8), 11, 52.
//  - Runs started past frame 0 only, |<: frame 0 counted as cached with no
//    files, every fluid empty; a fresh process reading the file saved there
//    fills again. 35 (fill; steps 8,11,12), 32, 34, 51, 53 (the farm's run
//    then differs too).
//  - A run from frame 0 with frames cached, back at frame 0: the scene
//    saved there holds each fluid's grid box and temperature range as the
//    run measured them (and the cached frames' count), not as saved before
//    the run. 17 (fill,split; steps 3,6,9), 6, 7, 16, 29, 34, 50, 57.
//  - Water settled with Particles only, then a run and |<: frame 0's file
//    holds velocity plus force, so the settled particles come back otherwise.
//    45 (steps 6,7,11).
//  - A keyed locked platform stands where its last step put it, not where
//    its keys put it, when a run stops: the file read again differs. 2
//    (rigid,fill; step 0), 8, 10, 19, 21, 31, 40, 58, 59, 60.
//  - An object driven by a scene-data file, at a frame past the file's last:
//    saved where the file leaves it, read back a little short of it. 27,
//    1, 10, 11, 14, 18, 30, 33, 38, 41, 43, 45, 47, 48, 52, 55, 57, 58.
//  - A look at frame 1 and back before any run: the sea's state (3: sea;
//    steps 8,9) and the platform's rigid record (2: rigid; steps 10,11) at
//    frame 0 differ from the ones saved there before. 42.
//  - A run from frame 1, stopped inside it: the bodies and the sea go on
//    otherwise on the farm. 58 (steps 1,4).

// The steps of the sequence kept (CV_ROADS_STEPS); all when unset.
std::optional<std::set<int>> KeptSteps() {
  const char* s = std::getenv("CV_ROADS_STEPS");
  if (!s || !*s) return std::nullopt;
  std::set<int> kept;
  std::istringstream in(s);
  for (std::string n; std::getline(in, n, ',');)
    if (!n.empty()) kept.insert(std::atoi(n.c_str()));
  return kept;
}

enum Road {
  kFirstFrame,
  kLastFrame,
  kPreviousFrame,
  kNextFrame,
  kFrameKey,
  kTimelineClick,
  kFrameField,
  kPlayback,
  kStartAndStop,
  kStartToTheEnd,
  kReset,
  kNewThenOpen,
  kOpenKept,
  kRevert,
  kSaveKept,
  kFillEdit,
  kImport,
  kSettle,
  kRoads
};

// A step as drawn: the road and two numbers its acts read (a frame, a wait,
// a node), taken modulo what the scene offers when the step is taken, so a
// step means the same thing when others before it are left out.
struct Step {
  Road road;
  uint32_t a, b;
};

// The dialogs answered as a user who goes on answers them; a file dialog
// with `picked`.
class YesHost : public shelltest::LogSpy {
 public:
  int MessageBox(const char* text, const char* caption, int style) override {
    LogSpy::MessageBox(text, caption, style);
    return (style & kMessageButtonsMask) == kButtonsOk ? kAnswerOk : kAnswerYes;
  }
  STR_File Abre(HWND, char) override {
    STR_File f;
    f.path = picked.empty() ? nullptr : picked.data();
    f.name = picked.empty() ? nullptr : picked.data() + picked.rfind('/') + 1;
    return f;
  }
  std::string picked;
};

// A fluid's particles as a number: their count, positions, velocities and
// masses in list order.
struct Particles {
  int count = 0;
  uint64_t hash = 0;
  bool operator==(const Particles& o) const { return count == o.count && hash == o.hash; }
};

Particles ParticlesOf(const Fluido& f) {
  Particles p;
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  };
  for (const Particula* q = f.First(); q; q = q->next) {
    ++p.count;
    mix(&q->position, sizeof q->position);
    mix(&q->velocity, sizeof q->velocity);
    mix(&q->mass, sizeof q->mass);
  }
  p.hash = h;
  return p;
}

// Every emitter's fluid, by the emitter's name.
std::map<std::string, Creador*> Fluids() {
  std::map<std::string, Creador*> out;
  for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
    auto* e = static_cast<Creador*>(it.current);
    if (e->fluid) out[e->name] = e;
  }
  return out;
}

class RoadSequence : public SavedScene, public ::testing::WithParamInterface<uint32_t> {
 protected:
  std::mt19937 rng_{0};
  // The scene-data part and its refreshes are drawn from a stream of their
  // own: the rest of a seed's scene and steps are drawn as without them.
  std::mt19937 sd_rng_{0};
  bool sd_ = false;
  fs::path sd_file_;
  fs::file_time_type sd_dated_;
  int sd_version_ = 0;

  // The scene-data file, version `sd_version_`: a triangle moving across
  // the frames, further on in each version; dated a second later each time,
  // as the refresh tells a changed file by its date.
  void WriteSceneData() {
    sdtest::SdBuilder sd(5.0f, 1, {sdtest::Triangle("sdbox")});
    // Frames 0 to the last but one: a file of more frames would lengthen
    // the scene.
    for (int f = 0; f < frames_; ++f) {
      sdtest::SdPose pose;
      pose.translation = pose.position = Vector(0.3f * float(f) + 0.2f * float(sd_version_), 2.5f, -2.0f);
      sd.Frame(f, {pose});
    }
    sd.Write(sd_file_.string(), frames_ - 1);
    fs::last_write_time(sd_file_, sd_dated_ + std::chrono::seconds(2 * sd_version_));
  }
  int Int(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

  YesHost host_;
  std::optional<DesktopPageCallbacks> desktop_;
  int confirm_reset_was_ = confirm_reset;
  void SetUp() override {
    SavedScene::SetUp();
    desktop_.emplace();
  }
  // What the case set for the whole program goes back: the reset question
  // and the open scene-data file.
  void TearDown() override {
    desktop_.reset();
    confirm_reset = confirm_reset_was_;
    SD_Close();
    SavedScene::TearDown();
  }
  fs::path base_ = dir_.path();
  fs::path fixture_bin_;  // a particle file written by the program, to import
  std::vector<fs::path> masks_;
  int frames_ = 4;
  int batches_ = 0;
  int kept_count_ = 0;
  int step_ = -1;  // the step being taken

  // What frame 0 holds, fluid by fluid, since it was last defined; a fluid
  // absent is not known yet (the next look at frame 0's start tells it).
  std::map<std::string, Particles> frame0_;
  // A full run stopped inside frame 0: frame 0's start is not shown, and
  // nothing is put in over a run's state.
  bool inside_frame0_run_ = false;
  // The scene stands at frame 0's start (not inside a run's frame 0): its
  // file saved now holds frame 0 as defined.
  bool AtFrame0Start() const { return frame == 0 && tframe == 0.0f && !inside_frame0_run_; }
  // The scene saved at frame 0's start since frame 0 was last defined: saved
  // there again, it is the same file (nothing of the runs between stays).
  std::optional<std::vector<char>> frame0_file_;
  // Frame 0 defined anew (built, reset, put in, filled again, another scene
  // opened): its start is another scene from then on.
  int frame0_epoch_ = 0;
  void Redefine() {
    frame0_file_.reset();
    ++frame0_epoch_;
  }
  // The scenes kept by saves, each in a project of its own, with what frame
  // 0 held when it was saved (known only for a scene saved at frame 0).
  struct Kept {
    fs::path scene;
    std::optional<std::map<std::string, Particles>> frame0;
  };
  std::vector<Kept> kept_;

  void Select(Nodo* node) {
    ClearSelection();
    node->AddToSelection(false);
    selnodo = node;
    if (node->type == NT_EMITTER) cv::SelectOfKind(NT_EMITTER, node);
    node->SetParameterBlock();
  }

  // A binary particle file of a Circle emitter's first frame, written by the
  // program in a project of its own.
  fs::path WriteFixtureParticles() {
    const fs::path folder = base_ / "fixture";
    fs::create_directories(folder);
    std::snprintf(scene_dir, sizeof scene_dir, "%s", folder.c_str());
    Creador* circle = cv::CreateEmitterOfClass(kCircleClass);
    if (!circle) return {};
    circle->fluid->out_binary = true;
    circle->fluid->max_particles = 80;
    maxframes = 1;
    RunToTheEnd();
    const auto files = FilesIn(folder / "particles");
    NewScene();
    std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.c_str());
    return files.empty() ? fs::path() : folder / "particles" / files.back().first;
  }

  // The scene of the seed: some of its parts, at least one fluid.
  void Build(std::string* made) {
    int32_t last = frames_;
    SimOptionsCallback(SO_FRAME_END, &last, nullptr);
    const bool cached = Chance(0.75);
    bool fill = Chance(0.6), split = Chance(0.5), stream = Chance(0.5);
    bool rigid = Chance(0.5), sea = Chance(0.4);
    if (!fill && !split && !stream) fill = true;
    // CV_ROADS_PARTS=<part>,<part> (fill, split, stream, rigid, sea, sd) builds
    // those parts alone, the seed's draws kept.
    if (const char* only = std::getenv("CV_ROADS_PARTS"); only && *only) {
      const std::string list = std::string(",") + only + ",";
      auto has = [&](const char* part) { return list.find(std::string(",") + part + ",") != std::string::npos; };
      fill = has("fill"), split = has("split"), stream = has("stream"), rigid = has("rigid"), sea = has("sea");
      sd_ = has("sd");
    }
    *made = std::string(cached ? "binary output" : "no binary output (nothing cached but the dynamics)") +
            ", " + std::to_string(frames_) + " frames:";
    Daemon* gravity = MakeDaemon(kGravityClass);
    ASSERT_TRUE(gravity);
    std::vector<Creador*> fluids;
    Body* floor = nullptr;
    if (rigid) {
      // A floor, a crate at rest on it, and a platform keyed across it
      // carrying a crate.
      floor = Fixed("floor", BoxObj(Vector(0, -0.5f, 4), Vector(4, 1, 4)), DT_BOX);
      Body* resting = Import("resting", BoxObj(Vector(-1, 0.15f, 4), 0.3f));
      Body* platform = Import("platform", BoxObj(Vector(1, 0.3f, 4), Vector(0.8f, 0.1f, 0.8f)));
      ASSERT_TRUE(floor && resting && platform);
      MakeDynamic(resting, DT_BOX, 2.0f);
      resting->AddRefNode(gravity);
      KeyLinear(platform->ani[0], {{0, 0.0f}, {frames_, 0.6f}});
      platform->lock_animation = true;
      MakeDynamic(platform, DT_BOX, 1.0f);
      Body* rider = Import("rider", BoxObj(Vector(1, 0.451f, 4), 0.2f));
      ASSERT_TRUE(rider);
      MakeDynamic(rider, DT_BOX, 1.0f);
      rider->AddRefNode(gravity);
      *made += " a floor, a crate at rest, a keyed platform carrying a crate;";
    }
    if (sd_) {
      // An object driven by a scene-data file, as File > Import SD Scene reads
      // one.
      sd_file_ = base_ / "fixtures" / "drive.sd";
      sd_dated_ = fs::file_time_type::clock::now();
      WriteSceneData();
      ASSERT_TRUE(cv::ImportSDScene(sd_file_.c_str()));
      *made += " an object driven by a scene-data file;";
    }
    if (sea) {
      Creador* surface = cv::CreateEmitterOfClass(kWaveSurfaceClass);
      ASSERT_TRUE(surface);
      surface->fluid->out_binary = cached;
      ASSERT_TRUE(TypeOnPage(surface, kFractalWaveItem, nullptr));
      ASSERT_TRUE(TypeOnPage(surface, kCalculateTextureItem, nullptr));
      constexpr float kSide = 0.4f;
      Body* crate = Import("crate", BoxObj(Vector(-0.5f, 0.05f, 0), kSide));
      ASSERT_TRUE(crate);
      MakeDynamic(crate, DT_BOX, 0.75f * kSide * kSide * kSide * 1000.0f);
      crate->AddRefNode(gravity);
      // Launched across the sea and turning, as typed on its rigid-body page.
      Select(crate);
      cv::BindObjectPanel(crate);
      ParamBlock& rigid_page = cv::ObjectPanel().rigid;
      for (auto [item, text] : {std::pair{5333, "1.5"}, {5323, "1"}, {5073, "3"}, {5326, "0.5"}})
        ASSERT_TRUE(rigid_page.ApplyTyped(rigid_page.FindItem(item), text)) << item;
      ParamBlock& page = cv::ObjectPanel().seaform;
      ASSERT_EQ(page.ClickValue(page.FindItem(kSeaformItem)), ParamClick::Applied);
      ASSERT_TRUE(crate->sf_body);
      *made += " a rough sea laying foam, a crate floating on it;";
    }
    if (fill) {
      auto* water = static_cast<Creador*>(MakeNode(kBitmapClass));
      ASSERT_TRUE(water);
      float x = 0.0f, y = 1.5f, z = rigid ? 4.0f : 0.0f;
      ProcesaItemNodo(cv::kTransformItemIds[0], &x, water);
      ProcesaItemNodo(cv::kTransformItemIds[1], &y, water);
      ProcesaItemNodo(cv::kTransformItemIds[2], &z, water);
      ASSERT_TRUE(GiveMask(water, masks_[0]));
      fluids.push_back(water);
      *made += " water filled from a picture;";
    }
    if (split) {
      auto* column = static_cast<Creador*>(MakeNode(kSquareClass));
      Daemon* killer = MakeDaemon(kSpeedKillerClass);
      ASSERT_TRUE(column && killer);
      float y = 1.0f, z = rigid ? 3.5f : -1.0f;
      ProcesaItemNodo(cv::kTransformItemIds[1], &y, column);
      ProcesaItemNodo(cv::kTransformItemIds[2], &z, column);
      ASSERT_TRUE(TypeOnPage(column, kVolumeItem, "0.3"));
      ASSERT_TRUE(TypeOnPage(killer, kMaxSpeedItem, "0.5"));
      ASSERT_TRUE(TypeOnPage(killer, kLimitKeepItem, nullptr));
      ASSERT_TRUE(TypeOnPage(killer, kSplitItem, nullptr));
      column->AddRefNode(killer);
      fluids.push_back(column);
      *made += " a column split by a speed killer;";
    }
    if (stream) {
      Creador* circle = cv::CreateEmitterOfClass(kCircleClass);
      ASSERT_TRUE(circle);
      ASSERT_TRUE(TypeOnPage(circle, kHRandomItem, "0.4"));
      float y = 2.0f;
      ProcesaItemNodo(cv::kTransformItemIds[1], &y, circle);
      KeyLinear(circle->ani[0], {{0, 0.0f}, {frames_, 0.8f}});
      fluids.push_back(circle);
      *made += " a stream keyed across;";
    }
    for (Creador* e : fluids) {
      e->fluid->out_binary = cached;
      e->fluid->max_particles = kMaxParticles;
      e->AddRefNode(gravity);
      if (floor) e->AddRefNode(floor);
    }
    ClearSelection();
    output_dynamics = true;
    UpdateOutputFlags();
    ASSERT_EQ(maxframes, frames_);
  }

  // The steps of the seed's sequence.
  std::vector<Step> Draw() {
    // Frame roads come often, the heavier ones less.
    static const int weights[kRoads] = {3, 2, 2, 2, 3, 3, 2, 1, 3, 2, 1, 1, 1, 1, 1, 2, 2, 2};
    int total = 0;
    for (int w : weights) total += w;
    std::vector<Step> steps;
    const int n = 10 + Int(9);
    for (int i = 0; i < n; ++i) {
      int pick = Int(total), road = 0;
      while (pick >= weights[road]) pick -= weights[road++];
      steps.push_back({static_cast<Road>(road), static_cast<uint32_t>(rng_()), static_cast<uint32_t>(rng_())});
    }
    return steps;
  }

  static void WaitIdle() {
    while (sim_active) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // The step taken; what it did, for the trace (empty: nothing to do there).
  std::string Take(const Step& s) {
    const int frames = maxframes;
    switch (s.road) {
      case kFirstFrame:
        cv::PressFrameButton(cv::kFirstFrameButton);
        return "|<";
      case kLastFrame:
        cv::PressFrameButton(cv::kLastFrameButton);
        return ">|";
      case kPreviousFrame:
        cv::PressFrameButton(cv::kPreviousFrameButton);
        return "previous frame";
      case kNextFrame:
        cv::PressFrameButton(cv::kNextFrameButton);
        return "next frame";
      case kFrameKey: {
        static const cv::FrameKey keys[] = {cv::FrameKey::Left, cv::FrameKey::Right, cv::FrameKey::Up,
                                            cv::FrameKey::Down};
        static const char* const names[] = {"Left", "Right", "Up", "Down"};
        const int k = static_cast<int>(s.a % 4);
        const bool ctrl = k == 2 && s.b % 2;
        cv::PressFrameKey(keys[k], false, ctrl);
        return std::string("key ") + (ctrl ? "Ctrl+" : "") + names[k];
      }
      case kTimelineClick: {
        const int to = static_cast<int>(s.a % (frames + 1));
        GoToFrameNumber(to);
        return "timeline click at frame " + std::to_string(to);
      }
      case kFrameField: {
        const int to = static_cast<int>(s.a % (frames + 1));
        FrameFieldChanged(to);
        return "frame field " + std::to_string(to);
      }
      case kPlayback: {
        if (frame == frames) return {};
        const int ms = static_cast<int>(s.a % 60);
        cv::PressFrameButton(cv::kPlayButton);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        StopPlayback();
        return "playback stopped after " + std::to_string(ms) + " ms";
      }
      case kStartAndStop: {
        if (frame >= frames) return {};
        const int ms = static_cast<int>(s.a % 50);
        SimControlCommand(kStartStopButton);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        if (sim_running) SimControlCommand(kStartStopButton);
        WaitIdle();
        return "Start, Stop after " + std::to_string(ms) + " ms";
      }
      case kStartToTheEnd:
        if (frame >= frames) return {};
        // Half of them beside a fresh batch run of the scene saved there.
        StartToTheEnd(s.b % 2, "step " + std::to_string(step_));
        return s.b % 2 ? "Start to the end, beside the farm" : "Start to the end";
      case kReset:
        confirm_reset = 1;
        SimControlCommand(kResetButton);
        frame0_.clear();
        Redefine();
        return "Reset (confirmed)";
      case kNewThenOpen: {
        const std::string path = scene_file;
        const bool at_start = AtFrame0Start();
        EXPECT_TRUE(NewScene());
        // The new scene is run a little, as a user tries something between,
        // in a project of its own.
        fs::create_directories(base_ / "empty");
        std::snprintf(scene_dir, sizeof scene_dir, "%s", (base_ / "empty").c_str());
        maxframes = 1;
        RunToTheEnd();
        EXPECT_TRUE(cv::OpenScenePath(path.c_str(), false));
        // Saved at a later frame or inside a run's frame 0, the file holds
        // that run's state, not frame 0's start: learnt at the next look.
        if (!at_start) {
          frame0_.clear();
          Redefine();
        }
        return "New, a new scene run, the scene opened again";
      }
      case kOpenKept: {
        if (kept_.empty()) return {};
        const Kept& k = kept_[s.a % kept_.size()];
        EXPECT_TRUE(cv::OpenScenePath(k.scene.c_str(), false));
        // Another project: frame 0 is what the scene held when it was kept
        // there, or learnt at the next look.
        if (k.frame0)
          frame0_ = *k.frame0;
        else
          frame0_.clear();
        Redefine();
        return "Open " + k.scene.parent_path().filename().string();
      }
      case kRevert: {
        const bool at_start = AtFrame0Start();
        cv::RunMainCommand(cv::kCmdRevert);
        if (!at_start) {
          frame0_.clear();
          Redefine();
        }
        return "Revert";
      }
      case kSaveKept: {
        // Ctrl+S, and the file kept in a project of its own, to be opened.
        cv::RunMainCommand(cv::kCmdSaveProject);
        const fs::path to = base_ / ("kept" + std::to_string(++kept_count_));
        fs::create_directories(to / "objects");
        for (const auto& e : fs::directory_iterator(fs::path(scene_dir) / "objects"))
          if (e.path().extension() == ".obj") fs::copy_file(e.path(), to / "objects" / e.path().filename());
        fs::copy_file(scene_file, to / "scene.cvn");
        Kept k{to / "scene.cvn", {}};
        if (frame == 0 && !inside_frame0_run_ && Frame0Complete()) k.frame0 = frame0_;
        kept_.push_back(k);
        return "Ctrl+S at frame " + std::to_string(frame) + ", kept as " + to.filename().string();
      }
      case kFillEdit: {
        std::vector<Creador*> fills;
        for (auto& [name, e] : Fluids())
          if (e->descriptor && std::string(e->descriptor->name) == "Bitmap") fills.push_back(e);
        if (fills.empty()) {
          for (auto& [name, e] : Fluids())
            if (e->descriptor && e->descriptor->class_id == kSquareClass) fills.push_back(e);
        }
        if (fills.empty()) return {};
        Creador* e = fills[s.a % fills.size()];
        std::string what;
        if (std::string(e->descriptor->name) == "Bitmap" && s.b % 2) {
          ParamBlock& block = *e->descriptor->param_block;
          host_.picked = masks_[s.b / 2 % masks_.size()].string();
          Select(e);
          for (int i = 0; i < block.count; ++i) {
            const ParamItem& item = *block.Item(i);
            if (item.type == PIT_PICKER && item.file_picker) {
              cv::SceneChange change;
              block.ClickValue(i);
            }
          }
          host_.picked.clear();
          what = std::string(e->name) + " picks " + fs::path(masks_[s.b / 2 % masks_.size()]).filename().string();
        } else {
          char text[16];
          std::snprintf(text, sizeof text, "%.2f", 0.15 + 0.05 * (s.b / 2 % 4));
          TypeOnPage(e, kVolumeItem, text);
          what = std::string(e->name) + " Volume " + text;
        }
        ClearSelection();
        // Made again at frame 0's start, the fill is what frame 0 holds now;
        // made again elsewhere, what frame 0 holds is learnt at the next look.
        if (frame == 0 && !inside_frame0_run_)
          frame0_[e->name] = ParticlesOf(*e->fluid);
        else
          frame0_.erase(e->name);
        Redefine();
        return what + " at frame " + std::to_string(frame);
      }
      case kImport: {
        if (frame != 0 || inside_frame0_run_) return {};
        auto fluids = Fluids();
        std::vector<Creador*> list;
        for (auto& [name, e] : fluids)
          if (e->descriptor && e->descriptor->class_id != kWaveSurfaceClass) list.push_back(e);
        if (list.empty()) return {};
        Creador* e = list[s.a % list.size()];
        Select(e);
        host_.picked = fixture_bin_.string();
        cv::RunMainCommand(cv::kCmdImportParticles);
        host_.picked.clear();
        ClearSelection();
        frame0_[e->name] = ParticlesOf(*e->fluid);
        Redefine();
        return fixture_bin_.filename().string() + " imported into " + e->name;
      }
      case kSettle: {
        if (frame != 0 || inside_frame0_run_) return {};
        const int ms = 5 + static_cast<int>(s.a % 60);
        SimControlCommand(kParticlesOnlyButton);
        SimControlCommand(kStartStopButton);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        if (sim_running) SimControlCommand(kStartStopButton);
        WaitIdle();
        SimControlCommand(kParticlesOnlyButton);
        EXPECT_TRUE(flag_fullsim);
        // A settle may reach the end of frame 0 and go on: it then defines no
        // start of frame 0. Stopped part-way through the frame, it leaves the
        // rest of the frame to settle before a run's first full step: frame
        // 0's start is learnt at the frame's end.
        frame0_.clear();
        Redefine();
        if (frame == 0 && tframe == 0.0f)
          for (auto& [name, e] : Fluids()) frame0_[name] = ParticlesOf(*e->fluid);
        return "Particles only, stopped after " + std::to_string(ms) + " ms";
      }
      case kRoads: break;
    }
    return {};
  }

  // Every fluid's frame 0 known.
  bool Frame0Complete() const {
    for (auto& [name, e] : Fluids())
      if (!frame0_.count(name)) return false;
    return true;
  }

  // After a step: frame 0's start holds what frame 0 was defined to hold
  // (what is not known yet is learnt here).
  void CheckFrame0() {
    if (frame != 0) {
      inside_frame0_run_ = false;
      return;
    }
    if (tframe != 0.0f) return;
    inside_frame0_run_ = false;
    for (auto& [name, e] : Fluids()) {
      const Particles now = ParticlesOf(*e->fluid);
      auto at = frame0_.find(name);
      if (at == frame0_.end()) {
        frame0_[name] = now;
        continue;
      }
      EXPECT_TRUE(now == at->second) << name << " holds " << now.count << " particles at frame 0's start, where "
                                     << at->second.count << " were defined"
                                     << (now.count == at->second.count ? " (moved or changed)" : "");
    }
  }

  // The scene saved now (Ctrl+S), read by a fresh process and written again:
  // the same file.
  void CheckFreshRead(int step) {
    ASSERT_TRUE(cv::SaveScene(false)) << "not saved";
    const fs::path check = base_ / "check";
    fs::remove_all(check);
    fs::create_directories(check / "objects");
    for (const auto& e : fs::directory_iterator(fs::path(scene_dir) / "objects"))
      if (e.path().extension() == ".obj") fs::copy_file(e.path(), check / "objects" / e.path().filename());
    fs::copy_file(scene_file, check / "scene.cvn");
    const int status = ReadAndWriteAgain(check);
    ASSERT_EQ(status, 0) << shelltest::Slurp((check / "run.err").string());
    const std::vector<char> saved = Bytes(check / "scene.cvn"), again = Bytes(check / "again.cvn");
    if (AtFrame0Start()) {
      if (!frame0_file_) {
        frame0_file_ = saved;
      } else if (WithoutRunRecord(*frame0_file_) != WithoutRunRecord(saved)) {
        const std::vector<char> was = WithoutRunRecord(*frame0_file_), now = WithoutRunRecord(saved);
        size_t at = 0;
        while (at < now.size() && at < was.size() && now[at] == was[at]) ++at;
        ADD_FAILURE() << "the scene saved at frame 0's start differs from the one saved there before, from byte " << at
                      << ", " << RecordAt(saved, at) << " (sizes " << saved.size() << " now, " << was.size()
                      << " before)";
        if (const char* keep = std::getenv("CV_ROADS_KEEP"); keep && *keep) {
          const fs::path to = fs::path(keep) / ("seed" + std::to_string(GetParam())) / ("frame0-" + std::to_string(step));
          fs::create_directories(to);
          std::ofstream(to / "before.cvn", std::ios::binary).write(was.data(), static_cast<std::streamsize>(was.size()));
          fs::copy_file(check / "scene.cvn", to / "now.cvn", fs::copy_options::overwrite_existing);
        }
        frame0_file_ = saved;
      }
    }
    if (saved != again) {
      size_t at = 0;
      while (at < saved.size() && at < again.size() && saved[at] == again[at]) ++at;
      ADD_FAILURE() << "the scene a fresh process read and wrote again differs from byte " << at << ", "
                    << RecordAt(saved, at) << " (sizes " << again.size() << " again, " << saved.size() << " saved)";
      Keep("reread" + std::to_string(step), check);
    }
  }

  // The node whose record holds byte `at` of a saved scene, as near as its
  // name tells.
  static std::string RecordAt(const std::vector<char>& file, size_t at) {
    std::string best = "before any node's name";
    size_t best_at = 0;
    for (Iterator it(NT_ALL); !it.IsDone(); it.Next()) {
      const std::string name = it.current->name;
      if (name.empty()) continue;
      for (auto p = std::search(file.begin(), file.end(), name.begin(), name.end()); p != file.end();
           p = std::search(p + 1, file.end(), name.begin(), name.end())) {
        const size_t pos = static_cast<size_t>(p - file.begin());
        if (pos > at) break;
        if (pos >= best_at) {
          best_at = pos;
          best = "in the record of " + name;
        }
      }
    }
    return best;
  }

  // What a run from a saved scene wrote: the files of its frames (by folder
  // and name) and each cache's records of the frames it ran.
  struct RunOutput {
    int from = 0;
    std::map<std::string, std::vector<char>> files;
    std::string step;
  };
  // The runs of the sequence, by the project and the bytes of the scene
  // saved where each started: a run from the same saved scene writes the
  // same frames.
  std::map<std::string, RunOutput> runs_;

  static RunOutput OutputsSince(const fs::path& project, fs::file_time_type since, int from, int last) {
    RunOutput out;
    out.from = from;
    for (const char* sub : {"particles", "images"}) {
      if (!fs::exists(project / sub)) continue;
      for (const auto& e : fs::directory_iterator(project / sub))
        if (e.is_regular_file() && e.last_write_time() >= since)
          out.files[std::string(sub) + "/" + e.path().filename().string()] = Bytes(e.path());
    }
    if (fs::exists(project / "objects"))
      for (const auto& e : fs::directory_iterator(project / "objects")) {
        if (e.path().extension() != ".sd") continue;
        const std::vector<char> cache = Bytes(e.path());
        for (int f = from + 1; f <= last; ++f)
          out.files["objects/" + e.path().filename().string() + " frame " + std::to_string(f)] = CachedFrame(cache, f);
      }
    return out;
  }

  // The files two runs wrote that differ, or that one of them wrote alone.
  static std::string Differences(const RunOutput& got, const RunOutput& want, const char* got_name,
                                 const char* want_name) {
    std::string faults;
    for (const auto& [name, bytes] : want.files) {
      auto at = got.files.find(name);
      if (at == got.files.end()) {
        faults += "\n  " + name + ": written by " + want_name + " alone";
      } else if (at->second != bytes) {
        size_t b = 0;
        while (b < bytes.size() && b < at->second.size() && bytes[b] == at->second[b]) ++b;
        faults += "\n  " + name + ": differs from byte " + std::to_string(b);
      }
    }
    for (const auto& [name, bytes] : got.files)
      if (!want.files.count(name)) faults += "\n  " + name + ": written by " + got_name + " alone";
    return faults;
  }

  // Start to the end here. With `farm`, beside a fresh batch run of the scene
  // saved now: both write the same files. A run from a scene saved as an
  // earlier run's was writes what that run wrote.
  void StartToTheEnd(bool farm, const std::string& step) {
    const int from = frame;
    ASSERT_TRUE(cv::SaveScene(false));
    const fs::path project = scene_dir;
    const std::vector<char> saved = Bytes(scene_file);
    // From frame 0's start, the run is the one of frame 0 as last defined
    // (run, |< and Start again writes the first run's frames); from
    // elsewhere, the one of the scene saved there.
    const bool at_start = AtFrame0Start();
    const std::string key = project.string() + '\n' +
                            (at_start ? "frame 0 as defined " + std::to_string(frame0_epoch_)
                                      : std::string(saved.begin(), saved.end()));
    fs::path batch;
    if (farm) {
      batch = base_ / ("batch" + std::to_string(++batches_));
      fs::create_directories(batch / "objects");
      for (const auto& e : fs::directory_iterator(project / "objects"))
        if (e.path().extension() == ".obj") fs::copy_file(e.path(), batch / "objects" / e.path().filename());
      fs::copy_file(scene_file, batch / "scene.cvn");
      ASSERT_EQ(RunCorvane(batch, {"-auto", (batch / "scene.cvn").string()}), 0)
          << shelltest::Slurp((batch / "run.err").string());
    }
    // File times are taken from a coarse clock: the window reaches back
    // past it, never to the files of the step before (a fresh process ran
    // since).
    const fs::file_time_type since = fs::file_time_type::clock::now() - std::chrono::milliseconds(20);
    RunToTheEnd();
    ASSERT_EQ(frame, maxframes) << LastLine(host_.logs.empty() ? "" : host_.logs.back());
    RunOutput session = OutputsSince(project, since, from, maxframes);
    session.step = step;
    if (farm) {
      const RunOutput batch_run = OutputsSince(batch, fs::file_time_type::min(), from, maxframes);
      const std::string faults = Differences(batch_run, session, "the farm", "the session");
      if (!faults.empty()) {
        ADD_FAILURE() << "Start from frame " << from << " and the farm's run of the scene saved there differ:"
                      << faults;
        Keep(batch.filename().string(), batch);
      }
    }
    auto [earlier, first] = runs_.emplace(key, session);
    if (!first) {
      std::printf("  (the run from frame %d compared with the run at %s)\n", from, earlier->second.step.c_str());
      const std::string faults = Differences(session, earlier->second, "this run", "the earlier run");
      EXPECT_TRUE(faults.empty()) << "Start from frame " << from << " writes other frames than the run from the same "
                                  << "saved scene at " << earlier->second.step << ":" << faults;
    }
  }

  // CV_ROADS_KEEP=<folder>: a failure's folders kept there.
  void Keep(const std::string& name, const fs::path& folder) {
    const char* keep = std::getenv("CV_ROADS_KEEP");
    if (!keep || !*keep) return;
    const fs::path to = fs::path(keep) / ("seed" + std::to_string(GetParam())) / name;
    fs::remove_all(to);
    fs::create_directories(to.parent_path());
    fs::copy(folder, to, fs::copy_options::recursive);
    const fs::path session = to.parent_path() / "session";
    fs::remove_all(session);
    fs::copy(scene_dir, session, fs::copy_options::recursive);
  }
};

TEST_P(RoadSequence, EveryRoadLeavesTheSceneAsItsSavedFileReads) {
  const uint32_t seed = GetParam();
  rng_.seed(seed);
  sd_rng_.seed(seed * 2654435761u + 17u);
  sd_ = std::bernoulli_distribution(0.3)(sd_rng_);
  std::printf("road sequence seed %" PRIu32 " (replay: CV_ROADS_SEED=%" PRIu32 ")\n", seed, seed);
  std::fflush(stdout);
  const fs::path fixtures = base_ / "fixtures";
  fs::create_directories(fixtures);
  WriteMask(fixtures / "mask.tga", 16);
  WriteMask(fixtures / "wide.tga", 24, 8);
  WriteMask(fixtures / "small.tga", 6);
  masks_ = {fixtures / "mask.tga", fixtures / "wide.tga", fixtures / "small.tga"};
  fixture_bin_ = WriteFixtureParticles();
  ASSERT_FALSE(fixture_bin_.empty());
  confirm_reset = 1;

  frames_ = 3 + Int(3);
  std::string made;
  Build(&made);
  if (HasFatalFailure()) return;
  const std::vector<Step> steps = Draw();
  SCOPED_TRACE("seed " + std::to_string(seed) + ": " + made);
  std::printf("  scene: %s\n", made.c_str());
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  CheckFrame0();
  CheckFreshRead(-1);

  const std::optional<std::set<int>> only = KeptSteps();
  std::string done;
  for (size_t i = 0; i < steps.size() && !HasFatalFailure(); ++i) {
    if (only && !only->count(static_cast<int>(i))) continue;
    const int was = frame;
    step_ = static_cast<int>(i);
    const std::string what = Take(steps[i]);
    ASSERT_FALSE(sim_active);
    ASSERT_FALSE(flag_play);
    if (what.empty()) continue;
    // The scene-data file changed on disk and the scene refreshed from it.
    std::string refreshed;
    if (sd_ && std::bernoulli_distribution(0.25)(sd_rng_)) {
      ++sd_version_;
      WriteSceneData();
      EXPECT_TRUE(cv::UpdateSDScene()) << "the changed scene-data file not read";
      Redefine();
      refreshed = ", the scene-data file changed and refreshed";
    }
    if (frame == 0 && tframe != 0.0f && steps[i].road == kStartAndStop && was == 0) inside_frame0_run_ = true;
    char line[224];
    std::snprintf(line, sizeof line, "step %zu: %s (frame %d -> %d)%s", i, what.c_str(), was, frame,
                  refreshed.c_str());
    std::printf("  %s\n", line);
    std::fflush(stdout);
    done += std::string("\n  ") + line;
    SCOPED_TRACE(line);
    CheckFrame0();
    CheckFreshRead(static_cast<int>(i));
  }
  SCOPED_TRACE("at the end");
  // At the end, Start from where the sequence left the scene (a frame of
  // the run when it left it at the last).
  if (frame >= maxframes) GoToFrameNumber(static_cast<int>(seed % static_cast<uint32_t>(maxframes)));
  step_ = -1;
  StartToTheEnd(true, "the end");
  if (HasFailure()) std::printf("seed %" PRIu32 " failed; its steps:%s\n", seed, done.c_str());
}

INSTANTIATE_TEST_SUITE_P(Seeds, RoadSequence, ::testing::ValuesIn(Seeds()));

}  // namespace
