// Reading the scene file. The scene the caller emptied is changed only by a
// file that reads whole: a missing or damaged section refuses the file before
// any node is set up, and everything read up to then (nodes, settings,
// selection) is put back as it was.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "scene/paramblock.h"
#include "chunkfile/chunkfile.h"
#include "chunkfile/chunk_chain.h"
#include "chunkfile/le_io.h"
#include "scene/expression.h"
#include "scene/nodo.h"
#include "fluid/run_control.h"
#include "fluid/run_state.h"
#include "scene/simulation_options.h"
#include "scene/stored_numbers.h"
#include "scene/view_settings.h"
#include "scene/workspace.h"
#include "workspace_internal.h"
#include "workspace_io.h"
#include "platform/safe_files.h"
#include "host/scene_lock.h"

namespace {

// The first thing that kept the read from being whole.
std::string read_fault;

void NoteFault(const std::string& text) {
  if (read_fault.empty()) read_fault = text;
}

// Every message box of the reader tells of a missing or damaged part.
void Box(const char* text, int icon) {
  NoteFault(text);
  CVMessageBox(text, "Corvane", icon);
}

// A warning in the log that the scene is not read whole.
void LogFault(const char* text) {
  NoteFault(text);
  CVMessage("\\W%s", text);
}

// A path a scene stores: a relative one belongs to the scene's folder, not to
// the folder the program was started in.
std::string SceneRelative(const char* stored) {
  return stored[0] == '/' || !stored[0] || !scene_dir[0] ? std::string(stored) : std::string(scene_dir) + "/" + stored;
}

// A source file a scene names (an object's geometry, the scene-data file):
// the stored path, else the same file name in the scene's objects folder,
// where a project copied to another machine or folder keeps it. Empty when
// neither is a regular file.
std::string FindSourceFile(const char* stored) {
  auto regular = [](const std::string& p) { return !p.empty() && cv::IsRegularFile(p.c_str()); };
  const std::string named = SceneRelative(stored);
  if (regular(named)) return named;
  // Scenes made on another system may hold either separator.
  const char* base = stored;
  for (const char* c = stored; *c; ++c)
    if (*c == '/' || *c == '\\') base = c + 1;
  if (!*base || !objects_dir[0]) return {};
  const std::string beside = std::string(objects_dir) + "/" + base;
  return regular(beside) ? beside : std::string();
}

// The path an object's reader is given: the file found, else the stored path
// (in the scene's folder when relative), which the reader then reports.
std::string LocateObjectFile(const char* stored) {
  std::string found = FindSourceFile(stored);
  return found.empty() ? SceneRelative(stored) : found;
}

// Raised by cv::RefuseNodeRecord while a node reads its stream.
bool record_refused = false;
// Raised when a number of the node's record was refused and said.
bool number_said = false;

// The warning that a number of a node's record is not finite; the record is
// refused.
void RefuseNumber(const char* node, const char* parameter, double value) {
  char text[600];
  std::snprintf(text, sizeof text, "Node \"%s\", parameter \"%s\": %s is not a finite number", node ? node : "",
                parameter ? parameter : "", std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf");
  LogFault(text);
  record_refused = true;
  number_said = true;
}

// Every number the pages of an emitter, an object or a mesh show, as read,
// joins the node's own list. (A daemon's class lists its page's items
// itself: its page binds some of them to the selected layer or point only.)
void ListNumbersShown(Nodo* node, cv::StoredNumbers& list) {
  if (!(node->type & (NT_EMITTER | NT_OBJECT | NT_MESH))) return;
  cv::BindingProbe probe;
  node->SetParameterBlock();
  for (const cv::BindingProbe::Bound& b : probe.bound()) {
    const ParamItem* item = b.block->Item(b.index);
    if (!b.value) continue;
    if (item->type == PIT_FLOAT) list.Add(item->label, static_cast<const float*>(b.value));
    if (item->type == PIT_DOUBLE) list.Add(item->label, static_cast<const double*>(b.value));
  }
}

// Lets the node read its stream; false when it refused its record, or a
// number it keeps is not one its pages would take. Every float and double the
// record holds is watched as it is read, whatever code of the class reads it:
// one that is not finite refuses the record. The log names the node (by
// `record_name` when the file names it ahead of its record: an object's
// record may stop before its own name) and the item: the numbers the node lists by name are looked at first, then the
// listed number the bad one was read into; one read where no list names it
// (a value the class replaces after reading it, or a record its class
// refused part way) is named by its place in the record.
bool LoadStream(Nodo* node, const char* record_name = nullptr) {
  record_refused = false;
  number_said = false;
  cv::FiniteWatch watch(node->name);
  node->Load();
  if (!record_refused) {
    cv::StoredNumbers list;
    ListNumbersShown(node, list);
    node->ListStoredNumbers(list);
    // The first number read that is not finite is the one the file holds;
    // others may have been made from it.
    if (watch.refused()) {
      std::string item = list.LabelAt(watch.bad_target());
      if (item.empty()) item = "number " + std::to_string(watch.bad_at() + 1) + " of its record";
      RefuseNumber(record_name ? record_name : node->name, item.c_str(), watch.bad_value());
    } else {
      list.Check(node);
    }
  } else if (watch.refused() && !number_said) {
    const std::string item = "number " + std::to_string(watch.bad_at() + 1) + " of its record";
    RefuseNumber(record_name ? record_name : node->name, item.c_str(), watch.bad_value());
  }
  const bool whole = !record_refused;
  record_refused = false;
  return whole;
}

// Everything outside the node list that reading changes, as it stood before.
struct Saved {
  float tuniversal, tframe, tbuzz, inct;
  uint32_t run_draws;
  bool run_noise_reseeded, start_pending;
  int32_t live_frame;
  int32_t frame;
  double elapsed_minutes;
  int32_t preset;
  float scale;
  bool fullsim_latched, flag_fullsim;
  cv::SimOptionsState options;
  cv::ViewState views;
  std::string dirs[3];
  std::string sd_path;
  bool sd_open;
  Nodo* selected[4];

  void Take() {
    tuniversal = ::tuniversal;
    tframe = ::tframe;
    tbuzz = ::tbuzz;
    inct = ::inct;
    run_draws = ::run_draws.load();
    run_noise_reseeded = ::run_noise_reseeded.load();
    start_pending = cv::runstate::Run().start_pending.load();
    live_frame = cv::runstate::Run().live_frame.load();
    frame = ::frame;
    elapsed_minutes = ::elapsed_minutes;
    preset = cv::ScenePreset();
    scale = cv::SceneScale();
    fullsim_latched = ::fullsim_latched;
    flag_fullsim = ::flag_fullsim;
    options = cv::SimOptionsState::Current();
    views = cv::ViewState::Current();
    dirs[0] = scene_dir;
    dirs[1] = objects_dir;
    dirs[2] = preview_dir;
    sd_path = sd_scene_path;
    sd_open = sd_scene_open;
    for (int i = 0; i < 4; ++i) selected[i] = cv::SelectedOfKind(cv::ws::kSelectionKinds[i]);
  }

  void Restore() const {
    ::tuniversal = tuniversal;
    ::tframe = tframe;
    ::tbuzz = tbuzz;
    ::inct = inct;
    ::run_draws = run_draws;
    ::run_noise_reseeded = run_noise_reseeded;
    cv::runstate::Run().start_pending = start_pending;
    cv::runstate::Run().live_frame = live_frame;
    ::frame = frame;
    ::elapsed_minutes = elapsed_minutes;
    if (cv::ScenePreset() != preset && cv::Workspace().set_platform) cv::Workspace().set_platform(preset);
    cv::ScenePreset() = preset;
    cv::SceneScale() = scale;
    ::fullsim_latched = fullsim_latched;
    ::flag_fullsim = flag_fullsim;
    options.Apply();
    views.Apply();
    std::snprintf(scene_dir, sizeof scene_dir, "%s", dirs[0].c_str());
    std::snprintf(objects_dir, sizeof objects_dir, "%s", dirs[1].c_str());
    std::snprintf(preview_dir, sizeof preview_dir, "%s", dirs[2].c_str());
    std::snprintf(sd_scene_path, sizeof sd_scene_path, "%s", sd_path.c_str());
    sd_scene_open = sd_open;
    for (int i = 0; i < 4; ++i) cv::SelectOfKind(cv::ws::kSelectionKinds[i], selected[i]);
  }
};

// Outcome of one section. Skipped: the file holds it whole, but this
// program cannot read it (an emitter's plug-in is missing).
enum class Section { Read, Missing, Skipped, Damaged };
// Outcome of one node record.
enum class Record { Read, Damaged, EndOfNodes };

// Whether the numbers a watch saw were all finite; else says which was not
// (the `what` of a part that is not a node's record) and returns false.
bool AllFinite(const cv::FiniteWatch& watch, const char* what) {
  if (!watch.refused()) return true;
  const double v = watch.bad_value();
  char text[300];
  std::snprintf(text, sizeof text, "%s, number %ld: %s is not a finite number", what, watch.bad_at() + 1,
                std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf");
  LogFault(text);
  return false;
}

// A section of settings: found by its chunk, read into a copy of the
// current values, which replaces them only when the whole section was read
// and every number of it is finite.
template <class State>
Section ReadSettings(unsigned chunk, const char* what, const char* missing, int icon, bool (State::*read)()) {
  if (!FindChunk(chunk)) {
    Box(missing, icon);
    return Section::Missing;
  }
  State state = State::Current();
  const cv::FiniteWatch watch(what);
  const bool whole = (state.*read)();
  if (!AllFinite(watch, what) || !whole) return Section::Damaged;
  state.Apply();
  return Section::Read;
}

Section ReadCameras() {
  return ReadSettings(WS_CAMERAS, "Camera section", "Error reading camera data chunk", kIconWarning,
                      &cv::ViewState::ReadCameras);
}
Section ReadOptions() {
  return ReadSettings(WS_OPTIONS, "Options section", "I/O error in options data section", kIconError,
                      &cv::SimOptionsState::Read);
}
Section ReadViews() {
  return ReadSettings(WS_VIEWS, "View section", "I/O error in view data section", kIconError,
                      &cv::ViewState::ReadViews);
}

class Reader {
 public:
  explicit Reader(const char* path) : path_(path) {}
  bool Run();

 private:
  bool Refuse(const char* section);
  void SetFolders();
  bool ReadHeader();
  bool ReadNodes();
  bool ReadSections();
  Record ReadNodeRecord();
  Nodo* ReadObjectRecord(Record& outcome);
  void AddNode(Nodo* node);
  Section ReadLinks();
  Section ReadParticleData();
  bool ReadSelection();
  void SetUpScene();

  const char* path_;
  Saved saved_;
  std::unordered_set<Nodo*> before_;
  int32_t node_count_ = 0;
  int32_t nodes_read_ = 0;  // records that gave a node its stream
  // The node of each record in file order, null for a skipped record: old
  // link records are matched to their nodes by this order.
  std::vector<Nodo*> record_nodes_;
  Nodo* record_node_ = nullptr;  // the node the record being read gave
  std::string record_name_;      // the name an object's record gives it
  bool emitter_skipped_ = false;
  bool sd_opened_ = false;
  bool sd_named_ = false;
};

bool Reader::Refuse(const char* section) {
  char text[300];
  std::snprintf(text, sizeof text, "Error reading workspace: %s section", section);
  Box(text, kIconError);
  // A scene-data file this reading opened goes with the file, before the
  // objects it drives.
  if (sd_opened_ && cv::Workspace().clear_sd_scene) cv::Workspace().clear_sd_scene();
  // Nodes the file made (and those an SD or ASE import listed) go again.
  for (;;) {
    Nodo* added = nullptr;
    for (Nodo* n = root; n && !added; n = n->next)
      if (!before_.count(n)) added = n;
    if (!added) break;
    DeleteNodo(added, false);
  }
  if (cv::Workspace().discard_particle_groups) cv::Workspace().discard_particle_groups();
  saved_.Restore();
  Close();
  return false;
}

void Reader::SetFolders() {
  char full[4096];
  if (!realpath(path_, full)) std::snprintf(full, sizeof full, "%s", path_);
  std::string folder = full;
  const size_t slash = folder.find_last_of('/');
  folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash == 0 ? 1 : slash);
  std::snprintf(scene_dir, sizeof scene_dir, "%s", folder.c_str());
  std::snprintf(objects_dir, sizeof objects_dir, "%s/objects", folder.c_str());
  std::snprintf(preview_dir, sizeof preview_dir, "%s/preview", folder.c_str());
}

bool Reader::ReadHeader() {
  int32_t version = 0, file_frame = 0, file_preset = 0;
  float t_universal = 0, t_frame = 0, t_buzz = 0, scale = 0;
  double minutes = 0;
  bool latched = fullsim_latched, full = flag_fullsim;
  if (!cv::GetI32(version) || !cv::GetF32(t_universal) || !cv::GetF32(t_frame) || !cv::GetF32(t_buzz) ||
      !cv::GetI32(file_frame) || !cv::GetF64(minutes) || !cv::GetI32(file_preset) || !cv::GetF32(scale))
    return false;
  workspace_version = version;
  if (version >= 41 && (!cv::GetBool(latched) || !cv::GetBool(full))) return false;
  if (version < 12) minutes = 0.0;
  tuniversal = t_universal;
  tframe = t_frame;
  tbuzz = t_buzz;
  frame = file_frame;
  elapsed_minutes = minutes;
  fullsim_latched = latched;
  flag_fullsim = full;
  if (cv::Workspace().set_platform) cv::Workspace().set_platform(file_preset);
  else cv::ScenePreset() = file_preset;
  cv::SceneScale() = scale;
  // The step last taken: a file written before it was kept starts from none.
  float step = 0.0f;
  if (ReadChunk(WS_STEP) && (!cv::GetF32(step) || !std::isfinite(step) || step < 0.0f)) return false;
  inct = step;
  // A file written before the draws were kept goes on as a new run starts.
  uint32_t draws = 1;
  if (ReadChunk(WS_RUN_DRAWS) && !cv::GetU32(draws)) return false;
  run_draws = draws;
  // A file written before this was kept goes on as a new thread would.
  bool reseeded = false;
  if (ReadChunk(WS_NOISE_RESEEDED) && !cv::GetBool(reseeded)) return false;
  run_noise_reseeded = reseeded;
  ChangeFrame(cv::runstate::Way::kRead, file_frame);
  return true;
}

void Reader::AddNode(Nodo* node) {
  node->AttachToList();
  selnodo = node;
  cv::SelectOfKind(static_cast<int>(node->type), node);
  // The node panels fill their lists when the scene is shown (scene_loaded).
  cv::Host().ComboAddNodo(node);
}

// Fields 3 to 7 of an object's record. Returns the object made from its
// source file, which then reads its stream; null when the record ends here.
Nodo* Reader::ReadObjectRecord(Record& outcome) {
  cv::ObjectRecord r;
  if (!cv::GetU8(r.source) || !cv::GetText(r.source_name, sizeof r.source_name) ||
      !cv::GetText(r.source_path, sizeof r.source_path) || !cv::GetU8(r.format) ||
      !cv::GetText(r.name, sizeof r.name)) {
    outcome = Record::Damaged;
    return nullptr;
  }
  const cv::WorkspaceHooks& hooks = cv::Workspace();
  if (r.source == 2) {
    // The scene-data import makes these objects; the record only brings
    // their saved state.
    if (!sd_opened_) {
      const std::string named = sd_scene_path;
      if (!OpenWorkspaceSD()) {
        NoteFault("Scene-data file not opened: " + named);
        outcome = Record::EndOfNodes;
        return nullptr;
      }
      sd_opened_ = true;
    }
    if (Nodo* existing = GetNode(r.name)) {
      if (!LoadStream(existing, r.name)) {
        outcome = Record::Damaged;
        return nullptr;
      }
      ++nodes_read_;
      record_node_ = existing;
    }
    return nullptr;
  }
  if (r.source != 1) return nullptr;
  record_name_ = r.name;
  const std::string source = LocateObjectFile(r.source_path);
  switch (r.format) {
    case 1: case 2: case 10: case 14: {
      if (!hooks.create_object_from_file) return nullptr;
      Nodo* object = hooks.create_object_from_file(source.c_str(), r.format);
      if (!object) NoteFault("Object not read: " + source);
      return object;
    }
    case 9:
      // The ASE reader lists the object itself; the record has no stream.
      if (!hooks.load_ase_object) return nullptr;
      if ((record_node_ = hooks.load_ase_object(source.c_str(), r.source_name)))
        ++nodes_read_;
      else
        NoteFault("Object not read: " + source);
      return nullptr;
    default:
      return nullptr;
  }
}

Record Reader::ReadNodeRecord() {
  int32_t class_id = 0, type = 0;
  record_name_.clear();
  if (!cv::GetI32(class_id) || !cv::GetI32(type)) return Record::Damaged;
  const cv::WorkspaceHooks& hooks = cv::Workspace();
  Nodo* node = nullptr;
  if (class_id >= 1) {
    node = cv::CreatePluginNode(class_id);
    if (!node) {
      NoteFault("Plugin module not found (class id " + std::to_string(class_id) + ")");
      Box("Plugin module not found", kIconWarning);
      if (type == NT_EMITTER) emitter_skipped_ = true;
      return Record::Read;
    }
  } else if (type == NT_MESH) {
    node = hooks.create_mesh_node ? hooks.create_mesh_node() : nullptr;
  } else if (type == NT_OBJECT) {
    Record outcome = Record::Read;
    node = ReadObjectRecord(outcome);
    if (outcome != Record::Read) return outcome;
  }
  if (!node) return Record::Read;  // skipped: the search for the next record passes over the rest
  if (!LoadStream(node, type == NT_OBJECT ? record_name_.c_str() : nullptr)) {
    // The log names the record that could not be read whole.
    const std::string what = "Node record not read whole: \"" + std::string(node->name) + "\" (class id " +
                             std::to_string(class_id) + ", type " + std::to_string(type) + ")";
    LogFault(what.c_str());
    // Not listed yet: it goes alone, and the refusal takes back the rest.
    DeleteNodo(node, false);
    return Record::Damaged;
  }
  AddNode(node);
  ++nodes_read_;
  record_node_ = node;
  return Record::Read;
}

bool Reader::ReadNodes() {
  int32_t sd_named = 0;
  if (!cv::GetI32(sd_named)) return false;
  if (sd_named != 0) {
    uint8_t reserved = 0;
    if (!cv::GetText(sd_scene_path, sizeof sd_scene_path) || !cv::GetU8(reserved)) return false;
    sd_named_ = true;
  }
  if (!cv::GetI32(node_count_) || !cv::ws::CountOk(node_count_)) return false;
  for (int32_t i = 0; i < node_count_; ++i) {
    if (!FindChunk(WS_NODE)) {
      Box("I/O error in node data section.", kIconError);
      return false;
    }
    record_node_ = nullptr;
    const Record outcome = ReadNodeRecord();
    if (outcome == Record::Damaged) return false;
    if (outcome == Record::EndOfNodes) break;
    record_nodes_.push_back(record_node_);
  }
  return true;
}

Section Reader::ReadLinks() {
  FindChunk(WS_LINKS);
  const bool named = workspace_version >= 34;
  for (int32_t i = 0; i < node_count_; ++i) {
    if (!FindChunk(WS_LINK)) {
      Box(named ? "I/O error in reference load" : "I/O error in reference section", kIconError);
      return Section::Missing;
    }
    Nodo* node = nullptr;
    if (named) {
      char name[256];
      if (!cv::GetText(name, sizeof name)) return Section::Damaged;
      // Nodes of different kinds may share a name (a Spline emitter and a
      // Spline daemon are both Spline01): the record of the same place in
      // the file is the node's own.
      const bool same_place = static_cast<size_t>(i) < record_nodes_.size() && record_nodes_[i] &&
                              std::strcmp(record_nodes_[i]->name, name) == 0;
      node = same_place ? record_nodes_[i] : GetNode(name);
    } else if (static_cast<size_t>(i) < record_nodes_.size()) {
      // In the list's order a skipped record would shift every later link
      // record onto the wrong node; the record order keeps each on its own.
      node = record_nodes_[i];
    }
    if (!node) continue;
    number_said = false;
    const cv::FiniteWatch watch(node->name);
    const bool read = cv::ws::ReadLinkRecord(node);
    if (watch.refused() && !number_said) {
      const std::string item = "link record, number " + std::to_string(watch.bad_at() + 1);
      RefuseNumber(node->name, item.c_str(), watch.bad_value());
    }
    if (!read || watch.refused()) return Section::Damaged;
  }
  return Section::Read;
}

bool Reader::ReadSelection() {
  int32_t count = 0;
  if (!cv::GetI32(count) || !cv::ws::CountOk(count)) return false;
  std::vector<std::string> names;
  char name[256];
  for (int32_t i = 0; i < count; ++i) {
    if (!cv::GetText(name, sizeof name)) return false;
    names.emplace_back(name);
  }
  std::string current;
  if (count != 0) {
    if (!cv::GetText(name, sizeof name)) return false;
    current = name;
  }
  Nodo* of_kind[4] = {};
  for (int k = 0; k < 4; ++k) {
    bool has = false;
    if (!cv::GetBool(has)) return false;
    if (!has) continue;
    if (!cv::GetText(name, sizeof name)) return false;
    // Of its own kind: nodes of different kinds may share a name.
    for (Nodo* n = root; n && !of_kind[k]; n = n->next)
      if (static_cast<int>(n->type) == cv::ws::kSelectionKinds[k] && std::strcmp(n->name, name) == 0) of_kind[k] = n;
  }
  // Names that no node has are ignored.
  ClearSelection();
  for (const std::string& n : names)
    if (Nodo* node = GetNode(n.c_str())) node->AddToSelection(true);
  selnodo = count != 0 ? GetNode(current.c_str()) : nullptr;
  for (int k = 0; k < 4; ++k) cv::SelectOfKind(cv::ws::kSelectionKinds[k], of_kind[k]);
  return true;
}

Section Reader::ReadParticleData() {
  if (workspace_version >= 34 && !FindChunk(WS_PARTICLES)) {
    Box("I/O error in particle data section", kIconError);
    return Section::Missing;
  }
  const cv::WorkspaceHooks& hooks = cv::Workspace();
  // The blocks carry no emitter key and no size: once an emitter's block
  // cannot be read, every later block would land in the wrong fluid. Before
  // version 34 the data follows the last link record in place, so a link
  // record left unread (its node was skipped) leaves no way to find it.
  const bool unread_links = workspace_version < 34 && nodes_read_ < node_count_;
  if (emitter_skipped_ || unread_links ||
      (!hooks.load_emitter_particles && GetNumberOfNodes(NT_EMITTER) > 0)) {
    LogFault("Particle data not read: an emitter's block cannot be read");
    return Section::Skipped;
  }
  if (hooks.load_emitter_particles)
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next())
      if (!hooks.load_emitter_particles(it.current)) return Section::Damaged;
  if (workspace_version >= 101) {
    if (hooks.load_particle_groups) {
      if (!hooks.load_particle_groups()) return Section::Damaged;
    } else {
      int32_t groups = 0;
      if (!cv::GetI32(groups)) return Section::Damaged;
      if (groups != 0) {
        LogFault("Particle groups not read");
        return Section::Skipped;
      }
    }
  }
  if (!LoadExpressionSection()) return Section::Damaged;
  if (!ReadSelection()) return Section::Damaged;
  // A file written before a chunk was kept has none: the ages stay 0, the
  // fluids number on from the largest id read and hold no axes a run
  // started from; a file without masses (none of its particles weighed
  // other than its fluid's particle mass) gives each particle its fluid's.
  for (const cv::ws::TrailingChunk& chunk : cv::ws::kTrailingChunks) {
    bool (*load)() = hooks.*chunk.load;
    if (!ReadChunk(chunk.id) || !load) continue;
    number_said = false;
    const cv::FiniteWatch watch(chunk.what);
    const bool read = load();
    // Named once: by the hook (a particle's age names its emitter) or here.
    if (watch.refused() && !number_said) AllFinite(watch, chunk.what);
    record_refused = false;
    if (!read || watch.refused()) return Section::Damaged;
  }
  return Section::Read;
}

void Reader::SetUpScene() {
  cv::HostServices& host = cv::Host();
  CVMessage("Setting up scene");
  host.MonitorBegin();
  const int total = GetNumberOfNodes(NT_ALL);
  int done = 0;
  for (Nodo* n = root; n; n = n->next) {
    n->PostLoad();
    n->CalculaDependientes();
    if (cv::Workspace().set_up_node) cv::Workspace().set_up_node(n);
    host.MonitorProgress(total ? ++done * 100 / total : 100);
  }
  host.MonitorEnd();
}

// Every section after the header, each whole: a section the file's version
// holds that is missing or damaged refuses the file before any node is set
// up. What such a file holds is not what was saved, and setting it up could
// make whatever its damaged numbers ask for (a fluid filled with millions of
// particles); the first message names what was missing.
bool Reader::ReadSections() {
  if (!ReadNodes()) return Refuse("damaged node");
  // Refuses for an outcome that is not whole; true when the reading goes on.
  auto whole = [this](Section outcome, const char* name) {
    if (outcome != Section::Damaged && outcome != Section::Missing) return true;
    Refuse(((outcome == Section::Damaged ? "damaged " : "missing ") + std::string(name)).c_str());
    return false;
  };
  return whole(ReadCameras(), "camera") && whole(ReadLinks(), "link") &&
         whole(ReadParticleData(), "particle data") && whole(ReadOptions(), "options") &&
         whole(ReadViews(), "view");
}

bool Reader::Run() {
  read_fault.clear();
  if (!path_ || !*path_) {
    Box("Invalid name", kIconError);
    return false;
  }
  if (!Open(path_, "rb")) {
    char text[4400];
    std::snprintf(text, sizeof text, "Error reading workspace: %s", path_);
    Box(text, kIconWarning);
    return false;
  }
  if (!ReadChunk(WS_HEADER)) {
    Box("This is not a valid Corvane2 file", kIconError);
    Close();
    return false;
  }
  saved_.Take();
  for (Nodo* n = root; n; n = n->next) before_.insert(n);
  SetFolders();
  {
    const cv::FiniteWatch watch("Header");
    const bool read = ReadHeader();
    if (!AllFinite(watch, "Header") || !read) return Refuse("damaged header");
  }
  if (!FindChunk(WS_NODES)) {
    Box("Error reading scene data. Aborting.", kIconError);
    saved_.Restore();
    Close();
    return false;
  }
  if (!ReadSections()) return false;
  // A tail no writer leaves (zeros, a sparse hole, a damaged chunk) is
  // refused now, before the nodes search it for their records.
  if (!EndsAfterLastChunk()) return Refuse("bytes past the last");
  // Nodes may read records placed after the last section: the file stays
  // open until every node has run PostLoad.
  SetUpScene();
  Close();
  // The objects a scene-data file drives stand where it puts them at the
  // scene's clock, as the session that saved the scene placed them: made
  // again from their records' values they would differ in the last bits,
  // and a run would go on from the file's first frames.
  if (sd_opened_ && cv::Workspace().place_sd_objects) cv::Workspace().place_sd_objects();
  // Kept as the file has it (saving writes it back), used only inside the
  // project.
  cv::SceneOutputInProject(sim_options.sequence_dir, scene_dir, "Image sequence folder");
  const cv::WorkspaceHooks& hooks = cv::Workspace();
  if (sd_named_ && !sd_opened_) {
    sd_scene_path[0] = '\0';
    sd_scene_open = false;
    if (hooks.clear_sd_scene) hooks.clear_sd_scene();
  }
  if (hooks.resolve_particle_groups) hooks.resolve_particle_groups();
  if (path_ != scene_file) std::snprintf(scene_file, sizeof scene_file, "%s", path_);
  if (hooks.show_background) hooks.show_background(view_settings.screen_texture);
  if (hooks.scene_loaded) hooks.scene_loaded();
  ForceGLView();
  // The status line ends on the outcome; a scene not read whole keeps the
  // message that said what was missing.
  if (read_fault.empty()) CVMessage("Scene loaded: %s", path_);
  return true;
}

}  // namespace

bool LoadWorkspace(const char* path) {
  // The project's folders ("<folder>/objects", ...) must fit beside it.
  if (!PathFits(path, kScenePathMax)) return false;
  // The views draw the scene being replaced, and read the options, the
  // cameras and the selection it sets (the program's start and a project
  // dialog's Open read a scene with no change held).
  cv::SceneChange change;
  loading_workspace = true;
  const bool ok = Reader(path).Run();
  loading_workspace = false;
  workspace_version = kWorkspaceVersion;
  return ok;
}

namespace cv {

std::string WorkspaceReadFault() { return read_fault; }

std::string FindSceneFile(const char* stored) { return stored && stored[0] ? FindSourceFile(stored) : std::string(); }

std::string LocateSceneFile(const char* stored) {
  return stored && stored[0] ? LocateObjectFile(stored) : std::string();
}

void RefuseNodeRecord() {
  if (loading_workspace) record_refused = true;
}

bool CheckReadNumber(const Nodo* node, const char* parameter, double value) {
  if (std::isfinite(value)) return true;
  if (!loading_workspace) return false;
  // In a record already refused the rest was read from the wrong place:
  // what went wrong first is said.
  if (record_refused) return false;
  RefuseNumber(node ? node->name : "", parameter, value);
  return false;
}

void StoredNumbers::Add(const char* label, const float* values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    entries_.push_back({label, values[i], count > 1 ? static_cast<long>(i) : -1, false, 0, 0, &values[i]});
}

void StoredNumbers::Add(const char* label, const double* values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    entries_.push_back({label, values[i], count > 1 ? static_cast<long>(i) : -1, false, 0, 0, &values[i]});
}

void StoredNumbers::Add(const char* label, const Vector* values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    for (const float* v : {&values[i].x, &values[i].y, &values[i].z})
      entries_.push_back({label, *v, count > 1 ? static_cast<long>(i) : -1, false, 0, 0, v});
}

void StoredNumbers::AddElement(const char* label, std::size_t index, const float* value) {
  entries_.push_back({label, *value, static_cast<long>(index), false, 0, 0, value});
}

void StoredNumbers::AddElement(const char* label, std::size_t index, const Vector* value) {
  for (const float* v : {&value->x, &value->y, &value->z})
    entries_.push_back({label, *v, static_cast<long>(index), false, 0, 0, v});
}

void StoredNumbers::AddSize(const char* label, double value, double min, double max) {
  entries_.push_back({label, value, -1, true, min, max, nullptr});
}

std::string StoredNumbers::Label(const Entry& e) {
  return e.index < 0 ? std::string(e.label) : std::string(e.label) + " [" + std::to_string(e.index) + "]";
}

std::string StoredNumbers::LabelAt(const void* where) const {
  for (const Entry& e : entries_)
    if (where && e.where == where) return Label(e);
  return {};
}

bool StoredNumbers::Check(const Nodo* node) const {
  // A number of the record being read was not finite: that one is named
  // (here when it went into a number of this list, else by the reader once
  // the record is read); the numbers made from it say nothing.
  if (const FiniteWatch* watch = FiniteWatch::Current(); watch && watch->refused() && loading_workspace) {
    const std::string label = LabelAt(watch->bad_target());
    if (label.empty()) return true;
    if (!record_refused) RefuseNumber(node ? node->name : "", label.c_str(), watch->bad_value());
    return false;
  }
  for (const Entry& e : entries_) {
    const std::string label = Label(e);
    if (!CheckReadNumber(node, label.c_str(), e.value)) return false;
    if (!e.size || (e.value >= e.min && e.value <= e.max)) continue;
    if (!loading_workspace) return false;
    char text[700];
    std::snprintf(text, sizeof text, "Node \"%s\", parameter \"%s\": %.10g is outside what its page accepts (%.10g to %.10g)",
                  node ? node->name : "", label.c_str(), e.value, e.min, e.max);
    LogFault(text);
    record_refused = true;
    return false;
  }
  return true;
}

void NoteWorkspaceFault(const char* text) {
  // Not for a record already refused or holding a number that is not finite:
  // the fields after the fault may have been read from the wrong place.
  const FiniteWatch* watch = FiniteWatch::Current();
  if (loading_workspace && !record_refused && !(watch && watch->refused())) LogFault(text);
}

}  // namespace cv

bool OpenWorkspaceSD() {
  std::string found = FindSourceFile(sd_scene_path);
  if (found.empty()) {
    char text[300];
    std::snprintf(text, sizeof text, "File not found: %s", sd_scene_path);
    // OK locates the file; any other answer cancels.
    if (CVMessageBox(text, "Corvane", kIconWarning) == 1) {
      STR_File chosen = Abre(nullptr, 6);
      if (chosen.path && chosen.path[0]) found = chosen.path;
    }
  }
  if (found.empty()) {
    sd_scene_path[0] = '\0';
    return false;
  }
  std::snprintf(sd_scene_path, sizeof sd_scene_path, "%s", found.c_str());
  const auto import = cv::Workspace().import_sd_scene;
  if (!import || !import(sd_scene_path)) return false;
  sd_scene_open = true;
  return true;
}
