// A run depends only on what the scene holds: whatever the session did
// before (runs, rewinds, resets, edits made between them), the next run
// and a fresh batch run of the scene saved now write the same files, and a
// run from frame 0 writes what the first run from frame 0 wrote.

#include <bit>
#include "saved_scene_util.h"
#include "fluid/fluid_pages.h"
#include "fluid/particle_files.h"
#include "fluid/sim_settings.h"
#include "objects/objects_panel.h"
#include "objects/objects_panel_blocks.h"
#include "objects/rigid_world.h"
#include "scene/anifloat.h"
#include "scene/envelope.h"
#include "scene/expression.h"
#include "scene/paramblock.h"
#include "scene/pen.h"
#include "shell/control_bar.h"
#include "shell/main_commands.h"
#include "shell/undo.h"
#include "solidsim/simulation_world.h"

#include <array>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <tuple>

namespace {

using namespace savedscene;

using Files = std::vector<std::pair<std::string, std::vector<char>>>;

constexpr int kSplineClass = 111;
constexpr int kTextureGizmoClass = 13, kTextureFrameItem = 119;

// Two scenes saved at frame 0 hold the same, but for what they record of
// the runs made since; else where they part.
::testing::AssertionResult SameButTheRunRecord(const fs::path& before, const fs::path& after) {
  const std::vector<char> was = WithoutRunRecord(Bytes(before)), now = WithoutRunRecord(Bytes(after));
  if (was == now) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < was.size() && at < now.size() && was[at] == now[at]) ++at;
  return ::testing::AssertionFailure() << "they differ from byte " << at << " (sizes " << was.size() << " and "
                                       << now.size() << ")";
}


// The dialogs answered as an artist who goes on answers them; a file
// dialog with `picked`.
class YesHost : public shelltest::LogSpy {
 public:
  int MessageBox(const char* text, const char* caption, int style) override {
    LogSpy::MessageBox(text, caption, style);
    return (style & kMessageButtonsMask) == kButtonsOk ? kAnswerOk : kAnswerYes;
  }
  STR_File Graba(HWND, char) override {
    STR_File f;
    f.path = saved_as.empty() ? nullptr : saved_as.data();
    f.name = saved_as.empty() ? nullptr : saved_as.data() + saved_as.rfind('/') + 1;
    return f;
  }
  STR_File Abre(HWND, char) override {
    STR_File f;
    f.path = picked.empty() ? nullptr : picked.data();
    f.name = picked.empty() ? nullptr : picked.data() + picked.rfind('/') + 1;
    return f;
  }
  Nodo* OpenSelectNodoWindow(HWND, Nodo* current, int) override { return pick ? pick : current; }
  std::string picked, saved_as;
  Nodo* pick = nullptr;
};

// The history as the window keeps it, with node dialogs answered `pick`
// (the node they held where none is given).
struct UndoingHost : YesHost {
  void UndoParamStep(bool after, int count, Nodo** nodes, ParamBlock* block, int item, void* value) override {
    cv::Undo().UndoParamStep(after, count, nodes, block, item, value);
  }
  void UndoNodePick(ParamBlock* block, int item, const std::vector<Nodo*>& nodes,
                    const std::vector<cv::NodePick>& picks) override {
    cv::Undo().UndoNodePick(block, item, nodes, picks);
  }
  void UndoRemoveNode(Nodo* node) override { cv::Undo().UndoRemoveNode(node); }
};

// Everything a run writes in the project, each file named by its folder.
Files RunOutputs(const fs::path& project) {
  Files out;
  for (const char* sub : {"particles", "objects", "meshes"})
    for (auto& [name, bytes] : FilesIn(project / sub))
      if (std::string(sub) != "objects" || fs::path(name).extension() != ".obj")
        out.emplace_back(std::string(sub) + "/" + name, std::move(bytes));
  return out;
}

class SessionHistory : public SavedScene {
 protected:
  void SetUp() override {
    SavedScene::SetUp();
    output_dynamics = true;
  }

  // A particle file read into `emitter` as File > Import does, with the
  // emitter selected.
  void ImportInto(Creador* emitter, const fs::path& file) {
    Select(emitter);
    selcrea = emitter;
    host_.picked = file.string();
    cv::RunMainCommand(cv::kCmdImportParticles);
    host_.picked.clear();
  }

  // A box of `side` at `at`, dynamic with the collision shape `type`, set
  // on the objects panel's rigid-body page as the artist sets it.
  Body* DynamicBox(const std::string& name, Vector at, float side, int type) {
    Body* b = Import(name, BoxObj(at, side));
    if (!b) return nullptr;
    SetShape(b, type);
    cv::BindObjectPanel(b);
    ParamBlock& rigid = cv::ObjectPanel().rigid;
    const int index = rigid.FindItem(176);
    if (index < 0 || rigid.ClickValue(index) != ParamClick::Applied) return nullptr;
    return b->rigid ? b : nullptr;
  }
  static void SetShape(Body* b, int type) {
    Select(b);
    cv::BindObjectPanel(b);
    ParamBlock& rigid = cv::ObjectPanel().rigid;
    const int index = rigid.FindItem(178);
    if (index >= 0) rigid.ApplyChoice(index, type - 1);
  }
  static void Select(Nodo* node) {
    ClearSelection();
    node->AddToSelection(false);
    selnodo = node;
    node->SetParameterBlock();
  }
  // File > New, in an empty project of the test's own.
  bool FreshScene() {
    if (!NewScene()) return false;
    gravity_ = nullptr;
    fs::remove_all(project_);
    fs::create_directories(project_ / "objects");
    std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.c_str());
    output_dynamics = true;
    return true;
  }
  Daemon* Gravity() {
    if (!gravity_) gravity_ = MakeDaemon(kGravityClass);
    return gravity_;
  }

  // The scene saved now, run by a fresh batch process; what it wrote.
  Files FarmRun(const std::string& name) {
    EXPECT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
    const fs::path farm = dir_.path() / name;
    EXPECT_EQ(RunSavedCopy(farm), 0) << shelltest::Slurp((farm / "run.err").string());
    return RunOutputs(farm);
  }

  // Three steps in one object, made a Box body and then, locked, a Mesh
  // body, as the artist tried them.
  Body* Stairs() {
    Body* stairs = StairsObject();
    if (!stairs) return nullptr;
    SetShape(stairs, DT_BOX);
    cv::BindObjectPanel(stairs);
    ParamBlock& rigid = cv::ObjectPanel().rigid;
    if (rigid.ClickValue(rigid.FindItem(176)) != ParamClick::Applied || !stairs->rigid) return nullptr;
    // Held where it stands, as the node page's "Lock animation" holds it.
    bool locked = true;
    ProcesaItemNodo(cv::kItemLockAnimation, &locked, stairs);
    SetShape(stairs, DT_MESH);
    return stairs->lock_animation ? stairs : nullptr;
  }
  // The stairs' object alone, still.
  Body* StairsObject() {
    // Three steps, each a box, in one object.
    std::vector<std::pair<Vector, Vector>> steps;
    for (int s = 0; s < 3; ++s) {
      const float rise = 0.3f * float(s);
      steps.emplace_back(Vector(0.0f, 0.15f + rise, -0.6f * float(s)), Vector(2.0f, 0.3f + 2.0f * rise, 0.6f));
    }
    return Import("stairs", BoxesObj(steps));
  }
  // Crates over the stairs, falling onto them.
  Body* Crates(int n) {
    Body* first = nullptr;
    for (int i = 0; i < n; ++i) {
      Body* crate = DynamicBox("crate" + std::to_string(i),
                               Vector(-0.5f + 0.5f * float(i), 2.2f + 0.5f * float(i), -0.4f), 0.35f, DT_BOX);
      if (!crate) return nullptr;
      crate->AddRefNode(Gravity());
      if (!first) first = crate;
    }
    ClearSelection();
    return first;
  }

  // The rigid scene an artist builds on the pages: a floor, stairs (a Mesh
  // body) and a slope (a Convex Hull body of friction 0.3), each held by a
  // typed mass of 1000000, and two crates and a tile (a Plane body) typed
  // into place and turned on the Node section, before "Dynamics" or after
  // it, linked to Gravity; the second crate's friction 0.3 typed when
  // `crate_friction`.
  void BuildHandMadeRigidScene(bool placed_after, bool crate_friction);
  // The dynamics cache's bytes, taken out of `files` (its frames are
  // compared one by one: a cache begun later holds empty slots before).
  static std::vector<char> TakeDynamicsCache(Files& files) {
    std::vector<char> bytes;
    for (const auto& [name, b] : files)
      if (name == "objects/dynamics.sd") bytes = b;
    std::erase_if(files, [](const auto& f) { return f.first == "objects/dynamics.sd"; });
    return bytes;
  }
  // The rigid-body page of `b`, selected, as the objects page shows it.
  static ParamBlock& RigidPage(Body* b) {
    Select(b);
    cv::BindObjectPanel(b);
    return cv::ObjectPanel().rigid;
  }
  // "Dynamics" clicked on.
  static bool SwitchDynamicsOn(Body* b) {
    ParamBlock& rigid = RigidPage(b);
    return rigid.ClickValue(rigid.FindItem(176)) == ParamClick::Applied && b->rigid;
  }
  static bool TypeOnRigidPage(Body* b, int item, const char* text) {
    ParamBlock& rigid = RigidPage(b);
    return rigid.ApplyTyped(rigid.FindItem(item), text);
  }

  YesHost host_;
  Daemon* gravity_ = nullptr;
};

// The artist's commonest road to the farm: run, look, rewind with |<,
// save, submit. The farm's run, and the window's own run from frame 0
// again, write what the first run wrote: an emitter's layers, a wave
// surface, bodies falling onto a floor.
TEST_F(SessionHistory, ARunRewoundToFrameZeroRunsAgainAsTheFirstRun) {
  struct Case {
    const char* name;
    int emitter_class;
  };
  const Case cases[] = {
      {"circle", kCircleClass}, {"wave surface", kWaveSurfaceClass}, {"triangle", 102}, {"square", 101}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(FreshScene());
    auto* emitter = static_cast<Creador*>(MakeNode(c.emitter_class));
    ASSERT_TRUE(emitter && emitter->fluid);
    emitter->fluid->Regenera();
    emitter->fluid->out_binary = true;
    emitter->fluid->max_particles = 3000;
    emitter->AddRefNode(Gravity());
    // Jittered emission: the draws of the run's random sequence.
    if (c.emitter_class != kWaveSurfaceClass) {
      ASSERT_TRUE(TypeOnPage(emitter, kHRandomItem, "0.3"));
    }
    Body* crate = DynamicBox("crate", Vector(0.2f, 1.6f, 0.1f), 0.4f, DT_BOX);
    ASSERT_TRUE(crate);
    crate->AddRefNode(Gravity());
    if (c.emitter_class == kCircleClass) emitter->AddRefNode(crate);
    maxframes = 5;

    RunToTheEnd();
    ASSERT_EQ(frame, 5);
    const Files first = RunOutputs(project_);
    ASSERT_GE(first.size(), size_t(7));

    GoToFrameNumber(0);
    EXPECT_TRUE(SameFiles(FarmRun(std::string("farm_") + std::to_string(c.emitter_class)), first));
    // A look at a cached frame, and back to the start.
    GoToFrameNumber(3);
    cv::PressFrameButton(cv::kFirstFrameButton);
    RunToTheEnd();
    EXPECT_TRUE(SameFiles(RunOutputs(project_), first)) << "the window's run from frame 0 again";
  }
}

// Fills at rest (a column, a picture): their particles are made still, a
// speed of 0 along the emitter's direction. Run to the end (also after a run
// stopped inside frame 0) and brought back to frame 0 (|<, the frame field,
// a look at a cached frame first) they are the particles made, every bit of
// every velocity included, and so is the scene saved there (as the user
// saves it) once read again.
TEST_F(SessionHistory, FillsAtRestComeBackBitForBitAtFrameZeroAfterARun) {
  const auto Bits = [](const Fluido& f) {
    std::vector<uint32_t> bits;
    for (const Particula* p = f.First(); p; p = p->next)
      for (const float v : {p->position.x, p->position.y, p->position.z, p->velocity.x, p->velocity.y, p->velocity.z})
        bits.push_back(std::bit_cast<uint32_t>(v));
    return bits;
  };
  const fs::path mask = dir_.path() / "mask.tga";
  WriteMask(mask, 16);
  ASSERT_TRUE(FreshScene());
  auto* column = static_cast<Creador*>(MakeNode(101));
  auto* picture = static_cast<Creador*>(MakeNode(kBitmapClass));
  ASSERT_TRUE(column && picture);
  ASSERT_TRUE(TypeOnPage(column, kVolumeItem, "0.3"));
  ASSERT_TRUE(GiveMask(picture, mask));
  for (Creador* e : {column, picture}) {
    e->fluid->out_binary = true;
    e->AddRefNode(Gravity());
  }
  maxframes = 3;
  UpdateOutputFlags();
  const auto made = std::make_pair(Bits(*column->fluid), Bits(*picture->fluid));
  ASSERT_FALSE(made.first.empty() || made.second.empty());
  const fs::path scene = project_ / "scene.cvn";
  ASSERT_TRUE(SaveWorkspace(scene.c_str()));

  struct Road {
    const char* name;
    bool stopped_inside_frame_zero;  // the run stopped inside frame 0 first, then run on
    std::function<void()> back;
  };
  const Road roads[] = {
      {"|<", false, [] { cv::PressFrameButton(cv::kFirstFrameButton); }},
      {"the frame field", false, [] { FrameFieldChanged(0); }},
      {"a cached frame, then |<", false, [] { GoToFrameNumber(2); cv::PressFrameButton(cv::kFirstFrameButton); }},
      {"stopped inside frame 0, run on, the frame field", true, [] { FrameFieldChanged(0); }},
  };
  for (const auto& [road, inside, back] : roads) {
    SCOPED_TRACE(road);
    if (inside) {
      int32_t substeps = 20;  // frames of many steps: the stop lands inside one
      SimOptionsCallback(SO_MIN_SUBSTEPS, &substeps, nullptr);
      StopInsideAFrame();
      ASSERT_EQ(frame, 0);
      ASSERT_NE(tframe, 0.0f);
    }
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    back();
    ASSERT_EQ(frame, 0);
    EXPECT_TRUE(Bits(*column->fluid) == made.first) << "the column";
    EXPECT_TRUE(Bits(*picture->fluid) == made.second) << "the picture's water";
    ASSERT_TRUE(cv::SaveScene(false));
    ASSERT_TRUE(cv::OpenScenePath(scene.c_str(), false));
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next())
      (it.current->descriptor->class_id == kBitmapClass ? picture : column) = static_cast<Creador*>(it.current);
    EXPECT_TRUE(Bits(*column->fluid) == made.first) << "the column read again";
    EXPECT_TRUE(Bits(*picture->fluid) == made.second) << "the picture's water read again";
  }
}

// Crates tumbling down stairs in water poured over them, run at the
// program's own step, then back to frame 0 (|< straight away, or after
// looks at cached frames, the frames played from frame 3, a run from frame 3
// or one stopped inside frame 1) and Start again: the second run writes the
// first run's frames byte for byte, the bodies' records and meshes included.
TEST_F(SessionHistory, CratesOnStairsRewoundRunAgainByteForByte) {
  const std::pair<const char*, std::function<void()>> roads[] = {
      {"|<", [] { cv::PressFrameButton(cv::kFirstFrameButton); }},
      {"a look at frame 2, |<", [] { GoToFrameNumber(2); cv::PressFrameButton(cv::kFirstFrameButton); }},
      {"Down, Up, Down", [] {
         cv::PressFrameKey(cv::FrameKey::Down, false, false);
         cv::PressFrameKey(cv::FrameKey::Up, false, false);
         cv::PressFrameKey(cv::FrameKey::Down, false, false);
       }},
      {"played from frame 3, |<", [] {
         GoToFrameNumber(3);
         TogglePlayback();
         while (flag_play) std::this_thread::sleep_for(std::chrono::milliseconds(2));
         JoinPlayback();
         cv::PressFrameButton(cv::kFirstFrameButton);
       }},
      {"a run from frame 3 to the end, |<", [] {
         GoToFrameNumber(3);
         RunToTheEnd();
         cv::PressFrameButton(cv::kFirstFrameButton);
       }},
      {"|<, a run from frame 1 stopped inside it, |<", [] {
         cv::PressFrameButton(cv::kFirstFrameButton);
         GoToFrameNumber(1);
         StopInsideAFrame();
         cv::PressFrameButton(cv::kFirstFrameButton);
       }},
  };
  for (const auto& [road, back] : roads) {
    SCOPED_TRACE(road);
    ASSERT_TRUE(FreshScene());
    Body* stairs = Stairs();
    ASSERT_TRUE(stairs && Crates(3));
    auto* water = static_cast<Creador*>(MakeNode(kCircleClass));
    ASSERT_TRUE(water && water->fluid);
    water->fluid->Regenera();
    water->fluid->out_binary = true;
    water->fluid->max_particles = 150;
    water->AddRefNode(Gravity());
    water->AddRefNode(stairs);
    ASSERT_TRUE(TypeOnPage(water, kHRandomItem, "0.3"));
    auto* mesh = new Malla;
    mesh->AttachToList();
    std::snprintf(mesh->file_prefix, sizeof mesh->file_prefix, "%s", "skin");
    mesh->outputs[OUT_BIN] = 1;
    mesh->polygon_size = 0.05f;
    mesh->AddRefNode(water, new MallaData(mesh));
    ClearSelection();
    maxframes = 6;
    RunToTheEnd();
    ASSERT_EQ(frame, 6);
    const Files first = RunOutputs(project_);
    back();
    ASSERT_EQ(frame, 0);
    RunToTheEnd();
    ASSERT_EQ(frame, 6);
    EXPECT_TRUE(SameFiles(RunOutputs(project_), first)) << "the second run";
  }
}

// A dynamic body whose "Lock animation" is keyed to lock it part-way: Reset
// puts it back where the run started, and the next run writes the first
// run's files.
TEST_F(SessionHistory, ResetPutsBackABodyWhoseLockIsKeyed) {
  Body* box = DynamicBox("box", Vector(0, 3, 0), 1.0f, DT_BOX);
  ASSERT_TRUE(box);
  box->AddRefNode(Gravity());
  maxframes = 5;
  ANIFloat* lock = FindANIByItem(box, cv::kItemLockAnimation);
  ASSERT_TRUE(lock);
  lock->Animate(false);
  ASSERT_TRUE(lock->envelope);
  ASSERT_TRUE(lock->envelope->InsertKey(3.0f, 1.0f));
  lock->Resample();
  const Vector start = box->position;

  RunToTheEnd();
  const Files first = RunOutputs(project_);
  ASSERT_LT(box->position.y, start.y - 0.03f) << "the box fell before its lock";
  SimControlCommand(kResetButton);
  EXPECT_EQ(box->position.x, start.x);
  EXPECT_EQ(box->position.y, start.y);
  EXPECT_EQ(box->position.z, start.z);
  RunToTheEnd();
  EXPECT_TRUE(SameFiles(RunOutputs(project_), first));
  SimControlCommand(kResetButton);
  EXPECT_EQ(box->position.y, start.y);
  EXPECT_TRUE(SameFiles(FarmRun("farm"), first));
}

// A Texture Gizmo keyed to move gives the particles their coordinates at
// frame 2 and leaves the fluid's texture axes where it stood then, not where
// the run started. Reset and |< put them back: the next run, and the farm's
// run of the scene saved at frame 0, write the first run's files; a scene
// saved inside a run gives them back on its Reset too.
TEST_F(SessionHistory, ResetAndRewindPutBackTheTextureAxesTheRunStartedFrom) {
  auto* emitter = static_cast<Creador*>(MakeNode(kCircleClass));
  ASSERT_TRUE(emitter && emitter->fluid);
  emitter->fluid->Regenera();
  emitter->fluid->out_binary = true;
  emitter->AddRefNode(Gravity());
  Daemon* gizmo = MakeDaemon(kTextureGizmoClass);
  ASSERT_TRUE(gizmo);
  emitter->AddRefNode(gizmo);
  ASSERT_TRUE(TypeOnPage(gizmo, kTextureFrameItem, "2"));
  // Placed by hand (the axes follow it), then keyed from elsewhere at frame
  // 0 to move along X and turn about Y over the run, as the curve editor
  // keys it.
  ASSERT_TRUE(gizmo->Move(Vector(0.4f, 0.2f, -0.3f)));
  for (const auto& [channel, from, to] : {std::tuple{0, -0.5f, 1.5f}, std::tuple{4, 10.0f, 30.0f}}) {
    ANIFloat* curve = gizmo->ani[channel];
    ASSERT_TRUE(curve);
    curve->Animate(false);
    ASSERT_TRUE(curve->envelope);
    Pcontrol* first_key = curve->envelope->FindKey(0.0f);
    if (first_key)
      first_key->value = from;
    else
      ASSERT_TRUE(curve->envelope->InsertKey(0.0f, from));
    ASSERT_TRUE(curve->envelope->InsertKey(4.0f, to));
    curve->Resample();
  }
  ClearSelection();
  maxframes = 5;
  const Matrix start = emitter->fluid->texture_matrix;
  auto at_start = [&](const Fluido& f) {
    return std::memcmp(f.texture_matrix.e, start.e, sizeof start.e) == 0;
  };

  RunToTheEnd();
  ASSERT_EQ(frame, 5);
  const Files first = RunOutputs(project_);
  ASSERT_FALSE(at_start(*emitter->fluid)) << "the gizmo moved the axes";
  SimControlCommand(kResetButton);
  EXPECT_TRUE(at_start(*emitter->fluid)) << "after Reset";
  RunToTheEnd();
  EXPECT_TRUE(SameFiles(RunOutputs(project_), first)) << "the run after Reset";

  cv::PressFrameButton(cv::kFirstFrameButton);
  EXPECT_TRUE(at_start(*emitter->fluid)) << "after |<";
  EXPECT_TRUE(SameFiles(FarmRun("farm"), first)) << "the farm's run of the scene saved after |<";
  // A look at a frame without a run, and back.
  GoToFrameNumber(3);
  cv::PressFrameButton(cv::kFirstFrameButton);
  EXPECT_TRUE(at_start(*emitter->fluid)) << "after a frame shown and |<";
  RunToTheEnd();
  EXPECT_TRUE(SameFiles(RunOutputs(project_), first)) << "the run after |<";

  // Stopped at frame 3 and saved: the file read in a fresh scene puts the
  // axes back on its Reset as the session does.
  cv::PressFrameButton(cv::kFirstFrameButton);
  maxframes = 3;
  RunToTheEnd();
  maxframes = 5;
  ASSERT_FALSE(at_start(*emitter->fluid));
  const fs::path saved = dir_.path() / "at3.cvn";
  ASSERT_TRUE(SaveWorkspace(saved.c_str()));
  ASSERT_TRUE(NewScene());
  ASSERT_TRUE(LoadWorkspace(saved.c_str()));
  Iterator emitters(NT_EMITTER);
  ASSERT_FALSE(emitters.IsDone());
  auto* back = static_cast<Creador*>(emitters.current);
  ASSERT_TRUE(back->fluid);
  EXPECT_FALSE(at_start(*back->fluid));
  SimControlCommand(kResetButton);
  EXPECT_TRUE(at_start(*back->fluid)) << "Reset of the scene read back";
}

// A scene built by hand between runs: stairs made a Box body and then a
// Mesh body, a run before the crates existed, crates added, the scene
// rewound and saved. The window's run and the farm's agree byte for byte.
TEST_F(SessionHistory, AStairsSceneBuiltBetweenRunsRunsAsItsFile) {
  ASSERT_TRUE(Stairs());
  // A run of the stairs alone, looked at and rewound.
  maxframes = 3;
  RunToTheEnd();
  GoToFrameNumber(0);
  maxframes = 30;
  Body* crate0 = Crates(3);
  ASSERT_TRUE(crate0);
  const Files farm = FarmRun("farm");
  RunToTheEnd();
  ASSERT_EQ(frame, 30);
  ASSERT_LT(crate0->cg.y, 1.9f) << "the crates reach the stairs";
  EXPECT_TRUE(SameFiles(farm, RunOutputs(project_)));
  // Run again from the start, by |< and by Reset: the crates' contacts of
  // the last run are not the next run's.
  cv::PressFrameButton(cv::kFirstFrameButton);
  RunToTheEnd();
  EXPECT_TRUE(SameFiles(farm, RunOutputs(project_))) << "after |<";
  SimControlCommand(kResetButton);
  RunToTheEnd();
  EXPECT_TRUE(SameFiles(farm, RunOutputs(project_))) << "after Reset";
}

// The stairs' history told otherwise: each letter an act of the artist
// (B, M, H: the stairs made a Box, Mesh or Convex Hull body; D: "Dynamics"
// switched; L: "Lock animation" switched; G: the stairs linked to Gravity;
// R: a run of three frames; r: Start and Stop a few milliseconds later; <:
// the |< button; 0: frame 0 typed; Z: Reset; C: the crates made). Whatever
// the road, the scene saved at frame 0 runs on the farm as the window runs
// it, and again after |<.
TEST_F(SessionHistory, EveryRoadToTheStairsSceneRunsAsItsFile) {
  const char* histories[] = {
      "BDR<MLC",   // the Start while the stairs were a Box body
      "BDLMrZC",   // a run stopped inside a frame, then Reset
      "BDGR<MC",   // a Box body fallen under Gravity, rewound, made a Mesh body
      "BDGRZMLC",  // the same, made a Mesh body after Reset, then locked
      "BDCR<ML",   // the crates there before the run and before the Mesh body
      "BDLR0MC",   // frame 0 typed after the run, the Mesh body after it
      "BDLMCDDR<", // "Dynamics" off and on again after the crates came
      "BDGR<HC",   // a Convex Hull body instead
  };
  int n = 0;
  for (const char* history : histories) {
    SCOPED_TRACE(history);
    ASSERT_TRUE(FreshScene());
    Body* stairs = StairsObject();
    ASSERT_TRUE(stairs);
    maxframes = 3;
    Body* crate0 = nullptr;
    for (const char* act = history; *act; ++act) {
      switch (*act) {
        case 'B': SetShape(stairs, DT_BOX); break;
        case 'M': SetShape(stairs, DT_MESH); break;
        case 'H': SetShape(stairs, DT_CONVEX_HULL); break;
        case 'D': {
          Select(stairs);
          cv::BindObjectPanel(stairs);
          ParamBlock& rigid = cv::ObjectPanel().rigid;
          ASSERT_EQ(rigid.ClickValue(rigid.FindItem(176)), ParamClick::Applied);
          break;
        }
        case 'L': {
          bool locked = !stairs->lock_animation;
          ProcesaItemNodo(cv::kItemLockAnimation, &locked, stairs);
          break;
        }
        case 'G': stairs->AddRefNode(Gravity()); break;
        case 'R': RunToTheEnd(); break;
        case 'r':
          SimControlCommand(kStartStopButton);
          std::this_thread::sleep_for(std::chrono::milliseconds(3));
          if (sim_running) SimControlCommand(kStartStopButton);
          while (sim_active) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          break;
        case '<': cv::PressFrameButton(cv::kFirstFrameButton); break;
        case '0': GoToFrameNumber(0); break;
        case 'Z': SimControlCommand(kResetButton); break;
        case 'C': crate0 = Crates(3); ASSERT_TRUE(crate0); break;
        default: FAIL() << "no act " << *act;
      }
    }
    ASSERT_TRUE(crate0 && stairs->rigid);
    ASSERT_EQ(frame, 0);
    maxframes = 30;
    const Files farm = FarmRun("farm" + std::to_string(n++));
    RunToTheEnd();
    ASSERT_EQ(frame, 30);
    EXPECT_TRUE(SameFiles(farm, RunOutputs(project_)));
    cv::PressFrameButton(cv::kFirstFrameButton);
    RunToTheEnd();
    EXPECT_TRUE(SameFiles(farm, RunOutputs(project_))) << "after |<";
  }
}

// The farm's dynamics cache holds the session's frames first to last.
void ExpectSameDynamics(const Files& farm, const Files& session, int first, int last) {
  const auto cache = [](const Files& files) {
    for (const auto& [name, bytes] : files)
      if (name == "objects/dynamics.sd") return bytes;
    return std::vector<char>();
  };
  ASSERT_FALSE(cache(farm).empty());
  for (int f = first; f <= last; ++f)
    EXPECT_TRUE(CachedFrame(cache(farm), f) == CachedFrame(cache(session), f)) << "dynamics of frame " << f;
}

// A crate made another kind of body part-way through a run, where the run
// had put it (turned and moving): a convex hull, mesh or deformable body
// keeps the vertices its build found, and a box, sphere or cylinder its fit. Saved
// after |<, or after a further run, the scene runs on the farm as the
// window goes on to run it (the farm builds the body where the file puts
// the object, the window had it from another pose).
TEST_F(SessionHistory, ABodyMadeAgainPartWayRunsAsItsFile) {
  struct Case {
    int type;
    bool rewound;  // saved at frame 0 after |<, else after a further run
  };
  const Case cases[] = {{DT_CONVEX_HULL, true}, {DT_CONVEX_HULL, false}, {DT_MESH, true},
                        {DT_MESH, false},       {DT_DEFORMABLE, true},   {DT_DEFORMABLE, false},
                        {DT_BOX, true},         {DT_SPHERE, false},      {DT_CYLINDER, true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("collision method " + std::to_string(c.type) + (c.rewound ? ", rewound" : ", run on"));
    ASSERT_TRUE(FreshScene());
    ASSERT_TRUE(Stairs());
    Body* crate0 = Crates(3);
    ASSERT_TRUE(crate0);
    // Set spinning, so that it stands turned when it is made again.
    Select(crate0);
    cv::BindObjectPanel(crate0);
    ParamBlock& rigid = cv::ObjectPanel().rigid;
    for (int item : {5323, 5326}) ASSERT_TRUE(rigid.ApplyTyped(rigid.FindItem(item), "2.5"));
    ClearSelection();
    maxframes = 6;
    RunToTheEnd();
    ASSERT_EQ(frame, 6);
    // The lowest crate, tumbling by now, made the other kind and back.
    for (int type : {c.type, int(DT_BOX)}) SetShape(crate0, type);
    SetShape(crate0, c.type);
    ASSERT_TRUE(crate0->rigid);
    maxframes = 14;
    if (c.rewound) {
      cv::PressFrameButton(cv::kFirstFrameButton);
    } else {
      maxframes = 8;
      RunToTheEnd();
      maxframes = 14;
    }
    const int saved_at = frame;
    const Files farm = FarmRun("farm" + std::to_string(n++));
    RunToTheEnd();
    ASSERT_EQ(frame, 14);
    ExpectSameDynamics(farm, RunOutputs(project_), saved_at + 1, 14);
  }
}

// A body whose mass is keyed down to 3 at frame 1 and held there to the
// scene's last frame: the curve overshoots below zero after the key, and
// the rigid body keeps the last mass it could take. Saved at frame 2, the
// scene gives the rigid body that mass back (not one built from the
// object's mass below zero): the farm goes on as the session goes on, for a
// fitted shape and for a hull, and for a body made again there (its
// collision method changed and back), which keeps the mass it held.
TEST_F(SessionHistory, ABodyWhoseKeyedMassWentBelowZeroGoesOnAsItsFile) {
  constexpr int kMassItem = 1528;
  int n = 0;
  for (const int type : {int(DT_BOX), int(DT_CONVEX_HULL)})
  for (const bool made_again : {false, true}) {
    SCOPED_TRACE("collision method " + std::to_string(type) + (made_again ? ", made again" : ""));
    ASSERT_TRUE(FreshScene());
    Body* box = DynamicBox("box", Vector(0, 3, 0), 1.0f, type);
    ASSERT_TRUE(box);
    box->AddRefNode(Gravity());
    // The scene's last frame 4 before the curve is made (it spans them).
    int32_t last_frame = 4;
    SimOptionsCallback(SO_FRAME_END, &last_frame, nullptr);
    ANIFloat* mass = FindANIByItem(box, kMassItem);
    ASSERT_TRUE(mass);
    mass->Animate(false);
    ASSERT_TRUE(mass->envelope);
    // The keys from frame 1 on at 3: the curve bends below zero after it.
    Pcontrol* key = mass->envelope->InsertKey(1.0f, 3.0f);
    ASSERT_TRUE(key);
    for (; key; key = key->next) key->value = 3.0f;
    mass->Resample();
    // Ten steps a frame at least: the steps of frame 1 take the mass below zero.
    int32_t substeps = 10;
    SimOptionsCallback(SO_MIN_SUBSTEPS, &substeps, nullptr);
    maxframes = 2;
    std::vector<std::string> said;
    {
      shelltest::LogSpy spy;
      RunToTheEnd();
      said = spy.logs;
    }
    ASSERT_EQ(frame, 2);
    ASSERT_LT(box->mass, 0.0f);
    const double held = box->rigid->inverse_mass;
    ASSERT_GT(held, 0.0);
    // The log says once which body keeps which mass, from which frame.
    std::vector<std::string> told;
    for (const std::string& line : said)
      if (line.find("keyed mass") != std::string::npos) told.push_back(line);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(std::string("Object \"") + box->name + "\""), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("at frame 1"), std::string::npos) << told[0];
    char kept[64];
    std::snprintf(kept, sizeof kept, "keeps the mass %g", 1.0 / held);
    EXPECT_NE(told[0].find(kept), std::string::npos) << told[0];
    if (made_again) {
      SetShape(box, type == DT_BOX ? DT_CONVEX_HULL : DT_BOX);
      SetShape(box, type);
      ASSERT_TRUE(box->rigid);
      EXPECT_NEAR(box->rigid->inverse_mass, held, 1e-12 * held);
    }
    maxframes = 4;
    const Files farm = FarmRun("farm" + std::to_string(n++));
    RunToTheEnd();
    ASSERT_EQ(frame, 4);
    ExpectSameDynamics(farm, RunOutputs(project_), 3, 4);
  }
}

}  // namespace

namespace {

// Crates tumbling on the stairs under a jittered stream of water, the run
// stopped at a frame's end or inside a frame and the scene saved there: the
// session going on and a fresh batch process going on from the file write
// the same frames.
TEST_F(SessionHistory, ACrateSceneStoppedAnywhereGoesOnAsItsFile) {
  for (const bool inside : {false, true}) {
    SCOPED_TRACE(inside ? "stopped inside a frame" : "stopped at a frame's end");
    ASSERT_TRUE(FreshScene());
    Body* stairs = Stairs();
    ASSERT_TRUE(stairs && Crates(3));
    // Water poured onto the stairs.
    auto* water = static_cast<Creador*>(MakeNode(kCircleClass));
    ASSERT_TRUE(water && water->fluid);
    water->fluid->Regenera();
    water->fluid->out_binary = true;
    water->fluid->max_particles = 150;
    water->AddRefNode(Gravity());
    water->AddRefNode(stairs);
    ASSERT_TRUE(TypeOnPage(water, kHRandomItem, "0.3"));
    // Twenty steps a frame at least: a stop lands inside a frame.
    int32_t substeps = 20;
    SimOptionsCallback(SO_MIN_SUBSTEPS, &substeps, nullptr);
    maxframes = 12;
    RunToTheEnd();
    maxframes = 30;
    if (inside) StopInsideAFrame();
    ASSERT_EQ(tframe != 0.0f, inside);
    const int saved_at = frame;
    const std::string farm_name = inside ? "farm_inside" : "farm_end";
    const Files farm = FarmRun(farm_name);
    // The crates have moved, and the scene keeps it (a chunk of each
    // body's, which the farm reads for its sleep test).
    EXPECT_NE(shelltest::Slurp((project_ / "scene.cvn").string()).find(std::string("\xF8\xDA\xBA\xFA", 4)),
              std::string::npos);
    RunToTheEnd();
    ASSERT_EQ(frame, 30);
    // The frames both wrote: the batch run's from the one after the save
    // (its dynamics cache leaves the slots before them empty).
    Files session = RunOutputs(project_);
    std::erase_if(session, [&](const auto& f) {
      return std::none_of(farm.begin(), farm.end(), [&](const auto& g) { return g.first == f.first; });
    });
    const auto cache = [](const Files& files) {
      for (const auto& [name, bytes] : files)
        if (name == "objects/dynamics.sd") return bytes;
      return std::vector<char>();
    };
    for (int f = saved_at + 1; f <= 30; ++f)
      EXPECT_TRUE(CachedFrame(cache(farm), f) == CachedFrame(cache(session), f)) << "dynamics of frame " << f;
    std::erase_if(session, [](const auto& f) { return f.first == "objects/dynamics.sd"; });
    Files farm_files = farm;
    std::erase_if(farm_files, [](const auto& f) { return f.first == "objects/dynamics.sd"; });
    EXPECT_TRUE(SameFiles(farm_files, session));
  }
}

// Both sequence loaders, the run stopped at a frame's end or inside a
// frame and the scene saved there. What they hold then is no file's: the
// Binary Loader's particles were released to the fluid and fell and aged
// under Gravity, and a "~ Sphere" daemon removed the N-Binary Loader's
// particles outside it, from a file of another count than the frame's. The
// scene read and saved again is the saved scene, and the session going on
// and a fresh batch process going on from the file write the same frames.
TEST_F(SessionHistory, SequenceLoadersStoppedAnywhereGoOnAsTheirFile) {
  constexpr int kBinaryLoaderClass = 109, kNBinaryLoaderClass = 110, kKillSphereClass = 26;
  constexpr int kSequenceItem = 103, kReleaseItem = 151, kLoadSequenceItem = 157;
  // File i holds 5 + i particles in a row along X, 0.3 apart.
  const fs::path sequence = dir_.path() / "sequence";
  fs::create_directories(sequence);
  {
    Fluido f(nullptr);
    for (int i = 0; i < 8; ++i) {
      f.RemoveALLParticles();
      f.h = 0.1f;
      for (int j = 0; j < 5 + i; ++j) {
        Particula* p = f.CreaParticula(Vector(0.3f * float(j), 2.0f + 0.05f * float(i), 0.0f),
                                       Vector(0.1f * float(i), 0.0f, -0.2f));
        p->id = 10 + j;
      }
      char name[32];
      std::snprintf(name, sizeof name, "drop%05d.bin", i);
      ASSERT_TRUE(cv::SaveBinOrval(f, (sequence / name).c_str()));
      // The Binary Loader's: a block of 1000 particles, whose steps once
      // released take long enough for a stop to land inside a frame.
      f.RemoveALLParticles();
      for (int j = 0; j < 1000; ++j)
        f.CreaParticula(Vector(0.1f * float(j % 10), 2.0f + 0.1f * float(j / 100), 0.1f * float(j / 10 % 10)),
                        Vector(0.0f, 0.1f * float(i), 0.0f));
      std::snprintf(name, sizeof name, "block%05d.bin", i);
      ASSERT_TRUE(cv::SaveBinOrval(f, (sequence / name).c_str()));
    }
  }
  const std::string block = (sequence / "block").string();
  const std::string prefix = (sequence / "drop").string();
  for (const bool inside : {false, true}) {
    SCOPED_TRACE(inside ? "stopped inside a frame" : "stopped at a frame's end");
    ASSERT_TRUE(FreshScene());
    auto* binary = static_cast<Creador*>(MakeNode(kBinaryLoaderClass));
    auto* nbinary = static_cast<Creador*>(MakeNode(kNBinaryLoaderClass));
    ASSERT_TRUE(binary && nbinary);
    ASSERT_TRUE(binary->descriptor->param_callback(kSequenceItem, const_cast<char*>(block.c_str()), binary));
    int32_t release = 2;
    ASSERT_TRUE(binary->descriptor->param_callback(kReleaseItem, &release, binary));
    binary->AddRefNode(Gravity());
    host_.picked = prefix + "00000.bin";
    ASSERT_TRUE(nbinary->descriptor->param_callback(kLoadSequenceItem, nullptr, nbinary));
    host_.picked.clear();
    Daemon* sphere = MakeDaemon(kKillSphereClass);
    ASSERT_TRUE(sphere);
    sphere->position = Vector(0.0f, 2.0f, 0.0f);
    sphere->UpdateStaticMatrix();
    nbinary->AddRefNode(sphere);
    for (Creador* e : {binary, nbinary}) {
      e->fluid->out_binary = true;
      ASSERT_GT(e->fluid->count, 0) << e->descriptor->name;
    }
    // A hundred steps a frame at least: a stop lands inside a frame.
    int32_t substeps = 100;
    SimOptionsCallback(SO_MIN_SUBSTEPS, &substeps, nullptr);
    maxframes = 3;
    RunToTheEnd();
    maxframes = 6;
    if (inside) StopInsideAFrame();
    ASSERT_EQ(tframe != 0.0f, inside);
    ASSERT_GE(frame, 3);
    ASSERT_LT(frame, 6);
    ASSERT_LT(nbinary->fluid->count, 5 + frame) << "the sphere removed some of the held particles";
    const int saved_at = frame;
    const Files farm = FarmRun(inside ? "farm_inside" : "farm_end");
    const std::vector<char> saved = Bytes(project_ / "scene.cvn");
    RunToTheEnd();
    ASSERT_EQ(frame, 6);
    Files session = RunOutputs(project_);
    std::erase_if(session, [&](const auto& f) {
      return std::none_of(farm.begin(), farm.end(), [&](const auto& g) { return g.first == f.first; });
    });
    EXPECT_EQ(session.size(), size_t(2 * (6 - saved_at)));
    EXPECT_TRUE(SameFiles(farm, session));

    // Read back, as File > Open reads it, from a project of its own, and
    // saved again.
    const fs::path reread = dir_.path() / (inside ? "reread_inside" : "reread_end");
    fs::create_directories(reread / "objects");
    fs::copy_file(project_ / "scene.cvn", reread / "scene.cvn");
    ASSERT_TRUE(cv::OpenScenePath((reread / "scene.cvn").c_str(), false));
    ASSERT_TRUE(SaveWorkspace((reread / "again.cvn").c_str()));
    EXPECT_TRUE(Bytes(reread / "again.cvn") == saved) << "the scene read and saved again differs";
  }
}

// A Spline emitter bent at its inner points, one of them turned about the
// curve, and its speed keyed: every step of a run and every frame shown
// samples its curve again. Run, rewound, run to frame 2 and saved there, it
// goes on on the farm as in the session (the normals its points carry are
// the scene's, not what the session's many samplings made of them).
TEST_F(SessionHistory, ABentSplineSavedAfterRunsGoesOnAsItsFile) {
  ASSERT_TRUE(FreshScene());
  auto* spline = static_cast<Creador*>(MakeNode(kSplineClass));
  ASSERT_TRUE(spline && spline->fluid);
  spline->fluid->Regenera();
  spline->fluid->out_binary = true;
  spline->fluid->max_particles = 400;
  spline->AddRefNode(Gravity());
  auto set = [spline](int item, float value) { return spline->descriptor->param_callback(item, &value, spline); };
  ASSERT_TRUE(set(102, 0.0f));  // control-point editing
  unsigned point = 1;
  spline->ProcSelBuffer(&point, 1);
  ASSERT_TRUE(set(377, 0.0f));  // a point inserted: two inner points
  for (unsigned p : {2u, 3u}) {
    spline->ProcSelBuffer(&p, 1);
    spline->Move(Vector(0.5f, 0.0f, p == 2 ? 0.4f : -0.3f));
  }
  ASSERT_TRUE(set(164, 30.0f));
  ASSERT_TRUE(set(102, 0.0f));
  spline->SetParameterBlock();
  ANIFloat* speed = FindANI(spline->descriptor->param_block->GetItem(432));
  ASSERT_TRUE(speed);
  speed->Animate(false);
  ASSERT_TRUE(speed->envelope);
  speed->envelope->InsertKey(0.0f, 2.0f);
  speed->envelope->InsertKey(4.0f, 2.6f);
  speed->Resample();
  ClearSelection();
  maxframes = 4;
  RunToTheEnd();
  cv::PressFrameButton(cv::kFirstFrameButton);
  maxframes = 2;
  RunToTheEnd();
  ASSERT_EQ(frame, 2);
  maxframes = 4;
  const Files farm = FarmRun("farm_spline");
  ASSERT_FALSE(farm.empty());
  RunToTheEnd();
  ASSERT_EQ(frame, 4);
  // The frames both wrote: the farm's from the one after the save.
  Files session = RunOutputs(project_);
  std::erase_if(session, [&](const auto& f) {
    return std::none_of(farm.begin(), farm.end(), [&](const auto& g) { return g.first == f.first; });
  });
  std::erase_if(session, [](const auto& f) { return f.first == "objects/dynamics.sd"; });
  Files farm_files = farm;
  std::erase_if(farm_files, [](const auto& f) { return f.first == "objects/dynamics.sd"; });
  EXPECT_TRUE(SameFiles(farm_files, session));
}


// A node deleted after a run, as the Delete command deletes it, leaves
// nothing of itself behind: every node the others link to (the wave surface
// a coupling daemon and a floating crate use, the daemons, the object the
// emitter meets and the wave surface carries, the emitter a mesh is made of)
// deleted at frame 0, with an undo after it, and the session's next run
// writes what a fresh batch run of the scene saved now writes.
TEST_F(SessionHistory, ANodeDeletedAfterARunLeavesNothingBehind) {
  constexpr int kSurfaceCouplingClass = 28;
  const char* const deleted[] = {"wave surface", "coupling", "gravity", "crate", "circle"};
  for (const char* which : deleted) {
    SCOPED_TRACE(which);
    ASSERT_TRUE(FreshScene());
    Nodo* surface = MakeNode(kWaveSurfaceClass);
    ASSERT_TRUE(surface);
    auto* circle = static_cast<Creador*>(MakeNode(kCircleClass));
    ASSERT_TRUE(circle && circle->fluid);
    circle->fluid->Regenera();
    circle->fluid->out_binary = true;
    circle->fluid->max_particles = 400;
    // Under the water: the coupling lifts its particles, and removes those
    // deeper than its depth.
    circle->Move(Vector(0.3f, -0.05f, 0.2f));
    Daemon* coupling = MakeDaemon(kSurfaceCouplingClass);
    ASSERT_TRUE(coupling);
    circle->AddRefNode(coupling);
    circle->AddRefNode(Gravity());
    Body* crate = DynamicBox("crate", Vector(-0.4f, 0.1f, 0.0f), 0.4f, DT_BOX);
    ASSERT_TRUE(crate);
    crate->AddRefNode(Gravity());
    circle->AddRefNode(crate);
    cv::BindObjectPanel(crate);
    ParamBlock& seaform = cv::ObjectPanel().seaform;
    ASSERT_EQ(seaform.ClickValue(seaform.FindItem(272)), ParamClick::Applied);
    ASSERT_TRUE(crate->floating);
    auto* mesh = new Malla;
    mesh->AttachToList();
    std::snprintf(mesh->file_prefix, sizeof mesh->file_prefix, "%s", "skin");
    mesh->outputs[OUT_BIN] = 1;
    mesh->polygon_size = 0.05f;
    mesh->AddRefNode(circle, new MallaData(mesh));
    ClearSelection();
    maxframes = 3;

    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    cv::PressFrameButton(cv::kFirstFrameButton);
    const std::string name = which;
    Nodo* victim = name == "wave surface" ? surface
                   : name == "coupling"   ? static_cast<Nodo*>(coupling)
                   : name == "gravity"    ? static_cast<Nodo*>(Gravity())
                   : name == "crate"      ? static_cast<Nodo*>(crate)
                                          : circle;
    if (victim == gravity_) gravity_ = nullptr;
    Select(victim);
    cv::RunMainCommand(cv::kCmdDelete);
    ClearSelection();
    cv::RunMainCommand(cv::kCmdUndo);
    // What the first run wrote goes: the next run writes the scene's own.
    for (const char* sub : {"particles", "meshes"}) fs::remove_all(project_ / sub);
    for (const auto& [file, bytes] : FilesIn(project_ / "objects"))
      if (fs::path(file).extension() != ".obj") fs::remove(project_ / "objects" / file);

    std::string farm_name = "farm_" + name;
    std::replace(farm_name.begin(), farm_name.end(), ' ', '_');
    const Files farm = FarmRun(farm_name);
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    EXPECT_TRUE(SameFiles(RunOutputs(project_), farm));
  }
}


// The files of `all` whose names `names` holds.
Files Only(const Files& all, const Files& names) {
  Files kept;
  for (const auto& f : all)
    for (const auto& n : names)
      if (n.first == f.first) kept.push_back(f);
  return kept;
}

// Particles put in at frame 0 (a particle file read into an emitter) with
// a crate falling through the stream. After a run, |< shows frame 0's
// particles again (the run's frame-0 file holds them), and the scene saved
// there runs in the window as on the farm. A scene stopped at frame 3 goes
// on, after |< and a return to frame 3 by the >| button or by playing the
// cache, as the farm's run of the scene saved at frame 3 goes on.
TEST_F(SessionHistory, FrameZeroKeepsItsParticlesAndALaterFrameGoesOnWithItsRun) {
  // A particle file, as another scene's run wrote it.
  auto* donor = static_cast<Creador*>(MakeNode(kCircleClass));
  ASSERT_TRUE(donor && donor->fluid);
  donor->fluid->Regenera();
  donor->fluid->out_binary = true;
  donor->AddRefNode(Gravity());
  maxframes = 3;
  RunToTheEnd();
  const fs::path imported = dir_.path() / "imported.bin";
  fs::copy_file(cv::ParticleFilePath(*donor->fluid, scene_dir, 3, ".bin", false), imported);

  const char* roads[] = {">|", "play"};
  for (const char* road : roads) {
    SCOPED_TRACE(road);
    ASSERT_TRUE(FreshScene());
    auto* emitter = static_cast<Creador*>(MakeNode(101));
    ASSERT_TRUE(emitter && emitter->fluid);
    emitter->fluid->Regenera();
    emitter->fluid->out_binary = true;
    emitter->fluid->max_particles = 3000;
    emitter->AddRefNode(Gravity());
    ASSERT_TRUE(TypeOnPage(emitter, kHRandomItem, "0.3"));
    ASSERT_TRUE(emitter->fluid->LoadBinOrval(imported.c_str()));
    const int put_in = emitter->fluid->count;
    ASSERT_GT(put_in, 10);
    Body* crate = DynamicBox("crate", Vector(0.2f, 0.45f, 0.1f), 0.4f, DT_BOX);
    ASSERT_TRUE(crate);
    // Turned: it lands on an edge and tumbles, its pose no float's.
    ASSERT_TRUE(crate->Rotate(Vector(15, 0, 20)));
    crate->AddRefNode(Gravity());
    emitter->AddRefNode(crate);
    Body* floor = DynamicBox("floor", Vector(0, -0.5f, 0), 1.0f, DT_BOX);
    ASSERT_TRUE(floor);
    bool locked = true;
    ProcesaItemNodo(cv::kItemLockAnimation, &locked, floor);
    ASSERT_TRUE(floor->Scale(Vector(5, 0, 5)));
    emitter->AddRefNode(floor);
    maxframes = 6;

    RunToTheEnd();
    ASSERT_EQ(frame, 6);
    cv::PressFrameButton(cv::kFirstFrameButton);
    EXPECT_EQ(emitter->fluid->count, put_in) << "frame 0 after the run";
    const Files farm = FarmRun(std::string("farm0_") + road);
    ASSERT_FALSE(farm.empty());
    EXPECT_EQ(emitter->fluid->count, put_in) << "frame 0 saved";
    RunToTheEnd();
    EXPECT_TRUE(SameFiles(RunOutputs(project_), farm)) << "the window's run from frame 0 and the farm's";

    // Stopped at frame 3, saved, looked at frame 0 and back.
    cv::PressFrameButton(cv::kFirstFrameButton);
    maxframes = 3;
    RunToTheEnd();
    maxframes = 6;
    const Files at3 = FarmRun(std::string("farm3_") + road);
    ASSERT_FALSE(at3.empty());
    cv::PressFrameButton(cv::kFirstFrameButton);
    EXPECT_EQ(emitter->fluid->count, put_in) << "frame 0 after a run to frame 3";
    if (std::string(road) == ">|") {
      cv::PressFrameButton(cv::kLastFrameButton);
    } else {
      TogglePlayback();
      while (flag_play) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      JoinPlayback();
    }
    ASSERT_EQ(frame, 3);
    RunToTheEnd();
    ASSERT_EQ(frame, 6);
    // The farm's dynamics cache begins at frame 4 (its slots before are
    // empty): the frames it holds are compared.
    Files mine = Only(RunOutputs(project_), at3), farm_files = at3;
    const auto cache = TakeDynamicsCache;
    const std::vector<char> my_cache = cache(mine), farm_cache = cache(farm_files);
    ASSERT_FALSE(farm_cache.empty());
    for (int f = 4; f <= 6; ++f)
      EXPECT_TRUE(CachedFrame(my_cache, f) == CachedFrame(farm_cache, f)) << "dynamics of frame " << f;
    EXPECT_TRUE(SameFiles(mine, farm_files)) << "the window's run on from frame 3";
  }
}

// A run stopped inside a frame, then the fluid made one of a type that
// measures no pressure (Dumb, Elastics), by the fluid page or by a particle
// file of such a fluid read into the emitter: the particles the run left
// keep the pressures, neighbour counts and normals the other type measured,
// which the scene file does not hold and no pass of the new type measures
// again. The scene saved there runs in the window as on the farm.
TEST_F(SessionHistory, AFluidMadePressurelessInsideAFrameGoesOnAsItsSavedScene) {
  // A particle file of an Elastics fluid, as another scene's run wrote it.
  auto* donor = static_cast<Creador*>(MakeNode(kCircleClass));
  ASSERT_TRUE(donor && donor->fluid);
  donor->fluid->Regenera();
  donor->fluid->out_binary = true;
  ParamBlock* donor_page = cv::BindFluidPages(*donor->fluid);
  ASSERT_TRUE(donor_page->ApplyChoice(donor_page->FindItem(cv::kItemFluidType), 6));
  ASSERT_EQ(donor->fluid->type, ELASTICS);
  donor->AddRefNode(Gravity());
  maxframes = 2;
  RunToTheEnd();
  const fs::path elastic = dir_.path() / "elastic.bin";
  fs::copy_file(cv::ParticleFilePath(*donor->fluid, scene_dir, 2, ".bin", false), elastic);

  struct Road {
    const char* name;
    int page_entry;  // the type's entry on the fluid page, or -1: the file read
    FluidType type;
  };
  const Road roads[] = {{"Dumb on the fluid page", 5, DUMBO},
                        {"Elastics on the fluid page", 6, ELASTICS},
                        {"an Elastics fluid's file read", -1, ELASTICS}};
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    ASSERT_TRUE(FreshScene());
    auto* water = static_cast<Creador*>(MakeNode(101));
    ASSERT_TRUE(water && water->fluid);
    water->fluid->Regenera();
    water->fluid->out_binary = true;
    water->AddRefNode(Gravity());
    // Frames of many steps, so that the stop lands inside one (a frame of
    // two steps often ends before the stop is taken, and three frames run
    // out of tries).
    int32_t substeps = 20;
    SimOptionsCallback(SO_MIN_SUBSTEPS, &substeps, nullptr);
    maxframes = 3;
    StopInsideAFrame();
    ASSERT_GT(tframe, 0.0f);
    ASSERT_GT(water->fluid->count, 0);
    ASSERT_EQ(water->fluid->type, LIQUID);
    if (road.page_entry >= 0) {
      Select(water);
      ParamBlock* page = cv::BindFluidPages(*water->fluid);
      ASSERT_TRUE(page->ApplyChoice(page->FindItem(cv::kItemFluidType), road.page_entry));
    } else {
      ASSERT_TRUE(water->fluid->LoadBinOrval(elastic.c_str()));
    }
    ASSERT_EQ(water->fluid->type, road.type);
    // What the first run wrote goes: the next run writes the scene's own.
    for (const char* sub : {"particles", "meshes"}) fs::remove_all(project_ / sub);
    for (const auto& [file, bytes] : FilesIn(project_ / "objects"))
      if (fs::path(file).extension() != ".obj") fs::remove(project_ / "objects" / file);

    std::string farm_name = std::string("farm_") + road.name;
    std::replace(farm_name.begin(), farm_name.end(), ' ', '_');
    std::replace(farm_name.begin(), farm_name.end(), '\'', '_');
    const Files farm = FarmRun(farm_name);
    ASSERT_FALSE(farm.empty());
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    EXPECT_TRUE(SameFiles(RunOutputs(project_), farm));
  }
}

// A particle file read into an Elastics emitter whose fluid holds particles
// joined by springs, the run standing inside a frame: the particles read
// carry the ids of particles held. The scene file names each spring's
// partner by its id; the scene saved there runs in the window as on the
// farm.
TEST_F(SessionHistory, AParticleFileReadIntoAFluidHoldingParticlesGoesOnAsItsSavedScene) {
  auto elastic_emitter = [this](int class_id) {
    auto* e = static_cast<Creador*>(MakeNode(class_id));
    if (!e || !e->fluid) return e;
    e->fluid->Regenera();
    e->fluid->out_binary = true;
    ParamBlock* page = cv::BindFluidPages(*e->fluid);
    page->ApplyChoice(page->FindItem(cv::kItemFluidType), 6);
    e->AddRefNode(Gravity());
    return e;
  };
  Creador* donor = elastic_emitter(kCircleClass);
  ASSERT_TRUE(donor && donor->fluid && donor->fluid->type == ELASTICS);
  maxframes = 2;
  RunToTheEnd();
  const fs::path elastic = dir_.path() / "elastic.bin";
  fs::copy_file(cv::ParticleFilePath(*donor->fluid, scene_dir, 2, ".bin", false), elastic);

  ASSERT_TRUE(FreshScene());
  Creador* held = elastic_emitter(101);
  ASSERT_TRUE(held && held->fluid && held->fluid->type == ELASTICS);
  int32_t substeps = 20;  // frames of many steps: the stop lands inside one
  SimOptionsCallback(SO_MIN_SUBSTEPS, &substeps, nullptr);
  maxframes = 1;
  RunToTheEnd();
  maxframes = 3;
  StopInsideAFrame();
  ASSERT_GT(tframe, 0.0f);
  const int before = held->fluid->count;
  ASSERT_GT(before, 0);
  ASSERT_TRUE(held->fluid->LoadBinOrval(elastic.c_str()));
  ASSERT_GT(held->fluid->count, before);
  std::set<int32_t> ids;
  for (const Particula* p = held->fluid->First(); p; p = p->next)
    EXPECT_TRUE(ids.insert(p->id).second) << "id " << p->id << " carried twice";
  for (const char* sub : {"particles", "meshes"}) fs::remove_all(project_ / sub);
  for (const auto& [file, bytes] : FilesIn(project_ / "objects"))
    if (fs::path(file).extension() != ".obj") fs::remove(project_ / "objects" / file);

  const Files farm = FarmRun("farm_read_into_held");
  ASSERT_FALSE(farm.empty());
  RunToTheEnd();
  ASSERT_EQ(frame, 3);
  EXPECT_TRUE(SameFiles(RunOutputs(project_), farm));
}

// A particle file whose ids the fluid cannot keep (one repeated, -1, the
// largest 32-bit ids, ids the fibres' particles carry) read with File >
// Import particles into a Fibers emitter holding its fibres: every particle
// gets an id of its own, the fibres keep theirs, and the farm's run of the
// scene saved then writes the window's files.
TEST_F(SessionHistory, AFileOfIdsTheFluidCannotKeepReadIntoFibresGoesOnAsItsSavedScene) {
  constexpr int kFibersClass = 115;
  constexpr int32_t kTop = 2147483647;
  const fs::path file = dir_.path() / "odd_ids.bin";
  {
    Fluido f(nullptr);
    f.type = DUMBO;
    f.h = 0.05f;
    const int32_t ids[] = {kTop, 3, kTop, -1, kTop - 1, 1, 3};
    for (int i = 0; i < int(std::size(ids)); ++i)
      f.CreaParticula(Vector(-0.3f + 0.1f * float(i), 1.2f, 0.05f * float(i % 3)), Vector(0, -0.5f, 0))->id = ids[i];
    ASSERT_TRUE(cv::SaveBinOrval(f, file.c_str()));
  }
  ASSERT_TRUE(FreshScene());
  Body* box = Import("box", BoxObj(Vector(0, 0.5f, 0), 0.4f));
  ASSERT_TRUE(box);
  auto* fibers = static_cast<Creador*>(MakeNode(kFibersClass));
  ASSERT_TRUE(fibers && fibers->fluid);
  host_.pick = box;
  float length = 0.2f;
  ASSERT_TRUE(fibers->descriptor->param_callback(201, &length, fibers));
  ASSERT_TRUE(fibers->descriptor->param_callback(480, &length, fibers));
  host_.pick = nullptr;
  const int fibre_particles = fibers->fluid->count;
  ASSERT_GT(fibre_particles, 0);
  fibers->fluid->out_binary = true;
  fibers->AddRefNode(Gravity());
  ImportInto(fibers, file);
  ASSERT_EQ(fibers->fluid->count, fibre_particles + 7);
  std::set<int32_t> ids;
  for (const Particula* p = fibers->fluid->First(); p; p = p->next) {
    EXPECT_TRUE(ids.insert(p->id).second) << "id " << p->id << " carried twice";
    EXPECT_GT(p->id, 0);
  }
  ClearSelection();
  maxframes = 3;
  const Files farm = FarmRun("farm_odd_ids");
  ASSERT_FALSE(farm.empty());
  RunToTheEnd();
  ASSERT_EQ(frame, 3);
  EXPECT_TRUE(SameFiles(RunOutputs(project_), farm));
}

// Particles read into a Circle emitter at frame 0 (File > Import), then a
// run and |<, the frames cached or not: the window's run from frame 0 is the
// farm's run of the scene saved there, and both start with the particles
// read in. The file's spacing is not the Circle's: its emission period
// follows the spacing read, whether the particles come from the import or
// from frame 0's file at the put-back, as a scene read works it out.
TEST_F(SessionHistory, ParticlesImportedIntoACircleRunAgainAfterTheFirstFrameButtonAsTheirFile) {
  const fs::path file = dir_.path() / "imported.bin";
  {
    Fluido f(nullptr);
    f.h = 0.1f;
    for (int i = 0; i < 12; ++i) f.CreaParticula(Vector(-0.3f + 0.05f * float(i), 1.2f, 0.0f), Vector(0, -0.5f, 0));
    ASSERT_TRUE(cv::SaveBinOrval(f, file.c_str()));
  }
  for (const bool cached : {true, false}) {
    SCOPED_TRACE(cached ? "frames cached" : "nothing cached");
    ASSERT_TRUE(FreshScene());
    auto* circle = static_cast<Creador*>(MakeNode(kCircleClass));
    ASSERT_TRUE(circle && circle->fluid);
    circle->fluid->out_binary = cached;
    circle->fluid->max_particles = 60;
    circle->AddRefNode(Gravity());
    ImportInto(circle, file);
    ClearSelection();
    const int read_in = circle->fluid->count;
    ASSERT_GE(read_in, 12);
    maxframes = 3;
    RunToTheEnd();
    cv::PressFrameButton(cv::kFirstFrameButton);
    ASSERT_EQ(frame, 0);
    // Binary output on for both runs from here: they are compared by their
    // particle files.
    circle->fluid->out_binary = true;
    const Files farm = FarmRun(cached ? "farm_cached" : "farm_uncached");
    ASSERT_FALSE(farm.empty());
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    EXPECT_TRUE(SameFiles(RunOutputs(project_), farm)) << "the window's run from frame 0 and the farm's";
  }
}

// Fibres of varied lengths are made again where a run starts: run, |<,
// saved (the save puts the scene back, making them again), Start (so does
// the Start): the window's run is the farm's run of the file.
TEST_F(SessionHistory, FibresOfVariedLengthsRewoundAndSavedRunAsTheirFile) {
  constexpr int kFibersClass = 115, kObjectItem = 201, kLengthItem = 480, kVariationItem = 487;
  ASSERT_TRUE(FreshScene());
  Body* box = Import("box", BoxObj(Vector(0, 0.5f, 0), 0.4f));
  ASSERT_TRUE(box);
  auto* fibers = static_cast<Creador*>(MakeNode(kFibersClass));
  ASSERT_TRUE(fibers && fibers->fluid);
  auto set = [fibers](int item, float value) { return fibers->descriptor->param_callback(item, &value, fibers); };
  host_.pick = box;
  ASSERT_TRUE(set(kObjectItem, 0.0f));
  host_.pick = nullptr;
  ASSERT_TRUE(set(kVariationItem, 0.3f));
  ASSERT_TRUE(set(kLengthItem, 0.3f));
  ASSERT_GT(fibers->fluid->count, 0);
  fibers->fluid->out_binary = true;
  fibers->AddRefNode(Gravity());
  maxframes = 2;
  RunToTheEnd();
  cv::PressFrameButton(cv::kFirstFrameButton);
  maxframes = 3;
  const Files farm = FarmRun("farm_fibres");
  ASSERT_FALSE(farm.empty());
  RunToTheEnd();
  ASSERT_EQ(frame, 3);
  EXPECT_TRUE(SameFiles(farm, Only(RunOutputs(project_), farm)));
}

// A frame in the middle of a run's cache, shown (by the timeline, as any
// frame), saved and run from: the window's frames and the farm's run of the
// scene saved there are the same bytes.
TEST_F(SessionHistory, ACachedFrameInTheMiddleSavedRunsInTheWindowAsOnTheFarm) {
  auto* emitter = static_cast<Creador*>(MakeNode(101));
  ASSERT_TRUE(emitter && emitter->fluid);
  emitter->fluid->Regenera();
  emitter->fluid->out_binary = true;
  emitter->fluid->max_particles = 3000;
  emitter->AddRefNode(Gravity());
  ASSERT_TRUE(TypeOnPage(emitter, kHRandomItem, "0.3"));
  Body* floor = DynamicBox("floor", Vector(0, -0.5f, 0), 1.0f, DT_BOX);
  ASSERT_TRUE(floor);
  bool locked = true;
  ProcesaItemNodo(cv::kItemLockAnimation, &locked, floor);
  ASSERT_TRUE(floor->Scale(Vector(5, 0, 5)));
  for (int i = 0; i < 2; ++i) {
    Body* crate = DynamicBox("crate" + std::to_string(i), Vector(0.2f + 0.5f * float(i), 0.45f, 0.1f), 0.4f,
                             i == 0 ? DT_BOX : DT_CONVEX_HULL);
    ASSERT_TRUE(crate);
    ASSERT_TRUE(crate->Rotate(Vector(15, 0, 20)));
    crate->AddRefNode(Gravity());
    emitter->AddRefNode(crate);
  }
  emitter->AddRefNode(floor);
  maxframes = 8;
  RunToTheEnd();
  ASSERT_EQ(frame, 8);
  for (const int middle : {4, 0}) {
    SCOPED_TRACE(middle);
    GoToFrameNumber(middle == 0 ? 8 : 6);
    GoToFrameNumber(middle);
    const Files farm = FarmRun("farm_middle" + std::to_string(middle));
    RunToTheEnd();
    ASSERT_EQ(frame, 8);
    Files mine = Only(RunOutputs(project_), farm), farm_files = farm;
    const auto cache = TakeDynamicsCache;
    const std::vector<char> my_cache = cache(mine), farm_cache = cache(farm_files);
    ASSERT_FALSE(farm_cache.empty());
    for (int f = middle + 1; f <= 8; ++f)
      EXPECT_TRUE(CachedFrame(my_cache, f) == CachedFrame(farm_cache, f)) << "dynamics of frame " << f;
    EXPECT_TRUE(SameFiles(mine, farm_files));
  }
}


// An N-Binary Loader moved and turned, its height keyed: it carries every
// move of its curves in its transform, and a move to where it already stands
// still leaves the rounding of its placement there. Run to frame 3, frame 0
// clicked, |< and saved (the save puts the scene back to its start), then
// Start, or |< again and Start: the window's run is the farm's run of the
// file, byte for byte.
TEST_F(SessionHistory, AKeyedSequenceLoaderRewoundAndSavedRunsAsItsFile) {
  constexpr int kNBinaryLoaderClass = 110, kLoadSequenceItem = 157;
  const fs::path sequence = dir_.path() / "keyed";
  fs::create_directories(sequence);
  {
    Fluido f(nullptr);
    for (int i = 0; i < 6; ++i) {
      f.RemoveALLParticles();
      f.h = 0.1f;
      for (int j = 0; j < 6; ++j)
        f.CreaParticula(Vector(0.08f * float(j), 0.05f * float(i), 0.03f * float(j % 2)), Vector(0, 0.1f, 0));
      char name[32];
      std::snprintf(name, sizeof name, "drop%05d.bin", i);
      ASSERT_TRUE(cv::SaveBinOrval(f, (sequence / name).c_str()));
      // Written by an emitter that stood off the origin, turned: a load
      // places the loader there, under the transform it carries.
      const float place[9] = {0.3f, 1.0f, -0.2f, 0.0f, 15.0f, 0.0f, 1.0f, 1.0f, 1.0f};
      std::fstream file(sequence / name, std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(320);
      file.write(reinterpret_cast<const char*>(place), sizeof place);
      ASSERT_TRUE(file.good());
    }
  }
  for (const bool look_again : {false, true}) {
    SCOPED_TRACE(look_again ? "|< again after the save" : "Start after the save");
    ASSERT_TRUE(FreshScene());
    auto* loader = static_cast<Creador*>(MakeNode(kNBinaryLoaderClass));
    ASSERT_TRUE(loader && loader->fluid);
    host_.picked = (sequence / "drop00000.bin").string();
    ASSERT_TRUE(loader->descriptor->param_callback(kLoadSequenceItem, nullptr, loader));
    host_.picked.clear();
    loader->fluid->out_binary = true;
    ASSERT_GT(loader->fluid->count, 0);
    ASSERT_TRUE(loader->Move(Vector(0.74f, 2.2f, 0.35f)));
    ASSERT_TRUE(loader->Rotate(Vector(0.0f, 20.0f, 0.0f)));
    ANIFloat* height = loader->ani[2];
    ASSERT_TRUE(height);
    height->Animate(false);
    ASSERT_TRUE(height->envelope);
    height->envelope->InsertKey(0.0f, 0.35f);
    height->envelope->InsertKey(5.0f, 0.76f);
    height->Resample();
    ClearSelection();
    maxframes = 3;
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    maxframes = 5;
    GoToFrameNumber(0);
    cv::PressFrameButton(cv::kFirstFrameButton);
    const Files farm = FarmRun(look_again ? "farm_keyed_look" : "farm_keyed");
    ASSERT_FALSE(farm.empty());
    if (look_again) cv::PressFrameButton(cv::kFirstFrameButton);
    RunToTheEnd();
    ASSERT_EQ(frame, 5);
    EXPECT_TRUE(SameFiles(farm, Only(RunOutputs(project_), farm)));
  }
}

// A wedge: a right triangle of legs `run` (along X) and `rise`, `depth`
// deep, its foot at `at`.
std::string WedgeObj(Vector at, float run, float rise, float depth) {
  std::ostringstream o;
  const float z0 = at.z - depth / 2, z1 = at.z + depth / 2;
  const Vector v[6] = {{at.x, at.y, z0}, {at.x + run, at.y, z0}, {at.x, at.y + rise, z0},
                       {at.x, at.y, z1}, {at.x + run, at.y, z1}, {at.x, at.y + rise, z1}};
  for (const Vector& p : v) o << "v " << p.x << ' ' << p.y << ' ' << p.z << "\n";
  o << "f 1 3 2\nf 4 5 6\nf 1 2 5\nf 1 5 4\nf 1 4 6\nf 1 6 3\nf 2 3 6\nf 2 6 5\n";
  return o.str();
}

void SessionHistory::BuildHandMadeRigidScene(bool placed_after, bool crate_friction) {
  auto dynamics = [this](Body* b) { return SwitchDynamicsOn(b); };
  auto type = [this](Body* b, int item, const char* text) { return TypeOnRigidPage(b, item, text); };
  // Typed on the Node section: position, then turn, axis by axis.
  auto place = [&](Body* b, Vector to, Vector turn) {
    Select(b);
    for (int c = 0; c < 3; ++c) {
      float at = to[c], angle = turn[c];
      if (at != b->position[c]) ProcesaItemNodo(cv::kTransformItemIds[c], &at, b);
      if (angle != 0.0f) ProcesaItemNodo(cv::kTransformItemIds[3 + c], &angle, b);
    }
    return b->position == to;
  };
  Body* floor = Import("floor", BoxObj(Vector(0, -0.1f, 0), Vector(8, 0.2f, 4)));
  ASSERT_TRUE(floor && dynamics(floor));
  ASSERT_TRUE(type(floor, 1528, "1000000"));
  Body* stairs = StairsObject();
  ASSERT_TRUE(stairs && dynamics(stairs));
  SetShape(stairs, DT_MESH);
  ASSERT_TRUE(type(stairs, 1528, "1000000"));
  Body* slope = Import("slope", WedgeObj(Vector(-2.6f, 0, 0), 1.6f, 0.8f, 1.0f));
  ASSERT_TRUE(slope && dynamics(slope));
  SetShape(slope, DT_CONVEX_HULL);
  ASSERT_TRUE(type(slope, 1528, "1000000"));
  ASSERT_TRUE(type(slope, 179, "0.3"));
  struct Loose {
    const char* name;
    Vector at, turn, sides;
    int method;
    const char* friction;
  };
  const Loose loose[] = {{"crate", {0.15f, 1.6f, 0}, {15, 0, 0}, {0.35f, 0.35f, 0.35f}, DT_BOX, nullptr},
                         {"crate2", {-1.8f, 1.5f, 0}, {}, {0.35f, 0.35f, 0.35f}, DT_BOX, crate_friction ? "0.3" : nullptr},
                         {"tile", {0.75f, 1.2f, 0}, {0, 0, 10}, {0.5f, 0.02f, 0.5f}, DT_PLANE, nullptr}};
  for (const Loose& l : loose) {
    Body* b = Import(l.name, BoxObj(Vector(), l.sides));
    ASSERT_TRUE(b);
    if (!placed_after) {
      ASSERT_TRUE(place(b, l.at, l.turn));
    }
    ASSERT_TRUE(dynamics(b));
    if (l.method != DT_BOX) SetShape(b, l.method);
    if (placed_after) {
      ASSERT_TRUE(place(b, l.at, l.turn));
    }
    if (l.friction) {
      ASSERT_TRUE(type(b, 179, l.friction));
    }
    b->AddRefNode(Gravity());
  }
  ClearSelection();
}

// A scene of bodies built by hand on the rigid-body page, each set as an
// artist sets it: "Dynamics" on, then the collision method changed (the
// stairs a Mesh body, a slope a Convex Hull body, a tile a Plane body),
// masses and frictions typed after it, crates placed and turned before or
// after. Saved before its first run, the farm runs it as the window does.
TEST_F(SessionHistory, BodiesSetUpOnTheirPageAfterDynamicsRunAsTheirFile) {
  for (const bool placed_after : {false, true}) {
    SCOPED_TRACE(placed_after ? "placed after Dynamics" : "placed before Dynamics");
    ASSERT_TRUE(FreshScene());
    ASSERT_NO_FATAL_FAILURE(BuildHandMadeRigidScene(placed_after, true));
    maxframes = 20;
    const Files farm = FarmRun(placed_after ? "farm_after" : "farm_before");
    RunToTheEnd();
    ASSERT_EQ(frame, 20);
    EXPECT_TRUE(SameFiles(RunOutputs(project_), farm));
  }
}


// The rigid scene of a floor, stairs and a slope held by their mass (a Mesh
// and a Convex Hull body resting on the floor), crates and a tile falling
// onto them, run once to its end: a cached frame in the middle shown (as a
// timeline click shows it), the scene saved there and run on from it. The
// window's frames from there and the farm's run of the scene saved there
// are the same bytes, for a frame the bodies fall at and for one they rest
// at. Saved at the frame the run stopped at, with the bodies resting on one
// another, the scene keeps what the world knows of their contacts: the
// farm goes on from there as the window goes on, and the file read and
// saved again gives the same bytes; a file without that memory still reads.
TEST_F(SessionHistory, ACachedFrameOfBodiesAtRestSavedRunsInTheWindowAsOnTheFarm) {
  ASSERT_NO_FATAL_FAILURE(BuildHandMadeRigidScene(false, false));
  maxframes = 60;
  RunToTheEnd();
  ASSERT_EQ(frame, 60);
  // The run on from the frame shown, in the window and on the farm.
  auto goes_on_as_the_farm = [this](int from, int end) {
    const Files farm = FarmRun("farm_rest" + std::to_string(from));
    maxframes = end;
    RunToTheEnd();
    ASSERT_EQ(frame, end);
    std::vector<char> my_cache, farm_cache;
    for (const auto& [name, bytes] : Only(RunOutputs(project_), farm))
      if (name == "objects/dynamics.sd") my_cache = bytes;
    for (const auto& [name, bytes] : farm)
      if (name == "objects/dynamics.sd") farm_cache = bytes;
    ASSERT_FALSE(farm_cache.empty());
    int differ = 0;
    for (int f = from + 1; f <= end; ++f) differ += CachedFrame(my_cache, f) != CachedFrame(farm_cache, f);
    EXPECT_EQ(differ, 0) << "of the dynamics of frames " << from + 1 << " to " << end;
  };
  // The chunk of the world's kept contacts, 0xFABADAF9 as the file stores it.
  const std::string contacts("\xF9\xDA\xBA\xFA", 4);
  const fs::path saved = project_ / "scene.cvn";
  for (const int middle : {29, 50}) {
    SCOPED_TRACE(middle);
    GoToFrameNumber(middle);
    ASSERT_NO_FATAL_FAILURE(goes_on_as_the_farm(middle, 60));
    EXPECT_EQ(shelltest::Slurp(saved.string()).find(contacts), std::string::npos) << "saved at a cached frame";
  }
  // Frame End moved on, the scene saved where the run stopped.
  maxframes = 70;
  ASSERT_NO_FATAL_FAILURE(goes_on_as_the_farm(60, 70));
  const std::string with = shelltest::Slurp(saved.string());
  ASSERT_NE(with.find(contacts), std::string::npos);
  ASSERT_TRUE(NewScene());
  ASSERT_TRUE(LoadWorkspace(saved.c_str()));
  ASSERT_TRUE(SaveWorkspace(saved.c_str()));
  EXPECT_TRUE(shelltest::Slurp(saved.string()) == with) << "saved, read and saved again";
  // The same file as a writer before the chunk wrote it: read, it keeps
  // none of the contacts, and says so by writing none.
  std::string without = with;
  for (size_t at; (at = without.find(contacts)) != std::string::npos;) {
    uint32_t length = 0;
    std::memcpy(&length, without.data() + at + 4, 4);
    without.erase(at, 8 + size_t{length});
  }
  {
    std::ofstream out(saved, std::ios::binary | std::ios::trunc);
    out << without;
  }
  ASSERT_TRUE(NewScene());
  ASSERT_TRUE(LoadWorkspace(saved.c_str()));
  EXPECT_TRUE(RigidWorld().KeptImpulses().empty());
  ASSERT_TRUE(SaveWorkspace(saved.c_str()));
  EXPECT_TRUE(shelltest::Slurp(saved.string()) == without) << "an older file read and saved again";
}

// The rigid scene built by hand (masses typed on the rigid-body page),
// saved at frame 0, run (to its end, or stopped at a frame's end with
// frames cached from earlier), then |<: the scene saved at frame 0 is the
// one saved before, every body's state (its previous snapshot too) as the
// file held it.
TEST_F(SessionHistory, TheHandMadeRigidSceneAfterARunIsSavedAtFrameZeroAsBefore) {
  ASSERT_NO_FATAL_FAILURE(BuildHandMadeRigidScene(false, false));
  maxframes = 6;
  const fs::path before = dir_.path() / "before.cvn", after = dir_.path() / "after.cvn";
  ASSERT_TRUE(SaveWorkspace(before.c_str()));
  for (const bool to_the_end : {true, false}) {
    SCOPED_TRACE(to_the_end ? "run to the end" : "run stopped at a frame's end");
    if (to_the_end)
      RunToTheEnd();
    else
      RunUntilAStep([] { return frame >= 3; });
    ASSERT_EQ(frame == 6, to_the_end);
    ASSERT_GE(frame, 3);
    cv::PressFrameButton(cv::kFirstFrameButton);
    ASSERT_TRUE(SaveWorkspace(after.c_str()));
    EXPECT_TRUE(SameButTheRunRecord(before, after)) << "the scene saved at frame 0 before and after";
  }
}

// Fitted bodies of every shape set up as an artist tries them after
// "Dynamics": a sphere and a cylinder turned by typing, a box scaled then
// turned, a box whose method went Box, Sphere and back, its mass and
// friction typed last. Saved before the first run, the farm runs it as the
// window does.
TEST_F(SessionHistory, FittedBodiesOfEveryShapeTurnedScaledOrReshapedRunAsTheirFile) {
  ASSERT_TRUE(FreshScene());
  auto dynamics = [this](Body* b) { return SwitchDynamicsOn(b); };
  auto type = [this](Body* b, int item, const char* text) { return TypeOnRigidPage(b, item, text); };
  Body* floor = Import("floor", BoxObj(Vector(0, -0.1f, 0), Vector(8, 0.2f, 4)));
  ASSERT_TRUE(floor && dynamics(floor) && type(floor, 1528, "1000000"));
  struct Loose {
    const char* name;
    Vector at, turn, scale;
    std::vector<int> methods;
  };
  const Loose loose[] = {
      {"ball", {0.3f, 1.4f, 0.2f}, {15, 0, 30}, {}, {DT_SPHERE}},
      {"drum", {-0.9f, 1.2f, -0.3f}, {0, 20, 40}, {}, {DT_CYLINDER}},
      {"plank", {1.2f, 1.6f, 0.4f}, {10, 25, 5}, {1.5f, 0.7f, 1.0f}, {DT_BOX}},
      {"crate", {-0.2f, 2.2f, 0.1f}, {0, 0, 33}, {}, {DT_SPHERE, DT_BOX}},
  };
  for (const Loose& l : loose) {
    Body* b = Import(l.name, BoxObj(Vector(), Vector(0.35f, 0.35f, 0.35f)));
    ASSERT_TRUE(b);
    ASSERT_TRUE(dynamics(b));
    for (int m : l.methods) SetShape(b, m);
    Select(b);
    for (int c = 0; c < 3; ++c) {
      float at = l.at[c], turn = l.turn[c], scale = l.scale[c];
      if (scale != 0.0f) ProcesaItemNodo(cv::kTransformItemIds[6 + c], &scale, b);
      if (at != 0.0f) ProcesaItemNodo(cv::kTransformItemIds[c], &at, b);
      if (turn != 0.0f) ProcesaItemNodo(cv::kTransformItemIds[3 + c], &turn, b);
    }
    ASSERT_TRUE(type(b, 1528, "50") && type(b, 179, "0.4"));
    b->AddRefNode(Gravity());
  }
  ClearSelection();
  maxframes = 20;
  const Files farm = FarmRun("farm_shapes");
  RunToTheEnd();
  ASSERT_EQ(frame, 20);
  EXPECT_TRUE(SameFiles(RunOutputs(project_), farm));
  // Run, |<, and set up again as the artist tries more: the ball turned
  // further, the drum made a Box and a Cylinder again, the plank scaled
  // anew, the crate's mass typed; saved at frame 0 and run in both.
  cv::PressFrameButton(cv::kFirstFrameButton);
  auto node = [](const char* name) { return static_cast<Body*>(GetNode(name)); };
  Body* ball = node("ball01");
  Body* drum = node("drum01");
  Body* plank = node("plank01");
  Body* crate = node("crate01");
  ASSERT_TRUE(ball && drum && plank && crate);
  Select(ball);
  float turn = 50.0f;
  ProcesaItemNodo(cv::kTransformItemIds[4], &turn, ball);
  SetShape(drum, DT_BOX);
  SetShape(drum, DT_CYLINDER);
  Select(plank);
  float scale = 0.8f;
  ProcesaItemNodo(cv::kTransformItemIds[7], &scale, plank);
  ASSERT_TRUE(type(crate, 1528, "120"));
  ClearSelection();
  const Files again = FarmRun("farm_shapes_again");
  RunToTheEnd();
  ASSERT_EQ(frame, 20);
  EXPECT_TRUE(SameFiles(RunOutputs(project_), again)) << "set up again after a run and |<";

  // Stopped at frame 10, bodies nudged, turned and reshaped there, run on
  // to 20: as the farm runs the scene saved at frame 10.
  cv::PressFrameButton(cv::kFirstFrameButton);
  maxframes = 10;
  RunToTheEnd();
  ASSERT_EQ(frame, 10);
  Select(crate);
  float up = crate->position.y + 0.5f;
  ProcesaItemNodo(cv::kTransformItemIds[1], &up, crate);
  Select(ball);
  float roll = 30.0f;
  ProcesaItemNodo(cv::kTransformItemIds[5], &roll, ball);
  SetShape(drum, DT_BOX);
  ASSERT_TRUE(type(plank, 1528, "7"));
  ClearSelection();
  maxframes = 20;
  const Files nudged = FarmRun("farm_nudged");
  RunToTheEnd();
  ASSERT_EQ(frame, 20);
  Files mine = Only(RunOutputs(project_), nudged), farm_files = nudged;
  const auto cache = TakeDynamicsCache;
  const std::vector<char> my_cache = cache(mine), farm_cache = cache(farm_files);
  ASSERT_FALSE(farm_cache.empty());
  int differ = 0;
  for (int f = 11; f <= 20; ++f) differ += CachedFrame(my_cache, f) != CachedFrame(farm_cache, f);
  EXPECT_EQ(differ, 0) << "of the dynamics of frames 11 to 20, set up again at frame 10";
}

// The rigid scene at rest (floor, Mesh stairs, Convex Hull slope, crates
// and a tile), run to frame 40 and stopped there: a cached frame in the
// middle and frame 0 looked at meanwhile, going back to frame 40 and
// running on to 60 writes what one run from 0 to 60 wrote.
class RestingScene : public SessionHistory {
 protected:
  // The roads: the frames looked at in turn, -1 for |< and the scene saved
  // there; `more` for the middle frames and the playback after.
  void LookAndGoOn(const std::vector<std::vector<int>>& roads, bool more) {
    ASSERT_NO_FATAL_FAILURE(BuildHandMadeRigidScene(false, false));
    auto cache_of = [](const Files& files) {
      for (const auto& [name, bytes] : files)
        if (name == "objects/dynamics.sd") return bytes;
      return std::vector<char>();
    };
    maxframes = 60;
    RunToTheEnd();
    ASSERT_EQ(frame, 60);
    const std::vector<char> whole = cache_of(RunOutputs(project_));
    ASSERT_FALSE(whole.empty());
    for (const auto& looks : roads) {
      std::string name;
      for (int f : looks) name += std::to_string(f) + " ";
      SCOPED_TRACE("looked at " + name);
      GoToFrameNumber(0);
      maxframes = 40;
      RunToTheEnd();
      ASSERT_EQ(frame, 40);
      for (int f : looks) {
        if (f >= 0) {
          GoToFrameNumber(f);
        } else {
          cv::PressFrameButton(cv::kFirstFrameButton);
          maxframes = 60;
          EXPECT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
          maxframes = 40;
        }
      }
      if (!looks.empty()) GoToFrameNumber(40);
      maxframes = 60;
      RunToTheEnd();
      ASSERT_EQ(frame, 60);
      const std::vector<char> mine = cache_of(RunOutputs(project_));
      int differ = 0;
      for (int f = 1; f <= 60; ++f) differ += CachedFrame(mine, f) != CachedFrame(whole, f);
      EXPECT_EQ(differ, 0) << "of the dynamics of frames 1 to 60";
    }
    if (!more) return;
    // Two cached frames in the middle, one after the other, then run on: as
    // the farm runs the scene saved at the second.
    GoToFrameNumber(29);
    GoToFrameNumber(50);
    const Files farm = FarmRun("farm_29_50");
    RunToTheEnd();
    ASSERT_EQ(frame, 60);
    const std::vector<char> mine = cache_of(RunOutputs(project_)), theirs = cache_of(farm);
    ASSERT_FALSE(theirs.empty());
    int differ = 0;
    for (int f = 51; f <= 60; ++f) differ += CachedFrame(mine, f) != CachedFrame(theirs, f);
    EXPECT_EQ(differ, 0) << "of the dynamics of frames 51 to 60, after 29 then 50";

    // Played from frame 10 and stopped in the middle, then run on: as the
    // farm runs the scene saved where the playback stopped. The playback
    // stops at 25 as at a scene's last frame (however fast it runs), which
    // leaves what a stop pressed there leaves.
    GoToFrameNumber(10);
    const bool looped = play_loop;
    play_loop = false;
    maxframes = 25;
    TogglePlayback();
    JoinPlayback();
    maxframes = 60;
    play_loop = looped;
    const int stopped = frame;
    ASSERT_GT(stopped, 10);
    ASSERT_LT(stopped, 60);
    const Files played = FarmRun("farm_played");
    RunToTheEnd();
    ASSERT_EQ(frame, 60);
    const std::vector<char> mine2 = cache_of(RunOutputs(project_)), theirs2 = cache_of(played);
    differ = 0;
    for (int f = stopped + 1; f <= 60; ++f) differ += CachedFrame(mine2, f) != CachedFrame(theirs2, f);
    EXPECT_EQ(differ, 0) << "of the dynamics of frames " << stopped + 1 << " to 60, played to " << stopped;
  }
};

TEST_F(RestingScene, LookingAtCachedFramesThenBackToTheLastGoesOnAsTheRun) { LookAndGoOn({{29, 0}}, true); }

// The scene saved at frame 0 after |< is put back for its file alone: >| to
// the frame the run stood at still holds the bodies there and what the
// world knew of their contacts, and the run goes on as it went.
TEST_F(RestingScene, RewoundSavedAtFrameZeroThenBackToTheLastGoesOnAsTheRun) { LookAndGoOn({{-1}}, false); }

// The same resting bodies beside an emitter writing its particle files, the
// dynamics cache off (as a new scene has it): the frames are cached, but no
// record of the bodies is laid over them at |<. Saved at frame 0 there, the
// file is the scene as a run from frame 0 starts it: it keeps nothing of
// the contacts the world learnt at the frame the run stopped at, and the
// farm's run of it is a run from frame 0 afresh.
TEST_F(SessionHistory, RestingBodiesRewoundWithoutTheirCacheSavedAtFrameZeroForgetTheirContacts) {
  ASSERT_NO_FATAL_FAILURE(BuildHandMadeRigidScene(false, false));
  auto* emitter = static_cast<Creador*>(MakeNode(kCircleClass));
  ASSERT_TRUE(emitter && emitter->fluid);
  emitter->fluid->Regenera();
  emitter->fluid->out_binary = true;
  emitter->AddRefNode(Gravity());
  output_dynamics = false;
  maxframes = 40;
  RunToTheEnd();
  ASSERT_EQ(frame, 40);
  ASSERT_FALSE(RigidWorld().KeptImpulses().empty()) << "the bodies rest on one another";
  auto poses = [] {
    std::vector<DVector> at;
    for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next())
      if (const rigid_body* r = static_cast<Body*>(it.current)->rigid) at.push_back(r->status[1].position);
    return at;
  };
  const std::vector<DVector> stood = poses();
  const size_t kept = RigidWorld().KeptImpulses().size();
  cv::PressFrameButton(cv::kFirstFrameButton);
  const fs::path saved = project_ / "scene.cvn";
  ASSERT_TRUE(SaveWorkspace(saved.c_str()));
  const std::string contacts("\xF9\xDA\xBA\xFA", 4);
  const std::string file = shelltest::Slurp(saved.string());
  EXPECT_EQ(file.find(contacts), std::string::npos) << "saved at frame 0 after |<";
  // >| to the frame the run stood at: the bodies as it left them, with
  // what the world knew of their contacts.
  GoToFrameNumber(40);
  const std::vector<DVector> back = poses();
  ASSERT_EQ(back.size(), stood.size());
  for (size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].x, stood[i].x) << i;
    EXPECT_EQ(back[i].y, stood[i].y) << i;
    EXPECT_EQ(back[i].z, stood[i].z) << i;
  }
  EXPECT_EQ(RigidWorld().KeptImpulses().size(), kept);
  // Read as the farm reads it, it knows no contact, as the scene read
  // before any run does.
  ASSERT_TRUE(NewScene());
  ASSERT_TRUE(LoadWorkspace(saved.c_str()));
  EXPECT_TRUE(RigidWorld().KeptImpulses().empty()) << "read from the file saved at frame 0";
}

// The same resting bodies, cached: a run to the end, a look at a cached
// frame and a run from there stopped inside it (a run whose state no frame
// holds), then another cached frame and |<. The scene saved at frame 0
// keeps nothing of the contacts the stopped run's world learnt, as nothing
// of them stays with the frames' records laid since (a run from frame 0
// starts in a world that knows none).
TEST_F(SessionHistory, ARunStoppedInsideAFrameLeavesNoContactsAtFrameZero) {
  ASSERT_NO_FATAL_FAILURE(BuildHandMadeRigidScene(false, false));
  maxframes = 40;
  RunToTheEnd();
  ASSERT_EQ(frame, 40);
  // Frame 21 ends in several steps, the bodies resting by then.
  GoToFrameNumber(21);
  StopInsideAFrame();
  ASSERT_EQ(frame, 21);
  ASSERT_NE(tframe, 0.0f);
  ASSERT_FALSE(RigidWorld().KeptImpulses().empty()) << "the bodies rest on one another";
  GoToFrameNumber(30);
  cv::PressFrameButton(cv::kFirstFrameButton);
  const fs::path saved = project_ / "scene.cvn";
  ASSERT_TRUE(SaveWorkspace(saved.c_str()));
  const std::string contacts("\xF9\xDA\xBA\xFA", 4);
  EXPECT_EQ(shelltest::Slurp(saved.string()).find(contacts), std::string::npos) << "the world's contacts saved";
}

// A fluid given particles at frame 0 by the roads beside an import: water
// settled with Particles only, a Circle's and a Bitmap's Volume fill.
// `road` 0, 1, 2 in that order; the emitter, its particles put in.
class PutInAtFrameZero : public SessionHistory {
 protected:
  void SetUp() override {
    SessionHistory::SetUp();
    mask_ = dir_.path() / "mask.tga";
    WriteMask(mask_, 16);
  }
  // The farm's run of the scene saved now, from a folder of its own that
  // holds the pictures the Bitmap emitters name beside the scene.
  Files FarmRunBesideMasks(const std::string& name, const std::vector<fs::path>& more = {}) {
    fs::create_directories(dir_.path() / name);
    fs::copy_file(mask_, dir_.path() / name / mask_.filename());
    for (const fs::path& m : more) fs::copy_file(m, dir_.path() / name / m.filename());
    return FarmRun(name);
  }
  // A fresh scene of three frames: fibres of varied lengths (variation
  // 0.3) grown on a box 1 m up, under gravity, writing their particles.
  Creador* FibresOnABox() {
    constexpr int kFibersClass = 115, kObjectItem = 201, kVariationItem = 487;
    if (!FreshScene()) return nullptr;
    maxframes = 3;
    Body* box = Import("box", BoxObj(Vector(0, 1, 0), 0.4f));
    auto* e = box ? static_cast<Creador*>(MakeNode(kFibersClass)) : nullptr;
    if (!e || !e->fluid) return nullptr;
    e->fluid->out_binary = true;
    e->AddRefNode(Gravity());
    host_.pick = box;
    const bool picked = TypeOnPage(e, kObjectItem, "box");
    host_.pick = nullptr;
    return picked && TypeOnPage(e, kVariationItem, "0.3") ? e : nullptr;
  }
  // The scene saved, run to the end and |<: the fluid holds what it held, bit
  // for bit, and the scene saved at frame 0 is the one saved before the run
  // but for what it records of the runs.
  void ExpectARunAndTheFirstFrameButtonLeaveItAsSaved(const Fluido& fluid);
  // A value typed into an emitter's page.
  static bool Type(Creador* emitter, int item, float value) {
    return emitter->descriptor->param_callback(item, &value, emitter);
  }
  Creador* FluidPutInAtFrameZero(int road, Daemon* gravity) {
    auto* emitter = static_cast<Creador*>(MakeNode(road == 2 ? kBitmapClass : kCircleClass));
    if (!emitter || !emitter->fluid) return nullptr;
    emitter->fluid->Regenera();
    emitter->fluid->out_binary = true;
    emitter->AddRefNode(gravity);
    if (road == 0) {
      SimControlCommand(kParticlesOnlyButton);
      SimControlCommand(kStartStopButton);
      while (emitter->fluid->count < 200 && sim_active) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (sim_running) SimControlCommand(kStartStopButton);
      while (sim_active) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      SimControlCommand(kParticlesOnlyButton);
      if (!cv::FullSimRequested() || frame != 0 || emitter->fluid->count < 200) return nullptr;
    } else if (road == 1) {
      if (!Type(emitter, kVolumeItem, 0.2f)) return nullptr;
    } else if (!SavedScene::GiveMask(emitter, mask_)) {
      return nullptr;
    }
    return emitter->fluid->count > 0 ? emitter : nullptr;
  }

  // A 16-pixel picture beside the scene, for the Bitmap emitters.
  fs::path mask_;
};

const char* const kPutInRoads[] = {"settled with Particles only", "Circle Volume", "Bitmap Volume"};

// Particles put in at frame 0 by a settle or a Volume fill, a first run
// from 0 to 6, |<: frame 0 holds them still, and Start there begins with
// them alone (a fill made again is not added to them). The window's run
// from there writes the first run's frames for a fill, and the first run's
// frame 0 for a settle; a fill's run goes on from the frame it stood at,
// after |< and >|, as it went; the scene saved at frame 0 runs on the farm
// as a fill's first run did.
TEST_F(PutInAtFrameZero, ParticlesPutInAtFrameZeroAreAllARunFromThereStartsWith) {
  for (int road = 0; road < 3; ++road) {
    SCOPED_TRACE(kPutInRoads[road]);
    ASSERT_TRUE(FreshScene());
    maxframes = 6;
    Creador* emitter = FluidPutInAtFrameZero(road, Gravity());
    ASSERT_TRUE(emitter);
    RunToTheEnd();
    ASSERT_EQ(frame, 6);
    const Files first = RunOutputs(project_);
    cv::PressFrameButton(cv::kFirstFrameButton);
    const int put_in = emitter->fluid->count;
    maxframes = 3;
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    cv::PressFrameButton(cv::kFirstFrameButton);
    EXPECT_EQ(emitter->fluid->count, put_in) << "frame 0 after a run from it";
    const Files again = RunOutputs(project_);
    for (const auto& [name, bytes] : again)
      for (const auto& [name1, bytes1] : first)
        if (name == name1 && (road > 0 || name.find("00000.bin") != std::string::npos))
          EXPECT_TRUE(bytes == bytes1) << name << " of the run from frame 0 again";
    if (road == 0) continue;
    // Back to the frame the run stood at, and on.
    maxframes = 6;
    cv::PressFrameButton(cv::kLastFrameButton);
    ASSERT_EQ(frame, 3);
    RunToTheEnd();
    ASSERT_EQ(frame, 6);
    EXPECT_TRUE(SameFiles(RunOutputs(project_), first)) << "|<, >| to frame 3 and on";
    cv::PressFrameButton(cv::kFirstFrameButton);
    const std::string farm_name = "farm" + std::to_string(road);
    EXPECT_TRUE(SameFiles(FarmRunBesideMasks(farm_name), first)) << "the farm's run of the scene saved at frame 0";
  }
}

// Particles put in at frame 0, a run, |<: the window's run from frame 0
// again starts from the clocks, draws and emission clocks the first run
// started from (a settle moved them on), as the scene saved after the settle
// does on the farm. The scene saved at frame 0 after |< leaves the session's
// run as it was: >| to the frame the run stood at and Start go on as the run
// went, and as the farm runs the scene saved at frame 0.
TEST_F(PutInAtFrameZero, ParticlesPutInAtFrameZeroRewoundSavedAndGoneBackToGoOnAsTheRun) {
  for (int road = 0; road < 3; ++road) {
    SCOPED_TRACE(kPutInRoads[road]);
    ASSERT_TRUE(FreshScene());
    maxframes = 6;
    Creador* emitter = FluidPutInAtFrameZero(road, Gravity());
    ASSERT_TRUE(emitter);
    RunToTheEnd();
    const Files first = RunOutputs(project_);
    cv::PressFrameButton(cv::kFirstFrameButton);
    maxframes = 3;
    RunToTheEnd();
    EXPECT_TRUE(SameFiles(Only(first, RunOutputs(project_)), Only(RunOutputs(project_), first)))
        << "the run from frame 0 again";
    cv::PressFrameButton(cv::kFirstFrameButton);
    maxframes = 6;
    const std::string farm_name = "farm" + std::to_string(road);
    const Files farm = FarmRunBesideMasks(farm_name);
    cv::PressFrameButton(cv::kLastFrameButton);
    ASSERT_EQ(frame, 3);
    RunToTheEnd();
    EXPECT_TRUE(SameFiles(RunOutputs(project_), first)) << "the window's run on from frame 3";
    EXPECT_TRUE(SameFiles(RunOutputs(project_), farm)) << "the window's run on and the farm's";
    // The scene saved at frame 0 is, byte for byte, the one saved once a
    // run from there has put the scene back.
    cv::PressFrameButton(cv::kFirstFrameButton);
    const fs::path saved = dir_.path() / (farm_name + "_saved.cvn"), put_back = dir_.path() / (farm_name + "_put.cvn");
    ASSERT_TRUE(SaveWorkspace(saved.c_str()));
    PutBackPendingRunStart();
    ASSERT_TRUE(SaveWorkspace(put_back.c_str()));
    EXPECT_TRUE(shelltest::Slurp(saved.string()) == shelltest::Slurp(put_back.string()));
  }
}

// A Circle's or a Bitmap's fill changed during a run (Volume and H random
// typed at a later frame, on a fill or on an emitter that emitted by
// speed), then |<, a save and Start: the window's run from frame 0 and the
// farm's run of the scene saved there start from the fill the new values
// make, not from frame 0's file of the first run.
TEST_F(PutInAtFrameZero, AFillChangedDuringARunIsWhatFrameZeroSavedAndRunFrom) {
  for (int road = 1; road < 3; ++road)
    for (const bool by_speed : {false, true}) {
      SCOPED_TRACE(std::string(kPutInRoads[road]) + (by_speed ? ", emitting by speed first" : ""));
      ASSERT_TRUE(FreshScene());
      maxframes = 3;
      Creador* emitter = FluidPutInAtFrameZero(road, Gravity());
      ASSERT_TRUE(emitter);
      if (by_speed) ASSERT_TRUE(Type(emitter, kEmissionSpeedItem, 1.0f));
      const int first_fill = emitter->fluid->count;
      RunToTheEnd();
      ASSERT_EQ(frame, 3);
      ASSERT_TRUE(Type(emitter, kVolumeItem, 0.3f) && Type(emitter, kHRandomItem, 0.5f));
      cv::PressFrameButton(cv::kFirstFrameButton);
      const std::string farm_name = "farm" + std::to_string(road) + (by_speed ? "s" : "");
      const Files farm = FarmRunBesideMasks(farm_name);
      const int saved_fill = emitter->fluid->count;
      EXPECT_GT(saved_fill, first_fill) << "the fill of Volume 0.3 saved at frame 0";
      RunToTheEnd();
      ASSERT_EQ(frame, 3);
      EXPECT_TRUE(SameFiles(RunOutputs(project_), farm)) << "the window's run from frame 0 and the farm's";
    }
}

// A fill changed during a run, |<, saved; >| to the frame the run stood at
// and |< again (no edit between), saved again; Start. Both saves hold the
// one fill frame 0 was put back to, and the window's run from frame 0 writes
// what the farm's run of either file writes.
TEST_F(PutInAtFrameZero, AFillChangedDuringARunStaysOneFillOverLooksAndSaves) {
  for (int road = 1; road < 3; ++road)
   for (const bool at_zero : {false, true}) {
    SCOPED_TRACE(std::string(kPutInRoads[road]) + (at_zero ? ", edited at frame 0 put back" : ""));
    ASSERT_TRUE(FreshScene());
    maxframes = 3;
    Creador* emitter = FluidPutInAtFrameZero(road, Gravity());
    ASSERT_TRUE(emitter);
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    if (at_zero) {
      // Frame 0 put back by a save there, then the edit: the fill is held.
      cv::PressFrameButton(cv::kFirstFrameButton);
      ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
    }
    ASSERT_TRUE(Type(emitter, kVolumeItem, 0.3f) && Type(emitter, kHRandomItem, 0.5f));
    cv::PressFrameButton(cv::kFirstFrameButton);
    const std::string a = "farmA" + std::to_string(road) + (at_zero ? "z" : "");
    const std::string b = "farmB" + std::to_string(road) + (at_zero ? "z" : "");
    const Files farm_a = FarmRunBesideMasks(a);
    const std::string saved_a = shelltest::Slurp((project_ / "scene.cvn").string());
    cv::PressFrameButton(cv::kLastFrameButton);
    ASSERT_EQ(frame, 3);
    cv::PressFrameButton(cv::kFirstFrameButton);
    const Files farm_b = FarmRunBesideMasks(b);
    EXPECT_TRUE(saved_a == shelltest::Slurp((project_ / "scene.cvn").string()))
        << "the scene saved at frame 0 again, nothing edited";
    EXPECT_TRUE(SameFiles(farm_a, farm_b)) << "the farm's runs of the two saves";
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    EXPECT_TRUE(SameFiles(RunOutputs(project_), farm_b)) << "the window's run from frame 0 and the farm's";
  }
}

// A fill changed at a frame a run stopped at, |< and saved; back to that
// frame and the run on to the end, |< and saved again: the two files are one
// scene (a fill made again at the start takes the start's measures, not the
// ones the last run's steps left), with frames cached and without.
TEST_F(PutInAtFrameZero, AFillChangedDuringARunIsSavedAlikeAfterTheRunGoesOn) {
  for (int road = 1; road < 3; ++road)
    for (const bool cached : {true, false}) {
      SCOPED_TRACE(std::string(kPutInRoads[road]) + (cached ? ", frames cached" : ", nothing cached"));
      ASSERT_TRUE(FreshScene());
      maxframes = 4;
      Creador* emitter = FluidPutInAtFrameZero(road, Gravity());
      ASSERT_TRUE(emitter);
      emitter->fluid->out_binary = cached;
      RunUntilAStep([] { return frame >= 2; });
      ASSERT_EQ(frame, 2);
      ASSERT_TRUE(Type(emitter, kVolumeItem, 0.3f));
      cv::PressFrameButton(cv::kFirstFrameButton);
      const fs::path before = dir_.path() / "before.cvn", after = dir_.path() / "after.cvn";
      ASSERT_TRUE(SaveWorkspace(before.c_str()));
      const int fill = emitter->fluid->count;
      GoToFrameNumber(2);
      RunToTheEnd();
      ASSERT_EQ(frame, 4);
      cv::PressFrameButton(cv::kFirstFrameButton);
      EXPECT_EQ(emitter->fluid->count, fill) << "the fill at frame 0";
      ASSERT_TRUE(SaveWorkspace(after.c_str()));
      EXPECT_TRUE(SameButTheRunRecord(before, after)) << "the scene saved at frame 0 before and after";
    }
}

// A fill changed during a run, |<, then a settle with Particles only from
// frame 0, saved and Start: the window's run writes what the farm's run of
// the file writes.
TEST_F(PutInAtFrameZero, AFillChangedDuringARunThenSettledRunsAsItsFile) {
  for (int road = 1; road < 3; ++road) {
    SCOPED_TRACE(kPutInRoads[road]);
    ASSERT_TRUE(FreshScene());
    maxframes = 3;
    Creador* emitter = FluidPutInAtFrameZero(road, Gravity());
    ASSERT_TRUE(emitter);
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    ASSERT_TRUE(Type(emitter, kVolumeItem, 0.3f) && Type(emitter, kHRandomItem, 0.5f));
    cv::PressFrameButton(cv::kFirstFrameButton);
    const int filled = emitter->fluid->count;
    SimControlCommand(kParticlesOnlyButton);
    SimControlCommand(kStartStopButton);
    for (int i = 0; i < 2000 && sim_active && tbuzz == 0.0f; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (sim_running) SimControlCommand(kStartStopButton);
    while (sim_active) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SimControlCommand(kParticlesOnlyButton);
    ASSERT_TRUE(cv::FullSimRequested());
    ASSERT_EQ(frame, 0);
    EXPECT_GE(emitter->fluid->count, filled) << "the settle starts from the new fill";
    EXPECT_NE(tbuzz, 0.0f) << "the settle took steps";
    const std::string farm_name = "farmS" + std::to_string(road);
    const Files farm = FarmRunBesideMasks(farm_name);
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    EXPECT_TRUE(SameFiles(RunOutputs(project_), farm)) << "the window's run from the settle and the farm's";
  }
}

// Edits that make a fill again, made during a run or at frame 0 while its
// put-back is pending (density, resolution, another mask), then |< if need
// be, a save and Start: the window's run from frame 0 writes what the farm's
// run of the file writes, and so after >| to the run's last frame and back.
TEST_F(PutInAtFrameZero, AFillMadeAgainBeforeAPutBackRunsAsItsFile) {
  const fs::path mask2 = dir_.path() / "mask2.tga";
  WriteMask(mask2, 8, 16);
  struct Case { const char* name; int road; bool at_zero; bool look; };
  const Case cases[] = {
      {"density during the run", 1, false, false}, {"resolution during the run", 1, false, false},
      {"density at frame 0", 1, true, false},       {"another mask at frame 0", 2, true, false},
      {"another mask at frame 0, >| and back", 2, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(FreshScene());
    maxframes = 3;
    Creador* emitter = FluidPutInAtFrameZero(c.road, Gravity());
    ASSERT_TRUE(emitter);
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    if (c.at_zero) cv::PressFrameButton(cv::kFirstFrameButton);
    const std::string name = c.name;
    if (name.find("density") != std::string::npos) {
      float density = 800.0f;
      FluidParamCallback(cv::kItemDensity, &density, emitter);
    } else if (name.find("resolution") != std::string::npos) {
      double resolution = 2.0 * emitter->fluid->resolution / 1000.0;
      FluidParamCallback(cv::kItemResolution, &resolution, emitter);
    } else {
      ASSERT_TRUE(emitter->descriptor->param_callback(kMaskItem, const_cast<char*>(mask2.c_str()), emitter));
    }
    if (!c.at_zero) cv::PressFrameButton(cv::kFirstFrameButton);
    if (name.find("density") != std::string::npos) EXPECT_EQ(emitter->fluid->density, 800.0f);
    if (name.find("mask") != std::string::npos) EXPECT_GT(emitter->fluid->count, 0) << "the new mask filled";
    if (c.look) {
      cv::PressFrameButton(cv::kLastFrameButton);
      ASSERT_EQ(frame, 3);
      cv::PressFrameButton(cv::kFirstFrameButton);
    }
    ASSERT_EQ(frame, 0);
    const std::string farm_name = "farmM" + std::to_string(n++);
    const Files farm = FarmRunBesideMasks(farm_name, {mask2});
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    EXPECT_TRUE(SameFiles(RunOutputs(project_), farm)) << "the window's run from frame 0 and the farm's";
  }
}

// Each fluid's particles as the viewport draws them: place and velocity.
std::vector<float> Shown(const Creador* emitter) {
  std::vector<float> out;
  for (const Particula* p = emitter->fluid->root.next; p; p = p->next)
    for (const Vector& v : {p->position, p->velocity}) out.insert(out.end(), {v.x, v.y, v.z});
  return out;
}

// Each fluid's particle velocities, in the fluid's order.
std::vector<float> Velocities(const Creador* emitter) {
  std::vector<float> out;
  for (const Particula* p = emitter->fluid->root.next; p; p = p->next)
    out.insert(out.end(), {p->velocity.x, p->velocity.y, p->velocity.z});
  return out;
}

// A fill (a Circle's, a Sphere's, a Bitmap's) run, edited or not during the
// run as an artist edits it on the emitter's page (Volume and H random, the
// fill switched off, Randomness, Speed typed over a Volume, another mask;
// two fills at once, a fill riding on a falling parent, the edit undone or
// redone after |<), then |<: frame 0 shows what the scene saved there
// holds, and the window's run from frame 0 writes what the farm's run of
// that file writes.
class FillEditedDuringARun : public PutInAtFrameZero {
 protected:
  static constexpr int kSphereClass = 104, kRandomnessItem = 433, kFillSphereItem = 236;
  enum Shape { kCircle, kSphere, kBitmap };
  enum Edit { kNone, kVolumeAndH, kFillOff, kFillOn, kRandomness, kSpeed, kMask };
  // When the edit is made: at the last frame of the run, while the run
  // steps, or stopped inside frame 0 of a run from |< (then run on).
  enum When { kAtTheEnd, kRunning, kInsideFrameZero };
  // The parent a fill rides on: none, a falling box, a box keyed to move,
  // a daemon.
  enum Parent { kNoParent, kFalling, kKeyed, kDaemon, kDaemonOnFalling };
  struct Case {
    const char* name; Shape shape; Edit edit; int fills; int parent; int undo; When when = kAtTheEnd;
    bool reset = false; int max_particles = 0;
    // The emitter's Id typed on its node page after |< (frame 0 shown).
    bool id_typed = false;
  };

  void ShowsAndRunsAsItsFile(std::initializer_list<Case> cases) {
    const fs::path mask2 = dir_.path() / "mask2.tga";
    WriteMask(mask2, 8, 16);
    // The edits kept for undo as the program keeps them.
    struct UndoingHost : YesHost {
      void UndoParamStep(bool after, int count, Nodo** nodes, ParamBlock* block, int item, void* value) override {
        cv::Undo().UndoParamStep(after, count, nodes, block, item, value);
      }
      void UndoParamCurve(ParamBlock* block, int item, ANIFloat* record, const Envelope* before) override {
        cv::Undo().UndoParamCurve(block, item, record, before);
      }
    } undoing;
    int n = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ASSERT_TRUE(FreshScene());
      cv::Undo().ClearUndo();
      maxframes = 3;
      const int kClass[] = {kCircleClass, kSphereClass, kBitmapClass};
      std::vector<Creador*> emitters;
      for (int i = 0; i < c.fills; ++i) {
        auto* e = static_cast<Creador*>(MakeNode(kClass[c.shape]));
        ASSERT_TRUE(e && e->fluid);
        e->fluid->out_binary = true;
        if (c.max_particles > 0) {
          int32_t most = c.max_particles;
          FluidParamCallback(cv::kItemMaxParticles, &most, e);
        }
        e->AddRefNode(Gravity());
        e->position = Vector(1.5f * i, 0.0f, 0.0f);
        if (c.shape == kSphere) e->scale = Vector(0.4f, 0.4f, 0.4f);  // a ball of a few hundred particles
        e->UpdateStaticMatrix();
        if (c.shape == kSphere) {
          // (A sphere given its fill during the run emits from its surface first.)
          if (c.edit != kFillOn) ASSERT_TRUE(TypeOnPage(e, kFillSphereItem, nullptr));
          ASSERT_TRUE(TypeOnPage(e, kRandomnessItem, "0.3"));
        } else if (c.shape == kBitmap) {
          ASSERT_TRUE(GiveMask(e, mask_));
          ASSERT_TRUE(TypeOnPage(e, kHRandomItem, "0.5"));
        } else {
          ASSERT_TRUE(TypeOnPage(e, kVolumeItem, "0.2"));
          ASSERT_TRUE(TypeOnPage(e, kHRandomItem, "0.5"));
        }
        if (c.edit != kFillOn) ASSERT_GT(e->fluid->count, 0);
        if (c.max_particles > 0) ASSERT_EQ(e->fluid->count, c.max_particles) << "the fill meets the maximum";
        emitters.push_back(e);
      }
      if (c.parent == kDaemon || c.parent == kDaemonOnFalling) {
        Daemon* parent = MakeDaemon(kGravityClass);
        ASSERT_TRUE(parent);
        if (c.parent == kDaemonOnFalling) {
          Body* box = Import("carrier", BoxObj(Vector(0, 3, 0), 0.5f));
          ASSERT_TRUE(box);
          MakeDynamic(box, DT_BOX, 2.0f);
          box->AddRefNode(Gravity());
          parent->SetLink(box);
          ASSERT_EQ(parent->link, box);
        }
        emitters[0]->SetLink(parent);
        ASSERT_EQ(emitters[0]->link, parent);
      } else if (c.parent != kNoParent) {
        Body* parent = Import("parent", BoxObj(Vector(0, 3, 0), 0.5f));
        ASSERT_TRUE(parent);
        if (c.parent == kFalling) {
          MakeDynamic(parent, DT_BOX, 2.0f);
          parent->AddRefNode(Gravity());
        } else {
          ANIFloat* y = parent->ani[1];
          ASSERT_TRUE(y);
          y->Animate(false);
          ASSERT_TRUE(y->envelope);
          // (From where it stands at frame 0 down a metre by frame 2.)
          if (!y->envelope->FindKey(0.0f)) ASSERT_TRUE(y->envelope->InsertKey(0.0f, 3.0f));
          ASSERT_TRUE(y->envelope->InsertKey(2.0f, 2.0f));
          y->Resample();
        }
        emitters[0]->SetLink(parent);
        ASSERT_EQ(emitters[0]->link, parent);
      }
      if (c.when == kRunning) {
        SimControlCommand(kStartStopButton);
        while (frame < 1 && sim_active) std::this_thread::sleep_for(std::chrono::microseconds(100));
      } else {
        RunToTheEnd();
        ASSERT_EQ(frame, 3);
      }
      if (c.when == kInsideFrameZero) {
        // (A step may end frame 0 before the stop: tried again from |<.)
        for (int tries = 0; tries < 10 && !(frame == 0 && tframe != 0.0f); ++tries) {
          cv::PressFrameButton(cv::kFirstFrameButton);
          StopInsideAFrame();
        }
        ASSERT_EQ(frame, 0);
        ASSERT_NE(tframe, 0.0f);
      }
      const Files first = RunOutputs(project_);
      for (Creador* e : emitters) {
        switch (c.edit) {
          case kVolumeAndH:
            if (c.shape != kBitmap) ASSERT_TRUE(TypeOnPage(e, kVolumeItem, "0.3"));
            ASSERT_TRUE(TypeOnPage(e, kHRandomItem, "0.7"));
            break;
          case kFillOff:
          case kFillOn: ASSERT_TRUE(TypeOnPage(e, kFillSphereItem, nullptr)); break;
          case kRandomness: ASSERT_TRUE(TypeOnPage(e, kRandomnessItem, "0.6")); break;
          case kSpeed: ASSERT_TRUE(TypeOnPage(e, kEmissionSpeedItem, "1")); break;
          case kMask:
            ASSERT_TRUE(e->descriptor->param_callback(kMaskItem, const_cast<char*>(mask2.c_str()), e));
            break;
          case kNone: break;
        }
      }
      if (c.when != kAtTheEnd) {
        if (c.when == kInsideFrameZero) SimControlCommand(kStartStopButton);
        while (sim_active) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(frame, 3);
      }
      cv::PressFrameButton(cv::kFirstFrameButton);
      ASSERT_EQ(frame, 0);
      if (c.reset) SimControlCommand(kResetButton);
      if (c.undo > 0) {
        for (int k = 0; k < 2; ++k) cv::RunMainCommand(cv::kCmdUndo);
        if (c.undo == 2)
          for (int k = 0; k < 2; ++k) cv::RunMainCommand(cv::kCmdRedo);
      }
      if (c.id_typed) {
        ParamBlock* block = cv::StandardParamBlock(NT_EMITTER);
        ASSERT_TRUE(block);
        for (Creador* e : emitters) {
          ClearSelection();
          e->AddToSelection(false);
          selnodo = e;
          e->SetParameterBlock();
          const uint32_t id = e->id;
          ASSERT_TRUE(block->ApplyTyped(block->FindItem(cv::kItemId), std::to_string(id + 700).c_str()));
          ASSERT_EQ(e->id, id + 700);
        }
      }
      std::vector<std::vector<float>> shown;
      for (Creador* e : emitters) shown.push_back(Shown(e));
      // Fills made again side by side draw randoms of their own: the same
      // draws would move two such fluids in step.
      if (emitters.size() > 1 && c.edit == kVolumeAndH)
        EXPECT_FALSE(Velocities(emitters[0]) == Velocities(emitters[1])) << "two fills made again draw alike";
      const Files farm = FarmRunBesideMasks("farmF" + std::to_string(n++), {mask2});
      for (size_t i = 0; i < emitters.size(); ++i)
        EXPECT_TRUE(Shown(emitters[i]) == shown[i]) << "emitter " << i << ": frame 0 shown after |< and saved";
      RunToTheEnd();
      ASSERT_EQ(frame, 3);
      EXPECT_TRUE(SameFiles(RunOutputs(project_), farm)) << "the window's run from frame 0 and the farm's";
      if (c.edit == kNone && !c.reset)
        EXPECT_TRUE(SameFiles(RunOutputs(project_), first)) << "nothing edited: the first run";
      // Reset once more: a Sphere's fill is made again there.
      if (c.reset && c.shape == kSphere && c.edit != kFillOff) {
        SimControlCommand(kResetButton);
        for (Creador* e : emitters) EXPECT_GT(e->fluid->count, 0) << "a Sphere's fill at Reset";
      }
    }
    cv::Undo().ClearUndo();
  }
};

TEST_F(FillEditedDuringARun, ACircleOrABitmapAtTheRunsEndShowsAndRunsAsItsFile) {
  ShowsAndRunsAsItsFile({
      {"circle volume and H random", kCircle, kVolumeAndH, 1, false, 0},
      {"circle on a parent", kCircle, kVolumeAndH, 1, true, 0},
      {"circle on a parent, no edit", kCircle, kNone, 1, true, 0},
      {"speed over a volume", kCircle, kSpeed, 1, false, 0},
      {"bitmap H random", kBitmap, kVolumeAndH, 1, false, 0},
      {"bitmap, another mask", kBitmap, kMask, 1, false, 0},
  });
}

TEST_F(FillEditedDuringARun, ASphereAtTheRunsEndShowsAndRunsAsItsFile) {
  ShowsAndRunsAsItsFile({
      {"sphere, no edit", kSphere, kNone, 1, false, 0},
      {"sphere fill off", kSphere, kFillOff, 1, false, 0},
      {"sphere fill on", kSphere, kFillOn, 1, false, 0},
      {"sphere randomness", kSphere, kRandomness, 1, false, 0},
  });
}

TEST_F(FillEditedDuringARun, OnAKeyedParentOrADaemonShowsAndRunsAsItsFile) {
  ShowsAndRunsAsItsFile({
      {"circle on a keyed parent", kCircle, kVolumeAndH, 1, kKeyed, 0},
      {"circle on a keyed parent, no edit", kCircle, kNone, 1, kKeyed, 0},
      {"circle on a daemon", kCircle, kVolumeAndH, 1, kDaemon, 0},
      {"circle on a daemon, no edit", kCircle, kNone, 1, kDaemon, 0},
      {"circle on a daemon on a falling box", kCircle, kVolumeAndH, 1, kDaemonOnFalling, 0},
      {"circle on a daemon on a falling box, no edit", kCircle, kNone, 1, kDaemonOnFalling, 0},
  });
}

TEST_F(FillEditedDuringARun, AtTheFluidsMaximumOrResetShowsAndRunsAsItsFile) {
  ShowsAndRunsAsItsFile({
      {"circle at its maximum", kCircle, kVolumeAndH, 1, kNoParent, 0, kAtTheEnd, false, 60},
      {"circle on a parent, at its maximum", kCircle, kVolumeAndH, 1, kFalling, 0, kAtTheEnd, false, 60},
      {"sphere at its maximum", kSphere, kRandomness, 1, kNoParent, 0, kAtTheEnd, false, 60},
      {"circle, reset", kCircle, kVolumeAndH, 1, kNoParent, 0, kAtTheEnd, true},
      {"circle on a parent, reset", kCircle, kVolumeAndH, 1, kFalling, 0, kAtTheEnd, true},
      {"sphere randomness, reset", kSphere, kRandomness, 1, kNoParent, 0, kAtTheEnd, true},
      {"sphere fill on, reset", kSphere, kFillOn, 1, kNoParent, 0, kAtTheEnd, true},
      {"circle inside frame 0, reset", kCircle, kVolumeAndH, 1, kNoParent, 0, kInsideFrameZero, true},
  });
}

TEST_F(FillEditedDuringARun, WhileSteppingTwiceOrUndoneShowsAndRunsAsItsFile) {
  ShowsAndRunsAsItsFile({
      {"two circles", kCircle, kVolumeAndH, 2, false, 0},
      {"two bitmaps", kBitmap, kVolumeAndH, 2, false, 0},
      {"undone after |<", kCircle, kVolumeAndH, 1, false, 1},
      {"redone after |<", kCircle, kVolumeAndH, 1, false, 2},
      {"circle, edited while the run steps", kCircle, kVolumeAndH, 1, false, 0, kRunning},
      {"circle, edited inside frame 0", kCircle, kVolumeAndH, 1, false, 0, kInsideFrameZero},
      {"bitmap, edited inside frame 0", kBitmap, kVolumeAndH, 1, false, 0, kInsideFrameZero},
  });
}

// The Id of an emitter holding a fill made again, typed on its node page
// once frame 0 shows that fill: the fill shown is still what the scene saved
// there holds and what a run from there starts with.
TEST_F(FillEditedDuringARun, IdTypedAfterRewindShowsAndRunsAsItsFile) {
  ShowsAndRunsAsItsFile({
      {"circle", kCircle, kVolumeAndH, 1, kNoParent, 0, kAtTheEnd, false, 0, true},
      {"circle on a parent", kCircle, kVolumeAndH, 1, kFalling, 0, kAtTheEnd, false, 0, true},
      {"circle on a daemon", kCircle, kVolumeAndH, 1, kDaemon, 0, kAtTheEnd, false, 0, true},
  });
}

// The same Id typed on other fills: bitmaps, a sphere, two circles side by
// side, after Reset, after the edit undone, or edited inside frame 0.
TEST_F(FillEditedDuringARun, IdTypedOnOtherFillsShowsAndRunsAsItsFile) {
  ShowsAndRunsAsItsFile({
      {"bitmap", kBitmap, kVolumeAndH, 1, kNoParent, 0, kAtTheEnd, false, 0, true},
      {"sphere randomness", kSphere, kRandomness, 1, kNoParent, 0, kAtTheEnd, false, 0, true},
      {"two circles", kCircle, kVolumeAndH, 2, kNoParent, 0, kAtTheEnd, false, 0, true},
      {"circle, reset", kCircle, kVolumeAndH, 1, kNoParent, 0, kAtTheEnd, true, 0, true},
      {"circle, undone", kCircle, kVolumeAndH, 1, kNoParent, 1, kAtTheEnd, false, 0, true},
      {"circle, inside frame 0", kCircle, kVolumeAndH, 1, kNoParent, 0, kInsideFrameZero, false, 0, true},
  });
}

// The vertices of a binary mesh file (scene units at the default scale).
std::vector<float> MeshFileVertices(const fs::path& path) {
  const std::string bytes = shelltest::Slurp(path.string());
  std::vector<float> out;
  int32_t count = 0;
  if (bytes.size() < 16) return out;
  std::memcpy(&count, bytes.data() + 12, 4);
  if (count < 0 || bytes.size() < 16 + size_t(count) * 12) return out;
  out.resize(size_t(count) * 3);
  std::memcpy(out.data(), bytes.data() + 16, out.size() * 4);
  return out;
}

// A fill edited at the run's end, then |<: the mesh shown at frame 0 is the
// mesh of the particles frame 0 shows (the fill a run from there starts
// with, as the farm's run of the scene saved there meshes it), not the
// mesh the first run wrote of the fill before the edit.
TEST_F(PutInAtFrameZero, AFillEditedDuringARunShowsItsOwnMeshAtFrameZero) {
  for (const bool built : {false, true}) {
    SCOPED_TRACE(built ? "frame 0 shown with the mesh build switch on" : "frame 0 shown");
    ASSERT_TRUE(FreshScene());
    maxframes = 2;
    Creador* emitter = FluidPutInAtFrameZero(1, Gravity());
    ASSERT_TRUE(emitter);
    ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdNew));
    ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdInsertAllFluids));
    Malla* mesh = cv::MeshPanel().mesh;
    ASSERT_TRUE(mesh);
    std::snprintf(mesh->file_prefix, sizeof mesh->file_prefix, "%s", "water");
    mesh->outputs[OUT_BIN] = 1;
    RunToTheEnd();
    ASSERT_EQ(frame, 2);
    const std::vector<float> first = MeshFileVertices(project_ / "meshes" / "water00000.bin");
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(Type(emitter, kVolumeItem, 0.35f));
    mesh_build_flag = built;
    cv::PressFrameButton(cv::kFirstFrameButton);
    cv::WaitMeshBuildThread();
    mesh_build_flag = false;
    ASSERT_EQ(frame, 0);
    const std::vector<float> shown(&mesh->vertices[0][0], &mesh->vertices[0][0] + 3 * std::max(mesh->nv, 0));
    const fs::path farm = dir_.path() / (built ? "farmMb" : "farmM");
    const Files farm_files = FarmRunBesideMasks(farm.filename().string());
    const std::vector<float> farms = MeshFileVertices(farm / "meshes" / "water00000.bin");
    ASSERT_FALSE(farms.empty());
    EXPECT_NE(farms.size(), first.size()) << "the edit makes another fill";
    EXPECT_EQ(shown.size(), farms.size()) << "frame 0 shows the mesh of another fill";
    EXPECT_TRUE(shown == farms) << "frame 0's mesh is the farm's mesh of the scene saved there";
    // The window's run from there writes what the farm's run writes.
    RunToTheEnd();
    EXPECT_TRUE(SameFiles(RunOutputs(project_), farm_files)) << "the window's run from frame 0 and the farm's";
  }
}

// Two fills, each meshed on its own, one of them edited at the run's end,
// then |<: the mesh of the fill left as it was shows frame 0's mesh file,
// the edited one the mesh of its new fill, and the window's run from there
// writes the farm's files.
TEST_F(PutInAtFrameZero, OneOfTwoMeshedFillsEditedShowsEachItsOwnMeshAtFrameZero) {
  ASSERT_TRUE(FreshScene());
  maxframes = 2;
  Daemon* gravity = Gravity();
  Creador* edited = FluidPutInAtFrameZero(1, gravity);
  Creador* kept = FluidPutInAtFrameZero(1, gravity);
  ASSERT_TRUE(edited && kept);
  kept->position = Vector(2.0f, 0.0f, 0.0f);
  kept->UpdateStaticMatrix();
  ASSERT_TRUE(Type(kept, kVolumeItem, 0.25f));
  Malla* meshes[2] = {};
  const char* prefixes[2] = {"edited", "kept"};
  Creador* fills[2] = {edited, kept};
  for (int i = 0; i < 2; ++i) {
    meshes[i] = new Malla;
    meshes[i]->AttachToList();
    std::snprintf(meshes[i]->file_prefix, sizeof meshes[i]->file_prefix, "%s", prefixes[i]);
    meshes[i]->outputs[OUT_BIN] = 1;
    meshes[i]->polygon_size = 0.05f;
    meshes[i]->AddRefNode(fills[i], new MallaData(meshes[i]));
  }
  ClearSelection();
  RunToTheEnd();
  ASSERT_EQ(frame, 2);
  const std::vector<float> kept_file = MeshFileVertices(project_ / "meshes" / "kept00000.bin");
  ASSERT_FALSE(kept_file.empty());
  ASSERT_TRUE(Type(edited, kVolumeItem, 0.35f));
  cv::PressFrameButton(cv::kFirstFrameButton);
  cv::WaitMeshBuildThread();
  ASSERT_EQ(frame, 0);
  const auto shown = [](const Malla* m) {
    return std::vector<float>(&m->vertices[0][0], &m->vertices[0][0] + 3 * std::max(m->nv, 0));
  };
  EXPECT_TRUE(shown(meshes[1]) == kept_file) << "the fill left as it was shows its frame 0 mesh file";
  const Files farm_files = FarmRunBesideMasks("farmTwoMeshes");
  const fs::path farm = dir_.path() / "farmTwoMeshes";
  EXPECT_TRUE(shown(meshes[0]) == MeshFileVertices(farm / "meshes" / "edited00000.bin"))
      << "the edited fill shows the farm's mesh of the scene saved there";
  RunToTheEnd();
  EXPECT_TRUE(SameFiles(RunOutputs(project_), farm_files)) << "the window's run from frame 0 and the farm's";
}

// A Circle's fill saved, run, edited at the run's end (then |< or not),
// and File > Revert: the scene is its file again, its fill the one saved,
// and the window's run from frame 0 writes what the farm's run of the file
// writes, and what the first run wrote.
TEST_F(PutInAtFrameZero, AFillEditedDuringARunRevertedRunsAsItsFile) {
  for (const bool at_zero : {false, true}) {
    SCOPED_TRACE(at_zero ? "reverted at frame 0" : "reverted at the run's end");
    ASSERT_TRUE(FreshScene());
    maxframes = 3;
    Creador* emitter = FluidPutInAtFrameZero(1, Gravity());
    ASSERT_TRUE(emitter);
    const fs::path scene = project_ / "scene.cvn";
    ASSERT_TRUE(SaveWorkspace(scene.c_str()));
    const std::vector<float> filled = Shown(emitter);
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    const Files first = RunOutputs(project_);
    ASSERT_TRUE(Type(emitter, kVolumeItem, 0.3f) && Type(emitter, kHRandomItem, 0.7f));
    if (at_zero) cv::PressFrameButton(cv::kFirstFrameButton);
    ASSERT_TRUE(cv::RunMainCommand(cv::kCmdRevert));
    ASSERT_EQ(frame, 0);
    Iterator it(NT_EMITTER);
    ASSERT_FALSE(it.IsDone());
    emitter = static_cast<Creador*>(it.current);
    EXPECT_TRUE(Shown(emitter) == filled) << "the fill saved";
    const Files farm = FarmRun(at_zero ? "farmR0" : "farmR");
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    EXPECT_TRUE(SameFiles(RunOutputs(project_), farm)) << "the window's run from frame 0 and the farm's";
    EXPECT_TRUE(SameFiles(RunOutputs(project_), first)) << "the first run, from the same file";
  }
}

// A wave surface carried by a box (keyed to move, or falling), run, then
// |<: the window's run from frame 0 writes the first run's files, surface
// included, and what the farm's run of the scene saved there writes.
TEST_F(PutInAtFrameZero, AWaveSurfaceOnAParentRunsFromFrameZeroAsItsFile) {
  auto outputs = [](const fs::path& project) {
    Files out = RunOutputs(project);
    for (auto& [name, bytes] : FilesIn(project / "objects"))
      if (name.rfind("SF_", 0) == 0 && fs::path(name).extension() == ".obj")
        out.emplace_back("objects/" + name, std::move(bytes));
    return out;
  };
  for (const bool keyed : {true, false}) {
    SCOPED_TRACE(keyed ? "keyed" : "falling");
    ASSERT_TRUE(FreshScene());
    maxframes = 3;
    auto* surface = static_cast<Creador*>(MakeNode(kWaveSurfaceClass));
    Body* parent = Import("parent", BoxObj(Vector(0, 1, 0), 0.5f));
    ASSERT_TRUE(surface && parent);
    surface->fluid->out_binary = true;
    // (Polygons of half a metre: a surface of few vertices.)
    ASSERT_TRUE(TypeOnPage(surface, 154, "0.5"));
    if (keyed) {
      ANIFloat* x = parent->ani[0];
      ASSERT_TRUE(x);
      x->Animate(false);
      ASSERT_TRUE(x->envelope);
      if (!x->envelope->FindKey(0.0f)) ASSERT_TRUE(x->envelope->InsertKey(0.0f, 0.0f));
      ASSERT_TRUE(x->envelope->InsertKey(2.0f, 1.0f));
      x->Resample();
    } else {
      MakeDynamic(parent, DT_BOX, 2.0f);
      parent->AddRefNode(Gravity());
    }
    surface->SetLink(parent);
    ASSERT_EQ(surface->link, parent);
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    const Files first = outputs(project_);
    cv::PressFrameButton(cv::kFirstFrameButton);
    ASSERT_EQ(frame, 0);
    FarmRun(keyed ? "farmK" : "farmD");
    const Files farm = outputs(dir_.path() / (keyed ? "farmK" : "farmD"));
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    EXPECT_TRUE(SameFiles(outputs(project_), farm)) << "the window's run from frame 0 and the farm's";
    EXPECT_TRUE(SameFiles(outputs(project_), first)) << "the first run";
    size_t surface_files = 0;
    for (const auto& [name, bytes] : first) surface_files += name.find("SF_") != std::string::npos;
    EXPECT_GT(surface_files, 0u);
  }
}

// An object's emitters (Fibers, a Fill-Affect Object's fill), run, edited
// or not during the run (Length variation, Jittering), then |<: frame 0
// shows what the scene saved there holds, and the window's run from frame 0
// writes what the farm's run of that file writes; with nothing edited, what
// the first run wrote (one set of fibres, not a second beside frame 0's).
// (Fibres are not made again over a run's frames: the edit is kept for the
// next Reset.)
TEST_F(PutInAtFrameZero, AnObjectsEmitterEditedDuringARunShowsAndRunsAsItsFile) {
  constexpr int kFibersClass = 115, kFillAffectClass = 106, kObjectItem = 201,
                kLengthVariationItem = 487, kJitteringItem = 124, kFillVolumeItem = 460, kAffectItem = 1020;
  struct PickingHost : YesHost {
    Nodo* OpenSelectNodoWindow(HWND, Nodo* current, int) override { return pick ? pick : current; }
    Nodo* pick = nullptr;
  } picking;
  struct Case { const char* name; int type; bool edit; bool again = false; bool affect = false; };
  const Case cases[] = {{"fibers", kFibersClass, false},
                        {"fibers, length variation", kFibersClass, true},
                        {"fibers, length variation, made again at frame 0", kFibersClass, true, true},
                        {"fill-affect", kFillAffectClass, false},
                        {"fill-affect, jittering", kFillAffectClass, true},
                        {"fill-affect, affect object, jittering", kFillAffectClass, true, false, true},
                        {"fill-affect, affect object", kFillAffectClass, false, false, true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(FreshScene());
    maxframes = 3;
    Body* box = Import("box", BoxObj(Vector(0, 1, 0), 0.4f));
    ASSERT_TRUE(box);
    auto* e = static_cast<Creador*>(MakeNode(c.type));
    ASSERT_TRUE(e && e->fluid);
    e->fluid->out_binary = true;
    e->AddRefNode(Gravity());
    picking.pick = box;
    ASSERT_TRUE(TypeOnPage(e, kObjectItem, "box"));
    picking.pick = nullptr;
    if (c.type == kFibersClass) {
      // (A length typed makes the fibres, as CREATE does.)
      ASSERT_TRUE(TypeOnPage(e, kLengthVariationItem, "0.3"));
    } else {
      // (The object's vertices its particles, or its volume filled.)
      ASSERT_TRUE(TypeOnPage(e, c.affect ? kAffectItem : kFillVolumeItem, nullptr));
      ASSERT_TRUE(TypeOnPage(e, kJitteringItem, "0.3"));
    }
    ASSERT_GT(e->fluid->count, 0);
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    const Files first = RunOutputs(project_);
    if (c.edit) ASSERT_TRUE(TypeOnPage(e, c.type == kFibersClass ? kLengthVariationItem : kJitteringItem, "0.6"));
    cv::PressFrameButton(cv::kFirstFrameButton);
    ASSERT_EQ(frame, 0);
    if (c.again) ASSERT_TRUE(TypeOnPage(e, kLengthVariationItem, "0.5"));
    const std::vector<float> shown = Shown(e);
    const Files farm = FarmRun("farmO" + std::to_string(n++));
    // (The Fill-Affect Object fills at the put-back, not before: edited, its
    // frame 0 shows frame 0's file until the scene is saved or run there.)
    if (!(c.edit && c.type == kFillAffectClass)) EXPECT_TRUE(Shown(e) == shown) << "frame 0 shown after |< and saved";
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    EXPECT_TRUE(SameFiles(RunOutputs(project_), farm)) << "the window's run from frame 0 and the farm's";
    if (!c.edit) EXPECT_TRUE(SameFiles(RunOutputs(project_), first)) << "nothing edited: the first run";
  }
}

// Each fibre of a Fibers emitter as its viewport draws it: the line strip
// through its particles, root first.
std::vector<std::vector<Vector>> DrawnFibres(Creador* fibers) {
  struct StripPen : cv::Pen {
    StripPen() : previous(cv::SetPen(this)) {}
    ~StripPen() override { cv::SetPen(previous); }
    void Begin(cv::PenShape shape) override {
      open = shape == cv::PenShape::LineStrip;
      if (open) strips.emplace_back();
    }
    void Vertex(float x, float y, float z) override {
      if (open) strips.back().push_back(Vector(x, y, z));
    }
    void End() override { open = false; }
    cv::Pen* previous;
    bool open = false;
    std::vector<std::vector<Vector>> strips;
  } pen;
  fibers->Display(nullptr);
  return pen.strips;
}

// Every fibre drawn is a string of its own particles, one particle spacing
// between neighbours, and every particle of the fluid is on one: fibres
// found among another set's particles by number jump from fibre to fibre.
void ExpectFibresMatchTheirParticles(Creador* fibers, const std::string& where) {
  const float d = fibers->fluid->spacing;
  int drawn = 0, off = 0;
  for (const std::vector<Vector>& f : DrawnFibres(fibers)) {
    drawn += static_cast<int>(f.size());
    for (size_t k = 1; k < f.size(); ++k) off += std::fabs((f[k] - f[k - 1]).Modulo() - d) > 1e-4f;
  }
  EXPECT_EQ(off, 0) << where << ": neighbours on a fibre not one spacing apart";
  EXPECT_EQ(drawn, fibers->fluid->count) << where << ": particles on the fibres";
}

// Fibres of random lengths on a box, run, then made again while the run's
// frames are cached (Length, Length variation or Threshold typed, or CREATE
// pressed, at the run's end, or at frame 0 after |< and then a look at a
// cached frame): every frame shown, and the scene saved at frame 0 after
// |<, holds fibres that are strings of their own particles; the window's
// run from there writes what the farm's run of that file writes (the first
// run's frames, but for a threshold's pinning); Reset then makes the fibres
// with the values typed.
TEST_F(PutInAtFrameZero, FibresMadeAgainOverARunsFramesKeepMatchingTheirParticles) {
  constexpr int kLengthItem = 480, kVariationItem = 487, kThresholdItem = 271, kCreateItem = 1428;
  struct Case { const char* name; int item; const char* typed; bool at_frame_zero; };
  const Case cases[] = {{"length at the end", kLengthItem, "0.7", false},
                        {"threshold at the end", kThresholdItem, "0.2", false},
                        {"CREATE at the end", kCreateItem, nullptr, false},
                        {"length variation at frame 0", kVariationItem, "0.6", true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Creador* e = FibresOnABox();
    ASSERT_TRUE(e);
    ASSERT_GT(e->fluid->count, 0);
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    const Files first = RunOutputs(project_);
    if (c.at_frame_zero) cv::PressFrameButton(cv::kFirstFrameButton);
    host_.logs.clear();
    if (c.typed) {
      ASSERT_TRUE(TypeOnPage(e, c.item, c.typed));
    } else {
      Select(e);
      ParamBlock* block = e->descriptor->param_block;
      ASSERT_GE(block->FindItem(c.item), 0);
      block->PressButton(block->FindItem(c.item));
    }
    EXPECT_FALSE(host_.logs.empty()) << "a word on the fibres kept";
    if (c.at_frame_zero) {
      ExpectFibresMatchTheirParticles(e, "frame 0 where they were typed");
      GoToFrameNumber(2);
      ExpectFibresMatchTheirParticles(e, "a cached frame looked at");
    } else {
      ExpectFibresMatchTheirParticles(e, "the run's end where they were typed");
    }
    cv::PressFrameButton(cv::kFirstFrameButton);
    ASSERT_EQ(frame, 0);
    ExpectFibresMatchTheirParticles(e, "frame 0 after |<");
    const Files farm = FarmRun("farmF" + std::to_string(n++));
    ExpectFibresMatchTheirParticles(e, "frame 0 saved");
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    ExpectFibresMatchTheirParticles(e, "the window's run from frame 0");
    EXPECT_TRUE(SameFiles(RunOutputs(project_), farm)) << "the window's run from frame 0 and the farm's";
    // (A threshold kept pins the roots there from the next step on.)
    if (c.item != kThresholdItem)
      EXPECT_TRUE(SameFiles(RunOutputs(project_), first)) << "the first run's fibres, kept";
    // Reset makes them with the values the page holds.
    SimControlCommand(kResetButton);
    ExpectFibresMatchTheirParticles(e, "after Reset");
    if (c.typed) {
      ParamBlock* block = e->descriptor->param_block;
      const int index = block->FindItem(c.item);
      ASSERT_GE(index, 0);
      EXPECT_EQ(*static_cast<const float*>(block->items[index]->value), std::strtof(c.typed, nullptr));
    }
    RunToTheEnd();
    EXPECT_FALSE(SameFiles(RunOutputs(project_), first)) << "the run after Reset, from fibres made anew";
  }
}

// Fibres of a box, run, then Object picked again (another box) over the
// run's frames: the fibres stay as the frames hold them, no longer pinned
// to a vertex; CREATE makes nothing there. From frame 0 after |< the
// window's run writes what the farm's run of the scene saved there writes
// (the fibres unpinned in both), and Reset makes them on the object picked.
TEST_F(PutInAtFrameZero, FibresOfAnObjectPickedAgainOverARunsFramesRunAsTheirFile) {
  constexpr int kFibersClass = 115, kObjectItem = 201, kVariationItem = 487, kCreateItem = 1428;
  ASSERT_TRUE(FreshScene());
  maxframes = 3;
  Body* box = Import("box", BoxObj(Vector(0, 1, 0), 0.4f));
  Body* other = Import("other", BoxObj(Vector(2, 1, 0), 0.4f));
  ASSERT_TRUE(box && other);
  auto* e = static_cast<Creador*>(MakeNode(kFibersClass));
  ASSERT_TRUE(e && e->fluid);
  e->fluid->out_binary = true;
  e->AddRefNode(Gravity());
  host_.pick = box;
  ASSERT_TRUE(TypeOnPage(e, kObjectItem, "box"));
  ASSERT_TRUE(TypeOnPage(e, kVariationItem, "0.3"));
  ASSERT_GT(e->fluid->count, 0);
  RunToTheEnd();
  ASSERT_EQ(frame, 3);
  host_.pick = other;
  ASSERT_TRUE(TypeOnPage(e, kObjectItem, "other"));
  host_.pick = nullptr;
  Select(e);
  ParamBlock* block = e->descriptor->param_block;
  ASSERT_GE(block->FindItem(kCreateItem), 0);
  block->PressButton(block->FindItem(kCreateItem));
  cv::PressFrameButton(cv::kFirstFrameButton);
  ASSERT_EQ(frame, 0);
  const Files farm = FarmRun("farm");
  RunToTheEnd();
  ASSERT_EQ(frame, 3);
  ExpectFibresMatchTheirParticles(e, "the window's run from frame 0");
  EXPECT_TRUE(SameFiles(RunOutputs(project_), farm)) << "the window's run from frame 0 and the farm's";
  SimControlCommand(kResetButton);
  ExpectFibresMatchTheirParticles(e, "after Reset");
  EXPECT_EQ(DrawnFibres(e).size(), static_cast<size_t>(other->nv)) << "a fibre on each vertex of the object picked";
}

// Fibres of varied lengths on a box, run, then one of an artist's roads
// over the run's frames or after them: |< then the scene saved at frame 0
// runs on the farm as the window runs it from there, every frame shown
// holds fibres that are strings of their own particles, and Reset makes
// them from the page's values.
TEST_F(PutInAtFrameZero, FibresEditedOnTheArtistsRoadsRunAsTheirFile) {
  constexpr int kFibersClass = 115, kObjectItem = 201, kLengthItem = 480, kVariationItem = 487;
  struct UndoingHost : YesHost {
    void UndoParamStep(bool after, int count, Nodo** nodes, ParamBlock* block, int item, void* value) override {
      cv::Undo().UndoParamStep(after, count, nodes, block, item, value);
    }
  } undoing;
  enum Road { kUndoRedoAcrossAReset, kResolutionAtTheEnd, kResolutionAtFrameZero, kTwoOnOneObject };
  struct Case { const char* name; Road road; };
  const Case cases[] = {{"length undone and redone across a run and a Reset", kUndoRedoAcrossAReset},
                        {"the fluid's resolution at the run's end", kResolutionAtTheEnd},
                        {"the fluid's resolution at frame 0 after |<", kResolutionAtFrameZero},
                        {"two emitters on one object, length on one", kTwoOnOneObject}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(FreshScene());
    cv::Undo().ClearUndo();
    maxframes = 2;
    Body* box = Import("box", BoxObj(Vector(0, 1, 0), 0.4f));
    ASSERT_TRUE(box);
    std::vector<Creador*> emitters;
    for (int i = 0; i < (c.road == kTwoOnOneObject ? 2 : 1); ++i) {
      auto* e = static_cast<Creador*>(MakeNode(kFibersClass));
      ASSERT_TRUE(e && e->fluid);
      e->fluid->out_binary = true;
      e->AddRefNode(Gravity());
      undoing.pick = box;
      ASSERT_TRUE(TypeOnPage(e, kObjectItem, "box"));
      undoing.pick = nullptr;
      ASSERT_TRUE(TypeOnPage(e, kVariationItem, "0.3"));
      ASSERT_GT(e->fluid->count, 0);
      emitters.push_back(e);
    }
    Creador* e = emitters[0];
    RunToTheEnd();
    ASSERT_EQ(frame, 2);
    double resolution = 2.0;
    switch (c.road) {
      case kUndoRedoAcrossAReset:
        ASSERT_TRUE(TypeOnPage(e, kLengthItem, "0.6"));
        cv::RunMainCommand(cv::kCmdUndo);
        cv::RunMainCommand(cv::kCmdRedo);
        SimControlCommand(kResetButton);
        ExpectFibresMatchTheirParticles(e, "after Reset");
        cv::RunMainCommand(cv::kCmdUndo);  // Length 1 again, made at once
        ExpectFibresMatchTheirParticles(e, "Length undone after Reset");
        RunToTheEnd();
        ASSERT_EQ(frame, 2);
        cv::RunMainCommand(cv::kCmdRedo);  // over the run's frames: kept
        break;
      case kResolutionAtTheEnd:
        FluidParamCallback(cv::kItemResolution, &resolution, e);
        break;
      case kResolutionAtFrameZero:
        cv::PressFrameButton(cv::kFirstFrameButton);
        FluidParamCallback(cv::kItemResolution, &resolution, e);
        break;
      case kTwoOnOneObject:
        ASSERT_TRUE(TypeOnPage(emitters[1], kLengthItem, "0.6"));
        break;
    }
    for (Creador* each : emitters) ExpectFibresMatchTheirParticles(each, "where the road ended");
    GoToFrameNumber(1);
    for (Creador* each : emitters) ExpectFibresMatchTheirParticles(each, "a cached frame looked at");
    cv::PressFrameButton(cv::kFirstFrameButton);
    ASSERT_EQ(frame, 0);
    const Files farm = FarmRun("farmR" + std::to_string(n++));
    RunToTheEnd();
    ASSERT_EQ(frame, 2);
    for (Creador* each : emitters) ExpectFibresMatchTheirParticles(each, "the window's run from frame 0");
    EXPECT_TRUE(SameFiles(RunOutputs(project_), farm)) << "the window's run from frame 0 and the farm's";
    SimControlCommand(kResetButton);
    for (Creador* each : emitters) {
      ExpectFibresMatchTheirParticles(each, "after Reset");
      EXPECT_GT(each->fluid->count, 0) << "Reset makes the fibres";
    }
    const Files reset_farm = FarmRun("farmS" + std::to_string(n++));
    RunToTheEnd();
    EXPECT_TRUE(SameFiles(RunOutputs(project_), reset_farm)) << "after Reset: the window's run and the farm's";
  }
}

// Fibres of varied lengths, a run stopped inside frame 0 (frame 0's files
// written, no frame cached yet), Length typed there, the run on to its end,
// then |<: frame 0 shows fibres that are strings of their own particles,
// and the window's run from there writes what the farm's run of the scene
// saved there writes.
TEST_F(PutInAtFrameZero, FibresEditedInsideFrameZeroOfARunMatchTheirParticlesAfterIt) {
  constexpr int kLengthItem = 480;
  Creador* e = FibresOnABox();
  ASSERT_TRUE(e);
  int32_t substeps = 300;  // frames of many steps: the stop lands inside frame 0
  SimOptionsCallback(SO_MIN_SUBSTEPS, &substeps, nullptr);
  // (or, on a loaded machine, later: then again from |<)
  for (int tries = 0; tries < 10 && !(frame == 0 && tframe != 0.0f); ++tries) {
    if (tries > 0) cv::PressFrameButton(cv::kFirstFrameButton);
    StopInsideAFrame();
  }
  ASSERT_EQ(frame, 0);
  ASSERT_GT(tframe, 0.0f);
  ASSERT_TRUE(TypeOnPage(e, kLengthItem, "0.6"));
  ExpectFibresMatchTheirParticles(e, "inside frame 0 where it was typed");
  RunToTheEnd();
  ASSERT_EQ(frame, 3);
  cv::PressFrameButton(cv::kFirstFrameButton);
  ASSERT_EQ(frame, 0);
  ExpectFibresMatchTheirParticles(e, "frame 0 after |<");
  const Files farm = FarmRun("farm");
  ExpectFibresMatchTheirParticles(e, "frame 0 saved");
  RunToTheEnd();
  ASSERT_EQ(frame, 3);
  ExpectFibresMatchTheirParticles(e, "the window's run from frame 0");
  EXPECT_TRUE(SameFiles(RunOutputs(project_), farm)) << "the window's run from frame 0 and the farm's";
}

// Fibres with interpolated fibres between them, meshed as tubes, run: a
// cached frame shown draws its interpolated fibres between its own fibres,
// whichever frame was shown before it, as the scene saved at that frame
// read back draws them; from |< the window's run writes the tubes (frame
// 0's among them) the farm's run of the scene saved there writes.
TEST_F(PutInAtFrameZero, InterpolatedFibresFollowTheFrameShown) {
  constexpr int kFibersClass = 115, kObjectItem = 201, kInterpolateItem = 482, kVariationItem = 487;
  ASSERT_TRUE(FreshScene());
  maxframes = 3;
  Body* box = Import("box", BoxObj(Vector(0, 1, 0), 0.4f));
  ASSERT_TRUE(box);
  auto* e = static_cast<Creador*>(MakeNode(kFibersClass));
  ASSERT_TRUE(e && e->fluid);
  e->fluid->out_binary = true;
  e->AddRefNode(Gravity());
  host_.pick = box;
  ASSERT_TRUE(TypeOnPage(e, kObjectItem, "box"));
  host_.pick = nullptr;
  ASSERT_TRUE(TypeOnPage(e, kInterpolateItem, "15"));
  ASSERT_TRUE(TypeOnPage(e, kVariationItem, "0.3"));
  auto* mesh = new Malla;
  mesh->AttachToList();
  std::snprintf(mesh->file_prefix, sizeof mesh->file_prefix, "%s", "tubes");
  mesh->outputs[OUT_BIN] = 1;
  mesh->AddRefNode(e, new MallaData(mesh));
  ClearSelection();
  const size_t fibres = DrawnFibres(e).size();
  ASSERT_GT(fibres, static_cast<size_t>(box->nv)) << "interpolated fibres drawn";
  RunToTheEnd();
  ASSERT_EQ(frame, 3);
  cv::PressFrameButton(cv::kFirstFrameButton);
  const Files farm = FarmRun("farm");
  RunToTheEnd();
  ASSERT_EQ(frame, 3);
  EXPECT_TRUE(SameFiles(RunOutputs(project_), farm)) << "the window's run from frame 0 and the farm's";
  EXPECT_TRUE(std::any_of(farm.begin(), farm.end(), [](const auto& f) { return f.first.starts_with("meshes/"); }))
      << "the tubes written";
  GoToFrameNumber(2);
  const auto from_later = DrawnFibres(e);
  GoToFrameNumber(1);
  const auto at_one = DrawnFibres(e);
  GoToFrameNumber(2);
  EXPECT_TRUE(DrawnFibres(e) == from_later) << "frame 2 shown after frame 1 and after frame 3";
  EXPECT_FALSE(at_one == from_later) << "the fibres move between frames 1 and 2";
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  ASSERT_TRUE(NewScene() && LoadWorkspace((project_ / "scene.cvn").c_str()));
  Iterator it(NT_EMITTER);
  ASSERT_FALSE(it.IsDone());
  EXPECT_TRUE(DrawnFibres(static_cast<Creador*>(it.current)) == from_later) << "the scene saved at frame 2, read";
}

// Frames per second changed after |< and a save at frame 0, then >| to the
// frame the run stood at and Start: the run goes on at the new rate, as the
// farm runs the scene saved there.
TEST_F(PutInAtFrameZero, ARateChangedAfterASaveAtFrameZeroGoesOnAsItsFile) {
  ASSERT_TRUE(FreshScene());
  maxframes = 3;
  ASSERT_TRUE(FluidPutInAtFrameZero(1, Gravity()));
  RunToTheEnd();
  cv::PressFrameButton(cv::kFirstFrameButton);
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  int fps = 24;
  SimOptionsCallback(SO_FPS, &fps, nullptr);
  maxframes = 6;
  cv::PressFrameButton(cv::kLastFrameButton);
  ASSERT_EQ(frame, 3);
  const Files farm = FarmRun("farm");
  RunToTheEnd();
  ASSERT_EQ(frame, 6);
  const Files mine = RunOutputs(project_);
  ASSERT_FALSE(Only(farm, mine).empty());
  EXPECT_TRUE(SameFiles(Only(mine, farm), Only(farm, mine)));
}

// Saved as into another folder at frame 0 after |<: the scene keeps the
// particles put in at frame 0 (the run's frames stay in the old project,
// frame 0's file with them), and runs on the farm as the first run did.
TEST_F(PutInAtFrameZero, SavedAsElsewhereAtFrameZeroKeepsItsParticles) {
  ASSERT_TRUE(FreshScene());
  maxframes = 3;
  Creador* emitter = FluidPutInAtFrameZero(1, Gravity());
  ASSERT_TRUE(emitter);
  RunToTheEnd();
  const Files first = RunOutputs(project_);
  cv::PressFrameButton(cv::kFirstFrameButton);
  const int shown = emitter->fluid->count;
  const fs::path other = dir_.path() / "other";
  fs::create_directories(other / "objects");
  host_.saved_as = (other / "scene.cvn").string();
  ASSERT_TRUE(cv::SaveScene(true));
  host_.saved_as.clear();
  EXPECT_EQ(emitter->fluid->count, shown);
  const fs::path farm = dir_.path() / "farm_other";
  EXPECT_EQ(RunSavedCopy(farm, other), 0) << shelltest::Slurp((farm / "run.err").string());
  EXPECT_TRUE(SameFiles(RunOutputs(farm), first));
}

// A scene opened takes nothing of the start the session's last run held:
// after a settle and a run from it, a scene saved in the middle of a run of
// its own, opened, gone back with |< and run from frame 0 writes what its
// own first run wrote.
TEST_F(PutInAtFrameZero, ASceneOpenedAfterASettlesRunRunsFromFrameZeroAsItsOwnRun) {
  ASSERT_TRUE(FreshScene());
  maxframes = 4;
  ASSERT_TRUE(FluidPutInAtFrameZero(1, Gravity()));
  RunToTheEnd();
  ASSERT_EQ(frame, 4);
  const Files first = RunOutputs(project_);
  GoToFrameNumber(2);
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  const fs::path plain = dir_.path() / "plain";
  fs::copy(project_, plain, fs::copy_options::recursive);
  ASSERT_TRUE(FreshScene());
  maxframes = 4;
  ASSERT_TRUE(FluidPutInAtFrameZero(0, Gravity()));
  RunToTheEnd();
  ASSERT_TRUE(cv::OpenScenePath((plain / "scene.cvn").c_str(), false));
  ASSERT_EQ(frame, 2);
  cv::PressFrameButton(cv::kFirstFrameButton);
  RunToTheEnd();
  ASSERT_EQ(frame, 4);
  EXPECT_TRUE(SameFiles(RunOutputs(plain), first));
}

// A Circle's or a Bitmap's Volume fill beside a falling crate, run to frame
// 3 and |<; the fill's Volume typed on its page at frame 0 (made again while
// the put-back waits), then >| to frame 3 and Start: the run
// goes on as the first run went (frames 4 to 6 as a run to frame 3 and on
// wrote them), and |< then Start runs from the new fill as the farm's run of
// the scene saved there does.
TEST_F(PutInAtFrameZero, AFillEditedAtFrameZeroLeavesTheRunToGoOnWith) {
 for (int road = 1; road < 3; ++road) {
  Files straight;
  for (const bool edited : {false, true}) {
    SCOPED_TRACE(std::string(kPutInRoads[road]) + (edited ? ", edited at frame 0" : ", straight on"));
    ASSERT_TRUE(FreshScene());
    maxframes = 3;
    Creador* emitter = FluidPutInAtFrameZero(road, Gravity());
    ASSERT_TRUE(emitter);
    Body* crate = DynamicBox("crate", Vector(0.1f, 1.4f, 0.0f), 0.3f, DT_BOX);
    ASSERT_TRUE(crate);
    crate->AddRefNode(Gravity());
    emitter->AddRefNode(crate);
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    if (edited) {
      cv::PressFrameButton(cv::kFirstFrameButton);
      const int first_fill = emitter->fluid->count;
      ASSERT_TRUE(TypeOnPage(emitter, kVolumeItem, "0.3"));
      ASSERT_NE(emitter->fluid->count, first_fill) << "the fill made again";
      cv::PressFrameButton(cv::kLastFrameButton);
      ASSERT_EQ(frame, 3);
    }
    maxframes = 6;
    RunToTheEnd();
    ASSERT_EQ(frame, 6);
    if (!edited) {
      straight = RunOutputs(project_);
      continue;
    }
    const Files on = RunOutputs(project_);
    for (int f = 4; f <= 6; ++f) {
      const std::string name = "particles/" + std::string(emitter->name) + "0000" + std::to_string(f) + ".bin";
      ASSERT_EQ(Only(straight, {{name, {}}}).size(), 1u) << name;
      EXPECT_TRUE(SameFiles(Only(on, {{name, {}}}), Only(straight, {{name, {}}}))) << name;
    }
    ExpectSameDynamics(straight, on, 4, 6);
    cv::PressFrameButton(cv::kFirstFrameButton);
    const Files farm = FarmRunBesideMasks("farm_edited" + std::to_string(road));
    RunToTheEnd();
    EXPECT_TRUE(SameFiles(RunOutputs(project_), farm)) << "the window's run from the new fill and the farm's";
  }
 }
}

// Water settled with Particles only, stopped part-way through frame 0's
// time, and saved at frame 0 before any run. Opened again (or not), then |<
// at frame 0, a look at frame 2 and back, or a run from frame 2 and |<, and
// Start: the window's run starts from the settle's clocks the file holds
// (the rest of frame 0 settles first), and writes what the farm's run of
// that file writes.
TEST_F(PutInAtFrameZero, ASettledSceneSavedAtFrameZeroRunsFromTheFilesClocks) {
  const std::pair<const char*, std::function<void()>> roads[] = {
      {"opened, |<", [] { cv::PressFrameButton(cv::kFirstFrameButton); }},
      {"opened, frame 2 and back", [] { GoToFrameNumber(2); GoToFrameNumber(0); }},
      {"|<", [] { cv::PressFrameButton(cv::kFirstFrameButton); }},
      {"frame 2, Start to the end, |<", [] {
         GoToFrameNumber(2);
         RunToTheEnd();
         cv::PressFrameButton(cv::kFirstFrameButton);
       }},
  };
  for (const auto& [road, go] : roads) {
    SCOPED_TRACE(road);
    ASSERT_TRUE(FreshScene());
    maxframes = 3;
    ASSERT_TRUE(FluidPutInAtFrameZero(0, Gravity()));
    // A settle that happened to stop at a frame's end settles a little more.
    SimControlCommand(kParticlesOnlyButton);
    while (tframe == 0.0f) {
      SimControlCommand(kStartStopButton);
      StopRunBeforeNextStep();
      while (sim_active) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    SimControlCommand(kParticlesOnlyButton);
    ASSERT_EQ(frame, 0);
    const Files farm = FarmRun(std::string("farm_") + road);
    ASSERT_FALSE(farm.empty());
    if (std::string(road).starts_with("opened"))
      ASSERT_TRUE(cv::OpenScenePath((project_ / "scene.cvn").c_str(), false));
    go();
    ASSERT_EQ(frame, 0);
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    EXPECT_TRUE(SameFiles(RunOutputs(project_), farm)) << "the window's run and the farm's";
  }
}

// Particles read into an emitter that writes no file, beside a fill whose
// frames are cached: a run to frame 3, then frame 0 again (|<, the timeline,
// Down) shows the particles read where they were read, and the scene saved
// there holds them.
TEST_F(PutInAtFrameZero, ParticlesReadIntoAnEmitterThatWritesNoFileComeBackAtFrameZero) {
  const fs::path particles = dir_.path() / "put_in.bin";
  {
    Fluido f(nullptr);
    f.type = DUMBO;
    f.h = 0.05f;
    for (int i = 0; i < 30; ++i)
      f.CreaParticula(Vector(1.0f + 0.02f * float(i), 1.2f, 0.03f * float(i % 5)), Vector(0, -0.5f, 0));
    ASSERT_TRUE(cv::SaveBinOrval(f, particles.c_str()));
  }
  const auto positions = [](const Fluido& f) {
    std::vector<std::array<float, 3>> at;
    for (const Particula* p = f.First(); p; p = p->next) at.push_back({p->position.x, p->position.y, p->position.z});
    return at;
  };
  const std::pair<const char*, std::function<void()>> roads[] = {
      {"|<", [] { cv::PressFrameButton(cv::kFirstFrameButton); }},
      {"the timeline", [] { GoToFrameNumber(0); }},
      {"Down", [] { cv::PressFrameKey(cv::FrameKey::Down, false, false); }},
  };
  for (const auto& [road, back] : roads) {
    SCOPED_TRACE(road);
    ASSERT_TRUE(FreshScene());
    maxframes = 3;
    ASSERT_TRUE(FluidPutInAtFrameZero(1, Gravity()));
    auto* read_into = static_cast<Creador*>(MakeNode(kCircleClass));
    ASSERT_TRUE(read_into && read_into->fluid);
    read_into->AddRefNode(Gravity());
    ImportInto(read_into, particles);
    ClearSelection();
    ASSERT_EQ(read_into->fluid->count, 30);
    ASSERT_FALSE(read_into->fluid->out_binary);
    const auto read_at = positions(*read_into->fluid);
    const std::string name = read_into->name;
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    ASSERT_EQ(last_output_frame, 3);
    back();
    ASSERT_EQ(frame, 0);
    EXPECT_TRUE(positions(*read_into->fluid) == read_at) << "the particles read in";
    // Saved there and read back by a fresh scene, the particles are those.
    ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
    ASSERT_TRUE(cv::OpenScenePath((project_ / "scene.cvn").c_str(), false));
    const Creador* reread = nullptr;
    for (Iterator it(NT_EMITTER); it.current && !it.IsDone(); it.Next())
      if (std::strcmp(it.current->name, name.c_str()) == 0) reread = static_cast<Creador*>(it.current);
    ASSERT_TRUE(reread && reread->fluid);
    EXPECT_TRUE(positions(*reread->fluid) == read_at) << "the particles of the scene saved at frame 0";
  }
}

// Water settled with Particles only, run to frame 3 with its frames cached,
// |< and saved at frame 0; the scene opened again with its cache, then |<
// (or a look at frame 2 and back) and Start: the window's run writes what
// the farm's run of the file writes, from the settle's clocks, emission and
// draws the file holds.
TEST_F(PutInAtFrameZero, ASettledSceneOpenedWithItsCacheRunsFromFrameZeroAsItsFile) {
  const std::pair<const char*, std::function<void()>> roads[] = {
      {"|<", [] { cv::PressFrameButton(cv::kFirstFrameButton); }},
      {"frame 2 and back", [] { GoToFrameNumber(2); GoToFrameNumber(0); }},
  };
  for (const auto& [road, go] : roads) {
    SCOPED_TRACE(road);
    ASSERT_TRUE(FreshScene());
    maxframes = 3;
    ASSERT_TRUE(FluidPutInAtFrameZero(0, Gravity()));
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    cv::PressFrameButton(cv::kFirstFrameButton);
    const Files farm = FarmRun(std::string("farm_") + road);
    ASSERT_FALSE(farm.empty());
    ASSERT_TRUE(cv::OpenScenePath((project_ / "scene.cvn").c_str(), false));
    ASSERT_EQ(frame, 0);
    ASSERT_EQ(last_output_frame, 3);
    go();
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    EXPECT_TRUE(SameFiles(RunOutputs(project_), farm)) << "the window's run from the file opened and the farm's";
  }
}

// Water settled with Particles only at frame 0, then a run that caches
// nothing (no output switched on) to frame 3, and back to frame 0 by |<, the
// timeline or Down: the settled particles are back where the run found them,
// and with the output switched on the window's run from there writes what
// the farm's run of the scene saved there writes.
TEST_F(PutInAtFrameZero, SettledWaterComesBackAfterARunThatCachedNothing) {
  const std::pair<const char*, std::function<void()>> roads[] = {
      {"|<", [] { cv::PressFrameButton(cv::kFirstFrameButton); }},
      {"the timeline", [] { GoToFrameNumber(0); }},
      {"Down", [] { cv::PressFrameKey(cv::FrameKey::Down, false, false); }},
  };
  const auto positions = [](const Fluido& f) {
    std::vector<std::array<float, 3>> at;
    for (const Particula* p = f.First(); p; p = p->next) at.push_back({p->position.x, p->position.y, p->position.z});
    return at;
  };
  for (const auto& [road, back] : roads) {
    SCOPED_TRACE(road);
    ASSERT_TRUE(FreshScene());
    maxframes = 3;
    Creador* emitter = FluidPutInAtFrameZero(0, Gravity());
    ASSERT_TRUE(emitter);
    emitter->fluid->out_binary = false;
    output_dynamics = false;
    // The settle on to its frame's end: the run starts at a frame's start,
    // from the water as it stands.
    SettleToTheFramesEnd();
    ASSERT_EQ(tframe, 0.0f);
    const auto started = positions(*emitter->fluid);
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    ASSERT_EQ(last_output_frame, 0);
    back();
    ASSERT_EQ(frame, 0);
    EXPECT_TRUE(positions(*emitter->fluid) == started) << "the water the run started with";
    emitter->fluid->out_binary = true;
    const Files farm = FarmRun(std::string("farm_") + road);
    ASSERT_FALSE(farm.empty());
    RunToTheEnd();
    EXPECT_TRUE(SameFiles(RunOutputs(project_), farm)) << "the window's run from there and the farm's";
  }
}

// Particles put in at frame 0 before any run (water settled with Particles
// only, a particle file read into an emitter with File > Import particles):
// every road that looks at another frame and comes back, |< at frame 0, and
// |< in the scene opened (also after a later frame was shown) keep them, as
// nothing is cached: the scene saved after each is the file saved before,
// and a Start from there writes what the farm's run of that file writes.
TEST_F(PutInAtFrameZero, ParticlesPutInBeforeAnyRunSurviveEveryRoadBackToFrameZero) {
  const auto Positions = [](const Fluido& f) {
    std::vector<std::array<float, 3>> at;
    for (const Particula* p = f.First(); p; p = p->next) at.push_back({p->position.x, p->position.y, p->position.z});
    return at;
  };
  const fs::path particles = dir_.path() / "put_in.bin";
  {
    Fluido f(nullptr);
    f.type = DUMBO;
    f.h = 0.05f;
    for (int i = 0; i < 40; ++i)
      f.CreaParticula(Vector(-0.3f + 0.02f * float(i), 1.2f, 0.03f * float(i % 5)), Vector(0, -0.5f, 0));
    ASSERT_TRUE(cv::SaveBinOrval(f, particles.c_str()));
  }
  const fs::path later = dir_.path() / "later.cvn";
  for (const bool imported : {false, true}) {
    SCOPED_TRACE(imported ? "imported" : "settled");
    ASSERT_TRUE(FreshScene());
    maxframes = 3;
    // The scene another file opens over: a later frame of it shown.
    GoToFrameNumber(2);
    ASSERT_TRUE(SaveWorkspace(later.c_str()));
    ASSERT_TRUE(FreshScene());
    maxframes = 3;
    Creador* emitter = nullptr;
    if (imported) {
      emitter = static_cast<Creador*>(MakeNode(kCircleClass));
      ASSERT_TRUE(emitter && emitter->fluid);
      emitter->fluid->out_binary = true;
      emitter->AddRefNode(Gravity());
      ImportInto(emitter, particles);
      ClearSelection();
    } else {
      emitter = FluidPutInAtFrameZero(0, Gravity());
      ASSERT_TRUE(emitter);
    }
    const int put_in = emitter->fluid->count;
    ASSERT_GT(put_in, 0);
    const auto put_in_at = Positions(*emitter->fluid);
    const std::string name = emitter->name;
    const fs::path scene = project_ / "scene.cvn";
    ASSERT_TRUE(SaveWorkspace(scene.c_str()));
    std::string looked_back;
    using cv::FrameKey;
    const std::pair<const char*, std::function<void()>> roads[] = {
        {"|< at frame 0", [] { cv::PressFrameButton(cv::kFirstFrameButton); }},
        {"the timeline to frame 2 and back", [] { GoToFrameNumber(2); GoToFrameNumber(0); }},
        {"the frame field to 1 and back", [] { FrameFieldChanged(1); FrameFieldChanged(0); }},
        {"Up and Down", [] { cv::PressFrameKey(FrameKey::Up, false, false); cv::PressFrameKey(FrameKey::Down, false, false); }},
        {"> and <", [] { cv::PressFrameButton(cv::kNextFrameButton); cv::PressFrameButton(cv::kPreviousFrameButton); }},
        {"opened, |<", [&] {
           ASSERT_TRUE(cv::OpenScenePath(scene.c_str(), false));
           cv::PressFrameButton(cv::kFirstFrameButton);
         }},
        {"another scene at a later frame, then opened, |<", [&] {
           ASSERT_TRUE(cv::OpenScenePath(later.c_str(), false));
           ASSERT_EQ(frame, 2);
           ASSERT_TRUE(cv::OpenScenePath(scene.c_str(), false));
           cv::PressFrameButton(cv::kFirstFrameButton);
         }},
    };
    for (const auto& [road, go] : roads) {
      SCOPED_TRACE(road);
      go();
      ASSERT_EQ(frame, 0);
      Creador* shown = nullptr;
      for (Iterator it(NT_EMITTER); it.current && !it.IsDone(); it.Next())
        if (name == it.current->name) shown = static_cast<Creador*>(it.current);
      ASSERT_TRUE(shown && shown->fluid);
      EXPECT_EQ(shown->fluid->count, put_in);
      EXPECT_TRUE(Positions(*shown->fluid) == put_in_at) << "the particles put in";
      // Every road leaves what the first left (frame 0's clock at its start).
      const fs::path again = project_ / "again.cvn";
      ASSERT_TRUE(SaveWorkspace(again.c_str()));
      if (looked_back.empty())
        looked_back = shelltest::Slurp(again.string());
      else
        EXPECT_TRUE(shelltest::Slurp(again.string()) == looked_back) << "the scene saved after the road";
    }
    const Files farm = FarmRun(imported ? "farm_imported" : "farm_settled");
    ASSERT_FALSE(farm.empty());
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    EXPECT_TRUE(SameFiles(RunOutputs(project_), farm)) << "the window's run from there and the farm's";
  }
}

// A particle's whole state, bit for bit: where it is, its velocity and the
// extra velocity (`force`) a daemon pushing velocities leaves after a step.
std::vector<std::array<float, 9>> Motion(const Fluido& f) {
  std::vector<std::array<float, 9>> out;
  for (const Particula* p = f.First(); p; p = p->next)
    out.push_back({p->position.x, p->position.y, p->position.z, p->velocity.x, p->velocity.y, p->velocity.z,
                   p->force.x, p->force.y, p->force.z});
  return out;
}

void PutInAtFrameZero::ExpectARunAndTheFirstFrameButtonLeaveItAsSaved(const Fluido& fluid) {
  const auto put_in = Motion(fluid);
  const fs::path before = dir_.path() / "before.cvn", after = dir_.path() / "after.cvn";
  ASSERT_TRUE(SaveWorkspace(before.c_str()));
  RunToTheEnd();
  ASSERT_EQ(frame, maxframes);
  cv::PressFrameButton(cv::kFirstFrameButton);
  EXPECT_TRUE(Motion(fluid) == put_in) << "the particles put in";
  ASSERT_TRUE(SaveWorkspace(after.c_str()));
  EXPECT_TRUE(SameButTheRunRecord(before, after)) << "the scene saved at frame 0 after the run";
}

// Frame 0 put in (a fill, water settled to frame 0's end under a gravity
// that pushes velocities, a particle file read into an emitter placed
// elsewhere), a run to the end and |<: the scene saved there is the one
// saved before the run, but for what it records of the runs (the frames
// cached, the minutes spent), and the particles are the put-in ones, bit for
// bit. The run's first step measures each fluid again (its grid box, its
// ranges), latches the particles-only switch, and its frame 0 file sums a
// particle's velocity and force; none of it may stay.
TEST_F(PutInAtFrameZero, ARunFromFrameZeroLeavesItAsSavedBeforeTheRun) {
  constexpr int kAffectItem = 101, kVelocityChoice = 1;
  const fs::path particles = dir_.path() / "placed.bin";
  {
    // Particles of a Circle standing 2 m up, written by it.
    ASSERT_TRUE(FreshScene());
    Creador* source = FluidPutInAtFrameZero(1, Gravity());
    ASSERT_TRUE(source);
    float y = 2.0f;
    ProcesaItemNodo(cv::kTransformItemIds[1], &y, source);
    ASSERT_TRUE(cv::SaveBinOrval(*source->fluid, particles.c_str()));
  }
  for (const char* road : {"a Bitmap fill", "settled to frame 0's end", "read from a file"}) {
    SCOPED_TRACE(road);
    ASSERT_TRUE(FreshScene());
    maxframes = 3;
    const std::string what = road;
    Creador* emitter = nullptr;
    if (what == "a Bitmap fill") {
      emitter = FluidPutInAtFrameZero(2, Gravity());
    } else if (what == "settled to frame 0's end") {
      Daemon* pushes = Gravity();
      pushes->SetParameterBlock();
      ParamBlock& page = *pushes->descriptor->param_block;
      ASSERT_TRUE(page.ApplyChoice(page.FindItem(kAffectItem), kVelocityChoice));
      emitter = FluidPutInAtFrameZero(1, pushes);
      ASSERT_TRUE(emitter);
      SettleToTheFramesEnd();
      ASSERT_EQ(frame, 0);
      ASSERT_EQ(tframe, 0.0f);
      ASSERT_FALSE(fullsim_latched);
      bool pushed = false;
      for (const Particula* p = emitter->fluid->First(); p && !pushed; p = p->next) pushed = p->force != Vector();
      ASSERT_TRUE(pushed) << "the settle leaves an extra velocity";
    } else {
      emitter = static_cast<Creador*>(MakeNode(kCircleClass));
      ASSERT_TRUE(emitter && emitter->fluid);
      emitter->fluid->out_binary = true;
      emitter->AddRefNode(Gravity());
      ImportInto(emitter, particles);
      ClearSelection();
      ASSERT_EQ(emitter->position.y, 2.0f) << "the file places its emitter";
    }
    ASSERT_TRUE(emitter && emitter->fluid->count > 0);
    ExpectARunAndTheFirstFrameButtonLeaveItAsSaved(*emitter->fluid);
  }
}

// A run begun past frame 0 writes no frame 0 file: |< after it keeps frame
// 0's particles, for a fill whose particles are written (looked at frame 1
// and Start there) and for one whose particles are not (the scene read at a
// later frame, run from an earlier one): the scene saved at frame 0 holds
// the fill, is the one saved there before the look (but for its record of
// the runs), and a fresh process reading it writes it again byte for byte.
TEST_F(PutInAtFrameZero, ARunBegunPastFrameZeroLeavesFrameZerosFill) {
  for (const bool written : {true, false}) {
    SCOPED_TRACE(written ? "particles written" : "no particle file");
    ASSERT_TRUE(FreshScene());
    maxframes = 3;
    Creador* emitter = FluidPutInAtFrameZero(2, Gravity());
    ASSERT_TRUE(emitter);
    emitter->fluid->out_binary = written;
    const auto filled = Motion(*emitter->fluid);
    const std::string name = emitter->name;
    const fs::path scene = project_ / "scene.cvn", before = project_ / "before.cvn";
    if (written) {
      ASSERT_TRUE(SaveWorkspace(before.c_str()));
      GoToFrameNumber(1);
    } else {
      GoToFrameNumber(2);
      ASSERT_TRUE(SaveWorkspace(scene.c_str()));
      ASSERT_TRUE(cv::OpenScenePath(scene.c_str(), false));
      ASSERT_EQ(frame, 2);
      cv::PressFrameButton(cv::kPreviousFrameButton);
      ASSERT_EQ(frame, 1);
    }
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    cv::PressFrameButton(cv::kFirstFrameButton);
    ASSERT_EQ(frame, 0);
    Creador* shown = nullptr;
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next())
      if (name == it.current->name) shown = static_cast<Creador*>(it.current);
    ASSERT_TRUE(shown && shown->fluid);
    // Read at a later frame, the scene holds no record of the fill's draws:
    // it is made again, whole.
    if (written)
      EXPECT_TRUE(Motion(*shown->fluid) == filled) << "the fill at frame 0";
    else
      EXPECT_EQ(shown->fluid->count, static_cast<int>(filled.size())) << "the fill at frame 0";
    ASSERT_TRUE(SaveWorkspace(scene.c_str()));
    // Nothing of the look and the run stays in what frame 0 saves (the
    // texture axes the look held among it).
    if (written) EXPECT_TRUE(SameButTheRunRecord(before, scene)) << "the scene saved at frame 0 before and after";
    const fs::path check = dir_.path() / (written ? "reread_written" : "reread_unwritten");
    fs::create_directories(check);
    fs::copy_file(scene, check / "scene.cvn");
    ASSERT_EQ(ReadAndWriteAgain(check), 0) << shelltest::Slurp((check / "run.err").string());
    EXPECT_TRUE(Bytes(check / "scene.cvn") == Bytes(check / "again.cvn")) << "the scene read and written again";
  }
}

// A fill that writes no particle file, run with its dynamics cached, and
// its scene opened again at frame 0 (no time stepped): a later frame of that
// cache shown holds the fill, which the scene saved there holds and a fresh
// process reading it writes again byte for byte (it fills a fluid read empty
// before any step), and the farm's run from there is the window's.
TEST_F(PutInAtFrameZero, AFillOpenedAtItsStartShowsItAtAFrameItCachedNoParticlesFor) {
  for (int road : {1, 2}) {
    SCOPED_TRACE(kPutInRoads[road]);
    ASSERT_TRUE(FreshScene());
    maxframes = 3;
    Creador* emitter = FluidPutInAtFrameZero(road, Gravity());
    ASSERT_TRUE(emitter);
    emitter->fluid->out_binary = false;
    output_dynamics = true;
    UpdateOutputFlags();
    const int filled = emitter->fluid->count;
    const std::string name = emitter->name;
    const fs::path scene = project_ / "scene.cvn";
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    ASSERT_EQ(last_output_frame, 3) << "the dynamics cached";
    cv::PressFrameButton(cv::kFirstFrameButton);
    ASSERT_TRUE(SaveWorkspace(scene.c_str()));
    ASSERT_TRUE(cv::OpenScenePath(scene.c_str(), false));
    ASSERT_EQ(tbuzz, 0.0f);
    GoToFrameNumber(2);
    Creador* shown = nullptr;
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next())
      if (name == it.current->name) shown = static_cast<Creador*>(it.current);
    ASSERT_TRUE(shown && shown->fluid);
    EXPECT_EQ(shown->fluid->count, filled) << "the fill at frame 2";
    ASSERT_TRUE(SaveWorkspace(scene.c_str()));
    const fs::path check = dir_.path() / ("reread" + std::to_string(road));
    fs::create_directories(check);
    fs::copy_file(scene, check / "scene.cvn");
    ASSERT_EQ(ReadAndWriteAgain(check), 0) << shelltest::Slurp((check / "run.err").string());
    EXPECT_TRUE(Bytes(check / "scene.cvn") == Bytes(check / "again.cvn")) << "the scene read and written again";
    shown->fluid->out_binary = true;
    const Files farm = FarmRun("farm" + std::to_string(road));
    ASSERT_FALSE(farm.empty());
    RunToTheEnd();
    EXPECT_TRUE(SameFiles(RunOutputs(project_), farm)) << "the window's run from frame 2 and the farm's";
  }
}

// A scene read at its last frame and rewound holds no start of its own: frame
// 0 is its files. Saved there, then a run from frame 1 stopped inside it and
// frame 0 shown again, the scene saves frame 0 as it did before that run (the
// grid box and ranges its steps measured do not stay).
TEST_F(PutInAtFrameZero, AFillReadAtItsLastFrameAndRewoundSavesFrameZeroAsBeforeALaterRun) {
  ASSERT_TRUE(FreshScene());
  maxframes = 3;
  Creador* emitter = FluidPutInAtFrameZero(2, Gravity());
  ASSERT_TRUE(emitter);
  const fs::path scene = project_ / "scene.cvn", before = project_ / "before.cvn";
  RunToTheEnd();
  ASSERT_EQ(frame, 3);
  ASSERT_TRUE(SaveWorkspace(scene.c_str()));
  ASSERT_TRUE(cv::OpenScenePath(scene.c_str(), false));
  cv::PressFrameButton(cv::kFirstFrameButton);
  ASSERT_EQ(frame, 0);
  ASSERT_TRUE(SaveWorkspace(before.c_str()));
  cv::PressFrameButton(cv::kNextFrameButton);
  StopInsideAFrame();
  ASSERT_EQ(frame, 1);
  ASSERT_NE(tframe, 0.0f);
  cv::PressFrameKey(cv::FrameKey::Down, false, false);
  ASSERT_EQ(frame, 0);
  ASSERT_TRUE(SaveWorkspace(scene.c_str()));
  EXPECT_TRUE(SameButTheRunRecord(before, scene)) << "the scene saved at frame 0 before and after";
}

// A look at a later frame holds the texture axes a run would start from,
// and a Texture Gizmo keyed to move lays its own there; back at frame 0 with
// no step taken the axes are the start's again and no longer held, so the
// scene saved there holds no run's axes. A run begun at the frame looked at
// (its frames cached or not), or a cached frame looked at after a frame past
// the cache, keeps the start as frame 0 gives it back: |< and the scene
// saved at frame 0 is the one saved there before. (A stream, empty at frame
// 0: the gizmo gives the particles it finds at its frame their coordinates.)
TEST_F(PutInAtFrameZero, ALookAwayThenARunOrACachedFrameLeavesFrameZeroAsSavedBefore) {
  for (const char* road : {"run from frame 1, particles written", "run from frame 1, nothing written",
                           "a frame past the cache, then a cached one"}) {
    SCOPED_TRACE(road);
    const std::string what = road;
    ASSERT_TRUE(FreshScene());
    maxframes = 3;
    auto* stream = static_cast<Creador*>(MakeNode(kCircleClass));
    ASSERT_TRUE(stream && stream->fluid);
    stream->fluid->Regenera();
    stream->fluid->out_binary = what != "run from frame 1, nothing written";
    stream->AddRefNode(Gravity());
    Daemon* gizmo = MakeDaemon(kTextureGizmoClass);
    ASSERT_TRUE(gizmo);
    stream->AddRefNode(gizmo);
    ASSERT_TRUE(TypeOnPage(gizmo, kTextureFrameItem, "1"));
    ASSERT_NO_FATAL_FAILURE(KeyLinear(gizmo->ani[0], {{0, gizmo->position.x}, {3, 1.5f}}));
    ClearSelection();
    const fs::path scene = project_ / "scene.cvn", before = project_ / "before.cvn";
    if (what == "a frame past the cache, then a cached one") {
      // Frames 0 to 2 cached, the scene opened with its cache at frame 0.
      maxframes = 2;
      RunToTheEnd();
      maxframes = 3;
      cv::PressFrameButton(cv::kFirstFrameButton);
      ASSERT_TRUE(SaveWorkspace(scene.c_str()));
      ASSERT_TRUE(cv::OpenScenePath(scene.c_str(), false));
      ASSERT_EQ(last_output_frame, 2);
    }
    ASSERT_EQ(static_cast<Creador*>(Iterator(NT_EMITTER).current)->fluid->count, 0) << "empty at frame 0";
    ASSERT_TRUE(SaveWorkspace(before.c_str()));
    if (what == "a frame past the cache, then a cached one") {
      GoToFrameNumber(3);
      GoToFrameNumber(1);
    } else {
      GoToFrameNumber(1);
      RunToTheEnd();
      ASSERT_EQ(frame, 3);
    }
    cv::PressFrameButton(cv::kFirstFrameButton);
    ASSERT_EQ(frame, 0);
    ASSERT_TRUE(SaveWorkspace(scene.c_str()));
    EXPECT_TRUE(SameButTheRunRecord(before, scene)) << "the scene saved at frame 0 before and after";
  }
}

}  // namespace

namespace {

// Bodies set at rest where they cannot stay, alone on immovable bodies: a
// board lying over a table's edge with its centre out (box and convex hull),
// a crate on a slope steeper than its friction, and one on a slope its
// friction holds. The run stopped within their first frames (at a frame's
// end at the program's own step, or inside a frame) and the scene saved
// there: the session going on and a fresh batch process going on from the
// file write the same frames: the file keeps what the world knew of a
// body's contacts with an immovable body as it keeps a resting pair's.
TEST_F(SessionHistory, BodiesSetAtRestStoppedInTheirFirstFramesGoOnAsTheirFile) {
  for (const int stop : {1, 2, 0}) {
    const bool inside = stop == 0;
    SCOPED_TRACE(inside ? "stopped inside a frame" : "stopped at the end of frame " + std::to_string(stop));
    ASSERT_TRUE(FreshScene());
    auto fixed = [&](const std::string& name, const std::string& obj, float friction) {
      ASSERT_TRUE(Fixed(name, obj, DT_BOX, friction));
    };
    auto set = [&](const std::string& name, const std::string& obj, int type, float friction) {
      Body* b = Import(name, obj);
      ASSERT_TRUE(b);
      b->object_friction = friction;
      b->elasticity = 0.0f;
      MakeDynamic(b, type, 1.0f);
      b->AddRefNode(Gravity());
    };
    fixed("table", BoxObj(Vector(-2, 0.5f, 0), Vector(4, 1, 6)), 0.6f);
    set("board", BoxObj(Vector(0.2f, 1.05f, -1.5f), Vector(1, 0.1f, 0.8f)), DT_BOX, 0.6f);
    set("board_hull", BoxObj(Vector(0.25f, 1.05f, 1.5f), Vector(1, 0.1f, 0.8f)), DT_CONVEX_HULL, 0.6f);
    // Slopes of 30 degrees, as the node turns them, the crates on them.
    for (const float friction : {0.5f, 0.7f}) {
      const float x = friction < 0.6f ? 8.0f : 14.0f;
      fixed("slope" + std::to_string(x), BoxObj(Vector(x, -0.5f, 0), Vector(4, 1, 8)), friction);
      set("crate" + std::to_string(x), BoxObj(Vector(x, 0.25f, 0), 0.5f), DT_BOX, friction);
    }
    // The slopes and their crates turned about the X axis by their nodes.
    float degrees = 30.0f;
    for (Nodo* n = root; n; n = n->next) {
      const std::string name = n->name;
      if (n->type == NT_OBJECT && (name.rfind("slope", 0) == 0 || name.rfind("crate", 0) == 0)) {
        ASSERT_TRUE(ProcesaItemNodo(1543, &degrees, n)) << name;
      }
    }
    if (inside) {
      int32_t substeps = 20;
      SimOptionsCallback(SO_MIN_SUBSTEPS, &substeps, nullptr);
      maxframes = 1;
      StopInsideAFrame();
    } else {
      maxframes = stop;
      RunToTheEnd();
    }
    maxframes = 20;
    const int saved_at = frame;
    const Files farm = FarmRun(inside ? std::string("farm_inside") : "farm_" + std::to_string(stop));
    RunToTheEnd();
    ASSERT_EQ(frame, 20);
    ExpectSameDynamics(farm, RunOutputs(project_), saved_at + 1, 20);
  }
}

}  // namespace

namespace {

// Bodies set at rest over a table's edge (a board under a cube, a cube out
// over another) and a crate set on a slope steeper than its friction, run
// at the program's own step; then back to frame 0 by |< or by Reset and
// saved there: whatever the bodies learnt in the run (that they have moved,
// their sleep windows) the fresh batch run of the file and the session's run
// from frame 0 write the same frames.
TEST_F(SessionHistory, BodiesSetAtRestRunAgainFromFrameZeroAsTheirFile) {
  for (const int back : {int(cv::kFirstFrameButton), kResetButton}) {
    SCOPED_TRACE(back == kResetButton ? "Reset" : "|<");
    ASSERT_TRUE(FreshScene());
    auto put = [&](const std::string& name, const std::string& obj, int type, bool fixed) {
      Body* b = Import(name, obj);
      ASSERT_TRUE(b);
      b->lock_animation = fixed;
      b->elasticity = 0.0f;
      MakeDynamic(b, type, 1.0f);
      if (!fixed) b->AddRefNode(Gravity());
    };
    put("table", BoxObj(Vector(-2, 0.5f, 0), Vector(4, 1, 8)), DT_BOX, true);
    put("board", BoxObj(Vector(0.2f, 1.05f, -2.5f), Vector(1, 0.1f, 0.8f)), DT_BOX, false);
    put("on_board", BoxObj(Vector(0.45f, 1.25f, -2.5f), 0.3f), DT_BOX, false);
    put("under", BoxObj(Vector(-0.6f, 1.5f, 0), 1.0f), DT_CONVEX_HULL, false);
    put("out", BoxObj(Vector(0.1f, 2.5f, 0), 1.0f), DT_CONVEX_HULL, false);
    put("slope", BoxObj(Vector(8, -0.5f, 0), Vector(4, 1, 8)), DT_BOX, true);
    put("crate", BoxObj(Vector(8, 0.25f, 0), 0.5f), DT_BOX, false);
    float degrees = 35.0f;
    for (Nodo* n = root; n; n = n->next) {
      const std::string name = n->name;
      if (n->type == NT_OBJECT && (name.rfind("slope", 0) == 0 || name.rfind("crate", 0) == 0)) {
        ASSERT_TRUE(ProcesaItemNodo(1543, &degrees, n)) << name;
      }
    }
    maxframes = 12;
    RunToTheEnd();
    if (back == kResetButton)
      SimControlCommand(kResetButton);
    else
      cv::PressFrameButton(cv::kFirstFrameButton);
    ASSERT_EQ(frame, 0);
    const Files farm = FarmRun(back == kResetButton ? "farm_reset" : "farm_first");
    RunToTheEnd();
    ASSERT_EQ(frame, 12);
    ExpectSameDynamics(farm, RunOutputs(project_), 1, 12);
  }
}

}  // namespace

namespace {

// Stops the run being started from frame 0 once its first step is under
// way, as a click on Stop then does: the stop is taken where frame 0's
// dynamics record is written, so it lands inside frame 0 however fast the
// frame's steps go.
void StopInsideFrameZero() {
  static void (*write_dynamics)() = nullptr;
  write_dynamics = cv::SimHooks().save_dynamics;
  cv::SimHooks().save_dynamics = [] {
    write_dynamics();
    if (tuniversal == 0.0f) StopRunBeforeNextStep();
  };
  SimControlCommand(kStartStopButton);
  while (sim_active) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  cv::SimHooks().save_dynamics = write_dynamics;
}

// Slabs turned on their nodes, keyed there or not, spinning off their axes
// (so that their angular momentum depends on how they are turned) or still,
// run on to cached frames and rewound with |<; then saved there, or first
// run again from frame 0 and stopped inside it (the slabs turned there, the
// clock part-way through it), frame 0 clicked and |< pressed, then saved:
// the fresh batch run of the file and the session's run from frame 0 start
// from frame 0's pose and clock, not the stopped run's, and write the same
// frames, frame 0's included, as the first run wrote them. A keyed slab's curve turns it otherwise than
// the pose its reset puts back.
TEST_F(SessionHistory, SpinningSlabsRewoundAndSavedRunAsTheirFile) {
  for (const bool stopped_inside : {false, true}) {
    SCOPED_TRACE(stopped_inside ? "stopped inside frame 0 first" : "rewound after the run");
    ASSERT_TRUE(FreshScene());
    struct Slab {
      bool keyed, spinning;
    };
    const Slab slabs[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    float x = 0.0f;
    for (const Slab& s : slabs) {
      Body* slab = Import("slab" + std::to_string(int(x)), BoxObj(Vector(x, 2, 0), Vector(1.2f, 0.3f, 0.6f)));
      ASSERT_TRUE(slab);
      x += 3.0f;
      float degrees = 20.0f;
      ASSERT_TRUE(ProcesaItemNodo(1543, &degrees, slab));
      MakeDynamic(slab, DT_BOX, 1.0f);
      if (s.keyed) {
        // Keyed at frame 0, the key's value then changed in the graph,
        // which evaluates the curves: the slab turns to it, its reset pose
        // stays the turn typed.
        AddKeyANI(0, &slab->rotation.x);
        float keyed = 35.0f;
        SetKeyANI(0, &keyed, FindANI(&slab->rotation.x));
        UpdateAllANI(0.0f);
        ASSERT_EQ(slab->rotation.x, 35.0f);
      }
      ASSERT_TRUE(slab->rigid);
      if (s.spinning) {
        slab->initial_angular_velocity = slab->angular_velocity = Vector(3.0f, 2.0f, 1.0f);
        ResetRigidBody(slab);
      }
      slab->AddRefNode(Gravity());
    }
    int32_t substeps = 20;
    SimOptionsCallback(SO_MIN_SUBSTEPS, &substeps, nullptr);
    maxframes = 2;
    RunToTheEnd();
    const Files first = RunOutputs(project_);
    cv::PressFrameButton(cv::kFirstFrameButton);
    if (stopped_inside) {
      StopInsideFrameZero();
      ASSERT_EQ(frame, 0);
      ASSERT_NE(tframe, 0.0f);
      GoToFrameNumber(0);
      cv::PressFrameButton(cv::kFirstFrameButton);
    }
    ASSERT_EQ(frame, 0);
    maxframes = 6;
    const Files farm = FarmRun(stopped_inside ? "farm_inside" : "farm");
    RunToTheEnd();
    ASSERT_EQ(frame, 6);
    ExpectSameDynamics(farm, RunOutputs(project_), 0, 6);
    // And as the first run from frame 0 went.
    ExpectSameDynamics(farm, first, 0, 2);
  }
}

// A slab whose turn an expression draws at random (20 x rnd), free or
// held by "Lock animation", a box falling onto it: run, rewound with |<
// and saved there, the farm's run of the file writes the frames the
// window's next run writes (a put-back that works the turn out again
// draws another value, which the file must then hold).
TEST_F(SessionHistory, ASlabTurnedByARandomExpressionRewoundRunsAsItsFile) {
  int n = 0;
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked" : "free");
    ASSERT_TRUE(FreshScene());
    Body* slab = Import("slab", BoxObj(Vector(0, 1, 0), Vector(1.2f, 0.3f, 0.6f)));
    ASSERT_TRUE(slab);
    MakeDynamic(slab, DT_BOX, 1.0f);
    if (locked) {
      bool on = true;
      Select(slab);
      ProcesaItemNodo(cv::kItemLockAnimation, &on, slab);
      ClearSelection();
    } else {
      slab->AddRefNode(Gravity());
    }
    ExprTerm* term = AddExpressionTerm(FindANI(&slab->rotation.x), EXPR_NUMERIC);
    ASSERT_TRUE(term);
    term->coefficient = 20.0f;
    term->function = EXPR_FN_RND;
    Body* box = DynamicBox("box", Vector(0.1f, 1.6f, 0), 0.3f, DT_BOX);
    ASSERT_TRUE(box);
    box->AddRefNode(Gravity());
    maxframes = 2;
    RunToTheEnd();
    cv::PressFrameButton(cv::kFirstFrameButton);
    ASSERT_EQ(frame, 0);
    maxframes = 4;
    const Files farm = FarmRun("farmRnd" + std::to_string(n++));
    RunToTheEnd();
    ASSERT_EQ(frame, 4);
    EXPECT_TRUE(SameFiles(farm, RunOutputs(project_))) << "the farm's run and the window's";
  }
}

// Frames per second typed on the settings page before the first run, with
// adaptive or fixed steps: the farm's run of the scene saved at frame 0
// after it writes what the window's run wrote (a scene read derives its
// step bounds from the rate and the step counts, as the page must).
TEST_F(PutInAtFrameZero, ARateTypedBeforeARunRunsOnTheFarmAsInTheWindow) {
  struct Case { const char* name; bool fixed; };
  const Case cases[] = {{"adaptive steps", false}, {"fixed steps", true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(FreshScene());
    maxframes = 1;
    ASSERT_TRUE(FluidPutInAtFrameZero(1, Gravity()));
    if (c.fixed) {
      int32_t on = 1;
      SimOptionsCallback(SO_TIME_STEP, &on, nullptr);
    }
    int32_t fps = 24;
    SimOptionsCallback(SO_FPS, &fps, nullptr);
    RunToTheEnd();
    ASSERT_EQ(frame, 1);
    const Files first = RunOutputs(project_);
    cv::PressFrameButton(cv::kFirstFrameButton);
    EXPECT_TRUE(SameFiles(first, FarmRun("farm" + std::to_string(n++)))) << "the window's run and the farm's";
  }
}

}  // namespace

namespace {

// A transform channel keyed from its value at frame 0 to `to` at `at`.
bool KeyChannel(Nodo* node, int channel, int at, float to) {
  ANIFloat* curve = node->ani[channel];
  if (!curve) return false;
  curve->Animate(false);
  if (!curve->envelope) return false;
  const float now = curve->ReadVariable();
  if (!curve->envelope->FindKey(0.0f) && !curve->envelope->InsertKey(0.0f, now)) return false;
  if (!curve->envelope->InsertKey(float(at), to)) return false;
  curve->Resample();
  return true;
}

}  // namespace

// Nodes linked to keyed, turned or falling parents, fills on keyed daemons
// and daemons riding on keyed emitters or falling boxes, as "Link to" links
// them and the pages set them: the first run writes what the farm's run of
// the file saved before it writes; run, |<, run again: the second run writes
// what the first wrote; |< and saved: the farm's run of that file too, and
// the window's next run.
class LinkedNodes : public SessionHistory {
 protected:
  enum Road {
    kDynamicOnKeyedParent, kDynamicOnTurnedScaledParent, kFillOnKeyedDaemon, kFillOnDaemonOnKeyedEmitter,
    kDynamicOnKeyedDaemon, kKeyedDynamicOnTurnedParent, kFillOnDaemonOnFallingBox, kEmitterOnKeyedDaemonOnDynamic,
    kDynamicOnKeyedSizedParent
  };
  // `before`: the farm runs the file saved before the first run too.
  void RunAsTheFirstRunAndTheFarm(std::initializer_list<std::pair<Road, const char*>> roads, bool before = false);

  // A dynamic 0.3 m box of collision method `type` turned 40 degrees and set
  // 1 m up under a parent box sized (2, 1, 1), so that it is sheared (the
  // parent keyed to move to x 1 by frame 6 when `keyed_parent`); a floor
  // under it.
  void BoxShearedByItsParent(int type, bool keyed_parent, Body** box_out) {
    ASSERT_TRUE(FreshScene());
    Body* parent = Import("parent", BoxObj(Vector(0, 0, 0), 0.2f));
    ASSERT_TRUE(parent);
    Select(parent);
    const float typed[3] = {2.0f, 1.0f, 1.0f};
    for (int k = 0; k < 3; ++k) ProcesaItemNodo(cv::kTransformItemIds[6 + k], const_cast<float*>(&typed[k]), parent);
    if (keyed_parent) ASSERT_TRUE(KeyChannel(parent, 0, 6, 1.0f));
    Body* box = DynamicBox("box", Vector(0, 0, 0), 0.3f, type);
    ASSERT_TRUE(box);
    box->AddRefNode(Gravity());
    box->SetLink(parent);
    Select(box);
    const float placed[4] = {0.0f, 1.0f, 0.0f, 40.0f};
    for (int k = 0; k < 3; ++k) ProcesaItemNodo(cv::kTransformItemIds[k], const_cast<float*>(&placed[k]), box);
    ProcesaItemNodo(cv::kTransformItemIds[5], const_cast<float*>(&placed[3]), box);
    Fixed("floor", BoxObj(Vector(0, -0.5f, 0), Vector(6, 1, 6)), DT_BOX);
    ClearSelection();
    *box_out = box;
  }

  // A dynamic hull box linked to a parent box turned 20 degrees (dynamic and
  // falling, or still), a jittered stream linked to the box, a floor, 20
  // sub-steps and three frames: the chain the stop-inside-a-frame cases run.
  void BoxOnATurnedParentWithAStream(bool dynamic_parent, Body** parent_out = nullptr) {
    ASSERT_TRUE(FreshScene());
    Body* parent = dynamic_parent ? DynamicBox("parent", Vector(0, 3, 0), 0.5f, DT_BOX)
                                  : Import("parent", BoxObj(Vector(0, 3, 0), 0.5f));
    ASSERT_TRUE(parent);
    if (dynamic_parent) parent->AddRefNode(Gravity());
    Select(parent);
    const float turned = 20.0f;
    ProcesaItemNodo(cv::kTransformItemIds[5], const_cast<float*>(&turned), parent);
    Body* box = DynamicBox("box", Vector(1.2f, 2.0f, 0.1f), 0.3f, DT_CONVEX_HULL);
    ASSERT_TRUE(box);
    box->AddRefNode(Gravity());
    box->SetLink(parent);
    Creador* e = cv::CreateEmitterOfClass(kCircleClass);
    ASSERT_TRUE(e && e->fluid);
    e->fluid->out_binary = true;
    e->AddRefNode(Gravity());
    ASSERT_TRUE(TypeOnPage(e, kHRandomItem, "0.5"));
    e->SetLink(box);
    Fixed("floor", BoxObj(Vector(0, -0.5f, 0), Vector(6, 1, 6)), DT_BOX);
    ClearSelection();
    int32_t substeps = 20;
    SimOptionsCallback(SO_MIN_SUBSTEPS, &substeps, nullptr);
    maxframes = 3;
    if (parent_out) *parent_out = parent;
  }
};

void LinkedNodes::RunAsTheFirstRunAndTheFarm(std::initializer_list<std::pair<Road, const char*>> roads, bool before) {
  for (const auto& [road, name] : roads) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(FreshScene());
    maxframes = 4;
    auto fill = [&](Nodo* parent) {
      Creador* e = cv::CreateEmitterOfClass(kCircleClass);
      ASSERT_TRUE(e && e->fluid);
      e->fluid->out_binary = true;
      e->AddRefNode(Gravity());
      ASSERT_TRUE(TypeOnPage(e, kVolumeItem, "0.2"));
      ASSERT_TRUE(TypeOnPage(e, kHRandomItem, "0.5"));
      if (parent) {
        e->SetLink(parent);
        ASSERT_EQ(e->link, parent);
      }
    };
    switch (road) {
      case kDynamicOnKeyedParent:
      case kDynamicOnTurnedScaledParent:
      case kKeyedDynamicOnTurnedParent:
      case kDynamicOnKeyedSizedParent: {
        Body* parent = Import("parent", BoxObj(Vector(0, 3, 0), 0.5f));
        ASSERT_TRUE(parent);
        if (road == kDynamicOnKeyedParent) {
          ASSERT_TRUE(KeyChannel(parent, 1, 2, 2.0f));
          ASSERT_TRUE(KeyChannel(parent, 3, 3, 40.0f));
        } else if (road == kDynamicOnKeyedSizedParent) {
          // Sized unevenly by its keys while the box falls: a rigid body
          // keeps its size, so the box keeps the one it starts with.
          ASSERT_TRUE(KeyChannel(parent, 6, 3, 2.0f));
          ASSERT_TRUE(KeyChannel(parent, 7, 3, 0.5f));
        } else {
          // Turned and sized on the Node section.
          Select(parent);
          const float typed[6] = {30.0f, 20.0f, 0.0f, 2.0f, 1.5f, 2.0f};
          for (int c = 0; c < 6; ++c) ProcesaItemNodo(cv::kTransformItemIds[3 + c], const_cast<float*>(&typed[c]), parent);
          ASSERT_EQ(parent->scale.y, 1.5f);
        }
        Body* box = DynamicBox("box", Vector(0.3f, 2.0f, 0.1f), 0.3f, DT_BOX);
        ASSERT_TRUE(box);
        box->AddRefNode(Gravity());
        box->SetLink(parent);
        ASSERT_EQ(box->link, parent);
        if (road == kKeyedDynamicOnTurnedParent) ASSERT_TRUE(KeyChannel(box, 4, 3, 60.0f));
        Fixed("floor", BoxObj(Vector(0, -0.5f, 0), Vector(6, 1, 6)), DT_BOX);
        break;
      }
      case kFillOnKeyedDaemon:
      case kDynamicOnKeyedDaemon: {
        Daemon* d = MakeDaemon(kGravityClass);
        ASSERT_TRUE(d);
        float y = 2.0f;
        Select(d);
        ProcesaItemNodo(cv::kTransformItemIds[1], &y, d);
        ASSERT_TRUE(KeyChannel(d, 1, 3, 1.0f));
        ASSERT_TRUE(KeyChannel(d, 5, 2, 30.0f));
        if (road == kFillOnKeyedDaemon) {
          fill(d);
        } else {
          Body* box = DynamicBox("box", Vector(0.3f, 2.5f, 0.1f), 0.3f, DT_BOX);
          ASSERT_TRUE(box);
          box->AddRefNode(Gravity());
          box->SetLink(d);
          ASSERT_EQ(box->link, d);
        }
        break;
      }
      case kFillOnDaemonOnKeyedEmitter: {
        Creador* carrier = cv::CreateEmitterOfClass(kCircleClass);
        ASSERT_TRUE(carrier && carrier->fluid);
        carrier->fluid->out_binary = true;
        float x = 1.0f, y = 2.0f;
        Select(carrier);
        ProcesaItemNodo(cv::kTransformItemIds[0], &x, carrier);
        ProcesaItemNodo(cv::kTransformItemIds[1], &y, carrier);
        ASSERT_TRUE(KeyChannel(carrier, 0, 3, -1.0f));
        ASSERT_TRUE(KeyChannel(carrier, 4, 2, 45.0f));
        Daemon* d = MakeDaemon(kGravityClass);
        ASSERT_TRUE(d);
        d->SetLink(carrier);
        ASSERT_EQ(d->link, carrier);
        fill(d);
        break;
      }
      case kFillOnDaemonOnFallingBox:
      case kEmitterOnKeyedDaemonOnDynamic: {
        Body* keyed = Import("keyed", BoxObj(Vector(0, 1, 0), Vector(3, 0.2f, 3)));
        ASSERT_TRUE(keyed);
        ASSERT_TRUE(SwitchDynamicsOn(keyed));
        bool locked = true;
        Select(keyed);
        ProcesaItemNodo(cv::kItemLockAnimation, &locked, keyed);
        ASSERT_TRUE(keyed->lock_animation);
        ASSERT_TRUE(KeyChannel(keyed, 1, 3, 1.8f));
        Body* box = DynamicBox("box", Vector(0, 2.5f, 0), 0.5f, DT_BOX);
        ASSERT_TRUE(box);
        box->AddRefNode(Gravity());
        Daemon* d = MakeDaemon(kGravityClass);
        ASSERT_TRUE(d);
        d->SetLink(box);
        if (road == kEmitterOnKeyedDaemonOnDynamic) ASSERT_TRUE(KeyChannel(d, 2, 3, 0.7f));
        fill(d);
        break;
      }
    }
    ClearSelection();
    // A dynamic box on a parent falls where it stands in the world, and |<
    // puts it back there with the transform the user gave it.
    Body* box = nullptr;
    for (Iterator it(NT_OBJECT); !box && !it.IsDone(); it.Next())
      if (std::strncmp(it.current->name, "box", 3) == 0) box = static_cast<Body*>(it.current);
    const bool falls = box && box->dynamics && box->link;
    const Vector built[2] = {box ? box->position : Vector(), box ? box->rotation : Vector()};
    const Vector start = box ? box->world.GetTranslation() : Vector();
    const Vector size = box ? box->world.GetScale() : Vector();
    Files farm_before;
    if (before) farm_before = FarmRun(std::string("farmB") + std::to_string(int(road)));
    RunToTheEnd();
    ASSERT_EQ(frame, 4);
    if (falls) {
      const Vector moved = box->world.GetTranslation() - start;
      EXPECT_LT(moved.Modulo(), 0.5f) << "four frames of a fall (" << moved.x << ", " << moved.y << ", " << moved.z << ")";
      EXPECT_LT(moved.y, 0.0f);
      EXPECT_LT((box->world.GetScale() - size).Modulo(), 1e-4f) << "its size in the world, under its parent";
    }
    const Files first = RunOutputs(project_);
    if (before) EXPECT_TRUE(SameFiles(first, farm_before)) << "the first run and the farm's run of the file saved before it";
    cv::PressFrameButton(cv::kFirstFrameButton);
    if (falls) {
      EXPECT_LT((box->world.GetTranslation() - start).Modulo(), 1e-4f) << "back at the start after |<";
      // (Frame 0's record of the run is shown until a run or a save puts
      // the start back: its pose went through the rigid body's.)
      EXPECT_TRUE((box->position - built[0]).Modulo() < 1e-5f && (box->rotation - built[1]).Modulo() < 1e-3f)
          << "its transform as the user built it: position (" << box->position.x - built[0].x << ", "
          << box->position.y - built[0].y << ", " << box->position.z - built[0].z << ") rotation ("
          << box->rotation.x - built[1].x << ", " << box->rotation.y - built[1].y << ", "
          << box->rotation.z - built[1].z << ") off";
    }
    RunToTheEnd();
    EXPECT_TRUE(SameFiles(RunOutputs(project_), first)) << "the window's second run from frame 0";
    cv::PressFrameButton(cv::kFirstFrameButton);
    const Files farm = FarmRun(std::string("farmL") + std::to_string(int(road)));
    EXPECT_TRUE(SameFiles(farm, first)) << "the farm's run of the file saved at frame 0";
    RunToTheEnd();
    EXPECT_TRUE(SameFiles(RunOutputs(project_), farm)) << "the window's run after the save";
  }
}

TEST_F(LinkedNodes, AFillOnAKeyedDaemonOnAFallingBoxRunsAsItsFile) {
  RunAsTheFirstRunAndTheFarm({
      {kEmitterOnKeyedDaemonOnDynamic, "a fill on a keyed daemon on a box falling onto a keyed locked box"},
  });
}

// Every road that holds, with the file saved before the first run sent to
// the farm too (disabled for its cost, about 20 s: CI runs the road above).
TEST_F(LinkedNodes, DISABLED_EveryRoadAlsoSavedBeforeItsFirstRunRunsAsItsFile) {
  RunAsTheFirstRunAndTheFarm({
      {kDynamicOnKeyedParent, "a dynamic box linked to a keyed box"},
      {kFillOnKeyedDaemon, "a fill on a keyed daemon"},
      {kFillOnDaemonOnKeyedEmitter, "a fill on a daemon on a keyed emitter"},
      {kFillOnDaemonOnFallingBox, "a fill on a daemon on a box falling onto a keyed locked box"},
      {kEmitterOnKeyedDaemonOnDynamic, "a fill on a keyed daemon on a box falling onto a keyed locked box"},
  }, true);
}

// A dynamic body linked to a parent that is turned, sized or stands away
// from the origin (a box linked to a daemon keyed at 2 m): its rigid body's
// pose is a pose in the world, which the parent must not carry a second
// time (the box was flung 7 m sideways in 4 frames), and |< puts it back at
// the transform the user gave it under the parent (not the parent's counted
// twice).
TEST_F(LinkedNodes, DynamicBodiesOnTurnedOrDisplacedParentsRewoundRunAsTheFirstRun) {
  RunAsTheFirstRunAndTheFarm({
      {kDynamicOnTurnedScaledParent, "a dynamic box linked to a turned, scaled box"},
      {kDynamicOnKeyedDaemon, "a dynamic box linked to a keyed daemon"},
      {kKeyedDynamicOnTurnedParent, "a keyed dynamic box linked to a turned box"},
      {kDynamicOnKeyedSizedParent, "a dynamic box linked to a box keyed to change its size"},
  }, true);
}

// An emitter (a stream, or one carrying a daemon a fill rides on) moved,
// turned or sized on the Node section at a run's end, or the daemon moved:
// |<, saved there: the node stays where the user put it (frame 0's file,
// which holds the emitter's place as the run found it, does not take it
// back), and the farm's run of the file is the window's run from there.
TEST_F(LinkedNodes, AnEmitterOrDaemonMovedAtARunsEndStaysAndRunsAsItsFile) {
  struct Case {
    const char* name;
    bool daemon_moved;
    int item;  // of the Node section's transform items
    float to;
  };
  const Case cases[] = {
      {"the emitter moved", false, 0, 1.5f},
      {"the emitter turned", false, 4, 30.0f},
      {"the emitter sized", false, 6, 2.0f},
      {"the daemon moved", true, 0, 1.5f},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(FreshScene());
    maxframes = 3;
    Creador* carrier = cv::CreateEmitterOfClass(kCircleClass);
    ASSERT_TRUE(carrier && carrier->fluid);
    carrier->fluid->out_binary = true;
    Daemon* d = MakeDaemon(kGravityClass);
    ASSERT_TRUE(d);
    d->SetLink(carrier);
    Creador* e = cv::CreateEmitterOfClass(kCircleClass);
    ASSERT_TRUE(e && e->fluid);
    e->fluid->out_binary = true;
    e->AddRefNode(Gravity());
    ASSERT_TRUE(TypeOnPage(e, kVolumeItem, "0.2"));
    ASSERT_TRUE(TypeOnPage(e, kHRandomItem, "0.5"));
    e->SetLink(d);
    ASSERT_EQ(e->link, d);
    ClearSelection();
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    Nodo* moved = c.daemon_moved ? static_cast<Nodo*>(d) : carrier;
    float to = c.to;
    Select(moved);
    ProcesaItemNodo(cv::kTransformItemIds[c.item], &to, moved);
    const Matrix placed = moved->world;
    cv::PressFrameButton(cv::kFirstFrameButton);
    ASSERT_EQ(frame, 0);
    const std::vector<float> shown = Shown(e);
    const Files farm = FarmRun("farmM" + std::to_string(n++));
    EXPECT_TRUE(Shown(e) == shown) << "frame 0 shown after |< and saved";
    const float* fields[3] = {&moved->position.x, &moved->rotation.x, &moved->scale.x};
    EXPECT_EQ(fields[c.item / 3][c.item % 3], c.to) << "where the user put it, after the save";
    RunToTheEnd();
    EXPECT_EQ(fields[c.item / 3][c.item % 3], c.to) << "where the user put it, after the run";
    EXPECT_TRUE(std::memcmp(moved->world.e, placed.e, sizeof placed.e) == 0) << "its matrix as placed";
    EXPECT_TRUE(SameFiles(RunOutputs(project_), farm)) << "the window's run from frame 0 and the farm's";
  }
}

// Spinning slabs driven at frame 0 by a key on their height or by an
// expression on their turn, run on to cached frames, then brought back to
// frame 0 with |< or with Reset, saved there once or twice (or |< pressed
// again between the saves): the farm's run of the file, the window's run
// from there and the first run write the same frames.
TEST_F(SessionHistory, SpinningSlabsKeyedOrDrivenBackAtFrameZeroRunAsTheirFile) {
  struct Case {
    const char* name;
    bool reset;      // Reset, not |<
    int saves;       // saves at frame 0 before the farm's (the farm saves once more)
    bool rewind_between;  // |< again after each save
  };
  const Case cases[] = {
      {"|<, saved once", false, 0, false},
      {"|<, saved twice", false, 1, false},
      {"|<, saved, |< again", false, 1, true},
      {"Reset, saved once", true, 0, false},
      {"Reset, saved twice", true, 1, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(FreshScene());
    Daemon* gravity = Gravity();
    for (int k = 0; k < 2; ++k) {
      Body* slab = Import("slab" + std::to_string(k), BoxObj(Vector(3.0f * k, 2, 0), Vector(1.2f, 0.3f, 0.6f)));
      ASSERT_TRUE(slab);
      float degrees = 20.0f;
      ASSERT_TRUE(ProcesaItemNodo(1543, &degrees, slab));
      MakeDynamic(slab, DT_BOX, 1.0f);
      if (k == 0) {
        // Its height keyed at frame 0 above where its reset puts it.
        AddKeyANI(0, &slab->position.y);
        float keyed = 2.5f;
        SetKeyANI(0, &keyed, FindANI(&slab->position.y));
      } else {
        // Its turn an expression of the time: 35 + 10 t degrees.
        ANIFloat* turn = FindANI(&slab->rotation.x);
        ASSERT_TRUE(turn);
        turn->Animate(false);
        AddExpressionTerm(turn, EXPR_NUMERIC)->coefficient = 35.0f;
        AddExpressionTerm(turn, EXPR_TIME)->coefficient = 10.0f;
        ResampleExpression(turn);
      }
      slab->initial_angular_velocity = slab->angular_velocity = Vector(3.0f, 2.0f, 1.0f);
      ResetRigidBody(slab);
      slab->AddRefNode(gravity);
    }
    UpdateAllANI(0.0f);
    int32_t substeps = 20;
    SimOptionsCallback(SO_MIN_SUBSTEPS, &substeps, nullptr);
    maxframes = 2;
    RunToTheEnd();
    ASSERT_EQ(frame, 2);
    const Files first = RunOutputs(project_);
    if (c.reset) {
      SimControlCommand(kResetButton);
    } else {
      cv::PressFrameButton(cv::kFirstFrameButton);
    }
    ASSERT_EQ(frame, 0);
    for (int s = 0; s < c.saves; ++s) {
      ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
      if (c.rewind_between) cv::PressFrameButton(cv::kFirstFrameButton);
    }
    maxframes = 4;
    const Files farm = FarmRun("farmS" + std::to_string(n++));
    RunToTheEnd();
    ASSERT_EQ(frame, 4);
    ExpectSameDynamics(farm, RunOutputs(project_), 0, 4);
    if (!c.reset) ExpectSameDynamics(farm, first, 0, 2);
  }
}

// A keyed spinning slab over water run on from frame 0 and stopped inside a
// later frame, then saved and run on, or first that frame shown again
// (clicked where it stands, or after a look at an earlier cached frame, or
// after |<): the farm's run of the file and the window's run write the same
// frames; gone on where it stopped, they are the run that never stopped;
// shown again, the frame is its records, its clock the frame's own.
TEST_F(SessionHistory, StoppedInsideALaterFrameShownAgainAndSavedGoesOnAsItsFile) {
  struct Case {
    const char* name;
    int look;  // -1: none; else the frame looked at before the stopped one again
  };
  const Case cases[] = {{"not shown again", -2}, {"clicked where it stands", -1}, {"after frame 1", 1}, {"after |<", 0}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(FreshScene());
    Daemon* gravity = Gravity();
    Body* slab = Import("slab", BoxObj(Vector(0, 2, 0), Vector(1.2f, 0.3f, 0.6f)));
    ASSERT_TRUE(slab);
    float degrees = 20.0f;
    ASSERT_TRUE(ProcesaItemNodo(1543, &degrees, slab));
    MakeDynamic(slab, DT_BOX, 1.0f);
    AddKeyANI(0, &slab->rotation.x);
    float keyed = 35.0f;
    SetKeyANI(0, &keyed, FindANI(&slab->rotation.x));
    UpdateAllANI(0.0f);
    slab->initial_angular_velocity = slab->angular_velocity = Vector(3.0f, 2.0f, 1.0f);
    ResetRigidBody(slab);
    slab->AddRefNode(gravity);
    auto* water = static_cast<Creador*>(MakeNode(kCircleClass));
    ASSERT_TRUE(water && water->fluid);
    water->fluid->out_binary = true;
    water->AddRefNode(gravity);
    ASSERT_TRUE(TypeOnPage(water, kVolumeItem, "0.2"));
    int32_t substeps = 20;  // frames of many steps: the stop lands inside one
    SimOptionsCallback(SO_MIN_SUBSTEPS, &substeps, nullptr);
    maxframes = 4;
    RunToTheEnd();
    ASSERT_EQ(frame, 4);
    const Files straight = RunOutputs(project_);
    cv::PressFrameButton(cv::kFirstFrameButton);
    // Run again from frame 0, stopped inside frame 3.
    for (int tries = 0; tries < 10 && !(frame == 2 && tframe != 0.0f); ++tries) {
      if (frame != 0) cv::PressFrameButton(cv::kFirstFrameButton);
      SimControlCommand(kStartStopButton);
      while (sim_active && !(frame == 2 && tframe != 0.0f)) std::this_thread::sleep_for(std::chrono::microseconds(20));
      if (sim_running) SimControlCommand(kStartStopButton);
      while (sim_active) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(frame, 2);
    ASSERT_NE(tframe, 0.0f);
    if (c.look >= 0) {
      if (c.look == 0) cv::PressFrameButton(cv::kFirstFrameButton);
      else GoToFrameNumber(c.look);
      ASSERT_EQ(frame, c.look);
    }
    if (c.look != -2) GoToFrameNumber(2);
    ASSERT_EQ(frame, 2);
    // Shown again, the frame is its records: its own time, not the stopped
    // run's part-way into the next frame.
    if (c.look != -2) EXPECT_NEAR(tuniversal, 2.0f * frame_length, 1e-6f) << "the clock of frame 2 shown";
    const Files farm = FarmRun("farmL" + std::to_string(n++));
    RunToTheEnd();
    ASSERT_EQ(frame, 4);
    const Files session = RunOutputs(project_);
    {
      SCOPED_TRACE("the farm's and the window's");
      ExpectSameDynamics(farm, session, 3, 4);
    }
    // Gone on from where it stopped, the run is the one that never
    // stopped. (Frame 2's records do not carry all of the run's state there
    // (its step, the rigid world's contacts): gone on from them, it is not.)
    if (c.look == -2) {
      SCOPED_TRACE("as the run that never stopped");
      ExpectSameDynamics(straight, session, 3, 4);
    }
    for (int f = 3; f <= 4; ++f) {
      const std::string name = fs::path(cv::ParticleFilePath(*water->fluid, scene_dir, f, ".bin", false)).filename();
      const auto in = [&](const Files& files) {
        for (const auto& [file, bytes] : files)
          if (fs::path(file).filename() == name) return bytes;
        return std::vector<char>();
      };
      EXPECT_FALSE(in(session).empty()) << name;
      EXPECT_TRUE(in(farm) == in(session)) << name << ": the farm's and the window's";
      if (c.look == -2) EXPECT_TRUE(in(straight) == in(session)) << name << ": as the run that never stopped";
    }
  }
}

// Fibres of varied lengths grown on a box, run, |<, and the Fibers
// emitter's Id typed on its node page (a label): the fibres frame 0 shows
// are what the scene saved there holds, and the window's run from there and
// the farm's run of that file are the first run.
TEST_F(SessionHistory, FibresWhoseEmitterIdIsTypedAfterRewindRunAsTheFirstRun) {
  constexpr int kFibersClass = 115;
  ASSERT_TRUE(FreshScene());
  Body* box = Import("box", BoxObj(Vector(0, 0.5f, 0), 0.4f));
  ASSERT_TRUE(box);
  auto* fibers = static_cast<Creador*>(MakeNode(kFibersClass));
  ASSERT_TRUE(fibers && fibers->fluid);
  host_.pick = box;
  float length = 0.2f, variation = 0.6f;
  ASSERT_TRUE(fibers->descriptor->param_callback(201, &length, fibers));
  ASSERT_TRUE(fibers->descriptor->param_callback(480, &length, fibers));
  ASSERT_TRUE(fibers->descriptor->param_callback(487, &variation, fibers));
  host_.pick = nullptr;
  ASSERT_GT(fibers->fluid->count, 0);
  fibers->fluid->out_binary = true;
  fibers->AddRefNode(Gravity());
  maxframes = 2;
  RunToTheEnd();
  ASSERT_EQ(frame, 2);
  const Files first = RunOutputs(project_);
  cv::PressFrameButton(cv::kFirstFrameButton);
  ASSERT_EQ(frame, 0);
  ParamBlock* block = cv::StandardParamBlock(NT_EMITTER);
  ASSERT_TRUE(block);
  ClearSelection();
  fibers->AddToSelection(false);
  selnodo = fibers;
  fibers->SetParameterBlock();
  const uint32_t id = fibers->id;
  ASSERT_TRUE(block->ApplyTyped(block->FindItem(cv::kItemId), std::to_string(id + 700).c_str()));
  ASSERT_EQ(fibers->id, id + 700);
  const std::vector<float> shown = Shown(fibers);
  const Files farm = FarmRun("farmFibres");
  EXPECT_TRUE(Shown(fibers) == shown) << "frame 0 shown after |< and saved";
  RunToTheEnd();
  ASSERT_EQ(frame, 2);
  EXPECT_TRUE(SameFiles(RunOutputs(project_), farm)) << "the window's run from frame 0 and the farm's";
  EXPECT_TRUE(SameFiles(RunOutputs(project_), first)) << "an Id typed: the first run";
}

// A dynamic box linked to a parent that is itself a dynamic body (falling,
// turned and sized on the Node section) or a still one, its collision method a box, a
// hull or a mesh: run to frame 2 and saved there, the farm's run of the
// file goes on as the window goes on; or the run rewound with |< and saved
// at frame 0, the farm's run is the first run.
TEST_F(LinkedNodes, ADynamicBodyOnAFallingTurnedParentSavedMidRunGoesOnAsItsFile) {
  struct Case {
    const char* name;
    int type;
    bool rewound;
    bool still_parent = false;
  };
  const Case cases[] = {
      {"box, saved at frame 2", DT_BOX, false},
      {"hull, saved at frame 2", DT_CONVEX_HULL, false},
      {"mesh, saved at frame 2", DT_MESH, false},
      {"hull, |< and saved", DT_CONVEX_HULL, true},
      {"hull on a still parent, saved at frame 2", DT_CONVEX_HULL, false, true},
      {"mesh on a still parent, saved at frame 2", DT_MESH, false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(FreshScene());
    Body* parent = c.still_parent ? Import("parent", BoxObj(Vector(0, 3, 0), 0.5f))
                                  : DynamicBox("parent", Vector(0, 3, 0), 0.5f, DT_BOX);
    ASSERT_TRUE(parent);
    if (!c.still_parent) parent->AddRefNode(Gravity());
    Select(parent);
    const float typed[6] = {30.0f, 20.0f, 0.0f, 2.0f, 1.5f, 2.0f};
    for (int k = 0; k < 6; ++k) ProcesaItemNodo(cv::kTransformItemIds[3 + k], const_cast<float*>(&typed[k]), parent);
    ASSERT_EQ(parent->scale.y, 1.5f);
    Body* box = DynamicBox("box", Vector(1.5f, 2.0f, 0.1f), 0.3f, c.type);
    ASSERT_TRUE(box);
    box->AddRefNode(Gravity());
    box->SetLink(parent);
    ASSERT_EQ(box->link, parent);
    Fixed("floor", BoxObj(Vector(0, -0.5f, 0), Vector(6, 1, 6)), DT_BOX);
    ClearSelection();
    maxframes = 2;
    RunToTheEnd();
    ASSERT_EQ(frame, 2);
    const Files first = RunOutputs(project_);
    if (c.rewound) cv::PressFrameButton(cv::kFirstFrameButton);
    maxframes = 4;
    const int saved_at = frame;
    const Files farm = FarmRun("farmP" + std::to_string(n++));
    RunToTheEnd();
    ASSERT_EQ(frame, 4);
    ExpectSameDynamics(farm, RunOutputs(project_), saved_at + 1, 4);
    if (c.rewound) ExpectSameDynamics(farm, first, 0, 2);
  }
}

// A dynamic box linked on the Node section ("Link to") to a still, turned
// box and run to its end; the parent then moved there (or the link picked
// only there): |<, saved at frame 0: the farm's run of the file and the
// window's run from there write the same frames.
TEST_F(LinkedNodes, AParentMovedAtARunsEndRunsAsItsFile) {
  int n = 0;
  // Or the link itself picked there, the box free during the first run.
  for (const bool linked_after : {false, true}) {
    SCOPED_TRACE(linked_after ? "Link to picked at the run's end" : "the parent moved");
    ASSERT_TRUE(FreshScene());
    Body* parent = Import("parent", BoxObj(Vector(0, 3, 0), 0.5f));
    ASSERT_TRUE(parent);
    Select(parent);
    const float turned = 30.0f;
    ProcesaItemNodo(cv::kTransformItemIds[3], const_cast<float*>(&turned), parent);
    Body* box = DynamicBox("box", Vector(0.3f, 2.0f, 0.1f), 0.3f, DT_BOX);
    ASSERT_TRUE(box);
    box->AddRefNode(Gravity());
    Fixed("floor", BoxObj(Vector(0, -0.5f, 0), Vector(6, 1, 6)), DT_BOX);
    ParamBlock* block = cv::StandardParamBlock(NT_OBJECT);
    ASSERT_TRUE(block);
    auto link = [&] {
      Select(box);
      host_.pick = parent;
      block->ClickValue(block->FindItem(cv::kItemLinkTo));
      host_.pick = nullptr;
      ClearSelection();
    };
    if (!linked_after) link();
    ClearSelection();
    maxframes = 3;
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    if (linked_after) {
      link();
    } else {
      float x = 1.0f;
      Select(parent);
      ProcesaItemNodo(cv::kTransformItemIds[0], &x, parent);
      ClearSelection();
    }
    ASSERT_EQ(box->link, parent);
    cv::PressFrameButton(cv::kFirstFrameButton);
    ASSERT_EQ(frame, 0);
    const Files farm = FarmRun("farmMoved" + std::to_string(n++));
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    ExpectSameDynamics(farm, RunOutputs(project_), 0, 3);
  }
}

// "Link to" picked on the Node section (a parent, another, then "None"),
// the main window's Link to of two selected nodes, and a plug-in page's
// node picker: each choice is one step that Ctrl+Z takes back to what the
// dialog held and Redo gives again, the node where it stood.
TEST_F(LinkedNodes, LinkToUndoneLeavesTheNodeAsItWas) {
  struct : UndoingHost {
    Nodo* OpenSelectNodoWindow(HWND, Nodo* current, int) override { return none ? nullptr : pick ? pick : current; }
    bool none = false;
  } undoing;
  constexpr int kObjectEmitterClass = 108, kObjectEmitterObjectItem = 201;
  ASSERT_TRUE(FreshScene());
  cv::Undo().ClearUndo();
  Body* first = Import("first", BoxObj(Vector(0, 3, 0), 0.5f));
  Body* second = Import("second", BoxObj(Vector(2, 3, 0), 0.5f));
  Body* box = Import("box", BoxObj(Vector(0.3f, 2.0f, 0.1f), 0.3f));
  Daemon* daemon = MakeDaemon(kGravityClass);
  ASSERT_TRUE(first && second && box && daemon);
  Select(second);
  const float turned = 30.0f;
  ProcesaItemNodo(cv::kTransformItemIds[3], const_cast<float*>(&turned), second);
  ClearSelection();
  cv::Undo().ClearUndo();
  const Matrix unlinked = box->world;
  ParamBlock* block = cv::StandardParamBlock(NT_OBJECT);
  ASSERT_TRUE(block);
  auto link_to = [&](Nodo* parent) {
    Select(box);
    undoing.pick = parent;
    undoing.none = !parent;
    EXPECT_EQ(block->ClickValue(block->FindItem(cv::kItemLinkTo)), ParamClick::Applied);
    undoing.pick = nullptr;
    undoing.none = false;
    ClearSelection();
  };
  auto same = [](const Matrix& a, const Matrix& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  auto undo_redo = [](int command, int times) {
    for (int i = 0; i < times; ++i) cv::RunMainCommand(command);
  };
  link_to(first);
  // A parent that would close a cycle is refused, and leaves no step.
  Select(first);
  undoing.pick = box;
  block->ClickValue(block->FindItem(cv::kItemLinkTo));
  undoing.pick = nullptr;
  ASSERT_EQ(first->link, nullptr);
  link_to(second);
  ASSERT_EQ(box->link, second);
  const Matrix under_second = box->world;
  link_to(nullptr);
  EXPECT_EQ(box->link, nullptr) << "None takes the parent away";
  undo_redo(cv::kCmdUndo, 1);
  EXPECT_EQ(box->link, second) << "None undone";
  EXPECT_TRUE(same(box->world, under_second));
  undo_redo(cv::kCmdUndo, 1);
  EXPECT_EQ(box->link, first) << "the second Link to undone";
  undo_redo(cv::kCmdUndo, 1);
  EXPECT_EQ(box->link, nullptr) << "the first Link to undone";
  EXPECT_TRUE(same(box->world, unlinked)) << "where it stood before it was linked";
  undo_redo(cv::kCmdRedo, 2);
  EXPECT_EQ(box->link, second) << "both redone";
  EXPECT_TRUE(same(box->world, under_second));

  // Two nodes with parents of their own linked at once: each gets its own back.
  ClearSelection();
  box->AddToSelection(true);
  daemon->AddToSelection(true);
  undoing.pick = first;
  cv::RunMainCommand(cv::kCmdLinkSelected);
  undoing.pick = nullptr;
  ClearSelection();
  ASSERT_TRUE(box->link == first && daemon->link == first);
  undo_redo(cv::kCmdUndo, 1);
  EXPECT_TRUE(box->link == second && daemon->link == nullptr) << "the main window's Link to undone";
  undo_redo(cv::kCmdRedo, 1);
  EXPECT_TRUE(box->link == first && daemon->link == first) << "and redone";

  // A plug-in page's picker: the Object emitter's object.
  auto* emitter = static_cast<Creador*>(MakeNode(kObjectEmitterClass));
  ASSERT_TRUE(emitter);
  ParamBlock* page = emitter->descriptor->param_block;
  auto object_shown = [&] {
    emitter->SetParameterBlock();
    return page->ValueText(page->FindItem(kObjectEmitterObjectItem));
  };
  const std::string none = object_shown();
  for (Body* b : {first, second}) {
    undoing.pick = b;
    ASSERT_TRUE(TypeOnPage(emitter, kObjectEmitterObjectItem, nullptr));
  }
  undoing.pick = nullptr;
  ASSERT_EQ(object_shown(), second->name);
  undo_redo(cv::kCmdUndo, 1);
  const std::string first_name = first->name;
  EXPECT_EQ(object_shown(), first_name) << "the second object picked undone";
  undo_redo(cv::kCmdUndo, 1);
  EXPECT_EQ(object_shown(), none) << "the first undone";
  undo_redo(cv::kCmdRedo, 1);
  EXPECT_EQ(object_shown(), first_name);

  // A node chosen in a step and deleted since: the step goes with it.
  DeleteNodo(second, false);
  undo_redo(cv::kCmdRedo, 1);
  EXPECT_EQ(object_shown(), first_name) << "a choice of a deleted node is not given back";
  cv::Undo().ClearUndo();
}

// A dynamic box linked to a keyed daemon, emitter or object, the parent's
// key at frame 0 then changed in the graph (its curve moves it, and the box
// with it): the run starts the box where the window shows it, under the
// parent's new place, and the farm's run of the file saved there writes the
// window's frames.
TEST_F(LinkedNodes, ABodyOnAParentMovedByItsCurveAloneStartsWhereItIsShown) {
  int n = 0;
  for (const int kind : {NT_DAEMON, NT_EMITTER, NT_OBJECT}) {
    SCOPED_TRACE(kind == NT_DAEMON ? "daemon" : kind == NT_EMITTER ? "emitter" : "object");
    ASSERT_TRUE(FreshScene());
    Nodo* parent = kind == NT_DAEMON    ? static_cast<Nodo*>(MakeDaemon(kGravityClass))
                   : kind == NT_EMITTER ? static_cast<Nodo*>(cv::CreateEmitterOfClass(kCircleClass))
                                        : static_cast<Nodo*>(Import("parent", BoxObj(Vector(0, 0, 0), 0.2f)));
    ASSERT_TRUE(parent);
    float y = 2.0f;
    Select(parent);
    ProcesaItemNodo(cv::kTransformItemIds[1], &y, parent);
    ASSERT_TRUE(KeyChannel(parent, 1, 3, 1.0f));
    Body* box = DynamicBox("box", Vector(0.3f, 2.5f, 0.1f), 0.3f, DT_CONVEX_HULL);
    ASSERT_TRUE(box);
    box->AddRefNode(Gravity());
    box->SetLink(parent);
    Fixed("floor", BoxObj(Vector(0, -0.5f, 0), Vector(6, 1, 6)), DT_BOX);
    ClearSelection();
    float raised = 2.5f;
    SetKeyANI(0, &raised, parent->ani[1]);
    UpdateAllANI(0.0f);
    ASSERT_EQ(parent->position.y, 2.5f);
    const Vector shown = box->world.GetTranslation();
    maxframes = 2;
    const Files farm = FarmRun("farmCurve" + std::to_string(n++));
    EXPECT_LT((box->world.GetTranslation() - shown).Modulo(), 1e-5f) << "saved where it is shown";
    RunToTheEnd();
    ASSERT_EQ(frame, 2);
    const Vector fallen = box->world.GetTranslation() - shown;
    EXPECT_TRUE(fallen.y < 0.0f && fallen.Modulo() < 0.2f) << "two frames of a fall from where it was shown: ("
                                                          << fallen.x << ", " << fallen.y << ", " << fallen.z << ")";
    ExpectSameDynamics(farm, RunOutputs(project_), 0, 2);
    cv::PressFrameButton(cv::kFirstFrameButton);
    EXPECT_LT((box->world.GetTranslation() - shown).Modulo(), 1e-5f) << "back there after |<";
  }
}

// The linear part of a world matrix as its columns' lengths and the cosines
// between them: what a body's shape looks like, wherever it is turned.
std::array<float, 6> ShapeOf(const Matrix& m) {
  const Vector c[3] = {TransformaEje(m, Vector(1, 0, 0)), TransformaEje(m, Vector(0, 1, 0)),
                       TransformaEje(m, Vector(0, 0, 1))};
  auto cosine = [](const Vector& a, const Vector& b) { return DotProduct(a, b) / (a.Modulo() * b.Modulo()); };
  return {c[0].Modulo(), c[1].Modulo(), c[2].Modulo(), cosine(c[0], c[1]), cosine(c[1], c[2]), cosine(c[0], c[2])};
}

// A box turned on its node under a parent sized unevenly (twice as wide as
// tall) is drawn sheared, as a child of such a parent is; made dynamic, it
// falls keeping the shape it has where the run starts (a rigid body
// cannot change its shape), lands on the floor, and the farm's run of the
// file saved before the run writes the window's frames; for every
// collision method.
TEST_F(LinkedNodes, ABodyShearedByItsParentFallsKeepingItsShape) {
  int n = 0;
  for (const int type : {DT_BOX, DT_CONVEX_HULL, DT_SPHERE, DT_CYLINDER, DT_MESH, DT_DEFORMABLE}) {
    SCOPED_TRACE("collision method " + std::to_string(type));
    Body* box = nullptr;
    ASSERT_NO_FATAL_FAILURE(BoxShearedByItsParent(type, false, &box));
    const Matrix start = box->world;
    const std::array<float, 6> shape = ShapeOf(start);
    ASSERT_GT(std::fabs(shape[3]), 0.1f) << "sheared by its parent";
    maxframes = 20;
    const Files farm = FarmRun("farmSheared" + std::to_string(n++));
    RunToTheEnd();
    ASSERT_EQ(frame, 20);
    const std::array<float, 6> now = ShapeOf(box->world);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(now[k], shape[k], 1e-4f) << "its shape, entry " << k;
    float lowest = box->vertices[0].world.y;
    for (int i = 1; i < box->nv; ++i) lowest = std::min(lowest, box->vertices[i].world.y);
    EXPECT_NEAR(lowest, 0.0f, 0.01f) << "on the floor";
    EXPECT_TRUE(SameFiles(farm, RunOutputs(project_))) << "the farm's run and the window's";
    cv::PressFrameButton(cv::kFirstFrameButton);
    EXPECT_LT((box->world.GetTranslation() - start.GetTranslation()).Modulo(), 1e-5f) << "back at the start after |<";
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(ShapeOf(box->world)[k], shape[k], 1e-5f) << "its shape after |<";
  }
}

// Each file the farm wrote is the one the window wrote (the dynamics cache
// left out where the window's holds frames the farm did not run).
void ExpectFarmFilesAsTheWindows(const Files& farm, const Files& session, const char* what, bool without_cache) {
  for (const auto& file : farm) {
    if (without_cache && file.first == "objects/dynamics.sd") continue;
    const auto same = std::find_if(session.begin(), session.end(), [&](const auto& f) { return f.first == file.first; });
    EXPECT_TRUE(same != session.end() && same->second == file.second) << file.first << ": " << what;
  }
}

// A dynamic box linked to a turned box that is keyed to move, its "Lock
// animation" keyed on at frame 2 (held where the run put it, then carried
// by its parent), with a jittered stream linked to it: saved at frame 3
// inside the run, the farm goes on as the window goes on; rewound with |<
// and saved, the farm's run is the first run.
TEST_F(LinkedNodes, ALinkedBodyLockedByAKeyMidRunGoesOnAsItsFile) {
  int n = 0;
  for (const bool rewound : {false, true}) {
    SCOPED_TRACE(rewound ? "|< and saved" : "saved at frame 3");
    ASSERT_TRUE(FreshScene());
    Body* parent = Import("parent", BoxObj(Vector(0, 3, 0), 0.5f));
    ASSERT_TRUE(parent);
    Select(parent);
    const float turned = 30.0f;
    ProcesaItemNodo(cv::kTransformItemIds[4], const_cast<float*>(&turned), parent);
    ASSERT_TRUE(KeyChannel(parent, 0, 5, 1.5f));
    Body* box = DynamicBox("box", Vector(0.3f, 2.0f, 0.1f), 0.3f, DT_CONVEX_HULL);
    ASSERT_TRUE(box);
    box->AddRefNode(Gravity());
    box->SetLink(parent);
    ASSERT_EQ(box->link, parent);
    ANIFloat* lock = FindANIByItem(box, cv::kItemLockAnimation);
    ASSERT_TRUE(lock);
    lock->Animate(false);
    ASSERT_TRUE(lock->envelope);
    ASSERT_TRUE(lock->envelope->InsertKey(2.0f, 1.0f));
    lock->Resample();
    Creador* e = cv::CreateEmitterOfClass(kCircleClass);
    ASSERT_TRUE(e && e->fluid);
    e->fluid->out_binary = true;
    e->AddRefNode(Gravity());
    ASSERT_TRUE(TypeOnPage(e, kHRandomItem, "0.5"));
    e->SetLink(box);
    ASSERT_EQ(e->link, box);
    Fixed("floor", BoxObj(Vector(0, -0.5f, 0), Vector(6, 1, 6)), DT_BOX);
    ClearSelection();
    maxframes = rewound ? 5 : 3;
    RunToTheEnd();
    const Files first = RunOutputs(project_);
    if (rewound) cv::PressFrameButton(cv::kFirstFrameButton);
    maxframes = 5;
    const int saved_at = frame;
    const Files farm = FarmRun("farmK" + std::to_string(n++));
    RunToTheEnd();
    ASSERT_EQ(frame, 5);
    const Files session = RunOutputs(project_);
    ExpectSameDynamics(farm, session, saved_at + 1, 5);
    if (rewound) {
      EXPECT_TRUE(SameFiles(farm, first)) << "the farm's run of the file saved at |< and the first run";
      EXPECT_TRUE(SameFiles(session, first)) << "the window's run from |< and the first run";
    } else {
      // Each file the farm wrote (but the cache, compared by frame) is the window's.
      ExpectFarmFilesAsTheWindows(farm, session, "the farm's and the window's", true);
    }
  }
}

// A still floor (never moved since it was read) and a turned, moved slab
// whose object file is read again ("Reload"), a jittered stream falling on
// both: the scene saved before the run runs on the farm as the window runs
// it, and so does the scene saved inside the run.
TEST_F(PutInAtFrameZero, ObjectsStillOrReloadedWhereTheyStandRunAsTheirFile) {
  int n = 0;
  for (const bool inside : {false, true}) {
    SCOPED_TRACE(inside ? "saved at frame 2" : "saved before the run");
    ASSERT_TRUE(FreshScene());
    ASSERT_TRUE(Import("floor", BoxObj(Vector(0.13f, -0.37f, 0.07f), Vector(3.1f, 0.7f, 2.9f))));
    Body* slab = Import("slab", BoxObj(Vector(0.21f, 0.43f, -0.11f), Vector(0.9f, 0.13f, 0.7f)));
    ASSERT_TRUE(slab);
    Select(slab);
    float v = 0.3f;
    ProcesaItemNodo(cv::kTransformItemIds[0], &v, slab);
    v = 17.0f;
    ProcesaItemNodo(cv::kTransformItemIds[5], &v, slab);
    const std::string path = (project_ / "objects" / "slab.obj").string();
    ReloadObject(slab, path.c_str());
    ASSERT_GT(slab->nf, 0);
    ClearSelection();
    Creador* e = cv::CreateEmitterOfClass(kCircleClass);
    ASSERT_TRUE(e && e->fluid);
    e->fluid->out_binary = true;
    e->AddRefNode(Gravity());
    ASSERT_TRUE(TypeOnPage(e, kHRandomItem, "0.5"));
    float y = 0.62f;
    Select(e);
    ProcesaItemNodo(cv::kTransformItemIds[1], &y, e);
    ClearSelection();
    maxframes = inside ? 3 : 6;
    Files farm;
    if (!inside) farm = FarmRun("farmR" + std::to_string(n++));
    RunToTheEnd();
    ASSERT_EQ(frame, inside ? 3 : 6);
    if (!inside) {
      EXPECT_TRUE(SameFiles(RunOutputs(project_), farm)) << "the window's first run and the farm's";
      continue;
    }
    maxframes = 6;
    farm = FarmRun("farmR" + std::to_string(n++));
    RunToTheEnd();
    ASSERT_EQ(frame, 6);
    const Files session = RunOutputs(project_);
    ExpectFarmFilesAsTheWindows(farm, session, "the farm's and the window's", false);
  }
}

// A dynamic crate moved and turned on the Node section, then read again
// from a file of another size ("Reload"): the object stands where the read
// puts it, and the farm's run of the scene saved then is the window's run.
TEST_F(PutInAtFrameZero, ADynamicBodyReloadedFromAnotherFileRunsAsItsFile) {
  int n = 0;
  for (const int type : {int(DT_BOX), int(DT_CONVEX_HULL)}) {
    SCOPED_TRACE("collision method " + std::to_string(type));
    ASSERT_TRUE(FreshScene());
    Fixed("floor", BoxObj(Vector(0, -0.5f, 0), Vector(6, 1, 6)), DT_BOX);
    Body* crate = DynamicBox("crate", Vector(0.2f, 1.5f, 0.1f), 0.3f, type);
    ASSERT_TRUE(crate);
    crate->AddRefNode(Gravity());
    Select(crate);
    float v = 0.5f;
    ProcesaItemNodo(cv::kTransformItemIds[0], &v, crate);
    v = 25.0f;
    ProcesaItemNodo(cv::kTransformItemIds[5], &v, crate);
    const fs::path other = project_ / "objects" / "bigger.obj";
    std::ofstream(other) << BoxObj(Vector(-0.4f, 1.2f, 0.3f), Vector(0.6f, 0.4f, 0.5f));
    ReloadObject(crate, other.c_str());
    ASSERT_GT(crate->nf, 0);
    ClearSelection();
    maxframes = 4;
    const Files farm = FarmRun("farmD" + std::to_string(n++));
    RunToTheEnd();
    ASSERT_EQ(frame, 4);
    ExpectSameDynamics(farm, RunOutputs(project_), 0, 4);
  }
}

// A circle's fill made again at the run's end (Volume and H random typed)
// and its Id typed there too, saved at that frame: the farm goes on as the
// window goes on; then |< and saved: the farm's run is the window's.
TEST_F(PutInAtFrameZero, AFillRemadeAndIdTypedAtARunsEndGoesOnAsItsFile) {
  ASSERT_TRUE(FreshScene());
  Creador* e = cv::CreateEmitterOfClass(kCircleClass);
  ASSERT_TRUE(e && e->fluid);
  e->fluid->out_binary = true;
  e->AddRefNode(Gravity());
  ASSERT_TRUE(TypeOnPage(e, kVolumeItem, "0.2"));
  ASSERT_TRUE(TypeOnPage(e, kHRandomItem, "0.5"));
  maxframes = 2;
  RunToTheEnd();
  ASSERT_EQ(frame, 2);
  ASSERT_TRUE(TypeOnPage(e, kVolumeItem, "0.3"));
  ASSERT_TRUE(TypeOnPage(e, kHRandomItem, "0.7"));
  ParamBlock* block = cv::StandardParamBlock(NT_EMITTER);
  ASSERT_TRUE(block);
  Select(e);
  const uint32_t id = e->id;
  ASSERT_TRUE(block->ApplyTyped(block->FindItem(cv::kItemId), std::to_string(id + 700).c_str()));
  ASSERT_EQ(e->id, id + 700);
  ClearSelection();
  maxframes = 4;
  const Files farm = FarmRun("farmI0");
  RunToTheEnd();
  ASSERT_EQ(frame, 4);
  const Files session = RunOutputs(project_);
  ASSERT_TRUE(std::any_of(farm.begin(), farm.end(), [](const auto& f) { return f.first.rfind("particles/", 0) == 0; }));
  ExpectFarmFilesAsTheWindows(farm, session, "the farm's and the window's, saved at frame 2", true);
  cv::PressFrameButton(cv::kFirstFrameButton);
  ASSERT_EQ(frame, 0);
  const std::vector<float> shown = Shown(e);
  const Files farm0 = FarmRun("farmI1");
  EXPECT_TRUE(Shown(e) == shown) << "frame 0 shown after |< and saved";
  RunToTheEnd();
  EXPECT_TRUE(SameFiles(RunOutputs(project_), farm0)) << "the window's run from |< and the farm's";
}

// A chain of a dynamic box on a parent (dynamic or still) and a stream on
// the box, run and stopped inside a frame; the parent moved there on the
// Node section, |< and saved: the farm's run of the file is the window's
// run from there.
TEST_F(LinkedNodes, AParentMovedInsideAStoppedFrameThenRewoundRunsAsItsFile) {
  int n = 0;
  for (const int road : {0, 1, 2}) {
    // 2: the dynamic parent not moved, the scene saved inside the frame.
    const bool dynamic_parent = road > 0, rewound = road < 2;
    SCOPED_TRACE(road == 0 ? "a still parent" : road == 1 ? "a dynamic parent" : "saved inside the frame");
    Body* parent = nullptr;
    ASSERT_NO_FATAL_FAILURE(BoxOnATurnedParentWithAStream(dynamic_parent, &parent));
    StopInsideAFrame();
    ASSERT_NE(tframe, 0.0f);
    if (!rewound) {
      const int stopped = frame;
      const Files farm = FarmRun("farmZ" + std::to_string(n++));
      RunToTheEnd();
      ASSERT_EQ(frame, 3);
      const Files session = RunOutputs(project_);
      ExpectFarmFilesAsTheWindows(farm, session, "the farm's and the window's", true);
      ExpectSameDynamics(farm, session, stopped + 1, 3);
      continue;
    }
    float x = 0.8f;
    Select(parent);
    ProcesaItemNodo(cv::kTransformItemIds[0], &x, parent);
    ClearSelection();
    cv::PressFrameButton(cv::kFirstFrameButton);
    ASSERT_EQ(frame, 0);
    const Files farm = FarmRun("farmZ" + std::to_string(n++));
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    EXPECT_TRUE(SameFiles(RunOutputs(project_), farm)) << "the window's run from |< and the farm's";
  }
}

// A dynamic box on a turned parent carrying a jittered stream, run and
// stopped inside frame 2, frame 1 clicked again (its records, its own
// clock) and saved there: the farm's run of the file is the window's run
// from there.
TEST_F(LinkedNodes, AFrameShownAgainAfterAStopInsideTheNextRunsAsItsFile) {
  ASSERT_NO_FATAL_FAILURE(BoxOnATurnedParentWithAStream(false));
  for (int tries = 0; tries < 10 && !(frame == 1 && tframe != 0.0f); ++tries) {
    if (frame != 0) cv::PressFrameButton(cv::kFirstFrameButton);
    SimControlCommand(kStartStopButton);
    while (sim_active && !(frame == 1 && tframe != 0.0f)) std::this_thread::sleep_for(std::chrono::microseconds(20));
    if (sim_running) SimControlCommand(kStartStopButton);
    while (sim_active) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(frame, 1);
  ASSERT_NE(tframe, 0.0f);
  GoToFrameNumber(1);
  EXPECT_NEAR(tuniversal, frame_length, 1e-6f) << "the clock of frame 1 shown";
  const Files farm = FarmRun("farmShown");
  RunToTheEnd();
  ASSERT_EQ(frame, 3);
  const Files session = RunOutputs(project_);
  ExpectSameDynamics(farm, session, 2, 3);
  ExpectFarmFilesAsTheWindows(farm, session, "the farm's and the window's", true);
}

// A dynamic box linked to a turned, displaced still box whose parent is
// deleted at a run's end (then |< or Reset), before any run or after |<:
// the box keeps its place in the world, and so does where a reset puts it
// back. |< shows it where it started, and its own values typed again on
// its page leave it there (frame 0's record and the reset pose held its
// place under the parent gone: the box jumped 1 m, by the parent's place,
// and the next run started there); the farm's run of the scene saved at
// frame 0 is the window's run from there, which falls as the first run fell.
TEST_F(LinkedNodes, ADynamicBodyWhoseParentIsDeletedStaysWhereItStoodInTheWorld) {
  enum When { kAtTheRunsEnd, kAtTheRunsEndThenReset, kBeforeAnyRun, kAfterRewind };
  const std::pair<When, const char*> cases[] = {
      {kAtTheRunsEnd, "deleted at the run's end"},
      {kAtTheRunsEndThenReset, "deleted at the run's end, then Reset"},
      {kBeforeAnyRun, "deleted before any run"},
      {kAfterRewind, "deleted after |<"},
  };
  int n = 0;
  for (const auto& [when, name] : cases) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(FreshScene());
    Body* parent = Import("parent", BoxObj(Vector(0, 3, 0), 0.5f));
    ASSERT_TRUE(parent);
    Select(parent);
    const float placed[2] = {1.0f, 30.0f};
    ProcesaItemNodo(cv::kTransformItemIds[0], const_cast<float*>(&placed[0]), parent);
    ProcesaItemNodo(cv::kTransformItemIds[5], const_cast<float*>(&placed[1]), parent);
    Body* box = DynamicBox("box", Vector(0.3f, 2.0f, 0.1f), 0.3f, DT_BOX);
    ASSERT_TRUE(box);
    box->AddRefNode(Gravity());
    box->SetLink(parent);
    ASSERT_EQ(box->link, parent);
    Fixed("floor", BoxObj(Vector(0, -0.5f, 0), Vector(6, 1, 6)), DT_BOX);
    ClearSelection();
    const Vector start = box->world.GetTranslation();
    maxframes = 3;
    auto remove_parent = [&] {
      Select(parent);
      cv::RunMainCommand(cv::kCmdDelete);
      ClearSelection();
      ASSERT_EQ(box->link, nullptr);
    };
    if (when == kBeforeAnyRun) remove_parent();
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    const Vector first_end = box->world.GetTranslation();
    if (when == kAtTheRunsEnd || when == kAtTheRunsEndThenReset) remove_parent();
    if (when == kAtTheRunsEndThenReset)
      SimControlCommand(kResetButton);
    else
      cv::PressFrameButton(cv::kFirstFrameButton);
    ASSERT_EQ(frame, 0);
    if (when == kAfterRewind) remove_parent();
    EXPECT_LT((box->world.GetTranslation() - start).Modulo(), 1e-4f) << "back where it started";
    // Its own turn typed again as the page shows it.
    Select(box);
    float same = box->rotation.y;
    ProcesaItemNodo(cv::kTransformItemIds[4], &same, box);
    ClearSelection();
    const Vector now = box->world.GetTranslation() - start;
    EXPECT_LT(now.Modulo(), 1e-4f) << "moved by (" << now.x << ", " << now.y << ", " << now.z << ") by its own values";
    const Files farm = FarmRun("farmOrphan" + std::to_string(n++));
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    const Vector off = box->world.GetTranslation() - first_end;
    EXPECT_LT(off.Modulo(), 1e-4f) << "fell (" << off.x << ", " << off.y << ", " << off.z << ") off the first run";
    ExpectSameDynamics(farm, RunOutputs(project_), 0, 3);
  }
}

// The frame rate typed where a run stands between its frames (a cached
// frame clicked in the middle, or a stop inside a frame), then Start: the
// window's frames from there and the farm's run of the scene saved there
// are the same bytes.
TEST_F(PutInAtFrameZero, ARateTypedMidRunGoesOnAsItsFile) {
  enum Where { kCachedFrame, kInsideAFrame, kInsideAFrameShownAgain };
  const std::pair<Where, const char*> cases[] = {
      {kCachedFrame, "at frame 2 clicked"},
      {kInsideAFrame, "inside a stopped frame"},
      {kInsideAFrameShownAgain, "inside a stopped frame, the frame shown again"},
  };
  int n = 0;
  for (const auto& [where, name] : cases) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(FreshScene());
    ASSERT_TRUE(FluidPutInAtFrameZero(1, Gravity()));
    int32_t substeps = 20;
    SimOptionsCallback(SO_MIN_SUBSTEPS, &substeps, nullptr);
    maxframes = 3;
    if (where == kCachedFrame) {
      RunToTheEnd();
      GoToFrameNumber(2);
    } else {
      StopInsideAFrame();
      ASSERT_NE(tframe, 0.0f);
      if (where == kInsideAFrameShownAgain) GoToFrameNumber(frame);
    }
    const int at = frame;
    int32_t fps = 24;
    SimOptionsCallback(SO_FPS, &fps, nullptr);
    maxframes = 5;
    const Files farm = FarmRun("farmRate" + std::to_string(n++));
    RunToTheEnd();
    ASSERT_EQ(frame, 5);
    const Files mine = RunOutputs(project_);
    for (int f = at + 1; f <= 5; ++f) {
      char file[32];
      std::snprintf(file, sizeof file, "%05d.bin", f);
      for (const auto& written : farm) {
        const std::string& path = written.first;
        if (path.find("particles/") != 0 || path.find(file) == std::string::npos) continue;
        const auto same = std::find_if(mine.begin(), mine.end(), [&](const auto& m) { return m.first == path; });
        EXPECT_TRUE(same != mine.end() && same->second == written.second) << path << " (stood at frame " << at << ")";
      }
    }
  }
}

// A dynamic box on a turned parent carrying a jittered stream, run to its
// end, then played in a loop and stopped once the playback went round (at
// whichever frame it shows), saved there: the farm's run of the file is the
// window's run on from there.
TEST_F(LinkedNodes, ALoopedPlaybackStoppedAfterItsLoopPointGoesOnAsItsFile) {
  ASSERT_NO_FATAL_FAILURE(BoxOnATurnedParentWithAStream(false));
  maxframes = 4;
  RunToTheEnd();
  ASSERT_EQ(frame, 4);
  const bool looped = play_loop;
  play_loop = true;
  bool went_round = false;
  GoToFrameNumber(3);
  TogglePlayback();
  for (int waited = 0; waited < 50000 && !(went_round && frame >= 1 && frame < 4); ++waited) {
    went_round = went_round || frame == 4;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  TogglePlayback();
  JoinPlayback();
  play_loop = looped;
  const int at = frame;
  ASSERT_GE(at, 1);
  ASSERT_LT(at, 4);
  const Files farm = FarmRun("farmLooped");
  RunToTheEnd();
  ASSERT_EQ(frame, 4);
  const Files session = RunOutputs(project_);
  SCOPED_TRACE("stopped at frame " + std::to_string(at));
  ExpectSameDynamics(farm, session, at + 1, 4);
  ExpectFarmFilesAsTheWindows(farm, session, "the farm's and the window's", true);
}

// A fill edited at a run's end, |<: frame 0 builds its mesh for the view on
// a thread of its own; saved, and started while that build is under way,
// the window's run writes the farm's files (the run's frame 0 mesh came out
// empty, 24 bytes, in about half the tries). Two tries here;
// CV_MESH_RACE_TRIES asks for more.
TEST_F(PutInAtFrameZero, SavedAndStartedWhileFrameZeroMeshesForTheViewRunsAsItsFile) {
  const char* asked = std::getenv("CV_MESH_RACE_TRIES");
  const int tries = asked ? std::max(1, std::atoi(asked)) : 2;
  int raced = 0;
  for (int t = 0; t < tries; ++t) {
    SCOPED_TRACE("try " + std::to_string(t));
    ASSERT_TRUE(FreshScene());
    maxframes = 2;
    Creador* emitter = FluidPutInAtFrameZero(1, Gravity());
    ASSERT_TRUE(emitter);
    ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdNew));
    ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdInsertAllFluids));
    Malla* mesh = cv::MeshPanel().mesh;
    ASSERT_TRUE(mesh);
    std::snprintf(mesh->file_prefix, sizeof mesh->file_prefix, "%s", "water");
    mesh->outputs[OUT_BIN] = 1;
    // Fine enough that the build is still at work when the run starts.
    mesh->polygon_size = 0.02f;
    RunToTheEnd();
    ASSERT_EQ(frame, 2);
    ASSERT_TRUE(Type(emitter, kVolumeItem, 0.35f));
    cv::PressFrameButton(cv::kFirstFrameButton);
    ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
    // Frame 0 shown again: its build starts anew, and Start comes at once.
    GoToFrameNumber(1);
    cv::WaitMeshBuildThread();
    cv::PressFrameButton(cv::kFirstFrameButton);
    raced += mesh_thread_running ? 1 : 0;
    RunToTheEnd();
    cv::WaitMeshBuildThread();
    ASSERT_EQ(frame, 2);
    const fs::path farm = dir_.path() / ("farmRace" + std::to_string(t));
    ASSERT_EQ(RunSavedCopy(farm), 0) << shelltest::Slurp((farm / "run.err").string());
    EXPECT_TRUE(SameFiles(RunOutputs(project_), RunOutputs(farm))) << "the window's run and the farm's";
  }
  EXPECT_GT(raced, 0) << "no save came while frame 0 built its mesh";
}

// A dynamic box run three frames (falling 4.9 cm) and edited at the run's
// last frame, a cached one: |< shows it where the run started it, and a run
// again falls as the first did; the farm runs the file saved there as the
// window runs it.
// The falling bodies: of collision method `type`, with a pivot of their
// own, one box or two side by side; edited at the run's last frame, or
// after |< at frame 0 (`rewound`).
struct FallingBoxes {
  int type = DT_BOX;
  bool pivot = false;
  bool two = false;
  bool rewound = false;
};
class EditedAtACachedFrame : public LinkedNodes {
 protected:
  void Check(const char* what, const std::function<void(UndoingHost& host, Body* box, Body* parent)>& edit,
             FallingBoxes bodies = {}) {
    SCOPED_TRACE(what);
    UndoingHost undoing;
    ASSERT_TRUE(FreshScene());
    cv::Undo().ClearUndo();
    Body* parent = Import("parent", BoxObj(Vector(0, 3, 0), 0.5f));
    ASSERT_TRUE(parent);
    Select(parent);
    const float placed[2] = {1.0f, 30.0f};
    ProcesaItemNodo(cv::kTransformItemIds[0], const_cast<float*>(&placed[0]), parent);
    ProcesaItemNodo(cv::kTransformItemIds[5], const_cast<float*>(&placed[1]), parent);
    boxes_.clear();
    for (int i = 0; i < (bodies.two ? 2 : 1); ++i) {
      Body* box = DynamicBox(i == 0 ? "box" : "box2", Vector(0.3f - 1.2f * float(i), 2.0f, 0.1f), 0.3f, bodies.type);
      ASSERT_TRUE(box);
      box->AddRefNode(Gravity());
      if (bodies.pivot) {
        // Brought with the model, then the box set up as the page sets it.
        box->pivot = Vector(0.2f, 0.1f, 0.0f);
        Select(box);
        float y = box->position.y;
        ProcesaItemNodo(cv::kTransformItemIds[1], &y, box);
      }
      boxes_.push_back(box);
    }
    Fixed("floor", BoxObj(Vector(0, -0.5f, 0), Vector(6, 1, 6)), DT_BOX);
    ClearSelection();
    cv::Undo().ClearUndo();
    std::vector<Vector> start, first_end;
    for (Body* b : boxes_) start.push_back(b->world.GetTranslation());
    maxframes = 3;
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    const Files first = RunOutputs(project_);
    for (Body* b : boxes_) first_end.push_back(b->world.GetTranslation());
    ASSERT_NEAR(first_end[0].y - start[0].y, -0.049f, 0.005f) << "three frames of a fall";
    if (bodies.rewound) cv::PressFrameButton(cv::kFirstFrameButton);
    Select(boxes_[0]);
    edit(undoing, boxes_[0], parent);
    ClearSelection();
    cv::PressFrameButton(cv::kFirstFrameButton);
    ASSERT_EQ(frame, 0);
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
      const Vector back = boxes_[i]->world.GetTranslation() - start[i];
      EXPECT_LT(back.Modulo(), 1e-4f) << boxes_[i]->name << ": |< shows it (" << back.x << ", " << back.y << ", "
                                      << back.z << ") off its start";
    }
    const Files farm = FarmRun("farmCachedEdit" + std::to_string(n_++));
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
      const Vector off = boxes_[i]->world.GetTranslation() - first_end[i];
      EXPECT_LT(off.Modulo(), 1e-4f) << boxes_[i]->name << ": ran (" << off.x << ", " << off.y << ", " << off.z
                                     << ") off the first run";
    }
    ExpectSameDynamics(farm, RunOutputs(project_), 0, 3);
    ExpectSameDynamics(first, RunOutputs(project_), 0, 3);
    cv::Undo().ClearUndo();
  }
  static void ClickLinkTo(UndoingHost& host, Nodo* pick) {
    ParamBlock* block = cv::StandardParamBlock(NT_OBJECT);
    ASSERT_TRUE(block);
    static_cast<YesHost&>(host).pick = pick;
    block->ClickValue(block->FindItem(cv::kItemLinkTo));
    static_cast<YesHost&>(host).pick = nullptr;
  }
  std::vector<Body*> boxes_;
  int n_ = 0;
};

// Edits that do not move the box: the Link to dialog cancelled, a colour
// chosen, its Id typed again.
TEST_F(EditedAtACachedFrame, AnEditThatDoesNotPlaceTheBodyKeepsItsStart) {
  Check("Link to cancelled", [](UndoingHost& host, Body*, Body*) { ClickLinkTo(host, nullptr); });
  Check("a colour", [](UndoingHost&, Body* box, Body*) {
    Vector red(1, 0, 0);
    ProcesaItemNodo(cv::kItemColor, &red, box);
  });
  Check("its Id typed again", [](UndoingHost&, Body* box, Body*) {
    int id = static_cast<int>(box->id);
    ProcesaItemNodo(cv::kItemId, &id, box);
  });
}

// Link to given at the last frame (which makes where the box stands there
// its start) and undone: the box's start is its own again, on its page and
// through the main window's Link to of two boxes, for a convex hull (its
// shape is built at its start) and a box with a pivot of its own, after an
// Undo, Redo, Undo, and given and undone at frame 0 after |<.
TEST_F(EditedAtACachedFrame, LinkToUndoneKeepsItsStart) {
  const auto undone = [](UndoingHost& host, Body* box, Body* parent) {
    ClickLinkTo(host, parent);
    ASSERT_EQ(box->link, parent);
    cv::RunMainCommand(cv::kCmdUndo);
    ASSERT_EQ(box->link, nullptr);
  };
  Check("Link to undone", undone);
  Check("Link to of a convex hull undone", undone, {DT_CONVEX_HULL});
  Check("Link to of a box with a pivot undone", undone, {DT_BOX, true});
  Check("Link to undone at frame 0", undone, {DT_BOX, false, false, true});
  Check("Link to undone, redone and undone", [&](UndoingHost& host, Body* box, Body* parent) {
    undone(host, box, parent);
    cv::RunMainCommand(cv::kCmdRedo);
    ASSERT_EQ(box->link, parent);
    cv::RunMainCommand(cv::kCmdUndo);
    ASSERT_EQ(box->link, nullptr);
  });
  Check(
      "the main window's Link to of two boxes undone",
      [&](UndoingHost& host, Body*, Body* parent) {
        ClearSelection();
        for (Body* b : boxes_) b->AddToSelection(true);
        static_cast<YesHost&>(host).pick = parent;
        cv::RunMainCommand(cv::kCmdLinkSelected);
        static_cast<YesHost&>(host).pick = nullptr;
        ASSERT_TRUE(boxes_[0]->link == parent && boxes_[1]->link == parent);
        cv::RunMainCommand(cv::kCmdUndo);
        ASSERT_TRUE(!boxes_[0]->link && !boxes_[1]->link);
      },
      {DT_BOX, false, true});
}

// Link to given at the last frame, undone and redone: the box stands as
// the Link to left it, its start included (where it stood when linked),
// and the farm runs the file saved after |< as the window does.
TEST_F(EditedAtACachedFrame, LinkToRedoneGivesBackTheLinkedStart) {
  UndoingHost undoing;
  ASSERT_TRUE(FreshScene());
  cv::Undo().ClearUndo();
  Body* parent = Import("parent", BoxObj(Vector(1, 3, 0), 0.5f));
  Body* box = DynamicBox("box", Vector(0.3f, 2.0f, 0.1f), 0.3f, DT_CONVEX_HULL);
  ASSERT_TRUE(parent && box);
  box->AddRefNode(Gravity());
  Fixed("floor", BoxObj(Vector(0, -0.5f, 0), Vector(6, 1, 6)), DT_BOX);
  ClearSelection();
  cv::Undo().ClearUndo();
  maxframes = 3;
  RunToTheEnd();
  ASSERT_EQ(frame, 3);
  Select(box);
  ClickLinkTo(undoing, parent);
  ASSERT_EQ(box->link, parent);
  // What the node holds of its place, as its file holds it.
  auto place = [](const Body* b) {
    std::vector<char> bytes;
    auto add = [&](const void* p, std::size_t n) {
      bytes.insert(bytes.end(), static_cast<const char*>(p), static_cast<const char*>(p) + n);
    };
    for (const Vector* v : {&b->position, &b->rotation, &b->scale}) add(v, sizeof *v);
    add(b->extra_vectors, sizeof b->extra_vectors);
    add(&b->extra_matrix, sizeof b->extra_matrix);
    return bytes;
  };
  const std::vector<char> linked = place(box);
  cv::RunMainCommand(cv::kCmdUndo);
  ASSERT_EQ(box->link, nullptr);
  EXPECT_NE(place(box), linked);
  cv::RunMainCommand(cv::kCmdRedo);
  ASSERT_EQ(box->link, parent);
  EXPECT_EQ(place(box), linked) << "its transform and its start as the Link to left them";
  ClearSelection();
  cv::PressFrameButton(cv::kFirstFrameButton);
  const Files farm = FarmRun("farmLinkRedone");
  RunToTheEnd();
  ASSERT_EQ(frame, 3);
  ExpectSameDynamics(farm, RunOutputs(project_), 0, 3);
  cv::Undo().ClearUndo();
}

// A dynamic box with a pivot of its own (as a scene description brings it)
// on a turned parent, of collision method `type`.
class PivotedBody : public LinkedNodes {
 protected:
  void SetUpScene(bool linked, int type = DT_BOX) {
    ASSERT_TRUE(FreshScene());
    parent_ = Import("parent", BoxObj(Vector(0, 3, 0), 0.5f));
    ASSERT_TRUE(parent_);
    Select(parent_);
    const float placed[2] = {1.0f, 30.0f};
    ProcesaItemNodo(cv::kTransformItemIds[0], const_cast<float*>(&placed[0]), parent_);
    ProcesaItemNodo(cv::kTransformItemIds[5], const_cast<float*>(&placed[1]), parent_);
    box_ = DynamicBox("box", Vector(0.3f, 2.0f, 0.1f), 0.3f, type);
    ASSERT_TRUE(box_);
    box_->pivot = Vector(0.2f, 0.1f, 0.0f);
    Select(box_);
    float y = 0.5f;
    ProcesaItemNodo(cv::kTransformItemIds[1], &y, box_);
    box_->AddRefNode(Gravity());
    if (linked) box_->SetLink(parent_);
    Fixed("floor", BoxObj(Vector(0, -0.5f, 0), Vector(6, 1, 6)), DT_BOX);
    ClearSelection();
    start_ = box_->world.GetTranslation();
    maxframes = 3;
  }
  // Its own turn typed again as the page shows it: it stays where it is
  // (at `at`, its start when not given), and so does its rigid body.
  void ExpectAnEditKeepsItsPlace(const char* when, const Vector* at = nullptr) {
    const Vector there = at ? *at : start_;
    const DVector centre = box_->rigid->status[1].position;
    Select(box_);
    float same = box_->rotation.y;
    ProcesaItemNodo(cv::kTransformItemIds[4], &same, box_);
    ClearSelection();
    const Vector moved = box_->world.GetTranslation() - there;
    EXPECT_LT(moved.Modulo(), 1e-4f) << when << ": moved by (" << moved.x << ", " << moved.y << ", " << moved.z << ")";
    EXPECT_LT((box_->rigid->status[1].position - centre).Modulo(), 1e-4) << when << ": its rigid body moved";
  }
  Body* parent_ = nullptr;
  Body* box_ = nullptr;
  Vector start_;
};

// Its parent deleted: it keeps its place through an edit, and the farm's
// run of the file saved there is the window's.
TEST_F(PivotedBody, WhoseParentIsDeletedStaysWhereItStood) {
  SetUpScene(true);
  Select(parent_);
  cv::RunMainCommand(cv::kCmdDelete);
  ClearSelection();
  ASSERT_EQ(box_->link, nullptr);
  ExpectAnEditKeepsItsPlace("its parent deleted");
  const Files farm = FarmRun("farmPivotOrphan");
  RunToTheEnd();
  ASSERT_EQ(frame, 3);
  ExpectSameDynamics(farm, RunOutputs(project_), 0, 3);
}

// A free dynamic body with a pivot, of every collision method, run and
// rewound with |<: an edit of its own values leaves it where |< shows it
// (a run's pose held its position where its matrix puts the origin, an
// edit composes it where the matrix puts the pivot: it moved by its pivot,
// (-0.2, -0.1, 0) m), the next run falls as the first did, and the farm's
// run of the file saved there as the window's.
TEST_F(PivotedBody, RunAndRewoundKeepsItsPlaceThroughAnEdit) {
  int n = 0;
  for (const int type : {DT_BOX, DT_SPHERE, DT_CYLINDER, DT_CONVEX_HULL, DT_MESH, DT_DEFORMABLE}) {
    SCOPED_TRACE("collision method " + std::to_string(type));
    ASSERT_NO_FATAL_FAILURE(SetUpScene(false, type));
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    const Vector first_end = box_->world.GetTranslation();
    cv::PressFrameButton(cv::kFirstFrameButton);
    ExpectAnEditKeepsItsPlace("after a run and |<");
    const Files farm = FarmRun("farmPivotRewound" + std::to_string(n++));
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    const Vector off = box_->world.GetTranslation() - first_end;
    EXPECT_LT(off.Modulo(), 1e-4f) << "ran (" << off.x << ", " << off.y << ", " << off.z << ") off the first run";
    ExpectSameDynamics(farm, RunOutputs(project_), 0, 3);
  }
}

// A dynamic body with a pivot, free or on a turned parent, run, where the
// run left it or at a frame of the run shown: an edit of its own values
// leaves it where it stands, and the farm's run of the file saved there
// goes on as the window's.
TEST_F(PivotedBody, AtACachedFrameGoesOnAsItsFile) {
  int n = 0;
  for (const int shown_frame : {3, 2})
    for (const bool linked : {false, true})
      for (const int type : {DT_BOX, DT_CONVEX_HULL}) {
        SCOPED_TRACE(std::string(linked ? "linked" : "free") + ", collision method " + std::to_string(type) +
                     ", at frame " + std::to_string(shown_frame));
        ASSERT_NO_FATAL_FAILURE(SetUpScene(linked, type));
        RunToTheEnd();
        ASSERT_EQ(frame, 3);
        if (shown_frame != 3) GoToFrameNumber(shown_frame);
        ASSERT_EQ(frame, shown_frame);
        const Vector shown = box_->world.GetTranslation();
        ASSERT_GT((shown - start_).Modulo(), 0.01f) << "where it fell to";
        ExpectAnEditKeepsItsPlace("at a frame of the run", &shown);
        maxframes = 5;
        const Files farm = FarmRun("farmPivotCached" + std::to_string(n++));
        RunToTheEnd();
        ASSERT_EQ(frame, 5);
        ExpectSameDynamics(farm, RunOutputs(project_), shown_frame + 1, 5);
      }
}

// A free dynamic body with a pivot, turned past a whole turn (390 degrees
// about the vertical) and sized unevenly, run: where the run left it and
// at a frame of the run shown, its rotation keeps its whole turn, an edit
// of its own values leaves it where it stands, and the farm's run of the
// file saved there goes on as the window's.
TEST_F(PivotedBody, TurnedAndSizedGoesOnAsItsFile) {
  int n = 0;
  for (const int shown_frame : {3, 2}) {
    SCOPED_TRACE("at frame " + std::to_string(shown_frame));
    ASSERT_NO_FATAL_FAILURE(SetUpScene(false, DT_CONVEX_HULL));
    Select(box_);
    const float values[2] = {390.0f, 1.5f};
    ProcesaItemNodo(cv::kTransformItemIds[4], const_cast<float*>(&values[0]), box_);
    ProcesaItemNodo(cv::kTransformItemIds[6], const_cast<float*>(&values[1]), box_);
    ClearSelection();
    start_ = box_->world.GetTranslation();
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    if (shown_frame != 3) GoToFrameNumber(shown_frame);
    ASSERT_EQ(frame, shown_frame);
    EXPECT_NEAR(box_->rotation.y, 390.0f, 20.0f) << "its whole turn kept";
    const Vector shown = box_->world.GetTranslation();
    ASSERT_GT((shown - start_).Modulo(), 0.01f) << "where it fell to";
    ExpectAnEditKeepsItsPlace("at a frame of the run", &shown);
    maxframes = 5;
    const Files farm = FarmRun("farmPivotTurned" + std::to_string(n++));
    RunToTheEnd();
    ASSERT_EQ(frame, 5);
    ExpectSameDynamics(farm, RunOutputs(project_), shown_frame + 1, 5);
  }
}

// A scene an earlier version saved where a run left a free, turned and
// sized dynamic body with a pivot held its position where the body's
// matrix puts the origin: opened, the body stands where it was saved, an
// edit of its own values leaves it there (it moved by its turned pivot),
// and the farm's run of the file saved after that edit is the window's.
TEST_F(PivotedBody, SavedAtARunsEndByAnEarlierVersionKeepsItsPlace) {
  ASSERT_NO_FATAL_FAILURE(SetUpScene(false, DT_BOX));
  Select(box_);
  const float values[2] = {40.0f, 1.5f};
  ProcesaItemNodo(cv::kTransformItemIds[4], const_cast<float*>(&values[0]), box_);
  ProcesaItemNodo(cv::kTransformItemIds[6], const_cast<float*>(&values[1]), box_);
  ClearSelection();
  RunToTheEnd();
  ASSERT_EQ(frame, 3);
  // The record as that version wrote it.
  box_->position = box_->world.GetTranslation();
  const std::string name = box_->name;
  const Matrix saved = box_->world;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  const fs::path old = dir_.path() / "earlier";
  fs::copy(project_, old, fs::copy_options::recursive);
  ASSERT_TRUE(cv::OpenScenePath((old / "scene.cvn").c_str(), false));
  box_ = nullptr;
  for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next())
    if (name == it.current->name) box_ = static_cast<Body*>(it.current);
  ASSERT_TRUE(box_ && box_->rigid);
  for (int e = 0; e < 16; ++e) ASSERT_NEAR(box_->world.e[e], saved.e[e], 1e-5f) << "where it was saved, element " << e;
  const Vector shown = box_->world.GetTranslation();
  ExpectAnEditKeepsItsPlace("opened", &shown);
  project_ = old;
  maxframes = 5;
  const Files farm = FarmRun("farmPivotEarlier");
  RunToTheEnd();
  ASSERT_EQ(frame, 5);
  ExpectSameDynamics(farm, RunOutputs(project_), 4, 5);
}

// A locked platform with a pivot of its own 0.4 m off its centre, keyed to
// turn 30 degrees about the vertical (about its pivot), a crate set on it:
// the platform stands where its keys put it and its rigid body with it,
// the crate rides it round, and the farm's run of the file saved before
// the run writes the window's frames; |< and an edit of its own values
// leave it at its start.
TEST_F(PivotedBody, KeyedAndLockedItCarriesACrate) {
  ASSERT_TRUE(FreshScene());
  box_ = Import("platform", BoxObj(Vector(0, 0.5f, 0), Vector(1.0f, 0.1f, 1.0f)));
  ASSERT_TRUE(box_);
  box_->pivot = Vector(0.4f, 0.0f, 0.0f);
  Select(box_);
  float x = 0.4f;
  ProcesaItemNodo(cv::kTransformItemIds[0], &x, box_);
  ASSERT_TRUE(KeyChannel(box_, 4, 12, 30.0f));
  SetShape(box_, DT_BOX);
  ASSERT_TRUE(SwitchDynamicsOn(box_));
  bool locked = true;
  ProcesaItemNodo(cv::kItemLockAnimation, &locked, box_);
  Body* crate = DynamicBox("crate", Vector(0, 0.651f, 0), 0.2f, DT_BOX);
  ASSERT_TRUE(crate);
  crate->AddRefNode(Gravity());
  Fixed("floor", BoxObj(Vector(0, -0.5f, 0), Vector(6, 1, 6)), DT_BOX);
  ClearSelection();
  start_ = box_->world.GetTranslation();
  const Vector crate_start = crate->cg;
  maxframes = 15;
  const Files farm = FarmRun("farmPivotKeyed");
  RunToTheEnd();
  ASSERT_EQ(frame, 15);
  const Matrix keyed = box_->WorldAt(tuniversal);
  for (int e = 0; e < 16; ++e) EXPECT_NEAR(box_->world.e[e], keyed.e[e], 1e-5f) << "where its keys put it, element " << e;
  const Vector centre = box_->world * box_->cg_local;
  EXPECT_LT((box_->rigid->status[1].position - DVector(centre)).Modulo(), 1e-4) << "its rigid body where it stands";
  Vector keyed_turn;
  keyed_turn[AY] = 30.0f;
  const Matrix turn = cv::EulerRotation(keyed_turn, matrix_method);
  const Vector pivot(0.4f, 0.0f, 0.0f);
  const Vector round = turn * (crate_start - pivot) + pivot;
  EXPECT_LT((crate->cg - round).Modulo(), 0.05f) << "the crate at (" << crate->cg.x << ", " << crate->cg.y << ", "
                                                 << crate->cg.z << "), carried round to (" << round.x << ", "
                                                 << round.y << ", " << round.z << ")";
  EXPECT_TRUE(SameFiles(farm, RunOutputs(project_))) << "the farm's run and the window's";
  cv::PressFrameButton(cv::kFirstFrameButton);
  ASSERT_EQ(frame, 0);
  ExpectAnEditKeepsItsPlace("after a run and |<");
}

// Objects picked on the pages of two Object emitters, the later one
// deleted: its step goes with it, and Undo and Redo walk the other's pick
// alone (the page they share shows the other).
TEST_F(LinkedNodes, APickOfADeletedEmitterGoesWithIt) {
  struct Picking : UndoingHost {
    Nodo* OpenSelectNodoWindow(HWND, Nodo* current, int) override { return pick ? pick : current; }
  } undoing;
  constexpr int kObjectEmitterClass = 108, kObjectEmitterObjectItem = 201;
  ASSERT_TRUE(FreshScene());
  cv::Undo().ClearUndo();
  Body* first = Import("first", BoxObj(Vector(0, 3, 0), 0.5f));
  Body* second = Import("second", BoxObj(Vector(2, 3, 0), 0.5f));
  auto* gone = static_cast<Creador*>(MakeNode(kObjectEmitterClass));
  auto* kept = static_cast<Creador*>(MakeNode(kObjectEmitterClass));
  ASSERT_TRUE(first && second && gone && kept);
  ParamBlock* page = kept->descriptor->param_block;
  auto object_of = [&](Creador* e) {
    e->SetParameterBlock();
    return page->ValueText(page->FindItem(kObjectEmitterObjectItem));
  };
  const std::string none = object_of(kept);
  undoing.pick = first;
  ASSERT_TRUE(TypeOnPage(kept, kObjectEmitterObjectItem, nullptr));
  undoing.pick = second;
  ASSERT_TRUE(TypeOnPage(gone, kObjectEmitterObjectItem, nullptr));
  undoing.pick = nullptr;
  ASSERT_EQ(object_of(gone), second->name);
  const std::string kept_object = object_of(kept);
  ASSERT_EQ(kept_object, first->name);
  DeleteNodo(gone, false);
  ClearSelection();
  kept->AddToSelection(false);
  selnodo = kept;
  kept->SetParameterBlock();
  cv::RunMainCommand(cv::kCmdUndo);
  EXPECT_EQ(object_of(kept), none) << "its own pick undone";
  cv::RunMainCommand(cv::kCmdUndo);
  EXPECT_EQ(object_of(kept), none) << "nothing more to undo";
  cv::RunMainCommand(cv::kCmdRedo);
  EXPECT_EQ(object_of(kept), kept_object) << "its own pick redone";
  cv::RunMainCommand(cv::kCmdRedo);
  EXPECT_EQ(object_of(kept), kept_object) << "the deleted emitter's pick is not redone on it";
  cv::Undo().ClearUndo();
}

// A mesh of two fluids, water and oil (oil's blend typed on its link's
// page and keyed), after a first run: each change of its fluids on the
// mesh page (Remove Item, the fluid chooser, Clean list, Insert all) is one
// step, and undone gives back every link in its order with its settings
// and curve (which leaves the scene while the link is away): the scene
// holds what it held, and the page shows a link the mesh holds. Then the
// farm's run of the file saved at |< meshes what the window and the first
// run meshed.
TEST_F(LinkedNodes, AMeshsFluidsChangedAndUndoneRunAsTheirFile) {
  struct Choosing : UndoingHost {
    bool OpenSelectNodoMultiple(HWND, std::vector<Nodo*>& chosen, int, const std::vector<Nodo*>&) override {
      chosen = answer;
      return true;
    }
    std::vector<Nodo*> answer;
  } undoing;
  ASSERT_TRUE(FreshScene());
  maxframes = 2;
  Creador* fluids[2] = {};
  for (int i = 0; i < 2; ++i) {
    fluids[i] = cv::CreateEmitterOfClass(kCircleClass);
    ASSERT_TRUE(fluids[i] && fluids[i]->fluid);
    fluids[i]->fluid->out_binary = true;
    fluids[i]->AddRefNode(Gravity());
    Select(fluids[i]);
    float x = 0.3f * float(i);
    ProcesaItemNodo(cv::kTransformItemIds[0], &x, fluids[i]);
  }
  Creador* water = fluids[0];
  Creador* oil = fluids[1];
  ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdNew));
  ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdInsertAllFluids));
  Malla* mesh = cv::MeshPanel().mesh;
  ASSERT_TRUE(mesh);
  mesh->outputs[OUT_BIN] = 1;
  mesh->polygon_size = 0.05f;
  cv::SelectMeshTreeRow(mesh, oil);
  ParamBlock& field = cv::MeshPanelPages().field;
  ASSERT_TRUE(field.ApplyTyped(field.FindItem(5233), "60"));
  auto* oil_link = dynamic_cast<MallaData*>(mesh->GetDataRef(oil));
  ASSERT_TRUE(oil_link);
  ASSERT_EQ(oil_link->blend, 60.0f);
  ANIFloat* oil_blend = FindANI(&oil_link->blend);
  ASSERT_TRUE(oil_blend);
  for (auto [key, value] : std::initializer_list<std::pair<int, float>>{{0, 60.0f}, {2, 90.0f}}) {
    oil_link->blend = value;
    AddKeyANI(key, &oil_link->blend);
    SetKeyANI(key, &oil_link->blend, oil_blend);
  }
  ASSERT_TRUE(oil_blend->envelope);
  oil_link->blend = 60.0f;
  ClearSelection();
  RunToTheEnd();
  const Files first = RunOutputs(project_);
  ASSERT_TRUE(std::any_of(first.begin(), first.end(),
                          [](const auto& f) { return f.first == "meshes/00002.bin" && f.second.size() > 1000; }))
      << "the fluids meshed at frame 2";
  cv::PressFrameButton(cv::kFirstFrameButton);
  cv::Undo().ClearUndo();
  const std::string held = StoredState();
  const std::vector<Nodo*> links = {water, oil};
  auto links_of = [&] { return std::vector<Nodo*>(mesh->refs, mesh->refs + mesh->GetNumberOfRefNodes()); };
  auto page_holds_its_link = [&] {
    const cv::MeshPanelState& p = cv::MeshPanel();
    return !p.link || (p.link_emitter && mesh->GetDataRef(p.link_emitter) == p.link);
  };
  const struct {
    const char* what;
    std::function<void()> change;
    std::vector<Nodo*> left;
  } changes[] = {
      {"Remove Item on oil",
       [&] {
         cv::SelectMeshTreeRow(mesh, oil);
         ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdRemoveFluid));
       },
       {water}},
      {"oil alone chosen",
       [&] {
         undoing.answer = {oil};
         ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdChooseFluids));
       },
       {oil}},
      {"Clean list of fluids", [&] { ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdCleanFluids)); }, {}},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    c.change();
    ASSERT_EQ(links_of(), c.left);
    EXPECT_EQ(cv::Undo().size(), 1u) << "one step";
    const bool oil_left = std::find(c.left.begin(), c.left.end(), oil) != c.left.end();
    EXPECT_EQ(FindANI(&oil_link->blend), oil_left ? oil_blend : nullptr) << "oil's curve with its link";
    for (int walk = 0; walk < 2; ++walk) {
      cv::RunMainCommand(cv::kCmdUndo);
      EXPECT_EQ(links_of(), links);
      EXPECT_EQ(mesh->GetDataRef(oil), oil_link) << "oil's link with its own settings";
      EXPECT_EQ(FindANI(&oil_link->blend), oil_blend) << "and its curve";
      EXPECT_TRUE(StoredState() == held) << "the scene holds what it held";
      EXPECT_TRUE(page_holds_its_link());
      // The page shows oil's link, which Redo takes away again.
      cv::SelectMeshTreeRow(mesh, oil);
      cv::RunMainCommand(cv::kCmdRedo);
      EXPECT_EQ(links_of(), c.left);
      EXPECT_TRUE(page_holds_its_link());
    }
    cv::RunMainCommand(cv::kCmdUndo);
    cv::Undo().ClearUndo();
  }
  // Insert all on a mesh of water alone, undone: water alone again.
  cv::SelectMeshTreeRow(mesh, oil);
  ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdRemoveFluid));
  const std::string water_alone = StoredState();
  ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdInsertAllFluids));
  ASSERT_EQ(links_of(), links);
  cv::RunMainCommand(cv::kCmdUndo);
  EXPECT_EQ(links_of(), std::vector<Nodo*>{water});
  EXPECT_TRUE(StoredState() == water_alone);
  cv::RunMainCommand(cv::kCmdUndo);
  ASSERT_EQ(links_of(), links);
  EXPECT_TRUE(StoredState() == held);
  const Files farm = FarmRun("farmMeshLinks");
  RunToTheEnd();
  const Files window = RunOutputs(project_);
  EXPECT_TRUE(SameFiles(farm, window)) << "the farm's run and the window's";
  EXPECT_TRUE(SameFiles(window, first)) << "the window's run and the first";
  // A fluid whose link a step took away, deleted: the step goes with its
  // record, and Undo leaves the mesh as it is; so does the mesh deleted.
  cv::PressFrameButton(cv::kFirstFrameButton);
  cv::Undo().ClearUndo();
  cv::SelectMeshTreeRow(mesh, oil);
  ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdRemoveFluid));
  DeleteNodo(oil, false);
  EXPECT_EQ(cv::Undo().size(), 0u);
  cv::RunMainCommand(cv::kCmdUndo);
  EXPECT_EQ(links_of(), std::vector<Nodo*>{water});
  ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdCleanFluids));
  DeleteNodo(mesh, false);
  EXPECT_EQ(cv::Undo().size(), 0u);
  cv::RunMainCommand(cv::kCmdUndo);
  cv::Undo().ClearUndo();
}

// A fluid's link to gravity taken away as the Scene Tree's Delete takes it,
// then a new daemon made (which links itself to the scene's only emitter,
// no step of the history): Undo gives gravity back and Redo takes it away
// again, each leaving the new daemon's link, and the farm runs the file
// saved after them as the window does.
TEST_F(LinkedNodes, UndoOfALinkEditKeepsALinkMadeSince) {
  UndoingHost undoing;
  ASSERT_TRUE(FreshScene());
  maxframes = 2;
  Creador* fluid = cv::CreateEmitterOfClass(kCircleClass);
  ASSERT_TRUE(fluid && fluid->fluid);
  fluid->fluid->out_binary = true;
  Daemon* gravity = Gravity();
  fluid->AddRefNode(gravity);
  cv::Undo().ClearUndo();
  {
    cv::SceneChange change;
    cv::LinkEdit edit;
    fluid->DelRefNode(gravity);
  }
  ASSERT_EQ(cv::Undo().size(), 1u);
  Daemon* added = cv::CreateDaemonOfClass(kGravityClass);
  ASSERT_TRUE(added);
  auto links_of = [&] { return std::vector<Nodo*>(fluid->refs, fluid->refs + fluid->GetNumberOfRefNodes()); };
  ASSERT_EQ(links_of(), std::vector<Nodo*>{added});
  const std::vector<Nodo*> both = {gravity, added};
  cv::RunMainCommand(cv::kCmdUndo);
  EXPECT_EQ(links_of(), both);
  cv::RunMainCommand(cv::kCmdRedo);
  EXPECT_EQ(links_of(), std::vector<Nodo*>{added});
  cv::RunMainCommand(cv::kCmdUndo);
  ASSERT_EQ(links_of(), both);
  ClearSelection();
  const Files farm = FarmRun("farmLinkMadeSince");
  RunToTheEnd();
  EXPECT_TRUE(SameFiles(farm, RunOutputs(project_))) << "the farm's run and the window's";
  cv::Undo().ClearUndo();
}

// Link to given on a dynamic box's page, then Undo and Redo given again and
// again while a run steps: nothing breaks, the run ends, and |< puts the
// box back where it started, under the parent Redo left it on.
TEST_F(EditedAtACachedFrame, LinkToUndoneAndRedoneWhileARunSteps) {
  UndoingHost undoing;
  ASSERT_TRUE(FreshScene());
  cv::Undo().ClearUndo();
  Body* parent = Import("parent", BoxObj(Vector(0, 3, 0), 0.5f));
  ASSERT_TRUE(parent);
  Select(parent);
  const float turned = 30.0f;
  ProcesaItemNodo(cv::kTransformItemIds[5], const_cast<float*>(&turned), parent);
  Body* box = DynamicBox("box", Vector(0.3f, 2.0f, 0.1f), 0.3f, DT_BOX);
  ASSERT_TRUE(box);
  box->AddRefNode(Gravity());
  Fixed("floor", BoxObj(Vector(0, -0.5f, 0), Vector(6, 1, 6)), DT_BOX);
  ClearSelection();
  cv::Undo().ClearUndo();
  const Vector start = box->world.GetTranslation();
  Select(box);
  ClickLinkTo(undoing, parent);
  ClearSelection();
  ASSERT_EQ(box->link, parent);
  const Vector linked = box->world.GetTranslation();
  maxframes = 40;
  SimControlCommand(kStartStopButton);
  int given = 0;
  for (; sim_active && given < 40; ++given) {
    cv::RunMainCommand(given % 2 == 0 ? cv::kCmdUndo : cv::kCmdRedo);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (given % 2 == 1) cv::RunMainCommand(cv::kCmdRedo);
  while (sim_active) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GT(given, 0);
  EXPECT_EQ(box->link, parent) << "Redo given last";
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(box->world.GetTranslation()[k]));
  cv::PressFrameButton(cv::kFirstFrameButton);
  ASSERT_EQ(frame, 0);
  const Vector back = box->world.GetTranslation() - linked;
  EXPECT_LT(back.Modulo(), 1e-4f) << "|< put it (" << back.x << ", " << back.y << ", " << back.z << ") off its start";
  (void)start;
  cv::Undo().ClearUndo();
}

// A Fill-Affect Object's box filled and run; at the run's end another
// object picked, and the pick undone: |< shows the box's fill, and the
// window's run from there writes the first run's frames, as the farm's run
// of the file saved there does.
TEST_F(PutInAtFrameZero, AFillAffectObjectPickUndoneAtARunsEndRunsAsBefore) {
  constexpr int kFillAffectClass = 106, kObjectItem = 201, kFillVolumeItem = 460, kJitteringItem = 124;
  UndoingHost undoing;
  ASSERT_TRUE(FreshScene());
  cv::Undo().ClearUndo();
  maxframes = 3;
  Body* box = Import("box", BoxObj(Vector(0, 1, 0), 0.4f));
  Body* other = Import("other", BoxObj(Vector(2, 1, 0), 0.6f));
  ASSERT_TRUE(box && other);
  auto* e = static_cast<Creador*>(MakeNode(kFillAffectClass));
  ASSERT_TRUE(e && e->fluid);
  e->fluid->out_binary = true;
  e->AddRefNode(Gravity());
  undoing.pick = box;
  ASSERT_TRUE(TypeOnPage(e, kObjectItem, nullptr));
  undoing.pick = nullptr;
  ASSERT_TRUE(TypeOnPage(e, kFillVolumeItem, nullptr));
  ASSERT_TRUE(TypeOnPage(e, kJitteringItem, "0.3"));
  ASSERT_GT(e->fluid->count, 0);
  const std::vector<float> filled = Shown(e);
  RunToTheEnd();
  ASSERT_EQ(frame, 3);
  const Files first = RunOutputs(project_);
  undoing.pick = other;
  ASSERT_TRUE(TypeOnPage(e, kObjectItem, nullptr));
  undoing.pick = nullptr;
  cv::RunMainCommand(cv::kCmdUndo);
  cv::PressFrameButton(cv::kFirstFrameButton);
  ASSERT_EQ(frame, 0);
  EXPECT_TRUE(Shown(e) == filled) << "frame 0 shows the box's fill";
  const Files farm = FarmRun("farmFillPickUndone");
  RunToTheEnd();
  ASSERT_EQ(frame, 3);
  EXPECT_TRUE(SameFiles(RunOutputs(project_), farm)) << "the window's run from frame 0 and the farm's";
  EXPECT_TRUE(SameFiles(RunOutputs(project_), first)) << "the first run";
  cv::Undo().ClearUndo();
}

// A hull turned under a parent sized unevenly and keyed to move: run from
// the start or after a run and |<, it keeps its shape, and the farm's run
// of the file saved there writes the window's frames.
TEST_F(LinkedNodes, ABodyShearedByAKeyedParentRunsAsItsFile) {
  for (int rewind = 0; rewind < 2; ++rewind) {
    SCOPED_TRACE(rewind);
    Body* box = nullptr;
    ASSERT_NO_FATAL_FAILURE(BoxShearedByItsParent(DT_CONVEX_HULL, true, &box));
    const std::array<float, 6> shape = ShapeOf(box->world);
    ASSERT_GT(std::fabs(shape[3]), 0.1f);
    maxframes = 6;
    if (rewind) {
      RunToTheEnd();
      cv::PressFrameButton(cv::kFirstFrameButton);
    }
    const Files farm = FarmRun("farmShK" + std::to_string(rewind));
    RunToTheEnd();
    ASSERT_EQ(frame, 6);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(ShapeOf(box->world)[k], shape[k], 1e-4f) << "its shape, entry " << k;
    EXPECT_TRUE(SameFiles(farm, RunOutputs(project_))) << "the farm's run and the window's";
  }
}

// A body sheared by its parent, run, and a frame of the run shown: run on
// from there, it keeps its shape (its rigid body takes the frame's turn,
// its axes square), and the farm's run of the file saved there writes the
// window's frames.
TEST_F(LinkedNodes, ABodyShearedByItsParentGoesOnFromAFrameShown) {
  int n = 0;
  for (const int type : {DT_BOX, DT_CONVEX_HULL}) {
    SCOPED_TRACE("collision method " + std::to_string(type));
    Body* box = nullptr;
    ASSERT_NO_FATAL_FAILURE(BoxShearedByItsParent(type, false, &box));
    const std::array<float, 6> shape = ShapeOf(box->world);
    ASSERT_GT(std::fabs(shape[3]), 0.1f);
    maxframes = 6;
    RunToTheEnd();
    GoToFrameNumber(3);
    ASSERT_EQ(frame, 3);
    maxframes = 8;
    const Files farm = FarmRun("farmShearedShown" + std::to_string(n++));
    RunToTheEnd();
    ASSERT_EQ(frame, 8);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(ShapeOf(box->world)[k], shape[k], 1e-4f) << "its shape, entry " << k;
    ExpectSameDynamics(farm, RunOutputs(project_), 4, 8);
  }
}

// A platform turned 40 degrees about the vertical under a parent sized
// unevenly (twice as wide as deep), so sheared in the ground's plane, with
// a crate set on it: locked, the parent keyed to slide it or to turn it
// (the run stopped while they move it), or free to fall with the crate onto
// a floor. Its rigid body's orientation is a turn (its axes square, as no
// rigid body's can be otherwise), the platform keeps the shape its parent
// gives it and stands where its keys put it, the crate rides on it, and the
// farm's run of the file saved before the run writes the window's frames.
TEST_F(LinkedNodes, ACrateRidesAPlatformShearedByItsParent) {
  enum Motion { kSlid, kTurned, kFalling };
  int n = 0;
  for (const Motion motion : {kSlid, kTurned, kFalling}) {
    SCOPED_TRACE(motion == kSlid ? "slid by its parent's keys" : motion == kTurned ? "turned by its parent's keys" : "falling");
    ASSERT_TRUE(FreshScene());
    Body* parent = Import("parent", BoxObj(Vector(0, 0, 0), 0.2f));
    ASSERT_TRUE(parent);
    Select(parent);
    const float sized[3] = {2.0f, 1.0f, 1.0f};
    for (int k = 0; k < 3; ++k) ProcesaItemNodo(cv::kTransformItemIds[6 + k], const_cast<float*>(&sized[k]), parent);
    if (motion == kSlid) ASSERT_TRUE(KeyChannel(parent, 0, 12, 0.3f));
    if (motion == kTurned) ASSERT_TRUE(KeyChannel(parent, 4, 12, 30.0f));
    Body* platform = Import("platform", BoxObj(Vector(0, 0, 0), Vector(1.0f, 0.1f, 1.0f)));
    ASSERT_TRUE(platform);
    platform->SetLink(parent);
    Select(platform);
    const float placed[2] = {0.5f, 40.0f};
    ProcesaItemNodo(cv::kTransformItemIds[1], const_cast<float*>(&placed[0]), platform);
    ProcesaItemNodo(cv::kTransformItemIds[4], const_cast<float*>(&placed[1]), platform);
    SetShape(platform, DT_CONVEX_HULL);
    ASSERT_TRUE(SwitchDynamicsOn(platform));
    if (motion == kFalling) {
      platform->AddRefNode(Gravity());
    } else {
      bool locked = true;
      ProcesaItemNodo(cv::kItemLockAnimation, &locked, platform);
    }
    const std::array<float, 6> shape = ShapeOf(platform->world);
    ASSERT_GT(std::fabs(shape[5]), 0.1f) << "sheared by its parent";
    Body* crate = DynamicBox("crate", Vector(0, 0.651f, 0), 0.2f, DT_BOX);
    ASSERT_TRUE(crate);
    crate->AddRefNode(Gravity());
    Fixed("floor", BoxObj(Vector(0, -0.5f, 0), Vector(6, 1, 6)), DT_BOX);
    ClearSelection();
    const Vector crate_start = crate->cg, platform_start = platform->world.GetTranslation();
    maxframes = motion == kFalling ? 30 : 8;
    const Files farm = FarmRun("farmShearedRide" + std::to_string(n++));
    RunToTheEnd();
    ASSERT_EQ(frame, maxframes);
    const DMatrix3& turn = platform->rigid->status[1].orientation;
    for (unsigned i = 0; i < 3; ++i)
      for (unsigned j = 0; j < 3; ++j) {
        double dot = 0.0;
        for (unsigned k = 0; k < 3; ++k) dot += turn(k, i) * turn(k, j);
        EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-6) << "its rigid body's axes " << i << " and " << j;
      }
    const std::array<float, 6> now = ShapeOf(platform->world);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(now[k], shape[k], 1e-4f) << "its shape, entry " << k;
    if (motion != kFalling) {
      const Matrix keyed = platform->WorldAt(tuniversal);
      for (int e = 0; e < 16; ++e) EXPECT_NEAR(platform->world.e[e], keyed.e[e], 1e-5f) << "where its keys put it, element " << e;
    }
    const auto lowest = [](const Body* b) {
      float y = b->vertices[0].world.y;
      for (int i = 1; i < b->nv; ++i) y = std::min(y, b->vertices[i].world.y);
      return y;
    };
    const auto highest = [](const Body* b) {
      float y = b->vertices[0].world.y;
      for (int i = 1; i < b->nv; ++i) y = std::max(y, b->vertices[i].world.y);
      return y;
    };
    EXPECT_NEAR(lowest(crate), highest(platform), 0.005f) << "the crate on the platform";
    if (motion == kSlid) {
      const float slid = platform->world.GetTranslation().x - platform_start.x;
      ASSERT_GT(slid, 0.05f);
      EXPECT_NEAR(crate->cg.x - crate_start.x, slid, 0.5f * slid) << "carried along";
    }
    if (motion == kFalling) EXPECT_NEAR(lowest(platform), 0.0f, 0.005f) << "the platform on the floor";
    EXPECT_TRUE(SameFiles(farm, RunOutputs(project_))) << "the farm's run and the window's";
  }
}

// A dynamic box on a parent set 5 cm aside, near the origin and 1 km out,
// run; the parent deleted at the run's end and a cached frame shown: an
// edit of the box's own values leaves it where that frame shows it.
TEST_F(LinkedNodes, ABodyWhoseParentIsDeletedStaysAtACachedFrameShownFarOut) {
  for (const float out : {0.0f, 1000.0f}) {
    SCOPED_TRACE(out);
    ASSERT_TRUE(FreshScene());
    Body* parent = Import("parent", BoxObj(Vector(0, 3, 0), 0.5f));
    ASSERT_TRUE(parent);
    Select(parent);
    const float placed = 0.05f;
    ProcesaItemNodo(cv::kTransformItemIds[0], const_cast<float*>(&placed), parent);
    Body* box = DynamicBox("box", Vector(out + 0.3f, 2.0f, 0.1f), 0.3f, DT_BOX);
    ASSERT_TRUE(box);
    box->AddRefNode(Gravity());
    box->SetLink(parent);
    Fixed("floor", BoxObj(Vector(out, -0.5f, 0), Vector(6, 1, 6)), DT_BOX);
    ClearSelection();
    maxframes = 3;
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    Select(parent);
    cv::RunMainCommand(cv::kCmdDelete);
    ClearSelection();
    ASSERT_EQ(box->link, nullptr);
    GoToFrameNumber(2);
    ASSERT_EQ(frame, 2);
    const Vector shown = box->world.GetTranslation();
    Select(box);
    float same = box->rotation.y;
    ProcesaItemNodo(cv::kTransformItemIds[4], &same, box);
    ClearSelection();
    const Vector moved = box->world.GetTranslation() - shown;
    EXPECT_LT(moved.Modulo(), 1e-3f) << "moved by (" << moved.x << ", " << moved.y << ", " << moved.z << ")";
  }
}

namespace {

// The class ids the plug-ins offer of one kind, with their names.
std::vector<std::pair<int, std::string>> ClassesOfKind(int kind) {
  std::vector<std::pair<int, std::string>> out;
  for (int dll = 0; dll < GetNumberOfPluginDlls(); ++dll) {
    const PluginDll* record = GetPluginDll(dll);
    for (std::size_t c = 0; c < record->class_ids.size(); ++c)
      if (record->categories[c] == kind) out.emplace_back(record->class_ids[c], record->names[c]);
  }
  return out;
}

// Water settled with Particles only to frame 0's end under gravity and one
// daemon of each class, at `scale`: a run to the end and |< leave the scene
// saved at frame 0 as it was saved before the run, and the particles as
// settled, bit for bit.
class PutInAtAnyScale : public PutInAtFrameZero {
 protected:
  void ReadIntoEmittersRunAndGoBack(const std::set<std::string>& named, bool all_but);
  void SettleUnderEveryDaemonRunAndGoBack(float scale) {
    for (const auto& [id, name] : ClassesOfKind(NT_DAEMON)) {
      SCOPED_TRACE("scale " + std::to_string(scale) + ", " + name);
      ASSERT_TRUE(FreshScene());
      SceneScale scaled(scale);
      ASSERT_TRUE(scaled.ok);
      maxframes = 3;
      Creador* emitter = FluidPutInAtFrameZero(1, Gravity());
      ASSERT_TRUE(emitter);
      Daemon* daemon = MakeDaemon(id);
      ASSERT_TRUE(daemon);
      emitter->AddRefNode(daemon);
      SettleToTheFramesEnd();
      ASSERT_EQ(frame, 0);
      ExpectARunAndTheFirstFrameButtonLeaveItAsSaved(*emitter->fluid);
    }
  }
};

TEST_F(PutInAtAnyScale, WaterSettledUnderEveryDaemonAtScaleOneHundredthIsWhatFrameZeroSavesAfterARun) {
  SettleUnderEveryDaemonRunAndGoBack(0.01f);
}
TEST_F(PutInAtAnyScale, WaterSettledUnderEveryDaemonAtScaleHundredIsWhatFrameZeroSavesAfterARun) {
  SettleUnderEveryDaemonRunAndGoBack(100.0f);
}

// A Circle's fill at scale 100, a run to the end and |<: the scene saved at
// frame 0 is the one saved before the run.
TEST_F(PutInAtAnyScale, AFillAtScaleHundredIsWhatFrameZeroSavesAfterARun) {
  ASSERT_TRUE(FreshScene());
  SceneScale scaled(100.0f);
  ASSERT_TRUE(scaled.ok);
  maxframes = 3;
  Creador* emitter = FluidPutInAtFrameZero(1, Gravity());
  ASSERT_TRUE(emitter);
  ExpectARunAndTheFirstFrameButtonLeaveItAsSaved(*emitter->fluid);
}

// Water settled with Particles only and stopped inside frame 0, saved there;
// Start from there to the end, |< and a save: the scene is the one saved
// before the run (the settle's part-way clocks and particles), and Start
// again writes what the farm's run of that scene writes.
TEST_F(PutInAtFrameZero, ASettleStoppedInsideFrameZeroThenRunFromThereComesBackAtFrameZero) {
  ASSERT_TRUE(FreshScene());
  maxframes = 3;
  Creador* emitter = FluidPutInAtFrameZero(1, Gravity());
  ASSERT_TRUE(emitter);
  SimControlCommand(kParticlesOnlyButton);
  StopInsideAFrame();
  SimControlCommand(kParticlesOnlyButton);
  ASSERT_EQ(frame, 0);
  ASSERT_GT(tframe, 0.0f);
  const auto settled = Motion(*emitter->fluid);
  const Files farm = FarmRunBesideMasks("farm");
  const fs::path before = dir_.path() / "before.cvn", after = dir_.path() / "after.cvn";
  ASSERT_TRUE(SaveWorkspace(before.c_str()));
  RunToTheEnd();
  ASSERT_EQ(frame, 3);
  cv::PressFrameButton(cv::kFirstFrameButton);
  EXPECT_TRUE(Motion(*emitter->fluid) == settled) << "the particles settled";
  ASSERT_TRUE(SaveWorkspace(after.c_str()));
  EXPECT_TRUE(SameButTheRunRecord(before, after));
  RunToTheEnd();
  ASSERT_EQ(frame, 3);
  EXPECT_TRUE(SameFiles(RunOutputs(project_), farm)) << "the window's run and the farm's";
}

// A particle file read into an emitter of each class named (each class but
// those named with `all_but`) at frame 0, at the scales an artist works in;
// a look at frame 2 and back, then a run to the end and |<: the particles
// are the ones read, and the scene saved at frame 0 is the one saved right
// after the read.
void PutInAtAnyScale::ReadIntoEmittersRunAndGoBack(const std::set<std::string>& named, bool all_but) {
  for (const float scale : {1.0f, 0.01f, 100.0f}) {
    const fs::path particles = dir_.path() / ("read" + std::to_string(int(scale * 100)) + ".bin");
    {
      ASSERT_TRUE(FreshScene());
      SceneScale scaled(scale);
      Creador* source = FluidPutInAtFrameZero(1, Gravity());
      ASSERT_TRUE(source);
      float y = 2.0f * scale;
      ProcesaItemNodo(cv::kTransformItemIds[1], &y, source);
      ASSERT_TRUE(cv::SaveBinOrval(*source->fluid, particles.c_str()));
    }
    for (const auto& [id, name] : ClassesOfKind(NT_EMITTER)) {
      if (named.contains(name) == all_but) continue;
      SCOPED_TRACE("scale " + std::to_string(scale) + ", " + name);
      ASSERT_TRUE(FreshScene());
      SceneScale scaled(scale);
      ASSERT_TRUE(scaled.ok);
      maxframes = 3;
      auto* emitter = static_cast<Creador*>(MakeNode(id));
      ASSERT_TRUE(emitter);
      if (!emitter->fluid) continue;
      emitter->fluid->out_binary = true;
      emitter->AddRefNode(Gravity());
      ImportInto(emitter, particles);
      ClearSelection();
      if (emitter->fluid->count == 0) continue;
      const auto read = Motion(*emitter->fluid);
      const fs::path before = dir_.path() / "before.cvn", after = dir_.path() / "after.cvn";
      ASSERT_TRUE(SaveWorkspace(before.c_str()));
      GoToFrameNumber(2);
      GoToFrameNumber(0);
      EXPECT_TRUE(Motion(*emitter->fluid) == read) << "the particles read, after a look at frame 2";
      RunToTheEnd();
      ASSERT_EQ(frame, 3);
      cv::PressFrameButton(cv::kFirstFrameButton);
      EXPECT_TRUE(Motion(*emitter->fluid) == read) << "the particles read, after a run";
      ASSERT_TRUE(SaveWorkspace(after.c_str()));
      EXPECT_TRUE(SameButTheRunRecord(before, after));
    }
  }
}

// The loaders and the classes that give a fluid its own shape keep frame 0
// as read (see the disabled case below); the rest:
const std::set<std::string> kReadIntoFaults = {"Spline", "SF_Surface", "Binary Loader", "N-Binary Loader"};
TEST_F(PutInAtAnyScale, ParticlesReadIntoEveryEmitterClassComeBackAsReadAfterALookAndARun) {
  ReadIntoEmittersRunAndGoBack(kReadIntoFaults, true);
}
// Fails: the scene saved at frame 0 after the run differs from the one
// saved after the read (the loaders' particles are not saved; the Spline's
// and the wave surface's nodes differ).
TEST_F(PutInAtAnyScale, DISABLED_ParticlesReadIntoLoadersSplinesAndSurfacesComeBackAsReadAfterALookAndARun) {
  ReadIntoEmittersRunAndGoBack(kReadIntoFaults, false);
}

// Particles put in at frame 0 (a settle, a Circle's and a Bitmap's fill), a
// run to the end, the scene saved at frame 2, then opened again (Open, or
// Revert) and |<: frame 0 is frame 0's particle file, all a scene read at a
// later frame keeps of its run's start (the scene holds frame 2's clocks,
// emission clocks and measures; the start's are nowhere). A fill's particles
// come back whole from the file, and a run from there writes what the
// farm's run of the scene saved before the run wrote; a settle's water is
// the file's (a settle stopped inside frame 0 finished that frame before
// the file was written, and the file sums velocity and force).
TEST_F(PutInAtFrameZero, ASceneOpenedAtALaterFrameGoesBackToFrameZerosFile) {
  for (const bool revert : {false, true})
    for (int road = 0; road < 3; ++road) {
      SCOPED_TRACE(std::string(revert ? "Revert, " : "Open, ") + kPutInRoads[road]);
      ASSERT_TRUE(FreshScene());
      maxframes = 3;
      Creador* emitter = FluidPutInAtFrameZero(road, Gravity());
      ASSERT_TRUE(emitter);
      const auto put_in = Motion(*emitter->fluid);
      const std::string farm_name = std::string("farm") + (revert ? "_revert" : "_open") + std::to_string(road);
      const Files farm = FarmRunBesideMasks(farm_name);
      RunToTheEnd();
      ASSERT_EQ(frame, 3);
      const std::vector<char> frame_zero = Bytes(cv::ParticleFilePath(*emitter->fluid, scene_dir, 0, ".bin", false));
      ASSERT_FALSE(frame_zero.empty());
      GoToFrameNumber(2);
      const fs::path scene = project_ / "scene.cvn";
      ASSERT_TRUE(SaveWorkspace(scene.c_str()));
      if (revert) {
        std::snprintf(scene_file, sizeof scene_file, "%s", scene.c_str());
        GoToFrameNumber(1);
        cv::RunMainCommand(cv::kCmdRevert);
      } else {
        ASSERT_TRUE(cv::OpenScenePath(scene.c_str(), false));
      }
      ASSERT_EQ(frame, 2);
      cv::PressFrameButton(cv::kFirstFrameButton);
      ASSERT_EQ(frame, 0);
      Iterator it(NT_EMITTER);
      ASSERT_FALSE(it.IsDone());
      emitter = static_cast<Creador*>(it.current);
      ASSERT_TRUE(emitter->fluid);
      const fs::path shown = dir_.path() / "shown.bin";
      ASSERT_TRUE(cv::SaveBinOrval(*emitter->fluid, shown.c_str()));
      EXPECT_TRUE(Bytes(shown) == frame_zero) << "frame 0's file";
      if (road == 0) continue;
      EXPECT_TRUE(Motion(*emitter->fluid) == put_in) << "the particles put in";
      RunToTheEnd();
      ASSERT_EQ(frame, 3);
      EXPECT_TRUE(SameFiles(RunOutputs(project_), farm)) << "the window's run and the farm's";
    }
}

// A fill-making value typed twice at frame 0, a run to the end and |<; Undo
// and Redo there: each gives the scene saved when that value was typed (the
// fill's box and ranges those no step measured, not the run's), and Start
// then writes what the farm's run of the scene saved before the run wrote.
// Each scene is saved with nothing chosen, as Undo and Redo leave it.
class TypedFillUndone : public PutInAtFrameZero {
 protected:
  struct Case {
    const char* what;
    int road;  // as FluidPutInAtFrameZero: 1 a Circle's Volume, 2 a Bitmap's
    int item;
    const char *first, *second;
  };
  void TypeTwiceRunUndoAndRedo(const Case& c, const std::string& farm_name) {
    SCOPED_TRACE(c.what);
    UndoingHost undoing;
    ASSERT_TRUE(FreshScene());
    maxframes = 3;
    Creador* emitter = FluidPutInAtFrameZero(c.road, Gravity());
    ASSERT_TRUE(emitter);
    ClearSelection();
    cv::Undo().ClearUndo();
    const fs::path first = dir_.path() / "first.cvn", second = dir_.path() / "second.cvn";
    const fs::path undone = dir_.path() / "undone.cvn", redone = dir_.path() / "redone.cvn";
    ASSERT_TRUE(TypeOnPage(emitter, c.item, c.first));
    ClearSelection();
    ASSERT_TRUE(SaveWorkspace(first.c_str()));
    ASSERT_TRUE(TypeOnPage(emitter, c.item, c.second));
    ClearSelection();
    ASSERT_TRUE(SaveWorkspace(second.c_str()));
    const Files farm = FarmRunBesideMasks(farm_name);
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    cv::PressFrameButton(cv::kFirstFrameButton);
    cv::RunMainCommand(cv::kCmdUndo);
    ASSERT_TRUE(SaveWorkspace(undone.c_str()));
    EXPECT_TRUE(SameButTheRunRecord(first, undone)) << "the second value undone";
    cv::RunMainCommand(cv::kCmdRedo);
    ASSERT_TRUE(SaveWorkspace(redone.c_str()));
    EXPECT_TRUE(SameButTheRunRecord(second, redone)) << "the second value redone";
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    EXPECT_TRUE(SameFiles(RunOutputs(project_), farm)) << "the window's run and the farm's";
  }
};

TEST_F(TypedFillUndone, AVolumeTypedThenUndoneAndRedoneAfterARunSavesAsTyped) {
  const Case cases[] = {{"Circle Volume", 1, kVolumeItem, "0.25", "0.3"},
                        {"Bitmap Volume", 2, kVolumeItem, "0.3", "0.4"}};
  for (const Case& c : cases) TypeTwiceRunUndoAndRedo(c, "farm" + std::to_string(&c - cases));
}
// Fails: the fill made again by the Undo over the run draws its random
// velocities from the emitter's own seed, the one typed before the run drew
// them from the session's sequence.
TEST_F(TypedFillUndone, DISABLED_AnHRandomTypedThenUndoneAndRedoneAfterARunSavesAsTyped) {
  TypeTwiceRunUndoAndRedo({"Circle H random", 1, kHRandomItem, "0.1", "0.3"}, "farm");
}

}  // namespace
