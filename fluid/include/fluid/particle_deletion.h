#pragma once
// Deleting particles by selection: while the mode is on, picking in the
// viewports works on one emitter's particles (its `subsel_mode` is 1), the
// picked ones are listed in the emitter's sub-selection by particle id, and
// the deletion tool removes them from its fluid. A run start, a reset, a new
// scene, the Select mode command and the emitter's deletion end the mode.
//
// Removed particles are not recorded in the undo history (no particle
// removal in this program is); the tool says so.

class Creador;

// The viewports' particle-selection mode: 0 off, kParticleDeletion while
// particles are picked for deletion.
extern int particle_selection;

namespace cv {

constexpr int kParticleDeletion = -1;

// "Delete particles by selection": with the mode off and a selected emitter,
// turns it on for that emitter; with the mode on, turns it off. Without an
// emitter logs "\WSelect an emitter". Returns whether the mode is on.
bool ToggleParticleDeletionMode();
// Turns the mode off (nothing when it is off): the emitter leaves its
// particle picking and the user interface is told.
void EndParticleDeletionMode();
// The emitter whose particles are picked; null while the mode is off.
Creador* ParticleDeletionEmitter();
// Removes the picked particles from the emitter's fluid and empties the
// pick; returns how many were removed. The caller holds the scene for
// changing. Nothing while the mode is off or a run is active.
int DeletePickedParticles();

// What the user interface shows of the mode; each may stay null.
struct ParticleDeletionUi {
  // The mode went on or off: the tool window, the panel button, the cursor.
  void (*mode_changed)(bool on) = nullptr;
  // The pick changed: the number of particles now picked. Called on the
  // thread that picked (a viewport's).
  void (*picked)(int count) = nullptr;
};
ParticleDeletionUi& ParticleDeletionUiHooks();

}  // namespace cv
