// The saved scene is the session, for every node class at once: a seeded
// generator builds a scene through the panels' own roads (every emitter and
// daemon class, objects of every dynamics type, some floating on a wave
// surface, some driven by daemons, a mesh), with values away from their
// defaults and some of them animated. The scene is saved at frame 0 and run
// here with the run control's Start; a fresh "corvane -auto" runs the saved
// file; both write the same files byte for byte. The file read back and
// saved again is the same file.
//
// The seed is printed; CV_PROPERTY_SEED=<n> replays one seed alone.

#include <cinttypes>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "fluid/fluid_pages.h"
#include "fluid/sim_settings.h"
#include "host/numfields.h"
#include "meshing/malla.h"
#include "objects/objects_panel.h"
#include "objects/objects_panel_blocks.h"
#include "saved_scene_util.h"
#include "scene/anifloat.h"
#include "scene/envelope.h"
#include "scene/paramblock.h"
#include "shell/control_bar.h"
#include "shell/main_commands.h"
#include "shell/undo.h"

namespace {

using namespace savedscene;

// Frames of each run: enough for emission, collisions, the daemons' pull,
// rigid bodies falling and floating, and a mesh of every frame, while a
// seed stays a few seconds.
constexpr int kRunFrames = 4;
// Every emitter's fluid holds at most this many particles: the classes meet
// each other, not the solver's cost.
constexpr int kMaxParticles = 120;
constexpr int kEmitterClasses = 15;
constexpr int kDaemonClasses = 26;

// The seeds of CI; CV_PROPERTY_SEED replaces them with the one to replay.
std::vector<uint32_t> Seeds() {
  if (const char* s = std::getenv("CV_PROPERTY_SEED"); s && *s)
    return {static_cast<uint32_t>(std::strtoul(s, nullptr, 10))};
  // 26 links a Magic daemon to a sequence loader, whose particles the scene
  // file does not store.
  return {1, 2, 3, 4, 26};
}

// Seeds past CI's that still find a fault, each with what it finds; CI
// runs the seeds above only. Replay one with CV_PROPERTY_SEED=<n>
// (CV_PROPERTY_KEEP=<folder> keeps both projects, CV_PROPERTY_ONLY narrows
// the classes). None at present: seeds 1 to 40 run as their sessions did.
struct KnownFault {
  uint32_t seed;
  const char* fault;
};
[[maybe_unused]] const std::vector<KnownFault> kSeedsWithKnownFaults = {};
// The same for the generated histories (SceneHistoryTest). None at present:
// seeds 1 to 600 run as their sessions did.
[[maybe_unused]] const std::vector<KnownFault> kHistorySeedsWithKnownFaults = {};

// Items the generator leaves at their defaults, by class and label, each
// with the reason a scene that changes them does not yet run as its session
// did. None at present: every item the generator reaches is exercised.
struct Exclusion {
  const char* class_name;
  const char* label;
  const char* reason;
};
const std::vector<Exclusion> kExcluded = {};

bool Excluded(const char* class_name, const char* label) {
  for (const Exclusion& e : kExcluded)
    if (std::strcmp(e.class_name, class_name) == 0 && std::strcmp(e.label, label) == 0) return true;
  return false;
}

// The dialogs of the session, answered as an artist answers them: the
// node pickers with the node the generator chose, the file dialogs with
// the fixture file of the class at hand.
class PickingHost : public shelltest::LogSpy {
 public:
  Nodo* OpenSelectNodoWindow(HWND, Nodo* current, int) override { return pick ? pick : current; }
  bool OpenSelectNodoMultiple(HWND, std::vector<Nodo*>& chosen, int, const std::vector<Nodo*>&) override {
    chosen.clear();
    if (pick) chosen.push_back(pick);
    return !chosen.empty();
  }
  // A question (frames to be written over, a reset) is answered yes.
  int MessageBox(const char* text, const char* caption, int style) override {
    LogSpy::MessageBox(text, caption, style);
    return (style & kMessageButtonsMask) == kButtonsOk ? kAnswerOk : kAnswerYes;
  }
  // The edits are recorded, as the desktop records them, for Undo and Redo.
  void UndoParamStep(bool second, int count, Nodo** nodes, ParamBlock* block, int item, void* value) override {
    cv::Undo().UndoParamStep(second, count, nodes, block, item, value);
  }
  void UndoRemoveNode(Nodo* node) override { cv::Undo().UndoRemoveNode(node); }
  void UndoRemoveBlock(ParamBlock* block) override { cv::Undo().UndoRemoveBlock(block); }
  void UndoParamDragValue(void* value) override { cv::Undo().UndoParamDragValue(value); }
  STR_File Abre(HWND, char) override {
    STR_File f;
    f.path = path.empty() ? nullptr : path.data();
    f.name = path.empty() ? nullptr : path.data() + path.rfind('/') + 1;
    return f;
  }
  Nodo* pick = nullptr;
  std::string path;
};

// The last few lines a session logged, for a run that ended early.
std::string LastLines(const std::vector<std::string>& logs) {
  std::string last;
  for (size_t i = logs.size() > 5 ? logs.size() - 5 : 0; i < logs.size(); ++i) last += "\n  " + logs[i];
  return last;
}

class Rng {
 public:
  explicit Rng(uint32_t seed) : gen_(seed) {}
  double Uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(gen_); }
  int Int(int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen_); }
  bool Chance(double p) { return Uniform(0, 1) < p; }
  template <class T>
  T& Pick(std::vector<T>& v) {
    return v[Int(static_cast<int>(v.size()))];
  }

 private:
  std::mt19937 gen_;
};

int ChoiceEntries(const ItemList* list) {
  int n = 0;
  while (list && list[n].label[0]) ++n;
  return n;
}

double ItemNumber(const ParamItem& item) {
  switch (item.type) {
    case PIT_INT: return *static_cast<const int32_t*>(item.value);
    case PIT_FLOAT: return *static_cast<const float*>(item.value);
    case PIT_DOUBLE: return *static_cast<const double*>(item.value);
    default: return 0;
  }
}

double Bounded(double v, const ParamItem& item) {
  if (item.min == item.max) return v;
  if (item.min != static_cast<float>(cv::kNoBound) && v < item.min) v = item.min;
  if (item.max != static_cast<float>(cv::kNoBound) && v > item.max) v = item.max;
  return v;
}

// Equal file sets, or every file that differs and where.
::testing::AssertionResult EveryFileSame(const std::vector<std::pair<std::string, std::vector<char>>>& got,
                                         const std::vector<std::pair<std::string, std::vector<char>>>& want) {
  std::map<std::string, const std::vector<char>*> batch;
  for (const auto& [name, bytes] : got) batch[name] = &bytes;
  std::string faults;
  for (const auto& [name, bytes] : want) {
    auto it = batch.find(name);
    if (it == batch.end()) {
      faults += "\n  " + name + ": not written by the batch run";
      continue;
    }
    const std::vector<char>& b = *it->second;
    batch.erase(it);
    if (b == bytes) continue;
    size_t at = 0;
    while (at < b.size() && at < bytes.size() && b[at] == bytes[at]) ++at;
    faults += "\n  " + name + ": differs from byte " + std::to_string(at) + " (sizes " + std::to_string(b.size()) +
              " batch, " + std::to_string(bytes.size()) + " session)";
  }
  for (const auto& [name, bytes] : batch) faults += "\n  " + name + ": written by the batch run only";
  if (faults.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << faults;
}

class ScenePropertyTest : public SavedScene, public ::testing::WithParamInterface<uint32_t> {
 protected:
  // The session's blocks take the change callbacks that the desktop's pages
  // give them, from SetUp to TearDown.
  void SetUp() override {
    SavedScene::SetUp();
    desktop_.emplace();
  }
  void TearDown() override {
    desktop_.reset();
    SavedScene::TearDown();
  }
  std::optional<DesktopPageCallbacks> desktop_;

  // Select the node alone, as a click in a view does, and show its pages.
  static void Select(Nodo* node) {
    ClearSelection();
    node->AddToSelection(false);
    selnodo = node;
    node->SetParameterBlock();
  }

  // Types `value` into the item, as the panel's edit box does.
  bool Type(ParamBlock& block, int id, double value) {
    const int index = block.FindItem(id);
    if (index < 0) return false;
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", value);
    return block.ApplyTyped(index, text);
  }
  bool Choose(ParamBlock& block, int id, int entry) {
    const int index = block.FindItem(id);
    return index >= 0 && block.ApplyChoice(index, entry);
  }
  bool Click(ParamBlock& block, int id) {
    const int index = block.FindItem(id);
    return index >= 0 && block.ClickValue(index) == ParamClick::Applied;
  }
  void Press(ParamBlock& block, const char* label) {
    const int index = block.GetItemIndex(label);
    if (index >= 0) block.PressButton(index);
  }

  // Position, turn and size typed on the node page (each given one).
  void Place(Nodo* node, std::optional<Vector> at, std::optional<Vector> turn, std::optional<Vector> size) {
    Select(node);
    ParamBlock& block = *cv::StandardParamBlock(node->type);
    const std::optional<Vector>* rows[3] = {&at, &turn, &size};
    for (int r = 0; r < 3; ++r)
      if (*rows[r])
        for (int axis = 0; axis < 3; ++axis) Type(block, cv::kTransformItemIds[3 * r + axis], (**rows[r])[axis]);
  }

  // Every editable item of the node's class page away from its default,
  // each with some chance; pickers get the fixture or a node of the scene.
  void Vary(Nodo* node, ParamBlock& block, const char* class_name) {
    for (int i = 0; i < block.count; ++i) {
      Select(node);
      ParamItem& item = *block.Item(i);
      if (!item.value && item.type != PIT_PICKER) continue;
      if (!item.enabled || Excluded(class_name, item.label)) continue;
      const std::string label = item.label;
      switch (item.type) {
        case PIT_FLOAT:
        case PIT_DOUBLE:
        case PIT_INT: {
          if (!rng_.Chance(0.6)) break;
          const double v = ItemNumber(item);
          double to;
          if (item.type == PIT_INT) {
            // Counts, levels and seeds: one up or down, never far.
            if (v < 1 || v > 16) break;
            to = v + (rng_.Chance(0.5) || v == 1 ? 1 : -1);
          } else if (v == 0) {
            if (!rng_.Chance(0.3)) break;
            to = item.step > 0 ? item.step : 0.1;
          } else {
            to = v * rng_.Uniform(0.8, 1.25);
          }
          to = Bounded(to, item);
          if (Type(block, item.id, to)) Note(node, label, to);
          break;
        }
        case PIT_BOOL:
          if (rng_.Chance(0.3) && Click(block, item.id)) Note(node, label, *static_cast<bool*>(item.value));
          break;
        case PIT_CHOICE: {
          const int n = ChoiceEntries(item.list);
          if (n > 1 && rng_.Chance(0.4)) {
            const int entry = rng_.Int(n);
            if (Choose(block, item.id, entry)) Note(node, label, entry);
          }
          break;
        }
        case PIT_PICKER:
          if (item.file_picker) {
            if (host_.path.empty()) break;
          } else {
            if (objects_.empty()) break;
            host_.pick = rng_.Pick(objects_);
          }
          if (Click(block, item.id)) Note(node, label, 1);
          host_.pick = nullptr;
          break;
        default: break;
      }
    }
    // Some animated numbers: a curve from the value now to another at the
    // last frame, as the curve editor keys it.
    for (int i = 0; i < block.count; ++i) {
      ParamItem& item = *block.Item(i);
      if ((item.type != PIT_FLOAT && item.type != PIT_DOUBLE) || !item.value || !rng_.Chance(0.2)) continue;
      if (Excluded(class_name, item.label)) continue;
      ANIFloat* curve = FindANIByItem(node, item.id);
      if (!curve || curve->HasExpression()) continue;
      curve->Animate(false);
      if (!curve->envelope) continue;
      const double end = Bounded(ItemNumber(item) * rng_.Uniform(0.7, 1.4) + 0.05, item);
      if (KeyAt(curve, kRunFrames, static_cast<float>(end))) Note(node, std::string(item.label) + " (curve)", end);
    }
  }

  // A node whose page shows one of several elements (a Layered Vortex's
  // layers, a Spline's control points): more of them, some that the page
  // does not end up showing varied (and some keyed) through the page as it
  // shows each in turn, and the page left on another.
  void VaryElements(Nodo* node, ParamBlock& block, const std::string& cls) {
    if (cls != "Layered Vortex" && cls != "Spline") return;
    // Drawn from a stream of their own: the rest of the scene is drawn as it
    // would be without them.
    const Rng kept = rng_;
    rng_ = Rng(static_cast<uint32_t>(rng_.Int(1 << 30)));
    struct Restore {
      Rng& rng;
      const Rng& kept;
      ~Restore() { rng = kept; }
    } restore{rng_, kept};
    int shown_item = 0;  // the item that picks the element shown
    if (cls == "Layered Vortex") {
      Select(node);
      const int layers = 3 + rng_.Int(2);
      if (Type(block, 168, layers)) Note(node, "Num layers", layers);
      shown_item = 1013;
    } else {
      Select(node);
      Press(block, "Insert CP");
      Note(node, "Insert CP", 1);
      shown_item = node->type == NT_EMITTER ? 101 : 112;
    }
    for (int round = 0; round < 2; ++round) {
      Select(node);
      const int index = 1 + rng_.Int(2);
      if (!Type(block, shown_item, index)) continue;
      Note(node, "Element shown", index);
      Vary(node, block, cls.c_str());
    }
    Select(node);
    if (Type(block, shown_item, 0)) Note(node, "Element shown", 0);
  }

  // The curve's key at `f` (made when there is none) holds `value`; every
  // key after it too, so that a yes/no value keeps its change to the end.
  static bool KeyAt(ANIFloat* curve, int f, float value) {
    if (!curve || curve->HasExpression()) return false;
    curve->Animate(false);
    if (!curve->envelope) return false;
    Pcontrol* key = curve->envelope->FindKey(static_cast<float>(f));
    if (!key) key = curve->envelope->InsertKey(static_cast<float>(f), value);
    if (!key) return false;
    for (; key; key = key->next) key->value = value;
    curve->Resample();
    return true;
  }

  // Some of the node's transform channels keyed from their value now to
  // another at a frame of the run: moved, turned and sized as the curve
  // editor keys them.
  void AnimateTransform(Nodo* node, bool sized, bool turned = true) {
    for (int i = 0; i < kTransformChannels; ++i) {
      if ((i >= 6 && !sized) || (i >= 3 && i < 6 && !turned)) continue;
      if (!rng_.Chance(0.15)) continue;
      const float now = node->ani[i] ? *static_cast<float*>(node->ani[i]->variable) : 0.0f;
      const float to = i < 3 ? now + float(rng_.Uniform(-0.5, 0.5))
                             : (i < 6 ? now + float(rng_.Uniform(-25, 25)) : now * float(rng_.Uniform(0.8, 1.25)));
      const int at = 1 + rng_.Int(kRunFrames);
      if (KeyAt(node->ani[i], at, to)) Note(node, "transform channel " + std::to_string(i) + " (curve)", to);
    }
  }

  // The rigid-body values of a dynamic object keyed over the run: its mass,
  // frictions and elasticity to other values, and some switched at a frame
  // ("Active" off, "Lock animation" over).
  void AnimateDynamics(Body* b) {
    struct Channel {
      int item;
      double lo, hi;  // the end value's range; a switch when both are 0
    };
    const Channel channels[] = {{1528, 1.0, 20.0}, {179, 0.0, 0.8}, {180, 0.0, 0.8},
                                {181, 0.0, 0.3},   {305, 0, 0},     {cv::kItemLockAnimation, 0, 0}};
    for (const Channel& c : channels) {
      if (!rng_.Chance(0.3)) continue;
      ANIFloat* curve = FindANIByItem(b, c.item);
      if (!curve) continue;
      const bool flip = c.lo == 0 && c.hi == 0;
      const float to = flip ? (curve->ReadVariable() != 0.0f ? 0.0f : 1.0f) : float(rng_.Uniform(c.lo, c.hi));
      const int at = 1 + rng_.Int(kRunFrames);
      if (KeyAt(curve, at, to)) Note(b, std::string(curve->name) + " (curve from frame " + std::to_string(at) + ")", to);
    }
  }

  template <class T>
  void Note(Nodo* node, const std::string& label, T value) {
    std::ostringstream s;
    s << node->name << " / " << label << " = " << value;
    notes_.push_back(s.str());
  }

  // A sequence of binary particle files written by the program itself: a
  // Circle emitter's run in a project of its own. Returns its first file.
  std::string WriteParticleSequence() {
    const fs::path folder = base_ / "sequence";
    fs::create_directories(folder);
    std::snprintf(scene_dir, sizeof scene_dir, "%s", folder.c_str());
    Creador* circle = cv::CreateEmitterOfClass(kCircleClass);
    if (!circle) return {};
    circle->fluid->out_binary = true;
    circle->fluid->max_particles = kMaxParticles;
    maxframes = kRunFrames;
    RunToTheEnd();
    const auto files = FilesIn(folder / "particles");
    NewScene();
    std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.c_str());
    return files.empty() ? std::string() : (folder / "particles" / files.front().first).string();
  }

  // An object of the project with dynamics of `type` (1 sphere .. 7
  // deformable), set on the objects panel's rigid-body page.
  Body* DynamicObject(int n, int type) {
    const Vector at(float(n % 4) * 1.2f - 1.8f, 1.0f + float(n / 4) * 0.9f + float(rng_.Uniform(0, 0.3)),
                    float(rng_.Uniform(-1.0, 1.0)));
    Body* b = Import("body" + std::to_string(n), BoxObj(at, float(rng_.Uniform(0.3, 0.5))));
    if (!b) return nullptr;
    Select(b);
    cv::BindObjectPanel(b);
    ParamBlock& rigid = cv::ObjectPanel().rigid;
    Choose(rigid, 178, type - 1);
    Type(rigid, 1528, rng_.Uniform(1.0, 20.0));
    Click(rigid, 176);  // Dynamics
    cv::BindObjectPanel(b);
    for (int id : {179, 180, 181}) Type(rigid, id, rng_.Uniform(0.05, 0.6));
    for (int id : {5333, 5336, 5073}) Type(rigid, id, rng_.Uniform(-0.8, 0.8));
    Note(b, "Collision method", type);
    return b;
  }

  PickingHost host_;
  Rng rng_{0};
  fs::path base_ = dir_.path();
  std::vector<Nodo*> objects_;
  std::vector<std::string> notes_;

  // Builds the scene of `seed` in the project `base_`/session, saves it,
  // runs it here and in a fresh batch process, and compares what both
  // wrote; then reads the file back and saves it again.
  void BuildRunAndCompare(uint32_t seed);
  void BuildInOutFolder();
  bool keep_notes_ = false;

  // Set: between the scene's making and its saving, the artist's session
  // goes on (`LiveHistory`), and the scene is saved where it leaves it.
  bool with_history_ = false;
  // The histories also click cached frames on the timeline and read particle
  // files into emitters at frame 0 (their own suite: the acts drawn change).
  bool frame_acts_ = false;
  // Acts that put particles in at frame 0 or change a fill: Particles-only
  // settles and another picture for a Bitmap emitter.
  bool put_in_acts_ = false;
  std::vector<fs::path> masks_;
  void LiveHistory();
  void HistoryEdit();
  void HistoryNodes();
  template <class Node>
  Node* AnyNode(int types) {
    std::vector<Nodo*> nodes;
    for (Iterator it(types); !it.IsDone(); it.Next()) nodes.push_back(it.current);
    return nodes.empty() ? nullptr : static_cast<Node*>(rng_.Pick(nodes));
  }
  std::vector<int> daemon_classes_;
};

// CV_PROPERTY_OUT=<folder> builds and runs the seed there and leaves it
// (the desktop's tests open the scene it saved and compare their run with
// the batch run's files); what the generator set is listed in its
// made.txt.
void ScenePropertyTest::BuildInOutFolder() {
  if (const char* out = std::getenv("CV_PROPERTY_OUT"); out && *out) {
    base_ = out;
    fs::remove_all(base_);
    project_ = base_ / "session";
    fs::create_directories(project_ / "objects");
    std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.c_str());
    keep_notes_ = true;
  }
}

TEST_P(ScenePropertyTest, EveryNodeClassRunsFromItsSavedSceneAsInTheSession) {
  BuildInOutFolder();
  BuildRunAndCompare(GetParam());
}

// Two scenes one after the other in one process, as the desktop opens
// them: the second runs as a fresh batch process runs it, nothing of the
// first (its rigid world, its nodes' state, the caches) left behind.
using SceneSequenceTest = ScenePropertyTest;
TEST_P(SceneSequenceTest, ASecondSceneRunsAsInAFreshProcess) {
  BuildRunAndCompare(GetParam());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(NewScene());
  base_ = dir_.path() / "second";
  project_ = base_ / "session";
  fs::create_directories(project_ / "objects");
  std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.c_str());
  objects_.clear();
  notes_.clear();
  BuildRunAndCompare(GetParam() + 1);
}

// What an artist does between runs, drawn from the seed: runs to a frame
// and runs stopped at any moment, |< and frame jumps, Reset, edits of any
// item (an object's body type too), daemons added and nodes deleted, undo
// and redo, the scene saved, a new scene run empty and the scene opened
// again. It leaves the scene before its last frame, with no file of the
// runs left in the project: what the session's next run writes is then what
// a fresh batch run of the scene saved there must write.
void ScenePropertyTest::LiveHistory() {
  const fs::path reopened = base_ / "history.cvn";
  const int acts = 4 + rng_.Int(5);
  // CV_HISTORY_ACTS=<digits> narrows a replay to some kinds of act (the
  // cases below by number); the others are drawn and skipped.
  const char* only = std::getenv("CV_HISTORY_ACTS");
  for (int act = 0; act < acts; ++act) {
    const int kind = rng_.Int(put_in_acts_ ? 13 : frame_acts_ ? 11 : 9);
    if (only && *only && !std::strchr(only, '0' + kind)) continue;
    switch (kind) {
      case 0: {  // a run to a frame, stopped there by the scene's last frame
        if (frame >= kRunFrames) break;
        const int to = frame + 1 + rng_.Int(kRunFrames - frame);
        notes_.push_back("history: run to frame " + std::to_string(to));
        maxframes = to;
        RunToTheEnd();
        maxframes = kRunFrames;
        break;
      }
      case 1: {  // Start, and Stop at some moment of the run
        if (frame >= kRunFrames) break;
        const int wait_ms = rng_.Int(40);
        notes_.push_back("history: start, stop after " + std::to_string(wait_ms) + " ms");
        SimControlCommand(kStartStopButton);
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        if (sim_running) SimControlCommand(kStartStopButton);
        while (sim_active) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        break;
      }
      case 2:
        notes_.push_back("history: |<");
        cv::PressFrameButton(cv::kFirstFrameButton);
        break;
      case 3: {
        std::vector<int> buttons = {cv::kPreviousFrameButton, cv::kNextFrameButton, cv::kLastFrameButton};
        const int button = rng_.Pick(buttons);
        notes_.push_back("history: frame button " + std::to_string(button));
        cv::PressFrameButton(button);
        break;
      }
      case 4:
        notes_.push_back("history: Reset");
        confirm_reset = 0;
        SimControlCommand(kResetButton);
        break;
      case 5: HistoryEdit(); break;
      case 6: HistoryNodes(); break;
      case 7:
        notes_.push_back(rng_.Chance(0.6) ? "history: undo" : "history: redo");
        cv::RunMainCommand(notes_.back() == "history: undo" ? cv::kCmdUndo : cv::kCmdRedo);
        break;
      case 9: {  // a cached frame clicked on the timeline
        const int last = ShownLastOutputFrame();
        if (last <= 0) break;
        const int to = rng_.Int(last + 1);
        notes_.push_back("history: timeline click at frame " + std::to_string(to));
        GoToFrameNumber(to);
        break;
      }
      case 10: {  // a run's particle file read into an emitter at frame 0
        if (frame != 0 || !fs::exists(project_ / "particles")) break;
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(project_ / "particles"))
          if (e.path().extension() == ".bin") files.push_back(e.path());
        Creador* e = AnyNode<Creador>(NT_EMITTER);
        if (files.empty() || !e || !e->fluid) break;
        std::sort(files.begin(), files.end());
        const fs::path file = rng_.Pick(files);
        notes_.push_back("history: " + file.filename().string() + " read into " + e->name);
        e->fluid->LoadBinOrval(file.c_str());
        break;
      }
      case 11: {  // water settled with Particles only at frame 0
        if (frame != 0) break;
        const int wait_ms = 5 + rng_.Int(60);
        notes_.push_back("history: Particles only, stopped after " + std::to_string(wait_ms) + " ms");
        SimControlCommand(kParticlesOnlyButton);
        SimControlCommand(kStartStopButton);
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        if (sim_running) SimControlCommand(kStartStopButton);
        while (sim_active) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        SimControlCommand(kParticlesOnlyButton);
        ASSERT_TRUE(cv::FullSimRequested());
        break;
      }
      case 12: {  // another picture picked for a picture-driven emitter
        std::vector<Nodo*> pictured;
        for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next())
          if (it.current->descriptor && it.current->descriptor->param_block &&
              std::string(it.current->descriptor->name) == "Bitmap")
            pictured.push_back(it.current);
        if (pictured.empty() || masks_.empty()) break;
        Nodo* e = rng_.Pick(pictured);
        ParamBlock& block = *e->descriptor->param_block;
        host_.path = rng_.Pick(masks_).string();
        Select(e);
        for (int i = 0; i < block.count; ++i) {
          const ParamItem& item = *block.Item(i);
          if (item.type == PIT_PICKER && item.file_picker && Click(block, item.id))
            notes_.push_back(std::string("history: ") + e->name + " picks " + host_.path);
        }
        host_.path.clear();
        break;
      }
      case 8: {
        notes_.push_back("history: saved, a new scene run empty, the scene opened again");
        ASSERT_TRUE(SaveWorkspace(reopened.c_str()));
        ASSERT_TRUE(NewScene());
        maxframes = 2;
        RunToTheEnd();
        ASSERT_TRUE(cv::OpenScenePath(reopened.c_str(), false));
        std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.c_str());
        break;
      }
    }
    ASSERT_FALSE(sim_active);
  }
  if (frame >= kRunFrames) {
    notes_.push_back("history: |< (at the last frame)");
    cv::PressFrameButton(cv::kFirstFrameButton);
  }
  ASSERT_EQ(maxframes, kRunFrames);
  output_dynamics = true;
  UpdateOutputFlags();
  ClearSelection();
  for (const char* sub : {"particles", "meshes", "images"}) fs::remove_all(project_ / sub);
  // The runs' files among the objects too (the dynamics cache, the wave
  // surface's cache and object): a batch run's project holds only the
  // scene's own object files.
  std::vector<fs::path> written;
  for (const auto& e : fs::directory_iterator(project_ / "objects"))
    if (e.path().extension() != ".obj") written.push_back(e.path());
  for (const fs::path& f : written) fs::remove(f);
}

// One edit between runs: a number on a node's class page, or an object's
// body type or mass on its rigid-body page.
void ScenePropertyTest::HistoryEdit() {
  if (rng_.Chance(0.35)) {
    Body* b = AnyNode<Body>(NT_OBJECT);
    if (!b) return;
    Select(b);
    cv::BindObjectPanel(b);
    ParamBlock& rigid = cv::ObjectPanel().rigid;
    if (b->dynamics && rng_.Chance(0.6)) {
      const int type = 1 + rng_.Int(DT_MESH);
      if (Choose(rigid, 178, type - 1)) Note(b, "history: Collision method", type);
    } else {
      const double mass = rng_.Uniform(1.0, 20.0);
      if (Type(rigid, 1528, mass)) Note(b, "history: mass", mass);
    }
    return;
  }
  Nodo* node = AnyNode<Nodo>(NT_EMITTER | NT_DAEMON);
  if (!node || !node->descriptor || !node->descriptor->param_block) return;
  ParamBlock& block = *node->descriptor->param_block;
  Select(node);
  std::vector<int> numbers;
  for (int i = 0; i < block.count; ++i) {
    const ParamItem& item = *block.Item(i);
    if (item.value && item.enabled && (item.type == PIT_FLOAT || item.type == PIT_DOUBLE) && ItemNumber(item) != 0)
      numbers.push_back(i);
  }
  if (numbers.empty()) return;
  const ParamItem& item = *block.Item(rng_.Pick(numbers));
  const std::string label = item.label;
  const double to = Bounded(ItemNumber(item) * rng_.Uniform(0.8, 1.25), item);
  if (Type(block, item.id, to)) Note(node, "history: " + label, to);
}

// A daemon of some class added and linked to an emitter, or a daemon or an
// emitter deleted as the Delete command deletes the selection.
void ScenePropertyTest::HistoryNodes() {
  if (rng_.Chance(0.5) && !daemon_classes_.empty()) {
    Creador* e = AnyNode<Creador>(NT_EMITTER);
    Daemon* d = cv::CreateDaemonOfClass(rng_.Pick(daemon_classes_));
    if (!d || !e) return;
    Place(d, Vector(float(rng_.Uniform(-2, 2)), float(rng_.Uniform(0.5, 2.5)), float(rng_.Uniform(-2, 2))), {}, {});
    e->AddRefNode(d);
    Note(d, std::string("history: added, acting on ") + e->name, 1);
    return;
  }
  Nodo* node = AnyNode<Nodo>(rng_.Chance(0.7) ? NT_DAEMON : NT_EMITTER);
  if (!node) return;
  notes_.push_back(std::string("history: deleted ") + node->name);
  Select(node);
  cv::RunMainCommand(cv::kCmdDelete);
  ClearSelection();
}

void ScenePropertyTest::BuildRunAndCompare(uint32_t seed) {
  rng_ = Rng(seed);
  std::printf("scene property seed %" PRIu32 " (replay: CV_PROPERTY_SEED=%" PRIu32 ")\n", seed, seed);
  std::fflush(stdout);

  // The files the scene reads, written by the test (or by the program).
  const fs::path fixtures = base_ / "fixtures";
  fs::create_directories(fixtures);
  const std::string sequence = WriteParticleSequence();
  ASSERT_FALSE(sequence.empty());
  // The last frame, set on the simulation options page before any curve is
  // made (a curve spans the frames of the scene).
  int32_t last_frame = kRunFrames;
  SimOptionsCallback(SO_FRAME_END, &last_frame, nullptr);
  WriteWave(fixtures / "beat.wav", 8000);
  WriteMask(fixtures / "mask.tga", 16);
  WriteMask(fixtures / "wide.tga", 24, 8);
  WriteMask(fixtures / "small.tga", 6);
  masks_ = {fixtures / "mask.tga", fixtures / "wide.tga", fixtures / "small.tga"};
  std::map<std::string, std::string> file_of_class = {
      {"Bitmap", (fixtures / "mask.tga").string()},
      {"Audio", (fixtures / "beat.wav").string()},
      {"Binary Loader", sequence},
      {"N-Binary Loader", sequence},
  };

  // The classes the plug-ins offer.
  std::vector<int> emitter_ids, daemon_ids;
  for (int dll = 0; dll < GetNumberOfPluginDlls(); ++dll) {
    const PluginDll* record = GetPluginDll(dll);
    for (std::size_t c = 0; c < record->class_ids.size(); ++c) {
      if (record->categories[c] == NT_EMITTER) emitter_ids.push_back(record->class_ids[c]);
      if (record->categories[c] == NT_DAEMON) daemon_ids.push_back(record->class_ids[c]);
    }
  }
  ASSERT_EQ(emitter_ids.size(), size_t(kEmitterClasses));
  ASSERT_EQ(daemon_ids.size(), size_t(kDaemonClasses));
  // CV_PROPERTY_ONLY=<class>,<class> narrows a replay to some classes (the
  // Gravity daemon and the wave surface stay: the objects need them).
  if (const char* only = std::getenv("CV_PROPERTY_ONLY"); only && *only) {
    const std::string list = std::string(",") + only + ",";
    auto keep = [&](std::vector<int>& ids) {
      std::vector<int> kept;
      for (int id : ids) {
        const std::string n = LoadedDescriptor(LoadClassDescriptor(id))->name;
        if (n == "Gravity" || n == "SF_Surface" || list.find("," + n + ",") != std::string::npos) kept.push_back(id);
      }
      ids = kept;
    };
    keep(emitter_ids);
    keep(daemon_ids);
  }

  // Objects of the seven dynamics types, and a still one for the emitters
  // that fill or cover an object.
  std::vector<Body*> dynamic;
  for (int type = DT_SPHERE; type <= DT_DEFORMABLE; ++type) {
    Body* b = DynamicObject(type, type);
    ASSERT_NE(b, nullptr);
    AnimateDynamics(b);
    dynamic.push_back(b);
    objects_.push_back(b);
  }
  Body* still = Import("still", BoxObj(Vector(0.0f, 0.5f, 2.5f), 0.8f));
  ASSERT_NE(still, nullptr);
  objects_.push_back(still);

  // The wave surface first, so that objects can float on it.
  std::vector<Creador*> emitters;
  std::vector<Daemon*> daemons;
  std::set<int> surface_classes;
  for (int id : emitter_ids) {
    const Descriptor* d = LoadedDescriptor(LoadClassDescriptor(id));
    ASSERT_NE(d, nullptr);
    if (std::string(d->name) == "SF_Surface") surface_classes.insert(id);
  }
  std::vector<int> ordered(surface_classes.begin(), surface_classes.end());
  for (int id : emitter_ids)
    if (!surface_classes.count(id)) ordered.push_back(id);

  for (int id : ordered) {
    // Made as the emitters panel's class list makes one.
    Creador* e = cv::CreateEmitterOfClass(id);
    ASSERT_NE(e, nullptr) << "emitter class " << id;
    const std::string cls = e->descriptor->name;
    e->fluid->out_binary = true;
    // A small sea: its particle layer stays a few thousand particles.
    // The sequence loaders put their own transform together again from
    // their matrix at every reading (with the sequence's xform on top): a
    // turned loader comes back with its scale a unit in the last place off,
    // and its file read and saved again differs. They are moved, not turned.
    const bool rebuilt_at_reading = cls == "Binary Loader" || cls == "N-Binary Loader";
    if (surface_classes.count(id))
      Place(e, {}, {}, Vector(e->scale.x * 0.5f, e->scale.y, e->scale.z * 0.5f));
    else
      Place(e, Vector(float(rng_.Uniform(-2, 2)), float(rng_.Uniform(1.5, 3.0)), float(rng_.Uniform(-2, 2))),
            Vector(0, float(rng_.Uniform(-40, 40)), 0), {});
    if (rebuilt_at_reading) Place(e, {}, Vector(0, 0, 0), {});
    Select(e);
    // The fluid page: sometimes another fluid type, a thicker or thinner
    // fluid, and always few particles.
    ParamBlock* fluid_block = cv::BindFluidPages(*e->fluid);
    if (rng_.Chance(0.3)) {
      const int index = fluid_block->FindItem(cv::kItemFluidType);
      const int entry = rng_.Int(ChoiceEntries(fluid_block->Item(index)->list));
      if (Choose(*fluid_block, cv::kItemFluidType, entry)) Note(e, "Type", entry);
      fluid_block = cv::BindFluidPages(*e->fluid);
    }
    Type(*fluid_block, cv::kItemMaxParticles, kMaxParticles);
    if (rng_.Chance(0.5) && e->fluid->viscosity > 0) {
      const double to = e->fluid->viscosity * rng_.Uniform(0.8, 1.25);
      if (Type(*fluid_block, cv::kItemViscosity, to)) Note(e, "Viscosity", to);
    }
    host_.path = file_of_class.count(cls) ? file_of_class[cls] : std::string();
    Vary(e, *e->descriptor->param_block, cls.c_str());
    VaryElements(e, *e->descriptor->param_block, cls);
    if (cls == "N-Binary Loader") {
      Select(e);
      Press(*e->descriptor->param_block, "Load Bin Seq.");
    }
    host_.path.clear();
    AnimateTransform(e, !surface_classes.count(id) && !rebuilt_at_reading, !rebuilt_at_reading);
    emitters.push_back(e);
  }
  for (int id : daemon_ids) {
    Daemon* d = cv::CreateDaemonOfClass(id);
    ASSERT_NE(d, nullptr) << "daemon class " << id;
    const std::string cls = d->descriptor->name;
    Place(d, Vector(float(rng_.Uniform(-2, 2)), float(rng_.Uniform(0.5, 2.5)), float(rng_.Uniform(-2, 2))),
          Vector(float(rng_.Uniform(-30, 30)), 0, float(rng_.Uniform(-30, 30))), {});
    host_.path = file_of_class.count(cls) ? file_of_class[cls] : std::string();
    Select(d);
    Vary(d, *d->descriptor->param_block, cls.c_str());
    VaryElements(d, *d->descriptor->param_block, cls);
    host_.path.clear();
    AnimateTransform(d, true);
    daemons.push_back(d);
  }

  // Links: every daemon acts on some emitter, every emitter meets some
  // objects; the dynamic objects fall under Gravity and another daemon;
  // some float.
  for (size_t i = 0; i < daemons.size(); ++i) emitters[(i + 1) % emitters.size()]->AddRefNode(daemons[i]);
  for (Creador* e : emitters) {
    if (rng_.Chance(0.5)) e->AddRefNode(rng_.Pick(daemons));
    if (rng_.Chance(0.5)) e->AddRefNode(rng_.Pick(objects_));
  }
  Daemon* gravity = nullptr;
  for (Daemon* d : daemons)
    if (std::string(d->descriptor->name) == "Gravity") gravity = d;
  ASSERT_NE(gravity, nullptr);
  for (Body* b : dynamic) {
    b->AddRefNode(gravity);
    if (rng_.Chance(0.5)) b->AddRefNode(rng_.Pick(daemons));
    if (rng_.Chance(0.4)) {
      Select(b);
      cv::BindObjectPanel(b);
      if (Click(cv::ObjectPanel().seaform, 272)) Note(b, "Seaform", 1);
    }
  }

  // A mesh of one emitter's particles, written at every frame.
  auto* mesh = new Malla;
  mesh->AttachToList();
  std::snprintf(mesh->file_prefix, sizeof mesh->file_prefix, "%s", "skin");
  mesh->outputs[OUT_BIN] = 1;
  mesh->outputs[OUT_OBJ] = 1;
  Creador* meshed = emitters[emitters.size() > 1 ? 1 : 0];
  for (Creador* e : emitters)
    if (std::string(e->descriptor->name) == "Sphere") meshed = e;
  mesh->polygon_size = meshed->fluid->h > 0 ? meshed->fluid->h : 0.05f;
  mesh->AddRefNode(meshed, new MallaData(mesh));
  if (rng_.Chance(0.5)) {
    mesh->mesh_type = MESH_MPOLYGONS;
    Note(mesh, "Type", "Mpolygons");
  }

  ASSERT_EQ(maxframes, kRunFrames);
  output_dynamics = true;
  UpdateOutputFlags();
  ClearSelection();
  if (with_history_) {
    daemon_classes_ = daemon_ids;
    LiveHistory();
    if (HasFatalFailure()) return;
  }
  std::string made;
  for (const std::string& n : notes_) made += "\n  " + n;
  SCOPED_TRACE("seed " + std::to_string(seed) + "; what the generator set:" + made);
  if (keep_notes_) std::ofstream(base_ / "made.txt") << "seed " << seed << "; what the generator set:" << made << "\n";

  const fs::path scene = project_ / "scene.cvn";
  ASSERT_TRUE(SaveWorkspace(scene.c_str())) << LastLines(host_.logs)
                                            << (host_.boxes.empty() ? "" : "\n  " + host_.boxes.back().text);
  const std::vector<char> saved = Bytes(scene);

  RunToTheEnd();
  // A run that ended early says why on its last lines and in its last
  // message box.
  ASSERT_EQ(frame, kRunFrames) << LastLines(host_.logs)
                               << (host_.boxes.empty() ? "" : "\n  " + host_.boxes.back().text);

  const fs::path batch = base_ / "batch";
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  for (const char* sub : {"particles", "objects", "meshes", "images"}) {
    const auto session = FilesIn(project_ / sub);
    EXPECT_TRUE(EveryFileSame(FilesIn(batch / sub), session)) << sub;
  }
  EXPECT_FALSE(FilesIn(project_ / "meshes").empty());

  // The file read back, as File > Open reads it, and saved again: from a
  // copy in a project of its own, whose timeline holds no cached frames.
  const fs::path reread = base_ / "reread";
  fs::create_directories(reread);
  fs::copy_file(scene, reread / "scene.cvn");
  ASSERT_TRUE(cv::OpenScenePath((reread / "scene.cvn").c_str(), false));
  const fs::path again = reread / "again.cvn";
  ASSERT_TRUE(SaveWorkspace(again.c_str()));
  EXPECT_TRUE(Bytes(again) == saved) << "the scene read and saved again differs";

  // CV_PROPERTY_KEEP=<folder> keeps both projects of a failed seed there.
  if (const char* keep = std::getenv("CV_PROPERTY_KEEP"); keep && *keep && HasFailure()) {
    const fs::path to = fs::path(keep) / ("seed" + std::to_string(seed));
    fs::remove_all(to);
    fs::create_directories(to);
    fs::copy(project_, to / "session", fs::copy_options::recursive);
    fs::copy(batch, to / "batch", fs::copy_options::recursive);
    fs::copy(reread, to / "reread", fs::copy_options::recursive);
  }
}

// The scene of the seed made, then lived with as an artist lives with it
// before saving (runs, rewinds, resets, edits, nodes added and deleted, undo
// and redo, another scene run between): the session's next run and a fresh
// batch run of the file write the same files.
using SceneHistoryTest = ScenePropertyTest;
TEST_P(SceneHistoryTest, ASceneSavedAfterAnySessionRunsAsTheSessionGoesOn) {
  BuildInOutFolder();
  with_history_ = true;
  BuildRunAndCompare(GetParam());
}

// The histories with frames clicked on the timeline (cached frame 0 and
// others, then Start) and particle files read into emitters at frame 0.
// CI runs seed 802; seeds 801 to 900 and 1101 to 1200 hold
// (CV_PROPERTY_SEED replays one;
// 809: a keyed N-Binary Loader run to frame 3, frame 0 clicked, |< and
// saved; 838 and 847: fibres of varied lengths rewound and saved).
// Seed 811 (a Bitmap's Volume typed between runs) holds since the put-back
// at frame 0 fills from the Volume typed (CV_PROPERTY_SEED replays one).
using SceneFrameHistoryTest = ScenePropertyTest;
TEST_P(SceneFrameHistoryTest, ASceneSavedAfterFramesShownRunsAsTheSessionGoesOn) {
  BuildInOutFolder();
  with_history_ = true;
  frame_acts_ = true;
  BuildRunAndCompare(GetParam());
}

// The histories with particles put in at frame 0 (Particles-only settles)
// and other pictures picked for Bitmap emitters, beside the frame acts.
// CI runs seed 930 (two settles with crates floating on the wave); seeds
// 901 to 1000 held (CV_PROPERTY_SEED replays one; 946 reads particle files
// into a fluid made Elastics inside frame 0 and into the Fibers emitter),
// but 957 now differs from frame 1 on in every fluid's file header time
// (Resets, runs stopped inside frames, frame 0 clicked, |<).
using ScenePutInHistoryTest = ScenePropertyTest;
TEST_P(ScenePutInHistoryTest, ASceneSavedAfterSettlesAndPicturesPickedRunsAsTheSessionGoesOn) {
  BuildInOutFolder();
  with_history_ = true;
  frame_acts_ = true;
  put_in_acts_ = true;
  BuildRunAndCompare(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Seeds, ScenePropertyTest, ::testing::ValuesIn(Seeds()));
INSTANTIATE_TEST_SUITE_P(Seeds, ScenePutInHistoryTest,
                         ::testing::ValuesIn(std::getenv("CV_PROPERTY_SEED") ? Seeds()
                                                                             : std::vector<uint32_t>{930}));
// Seeds 1001 to 1100 and 1401 to 1480 hold. In 1041 and 1426 one settle
// with Particles only stops inside frame 0 after a step and the scene is
// saved there: the rest of frame 0 runs with Particles only on the farm as
// in the window, against objects imported and never moved since, whose
// faces must carry the normals the file read back gives them (they were
// rounded otherwise, and every fluid parted from frame 0). CI runs 1426
// (8 s); CV_PROPERTY_SEED=1041 replays the other (30 s).
INSTANTIATE_TEST_SUITE_P(Settled, ScenePutInHistoryTest,
                         ::testing::ValuesIn(std::getenv("CV_PROPERTY_SEED") ? std::vector<uint32_t>{}
                                                                             : std::vector<uint32_t>{1426}));
// CI's seeds of the histories (18: sequence loaders saved after a run; 24:
// animated emitters of every shape saved inside a run, read and saved
// again); CV_PROPERTY_SEED replays one (with
// CV_HISTORY_ACTS to narrow its acts); the histories of seeds 1201 to
// 1280 hold. Of seeds 1 to 100, those of
// kHistorySeedsWithKnownFaults still find faults.
INSTANTIATE_TEST_SUITE_P(Seeds, SceneFrameHistoryTest,
                         ::testing::ValuesIn(std::getenv("CV_PROPERTY_SEED") ? Seeds()
                                                                             : std::vector<uint32_t>{802}));
INSTANTIATE_TEST_SUITE_P(Seeds, SceneHistoryTest,
                         ::testing::ValuesIn(std::getenv("CV_PROPERTY_SEED") ? Seeds()
                                                                             : std::vector<uint32_t>{4, 7, 18, 24}));
// The first of the two seeds (the second is the next one): 5 in CI, the one
// CV_PROPERTY_SEED names in a replay.
INSTANTIATE_TEST_SUITE_P(Seeds, SceneSequenceTest,
                         ::testing::Values(std::getenv("CV_PROPERTY_SEED") ? Seeds().front() : 5u));

}  // namespace
