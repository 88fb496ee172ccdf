#include "shell/main_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fluid/fluido.h"
#include "fluid/particle_deletion.h"
#include "fluid/run_control.h"
#include "fluid/sim_settings.h"
#include "fluid/sim_thread.h"
#include "host/host.h"
#include "host/run_guard.h"
#include "host/scene_lock.h"
#include "host/scene_modified.h"
#include "meshing/malla.h"
#include "objects/body.h"
#include "objects/scene_data.h"
#include "shell/file_dialogs.h"
#include "scene/anifloat.h"
#include "scene/creador.h"
#include "scene/simulation_options.h"
#include "scene/timeline.h"
#include "scene/view_settings.h"
#include "scene/nodo.h"
#include "scene/paramblock.h"
#include "scene/workspace.h"
#include "shell/projects.h"
#include "shell/undo.h"

std::atomic<int> cv::flag_plane{0};
bool cv::selection_locked = false;

namespace cv {

namespace {

const MainCommandHooks& Hooks() { return MainCommandHooksOf(); }

void Repaint() {
  if (Hooks().repaint) Hooks().repaint();
}

void SetMode(int mode) {
  if (mode == kToolSelect) EndParticleDeletionMode();
  transform_tool = mode;
  if (mode == kToolRotate) flag_plane = RotationConstraint(flag_plane);
  if (Hooks().modes_changed) Hooks().modes_changed();
}

void SetElementDisplay(int mode) {
  if (!selnodo) {
    CVMessage(" No element selected");
    return;
  }
  selnodo->extra_byte = static_cast<uint8_t>(mode);
  Repaint();
}

void CycleDisplay() {
  for (Nodo* node : SelectedNodes()) node->extra_byte = static_cast<uint8_t>(node->extra_byte % 4 + 1);
  Repaint();
}

Vector* TransformVector(Nodo* node, int which) {
  return which == 0 ? &node->position : which == 1 ? &node->rotation : &node->scale;
}

// A key at the current frame on the three channels of the position (0),
// rotation (1) or scale (2) of every selected node.
void AddTransformKeys(int which) {
  for (Nodo* node : SelectedNodes()) {
    Vector* v = TransformVector(node, which);
    for (float* channel : {&v->x, &v->y, &v->z}) AddKeyANI(frame, channel);
  }
  UpdatePanels();
}

// The key at the current frame (or every key) off the nine transform channels.
void DeleteTransformKeys(bool all) {
  for (Nodo* node : SelectedNodes()) {
    for (int which = 0; which < 3; ++which) {
      Vector* v = TransformVector(node, which);
      for (float* channel : {&v->x, &v->y, &v->z}) {
        if (!all) {
          DelKeyANI(frame, channel);
        } else if (ANIFloat* record = FindANI(channel)) {
          record->Clear();
        }
      }
    }
  }
  UpdatePanels();
}

// W: one viewport, or back to the layout it replaced (four when none).
int stored_layout = 0;
void ToggleSingleLayout() {
  if (view_settings.layout_mode != 1) {
    stored_layout = view_settings.layout_mode;
    view_settings.layout_mode = 1;
  } else {
    view_settings.layout_mode = stored_layout > 0 ? stored_layout : 8;
  }
  if (Hooks().layout_changed) Hooks().layout_changed();
}

void CloneSelected() {
  if (!selnodo) {
    CVMessage(" No element selected");
    return;
  }
  Nodo* copy = selnodo->Clone();
  if (!copy) {
    // Only the nodes whose class makes copies of itself are cloned.
    CVMessage("\\Y%s cannot be cloned: only daemons make copies of themselves", selnodo->name);
    return;
  }
  // The copy is what looks selected: the commands and its kind's page act on it.
  selnodo = copy;
  KindsFollowSelection();
  Repaint();
}

void DeleteSelected() {
  if (!selnodo && GetNumberOfSelected() == 0) {
    CVMessage(" No element selected");
    return;
  }
  for (int type : {NT_EMITTER, NT_DAEMON, NT_OBJECT, NT_MESH}) DeleteSelectedOfType(type);
  // An object of the scene-data file went: the whole file closes.
  if (SD_CloseRequested()) SD_Close();
  Repaint();
}

// Every selected node follows a node the user chooses.
void LinkSelected() {
  const std::vector<Nodo*> nodes = SelectedNodes();
  if (nodes.empty()) {
    CVMessage(" No element selected");
    return;
  }
  // One step of the history: each node's former parent, and its place
  // (a body a run has moved keeps its place in the world under a parent).
  NodePickRecord record;
  Nodo* parent = OpenSelectNodoWindow(nullptr, nullptr, NT_ALL);
  if (!parent) return;
  std::vector<Nodo*> linked;
  std::vector<NodePick> picks;
  for (Nodo* node : nodes) {
    NodePick pick;
    pick.before = {node->link};
    NodePlace before;
    TakeNodePlace(node, before);
    node->SetLink(parent);
    KeepPickPlace(node, before, pick);
    pick.after = {node->link};
    if (pick.after == pick.before) continue;
    linked.push_back(node);
    picks.push_back(std::move(pick));
  }
  Undo().UndoNodePick(nullptr, kItemLinkTo, linked, picks);
  Repaint();
}

// Shift+A: the selected fluid's velocity lines on or off.
void ToggleArrows() {
  if (!selcrea || !selcrea->fluid) return;
  selcrea->fluid->velocity_lines = !selcrea->fluid->velocity_lines;
  selcrea->SetParameterBlock();
  Repaint();
}

// The highest frame every fluid's particle files reach in the project
// folder as it is now (0: none).
int HighestCachedFrame() {
  int highest = 0;
  for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next())
    if (const Fluido* f = static_cast<Creador*>(it.current)->fluid) highest = std::max(highest, ScanParticleFiles(*f));
  return highest;
}

// The timeline shows as cached only the frames whose files the project holds.
void FollowProjectCache() {
  SetLastOutputFrame(HighestCachedFrame());
  Requests().RepaintTimeline();
}

void CleanDataFolders() {
  if (!AskYesNo("ALL THE SIMULATION DATA WILL BE REMOVED. CONTINUE ??") || !scene_dir[0]) return;
  const std::string dir = scene_dir;
  for (const char* pattern : {"*.bin", "*.txi", "*.lwo"}) DeleteFilesMatching(dir + "/meshes", pattern);
  DeleteFilesMatching(dir + "/particles", "*.bin");
  DeleteFilesMatching(dir + "/objects", "*.dyn");
  FollowProjectCache();
}

// The folder a path's file lies in, with links resolved as reading a scene
// resolves them (so that one folder compares equal by any of its names).
std::string RealFolder(const std::string& folder) {
  char full[4096];
  return realpath(folder.c_str(), full) ? std::string(full) : folder;
}
std::string RealFolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return RealFolder(slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash));
}

bool ChosenPath(const STR_File& file, std::string* path) {
  if (!file.path || !file.path[0]) return false;
  *path = file.path;
  return true;
}

void ParticleFile(bool import) {
  if (!selcrea || !selcrea->fluid) {
    CVMessageBox("Please create or select a fluid before", "Corvane", kIconWarning);
    return;
  }
  std::string path;
  if (!ChosenPath(import ? Abre(nullptr, 11) : Graba(nullptr, 11), &path)) return;
  if (!import) {
    selcrea->fluid->SaveBinOrval(path.c_str());
    return;
  }
  // Read in at frame 0 over a run's state still waiting to be put back: it
  // goes first, so the particles read stay for the next run.
  PutBackPendingRunStart();
  if (!selcrea->fluid->LoadBinOrval(path.c_str())) {
    CVMessageBox("Error reading file", "Corvane", kIconError);
    return;
  }
  {
    // The file places its emitter: the emitter stands there now, the nodes
    // on it with it, as the next frame shown or step would stand them (and
    // as the scene saved now is read).
    cv::SceneChange change;
    if (!selcrea->link) selcrea->UpdateStaticMatrix();
    for (Iterator it(NT_ALL); !it.IsDone(); it.Next()) it.current->UpdateLink();
  }
  // The particles are left out of the comparison of changes: this one marks.
  MarkSceneModified();
  Repaint();
}

}  // namespace

void SetSceneShading(int mode) {
  for (Iterator it(NT_ALL); !it.IsDone(); it.Next()) it.current->extra_byte = static_cast<uint8_t>(mode);
  Repaint();
}

std::vector<Nodo*> SelectedNodes() {
  std::vector<Nodo*> nodes;
  const int n = GetNumberOfSelected();
  for (int i = 0; i < n && mulnodo; ++i)
    if (mulnodo[i]) nodes.push_back(mulnodo[i]);
  if (nodes.empty() && selnodo) nodes.push_back(selnodo);
  return nodes;
}

MainCommandHooks& MainCommandHooksOf() {
  static MainCommandHooks hooks;
  return hooks;
}

int AxisConstraint(int plane, int axis_button, bool pressed) {
  struct Change {
    int from, to;
  };
  static const Change kPressX[] = {{1, 3}, {2, 5}, {6, 0}}, kReleaseX[] = {{3, 1}, {5, 2}};
  static const Change kPressY[] = {{0, 3}, {2, 6}, {5, 1}}, kReleaseY[] = {{3, 0}, {6, 2}};
  static const Change kPressZ[] = {{0, 5}, {1, 6}, {3, 2}}, kReleaseZ[] = {{5, 0}, {6, 1}};
  const Change* table = nullptr;
  std::size_t n = 0;
  switch (axis_button) {
    case kCmdAxisX: table = pressed ? kPressX : kReleaseX, n = pressed ? 3 : 2; break;
    case kCmdAxisY: table = pressed ? kPressY : kReleaseY, n = pressed ? 3 : 2; break;
    case kCmdAxisZ: table = pressed ? kPressZ : kReleaseZ, n = pressed ? 3 : 2; break;
    default: return plane;
  }
  for (std::size_t i = 0; i < n; ++i)
    if (table[i].from == plane) return table[i].to;
  return plane;
}

int RotationConstraint(int plane) {
  switch (plane) {
    case 3: return 2;
    case 5: return 1;
    case 6: return 0;
    default: return plane;
  }
}

void ScanSceneCache() {
  // The frames simulated: those of the particle files, and those of the
  // dynamics cache (a project of rigid bodies alone has only that).
  int highest = SD_DynamicsCacheLastFrame();
  for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next())
    if (const Fluido* f = static_cast<Creador*>(it.current)->fluid) highest = std::max(highest, ScanParticleFiles(*f));
  if (highest > last_output_frame) last_output_frame = highest;
}

// The frame the scene was saved at is the one the interface shows; meshes
// that were built there are built again from the particles read with the
// scene (their geometry is not kept in the scene file).
void ShowLoadedFrame() {
  Requests().ShowFrame(frame);
  Requests().RepaintTimeline();
  // The control bar shows the time the scene was saved at, and how much of
  // its frame was done.
  ShowSimTime(ElapsedMinutes());
  Requests().PostProgress(frame_length > 0.0f ? static_cast<int>(tframe / frame_length * 100.0f) : 0);
  for (Iterator it(NT_MESH); !it.IsDone(); it.Next()) {
    const auto* mesh = static_cast<const Malla*>(it.current);
    if (mesh->enabled && mesh->FrameWritten()) {
      StartMeshBuildThread(false);  // opening a scene writes nothing
      return;
    }
  }
}

bool OpenScenePath(const char* path, bool remember) {
  if (!path || !*path || RunRefuses(Guarded::OpenScene)) return false;
  // What is typed is part of the scene the user is asked to keep.
  Host().LandTypedText();
  const std::string copy = path;  // the path may live in a buffer NewScene clears
  // The old scene goes and the new one comes in one change: no view draws
  // between them.
  SceneChange change;
  if (!NewScene()) return false;
  const bool loaded = LoadWorkspace(copy.c_str());
  // A scene read whole is what its file holds; one that was not is not.
  if (!loaded || !WorkspaceReadFault().empty())
    MarkSceneModified();
  else
    ClearSceneModified();
  // The read switches decide whether a run makes the project's folders; the
  // timeline shows the frames already cached.
  if (loaded) {
    UpdateOutputFlags();
    ScanSceneCache();
    ShowLoadedFrame();
  }
  if (loaded && remember) AddRecentScene(copy.c_str());
  UpdateTitle();
  return loaded;
}

bool SaveScene(bool choose_path) {
  if (RunRefuses(Guarded::SaveScene)) return false;
  std::string path = scene_file;
  if (choose_path || path.empty()) {
    if (!ChosenPath(Graba(nullptr, 3), &path)) return false;
  }
  // Saved into another folder, the scene has its project there: its output
  // goes there, and the frames cached are those whose files are there (the
  // file written says so too). A save that fails leaves the project as it was.
  const std::string folder = RealFolderOf(path);
  const bool moved = folder != RealFolder(scene_dir);
  const std::string old_dirs[3] = {scene_dir, objects_dir, preview_dir};
  const int32_t old_last = ShownLastOutputFrame();
  if (moved) {
    // Frame 0 shown over a run's later frame: the frames cached stay behind
    // in this project, so the run cannot be gone back to from the new one.
    // Its start is put back from this project's files, which hold frame 0's
    // particles, before the scene leaves it.
    PutBackPendingRunStart();
    std::snprintf(scene_dir, sizeof scene_dir, "%s", folder.c_str());
    std::snprintf(objects_dir, sizeof objects_dir, "%s/objects", folder.c_str());
    std::snprintf(preview_dir, sizeof preview_dir, "%s/preview", folder.c_str());
    SetLastOutputFrame(HighestCachedFrame());
  }
  if (!SaveWorkspace(path.c_str())) {
    if (moved) {
      std::snprintf(scene_dir, sizeof scene_dir, "%s", old_dirs[0].c_str());
      std::snprintf(objects_dir, sizeof objects_dir, "%s", old_dirs[1].c_str());
      std::snprintf(preview_dir, sizeof preview_dir, "%s", old_dirs[2].c_str());
      SetLastOutputFrame(old_last);
    }
    return false;
  }
  if (moved) Requests().RepaintTimeline();
  CVMessage("Scene saved: %s", path.c_str());
  AddRecentScene(path.c_str());
  UpdateTitle();
  return true;
}

bool ImportSDScene(const char* path) {
  if (!path || !*path || RunRefuses(Guarded::ImportSD)) return false;
  if (OpenedFileKind(4, path) != 6) {
    CVMessageBox("Unknown file format", "Corvane", kIconError);
    return false;
  }
  const bool animation = ObjectHooks().ask_sd_animation ? ObjectHooks().ask_sd_animation() : true;
  if (!SD_Import(path)) return false;
  // The file's objects follow its animation or not; an object of another
  // file keeps its own lock (a floor held still stays held).
  for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next())
    if (auto* b = static_cast<Body*>(it.current); b->source == OS_SD) b->lock_animation = animation;
  Repaint();
  return true;
}

bool UpdateSDScene() {
  // Never under a running simulation: the run reads the file's frames.
  if (!SD_ChangedSinceImport() || RunRefuses(Guarded::UpdateSD)) return false;
  // The frame is shown anew: what is typed lands first, an edit (coming
  // back to the window refreshes nothing unchanged, and leaves the typing
  // alone).
  Host().LandTypedText();
  // The objects follow their changed file: no edit of the scene.
  SceneNotEdited not_edited;
  const std::string path = sd_scene_path;
  CVMessage("Replace SD");
  const bool read = SD_Import(path.c_str());
  GoToFrame();
  Repaint();
  return read;
}

bool RunMainCommand(int id, int state) {
  // Commands change the scene (nodes, keys, the selection, whole scenes) while
  // the viewports draw it; the questions and dialogs they show let go of the
  // lock while open. Closing the window waits for the viewports.
  if (id == kCmdExit) {
    if (Hooks().close_main_window) Hooks().close_main_window();
    return true;
  }
  SceneChange change;
  if (id >= kCmdRecentFirst && id <= kCmdRecentLast) {
    const std::string path = RecentSceneList().at(id - kCmdRecentFirst);
    if (!path.empty() && !RunRefuses(Guarded::RecentScene)) OpenScenePath(path.c_str(), true);
    return true;
  }
  switch (id) {
    case kCmdNewProject:
      if (RunRefuses(Guarded::NewScene) || !NewScene()) return true;
      if (Hooks().project_dialog) Hooks().project_dialog();
      return true;
    case kCmdOpenProject: {
      if (RunRefuses(Guarded::OpenScene)) return true;
      std::string path;
      if (ChosenPath(Abre(nullptr, 3), &path)) OpenScenePath(path.c_str(), true);
      return true;
    }
    case kCmdSaveProject: SaveScene(false); return true;
    case kCmdSaveAs: SaveScene(true); return true;
    case kCmdRevert:
      if (RunRefuses(Guarded::RevertScene)) return true;
      if (!scene_file[0]) {
        CVMessageBox("Nothing to load", "Corvane", kIconWarning);
        return true;
      }
      OpenScenePath(scene_file, false);
      return true;
    case kCmdImportParticles:
    case kCmdExportParticles:
      if (!RunRefuses(id == kCmdImportParticles ? Guarded::ImportParticles : Guarded::ExportParticles))
        ParticleFile(id == kCmdImportParticles);
      return true;
    case kCmdSelectMode: SetMode(kToolSelect); return true;
    case kCmdMoveMode: SetMode(kToolMove); return true;
    case kCmdRotateMode: SetMode(kToolRotate); return true;
    case kCmdScaleMode: SetMode(kToolScale); return true;
    case kCmdAxisX:
    case kCmdAxisY:
    case kCmdAxisZ:
      flag_plane = AxisConstraint(flag_plane, id, state != 0);
      if (Hooks().modes_changed) Hooks().modes_changed();
      return true;
    case kCmdElementBox: SetElementDisplay(1); return true;
    case kCmdElementWire: SetElementDisplay(2); return true;
    case kCmdElementFlat: SetElementDisplay(3); return true;
    case kCmdElementSmooth: SetElementDisplay(4); return true;
    case kCmdSceneBox: SetSceneShading(1); return true;
    case kCmdSceneWire: SetSceneShading(2); return true;
    case kCmdSceneFlat: SetSceneShading(3); return true;
    case kCmdSceneSmooth: SetSceneShading(4); return true;
    case kCmdCycleDisplay: CycleDisplay(); return true;
    case kCmdClone:
      if (!RunRefuses(Guarded::CloneNodes)) CloneSelected();
      return true;
    case kCmdDelete:
      if (!RunRefuses(Guarded::DeleteNodes)) DeleteSelected();
      return true;
    case kCmdCleanDataFolders:
      if (!RunRefuses(Guarded::CleanDataFolders)) CleanDataFolders();
      return true;
    case kCmdKeyPosition: AddTransformKeys(0); return true;
    case kCmdKeyRotation: AddTransformKeys(1); return true;
    case kCmdKeyScale: AddTransformKeys(2); return true;
    case kCmdDelKey: DeleteTransformKeys(false); return true;
    case kCmdDelAllKeys: DeleteTransformKeys(true); return true;
    case kCmdToggleGraphics:
      flag_graphics = !flag_graphics;
      Repaint();
      return true;
    case kCmdSingleLayout: ToggleSingleLayout(); return true;
    case kCmdUndo: Undo().ApplyUndo(1); return true;
    case kCmdRedo: Undo().ApplyUndo(2); return true;
    case kCmdImportSD: {
      if (RunRefuses(Guarded::ImportSD)) return true;
      const STR_File chosen = Abre(nullptr, 4);
      if (chosen.path && chosen.path[0]) ImportSDScene(chosen.path);
      return true;
    }
    case kCmdUpdateSD: UpdateSDScene(); return true;
    case kCmdToggleArrows: ToggleArrows(); return true;
    case kCmdLinkSelected:
      if (!RunRefuses(Guarded::LinkNodes)) LinkSelected();
      return true;
    case kCmdLockSelection:
      selection_locked = !selection_locked;
      Repaint();
      return true;
    default: return false;
  }
}

}  // namespace cv
