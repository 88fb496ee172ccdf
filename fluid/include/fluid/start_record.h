#pragma once
// Each fluid's particles as the run from frame 0 found them, kept in the
// cache's own particle file format in a folder of this process outside the
// project. Going back to the start lays them where no frame 0 file of the
// project holds them (nothing cached), as frame 0's file is laid where one
// does: the water put in before the run (a settle, an import) comes back.

#include <string>

class Creador;

namespace cv {

// Every emitter's particles now, replacing what was kept; false when a file
// could not be written (that emitter then has none kept).
bool KeepStartParticles();
// The file that holds `e`'s particles kept at the start; empty when none is.
std::string KeptStartParticles(const Creador& e);
// The kept particles' velocities, forces and positions given back to `e`'s
// fluid when it holds those particles (read from a file of them), as the
// particle file format sums the first two and scales the last.
void GiveBackStartMotion(Creador& e);
// Forgets what was kept (a reset, another scene).
void DropStartParticles();

}  // namespace cv
