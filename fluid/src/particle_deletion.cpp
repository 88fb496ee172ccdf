/*
 * Runs a mode in which the particles picked on one emitter can be deleted from its fluid. Entering
 * the mode pins the selected emitter in g_emitter, which stays the target even if the selection
 * changes later. A deletion clears the pick but leaves the mode on, so another pick can follow.
 */
#include "fluid/particle_deletion.h"

#include <algorithm>
#include <vector>

#include "fluid/fluido.h"
#include "fluid/particle_group.h"
#include "fluid/sim_thread.h"
#include "host/host.h"
#include "scene/creador.h"
#include "scene/nodo.h"

int particle_selection = 0;

namespace cv {

namespace {

Creador* g_emitter = nullptr;

void Tell(bool on) {
  if (ParticleDeletionUiHooks().mode_changed) ParticleDeletionUiHooks().mode_changed(on);
}

}  // namespace

ParticleDeletionUi& ParticleDeletionUiHooks() {
  static ParticleDeletionUi hooks;
  return hooks;
}

// Gives null once particle_selection holds another value, even while g_emitter is still set.
Creador* ParticleDeletionEmitter() { return particle_selection == kParticleDeletion ? g_emitter : nullptr; }

bool ToggleParticleDeletionMode() {
  if (particle_selection == kParticleDeletion) {
    EndParticleDeletionMode();
    return false;
  }
  if (!selcrea) {
    CVMessage("\\WSelect an emitter");
    return false;
  }
  g_emitter = selcrea;
  g_emitter->CleanSel();
  g_emitter->subsel_mode = 1;
  particle_selection = kParticleDeletion;
  Tell(true);
  ForceGLView();
  return true;
}

void EndParticleDeletionMode() {
  // A call outside the mode stops here, so mode_changed(false) is not sent twice for one ending.
  if (particle_selection != kParticleDeletion) return;
  particle_selection = 0;
  if (g_emitter) {
    g_emitter->subsel_mode = 0;
    g_emitter->CleanSel();
  }
  g_emitter = nullptr;
  Tell(false);
  ForceGLView();
}

int DeletePickedParticles() {
  Creador* e = ParticleDeletionEmitter();
  if (!e || !e->fluid || e->subsel_count <= 0 || sim_active) return 0;
  std::vector<int32_t> picked(e->subsel, e->subsel + e->subsel_count);
  // The binary search below needs ascending ids: picks 9, 4, 7 become 4, 7, 9. An id picked twice
  // still removes one particle.
  std::sort(picked.begin(), picked.end());
  // One walk of the list: a lookup per id would rebuild the fluid's index
  // after every removal.
  int removed = 0;
  Fluido& f = *e->fluid;
  for (Particula* p = f.First(); p;) {
    // Taken before the removal, after which p must not be read.
    Particula* next = p->next;
    if (std::binary_search(picked.begin(), picked.end(), p->id)) {
      f.RemoveParticula(p);
      ++removed;
    }
    p = next;
  }
  e->CleanSel();
  // The pick was also the group waiting to be added: its particles are gone.
  delete pending_group;
  pending_group = nullptr;
  if (ParticleDeletionUiHooks().picked) ParticleDeletionUiHooks().picked(0);
  // The panel's particle count follows.
  if (e == selcrea) e->SetParameterBlock();
  ForceGLView();
  return removed;
}

}  // namespace cv
