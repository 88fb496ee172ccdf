// Objects floating on the wave surface, through saved scenes run by fresh
// batch processes.

#include "saved_scene_util.h"
#include "solids.h"
#include "fluid/fluid_pages.h"
#include "fluid/sim_settings.h"
#include "objects/objects_panel.h"
#include "objects/objects_panel_blocks.h"
#include "sf2/body.h"
#include "sf2/sf2.h"
#include "shell/control_bar.h"
#include "shell/main_commands.h"
#include "shell/undo.h"
#include "solidsim/rigid_body.h"

namespace {

using namespace savedscene;
using solids::Lowest;
constexpr int kGravityStrengthItem = 1003;
constexpr int kSeaformItem = 272;
constexpr float kSide = 0.4f;
// Half the water a crate of side kSide can displace: it floats half in.
constexpr float kHalfInMass = 0.5f * kSide * kSide * kSide * 1000.0f;

// The OBJ text with every triangle wound the other way round.
std::string Rewound(const std::string& obj) {
  std::string out;
  size_t at = 0;
  while (at < obj.size()) {
    const size_t end = obj.find('\n', at);
    std::string line = obj.substr(at, end - at);
    at = end == std::string::npos ? obj.size() : end + 1;
    int a = 0, b = 0, c = 0;
    if (std::sscanf(line.c_str(), "f %d %d %d", &a, &b, &c) == 3)
      line = "f " + std::to_string(a) + " " + std::to_string(c) + " " + std::to_string(b);
    out += line + "\n";
  }
  return out;
}

Body* Object(const std::string& name) {
  Nodo* n = GetNode(name.c_str());
  return n && n->type == NT_OBJECT ? static_cast<Body*>(n) : nullptr;
}

// The Seaform page of the object, shown as the user shows it.
ParamBlock& SeaformPage(Body* b) {
  ClearSelection();
  b->AddToSelection(false);
  selnodo = b;
  cv::BindObjectPanel(b);
  return cv::ObjectPanel().seaform;
}

// The Seaform box of the object's page checked, as the user checks it.
bool FloatOn(Body* b) {
  ParamBlock& page = SeaformPage(b);
  const int index = page.FindItem(kSeaformItem);
  return index >= 0 && page.ClickValue(index) == ParamClick::Applied && b->floating && b->sf_body;
}

// Crates on a flat wave surface, their faces wound as a modelling package
// writes an OBJ (the normals the program takes from it point into the
// crate) and the other way round, half in the water. Under Earth's pull a
// crate of half the water it displaces, dropped a little above, floats
// half in, whichever way its file winds it; under a Gravity daemon of
// Strength 0 the water lifts it out and never pulls it down.
TEST_F(SavedScene, CratesFloatWhicheverWayTheirFilesWindTheirFaces) {
  Creador* surface = cv::CreateEmitterOfClass(kWaveSurfaceClass);
  Daemon* earth = MakeDaemon(kGravityClass);
  Daemon* none = MakeDaemon(kGravityClass);
  ASSERT_TRUE(surface && earth && none);
  ASSERT_TRUE(TypeOnPage(none, kGravityStrengthItem, "0"));
  struct Case {
    const char* name;
    bool rewound;
    bool weighs;
    Vector at;
  };
  const Case cases[] = {
      {"obj", false, true, Vector(-1.2f, 0.05f, -1.2f)},
      {"rewound", true, true, Vector(1.2f, 0.05f, -1.2f)},
      {"weightless_obj", false, false, Vector(-1.2f, 0.0f, 1.2f)},
      {"weightless_rewound", true, false, Vector(1.2f, 0.0f, 1.2f)},
  };
  std::vector<std::string> names;
  for (const Case& c : cases) {
    const std::string obj = BoxObj(c.at, kSide);
    Body* b = Import(c.name, c.rewound ? Rewound(obj) : obj);
    ASSERT_TRUE(b) << c.name;
    MakeDynamic(b, DT_BOX, kHalfInMass);
    b->AddRefNode(c.weighs ? earth : none);
    ASSERT_TRUE(FloatOn(b)) << c.name;
    names.push_back(b->name);
  }
  constexpr int kLast = 48;
  maxframes = kLast;
  output_dynamics = true;
  ASSERT_TRUE(SaveRunAndReadBack(dir_.path() / "batch"));
  // Over the run's last second (a bob and more), where each crate rides.
  constexpr int kSettled = kLast - 24;
  std::vector<float> lowest(std::size(cases), 1e9f), mean(std::size(cases), 0.0f);
  for (int f = 0; f <= kLast; ++f) {
    SD_LoadDynamics(f);
    for (size_t i = 0; i < std::size(cases); ++i) {
      Body* b = Object(names[i]);
      ASSERT_TRUE(b) << names[i];
      lowest[i] = std::fmin(lowest[i], b->cg.y);
      if (f >= kSettled) mean[i] += b->cg.y / (kLast - kSettled + 1);
    }
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Body& b = *Object(names[i]);  // at the last frame
    if (c.weighs) {
      EXPECT_NEAR(mean[i], 0.0f, 0.01f) << c.name << " floats half in";
      EXPECT_GT(lowest[i], -0.05f) << c.name << " never goes under";
    } else {
      EXPECT_GE(lowest[i], c.at.y - 1e-4f) << c.name << " is never pulled down";
      EXPECT_GT(b.cg.y, c.at.y + 0.05f) << c.name << " is lifted";
      EXPECT_GT(Lowest(b), -1e-3f) << c.name << " ends out of the water";
    }
  }
  // Both windings ride alike.
  EXPECT_NEAR(Object(names[0])->cg.y, Object(names[1])->cg.y, 0.002f);
  EXPECT_NEAR(Object(names[2])->cg.y, Object(names[3])->cg.y, 0.002f);
}

// A floating crate of half the water it displaces whose mass is then typed
// 0 on its rigid-body page, and one typed 0 before Seaform is checked,
// through a saved scene run by a fresh batch process: each keeps the mass
// it had, in the water as under gravity, and floats half in. (Its floating
// body took the 0 and got no lift: the crate sank.)
TEST_F(SavedScene, AFloatingCrateWhoseMassIsTypedZeroKeepsItsMassInTheWater) {
  Creador* surface = cv::CreateEmitterOfClass(kWaveSurfaceClass);
  Daemon* earth = MakeDaemon(kGravityClass);
  ASSERT_TRUE(surface && earth);
  std::vector<std::string> names;
  for (const bool float_first : {true, false}) {
    Body* b = Import(float_first ? "floated" : "typed", BoxObj(Vector(float_first ? -1.2f : 1.2f, 0.05f, 0), kSide));
    ASSERT_TRUE(b);
    MakeDynamic(b, DT_BOX, kHalfInMass);
    b->AddRefNode(earth);
    if (float_first) ASSERT_TRUE(FloatOn(b));
    ParamBlock& rigid = cv::ObjectPanel().rigid;
    cv::BindObjectPanel(b);
    ASSERT_TRUE(rigid.ApplyTyped(rigid.FindItem(1528), "0"));
    ASSERT_EQ(b->mass, 0.0f);
    if (!float_first) ASSERT_TRUE(FloatOn(b));
    names.push_back(b->name);
  }
  constexpr int kLast = 48;
  maxframes = kLast;
  output_dynamics = true;
  ASSERT_TRUE(SaveRunAndReadBack(dir_.path() / "batch"));
  for (const std::string& name : names) {
    float lowest = 1e9f, mean = 0.0f;
    for (int f = 0; f <= kLast; ++f) {
      SD_LoadDynamics(f);
      lowest = std::fmin(lowest, Object(name)->cg.y);
      if (f >= kLast - 24) mean += Object(name)->cg.y / 25;
    }
    EXPECT_NEAR(mean, 0.0f, 0.01f) << name << " floats half in";
    EXPECT_GT(lowest, -0.05f) << name << " never goes under";
  }
}

// A floating crate moved, turned and sized on the objects page (Seaform on
// before or after), then launched across the water: the fresh process
// reading the saved scene builds its floating body where the session had
// it (its wake reach and samples), and runs the crate and the surface as
// the session did, file for file.
TEST_F(SavedScene, APlacedFloatingCrateRunsAsItsSavedScene) {
  for (bool float_first : {true, false}) {
    SCOPED_TRACE(float_first ? "Seaform on, then placed" : "placed, then Seaform on");
    ASSERT_TRUE(NewScene());
    project_ = dir_.path() / (float_first ? "first" : "last");
    fs::create_directories(project_ / "objects");
    std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.c_str());
    Creador* surface = cv::CreateEmitterOfClass(kWaveSurfaceClass);
    Daemon* earth = MakeDaemon(kGravityClass);
    Body* b = Import("crate", Rewound(BoxObj(Vector(0, 0, 0), kSide)));
    ASSERT_TRUE(surface && earth && b);
    surface->fluid->out_binary = true;  // the surface's cache is written with its particles
    MakeDynamic(b, DT_BOX, 1.5f * kHalfInMass);
    b->AddRefNode(earth);
    b->initial_velocity = Vector(1.5f, 0, 0);
    if (float_first) {
      ASSERT_TRUE(FloatOn(b));
    }
    const int* ids = cv::kTransformItemIds;
    const std::pair<int, float> placing[] = {{ids[0], -0.6f}, {ids[2], 0.3f}, {ids[4], 30.0f},
                                             {ids[5], 15.0f}, {ids[6], 2.0f}, {ids[1], 0.05f}};
    for (auto [item, value] : placing) ASSERT_TRUE(ProcesaItemNodo(item, &value, b)) << item;
    if (!float_first) {
      ASSERT_TRUE(FloatOn(b));
    }
    ResetRigidBody(b);
    const double wake_offset = b->sf_body->wakeOffset;
    const int samples = b->sf_body->samples.count;
    maxframes = 12;
    output_dynamics = true;
    ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
    RunToTheEnd();
    ASSERT_EQ(frame, 12);

    const fs::path batch = project_.string() + "_batch";
    ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
    const auto session = FilesIn(project_ / "objects");
    ASSERT_EQ(session.size(), 4u);  // the crate's OBJ, the two caches and the surface's object
    EXPECT_TRUE(SameFiles(FilesIn(batch / "objects"), session));

    ASSERT_TRUE(NewScene());
    ASSERT_TRUE(LoadWorkspace((project_ / "scene.cvn").c_str()));
    Body* read = Object("crate01");
    ASSERT_TRUE(read && read->sf_body);
    EXPECT_EQ(read->sf_body->wakeOffset, wake_offset);
    EXPECT_EQ(read->sf_body->samples.count, samples);
  }
}

// A row of the Seaform page typed as the user types it.
bool TypeOnSeaform(Body* b, int item, const char* text) {
  ParamBlock& page = SeaformPage(b);
  const int index = page.FindItem(item);
  return index >= 0 && page.ApplyTyped(index, text);
}


// What a run of a sea with floating bodies writes: the caches, the foam
// images and the particle files (not the objects' own files).
std::vector<std::pair<std::string, std::vector<char>>> SeaOutputs(const fs::path& project) {
  auto files = FilesIn(project / "objects");
  std::erase_if(files, [](const auto& f) { return fs::path(f.first).extension() == ".obj"; });
  for (const char* sub : {"images", "particles"})
    for (auto& f : FilesIn(project / sub)) files.push_back(std::move(f));
  return files;
}

// A crate thrown down into a rough sea marks foam ten times as strongly as
// the default ("Texture strength" 10): the edit marks the scene, and the
// farm's run of the scene saved then writes the window's foam images. Run,
// |< and Start again writes the first run's frames, as does the farm's run
// of the scene saved after |<, whose crate is set up at rest where it
// starts, as before the run; read and saved again, the scene is the same
// file. A file written before the strength was saved reads the default.
TEST_F(SavedScene, AFloatingCratesFoamStrengthIsSavedAndItsFoamRunsAsInTheWindow) {
  constexpr int kFoamStrengthItem = 295, kLast = 10;
  Overwriting overwriting;
  Creador* surface = cv::CreateEmitterOfClass(kWaveSurfaceClass);
  Daemon* earth = MakeDaemon(kGravityClass);
  Body* b = Import("crate", BoxObj(Vector(0, 0.3f, 0), kSide));
  ASSERT_TRUE(surface && earth && b);
  ASSERT_TRUE(TypeOnPage(surface, kFractalWaveItem, nullptr));
  ASSERT_TRUE(TypeOnPage(surface, kCalculateTextureItem, nullptr));
  surface->fluid->out_binary = true;  // the surface's caches and images are written with its particles
  MakeDynamic(b, DT_BOX, kHalfInMass);
  b->AddRefNode(earth);
  b->initial_velocity = Vector(0, -4.0f, 0);
  ASSERT_TRUE(FloatOn(b));
  ResetRigidBody(b);
  {
    cv::SceneChange change;
    cv::ClearSceneModified();
  }
  ASSERT_TRUE(TypeOnSeaform(b, kFoamStrengthItem, "10"));
  EXPECT_TRUE(cv::SceneModified()) << "the typed strength marks the scene";
  ASSERT_EQ(b->sf_body->foamStrength, 10.0f);
  maxframes = kLast;
  output_dynamics = true;
  const auto outputs = SeaOutputs;
  const fs::path saved = project_ / "scene.cvn";
  ASSERT_TRUE(SaveWorkspace(saved.c_str()));
  const std::vector<WakeSample> at_rest(b->sf_body->samples.data, b->sf_body->samples.data + b->sf_body->samples.count);
  const fs::path farm = dir_.path() / "farm";
  ASSERT_EQ(RunSavedCopy(farm), 0) << shelltest::Slurp((farm / "run.err").string());
  RunToTheEnd();
  ASSERT_EQ(frame, kLast);
  const auto first = outputs(project_);
  const auto images = FilesIn(project_ / "images");
  ASSERT_EQ(images.size(), size_t{kLast + 1});
  EXPECT_NE(images.back().second, images.front().second) << "the crate marks foam";
  EXPECT_TRUE(SameFiles(outputs(farm), first)) << "the farm's run of the scene saved before the run";

  cv::PressFrameButton(cv::kFirstFrameButton);
  ASSERT_EQ(frame, 0);
  ASSERT_TRUE(SaveWorkspace(saved.c_str()));
  // The wake samples laid again where the crate starts, at rest, as before
  // the run: the scene saved here holds them.
  ASSERT_EQ(b->sf_body->samples.count, static_cast<int>(at_rest.size()));
  for (int k = 0; k < b->sf_body->samples.count; ++k) {
    const WakeSample& S = b->sf_body->samples.data[k];
    ASSERT_LT((S.position - at_rest[k].position).Modulo(), 1e-6) << "sample " << k;
    ASSERT_EQ(S.velocity.Modulo(), 0.0) << "sample " << k;
    ASSERT_EQ(S.wetness, at_rest[k].wetness) << "sample " << k;
  }
  const fs::path after = dir_.path() / "after";
  ASSERT_EQ(RunSavedCopy(after), 0) << shelltest::Slurp((after / "run.err").string());
  EXPECT_TRUE(SameFiles(outputs(after), first)) << "the farm's run of the scene saved after |<";
  RunToTheEnd();
  ASSERT_EQ(frame, kLast);
  EXPECT_TRUE(SameFiles(outputs(project_), first)) << "Start after |<";

  const std::string file = shelltest::Slurp(saved.string());
  ASSERT_TRUE(NewScene());
  ASSERT_TRUE(LoadWorkspace(saved.c_str()));
  ASSERT_TRUE(Object("crate01") && Object("crate01")->sf_body);
  EXPECT_EQ(Object("crate01")->sf_body->foamStrength, 10.0f);
  ASSERT_TRUE(SaveWorkspace(saved.c_str()));
  EXPECT_TRUE(shelltest::Slurp(saved.string()) == file) << "read and saved again";

  // As a writer before the strength was saved wrote the file.
  const char id[4] = {char(0xB7), char(0xDA), char(0xBA), char(0xFA)};
  std::string older = file;
  const size_t at = older.find(std::string(id, 4));
  ASSERT_NE(at, std::string::npos);
  uint32_t length = 0;
  std::memcpy(&length, older.data() + at + 4, 4);
  older.erase(at, 8 + size_t{length});
  std::ofstream(saved, std::ios::binary | std::ios::trunc) << older;
  ASSERT_TRUE(NewScene());
  ASSERT_TRUE(LoadWorkspace(saved.c_str()));
  ASSERT_TRUE(Object("crate01") && Object("crate01")->sf_body);
  EXPECT_EQ(Object("crate01")->sf_body->foamStrength, 1.0f);
}

// The objects page's history as the window keeps it.
struct Undoing : shelltest::LogSpy {
  void UndoParamStep(bool after, int count, Nodo** nodes, ParamBlock* block, int item, void* value) override {
    cv::Undo().UndoParamStep(after, count, nodes, block, item, value);
  }
  void UndoRemoveNode(Nodo* node) override { cv::Undo().UndoRemoveNode(node); }
};

// Two crates afloat, each with its own typed "Texture strength": Undo and
// Redo of a typed strength are one step each that marks the scene; a
// crate renamed keeps its strength; the scene saved then and read again
// holds each crate's strength under its name.
TEST_F(SavedScene, FloatingCratesKeepTheirFoamStrengthsThroughUndoAndRename) {
  constexpr int kFoamStrengthItem = 295, kWakeVerticalItem = 277;
  Undoing undoing;
  Creador* surface = cv::CreateEmitterOfClass(kWaveSurfaceClass);
  Body* a = Import("crate", BoxObj(Vector(-0.6f, 0.05f, 0), kSide));
  Body* b = Import("barrel", BoxObj(Vector(0.6f, 0.05f, 0), kSide));
  ASSERT_TRUE(surface && a && b);
  ASSERT_TRUE(FloatOn(a));
  ASSERT_TRUE(FloatOn(b));
  cv::Undo().ClearUndo();
  const auto unmarked = [] {
    cv::SceneChange change;
    cv::ClearSceneModified();
  };
  ASSERT_TRUE(TypeOnSeaform(a, kFoamStrengthItem, "5"));
  ASSERT_TRUE(TypeOnSeaform(b, kFoamStrengthItem, "10"));
  ASSERT_TRUE(TypeOnSeaform(b, kWakeVerticalItem, "0.25"));
  const std::string typed = StoredState();
  unmarked();
  cv::RunMainCommand(cv::kCmdUndo);
  cv::RunMainCommand(cv::kCmdUndo);
  EXPECT_EQ(b->sf_body->foamStrength, 1.0f) << "Undo gives the default back";
  EXPECT_EQ(a->sf_body->foamStrength, 5.0f) << "one step: the other crate's strength stays";
  EXPECT_TRUE(cv::SceneModified()) << "Undo marks the scene";
  unmarked();
  cv::RunMainCommand(cv::kCmdRedo);
  cv::RunMainCommand(cv::kCmdRedo);
  EXPECT_EQ(b->sf_body->foamStrength, 10.0f);
  EXPECT_TRUE(cv::SceneModified()) << "Redo marks the scene";
  EXPECT_TRUE(StoredState() == typed);

  ASSERT_TRUE(cv::RenameNode(b, "dinghy"));
  EXPECT_EQ(b->sf_body->foamStrength, 10.0f);
  const fs::path saved = project_ / "scene.cvn";
  ASSERT_TRUE(SaveWorkspace(saved.c_str()));
  ASSERT_TRUE(NewScene());
  ASSERT_TRUE(LoadWorkspace(saved.c_str()));
  ASSERT_TRUE(Object("crate01") && Object("crate01")->sf_body && Object("dinghy") && Object("dinghy")->sf_body);
  EXPECT_EQ(Object("crate01")->sf_body->foamStrength, 5.0f);
  EXPECT_EQ(Object("dinghy")->sf_body->foamStrength, 10.0f);
  EXPECT_EQ(Object("dinghy")->sf_body->wakeVertical, 0.25f);
  cv::Undo().ClearUndo();
}

// A crate taken out of the water (Seaform unchecked on its page) and put back
// by Undo floats as before: every row typed on its Seaform page, its wake,
// and its place among the floating bodies (they are stepped and saved in
// that order) come back, so the scene holds what it held; Redo takes it out
// again, and a rename while it is out keeps its rows for the new name.
TEST_F(SavedScene, ACrateTakenOutOfTheWaterAndPutBackByUndoFloatsAsBefore) {
  constexpr int kStrengthV = 277, kStrengthH = 278, kMaxHeight = 273, kWaveSpeed = 274, kDamping = 275,
                kResolution = 279, kDepthEffect = 276, kFoamStrength = 295;
  Undoing undoing;
  Creador* surface = cv::CreateEmitterOfClass(kWaveSurfaceClass);
  Body* b = Import("crate", BoxObj(Vector(0, 0.05f, 0), kSide));
  Body* other = Import("barrel", BoxObj(Vector(0.8f, 0.05f, 0), kSide));
  ASSERT_TRUE(surface && b && other);
  ASSERT_TRUE(FloatOn(b));
  ASSERT_TRUE(FloatOn(other));
  for (auto [item, text] : {std::pair{kFoamStrength, "10"}, {kStrengthV, "0.25"}, {kStrengthH, "0.5"},
                            {kMaxHeight, "0.07"}, {kWaveSpeed, "1.5"}, {kDamping, "0.3"}, {kResolution, "2"},
                            {kDepthEffect, "0.6"}})
    ASSERT_TRUE(TypeOnSeaform(b, item, text)) << item;
  cv::Undo().ClearUndo();
  const std::string held = StoredState();
  ParamBlock& page = SeaformPage(b);
  ASSERT_EQ(page.ClickValue(page.FindItem(kSeaformItem)), ParamClick::Applied);
  ASSERT_TRUE(!b->floating && !b->sf_body);
  const std::string out = StoredState();
  cv::RunMainCommand(cv::kCmdUndo);
  ASSERT_TRUE(b->floating && b->sf_body);
  EXPECT_EQ(b->sf_body->foamStrength, 10.0f);
  EXPECT_EQ(b->sf_body->wakeVertical, 0.25f);
  EXPECT_EQ(b->sf_body->resolution, 2.0f);
  ASSERT_TRUE(b->sf_body->wake);
  EXPECT_EQ(b->sf_body->wake->waveSpeed, 1.5);
  EXPECT_EQ(SF_BodyFirst(), b->sf_body) << "back in its place among the bodies";
  EXPECT_TRUE(StoredState() == held) << "the scene holds what it held";

  cv::RunMainCommand(cv::kCmdRedo);
  EXPECT_TRUE(!b->floating && !b->sf_body);
  EXPECT_TRUE(StoredState() == out) << "Redo takes it out again";
  ASSERT_TRUE(cv::RenameNode(b, "dinghy"));
  cv::RunMainCommand(cv::kCmdUndo);
  ASSERT_TRUE(b->sf_body);
  EXPECT_STREQ(b->sf_body->name, "dinghy");
  EXPECT_EQ(b->sf_body->foamStrength, 10.0f);
  ASSERT_TRUE(b->sf_body->wake);
  EXPECT_EQ(b->sf_body->wake->depthEffect, 0.6);
  cv::Undo().ClearUndo();
}

// A boat keyed across a rough sea beside a thrown crate, both afloat, with
// their own foam strengths: run, |< and Start again writes the first run's
// frames, as does the farm's run of the scene saved after |<.
TEST_F(SavedScene, AKeyedBoatAndACrateAfloatRunAgainAfterTheFirstFrameButtonAsAtFirst) {
  constexpr int kFoamStrengthItem = 295, kLast = 8;
  Overwriting overwriting;
  Creador* surface = cv::CreateEmitterOfClass(kWaveSurfaceClass);
  Daemon* earth = MakeDaemon(kGravityClass);
  Body* boat = Import("boat", BoxObj(Vector(0, 0, 0), kSide));
  Body* crate = Import("crate", BoxObj(Vector(0.8f, 0.3f, 0.6f), kSide));
  ASSERT_TRUE(surface && earth && boat && crate);
  ASSERT_TRUE(TypeOnPage(surface, kFractalWaveItem, nullptr));
  ASSERT_TRUE(TypeOnPage(surface, kCalculateTextureItem, nullptr));
  surface->fluid->out_binary = true;
  KeyLinear(boat->ani[0], {{0, -0.8f}, {kLast, 0.8f}});
  UpdateAllANI(0);
  MakeDynamic(crate, DT_BOX, kHalfInMass);
  crate->AddRefNode(earth);
  crate->initial_velocity = Vector(-1.0f, -3.0f, 0);
  ASSERT_TRUE(FloatOn(boat));
  ASSERT_TRUE(FloatOn(crate));
  ResetRigidBody(crate);
  ASSERT_TRUE(TypeOnSeaform(boat, kFoamStrengthItem, "6"));
  ASSERT_TRUE(TypeOnSeaform(crate, kFoamStrengthItem, "3"));
  maxframes = kLast;
  output_dynamics = true;
  const auto outputs = SeaOutputs;
  const fs::path saved = project_ / "scene.cvn";
  ASSERT_TRUE(SaveWorkspace(saved.c_str()));
  const fs::path farm = dir_.path() / "farm";
  ASSERT_EQ(RunSavedCopy(farm), 0) << shelltest::Slurp((farm / "run.err").string());
  RunToTheEnd();
  ASSERT_EQ(frame, kLast);
  const auto first = outputs(project_);
  EXPECT_TRUE(SameFiles(outputs(farm), first)) << "the farm's run of the scene saved before the run";

  cv::PressFrameButton(cv::kFirstFrameButton);
  ASSERT_EQ(frame, 0);
  ASSERT_TRUE(SaveWorkspace(saved.c_str()));
  const fs::path after = dir_.path() / "after";
  ASSERT_EQ(RunSavedCopy(after), 0) << shelltest::Slurp((after / "run.err").string());
  EXPECT_TRUE(SameFiles(outputs(after), first)) << "the farm's run of the scene saved after |<";
  RunToTheEnd();
  ASSERT_EQ(frame, kLast);
  EXPECT_TRUE(SameFiles(outputs(project_), first)) << "Start after |<";
}

// A rough sea laying foam, its cache written, and a crate afloat on it
// launched across it and turning, as typed on its rigid-body page; the
// dynamics cache written.
class RoughSea : public SavedScene {
 protected:
  bool RoughSeaWithALaunchedCrate() {
    Creador* surface = cv::CreateEmitterOfClass(kWaveSurfaceClass);
    Daemon* earth = MakeDaemon(kGravityClass);
    Body* b = Import("crate", BoxObj(Vector(-0.5f, 0.05f, 0), kSide));
    if (!surface || !earth || !b || !TypeOnPage(surface, kFractalWaveItem, nullptr) ||
        !TypeOnPage(surface, kCalculateTextureItem, nullptr))
      return false;
    surface->fluid->out_binary = true;
    MakeDynamic(b, DT_BOX, 0.75f * kSide * kSide * kSide * 1000.0f);
    b->AddRefNode(earth);
    SeaformPage(b);
    ParamBlock& rigid = cv::ObjectPanel().rigid;
    for (auto [item, text] : {std::pair{5333, "1.5"}, {5323, "1"}, {5073, "3"}, {5326, "0.5"}})
      if (!rigid.ApplyTyped(rigid.FindItem(item), text)) return false;
    output_dynamics = true;
    return FloatOn(b);
  }
  // File > New, in an empty project of the test's own.
  bool FreshProject() {
    if (!NewScene()) return false;
    fs::remove_all(project_);
    fs::create_directories(project_ / "objects");
    std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.c_str());
    return true;
  }
  // The water settled with Particles only for a tenth of a second at frame
  // 0, the switch back to the full run.
  static void Settle() {
    SimControlCommand(kParticlesOnlyButton);
    SimControlCommand(kStartStopButton);
    while (tbuzz < 0.1f && sim_active) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (sim_running) SimControlCommand(kStartStopButton);
    while (sim_active) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SimControlCommand(kParticlesOnlyButton);
  }
};

// A crate launched spinning across a rough sea laying foam, the run stopped
// inside a frame and the scene saved there: the session going on and a
// fresh batch process going on from the file write the same frames (the
// crate's, the surface's and its foam). The run starts at frame 0 after a
// first run, or at frame 1 of a scene looked at there, saved and reverted
// before any run.
TEST_F(RoughSea, ACrateStoppedInsideAFrameGoesOnAsItsFile) {
 for (const bool reverted : {false, true}) {
  SCOPED_TRACE(reverted ? "started at frame 1 of the scene reverted there" : "started at frame 0 after a run");
  ASSERT_TRUE(NewScene());
  fs::remove_all(project_);
  fs::create_directories(project_ / "objects");
  std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.c_str());
  constexpr int kLast = 4;
  ASSERT_TRUE(RoughSeaWithALaunchedCrate());
  // Twenty steps a frame at least: a stop lands inside a frame.
  int32_t substeps = 20;
  SimOptionsCallback(SO_MIN_SUBSTEPS, &substeps, nullptr);
  if (reverted) {
    maxframes = kLast;
    GoToFrameNumber(1);
    ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
    std::snprintf(scene_file, sizeof scene_file, "%s", (project_ / "scene.cvn").c_str());
    cv::RunMainCommand(cv::kCmdRevert);
    ASSERT_EQ(frame, 1);
  } else {
    maxframes = 1;
    RunToTheEnd();
    maxframes = kLast;
  }
  StopInsideAFrame();
  ASSERT_GT(tframe, 0.0f);
  const int saved_at = frame;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  const fs::path farm = dir_.path() / (reverted ? "farm_reverted" : "farm");
  ASSERT_EQ(RunSavedCopy(farm), 0) << shelltest::Slurp((farm / "run.err").string());
  RunToTheEnd();
  ASSERT_EQ(frame, kLast);
  const auto session = SeaOutputs(project_);
  auto find = [&](const std::string& name) {
    for (const auto& [n, bytes] : session)
      if (n == name) return bytes;
    return std::vector<char>();
  };
  int compared = 0;
  for (const auto& [name, bytes] : SeaOutputs(farm)) {
    if (fs::path(name).extension() == ".sd") {
      EXPECT_TRUE(SameCachedFrames(bytes, find(name), saved_at + 1, kLast)) << name;
    } else if (fs::path(name).extension() != ".lwo") {
      EXPECT_TRUE(bytes == find(name)) << name;
    }
    ++compared;
  }
  EXPECT_GE(compared, 2 + kLast - saved_at);
 }
}

// Beside the crate launched across the sea, a crate at rest on a floor and
// a keyed platform (locked to its curves) carrying a crate; the run stopped
// early or half-way inside a frame and the scene saved there: the session
// going on and a fresh batch process going on from the file write the same
// frames. Stopped inside frame 1 after a run to its start, and inside frame
// 1 of a scene looked at there before any run (and saved and reverted
// there).
TEST_F(RoughSea, CratesAfloatAtRestAndCarriedStoppedInsideAFrameGoOnAsTheirFile) {
  enum Before { kRunToFrameOne, kLookedAtFrameOne, kRevertedAtFrameOne };
  for (const float part : {0.0f, 0.5f})
    for (const Before before : {kRunToFrameOne, kLookedAtFrameOne, kRevertedAtFrameOne}) {
      SCOPED_TRACE(std::string(before == kRunToFrameOne      ? "after a run"
                               : before == kLookedAtFrameOne ? "looked at frame 1"
                                                             : "reverted at frame 1") +
                   (part > 0.0f ? ", stopped half-way" : ", stopped early"));
      ASSERT_TRUE(FreshProject());
      constexpr int kLast = 4;
      ASSERT_TRUE(RoughSeaWithALaunchedCrate());
      Daemon* earth = nullptr;  // the sea's crate's gravity
      for (Iterator it(NT_DAEMON); !it.IsDone(); it.Next()) earth = static_cast<Daemon*>(it.current);
      ASSERT_TRUE(earth);
      ASSERT_TRUE(Fixed("floor", BoxObj(Vector(0, -0.5f, 4), Vector(4, 1, 4)), DT_BOX));
      Body* resting = Import("resting", BoxObj(Vector(-1, 0.15f, 4), 0.3f));
      Body* platform = Import("platform", BoxObj(Vector(1, 0.3f, 4), Vector(0.8f, 0.1f, 0.8f)));
      ASSERT_TRUE(resting && platform);
      MakeDynamic(resting, DT_BOX, 2.0f);
      resting->AddRefNode(earth);
      KeyLinear(platform->ani[0], {{0, 0.0f}, {kLast, 0.6f}});
      platform->lock_animation = true;
      MakeDynamic(platform, DT_BOX, 1.0f);
      Body* rider = Import("rider", BoxObj(Vector(1, 0.451f, 4), 0.2f));
      ASSERT_TRUE(rider);
      MakeDynamic(rider, DT_BOX, 1.0f);
      rider->AddRefNode(earth);
      // A column of water falling on the floor: the steps are the ones its
      // particles take, several a frame.
      constexpr int kSquareClass = 101;
      auto* column = static_cast<Creador*>(MakeNode(kSquareClass));
      ASSERT_TRUE(column && column->fluid);
      float y = 1.0f, z = 3.5f;
      ProcesaItemNodo(cv::kTransformItemIds[1], &y, column);
      ProcesaItemNodo(cv::kTransformItemIds[2], &z, column);
      ASSERT_TRUE(TypeOnPage(column, kVolumeItem, "0.3"));
      column->fluid->out_binary = true;
      column->fluid->max_particles = 150;
      column->AddRefNode(earth);
      column->AddRefNode(Object("floor"));
      if (before == kRunToFrameOne) {
        maxframes = 1;
        RunToTheEnd();
      } else {
        maxframes = kLast;
        GoToFrameNumber(1);
        if (before == kRevertedAtFrameOne) {
          ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
          cv::RunMainCommand(cv::kCmdRevert);
        }
        ASSERT_EQ(frame, 1);
      }
      maxframes = kLast;
      StopInsideAFrame(part);
      ASSERT_GT(tframe, 0.0f);
      const int saved_at = frame;
      ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
      const fs::path farm = dir_.path() / ("farm" + std::to_string(before) + (part > 0.0f ? "half" : ""));
      ASSERT_EQ(RunSavedCopy(farm), 0) << shelltest::Slurp((farm / "run.err").string());
      RunToTheEnd();
      ASSERT_EQ(frame, kLast);
      const auto session = SeaOutputs(project_);
      for (const auto& [name, bytes] : SeaOutputs(farm)) {
        std::vector<char> ours;
        for (const auto& [n, b] : session)
          if (n == name) ours = b;
        if (fs::path(name).extension() == ".sd")
          EXPECT_TRUE(SameCachedFrames(bytes, ours, saved_at + 1, kLast)) << name;
        else if (fs::path(name).extension() != ".lwo")
          EXPECT_TRUE(bytes == ours) << name;
      }
    }
}

// A rough sea with a crate launched across it, its water settled with
// Particles only (the waves go on, no body moves): run, |< and Start again
// writes the first run's frames, the water the first run started from laid
// again, not the sea at time 0.
TEST_F(RoughSea, SettledRunsAgainAfterTheFirstFrameButtonAsAtFirst) {
  Overwriting overwriting;
  ASSERT_TRUE(RoughSeaWithALaunchedCrate());
  maxframes = 3;
  Settle();
  ASSERT_EQ(frame, 0);
  RunToTheEnd();
  ASSERT_EQ(frame, 3);
  const auto first = SeaOutputs(project_);
  cv::PressFrameButton(cv::kFirstFrameButton);
  ASSERT_EQ(frame, 0);
  RunToTheEnd();
  ASSERT_EQ(frame, 3);
  EXPECT_TRUE(SameFiles(SeaOutputs(project_), first)) << "Start after |<";
}

// A rough sea with a crate launched across it, settled with Particles only
// and saved at frame 0: run, |< and saved there again, it is the same file
// but for what it records of the run (its minutes, its last frame written),
// with frames cached or none. The settle's start is put back whole: the
// particles-only switch as the settle left it latched, the texture axes held
// as its start held them.
TEST_F(RoughSea, SettledAndSavedSavesTheSameAfterARunAndTheFirstFrameButton) {
  for (const bool cached : {true, false}) {
    SCOPED_TRACE(cached ? "frames cached" : "nothing cached");
    ASSERT_TRUE(FreshProject());
    ASSERT_TRUE(RoughSeaWithALaunchedCrate());
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next())
      static_cast<Creador*>(it.current)->fluid->out_binary = cached;
    output_dynamics = cached;
    maxframes = 3;
    Settle();
    ASSERT_EQ(frame, 0);
    ASSERT_EQ(tframe, 0.0f);
    const fs::path saved = project_ / "scene.cvn";
    ASSERT_TRUE(SaveWorkspace(saved.c_str()));
    const std::vector<char> settled = Bytes(saved);
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    ASSERT_EQ(last_output_frame != 0, cached);
    cv::PressFrameButton(cv::kFirstFrameButton);
    ASSERT_EQ(frame, 0);
    ASSERT_TRUE(SaveWorkspace(saved.c_str()));
    EXPECT_TRUE(WithoutRunRecord(Bytes(saved)) == WithoutRunRecord(settled));
  }
}

// Water settled with Particles only while a crate floats on the wave: the
// wave's pushes of those steps go with them (no body moves while only
// particles run). The crate then starts the full run as the saved scene
// starts it on the farm, not kicked by the whole settle's pushes at once.
TEST_F(SavedScene, AFloatingCrateStartsTheRunAfterASettleAsItsSavedScene) {
  Creador* surface = cv::CreateEmitterOfClass(kWaveSurfaceClass);
  Daemon* earth = MakeDaemon(kGravityClass);
  Body* b = Import("crate", BoxObj(Vector(0, 0.05f, 0), kSide));
  ASSERT_TRUE(surface && earth && b);
  surface->fluid->out_binary = true;  // the surface's cache is written with its particles
  MakeDynamic(b, DT_BOX, kHalfInMass);
  b->AddRefNode(earth);
  ASSERT_TRUE(FloatOn(b));
  ResetRigidBody(b);
  maxframes = 6;
  output_dynamics = true;
  SimControlCommand(kParticlesOnlyButton);
  SimControlCommand(kStartStopButton);
  while (tbuzz < 0.2f && sim_active) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (sim_running) SimControlCommand(kStartStopButton);
  while (sim_active) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  SimControlCommand(kParticlesOnlyButton);
  ASSERT_EQ(frame, 0);
  ASSERT_GE(tbuzz, 0.2f);
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  RunToTheEnd();
  ASSERT_EQ(frame, 6);
  const fs::path batch = dir_.path() / "batch";
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  const auto session = FilesIn(project_ / "objects");
  ASSERT_EQ(session.size(), 4u);  // the crate's OBJ, the two caches and the surface's object
  EXPECT_TRUE(SameFiles(FilesIn(batch / "objects"), session));
}

// The splash emitter's objects chosen, a boat afloat already and a crate
// the choice sets afloat, and the choice undone: the crate comes out of the
// water and the boat floats as it did (the scene holds what it held); Redo
// sets the crate afloat again. The farm's run of the file saved after the
// undo writes what the window's run writes, and what the run before the
// choice wrote.
TEST_F(SavedScene, ASplashsObjectsChosenAndUndoneFloatAsBefore) {
  constexpr int kSplashClass = 114, kSplashObjectsItem = 201;
  // The artist's answers, and the history as the window keeps it.
  struct Choosing : shelltest::LogSpy {
    int MessageBox(const char* text, const char* caption, int style) override {
      LogSpy::MessageBox(text, caption, style);
      return (style & kMessageButtonsMask) == kButtonsOk ? kAnswerOk : kAnswerYes;
    }
    bool OpenSelectNodoMultiple(HWND, std::vector<Nodo*>& chosen, int, const std::vector<Nodo*>&) override {
      chosen = answer;
      return true;
    }
    void UndoParamStep(bool after, int count, Nodo** nodes, ParamBlock* block, int item, void* value) override {
      cv::Undo().UndoParamStep(after, count, nodes, block, item, value);
    }
    void UndoNodePick(ParamBlock* block, int item, const std::vector<Nodo*>& nodes,
                      const std::vector<cv::NodePick>& picks) override {
      cv::Undo().UndoNodePick(block, item, nodes, picks);
    }
    void UndoRemoveNode(Nodo* node) override { cv::Undo().UndoRemoveNode(node); }
    std::vector<Nodo*> answer;
  } choosing;
  Creador* surface = cv::CreateEmitterOfClass(kWaveSurfaceClass);
  Daemon* earth = MakeDaemon(kGravityClass);
  Body* boat = Import("boat", BoxObj(Vector(-0.6f, 0.05f, 0), kSide));
  Body* crate = Import("crate", BoxObj(Vector(0.6f, 0.05f, 0), kSide));
  auto* splash = static_cast<Creador*>(MakeNode(kSplashClass));
  ASSERT_TRUE(surface && earth && boat && crate && splash);
  surface->fluid->out_binary = true;
  splash->fluid->out_binary = true;  // the splash's cache too: frame 0's file holds no particle
  for (Body* b : {boat, crate}) {
    MakeDynamic(b, DT_BOX, kHalfInMass);
    b->AddRefNode(earth);
  }
  ASSERT_TRUE(FloatOn(boat));
  maxframes = 6;
  output_dynamics = true;
  const auto outputs = [](const fs::path& project) {
    auto files = FilesIn(project / "objects");
    std::erase_if(files, [](const auto& f) { return fs::path(f.first).extension() == ".obj"; });
    for (auto& f : FilesIn(project / "particles")) files.push_back(std::move(f));
    return files;
  };
  RunToTheEnd();
  const auto first = outputs(project_);
  cv::PressFrameButton(cv::kFirstFrameButton);
  cv::Undo().ClearUndo();
  const std::string held = StoredState();
  SfBody* const boat_body = boat->sf_body;
  const float boat_drying = boat_body->wetDecay;
  choosing.answer = {boat, crate};
  ASSERT_TRUE(TypeOnPage(splash, kSplashObjectsItem, nullptr));
  ASSERT_TRUE(crate->floating && crate->sf_body);
  for (int walk = 0; walk < 2; ++walk) {
    cv::RunMainCommand(cv::kCmdUndo);
    EXPECT_TRUE(!crate->floating && !crate->sf_body) << "the crate out of the water";
    EXPECT_TRUE(boat->floating && boat->sf_body == boat_body && boat_body->wetDecay == boat_drying)
        << "the boat afloat as it was";
    EXPECT_TRUE(StoredState() == held) << "the scene holds what it held";
    cv::RunMainCommand(cv::kCmdRedo);
    EXPECT_TRUE(crate->floating && crate->sf_body) << "the crate afloat again";
  }
  cv::RunMainCommand(cv::kCmdUndo);
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  const fs::path farm = dir_.path() / "farm";
  ASSERT_EQ(RunSavedCopy(farm), 0) << shelltest::Slurp((farm / "run.err").string());
  RunToTheEnd();
  ASSERT_EQ(frame, 6);
  const auto window = outputs(project_);
  EXPECT_TRUE(SameFiles(outputs(farm), window)) << "the farm's run and the window's";
  EXPECT_TRUE(SameFiles(window, first)) << "the window's run and the one before the choice";
  cv::Undo().ClearUndo();
}

// Water settled with Particles only over a box that may move (poured on
// it, or jetted from an emitter the box carries with Impulse on): the
// box stays where it is, and takes none of the settle's pushes into the
// full run (a second's pour had left a 2 kg box falling at 2,600 m/s).
TEST_F(SavedScene, ABoxUnderASettleStartsTheRunAtRest) {
  for (bool carried : {false, true}) {
    SCOPED_TRACE(carried ? "jetted from an emitter the box carries" : "poured on it");
    ASSERT_TRUE(NewScene());
    Body* box = Import(carried ? "jet" : "box", BoxObj(Vector(0, 0, 0), 1.0f));
    Daemon* gravity = MakeDaemon(kGravityClass);
    auto* e = static_cast<Creador*>(MakeNode(kCircleClass));
    ASSERT_TRUE(box && gravity && e);
    MakeDynamic(box, DT_BOX, 2.0f);
    e->position = Vector(0, carried ? 0.0f : 1.0f, 0);
    e->UpdateStaticMatrix();
    if (carried) {
      box->impulse = true;
      e->SetLink(box);
    }
    e->AddRefNode(gravity);
    e->AddRefNode(box);
    e->fluid->Regenera();
    ResetRigidBody(box);
    SimControlCommand(kParticlesOnlyButton);
    SimControlCommand(kStartStopButton);
    while ((tbuzz < 1.0f || e->fluid->count < 200) && sim_active)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (sim_running) SimControlCommand(kStartStopButton);
    while (sim_active) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SimControlCommand(kParticlesOnlyButton);
    ASSERT_GE(e->fluid->count, 200);
    const rigid_body& rigid = *box->rigid;
    EXPECT_EQ(rigid.status[1].velocity.Modulo(), 0.0);
    EXPECT_EQ(rigid.status[1].angular_momentum.Modulo(), 0.0);
    EXPECT_EQ(rigid.status[1].position.Modulo(), 0.0);
  }
}

// A crate of ten grams spinning on the water: the drag that slows its
// spin, taken whole over a step by so light a body, turned the spin the
// other way and faster at every step until its pose was no number at all.
// The water turns it no faster than it may push it, so it stays on the
// water; and the scene saved after the run and |< is one a fresh batch
// process reads and runs.
TEST_F(SavedScene, AFeatherweightSpinningCrateStaysOnTheWaterAndItsSceneReadsAfterTheRun) {
  Creador* surface = cv::CreateEmitterOfClass(kWaveSurfaceClass);
  Daemon* earth = MakeDaemon(kGravityClass);
  Body* b = Import("feather", BoxObj(Vector(0, 0.1f, 0), kSide));
  ASSERT_TRUE(surface && earth && b);
  MakeDynamic(b, DT_BOX, 0.01f);
  b->AddRefNode(earth);
  b->initial_angular_velocity = Vector(0, 20.0f, 0);
  ASSERT_TRUE(FloatOn(b));
  ResetRigidBody(b);
  maxframes = 6;
  RunToTheEnd();
  ASSERT_EQ(frame, 6);
  const statusInfo& s = *b->rigid->GetStatus(1);
  for (double v : {s.position.x, s.position.y, s.position.z, s.angular_velocity.x, s.angular_velocity.y,
                   s.angular_velocity.z})
    ASSERT_TRUE(std::isfinite(v));
  EXPECT_LT(std::fabs(s.position.y), 1.0) << "the crate stays on the water";
  for (int k = 0; k < b->sf_body->samples.count; ++k) ASSERT_TRUE(std::isfinite(b->sf_body->samples.data[k].position.y));

  cv::PressFrameButton(cv::kFirstFrameButton);
  // The run's files go: the batch run's project holds the scene's own.
  std::vector<fs::path> written;
  std::error_code none;
  for (const char* sub : {"particles", "meshes", "images", "objects"})
    for (const auto& e : fs::directory_iterator(project_ / sub, none))
      if (e.path().extension() != ".obj") written.push_back(e.path());
  for (const fs::path& f : written) fs::remove(f);
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  const fs::path batch = dir_.path() / "batch";
  EXPECT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
}

// The rough sea with a crate launched across it, built at `scale` and
// settled with Particles only: a run, |< and a save there give the scene
// saved after the settle, and Start writes what the farm's run of that scene
// writes.
class RoughSeaAtAnyScale : public RoughSea {
 protected:
  void SettleAtScaleRunAndGoBack(float scale) {
    Overwriting yes;
    ASSERT_TRUE(FreshProject());
    SceneScale scaled(scale);
    ASSERT_TRUE(scaled.ok);
    ASSERT_TRUE(RoughSeaWithALaunchedCrate());
    maxframes = 3;
    Settle();
    ASSERT_EQ(frame, 0);
    const fs::path settled = dir_.path() / "settled.cvn", saved = project_ / "scene.cvn";
    ASSERT_TRUE(SaveWorkspace(saved.c_str()));
    fs::copy_file(saved, settled, fs::copy_options::overwrite_existing);
    const fs::path farm = dir_.path() / ("farm" + std::to_string(int(scale * 100)));
    ASSERT_EQ(RunSavedCopy(farm), 0) << shelltest::Slurp((farm / "run.err").string());
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    cv::PressFrameButton(cv::kFirstFrameButton);
    ASSERT_EQ(frame, 0);
    ASSERT_TRUE(SaveWorkspace(saved.c_str()));
    EXPECT_TRUE(WithoutRunRecord(Bytes(saved)) == WithoutRunRecord(Bytes(settled)));
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    EXPECT_TRUE(SameFiles(SeaOutputs(project_), SeaOutputs(farm))) << "the window's run and the farm's";
  }
};

TEST_F(RoughSeaAtAnyScale, SettledAtScaleOneHundredthIsWhatFrameZeroSavesAfterARunAndRunsAsItsFile) {
  SettleAtScaleRunAndGoBack(0.01f);
}
TEST_F(RoughSeaAtAnyScale, SettledAtScaleHundredIsWhatFrameZeroSavesAfterARunAndRunsAsItsFile) {
  SettleAtScaleRunAndGoBack(100.0f);
}

}  // namespace
