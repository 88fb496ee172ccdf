#pragma once
// The workspace (scene) file ".cvn": a header chunk, then the nodes, the
// viewport cameras, the links between nodes, the particle data, the
// simulation options and the view settings, each section opening with a
// chunk id of its own. Every node writes and reads its own record through its
// Save and Load virtuals; the parts of the file that belong to other
// subsystems (fluids, particle groups, objects, meshes, scene-data files)
// reach the reader and writer through the hooks below.

#include <cstdint>
#include <string>

#include "host/host.h"

class Data;
class Nodo;

// Chunk ids of the scene file.
enum WorkspaceChunk : unsigned {
  WS_HEADER = 0xFABADAA1u,
  WS_NODES = 0xFABADAA2u,
  WS_NODE = 0xFABADAB0u,
  WS_CAMERAS = 0xFABADAA3u,
  WS_LINKS = 0xFABADAADu,
  WS_LINK = 0xFABADAA4u,
  WS_PARTICLES = 0xFABADAAEu,
  WS_OPTIONS = 0xFABADAA5u,
  WS_VIEWS = 0xFABADAA6u,
  // After the header: the step last taken, which the next step reads.
  WS_STEP = 0xFABADAD9u,
  // After the step: where the run's random draws go on.
  WS_RUN_DRAWS = 0xFABADADBu,
  // After the draws: whether the run's thread has made its first noise call.
  WS_NOISE_RESEEDED = 0xFABADADCu,
  // After the particle data section: the ages of the stored particles.
  WS_PARTICLE_AGES = 0xFABADADAu,
  // After the ages: what each emitter's fluid carries from step to step
  // besides its particles (the last particle id given, the texture axes).
  WS_FLUID_STATE = 0xFABADAEDu,
  // After the fluid state: the texture axes each fluid's run started from,
  // for the fluids whose scene is off its start.
  WS_RUN_START_AXES = 0xFABADAEEu,
  // After the run start axes, only when some particle weighs other than its
  // fluid's particle mass (a split killer's children share their parent's):
  // the masses of the stored particles.
  WS_PARTICLE_MASSES = 0xFABADAFBu,
};

// Reads a scene into the current (emptied) scene. On success the path
// becomes `scene_file`. A file that cannot be used is refused with its
// message and leaves the scene as it was.
bool LoadWorkspace(const char* path);
// Writes the current scene in the newest layout; on success the path becomes
// `scene_file` and the scene counts as saved.
bool SaveWorkspace(const char* path);
// Writes a copy of the current scene (a backup): `scene_file` stays and the
// scene keeps its modified state. Written as a run's output: a link in its
// place is replaced, not followed.
bool SaveWorkspaceCopy(const char* path);
// Finds and imports the scene-data file the nodes section names: the stored
// path, else the same file name in the objects folder, else the user locates
// it. False (and the stored path emptied) when there is none.
bool OpenWorkspaceSD();

// The longest scene path taken: the project's folders ("<folder>/objects")
// must fit beside it. A longer one is refused (PathFits), never cut.
constexpr std::size_t kScenePathMax = kMaxPath - 16;
// The current scene file, empty when the scene was never saved or read.
extern char scene_file[kMaxPath];
// Folder of the current scene's project, and its objects and preview folders.
extern char scene_dir[kMaxPath];
extern char objects_dir[kMaxPath];
extern char preview_dir[kMaxPath];
// The scene-data file of the scene ("SD scene open" in the nodes section),
// empty when none.
extern char sd_scene_path[256];
// True while an SD scene is open.
extern bool sd_scene_open;

namespace cv {

// The object fields of an object's node record (fields 3 to 7).
struct ObjectRecord {
  uint8_t source = 0;  // 1 object file, 2 scene-data file
  char source_name[256] = {};
  char source_path[256] = {};
  uint8_t format = 0;  // 1 ASC, 2 LWO, 9 ASE, 10 OBJ, 14 DXF
  char name[256] = {};
};

// What the scene file needs from other subsystems. Each may stay null; the
// reader and writer then leave that part out (and a reader that meets such a
// part in a file skips what it cannot read).
// Who sets it: both programs set preset, scale_scene, set_platform, create_mesh_node, object_record,
// create_object_from_file, load_ase_object, import_sd_scene, clear_sd_scene, place_sd_objects,
// create_link_data, save_emitter_particles, load_emitter_particles, save_particle_groups, load_particle_groups,
// resolve_particle_groups, discard_particle_groups, set_up_node, show_background; the desktop program
// selected_of_kind, select_of_kind, scene_loaded, scene_saved.
struct WorkspaceHooks {
  // ---- header ----
  // The platform preset and the scene scale (the header stores them); null
  // pointers keep them in the scene file's own record.
  int32_t* preset = nullptr;
  float* scale_scene = nullptr;
  // Applies a preset read from a file.
  void (*set_platform)(int32_t preset) = nullptr;

  // ---- nodes section ----
  // A new, unlisted mesh node.
  Nodo* (*create_mesh_node)() = nullptr;
  // The object fields of an object node, for its record.
  void (*object_record)(Nodo* object, ObjectRecord& record) = nullptr;
  // An object made from its source file (formats 1, 2, 10, 14), not yet listed.
  Nodo* (*create_object_from_file)(const char* path, int format) = nullptr;
  // An object read from an ASE file; the reader lists it itself. Its record
  // has no stream.
  Nodo* (*load_ase_object)(const char* path, const char* name) = nullptr;
  // Imports the scene-data file and reads its first frames.
  bool (*import_sd_scene)(const char* path) = nullptr;
  // Clears the SD state of a scene whose SD file was never opened.
  void (*clear_sd_scene)() = nullptr;
  // After every node is set up: the objects the scene-data file drives stand
  // where it puts them at the scene's clock, and its frames are read on from
  // there.
  void (*place_sd_objects)() = nullptr;

  // The name of a number in the node's own record (an emitter's fluid) that
  // is not finite, null when all are: such a scene is not saved.
  const char* (*non_finite_item)(const Nodo* node) = nullptr;

  // ---- links ----
  // A new link record of a kind (1: the mesh's per-fluid record) owned by
  // `owner`; null for a kind that is unknown.
  Data* (*create_link_data)(int32_t kind, Nodo* owner) = nullptr;

  // ---- particle data section ----
  // One emitter's fluid: data channels, then springs (springs are read from
  // version 69 on). Load returns false on a damaged block. Without them no
  // block is written, and a scene with emitters has its particle data
  // passed over on reading.
  void (*save_emitter_particles)(Nodo* emitter) = nullptr;
  bool (*load_emitter_particles)(Nodo* emitter) = nullptr;
  // The particle groups (read from version 101 on). Without them an empty
  // group block is written, and only an empty one is read.
  void (*save_particle_groups)() = nullptr;
  // The ages of every emitter's particles, in list order (a chunk of their
  // own after the section; a file without it restarts them at 0).
  void (*save_particle_ages)() = nullptr;
  bool (*load_particle_ages)() = nullptr;
  // What every emitter's fluid carries besides its particles (a chunk of its
  // own after the ages; a file without it numbers on from the largest id
  // read and keeps the texture axes a new fluid has).
  void (*save_fluid_state)() = nullptr;
  bool (*load_fluid_state)() = nullptr;
  // The texture axes each fluid's run started from (a chunk of its own after
  // the fluid state; a file without it holds none: Reset keeps the axes).
  void (*save_run_start_axes)() = nullptr;
  bool (*load_run_start_axes)() = nullptr;
  // The masses of every emitter's particles, in list order (a chunk of their
  // own after the run start axes, written only when `particle_masses_held`
  // says some particle's mass is not its fluid's particle mass; a file
  // without it gives every particle its fluid's).
  bool (*particle_masses_held)() = nullptr;
  void (*save_particle_masses)() = nullptr;
  bool (*load_particle_masses)() = nullptr;
  bool (*load_particle_groups)() = nullptr;
  // After every node's PostLoad: the groups find their particles.
  void (*resolve_particle_groups)() = nullptr;
  // A refused file: forget the groups read from it.
  void (*discard_particle_groups)() = nullptr;

  // ---- selection ----
  // The selected node of one kind (NT_EMITTER, NT_DAEMON, NT_OBJECT,
  // NT_MESH); null hooks use `selcrea` and `seldaemon` and keep the object
  // and mesh in the scene file's own record.
  Nodo* (*selected_of_kind)(int type) = nullptr;
  void (*select_of_kind)(int type, Nodo* node) = nullptr;

  // ---- after reading ----
  // Each object sets up its geometry, normals and rigid body from its saved
  // state; called for every node after PostLoad and CalculaDependientes.
  void (*set_up_node)(Nodo* node) = nullptr;
  // The viewports show the background image the scene names (an empty path:
  // none).
  void (*show_background)(const char* path) = nullptr;
  // The user interface shows the scene read (panels, options, viewports,
  // title); called last.
  void (*scene_loaded)() = nullptr;
  // The scene counts as saved.
  void (*scene_saved)() = nullptr;
  // The user's save is about to write the scene: what the session would put
  // back before its next run is put back first, so the file runs as the
  // session goes on.
  void (*before_save)() = nullptr;
  // The user's save has written the file (or failed to): what was put back
  // for it alone is given back to the session.
  void (*after_save)() = nullptr;
};
WorkspaceHooks& Workspace();

// Why the last scene read was not whole: the first refusal, missing or
// damaged section, missing plug-in class, object source or scene-data file it
// met; empty when the file read whole. A scene that predates a section does
// not miss it: each section and field is looked for only from the version
// that has it.
std::string WorkspaceReadFault();

// Called by a node's Load when its record cannot be read whole (it ends
// early, or holds a count no record can have): once that Load returns, the
// reader refuses the file and leaves the scene as it was. Outside a scene
// read it does nothing.
void RefuseNodeRecord();
// Called by a node's Load when a file its record depends on cannot be read
// (a sound, an image): the text is logged and the scene counts as not read
// whole, so a batch run does not write what the scene does not ask for.
// Outside a scene read it does nothing.
void NoteWorkspaceFault(const char* text);

// A file a node names (a mask, a sound) as the scene file stores it: relative
// to the project folder when it lies in it, else whole, as objects' files.
std::string StoredScenePath(const char* path);
// A file a scene file names, as its objects' files are found: the stored
// path (a relative one in the project folder), else the same file name in
// the project's objects folder. Empty when neither is a regular file.
std::string FindSceneFile(const char* stored);
// The same, or when neither is found the stored path in the project folder
// (for the message that says it is missing).
std::string LocateSceneFile(const char* stored);

// Checks a parameter value a node's Load has just read: a value that is not a
// finite number refuses the record (as RefuseNodeRecord) with a warning that
// names the node and the parameter. Returns whether the value is finite.
bool CheckReadNumber(const Nodo* node, const char* parameter, double value);

// Called by a link's data as it reads itself (after CheckReadNumber failed):
// the node's link record is refused and the file with it.
void RefuseLinkRecord();

// The selected node of a kind as the scene file sees it.
Nodo* SelectedOfKind(int type);
void SelectOfKind(int type, Nodo* node);
// The selected node of each kind follows the selection the views and lists
// show, for every road that sets it (a pick, a list, Select All, a scene
// read): `selnodo` becomes its kind's, and a kind whose selected node is not
// among the selected nodes while some of its own are takes the first of
// them. A kind none of whose nodes is selected keeps its node (its page
// still shows it).
void KindsFollowSelection();

// A new, unlisted node of a plug-in class, made through the plug-in host;
// null when the class cannot be loaded.
Nodo* CreatePluginNode(int32_t class_id);

// The platform preset and scene scale as the scene file sees them.
int32_t& ScenePreset();
float& SceneScale();

}  // namespace cv
