/*
 * Decides whether a user command must wait while a simulation runs or plays back. RunRefuses looks
 * the command up in a fixed table and asks the probes in the shared hooks for the current state.
 * When it refuses, it also logs the reason under the command's name.
 */
#include "host/run_guard.h"

#include <iterator>

#include "host/host.h"

namespace cv {
namespace {

using P = DuringPlayback;

// The last column matters for playback only: an active run refuses every command listed here. So
// "Save" is refused during a run but works during playback, while "Clone" is refused in both.
constexpr GuardedCommand kGuarded[] = {
    {Guarded::NewScene, "New", P::Allowed},
    {Guarded::OpenScene, "Open", P::Allowed},
    {Guarded::RevertScene, "Revert", P::Allowed},
    {Guarded::RecentScene, "Open recent scene", P::Allowed},
    {Guarded::ConsoleLoad, "load", P::Allowed},
    {Guarded::ConsoleClean, "clean", P::Allowed},
    {Guarded::SaveScene, "Save", P::Allowed},
    {Guarded::ExportParticles, "Export particles", P::Allowed},
    {Guarded::ImportParticles, "Import particles", P::Refused},
    {Guarded::ImportSD, "Import SD scene", P::Refused},
    {Guarded::UpdateSD, "Update SD scene", P::Refused},
    {Guarded::CloneNodes, "Clone", P::Refused},
    {Guarded::DeleteNodes, "Delete", P::Refused},
    {Guarded::CleanDataFolders, "Clean data folders", P::Refused},
    {Guarded::CreateDaemon, "New daemon", P::Refused},
    {Guarded::DeleteDaemons, "Delete daemons", P::Refused},
    {Guarded::CreateEmitter, "New emitter", P::Refused},
    {Guarded::DeleteEmitters, "Delete emitters", P::Refused},
    {Guarded::NewMesh, "Create a new mesh", P::Refused},
    {Guarded::DeleteMesh, "Delete mesh", P::Refused},
    {Guarded::ImportObject, "Import object", P::Refused},
    {Guarded::ReloadObject, "Reload object", P::Refused},
    {Guarded::RemoveObjects, "Remove objects", P::Refused},
    {Guarded::ClearObjects, "Remove all objects", P::Refused},
    {Guarded::CreateArray, "Create Array", P::Refused},
    {Guarded::LinkNodes, "Link selected", P::Refused},
    {Guarded::SceneTree, "Scene tree", P::Refused},
    {Guarded::ConsoleCreate, "create", P::Refused},
    {Guarded::ConsoleImport, "import", P::Refused},
    {Guarded::ConsoleSetParam, "setparam", P::Allowed},
    {Guarded::ExportCentral, "Export Central", P::Allowed},
};

const GuardedCommand* Find(Guarded command) {
  for (const GuardedCommand& c : kGuarded)
    if (c.command == command) return &c;
  return nullptr;
}

// A probe that is not set counts as a no, so it refuses nothing.
bool Ask(bool (*probe)()) { return probe && probe(); }

}  // namespace

RunGuardHooks& RunGuardHooksOf() {
  static RunGuardHooks hooks;
  return hooks;
}

// The table is constant and lives as long as the program, so the caller must not free it. The
// count may be null.
const GuardedCommand* GuardedCommands(int* count) {
  if (count) *count = static_cast<int>(std::size(kGuarded));
  return kGuarded;
}

bool RunRefuses(Guarded command) {
  const GuardedCommand* c = Find(command);
  // A command missing from the table is let through without a message, so a new one is guarded
  // only once it has a row.
  if (!c) return false;
  const RunGuardHooks& h = RunGuardHooksOf();
  const bool refused = Ask(h.run_active) || (c->playback == P::Refused && Ask(h.playback_active));
  if (refused) CVMessage("\"%s\" is not available while a simulation runs or plays back", c->name);
  return refused;
}

}  // namespace cv
