#pragma once
// The smoothing kernel shared by the passes and the point queries: support
// radius 2h, W(r) = K (2 - r/h)^3 and the gradient factor w(r) = G (2 - r/h)^2 / r.

#include <cmath>

#include "fluid/fluido.h"
#include "slot_lanes.h"

namespace cv::sph {

// Pair distances are taken in double so that nearly coincident particles do
// not lose their separation to rounding before the division by r.
inline float Distance(const Vector& d) {
    const double x = d.x, y = d.y, z = d.z;
    return static_cast<float>(std::sqrt(x * x + y * y + z * z));
}

inline float Kernel(const Fluido& f, float r) {
    const float q = 2.0f - r * f.inv_h;
    return f.K * (q * q * q);
}

// Zero at r = 0: coincident particles exert no force on each other.
inline float GradientFactor(const Fluido& f, float r) {
    if (!(r > 0.0f)) return 0.0f;
    const float q = 2.0f - r * f.inv_h;
    return f.G * (q * q) / r;
}

// Types 5 and 7 have no density law: the first pass leaves their density
// and pressure, and the force pass has nothing to compute.
inline bool HasDensityLaw(FluidType t) { return t != DUMBO && t != ELASTICS; }

// Density of slot s of the cell order: its own share plus every neighbour's,
// summed in the order of its list of n neighbour slots (CellOrder::kRowLanes
// apart).
inline float SlotDensity(const Fluido& f, const CellOrder& o, int32_t s, const int32_t* list, int n) {
    const CellOrder::Hot& pi = o.hot[s];
    const float self = 8.0f * f.K;
    float rho = self * pi.mass;
    const F4 xi = Splat(pi.x), yi = Splat(pi.y), zi = Splat(pi.z);
    for (int j = 0; j < n; j += 4) {
        const int lanes = n - j < 4 ? n - j : 4;
        int32_t four[4];
        for (int l = 0; l < lanes; ++l) four[l] = list[(j + l) * CellOrder::kRowLanes];
        Four q;
        q.LoadPositions(o, four, lanes);
        // Kernel(Distance(pi - pj)) * mass_j, four neighbours at once.
        const F4 term = Kernel4(f, Distance4(xi - q.x, yi - q.y, zi - q.z)) * q.mass;
        ForLanes(lanes, [&](int l) { rho += term[l]; });
    }
    return rho;
}

// Calls visit(particle) for every own particle of a partition, cell by cell
// in partition order.
template <class Visit>
void ForEachInPartition(const Fluido& f, int partition, Visit&& visit) {
    if (partition < 0 || partition >= kMaxPartitions) return;
    for (VoxelCell* cell = f.voxels.partitions[partition]; cell; cell = cell->next)
        for (Particula* p = cell->first; p; p = p->next_in_cell) visit(p);
}

// Calls visit(slot) for every own particle of a partition in the grid's cell
// order, cell by cell.
template <class Visit>
void ForEachOwnSlot(const Fluido& f, int partition, Visit&& visit) {
    if (partition < 0 || partition >= kMaxPartitions) return;
    const CellOrder& o = f.voxels.order;
    for (int32_t c = o.first_cell[partition]; c < o.first_cell[partition + 1]; ++c) {
        const VoxelCell* cell = o.cells[c];
        for (int32_t s = cell->slot; s < cell->slot + cell->count; ++s) visit(s);
    }
}

}  // namespace cv::sph
