#pragma once
// Springs of elastic fluids (type 7). Each spring sits in the list of one of
// its two particles only; the list head is the particle's block in the spring
// channel (kind 1, owned by the fluid's emitter). Springs join particles of
// the same fluid.

#include "fluid/fluido.h"

struct Muelle {
    Muelle* next = nullptr;         // next spring of the same particle
    Particula* partner = nullptr;   // the particle at the other end
    float rest_length = 0;          // distance of the two when the spring was made
    float plastic_offset = 0;       // growth of the rest length by yielding
};

// Springs of the particles born in this step, to their neighbours.
void CreaMuelles(Fluido* fluid);
// Spring forces (into both ends' accelerations), yielding and breaking.
void ActualizaMuelles(Fluido* fluid);

namespace cv {

// Index of the fluid's spring channel, -1 when it has none.
int SpringChannel(const Fluido& f);
// The first spring of a particle's list; null when it has none.
Muelle* FirstSpring(const Particula& p);
// The particle's spring to partner, null when it has none.
Muelle* SpringTo(const Particula& p, const Particula* partner);
// Puts a spring at the front of p's list, creating the channel and p's block
// when missing (file readers restore springs with it). False when the partner
// is not a particle of p's fluid or memory runs out.
bool AttachSpring(Particula& p, Particula* partner, float rest_length, float plastic_offset);

// Called by the fluid when particles are freed. A particle removed alone
// takes with it its own springs and every spring of its fluid that names it;
// when the whole fluid is emptied only the own springs need freeing.
void DetachSprings(Fluido& f, Particula& p);
void FreeOwnSprings(Fluido& f, Particula& p);

// For the removal point, which frees every particle flagged for removal at
// once: one walk drops the springs that name any of them, and while the
// sweep lives their removal does not search the fluid again one by one.
// One sweep at a time, on the simulation thread.
class FlaggedRemovalSweep {
public:
    explicit FlaggedRemovalSweep(Fluido& f);
    ~FlaggedRemovalSweep();
    FlaggedRemovalSweep(const FlaggedRemovalSweep&) = delete;
    FlaggedRemovalSweep& operator=(const FlaggedRemovalSweep&) = delete;
};

}  // namespace cv
