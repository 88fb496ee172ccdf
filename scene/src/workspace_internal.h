#pragma once
// What the scene file's reader, writer and link records share.

#include "scene/nodo.h"
#include "scene/workspace.h"

namespace cv::ws {

// The kinds whose selected node the particle data section names, in order.
constexpr int kSelectionKinds[4] = {NT_EMITTER, NT_DAEMON, NT_OBJECT, NT_MESH};

// Reads one node's link record (LoadLink, then LoadReferences) and reports
// whether the record was whole: false on a short read or a count out of range.
bool ReadLinkRecord(Nodo* node);

// The chunks after the particle data section, in file order, each written
// and read by a pair of hooks. Every number they hold must be finite: the
// reader refuses a chunk holding one that is not, and the writer will not
// put one in the file, each watching the whole chunk under its name. A chunk
// joins the file by a row here, which gives it both watches.
struct TrailingChunk {
  unsigned id;
  const char* what;  // as a refusal names it
  void (*WorkspaceHooks::*save)();
  bool (*WorkspaceHooks::*load)();
  // Whether the scene holds anything for the chunk; without it the chunk is
  // always written. A chunk that holds nothing is left out, so the files of
  // scenes without it stay as they were.
  bool (*WorkspaceHooks::*held)() = nullptr;
};
inline constexpr TrailingChunk kTrailingChunks[] = {
    {WS_PARTICLE_AGES, "Particle ages", &WorkspaceHooks::save_particle_ages, &WorkspaceHooks::load_particle_ages},
    {WS_FLUID_STATE, "Fluid state", &WorkspaceHooks::save_fluid_state, &WorkspaceHooks::load_fluid_state},
    {WS_RUN_START_AXES, "Run start axes", &WorkspaceHooks::save_run_start_axes,
     &WorkspaceHooks::load_run_start_axes},
    {WS_PARTICLE_MASSES, "Particle masses", &WorkspaceHooks::save_particle_masses,
     &WorkspaceHooks::load_particle_masses, &WorkspaceHooks::particle_masses_held},
};

}  // namespace cv::ws
