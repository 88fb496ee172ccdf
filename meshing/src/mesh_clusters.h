#pragma once
// The cluster search of a mesh build over one fluid's cell order, on all
// threads (mesh_clusters.cpp).

#include <cstdint>
#include <functional>
#include <vector>

#include "cvmath/vector.h"
#include "meshing/malla.h"

struct Fluido;
struct Particula;

namespace cv {

// Whether the cluster search joins two neighbours at a and b: one
// particle's contribution at their midpoint exceeds 0.55, so the pair's
// adds up to more than 1.1 there and the midpoint lies inside the surface.
inline bool JoinedPair(const MallaData& D, const Vector& a, const Vector& b) {
  const float m = (a - b).CuadModulo() / 4.0f;
  if (!(m < D.field_radius2)) return false;
  const float t = 1.0f - m * D.inv_field_radius2;
  return D.normalisation * t * t * t > 0.55f;
}

// One cluster: the first of its particles in list order, and its lowest.
struct Cluster {
  int32_t first;
  Particula* lowest;
};

// The clusters of the particles of f (none outside), in the order of their
// first particle in the list, with the particle that a breadth-first walk
// from that first particle would name lowest along the axis: the same
// clusters and particles as that walk over the neighbour lists. Pairs are
// joined as the walk joins them (see Poligonizador::FindSeeds), with the
// link constants D. With collect, the neighbour lists are found afresh first
// (the build thread's case); else they are the step's. False, with nothing
// found, when the cell order cannot answer for the walk: the list changed
// since hashing, the cells hold other fluids' particles, or a neighbourhood
// was cut short by the caps on candidates and neighbours (which would make
// the pairs one-sided).
bool ClustersOfCellOrder(Fluido& f, const MallaData& D, int axis, const std::function<bool(const Particula*)>& outside,
                         bool collect, int threads, std::vector<Cluster>& out);

}  // namespace cv
