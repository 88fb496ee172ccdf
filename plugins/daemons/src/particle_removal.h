#pragma once
// The particle walks of the killers: a particle may leave the list during the
// walk, so its successor is taken first; particles made during the walk go to
// the head of the list and are not visited.

#include "fluid/fluido.h"

namespace cv::daemons {

template <class Pred>
void RemoveParticlesWhere(Fluido* fluid, Pred&& remove) {
  if (!fluid) return;
  for (Particula* p = fluid->First(); p;) {
    Particula* next = p->next;
    if (remove(*p)) fluid->RemoveParticula(p);
    p = next;
  }
}

// Gives the particle `children` new particles at its place (as many as the
// fluid has room for), each with its velocity shaken by up to 0.1 per axis
// and its force. The children share the parent's mass, and the parent too
// when it stays in the fluid (`parent_stays`).
void SplitParticle(Particula& p, int children, bool parent_stays);

}  // namespace cv::daemons
