// What a page shows after the scene is saved and read again is what the
// artist set: one scene holding a node of every emitter and daemon class,
// a mesh linked to their fluids and a floating object, every editable value
// of every page and of the options page moved off its default as the panels
// move it (a number typed, a box ticked, the next entry of a list chosen),
// read back as File > Open reads the file and as a fresh process reads it.

#include <functional>
#include <map>
#include <set>

#include "fluid/fluid_pages.h"
#include "fluid/sim_globals.h"
#include "fluid/sim_settings.h"
#include "fluid/sim_thread.h"
#include "scene/simulation_options.h"
#include "scene/timeline.h"
#include "meshing/mesh_panel.h"
#include "objects/objects_panel_blocks.h"
#include "saved_scene_util.h"
#include "scene/paramblock.h"
#include "platform/spawn.h"
#include "shell/main_commands.h"

namespace {

using namespace savedscene;

// A node's pages, bound to it.
using Pages = std::function<std::vector<ParamBlock*>(Nodo*)>;

std::vector<ParamBlock*> ClassPage(Nodo* n) {
  n->SetParameterBlock();
  std::vector<ParamBlock*> pages = {cv::StandardParamBlock(n->type)};
  if (n->descriptor && n->descriptor->param_block) pages.push_back(n->descriptor->param_block);
  return pages;
}

std::vector<ParamBlock*> EmitterPages(Nodo* n) {
  std::vector<ParamBlock*> pages = ClassPage(n);
  pages.push_back(cv::BindFluidPages(*static_cast<Creador*>(n)->fluid));
  return pages;
}

// The mesh stack, and the fluid-link stack of the mesh's first link.
std::vector<ParamBlock*> MeshPages(Nodo* n) {
  auto* mesh = static_cast<Malla*>(n);
  if (cv::MeshPanel().mesh != mesh || !cv::MeshPanel().link) cv::SelectMeshTreeRow(mesh);
  cv::BindMeshPanel(mesh);
  cv::MeshPanelBlocks& p = cv::MeshPanelPages();
  std::vector<ParamBlock*> pages = {&p.mesh, &p.filters, &p.clipping, &p.texture, &p.optimize, &p.display};
  if (cv::MeshPanel().link)
    for (ParamBlock* b : {&p.field, &p.noise, &p.deform}) pages.push_back(b);
  return pages;
}

std::vector<ParamBlock*> ObjectPages(Nodo* n) {
  std::vector<ParamBlock*> pages = ClassPage(n);
  cv::BindObjectPanel(static_cast<Body*>(n));
  cv::ObjectPanelBlocks& p = cv::ObjectPanel();
  for (ParamBlock* b : {&p.particle, &p.rigid, &p.seaform, &p.texture, &p.display}) pages.push_back(b);
  return pages;
}

// Names are unique within a node type only (a Spline emitter and a Spline
// daemon may share one).
Nodo* Find(const std::string& name, int type) {
  for (Nodo* n = root; n; n = n->next)
    if (static_cast<int>(n->type) == type && name == n->name) return n;
  return nullptr;
}

void Show(Nodo* node) {
  ClearSelection();
  node->AddToSelection(false);
  selnodo = node;
}

// Moves one item off its value as the panel does; false when the item is
// not one a user edits there (a button, a picker, a text, a read-only row).
bool Move(ParamBlock& block, int index) {
  ParamItem& item = *block.Item(index);
  if (!item.value || !item.enabled) return false;
  char text[64];
  switch (item.type) {
    case PIT_INT: {
      const int32_t v = *static_cast<const int32_t*>(item.value);
      std::snprintf(text, sizeof text, "%d", v + 1);
      return block.ApplyTyped(index, text);
    }
    case PIT_FLOAT:
    case PIT_DOUBLE: {
      const double v = item.type == PIT_FLOAT ? *static_cast<const float*>(item.value)
                                              : *static_cast<const double*>(item.value);
      std::snprintf(text, sizeof text, "%.6g", v != 0 ? v * 1.1 : 0.5);
      return block.ApplyTyped(index, text);
    }
    case PIT_BOOL: return block.ClickValue(index) == ParamClick::Applied;
    case PIT_CHOICE: {
      int n = 0, at = 0;
      const int32_t v = *static_cast<const int32_t*>(item.value);
      for (; item.list && item.list[n].label[0]; ++n)
        if (item.list[n].value == v) at = n;
      return n > 1 && block.ApplyChoice(index, (at + 1) % n);
    }
    default: return false;
  }
}

// Every row of the node's pages as the panel shows it: page, label, text.
std::map<std::string, std::string> Shown(Nodo* node, const Pages& pages) {
  Show(node);
  std::map<std::string, std::string> rows;
  int page = 0;
  for (ParamBlock* b : pages(node)) {
    for (int i = 0; i < b->count; ++i) {
      const ParamItem& item = *b->Item(i);
      if (item.type == PIT_BUTTON || item.type == PIT_SUBOBJECT) continue;
      rows[std::to_string(page) + " " + item.label] = b->ValueText(i);
    }
    ++page;
  }
  return rows;
}

// A node's pages by its kind; none for a node no panel edits.
Pages PagesOf(const Nodo* n) {
  switch (static_cast<int>(n->type)) {
    case NT_EMITTER: return EmitterPages;
    case NT_DAEMON: return ClassPage;
    case NT_MESH: return MeshPages;
    case NT_OBJECT: return ObjectPages;
    default: return nullptr;
  }
}

using Rows = std::map<std::string, std::map<std::string, std::string>>;

// The options page's rows, which no parameter block holds: each as the page
// shows it, with the callback its edit reaches and the variable it shows.
struct OptionRow {
  enum Kind { kSwitch, kWhole, kReal, kChoice, kFixedStep };
  const char* label;
  ParamCallback callback;
  int id;
  Kind kind;
  void* value;
  std::vector<int32_t> choices = {};
};

std::vector<OptionRow> OptionRows() {
  SimulationOptions& o = sim_options;
  using R = OptionRow;
  return {
      {"Save image seq?", ImageOutputCallback, SO_SAVE_IMAGE_SEQ, R::kSwitch, &o.save_image_seq},
      {"FPS output", SimOptionsCallback, SO_FPS, R::kWhole, &FPS},
      {"Frame End", SimOptionsCallback, SO_FRAME_END, R::kWhole, &maxframes},
      {"Notify", SimOptionsCallback, SO_NOTIFY, R::kChoice, &o.notify_mode, {0, 1, 2}},
      {"Num Threads #", SimOptionsCallback, SO_NUM_THREADS, R::kWhole, &num_threads},
      {"Time step", SimOptionsCallback, SO_TIME_STEP, R::kFixedStep, &o.timestep_fixed},
      {"MIN substeps #", SimOptionsCallback, SO_MIN_SUBSTEPS, R::kWhole, &o.substeps_min},
      {"MAX substeps #", SimOptionsCallback, SO_MAX_SUBSTEPS, R::kWhole, &o.substeps_max},
      {"Compress param", SimOptionsCallback, SO_COMPRESS, R::kReal, &o.compress_param},
      {"Substeps #", SimOptionsCallback, SO_SUBSTEPS, R::kWhole, &o.substeps},
      {"Energy threshold", BodyDynamicsCallback, SO_ENERGY_THRESHOLD, R::kReal, &o.energy_threshold},
      {"Auto backup?", BackupCallback, SO_AUTO_BACKUP, R::kSwitch, &o.backup_on},
      {"Mode", BackupCallback, SO_BACKUP_MODE, R::kChoice, &o.backup_mode, {1, 2}},
      {"Every #", BackupCallback, SO_BACKUP_EVERY, R::kWhole, &o.backup_every},
      {"Number of files", BackupCallback, SO_BACKUP_FILES, R::kWhole, &o.backup_files},
      {"Display at frames", InterfaceCallback, SO_DISPLAY_AT_FRAMES, R::kSwitch, &display_at_frames},
      {"Particle detail (%)", InterfaceCallback, SO_PARTICLE_DETAIL, R::kWhole, &o.particle_detail},
      {"Display info", InterfaceCallback, SO_DISPLAY_INFO, R::kChoice, &display_info, {0, 1, 2}},
      {"Play loop", InterfaceCallback, SO_PLAY_LOOP, R::kSwitch, &play_loop},
      {"File cache (MB)", MemoryCallback, SO_FILE_CACHE, R::kWhole, &o.file_cache_mb},
  };
}

std::string OptionText(const OptionRow& r) {
  char text[64];
  switch (r.kind) {
    case OptionRow::kSwitch:
    case OptionRow::kFixedStep: return *static_cast<const bool*>(r.value) ? "Yes" : "No";
    case OptionRow::kReal: std::snprintf(text, sizeof text, "%g", *static_cast<const float*>(r.value)); return text;
    default: return std::to_string(*static_cast<const int32_t*>(r.value));
  }
}

// The row moved off its value as the page moves it (the page keeps whole
// numbers inside their bounds: a step down, or up from 1).
void MoveOption(const OptionRow& r) {
  bool flag = false;
  int32_t whole = 0;
  float real = 0.0f;
  void* value = &whole;
  switch (r.kind) {
    case OptionRow::kSwitch:
      flag = !*static_cast<const bool*>(r.value);
      value = &flag;
      break;
    case OptionRow::kFixedStep: whole = *static_cast<const bool*>(r.value) ? 0 : 1; break;
    case OptionRow::kReal:
      real = *static_cast<const float*>(r.value) * 1.1f;
      value = &real;
      break;
    case OptionRow::kWhole: {
      const int32_t now = *static_cast<const int32_t*>(r.value);
      whole = now > 1 ? now - 1 : now + 1;
      break;
    }
    case OptionRow::kChoice: {
      const auto at = std::find(r.choices.begin(), r.choices.end(), *static_cast<const int32_t*>(r.value));
      whole = at == r.choices.end() || at + 1 == r.choices.end() ? r.choices.front() : *(at + 1);
      break;
    }
  }
  cv::SceneChange change;
  r.callback(r.id, value, nullptr);
}

// The nodes of the scene that pages edit, by name and type (names are
// unique within a node type).
std::vector<std::pair<std::string, int>> PagedNodes() {
  std::vector<std::pair<std::string, int>> nodes;
  for (Nodo* n = root; n; n = n->next)
    if (PagesOf(n)) nodes.emplace_back(n->name, static_cast<int>(n->type));
  return nodes;
}

// Every page row of every node of the scene as the panels show it, by
// node, and every row of the options page.
Rows EveryRow() {
  Rows rows;
  for (const auto& [name, type] : PagedNodes()) {
    Nodo* n = Find(name, type);
    rows[name + " " + std::to_string(type)] = Shown(n, PagesOf(n));
  }
  for (const OptionRow& r : OptionRows()) rows["options"][r.label] = OptionText(r);
  return rows;
}

// The rows of `set` that `read` shows otherwise.
std::string Lost(const Rows& set, const Rows& read) {
  std::string lost;
  for (const auto& [node, rows] : set) {
    const auto at = read.find(node);
    if (at == read.end()) {
      lost += "\n  " + node + ": not read";
      continue;
    }
    for (const auto& [row, text] : rows) {
      const auto it = at->second.find(row);
      const std::string now = it == at->second.end() ? "(no row)" : it->second;
      if (now != text) lost += "\n  " + node + " / " + row + ": set " + text + ", read " + now;
    }
  }
  return lost;
}

// Rows as lines of tab-separated node, row and text, and back.
std::string RowsText(const Rows& rows) {
  std::string text;
  for (const auto& [node, shown] : rows)
    for (const auto& [row, value] : shown) text += node + "\t" + row + "\t" + value + "\n";
  return text;
}
Rows RowsFromText(const std::string& text) {
  Rows rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t a = line.find('\t'), b = line.find('\t', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    rows[line.substr(0, a)][line.substr(a + 1, b - a - 1)] = line.substr(b + 1);
  }
  return rows;
}

// CV_PAGE_ROWS_OF=<scene> CV_PAGE_ROWS_TO=<folder>: this program, started
// afresh by the test below, reads the scene as File > Open reads it, and
// leaves in the folder every row its pages show (rows.txt) and the scene
// saved again (again.cvn).
bool ReadForAnotherProcess() {
  const char* scene = std::getenv("CV_PAGE_ROWS_OF");
  const char* out = std::getenv("CV_PAGE_ROWS_TO");
  if (!scene || !out) return false;
  EXPECT_TRUE(cv::OpenScenePath(scene, false));
  std::ofstream(fs::path(out) / "rows.txt", std::ios::binary) << RowsText(EveryRow());
  EXPECT_TRUE(SaveWorkspace((fs::path(out) / "again.cvn").c_str()));
  return true;
}

// A fresh process of this program reading the scene at `scene`; what its
// pages show and the scene it saved again, in `out`.
::testing::AssertionResult ReadInAFreshProcess(const fs::path& scene, const fs::path& out) {
  fs::create_directories(out);
  cv::SpawnOptions options;
  options.stdout_file = (out / "run.log").string();
  options.stderr_file = (out / "run.err").string();
  options.unset_env = {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT"};
  options.set_env = {"CV_PAGE_ROWS_OF=" + scene.string(), "CV_PAGE_ROWS_TO=" + out.string()};
  const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // This program's own file, even when a build has replaced it meanwhile.
  const int status = cv::RunProgram({"/proc/self/exe", "--gtest_filter=SavedScene." + test}, options);
  if (status != 0 || !fs::exists(out / "rows.txt"))
    return ::testing::AssertionFailure() << "the fresh process exited " << status << ": "
                                         << shelltest::Slurp(options.stdout_file);
  return ::testing::AssertionSuccess();
}

// Settings of the program, which the manual says hold for the session and
// are not saved with the scene: no edit of the scene, left as they are.
const std::set<std::string> kSessionRows = {"V colors (all)", "Back face culling", "Num Threads #",
                                            "Display at frames", "Play loop"};

TEST(PageRows, TheManualSaysWhichRowsTheSceneDoesNotSave) {
  const std::string manual = shelltest::Slurp(CV_MANUAL_DIR "/parameters.md");
  for (const std::string& row : kSessionRows) {
    const size_t at = manual.find("- **" + row + "**:");
    ASSERT_NE(at, std::string::npos) << row;
    EXPECT_NE(manual.substr(at, manual.find('\n', at) - at).find("not saved with the scene"), std::string::npos) << row;
  }
}

void ClearMark() {
  cv::SceneChange change;
  cv::ClearSceneModified();
}

// Every row of every page of a scene holding a node of every emitter and
// daemon class, a mesh linked to their fluids and an object floating on the
// wave surface, and of the options page, moved once in page order as the
// panels move it (a row's edit may enable the next): the edit marks the
// scene; the scene saved then, read by File > Open and by a fresh process,
// shows every row as set, and the fresh process saves it again byte for
// byte.
TEST_F(SavedScene, EveryPageValueOfEveryClassComesBack) {
  if (ReadForAnotherProcess()) GTEST_SKIP() << "read for the process that started this one";
  for (Nodo* n : NodeOfEveryClass()) ASSERT_NE(n, nullptr);
  ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdNew));
  ASSERT_TRUE(cv::MeshPanel().mesh);
  ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdInsertAllFluids));
  Body* box = Import("box", BoxObj(Vector(0, 1, 0), 0.5f));
  ASSERT_TRUE(box);

  std::string unmarked;
  for (const auto& [name, type] : PagedNodes()) {
    const Pages pages = PagesOf(Find(name, type));
    auto block_of = [&, name = name, type = type](size_t p) {
      Nodo* node = Find(name, type);
      Show(node);
      return pages(node)[p];
    };
    Show(Find(name, type));
    const size_t count = pages(Find(name, type)).size();
    for (size_t p = 0; p < count; ++p)
      for (int i = 0; i < block_of(p)->count; ++i) {
        ParamBlock* block = block_of(p);
        const std::string label = block->Item(i)->label;
        const std::string before = block->ValueText(i);
        ClearMark();
        if (kSessionRows.count(label) || !Move(*block, i)) continue;
        if (block_of(p)->ValueText(i) != before && !cv::SceneModified())
          unmarked += "\n  " + name + " / " + std::to_string(p) + " " + label;
      }
  }
  // Backups follow a scene saved under a name.
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  for (const OptionRow& r : OptionRows()) {
    if (kSessionRows.count(r.label)) continue;
    const std::string before = OptionText(r);
    ClearMark();
    MoveOption(r);
    EXPECT_NE(OptionText(r), before) << r.label;
    if (!cv::SceneModified()) unmarked += std::string("\n  options / ") + r.label;
  }
  EXPECT_TRUE(unmarked.empty()) << "edits that left the scene unmarked:" << unmarked;
  ASSERT_TRUE(box->floating && box->sf_body) << "the object's Seaform rows were reached";
  ASSERT_TRUE(cv::MeshPanel().link) << "the mesh's fluid-link rows were reached";
  // As the pages show them once every edit is made (some pages show values
  // that others edit too).
  const Rows set = EveryRow();
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));

  const fs::path reread = dir_.path() / "reread";
  fs::create_directories(reread / "objects");
  fs::copy_file(project_ / "scene.cvn", reread / "scene.cvn");
  fs::copy_file(project_ / "objects" / "box.obj", reread / "objects" / "box.obj");
  const fs::path fresh = dir_.path() / "fresh";
  ASSERT_TRUE(ReadInAFreshProcess(reread / "scene.cvn", fresh));
  const std::string lost_afresh = Lost(set, RowsFromText(shelltest::Slurp((fresh / "rows.txt").string())));
  EXPECT_TRUE(lost_afresh.empty()) << "read by a fresh process:" << lost_afresh;
  EXPECT_TRUE(Bytes(fresh / "again.cvn") == Bytes(project_ / "scene.cvn")) << "saved again by the fresh process";

  ASSERT_TRUE(cv::OpenScenePath((reread / "scene.cvn").c_str(), false));
  const std::string lost = Lost(set, EveryRow());
  EXPECT_TRUE(lost.empty()) << "read by File > Open:" << lost;
}

}  // namespace
