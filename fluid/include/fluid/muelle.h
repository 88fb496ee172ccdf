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
    // Bookkeeping that lets a spring leave both lists it is in at once, so
    // that removing a particle costs a constant time per spring it has: the
    // link that points at it in its owner's list, and its place in the chain
    // of springs that name the same partner (headed by Particula::naming).
    Muelle** at = nullptr;
    Muelle* next_naming = nullptr;
    Muelle** at_naming = nullptr;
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
// The most springs one particle of the fluid has: those of its own list and
// those of other particles that name it. 0 without springs.
int MostSpringsOfOneParticle(const Fluido& f);
// Puts a spring at the front of p's list, creating the channel and p's block
// when missing (file readers restore springs with it). False when the partner
// is not a particle of p's fluid or memory runs out.
bool AttachSpring(Particula& p, Particula* partner, float rest_length, float plastic_offset);

// Called by the fluid when particles are freed. A particle removed alone
// takes with it its own springs and every spring that names it, in a time
// proportional to their number; when every particle's springs go at once
// (the fluid is emptied, or its spring channel freed) FreeOwnSprings is
// called for each of them.
void DetachSprings(Fluido& f, Particula& p);
// Frees the springs in p's own list (those naming p stay).
void DropOwnSprings(Fluido& f, Particula& p);
void FreeOwnSprings(Fluido& f, Particula& p);

}  // namespace cv
