#pragma once
// The commands a run or a playback forbids, in one table, and the one test
// that every road to them takes: the menus and keys of the main window, the
// buttons of the pages, the console, Export Central and the tools. A road
// that reaches the same change some other way asks here too, so that what
// the main window refuses is refused everywhere.

namespace cv {

enum class Guarded : int {
  // Whole scenes: refused during a run; clearing the scene stops a playback.
  NewScene,
  OpenScene,
  RevertScene,
  RecentScene,
  ConsoleLoad,
  ConsoleClean,
  // Files of the scene as it stands: refused during a run.
  SaveScene,
  ExportParticles,
  // Nodes made, replaced or deleted, and scene-data files: refused during a
  // run and a playback (both walk the node list between their turns).
  ImportParticles,
  ImportSD,
  UpdateSD,
  CloneNodes,
  DeleteNodes,
  CleanDataFolders,
  CreateDaemon,
  DeleteDaemons,
  CreateEmitter,
  DeleteEmitters,
  NewMesh,
  DeleteMesh,
  ImportObject,
  ReloadObject,
  RemoveObjects,
  ClearObjects,
  CreateArray,
  LinkNodes,
  SceneTree,
  ConsoleCreate,
  ConsoleImport,
  // Values the solver and the frame writers read mid-step: refused during a run.
  ConsoleSetParam,
  ExportCentral,
};

// What a playback does to a command that a run refuses.
enum class DuringPlayback : int { Allowed, Refused };

struct GuardedCommand {
  Guarded command;
  const char* name;  // as the log names it
  DuringPlayback playback;
};

// The table, for tests and help texts; `count` receives its length.
const GuardedCommand* GuardedCommands(int* count);

// True when `command` may not run now, and the log then says so, with the
// one message every road shows.
bool RunRefuses(Guarded command);

// What the guard asks of run control (set where run control is wired).
struct RunGuardHooks {
  bool (*run_active)() = nullptr;       // a run is going or stopping
  bool (*playback_active)() = nullptr;  // a playback is going
};
RunGuardHooks& RunGuardHooksOf();

}  // namespace cv
