// Bounding box, voxel grid, hashing and neighbour search of a fluid.
//
// Neighbour lists depend only on the particle list and the grid, never on the
// partitions: a cell's candidates are gathered in a fixed order (27 cells,
// x outermost, own chain before extras), so any thread count gives the same
// lists in the same order. The solver's search reads the packed cell order
// (voxel_grid.h), where each of those cells is one run of slots; the mesher's
// per-particle search reads the cells' chains; both give the same lists.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "fluid/fluid_driver.h"
#include "fluid/fluido.h"
#include "fluid/sim_globals.h"
#include "fluid/parallel_runs.h"
#include "fluid/solver.h"
#include "fluid_report.h"
#include "solver_kernel.h"

namespace {

// Float to cell index in the grid's own arithmetic: single precision,
// truncation toward zero. Out-of-range and NaN values are caught before the
// conversion, which would otherwise be undefined.
enum class CellStatus { Inside, Above, Below };

// (Truncation toward zero is below 0 exactly when f <= -1, and in (-1, n)
// the conversion truncates as trunc does: no separate trunc is needed.)
CellStatus Axis(float p, float lo, float inv_cell, int n, int& out) {
    const float f = (p - lo) * inv_cell;
    if (std::isnan(f) || f >= static_cast<float>(n)) return CellStatus::Above;
    if (f <= -1.0f) return CellStatus::Below;
    out = static_cast<int>(f);
    return CellStatus::Inside;
}

CellStatus CellStatusOf(const Fluido& f, const Vector& p, int& x, int& y, int& z) {
    const VoxelGrid& g = f.voxels;
    const float inv = 1.0f / f.cell_size;
    const CellStatus sx = Axis(p.x, f.box_min.x, inv, g.nx, x);
    const CellStatus sy = Axis(p.y, f.box_min.y, inv, g.ny, y);
    const CellStatus sz = Axis(p.z, f.box_min.z, inv, g.nz, z);
    if (sx == CellStatus::Above || sy == CellStatus::Above || sz == CellStatus::Above) return CellStatus::Above;
    if (sx == CellStatus::Below || sy == CellStatus::Below || sz == CellStatus::Below) return CellStatus::Below;
    return CellStatus::Inside;
}

// Hashing starts a particle's step with no neighbours and no contact.
void ForgetLastStep(Particula* p) {
    p->nc = 0;
    p->contact = nullptr;
}

bool Inside(const Vector& p, const Vector& lo, const Vector& hi) {
    return p.x >= lo.x && p.y >= lo.y && p.z >= lo.z && p.x <= hi.x && p.y <= hi.y && p.z <= hi.z;
}

bool BoxesOverlap(const Fluido& a, const Fluido& b) {
    return !(b.box_min.x > a.box_max.x || b.box_min.y > a.box_max.y || b.box_min.z > a.box_max.z ||
             b.box_max.x < a.box_min.x || b.box_max.y < a.box_min.y || b.box_max.z < a.box_min.z);
}

// Cells along one axis: trunc(extent / cell size + 1). A missing smoothing
// length or a non-finite box gives no grid rather than an undefined size.
bool GridDimension(float extent, float cell_size, int32_t& n) {
    if (!(cell_size > 0.0f)) return false;
    const float cells = std::trunc(extent / cell_size + 1.0f);
    if (!(cells >= 1.0f && cells < 2147483648.0f)) return false;
    n = static_cast<int32_t>(cells);
    return true;
}

// The candidates of one cell neighbourhood with their positions and reach
// laid side by side, so the distance tests of every particle of the cell run
// over packed arrays, eight at a time. Same-fluid pairs reach 2h; pairs of two
// fluids reach twice the smaller h. The arrays are padded to a multiple of
// eight with lanes that reach nothing.
typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));
constexpr int kLanes = 8;
static_assert(kMaxCandidates % kLanes == 0);

// Squared reach of a pair of a particle of f with one of q's fluid.
float Reach2(const Fluido& f, const Fluido* other) {
    const float r = other == &f ? 2.0f * f.h : 2.0f * std::min(f.h, other->h);
    return r * r;
}

// Who is a particle record (the chains' search) or a slot of the cell order.
template <class Who>
struct Candidates {
    int n = 0;
    int padded = 0;
    Who who[kMaxCandidates + kLanes];  // room for a whole quad written past the last
    alignas(16) float x[kMaxCandidates];
    alignas(16) float y[kMaxCandidates];
    alignas(16) float z[kMaxCandidates];
    alignas(16) float reach2[kMaxCandidates];

    void Pad() {
        padded = (n + kLanes - 1) / kLanes * kLanes;
        for (int i = n; i < padded; ++i) {
            x[i] = y[i] = z[i] = 0.0f;
            reach2[i] = 0.0f;  // no squared distance is below 0
        }
    }
};

void LoadChains(Candidates<Particula*>& c, const Fluido& f, int cx, int cy, int cz) {
    c.n = f.GatherCandidates(cx, cy, cz, c.who);
    for (int i = 0; i < c.n; ++i) {
        const Particula* q = c.who[i];
        c.x[i] = q->position.x;
        c.y[i] = q->position.y;
        c.z[i] = q->position.z;
        c.reach2[i] = Reach2(f, q->fluid);
    }
    c.Pad();
}

// Candidates from the cell order (each cell's particles are one run of
// slots, own before extras), with their positions and masses also as one
// quad each (x, y, z, mass), for the passes that read them a neighbour at a time.
struct SlotCandidates : Candidates<int32_t> {
    alignas(16) cv::sph::F4 quad[kMaxCandidates];
    Particula* record[kMaxCandidates];
};

// For every mask of eight lanes, its set lanes in order and how many.
struct LaneLists {
    alignas(16) int32_t lanes[256][kLanes] = {};
    int32_t count[256] = {};
    constexpr LaneLists() {
        for (int m = 0; m < 256; ++m) {
            int k = 0;
            for (int l = 0; l < kLanes; ++l)
                if (m & (1 << l)) lanes[m][k++] = l;
            count[m] = k;
        }
    }
};
constexpr LaneLists kLaneLists;

// For every mask of four lanes, its set lanes in order and how many.
struct QuadLanes {
    alignas(16) int32_t lanes[16][4] = {};
    int32_t count[16] = {};
    constexpr QuadLanes() {
        for (int m = 0; m < 16; ++m) {
            int k = 0;
            for (int l = 0; l < 4; ++l)
                if (m & (1 << l)) lanes[m][k++] = l;
            count[m] = k;
        }
    }
};
constexpr QuadLanes kQuadLanes;

// Position and mass of a candidate, a quad.
cv::sph::F4 Near4(const CellOrder::Near* at) {
    cv::sph::F4 v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// Bit l set when lane l of a comparison holds.
unsigned LaneMask(Int4 hit) {
#if defined(__SSE__)
    return static_cast<unsigned>(_mm_movemask_ps(reinterpret_cast<__m128>(hit)));
#else
    return (hit[0] & 1u) | (hit[1] & 1u) << 1 | (hit[2] & 1u) << 2 | (hit[3] & 1u) << 3;
#endif
}

// Consecutive slots among a cell's candidates (the cells of a column that
// follow one another in the cell order make one run).
struct SlotRun {
    int32_t from;
    int take;
};

// The own particles' slots [from, end) of the cell whose candidates are
// loaded, and their places among the candidates.
struct OwnPlaces {
    int32_t from, end;
    int16_t* place;
    // The kept lanes of the group of slots from s on, the first of them
    // kept as candidate m.
    void Mark(int32_t s, unsigned keep, int m) const {
        for (unsigned k = keep; k; k &= k - 1, ++m) {
            const int32_t slot = s + __builtin_ctz(k);
            if (slot >= from && slot < end) place[slot - from] = static_cast<int16_t>(m);
        }
    }
};

#if CV_WIDE_LANES
// How far a coordinate lies outside [l, u], as LoadSlots's outside():
// max(a, b) is a > b ? a : b, the expression it writes.
__attribute__((target("avx2"), always_inline)) inline __m256 OutsideWide(__m256 p, __m256 l, __m256 u) {
    const __m256 d = _mm256_max_ps(_mm256_sub_ps(p, u), _mm256_sub_ps(l, p));
    return _mm256_max_ps(d, _mm256_setzero_ps());
}

__attribute__((target("avx2"), always_inline)) inline __m128 QuadAt(const CellOrder::Near* near, int32_t s) {
    return _mm_loadu_ps(&near[s].x);
}

// The box test of LoadSlots over its runs of slots, eight slots to an
// instruction, for processors with the 256-bit instructions: the same
// expressions in the same order (no fused multiply-add), so the same slots
// are kept. The kept slots go to who (whole groups of eight, past the last
// too) and the own ones' places to own; returns how many were kept.
__attribute__((target("avx2"))) int KeepRunsWide(const CellOrder::Near* near, const float* reach, const SlotRun* runs,
                                                 int count, const Vector& lo, const Vector& hi, int32_t* who,
                                                 const OwnPlaces& own) {
    const __m256 lox = _mm256_set1_ps(lo.x), loy = _mm256_set1_ps(lo.y), loz = _mm256_set1_ps(lo.z);
    const __m256 hix = _mm256_set1_ps(hi.x), hiy = _mm256_set1_ps(hi.y), hiz = _mm256_set1_ps(hi.z);
    int m = 0;
    for (const SlotRun* run = runs; run < runs + count; ++run) {
        for (int i = 0; i < run->take; i += kLanes) {
            const int lanes = std::min(kLanes, run->take - i);
            const int32_t s = run->from + i;
            // Slots s .. s + 3 in the low halves, s + 4 .. s + 7 in the high
            // ones; lanes past the run read the slots after it and are dropped.
            const __m256 r0 = _mm256_insertf128_ps(_mm256_castps128_ps256(QuadAt(near, s)), QuadAt(near, s + 4), 1);
            const __m256 r1 = _mm256_insertf128_ps(_mm256_castps128_ps256(QuadAt(near, s + 1)), QuadAt(near, s + 5), 1);
            const __m256 r2 = _mm256_insertf128_ps(_mm256_castps128_ps256(QuadAt(near, s + 2)), QuadAt(near, s + 6), 1);
            const __m256 r3 = _mm256_insertf128_ps(_mm256_castps128_ps256(QuadAt(near, s + 3)), QuadAt(near, s + 7), 1);
            const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpacklo_ps(r2, r3);
            const __m256 t2 = _mm256_unpackhi_ps(r0, r1), t3 = _mm256_unpackhi_ps(r2, r3);
            const __m256 px = _mm256_shuffle_ps(t0, t1, 0x44), py = _mm256_shuffle_ps(t0, t1, 0xee);
            const __m256 pz = _mm256_shuffle_ps(t2, t3, 0x44);
            const __m256 dx = OutsideWide(px, lox, hix), dy = OutsideWide(py, loy, hiy), dz = OutsideWide(pz, loz, hiz);
            const __m256 d2 =
                _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)), _mm256_mul_ps(dz, dz));
            // Kept unless d2 >= reach2 (so also when either is not a number).
            const unsigned keep =
                static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(d2, _mm256_loadu_ps(reach + s), _CMP_NGE_UQ))) &
                ((1u << lanes) - 1u);
            const __m256i kept = _mm256_add_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLaneLists.lanes[keep])), _mm256_set1_epi32(s));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(who + m), kept);
            if (s < own.end && s + lanes > own.from) own.Mark(s, keep, m);
            m += kLaneLists.count[keep];
        }
    }
    return m;
}
#endif

// The candidates of the cell `own`, as LoadChains would give them, except
// those that lie beyond reach of the box [lo, hi] around the cell's own
// particles (the rest keep their order). A candidate's distance from the
// box is rounded exactly as the particles' own tests round theirs, and a
// particle inside the box is never farther from a candidate than the box
// is: no candidate that is a neighbour of one of them is left out.
// (Candidates with invalid coordinates are kept.) place[k] becomes the place
// of the cell's own slot own.slot + k among the candidates, or -1.
// The slots are tested four at a time and the kept ones listed; their
// fields are copied out afterwards, four at a time again.
void LoadSlots(SlotCandidates& c, const VoxelGrid& g, const VoxelCell& own, const Vector& lo, const Vector& hi,
               int16_t* place, bool wide) {
    const CellOrder& o = g.order;
    std::fill(place, place + std::min(own.count, kMaxCandidates), int16_t{-1});
    using cv::sph::F4;
    using cv::sph::I4;
    using cv::sph::Splat;
    const F4 lox = Splat(lo.x), loy = Splat(lo.y), loz = Splat(lo.z);
    const F4 hix = Splat(hi.x), hiy = Splat(hi.y), hiz = Splat(hi.z);
    const F4 zero = Splat(0.0f);
    // How far a coordinate lies outside [l, u] (0 inside or when not a number).
    const auto outside = [&zero](F4 p, F4 l, F4 u) {
        F4 d = l - p;
        const F4 above = p - u;
        d = above > d ? above : d;
#if defined(__SSE__)
        // The instruction's own rule (a > b ? a : b) is the expression's.
        return reinterpret_cast<F4>(_mm_max_ps(reinterpret_cast<__m128>(d), reinterpret_cast<__m128>(zero)));
#else
        return d > zero ? d : zero;
#endif
    };
    const CellOrder::Near* near = o.near.data();
    const float* reach = o.reach2.data();
    SlotRun runs[27];
    int count = 0, n = 0;
    for (int x = own.x - 1; x <= own.x + 1 && n < kMaxCandidates; ++x) {
        for (int y = own.y - 1; y <= own.y + 1 && n < kMaxCandidates; ++y) {
            for (int z = own.z - 1; z <= own.z + 1 && n < kMaxCandidates; ++z) {
                if (!g.Contains(x, y, z)) continue;
                const VoxelCell* cell = *g.GetCell(x, y, z);
                if (!cell) continue;
                const int take = std::min(cell->count + cell->extra_count, kMaxCandidates - n);
                if (count > 0 && runs[count - 1].from + runs[count - 1].take == cell->slot)
                    runs[count - 1].take += take;
                else
                    runs[count++] = SlotRun{cell->slot, take};
                n += take;
            }
        }
    }
    const OwnPlaces places{own.slot, own.slot + std::min(own.count, kMaxCandidates), place};
    int m = 0;
#if CV_WIDE_LANES
    if (wide) m = KeepRunsWide(near, reach, runs, count, lo, hi, c.who, places);
#endif
    for (const SlotRun* run = runs; !wide && run < runs + count; ++run) {
        for (int i = 0; i < run->take; i += 4) {
            const int lanes = std::min(4, run->take - i);
            const int32_t s = run->from + i;
            // Lanes past the run read the slots after it and are dropped.
            F4 px, py, pz, mass, reach2;
            cv::sph::Transpose(Near4(near + s), Near4(near + s + 1), Near4(near + s + 2), Near4(near + s + 3), px, py,
                               pz, mass);
            std::memcpy(&reach2, reach + s, sizeof reach2);
            const F4 dx = outside(px, lox, hix), dy = outside(py, loy, hiy), dz = outside(pz, loz, hiz);
            const F4 d2 = dx * dx + dy * dy + dz * dz;
            const unsigned keep = LaneMask(~(d2 >= reach2)) & ((1u << lanes) - 1u);
            const I4 base = {s, s, s, s};
            I4 kept;
            std::memcpy(&kept, kQuadLanes.lanes[keep], sizeof kept);
            kept += base;
            std::memcpy(c.who + m, &kept, sizeof kept);
            if (s < places.end && s + lanes > places.from) places.Mark(s, keep, m);
            m += kQuadLanes.count[keep];
        }
    }
    c.n = m;
    if (m > 0) {
        // The last quad's lanes past the kept ones repeat the first.
        for (int k = m; k % 4 != 0; ++k) c.who[k] = c.who[0];
        for (int k = 0; k < m; k += 4) {
            const F4 qa = Near4(near + c.who[k]), qb = Near4(near + c.who[k + 1]);
            const F4 qc = Near4(near + c.who[k + 2]), qd = Near4(near + c.who[k + 3]);
            c.quad[k] = qa;
            c.quad[k + 1] = qb;
            c.quad[k + 2] = qc;
            c.quad[k + 3] = qd;
            F4 px, py, pz, mass;
            cv::sph::Transpose(qa, qb, qc, qd, px, py, pz, mass);
            const F4 reach2 = {reach[c.who[k]], reach[c.who[k + 1]], reach[c.who[k + 2]], reach[c.who[k + 3]]};
            std::memcpy(c.x + k, &px, sizeof px);
            std::memcpy(c.y + k, &py, sizeof py);
            std::memcpy(c.z + k, &pz, sizeof pz);
            std::memcpy(c.reach2 + k, &reach2, sizeof reach2);
            for (int l = 0; l < 4; ++l) c.record[k + l] = o.who[c.who[k + l]];
        }
    }
    c.Pad();
}

Float4 Load4(const float* at) {
    Float4 v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

Int4 Load4i(const int32_t* at) {
    Int4 v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// Lanes of four candidates from base on that lie within reach of (px, py, pz).
template <class C>
__attribute__((always_inline)) inline unsigned Within(const C& c, int base, const Float4& px, const Float4& py,
                                                     const Float4& pz) {
    const Float4 dx = px - Load4(c.x + base);
    const Float4 dy = py - Load4(c.y + base);
    const Float4 dz = pz - Load4(c.z + base);
    const Float4 d2 = dx * dx + dy * dy + dz * dz;
    return LaneMask(d2 < Load4(c.reach2 + base));
}

// The neighbours of p among the candidates, appended to out from p->nc on, in
// candidate order; p's normal is rebuilt from zero. (A component beyond the
// reach already puts the squared distance beyond it, so no separate per-axis
// test is needed.) The lanes compute exactly the scalar expressions, so the
// lists and normals are those of a candidate-by-candidate walk.
template <class Who>
int CollectNeighbours(Who self, const Vector& at, const Candidates<Who>& c, Who* out, int nc, Vector& normal) {
    const float px = at.x, py = at.y, pz = at.z;
    const Float4 px4 = {px, px, px, px}, py4 = {py, py, py, py}, pz4 = {pz, pz, pz, pz};
    normal = Vector();
    for (int base = 0; base < c.padded && nc < kMaxNeighbours; base += kLanes) {
        unsigned hits = Within(c, base, px4, py4, pz4) | Within(c, base + 4, px4, py4, pz4) << 4;
        while (hits && nc < kMaxNeighbours) {
            const int i = base + __builtin_ctz(hits);
            hits &= hits - 1;
            if (c.who[i] == self) continue;
            out[nc++] = c.who[i];
            normal = normal + Vector(px - c.x[i], py - c.y[i], pz - c.z[i]);
        }
    }
    return nc;
}

// The neighbours of the particle at `at` among the cell order's candidates,
// as their places among the candidates, in candidate order and at most
// kMaxNeighbours (the walk of CollectNeighbours, self_at being the
// particle's own place or -1). out has room for kMaxNeighbours + kLanes.
int CollectSlotNeighbours(int self_at, const Vector& at, const SlotCandidates& c, int32_t* out) {
    const Float4 px4 = {at.x, at.x, at.x, at.x}, py4 = {at.y, at.y, at.y, at.y}, pz4 = {at.z, at.z, at.z, at.z};
    int nc = 0;
    for (int base = 0; base < c.padded; base += kLanes) {
        unsigned hits = Within(c, base, px4, py4, pz4) | Within(c, base + 4, px4, py4, pz4) << 4;
        if (self_at >= base && self_at < base + kLanes) hits &= ~(1u << (self_at - base));
        if (!hits) continue;
        const Int4 at = {base, base, base, base};
        const Int4 low = Load4i(kLaneLists.lanes[hits]) + at, high = Load4i(kLaneLists.lanes[hits] + 4) + at;
        std::memcpy(out + nc, &low, sizeof low);
        std::memcpy(out + nc + 4, &high, sizeof high);
        nc += kLaneLists.count[hits];
        if (nc >= kMaxNeighbours) return kMaxNeighbours;  // its lowest lanes complete the list
    }
    return nc;
}

#if CV_WIDE_LANES
// CollectSlotNeighbours eight candidates to an instruction, for processors
// with the 256-bit instructions. The lanes compute the same expressions in
// the same order (no fused multiply-add), so the lists are the same.
__attribute__((target("avx2"))) int CollectSlotNeighboursWide(int self_at, const Vector& at, const SlotCandidates& c,
                                                               int32_t* out) {
    const __m256 px = _mm256_set1_ps(at.x), py = _mm256_set1_ps(at.y), pz = _mm256_set1_ps(at.z);
    int nc = 0;
    for (int base = 0; base < c.padded; base += kLanes) {
        const __m256 dx = _mm256_sub_ps(px, _mm256_loadu_ps(c.x + base));
        const __m256 dy = _mm256_sub_ps(py, _mm256_loadu_ps(c.y + base));
        const __m256 dz = _mm256_sub_ps(pz, _mm256_loadu_ps(c.z + base));
        const __m256 d2 = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)), _mm256_mul_ps(dz, dz));
        unsigned hits =
            static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(d2, _mm256_loadu_ps(c.reach2 + base), _CMP_LT_OQ)));
        if (self_at >= base && self_at < base + kLanes) hits &= ~(1u << (self_at - base));
        if (!hits) continue;
        const __m256i lanes = _mm256_add_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLaneLists.lanes[hits])), _mm256_set1_epi32(base));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + nc), lanes);
        nc += kLaneLists.count[hits];
        if (nc >= kMaxNeighbours) return kMaxNeighbours;
    }
    return nc;
}
#endif

// The collecting walk this processor runs: the wide one where it can.
using CollectWalk = int (*)(int, const Vector&, const SlotCandidates&, int32_t*);
std::atomic<CollectWalk> collect_walk{nullptr};

CollectWalk ChosenCollectWalk() {
    CollectWalk walk = collect_walk.load(std::memory_order_relaxed);
    if (walk) return walk;
    walk = CollectSlotNeighbours;
#if CV_WIDE_LANES
    if (cv::sph::WideLanesHere()) walk = CollectSlotNeighboursWide;
#endif
    collect_walk.store(walk, std::memory_order_relaxed);
    return walk;
}

// The records' neighbour arrays: written once a step and read by the pass
// only as slots, so they go around the cache (a step's arrays are far larger
// than it) instead of first reading the lines they overwrite.
void StoreList(Particula** out, Particula* const* who, const int32_t* found, int n) {
#if defined(__SSE2__) && defined(__x86_64__)
    const auto one = [out, who, found](int i) {
        _mm_stream_si64(reinterpret_cast<long long*>(out + i), reinterpret_cast<long long>(who[found[i]]));
    };
    int i = 0;
    if (reinterpret_cast<uintptr_t>(out) % 8 == 0) {
        // Two pointers a store, from the first that starts sixteen bytes.
        if (n > 0 && reinterpret_cast<uintptr_t>(out) % 16 != 0) one(i++);
        for (; i + 1 < n; i += 2)
            _mm_stream_si128(reinterpret_cast<__m128i*>(out + i),
                             _mm_set_epi64x(reinterpret_cast<long long>(who[found[i + 1]]),
                                            reinterpret_cast<long long>(who[found[i]])));
    }
    for (; i < n; ++i) one(i);
#else
    for (int i = 0; i < n; ++i) out[i] = who[found[i]];
#endif
}

// Makes the arrays StoreList wrote visible to other threads in order.
void StoredLists() {
#if defined(__SSE2__) && defined(__x86_64__)
    _mm_sfence();
#endif
}

// Copies the hot fields of one particle into slot s (and, at hashing, what
// the neighbour search reads).
void Gather(CellOrder& o, const Fluido& f, int32_t s, Particula* q, bool hashing) {
    o.who[s] = q;
    CellOrder::Hot& h = o.hot[s];
    h.x = q->position.x;
    h.y = q->position.y;
    h.z = q->position.z;
    h.mass = q->mass;
    h.vx = q->velocity.x;
    h.vy = q->velocity.y;
    h.vz = q->velocity.z;
    h.density = q->density;
    h.pressure = q->pressure;
    h.temperature = q->temperature;
    h.viscosity = q->viscosity;
    h.kappa = q->fluid->heat_conductivity;
    h.reach2 = Reach2(f, q->fluid);
    h.Settle();
    if (hashing) {
        o.near[s] = CellOrder::Near{h.x, h.y, h.z, h.mass};
        o.reach2[s] = h.reach2;
    }
}

// Below this many slots the gathering stays on the calling thread.
constexpr int32_t kParallelGather = 16384;

}  // namespace

namespace cv {

namespace {
std::atomic<bool> wide_lanes{true};
}  // namespace

bool WideLanes() { return wide_lanes.load(std::memory_order_relaxed); }

void SetWideLanes(bool on) {
    wide_lanes.store(on, std::memory_order_relaxed);
    collect_walk.store(nullptr, std::memory_order_relaxed);
}

bool sph::WideLanesHere() {
#if CV_WIDE_LANES
    __builtin_cpu_init();
    return WideLanes() && __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace cv

bool Fluido::CellOf(const Vector& p, int& x, int& y, int& z) const {
    return voxels.sized && CellStatusOf(*this, p, x, y, z) == CellStatus::Inside;
}

namespace {

// Bounds of runs of the list, folded on the kept threads, then of the runs
// in order: a maximum or a minimum does not depend on how the particles were
// grouped. Bounds has Add(const Particula&) and Add(const Bounds&).
// visit(i, particle) is called for every particle as it is added.
template <class Bounds, class Visit>
Bounds FoldOverParticles(Fluido& f, Visit&& visit) {
    const std::vector<Particula*>& all = f.ListSnapshot();
    const int runs = cv::WalkRuns(all.size(), num_threads);
    Bounds part[kMaxPartitions];
    cv::ParallelRuns(all.size(), runs, num_threads, [&](int t, std::size_t from, std::size_t to) {
        // Folded on the run's own stack: neighbouring runs' bounds share cache lines.
        Bounds run;
        for (std::size_t i = from; i < to; ++i) {
            run.Add(*all[i]);
            visit(i, *all[i]);
        }
        part[t] = run;
    });
    Bounds total;
    for (int t = 0; t < runs; ++t) total.Add(part[t]);
    return total;
}

template <class Bounds>
Bounds FoldOverParticles(Fluido& f) {
    return FoldOverParticles<Bounds>(f, [](std::size_t, const Particula&) {});
}

}  // namespace

void Fluido::CalculaPartiBBox() { BoundParticles(false); }

void Fluido::BuildGrid() {
    BoundParticles(true);
    SizeGrid(false);
    hash_positions_ = staged_positions_.data();
    hash_clears_rows_ = voxels.sized;
    HashParticles();
    hash_positions_ = nullptr;
    hash_clears_rows_ = false;
}

void Fluido::BoundParticles(bool stage) {
    if (count == 0) return;
    struct Bounds {
        float speed_max = -1e9f, speed_min = 1e9f;
        Vector vel_max{0.01f, 0.01f, 0.01f}, vel_min{-0.01f, -0.01f, -0.01f};
        Vector box_max{-1e9f, -1e9f, -1e9f}, box_min{1e9f, 1e9f, 1e9f};
        void Add(const Particula& p) {
            const float speed = p.force.Modulo() + p.velocity.Modulo();
            speed_max = std::max(speed_max, speed);
            speed_min = std::min(speed_min, speed);
            for (int a = 0; a < 3; ++a) {
                vel_max[a] = std::max(vel_max[a], p.velocity[a]);
                vel_min[a] = std::min(vel_min[a], p.velocity[a]);
                box_max[a] = std::max(box_max[a], p.position[a]);
                box_min[a] = std::min(box_min[a], p.position[a]);
            }
        }
        void Add(const Bounds& b) {
            speed_max = std::max(speed_max, b.speed_max);
            speed_min = std::min(speed_min, b.speed_min);
            for (int a = 0; a < 3; ++a) {
                vel_max[a] = std::max(vel_max[a], b.vel_max[a]);
                vel_min[a] = std::min(vel_min[a], b.vel_min[a]);
                box_max[a] = std::max(box_max[a], b.box_max[a]);
                box_min[a] = std::min(box_min[a], b.box_min[a]);
            }
        }
    };
    // Staged, the positions are kept in list order for the hashing that
    // follows, which then reads no record.
    if (stage) ResizeOnLargePages(staged_positions_, ListSnapshot().size());
    Vector* const staged = stage ? staged_positions_.data() : nullptr;
    const Bounds total = FoldOverParticles<Bounds>(*this, [staged](std::size_t i, const Particula& p) {
        if (staged) staged[i] = p.position;
    });
    speed_max = total.speed_max;
    speed_min = total.speed_min;
    vel_max = total.vel_max;
    vel_min = total.vel_min;
    const Vector grow(cell_size, cell_size, cell_size);
    box_max = total.box_max + grow;
    box_min = total.box_min - grow;
}

void Fluido::StorePressureAndTemperatureRanges() {
    if (count == 0) {
        pressure_max = pressure_min = temp_max = temp_min = 0.0f;
        return;
    }
    StorePressureAndTemperatureRanges(FoldOverParticles<PressureTemperatureBounds>(*this));
}

void Fluido::StorePressureAndTemperatureRanges(const PressureTemperatureBounds& total) {
    if (count == 0) {
        pressure_max = pressure_min = temp_max = temp_min = 0.0f;
        return;
    }
    pressure_max = total.pressure_max;
    pressure_min = total.pressure_min;
    temp_max = total.temp_max;
    temp_min = total.temp_min;
}

void Fluido::ResetGrid() {
    VoxelGrid& g = voxels;
    g.over_bound = false;
    if (g.sized) {
        g.sized = false;
        g.cells = nullptr;
        std::fill(std::begin(g.partitions), std::end(g.partitions), nullptr);
        g.occupied = 0;
    }
    g.order.cells.clear();
    std::fill(std::begin(g.order.first_cell), std::end(g.order.first_cell), 0);
    std::fill(std::begin(g.order.nbr_r_kept), std::end(g.order.nbr_r_kept), false);
    g.order.slot_count = 0;
    AllocReset(g.voxels);
}

void Fluido::InitVoxels() { SizeGrid(true); }

void Fluido::SizeGrid(bool clear) {
    ResetGrid();
    for (auto& pool : voxels.neighbour_pools) AllocReset(pool);
    if (count == 0 || voxel_needs == 0) return;

    VoxelGrid& g = voxels;
    if (!GridDimension(box_max.x - box_min.x, cell_size, g.nx) ||
        !GridDimension(box_max.y - box_min.y, cell_size, g.ny) ||
        !GridDimension(box_max.z - box_min.z, cell_size, g.nz))
        return;
    if (static_cast<int64_t>(g.nx) * g.ny * g.nz > cv::kMaxVoxelCells) {
        g.over_bound = true;
        cv::StopForVoxelGrid(*this);
        return;
    }
    // An array the pool refuses (logged there) leaves the fluid without a grid this step.
    g.cells = AllocArray<VoxelCell***>(g.voxels, g.nx);
    for (int x = 0; g.cells && x < g.nx; ++x) {
        g.cells[x] = AllocArray<VoxelCell**>(g.voxels, g.ny);
        for (int y = 0; g.cells[x] && y < g.ny; ++y) {
            VoxelCell** row = AllocArray<VoxelCell*>(g.voxels, g.nz);
            if (!row) {
                g.cells[x] = nullptr;
                break;
            }
            g.cells[x][y] = row;
        }
        if (!g.cells[x]) g.cells = nullptr;
    }
    g.sized = g.cells != nullptr;
    if (!g.sized || !clear) return;
    // The rows are emptied on the workers: the array is the grid's whole volume.
    const std::size_t volume = static_cast<std::size_t>(g.nx) * g.ny * g.nz;
    cv::ParallelRuns(static_cast<std::size_t>(g.nx), cv::WalkRuns(volume, cv::PassWorkers()), cv::PassWorkers(),
                     [this](int, std::size_t from, std::size_t to) { ClearGridRows(from, to); });
}

void Fluido::ClearGridRows(std::size_t from, std::size_t to) {
    VoxelGrid& g = voxels;
    for (std::size_t x = from; x < to; ++x)
        for (int y = 0; y < g.ny; ++y) std::fill(g.cells[x][y], g.cells[x][y] + g.nz, nullptr);
}

VoxelCell* Fluido::NewCell(int x, int y, int z) {
    VoxelGrid& g = voxels;
    VoxelCell* cell = new (Alloc(g.voxels, sizeof(VoxelCell))) VoxelCell;
    cell->x = x;
    cell->y = y;
    cell->z = z;
    g.order.cells.push_back(cell);
    ++g.occupied;
    *g.GetCell(x, y, z) = cell;
    return cell;
}

namespace {
// Grid places per occupied cell up to which the cell order is read from the
// grid rather than sorted.
constexpr int64_t kReadGridPerCell = 64;

// The cell order's columns are kTile x kTile cells across y and z. Read
// from the grid, the order is a sequence of pieces, one per column and x,
// read in runs of about equal numbers of pieces.
constexpr int kTile = 16;
struct Pieces {
    int64_t tiles_y, tiles_z, count;
    int read_runs;
    explicit Pieces(const VoxelGrid& g)
        : tiles_y((g.ny + kTile - 1) / kTile),
          tiles_z((g.nz + kTile - 1) / kTile),
          count(tiles_y * tiles_z * g.nx),
          read_runs(cv::WalkRuns(static_cast<std::size_t>(g.nx) * g.ny * g.nz, g.workers)) {}
    int64_t Of(const VoxelGrid& g, int x, int y, int z) const { return ((y / kTile) * tiles_z + z / kTile) * g.nx + x; }
    // The read run whose pieces [count * r / read_runs, count * (r + 1) / read_runs) hold the piece.
    int RunOf(int64_t piece) const { return static_cast<int>(((piece + 1) * read_runs - 1) / count); }
};
}  // namespace

// Puts the occupied cells in the cell order, gives each its slots, cuts them into
// contiguous runs of about equal numbers of own particles, one per partition
// (the partition lists hold those runs), and gathers every particle's hot
// fields into its slot.
void Fluido::OrderCells() {
    VoxelGrid& g = voxels;
    CellOrder& o = g.order;
    std::vector<VoxelCell*>& cells = o.cells;
    // Columns of kTile x kTile cells across y and z, one after the other,
    // each swept along x: a cell's 27-cell neighbourhood was mostly read for
    // the cells just before it, so the passes find it in cache.
    const Pieces in_pieces(g);
    const int64_t tiles_z = in_pieces.tiles_z;
    const auto key = [&g, tiles_z](const VoxelCell* c) {
        const int64_t column = static_cast<int64_t>(c->y / kTile) * tiles_z + c->z / kTile;
        return ((column * g.nx + c->x) * kTile + c->y % kTile) * kTile + c->z % kTile;
    };
    const int64_t volume = static_cast<int64_t>(g.nx) * g.ny * g.nz;
    // The cells in their order are cut into runs (cells [cut[t], cut[t + 1]))
    // with their slots and own particles summed.
    int runs = 1;
    std::size_t cut[kMaxPartitions + 1] = {};
    int32_t run_slots[kMaxPartitions + 1] = {}, run_own[kMaxPartitions + 1] = {};
    // The grid was emptied over its whole volume on the workers at sizing:
    // reading it again costs about as much, far less than sorting, up to
    // grids much larger than the cells they hold.
    if (volume <= kReadGridPerCell * static_cast<int64_t>(g.occupied)) {
        // A grid dense enough: reading it in order is cheaper than sorting. The
        // order is a sequence of pieces, one per column and x; runs of
        // pieces count their cells, then list them from where the runs
        // before them end.
        const std::size_t pieces = static_cast<std::size_t>(in_pieces.count);
        const auto each_cell = [&g, tiles_z](std::size_t piece, auto&& visit) {
            const int64_t column = static_cast<int64_t>(piece) / g.nx;
            const int x = static_cast<int>(static_cast<int64_t>(piece) % g.nx);
            const int y0 = static_cast<int>(column / tiles_z) * kTile, z0 = static_cast<int>(column % tiles_z) * kTile;
            for (int y = y0; y < std::min(g.ny, y0 + kTile); ++y) {
                VoxelCell* const* row = g.cells[x][y];
                for (int z = z0; z < std::min(g.nz, z0 + kTile); ++z)
                    if (row[z]) visit(row[z]);
            }
        };
        const int read_runs = in_pieces.read_runs;
        std::size_t run_from[kMaxPartitions + 1] = {};
        if (chain_counted_ && chain_read_runs_ == read_runs) {
            // The chaining counted each read run's cells and particles (and
            // no cell holds extras): one walk lists the cells with their
            // slots from the first cell on.
            for (int r = 0; r < read_runs; ++r) {
                int32_t found = 0, slots = 0;
                for (int t = 0; t < chained_made_runs_; ++t) {
                    found += chain_cells_in_[t][r];
                    slots += chain_slots_in_[t][r];
                }
                run_from[r + 1] = run_from[r] + static_cast<std::size_t>(found);
                run_slots[r + 1] = run_slots[r] + slots;
            }
            const std::size_t n = run_from[read_runs];
            const int32_t slots = run_slots[read_runs];
            cells.resize(n);
            ResizeOnLargePages(o.cell_slot, n + 1);
            ResizeOnLargePages(o.own_before, n + 1);
            o.own_before[n] = o.cell_slot[n] = o.slot_count = slots;
            SizeSlotArrays(slots);
            cv::ParallelRuns(pieces, read_runs, g.workers, [&](int t, std::size_t from, std::size_t to) {
                std::size_t c = run_from[t];
                int32_t at = run_slots[t];
                for (std::size_t piece = from; piece < to; ++piece)
                    each_cell(piece, [&](VoxelCell* cell) {
                        cells[c] = cell;
                        o.cell_slot[c] = o.own_before[c] = cell->slot = at;
                        ++c;
                        at += cell->count;
                    });
                std::fill(o.nbr_count.begin() + run_slots[t], o.nbr_count.begin() + run_slots[t + 1], 0);
            });
            return;
        }
        cv::ParallelRuns(pieces, read_runs, g.workers, [&](int t, std::size_t from, std::size_t to) {
            std::size_t found = 0;
            for (std::size_t piece = from; piece < to; ++piece) each_cell(piece, [&found](VoxelCell*) { ++found; });
            run_from[t + 1] = found;
        });
        for (int t = 0; t < read_runs; ++t) run_from[t + 1] += run_from[t];
        cells.resize(run_from[read_runs]);
        ResizeOnLargePages(o.cell_slot, cells.size() + 1);
        ResizeOnLargePages(o.own_before, cells.size() + 1);
        // Each run lists its cells and sums their slots and own particles,
        // noting the sums before each cell, from the run's start.
        cv::ParallelRuns(pieces, read_runs, g.workers, [&](int t, std::size_t from, std::size_t to) {
            std::size_t c = run_from[t];
            int32_t slots = 0, own = 0;
            for (std::size_t piece = from; piece < to; ++piece)
                each_cell(piece, [&](VoxelCell* cell) {
                    cells[c] = cell;
                    o.cell_slot[c] = slots;
                    o.own_before[c] = own;
                    ++c;
                    slots += cell->count + cell->extra_count;
                    own += cell->count;
                });
            run_slots[t + 1] = slots;
            run_own[t + 1] = own;
        });
        runs = read_runs;
        std::copy(run_from, run_from + runs + 1, cut);
    } else {
        ListChainedCells();
        std::sort(cells.begin(), cells.end(), [&key](const VoxelCell* a, const VoxelCell* b) { return key(a) < key(b); });
        const std::size_t n = cells.size();
        runs = cv::WalkRuns(n, g.workers);
        for (int t = 0; t <= runs; ++t) cut[t] = n * t / runs;
        ResizeOnLargePages(o.cell_slot, n + 1);
        ResizeOnLargePages(o.own_before, n + 1);
        cv::InParallel(runs, g.workers, [&](int t) {
            int32_t slots = 0, own = 0;
            for (std::size_t c = cut[t]; c < cut[t + 1]; ++c) {
                o.cell_slot[c] = slots;
                o.own_before[c] = own;
                slots += cells[c]->count + cells[c]->extra_count;
                own += cells[c]->count;
            }
            run_slots[t + 1] = slots;
            run_own[t + 1] = own;
        });
    }
    // Each cell's first slot and the own particles before it: the sums of
    // the runs of cells above, then over the runs, then each run's cells.
    const int32_t n = static_cast<int32_t>(cells.size());
    for (int t = 0; t < runs; ++t) {
        run_slots[t + 1] += run_slots[t];
        run_own[t + 1] += run_own[t];
    }
    const int32_t slots = run_slots[runs], own = run_own[runs];
    o.own_before[n] = own;
    o.cell_slot[n] = slots;
    o.slot_count = slots;
    SizeSlotArrays(slots);
    // The runs' sums from their starts become sums from the first cell, and
    // every cell learns its first slot; every slot starts with no
    // neighbours (extras never get a list). Only the packed sums are read,
    // so few slots stay on this thread.
    const int threads = cv::WalkRuns(static_cast<std::size_t>(slots), g.workers) == 1 ? 1 : g.workers;
    cv::InParallel(runs, threads, [&](int t) {
        const int32_t slot_base = run_slots[t], own_base = run_own[t];
        for (std::size_t c = cut[t]; c < cut[t + 1]; ++c) {
            o.cell_slot[c] += slot_base;
            o.own_before[c] += own_base;
            cells[c]->slot = o.cell_slot[c];
        }
        std::fill(o.nbr_count.begin() + run_slots[t], o.nbr_count.begin() + run_slots[t + 1], 0);
    });
}

void Fluido::SizeSlotArrays(int32_t slots) {
    CellOrder& o = voxels.order;
    ResizeOnLargePages(o.hot, slots);
    ResizeOnLargePages(o.near, static_cast<std::size_t>(slots) + 8);
    ResizeOnLargePages(o.reach2, static_cast<std::size_t>(slots) + 8);
    ResizeOnLargePages(o.who, slots);
    ResizeOnLargePages(o.nbr_count, slots);
    ResizeOnLargePages(o.nbr_at, slots);
    ResizeOnLargePages(o.found, slots);
    ResizeOnLargePages(o.force, slots);
    ResizeOnLargePages(o.last_nc, slots);
}

// Cuts the cells in their order into the partitions, contiguous runs of
// about equal cost, and links each partition's cells. A cell costs its own
// particles and the neighbours they had in the last step (a particle's
// passes cost about as many as it has): the partitions take about equally
// long, whatever their share of the particles. Which cells a partition
// holds changes no result.
void Fluido::CutPartitions() {
    VoxelGrid& g = voxels;
    CellOrder& o = g.order;
    const std::vector<VoxelCell*>& cells = o.cells;
    const int32_t n = static_cast<int32_t>(cells.size());
    const int parts = g.partition_count;
    // The cells' slots and own particles are read from the packed sums
    // (OrderCells): the work goes with the particles, not the cells.
    const int runs = std::min<int>(cv::WalkRuns(static_cast<std::size_t>(o.slot_count), g.workers), std::max(n, 1));
    const int threads = runs == 1 ? 1 : g.workers;
    const auto run_start = [n, runs](int t) { return static_cast<int32_t>(static_cast<int64_t>(n) * t / runs); };
    ResizeOnLargePages(o.cell_cost, static_cast<std::size_t>(n));
    int64_t run_cost[kMaxPartitions + 1] = {};
    cv::InParallel(runs, threads, [&](int t) {
        int64_t sum = 0;
        for (int32_t c = run_start(t); c < run_start(t + 1); ++c) {
            int32_t cost = 0;
            const int32_t from = o.cell_slot[c], to = from + o.own_before[c + 1] - o.own_before[c];
            for (int32_t s = from; s < to; ++s) cost += o.last_nc[s] + 1;
            o.cell_cost[c] = cost;
            sum += cost;
        }
        run_cost[t + 1] = sum;
    });
    for (int t = 0; t < runs; ++t) run_cost[t + 1] += run_cost[t];
    // Partition k starts at the first cell whose cells before it cost at
    // least k/parts of them all.
    const int64_t total = run_cost[runs];
    int t = 0;
    int32_t c = 0;
    int64_t before = 0;  // the cost of the cells before c
    o.first_cell[0] = 0;
    for (int k = 1; k <= kMaxPartitions; ++k) {
        if (k >= parts) {
            o.first_cell[k] = n;
            continue;
        }
        const int64_t target = total * k / parts;
        while (t + 1 < runs && run_cost[t + 1] < target) ++t;
        if (c < run_start(t)) {
            c = run_start(t);
            before = run_cost[t];
        }
        while (c < n && before < target) before += o.cell_cost[c++];
        o.first_cell[k] = c;
    }
    const int link_runs = threads == 1 ? 1 : parts;
    cv::InParallel(link_runs, g.workers, [&](int r) {
        for (int k = r; k < kMaxPartitions; k += link_runs) {
            g.partitions[k] = nullptr;
            VoxelCell** tail = &g.partitions[k];
            for (int32_t i = o.first_cell[k]; i < o.first_cell[k + 1]; ++i) {
                *tail = cells[i];
                tail = &cells[i]->next;
            }
            *tail = nullptr;
        }
    });
}

void Fluido::GatherCellOrder() { GatherSlots(false); }

void Fluido::GatherSlots(bool link_chains) {
    VoxelGrid& g = voxels;
    CellOrder& o = g.order;
    // The positions are read again: the pairs' distances no longer stand.
    std::fill(std::begin(o.nbr_r_kept), std::end(o.nbr_r_kept), false);
    const int parts = o.slot_count >= kParallelGather ? g.partition_count : 1;
    const int threads = std::min(parts, static_cast<int>(g.workers));
    const bool listed = HashedListCurrent();
    const std::vector<Particula*>& all = snapshot_;
    if (listed) {
        // The own particles in list order, the extras cell by cell below.
        // At hashing, each particle's slot is found as its record is read:
        // its cell's first slot plus its place in the cell's chain, which
        // holds the cell's particles last listed first.
        cv::ParallelWalk(all.size(), threads, [&](int, std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                if (link_chains) {
                    const VoxelCell* cell = hash_cell_[i];
                    o.slot_of[i] = cell ? cell->slot + cell->count - 1 - hash_rank_[i] : -1;
                    if (cell) o.last_nc[o.slot_of[i]] = all[i]->nc;
                    ForgetLastStep(all[i]);
                }
                if (o.slot_of[i] < 0) continue;
                Gather(o, *this, o.slot_of[i], all[i], link_chains);
                if (link_chains) all[i]->next_in_cell = hash_prev_[i];
            }
        });
    } else if (link_chains) {
        cv::ParallelWalk(all.size(), threads, [&](int, std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                const VoxelCell* cell = hash_cell_[i];
                o.slot_of[i] = cell ? cell->slot + cell->count - 1 - hash_rank_[i] : -1;
                if (cell) o.last_nc[o.slot_of[i]] = all[i]->nc;
                ForgetLastStep(all[i]);
                if (cell) all[i]->next_in_cell = hash_prev_[i];
            }
        });
    }
    // With the own particles gathered in list order, only extras are left:
    // a grid that holds none is done.
    if (listed && !o.own_before.empty() && o.own_before.back() == o.slot_count) return;
    const int64_t cells = static_cast<int64_t>(o.cells.size());
    cv::InParallel(parts, threads, [&](int k) {
        const int32_t from = static_cast<int32_t>(cells * k / parts);
        const int32_t to = static_cast<int32_t>(cells * (k + 1) / parts);
        for (int32_t i = from; i < to; ++i) {
            const VoxelCell* cell = o.cells[i];
            int32_t s = cell->slot;
            if (listed)
                s += cell->count;
            else
                for (Particula* q = cell->first; q; q = q->next_in_cell) Gather(o, *this, s++, q, link_chains);
            for (int e = 0; e < cell->extra_count; ++e) Gather(o, *this, s++, cell->extras[e], link_chains);
        }
    });
}

namespace {

// The results of the passes that `what` names, from slot s into its record.
void Store(const CellOrder& o, int32_t s, Particula* p, unsigned what) {
    if (what & Fluido::kStoreNeighbours) {
        const int nc = o.nbr_count[s];
        p->nc = nc;
        p->normal = o.found[s].normal;
        if (nc > 0) {
            p->isolation = 0.0f;
            p->neighbours = o.found[s].neighbours;
        }
    }
    if (what & Fluido::kStoreDensity) p->density = o.hot[s].density;
    if (what & Fluido::kStorePressure) p->pressure = o.hot[s].pressure;
    if (what & Fluido::kStoreForces) {
        p->acceleration = o.force[s].acceleration;
        p->heat_rate = o.force[s].heat_rate;
    }
}

}  // namespace

bool Fluido::StoreSlots(unsigned what) {
    if (count == 0 || !voxels.sized) return false;
    CellOrder& o = voxels.order;
    const int parts = o.slot_count >= kParallelGather ? voxels.partition_count : 1;
    const int threads = std::min(parts, static_cast<int>(voxels.workers));
    if (!HashedListCurrent()) {
        // The list changed since hashing: by the cells, as the passes went.
        cv::InParallel(parts, threads, [&](int k) {
            for (int partition = k; partition < kMaxPartitions; partition += parts) StorePartition(partition, what);
        });
        return false;
    }
    const std::vector<Particula*>& all = snapshot_;
    const bool clear_forces = (what & kClearForces) != 0;
    // The records are walked in list order and their slots lie anywhere:
    // the slots' lines are asked for some records ahead of their use.
    constexpr std::size_t kAhead = 16;
    const bool slot_fields = (what & (kStoreDensity | kStorePressure)) != 0;
    cv::ParallelWalk(all.size(), threads, [&](int, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (i + kAhead < to) {
                const int32_t ahead = o.slot_of[i + kAhead];
                if (ahead >= 0) {
                    if (what & kStoreNeighbours) {
                        __builtin_prefetch(&o.found[ahead]);
                        __builtin_prefetch(&o.nbr_count[ahead]);
                    }
                    if (slot_fields) __builtin_prefetch(&o.hot[ahead]);
                    if (what & kStoreForces) __builtin_prefetch(&o.force[ahead]);
                }
            }
            if (o.slot_of[i] >= 0) Store(o, o.slot_of[i], all[i], what);
            if (clear_forces) all[i]->force = Vector();
        }
    });
    return clear_forces;
}

void Fluido::StorePartition(int partition, unsigned what) {
    if (partition < 0 || partition >= kMaxPartitions || count == 0 || !voxels.sized) return;
    const CellOrder& o = voxels.order;
    for (int32_t c = o.first_cell[partition]; c < o.first_cell[partition + 1]; ++c) {
        const VoxelCell* cell = o.cells[c];
        for (int32_t s = cell->slot; s < cell->slot + cell->count; ++s) Store(o, s, o.who[s], what);
    }
}

void Fluido::HashParticles() { HashParticles(cv::PassPartitions()); }

void Fluido::HashParticles(int partitions) {
    hashed_version_ = ~uint64_t{0};
    chains_cleared_ = false;
    if (count == 0) return;
    VoxelGrid& g = voxels;
    g.partition_count = std::clamp(partitions, 1, kMaxPartitions);
    g.workers = std::min(g.partition_count, cv::PassWorkers());
    g.order.cells.clear();
    chained_runs_ = 0;
    chain_counted_ = false;
    const std::vector<Particula*>& all = ListSnapshot();
    const std::size_t n = all.size();
    const int runs = cv::WalkRuns(n, g.workers);
    if (voxel_needs == 0 || !g.sized) {
        // No grid this step (not needed, or refused where logged): no particle
        // has neighbours, and the old lists lay in pools the grid reset rewound.
        cv::ParallelRuns(n, runs, g.workers, [&](int, std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) ForgetLastStep(all[i]);
        });
        return;
    }
    // The cells of the particles, on several threads. (Every particle drops
    // last step's neighbours as its slot is found below, hashed or not, so
    // none keeps pointing into a rewound pool: this walk reads only the
    // positions.)
    constexpr int32_t kAbove = -1, kBelow = -2;
    hash_cells_.resize(3 * n);
    hash_prev_.resize(n);
    hash_cell_.resize(n);
    hash_rank_.resize(n);
    // Particles per cell column x, per run, to share the grid out below.
    // Each run's row on cache lines of its own.
    const std::size_t row = (static_cast<std::size_t>(g.nx) + 15) / 16 * 16;
    hash_columns_.assign(runs * row, 0);
    std::atomic<bool> outside{false};
    // Sized by BuildGrid, the grid is emptied here, each run its share of
    // the columns (the chaining below starts when every run has returned),
    // and the positions are read from where the bounding box staged them.
    const bool clear_rows = hash_clears_rows_;
    const Vector* const staged = hash_positions_;
    cv::ParallelRuns(n, runs, g.workers, [&](int t, std::size_t from, std::size_t to) {
        if (clear_rows)
            ClearGridRows(static_cast<std::size_t>(g.nx) * t / runs, static_cast<std::size_t>(g.nx) * (t + 1) / runs);
        int32_t* columns = hash_columns_.data() + t * row;
        for (std::size_t i = from; i < to; ++i) {
            int32_t* c = &hash_cells_[3 * i];
            hash_cell_[i] = nullptr;
            const CellStatus st = CellStatusOf(*this, staged ? staged[i] : all[i]->position, c[0], c[1], c[2]);
            if (st == CellStatus::Inside) {
                ++columns[c[0]];
            } else {
                c[0] = st == CellStatus::Above ? kAbove : kBelow;
                outside.store(true, std::memory_order_relaxed);
            }
        }
    });
    if (outside.load())
        for (std::size_t i = 0; i < n; ++i) {
            if (hash_cells_[3 * i] == kAbove) cv::FluidLog("Internal failure: code 01");
            if (hash_cells_[3 * i] == kBelow) cv::FluidLog("Internal failure: code 011");
        }
    ChainParticles(runs, row);
    HashExtras();
    OrderCells();
    ResizeOnLargePages(g.order.slot_of, n);
    hashed_version_ = list_version_;
    // The slots of the list and the chains' links are set as the records are read.
    GatherSlots(true);
    CutPartitions();
}

// Each hashed particle goes to the front of its cell's chain in list order,
// as if the particles had been put in one by one; only the cells and the
// scratch arrays are written (the links are set afterwards). The grid is cut
// across x into slabs of about equal numbers of particles, one per run; each
// run walks the whole list and takes the particles of its own slab, so every
// cell is made and chained by one run, in list order. A run makes its cells
// in blocks of its own, with room for one per particle of its slab.
void Fluido::ChainParticles(int runs, std::size_t row) {
    VoxelGrid& g = voxels;
    const std::vector<Particula*>& all = snapshot_;
    const std::size_t n = all.size();
    const auto chain = [&](std::size_t i, VoxelCell* cell) {
        hash_prev_[i] = cell->first;
        hash_cell_[i] = cell;
        hash_rank_[i] = cell->count++;
        cell->first = all[i];
    };
    if (runs == 1) {
        for (std::size_t i = 0; i < n; ++i) {
            const int32_t* c = &hash_cells_[3 * i];
            if (c[0] < 0) continue;
            VoxelCell* cell = *g.GetCell(c[0], c[1], c[2]);
            chain(i, cell ? cell : NewCell(c[0], c[1], c[2]));
        }
        return;
    }
    // Slab of every column x, from the columns' totals.
    hash_slab_.resize(g.nx);
    int64_t total = 0;
    for (int x = 0; x < g.nx; ++x)
        for (int t = 0; t < runs; ++t) total += hash_columns_[t * row + x];
    int64_t before = 0;
    for (int x = 0; x < g.nx; ++x) {
        // The slab whose share of the particles the column starts in.
        hash_slab_[x] = total == 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(runs - 1, before * runs / total));
        for (int t = 0; t < runs; ++t) before += hash_columns_[t * row + x];
    }
    // Where each run puts the particles of its part of the list, slab by
    // slab: slab s, then run t within it, so that every slab's particles are
    // in list order. Each run then walks only its own slab.
    int32_t put[kMaxPartitions][kMaxPartitions] = {};  // [run][slab]
    for (int t = 0; t < runs; ++t)
        for (int x = 0; x < g.nx; ++x) put[t][hash_slab_[x]] += hash_columns_[t * row + x];
    int32_t slab_from[kMaxPartitions + 1] = {};
    int32_t place = 0;
    for (int s = 0; s < runs; ++s) {
        slab_from[s] = place;
        for (int t = 0; t < runs; ++t) {
            const int32_t k = put[t][s];
            put[t][s] = place;
            place += k;
        }
    }
    slab_from[runs] = place;
    ResizeOnLargePages(hash_by_slab_, static_cast<std::size_t>(place));
    cv::ParallelRuns(n, runs, g.workers, [&](int t, std::size_t from, std::size_t to) {
        int32_t* next = put[t];
        for (std::size_t i = from; i < to; ++i) {
            const int32_t x = hash_cells_[3 * i];
            if (x >= 0) hash_by_slab_[next[hash_slab_[x]]++] = static_cast<int32_t>(i);
        }
    });
    // Each run makes its new cells in blocks of its own, with room for as
    // many as its slab has particles (the most it can need), and chains
    // every particle of its slab into its cell.
    const Pieces pieces(g);
    constexpr int32_t kBlockCells = static_cast<int32_t>(kMemPoolBlockSize / 2 / sizeof(VoxelCell));
    std::vector<std::pair<VoxelCell*, int32_t>>* const blocks = chained_blocks_;
    for (int t = 0; t < runs; ++t) blocks[t].clear();
    for (int t = 0; t < runs; ++t)
        for (int32_t left = slab_from[t + 1] - slab_from[t]; left > 0; left -= kBlockCells) {
            const int32_t take = std::min(left, kBlockCells);
            blocks[t].emplace_back(static_cast<VoxelCell*>(Alloc(g.voxels, take * sizeof(VoxelCell))), take);
        }
    int32_t* const made = chained_made_;
    std::fill(made, made + kMaxPartitions, 0);
    cv::InParallel(runs, g.workers, [&](int t) {
        std::size_t block = 0;
        int32_t used = 0, m = 0;
        for (int32_t k = slab_from[t]; k < slab_from[t + 1]; ++k) {
            const std::size_t i = static_cast<std::size_t>(hash_by_slab_[k]);
            const int32_t* c = &hash_cells_[3 * i];
            VoxelCell*& at = *g.GetCell(c[0], c[1], c[2]);
            if (!at) {
                if (used == blocks[t][block].second) {
                    ++block;
                    used = 0;
                }
                VoxelCell* fresh = new (blocks[t][block].first + used++) VoxelCell;
                fresh->x = c[0];
                fresh->y = c[1];
                fresh->z = c[2];
                at = fresh;
                ++m;
            }
            chain(i, at);
        }
        made[t] = m;
        // The cells and particles of each read run of the cell order
        // (OrderCells), from the cells this run made.
        int32_t* cells_in = chain_cells_in_[t];
        int32_t* slots_in = chain_slots_in_[t];
        std::fill(cells_in, cells_in + kMaxPartitions, 0);
        std::fill(slots_in, slots_in + kMaxPartitions, 0);
        int32_t left = m;
        for (const auto& [made_cells, made_count] : blocks[t])
            for (int32_t k = 0; k < made_count && left > 0; ++k, --left) {
                const VoxelCell& cell = made_cells[k];
                const int r = pieces.RunOf(pieces.Of(g, cell.x, cell.y, cell.z));
                ++cells_in[r];
                slots_in[r] += cell.count;
            }
    });
    chain_counted_ = true;
    chain_read_runs_ = pieces.read_runs;
    chained_made_runs_ = runs;
    // The runs' new cells are listed only when the list is read (ListChainedCells).
    for (int t = 0; t < runs; ++t) g.occupied += made[t];
    chained_runs_ = runs;
}

// The cells ChainParticles made on several runs, put on the list of occupied
// cells run after run, each run listing its own.
void Fluido::ListChainedCells() {
    if (chained_runs_ == 0) return;
    const int runs = chained_runs_;
    chained_runs_ = 0;
    std::vector<VoxelCell*>& listed = voxels.order.cells;
    int32_t list_from[kMaxPartitions + 1] = {};
    for (int t = 0; t < runs; ++t) list_from[t + 1] = list_from[t] + chained_made_[t];
    const std::size_t before = listed.size();
    listed.resize(before + static_cast<std::size_t>(list_from[runs]));
    cv::InParallel(runs, voxels.workers, [&](int t) {
        VoxelCell** out = listed.data() + before + list_from[t];
        int32_t left = chained_made_[t];
        for (const auto& [cells, count] : chained_blocks_[t])
            for (int32_t k = 0; k < count && left > 0; ++k, --left) *out++ = cells + k;
    });
}

// Particles of linked emitters inside this fluid's box join its cells as
// extra neighbours: counted first, then stored in arrays sized exactly.
void Fluido::HashExtras() {
    linked_scratch_.clear();
    if (emitter && cv::fluid_owner_hooks().linked_fluids) cv::fluid_owner_hooks().linked_fluids(*this, linked_scratch_);
    if (linked_scratch_.empty()) return;
    ListChainedCells();  // the cells with extras are looked for on the list
    VoxelGrid& g = voxels;
    bool any = false;
    auto each_extra = [&](auto&& visit) {
        for (Fluido* other : linked_scratch_) {
            if (!other || other == this || other->count == 0 || !BoxesOverlap(*this, *other)) continue;
            for (Particula* q = other->root.next; q; q = q->next) {
                if (!Inside(q->position, box_min, box_max)) continue;
                int x, y, z;
                // A point on the box's far face can round onto the last index + 1.
                if (CellStatusOf(*this, q->position, x, y, z) != CellStatus::Inside) continue;
                other->lent_ = true;
                visit(q, x, y, z);
            }
        }
    };
    each_extra([&](Particula*, int x, int y, int z) {
        VoxelCell* cell = *g.GetCell(x, y, z);
        if (!cell) cell = NewCell(x, y, z);
        ++cell->extra_count;
        any = true;
    });
    if (!any) return;
    chain_counted_ = false;  // cells with extras, some made here
    for (VoxelCell* cell : g.order.cells) {
        if (cell->extra_count == 0) continue;
        cell->extras = AllocArray<Particula*>(g.voxels, cell->extra_count);  // null if refused
        cell->extra_count = 0;
    }
    each_extra([&](Particula* q, int x, int y, int z) {
        VoxelCell* cell = *g.GetCell(x, y, z);
        if (cell->extras) cell->extras[cell->extra_count++] = q;
    });
}

int Fluido::GatherCandidates(int cx, int cy, int cz, Particula** out) const {
    const VoxelGrid& g = voxels;
    int n = 0;
    for (int x = cx - 1; x <= cx + 1; ++x) {
        for (int y = cy - 1; y <= cy + 1; ++y) {
            for (int z = cz - 1; z <= cz + 1; ++z) {
                if (!g.Contains(x, y, z)) continue;
                const VoxelCell* cell = *g.GetCell(x, y, z);
                if (!cell) continue;
                for (Particula* q = cell->first; q && n < kMaxCandidates; q = q->next_in_cell) out[n++] = q;
                for (int i = 0; i < cell->extra_count && n < kMaxCandidates; ++i) out[n++] = cell->extras[i];
                if (n == kMaxCandidates) return n;
            }
        }
    }
    return n;
}

namespace {

// The sums of a group of own particles of a cell, a lane each: every lane
// sums its own particle's normal (the offsets) and, with densities, its
// density over its own list in list order, so each sum is the
// neighbour-by-neighbour one, while the lanes' additions do not wait on one
// another. A lane's list is at[l][0 .. nc[l]), padded with candidate 0 up
// to `most`; a lane past its list adds -0, which leaves any sum as it is.
// Every entry's slot goes to row[n * kRowLanes + lane] (past a list, the
// slot of candidate 0) and, with densities, the pair's distance to
// r[n * kRowLanes + lane].
struct GroupSums {
    float nx[8], ny[8], nz[8], rho[8];
};

constexpr int kRowLanes = CellOrder::kRowLanes;

// Lanes 0 .. 3 into out's lanes from `first` on.
void SumGroup(const Fluido& f, const CellOrder& o, int32_t s0, int lanes, const int* nc, int most,
              const int32_t (*at)[kMaxNeighbours + kLanes], const SlotCandidates& candidates, bool densities,
              int32_t* row, float* r, GroupSums& out, int first) {
    using cv::sph::F4;
    using cv::sph::I4;
    int32_t s[4];
    for (int l = 0; l < 4; ++l) s[l] = s0 + (l < lanes ? l : 0);
    const CellOrder::Hot* self[4] = {&o.hot[s[0]], &o.hot[s[1]], &o.hot[s[2]], &o.hot[s[3]]};
    const F4 px = {self[0]->x, self[1]->x, self[2]->x, self[3]->x};
    const F4 py = {self[0]->y, self[1]->y, self[2]->y, self[3]->y};
    const F4 pz = {self[0]->z, self[1]->z, self[2]->z, self[3]->z};
    const F4 own_mass = {self[0]->mass, self[1]->mass, self[2]->mass, self[3]->mass};
    const I4 count4 = {nc[0], nc[1], nc[2], nc[3]};
    const F4 zero = cv::sph::Splat(0.0f), minus_zero = cv::sph::Splat(-0.0f);
    F4 nx = zero, ny = zero, nz = zero;
    F4 rho = cv::sph::Splat(8.0f * f.K) * own_mass;
    for (int n = 0; n < most; ++n) {
        const I4 active = I4{n, n, n, n} < count4;
        for (int l = 0; l < 4; ++l) row[n * kRowLanes + l] = candidates.who[at[l][n]];
        F4 qx, qy, qz, mass;
        cv::sph::Transpose(candidates.quad[at[0][n]], candidates.quad[at[1][n]], candidates.quad[at[2][n]],
                           candidates.quad[at[3][n]], qx, qy, qz, mass);
        const F4 dx = px - qx, dy = py - qy, dz = pz - qz;
        nx += active ? dx : minus_zero;
        ny += active ? dy : minus_zero;
        nz += active ? dz : minus_zero;
        if (densities) {
            const F4 distance = cv::sph::Distance4(dx, dy, dz);
            std::memcpy(r + n * kRowLanes, &distance, sizeof distance);
            const F4 term = cv::sph::Kernel4(f, distance) * mass;
            rho += active ? term : minus_zero;
        }
    }
    std::memcpy(out.nx + first, &nx, sizeof nx);
    std::memcpy(out.ny + first, &ny, sizeof ny);
    std::memcpy(out.nz + first, &nz, sizeof nz);
    std::memcpy(out.rho + first, &rho, sizeof rho);
}

#if CV_WIDE_LANES
// SumGroup eight lanes to an instruction, for processors with the 256-bit
// instructions: the same expressions in the same order (no fused
// multiply-add), so the same bits.
__attribute__((target("avx2"))) void SumGroupWide(const Fluido& f, const CellOrder& o, int32_t s0, int lanes,
                                                  const int* nc, int most,
                                                  const int32_t (*at)[kMaxNeighbours + kLanes],
                                                  const SlotCandidates& candidates, bool densities, int32_t* row,
                                                  float* r, GroupSums& out) {
    alignas(32) float px[8], py[8], pz[8], own_mass[8];
    alignas(32) int32_t count[8];
    for (int l = 0; l < 8; ++l) {
        const CellOrder::Hot& self = o.hot[s0 + (l < lanes ? l : 0)];
        px[l] = self.x;
        py[l] = self.y;
        pz[l] = self.z;
        own_mass[l] = self.mass;
        count[l] = nc[l];
    }
    const __m256 x = _mm256_load_ps(px), y = _mm256_load_ps(py), z = _mm256_load_ps(pz);
    const __m256i count8 = _mm256_load_si256(reinterpret_cast<const __m256i*>(count));
    const __m256 minus_zero = _mm256_set1_ps(-0.0f), two = _mm256_set1_ps(2.0f);
    const __m256 inv_h = _mm256_set1_ps(f.inv_h), K = _mm256_set1_ps(f.K);
    __m256 nx = _mm256_setzero_ps(), ny = _mm256_setzero_ps(), nz = _mm256_setzero_ps();
    __m256 rho = _mm256_mul_ps(_mm256_set1_ps(8.0f * f.K), _mm256_load_ps(own_mass));
    const __m128* quad = reinterpret_cast<const __m128*>(candidates.quad);
    for (int n = 0; n < most; ++n) {
        const __m256 active = _mm256_castsi256_ps(_mm256_cmpgt_epi32(count8, _mm256_set1_epi32(n)));
        // The lanes' places among the candidates, read once for the row's
        // slots and the candidates' quads.
        const int32_t a0 = at[0][n], a1 = at[1][n], a2 = at[2][n], a3 = at[3][n];
        const int32_t a4 = at[4][n], a5 = at[5][n], a6 = at[6][n], a7 = at[7][n];
        int32_t* const slots = row + n * kRowLanes;
        slots[0] = candidates.who[a0];
        slots[1] = candidates.who[a1];
        slots[2] = candidates.who[a2];
        slots[3] = candidates.who[a3];
        slots[4] = candidates.who[a4];
        slots[5] = candidates.who[a5];
        slots[6] = candidates.who[a6];
        slots[7] = candidates.who[a7];
        // Lanes 0 .. 3 in the low halves, 4 .. 7 in the high ones.
        const __m256 r0 = _mm256_insertf128_ps(_mm256_castps128_ps256(quad[a0]), quad[a4], 1);
        const __m256 r1 = _mm256_insertf128_ps(_mm256_castps128_ps256(quad[a1]), quad[a5], 1);
        const __m256 r2 = _mm256_insertf128_ps(_mm256_castps128_ps256(quad[a2]), quad[a6], 1);
        const __m256 r3 = _mm256_insertf128_ps(_mm256_castps128_ps256(quad[a3]), quad[a7], 1);
        const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpacklo_ps(r2, r3);
        const __m256 t2 = _mm256_unpackhi_ps(r0, r1), t3 = _mm256_unpackhi_ps(r2, r3);
        const __m256 dx = _mm256_sub_ps(x, _mm256_shuffle_ps(t0, t1, 0x44));
        const __m256 dy = _mm256_sub_ps(y, _mm256_shuffle_ps(t0, t1, 0xee));
        const __m256 dz = _mm256_sub_ps(z, _mm256_shuffle_ps(t2, t3, 0x44));
        nx = _mm256_add_ps(nx, _mm256_blendv_ps(minus_zero, dx, active));
        ny = _mm256_add_ps(ny, _mm256_blendv_ps(minus_zero, dy, active));
        nz = _mm256_add_ps(nz, _mm256_blendv_ps(minus_zero, dz, active));
        if (densities) {
            const __m256 mass = _mm256_shuffle_ps(t2, t3, 0xee);
            // Kernel4: K (q q q) with q = 2 - r / h, times the neighbour's mass.
            const __m256 distance = cv::sph::DistanceWide(dx, dy, dz);
            _mm256_storeu_ps(r + n * kRowLanes, distance);
            const __m256 q = _mm256_sub_ps(two, _mm256_mul_ps(distance, inv_h));
            const __m256 term = _mm256_mul_ps(_mm256_mul_ps(K, _mm256_mul_ps(_mm256_mul_ps(q, q), q)), mass);
            rho = _mm256_add_ps(rho, _mm256_blendv_ps(minus_zero, term, active));
        }
    }
    _mm256_storeu_ps(out.nx, nx);
    _mm256_storeu_ps(out.ny, ny);
    _mm256_storeu_ps(out.nz, nz);
    _mm256_storeu_ps(out.rho, rho);
}
#endif

}  // namespace

void Fluido::NeighbourSlots(int partition, bool densities) {
    if (partition < 0 || partition >= kMaxPartitions) return;
    VoxelGrid& g = voxels;
    MemPool& pool = g.neighbour_pools[partition];
    if (!pool) pool = AllocInit("NEIGHBOURS");
    if (count == 0 || !g.sized) return;

    CellOrder& o = g.order;
    // The partition's lists are filled through copies of their headers on
    // this thread's stack: the headers of all partitions share cache lines.
    std::vector<int32_t> lists;
    std::vector<float> distances;
    lists.swap(o.nbr[partition]);
    densities = densities && cv::sph::HasDensityLaw(type);
    if (densities) distances.swap(o.nbr_r[partition]);
    // The lists are written in place from `used` on; the vectors keep the
    // largest size they had (entries past a step's lists are never read),
    // so that a step grows them, and fills and copies them, only past that.
    std::size_t used = 0;
    const std::size_t capacity = lists.capacity(), distances_capacity = distances.capacity();
    SlotCandidates candidates;
    int16_t place[kMaxCandidates];
    int32_t at[kRowLanes][kMaxNeighbours + kLanes];
    const CollectWalk collect = ChosenCollectWalk();
    const bool wide = collect != CollectSlotNeighbours;
    for (int32_t c = o.first_cell[partition]; c < o.first_cell[partition + 1]; ++c) {
        const VoxelCell* cell = o.cells[c];
        if (cell->count == 0) continue;
        // The box of the cell's own particles.
        Vector lo(HUGE_VALF, HUGE_VALF, HUGE_VALF), hi(-HUGE_VALF, -HUGE_VALF, -HUGE_VALF);
        for (int32_t s = cell->slot; s < cell->slot + cell->count; ++s) {
            const CellOrder::Hot& h = o.hot[s];
            lo.x = h.x < lo.x ? h.x : lo.x;
            lo.y = h.y < lo.y ? h.y : lo.y;
            lo.z = h.z < lo.z ? h.z : lo.z;
            hi.x = h.x > hi.x ? h.x : hi.x;
            hi.y = h.y > hi.y ? h.y : hi.y;
            hi.z = h.z > hi.z ? h.z : hi.z;
        }
        LoadSlots(candidates, g, *cell, lo, hi, place, wide);
        // Eight particles of the cell at a time, a lane each (SumGroup, four
        // lanes at a time without the wide instructions), their lists side by side.
        const int32_t end = cell->slot + cell->count;
        for (int32_t s0 = cell->slot; s0 < end; s0 += kRowLanes) {
            const int lanes = std::min<int32_t>(kRowLanes, end - s0);
            int nc[kRowLanes] = {0, 0, 0, 0, 0, 0, 0, 0};
            int most = 0;
            for (int l = 0; l < lanes; ++l) {
                const CellOrder::Hot& self = o.hot[s0 + l];
                const int k = s0 + l - cell->slot;
                nc[l] = collect(k < kMaxCandidates ? place[k] : -1, Vector(self.x, self.y, self.z), candidates, at[l]);
                most = std::max(most, nc[l]);
            }
            for (int l = 0; l < kRowLanes; ++l) std::fill(at[l] + nc[l], at[l] + most, 0);
            const std::size_t rows = static_cast<std::size_t>(most) * kRowLanes;
            if (used + rows > lists.size())
                lists.resize(std::max(used + kMaxNeighbours * kRowLanes, lists.size() + lists.size() / 2));
            if (densities && distances.size() < lists.size()) distances.resize(lists.size());
            float* const r = densities ? distances.data() + used : nullptr;
            int32_t* const row = lists.data() + used;
            GroupSums sums;
#if CV_WIDE_LANES
            if (wide) {
                SumGroupWide(*this, o, s0, lanes, nc, most, at, candidates, densities, row, r, sums);
            } else
#endif
            {
                SumGroup(*this, o, s0, std::min(lanes, 4), nc, most, at, candidates, densities, row, r, sums, 0);
                // Lanes 4 .. 7 always, for their columns of the rows.
                SumGroup(*this, o, lanes > 4 ? s0 + 4 : s0, std::max(lanes - 4, 1), nc + 4, most, at + 4, candidates,
                         densities, row + 4, r ? r + 4 : nullptr, sums, 4);
            }
            if (densities) {
                // While the neighbours are still at hand (as SlotDensity sums
                // them); the lanes' pressures in one batch.
                for (int l = 0; l < lanes; ++l) o.hot[s0 + l].density = sums.rho[l];
                cv::SettlePressures(*this, o.hot.data() + s0, lanes);
            }
            for (int l = 0; l < lanes; ++l) {
                const int32_t sl = s0 + l;
                CellOrder::Found& out = o.found[sl];
                out.normal = Vector(sums.nx[l], sums.ny[l], sums.nz[l]);
                o.nbr_count[sl] = nc[l];
                o.nbr_at[sl] = static_cast<int32_t>(used) + l;
                out.neighbours = nullptr;
                if (nc[l] == 0) continue;
                out.neighbours = AllocArray<Particula*>(pool, nc[l]);
                if (out.neighbours) StoreList(out.neighbours, candidates.record, at[l], nc[l]);
            }
            used += rows;
        }
    }
    if (lists.capacity() != capacity) PreferLargePages(lists.data(), lists.capacity() * sizeof(int32_t));
    lists.swap(o.nbr[partition]);
    if (densities) {
        if (distances.capacity() != distances_capacity)
            PreferLargePages(distances.data(), distances.capacity() * sizeof(float));
        distances.swap(o.nbr_r[partition]);
    }
    o.nbr_r_kept[partition] = densities;
    StoredLists();
}

void Fluido::CalculaVecinos(int partition) {
    NeighbourSlots(partition);
    StorePartition(partition, kStoreNeighbours);
}

void Particula::FindNeighbors(Particula** out) {
    if (!fluid) return;
    int x, y, z;
    if (!fluid->CellOf(position, x, y, z)) return;
    Candidates<Particula*> candidates;
    LoadChains(candidates, *fluid, x, y, z);
    nc = CollectNeighbours<Particula*>(this, position, candidates, out, nc, normal);
}

int Fluido::NeighboursOf(const Particula& p, Particula** out, Vector& normal) const {
    normal = Vector();
    int x, y, z;
    if (!CellOf(p.position, x, y, z)) return 0;
    Candidates<Particula*> candidates;
    LoadChains(candidates, *this, x, y, z);
    return CollectNeighbours<Particula*>(const_cast<Particula*>(&p), p.position, candidates, out, 0, normal);
}

void Fluido::HashFaces() {
    if (count == 0 || !voxels.sized) return;
    if (emitter && cv::fluid_owner_hooks().hash_linked_faces) cv::fluid_owner_hooks().hash_linked_faces(*this);
}

namespace {

// The cells a face swept over the step may touch, [from, to] on each axis;
// false when the range lies wholly outside the grid.
bool SweptCells(const Fluido& f, const Vector corners[3], const Vector velocities[3], float d, int from[3],
                int to[3]) {
    const VoxelGrid& g = f.voxels;
    Vector hi(-1e30f, -1e30f, -1e30f), lo(1e30f, 1e30f, 1e30f);
    for (int i = 0; i < 3; ++i) {
        const Vector later = corners[i] + velocities[i] * inct;
        for (int a = 0; a < 3; ++a) {
            hi[a] = std::max({hi[a], corners[i][a], later[a]});
            lo[a] = std::min({lo[a], corners[i][a], later[a]});
        }
    }
    // Particles move towards the face too: widen by their motion over the step.
    hi = hi - f.vel_min * inct;
    lo = lo - f.vel_max * inct;
    const float inv = 1.0f / f.cell_size;
    const int n[3] = {g.nx, g.ny, g.nz};
    for (int a = 0; a < 3; ++a) {
        const float l = std::trunc((lo[a] - f.box_min[a] - d) * inv);
        const float u = std::trunc((hi[a] - f.box_min[a] + d) * inv);
        const float last = static_cast<float>(n[a] - 1);
        if (!(u >= 0.0f) || !(l <= last)) return false;  // wholly outside on this axis (or NaN)
        from[a] = l < 0.0f ? 0 : static_cast<int>(l);
        to[a] = u > last ? n[a] - 1 : static_cast<int>(u);
    }
    return true;
}

// Puts the face at the front of the face list of every occupied cell of
// x in [x0, x1] and y, z in [from, to]; new(size) gives a node.
template <class NewNode>
void PutFace(const VoxelGrid& g, const Face* face, int x0, int x1, const int from[3], const int to[3],
             NewNode&& new_node) {
    for (int x = x0; x <= x1; ++x)
        for (int y = from[1]; y <= to[1]; ++y)
            for (int z = from[2]; z <= to[2]; ++z) {
                VoxelCell* cell = *g.GetCell(x, y, z);
                if (!cell) continue;
                FaceListNode* node = new (new_node()) FaceListNode;
                node->face = face;
                node->next = cell->faces;
                cell->faces = node;
            }
}

// Below this many cell places to look at the faces are hashed on one thread.
constexpr int64_t kParallelFaceCells = 16384;

}  // namespace

void Fluido::HashFace(const Face* face, const Vector corners[3], const Vector velocities[3], float d) {
    const VoxelGrid& g = voxels;
    if (count == 0 || !g.sized) return;
    int from[3], to[3];
    if (!SweptCells(*this, corners, velocities, d, from, to)) return;
    PutFace(g, face, from[0], to[0], from, to, [this] { return Alloc(face_pool, sizeof(FaceListNode)); });
}

void Fluido::HashSweptFaces(const std::vector<SweptFace>& faces) {
    const VoxelGrid& g = voxels;
    if (count == 0 || !g.sized || faces.empty()) return;
    struct Range {
        int from[3], to[3];
    };
    std::vector<Range> ranges(faces.size());
    std::vector<char> inside(faces.size());
    int64_t places = 0;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const SweptFace& sf = faces[i];
        Range& r = ranges[i];
        inside[i] = SweptCells(*this, sf.corners, sf.velocities, sf.collision_distance, r.from, r.to);
        if (inside[i])
            places += static_cast<int64_t>(r.to[0] - r.from[0] + 1) * (r.to[1] - r.from[1] + 1) * (r.to[2] - r.from[2] + 1);
    }
    const int workers = std::min<int>(g.workers, cv::PassWorkers());
    if (places < kParallelFaceCells || workers < 2 || g.nx < 2) {
        for (std::size_t i = 0; i < faces.size(); ++i)
            if (inside[i])
                PutFace(g, faces[i].face, ranges[i].from[0], ranges[i].to[0], ranges[i].from, ranges[i].to,
                        [this] { return Alloc(face_pool, sizeof(FaceListNode)); });
        return;
    }
    // Slabs of x, each cell in one of them: a slab's run puts the faces in
    // their order, as one thread would. Its nodes come from blocks of the
    // pool taken under a lock.
    const int runs = std::min(cv::WalkRuns(static_cast<std::size_t>(places), workers), static_cast<int>(g.nx));
    std::mutex pool_lock;
    constexpr int32_t kBlockNodes = 2048;
    cv::InParallel(runs, workers, [&](int t) {
        const int x0 = static_cast<int>(static_cast<int64_t>(g.nx) * t / runs);
        const int x1 = static_cast<int>(static_cast<int64_t>(g.nx) * (t + 1) / runs) - 1;
        FaceListNode* block = nullptr;
        int32_t used = kBlockNodes;
        const auto new_node = [&]() -> void* {
            if (used == kBlockNodes) {
                std::lock_guard<std::mutex> hold(pool_lock);
                block = static_cast<FaceListNode*>(Alloc(face_pool, kBlockNodes * sizeof(FaceListNode)));
                used = 0;
            }
            return block + used++;
        };
        for (std::size_t i = 0; i < faces.size(); ++i) {
            if (!inside[i]) continue;
            const Range& r = ranges[i];
            const int from = std::max(x0, r.from[0]), to = std::min(x1, r.to[0]);
            if (from <= to) PutFace(g, faces[i].face, from, to, r.from, r.to, new_node);
        }
    });
}

void Fluido::ResetVoxels() {
    // Every fluid's passes of this step are over: no cell lends a particle now.
    ReleaseRetired();
    const bool cleared = chains_cleared_;
    chains_cleared_ = false;
    if (count == 0) return;
    if (!cleared) {
        const std::vector<Particula*>& all = ListSnapshot();
        cv::ParallelWalk(all.size(), num_threads, [&](int, std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) all[i]->next_in_cell = nullptr;
        });
    }
    AllocReset(face_pool);
}

void Fluido::FreeNeighborsPool() {
    for (auto& pool : voxels.neighbour_pools) AllocFree(pool);
    // The lists pointed into the freed pools.
    const std::vector<Particula*>& all = ListSnapshot();
    cv::ParallelWalk(all.size(), num_threads, [&all](int, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            all[i]->nc = 0;
            all[i]->neighbours = nullptr;
        }
    });
}

void Fluido::FreePools() {
    FreeNeighborsPool();
    ResetGrid();
    AllocFree(voxels.voxels);
    voxels.voxels = AllocInit("VOXELS");
}
