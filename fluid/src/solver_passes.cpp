// The per-partition passes of the solver: density and pressure (first pass),
// pressure and viscosity accelerations with the heat exchange of gases
// (second pass) and the integration (third pass), plus the point queries.
//
// Every value a pass writes belongs to one particle of the partition and is
// summed over that particle's neighbour list in list order, and the lists do
// not depend on the partitions; so any number of workers gives the same bits.

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "fluid/sim_globals.h"
#include "fluid/solver.h"
#include "scene/creador.h"
#include "scene/simulation_options.h"
#include "solver_kernel.h"

using cv::sph::Abs4;
using cv::sph::Distance;
using cv::sph::Distance4;
using cv::sph::F4;
using cv::sph::Four;
using cv::sph::GradientFactor4;
using cv::sph::I4;
using cv::sph::Splat;
using cv::sph::ForEachInPartition;
using cv::sph::ForEachOwnSlot;
using cv::sph::GradientFactor;
using cv::sph::HasDensityLaw;
using cv::sph::Kernel;

namespace {

// Powers of the pressure laws are multiplied out in extended precision; only
// the final pressure is rounded to float.
using Wide = long double;

Wide Pow7(Wide x) {
    const Wide x2 = x * x;
    return x2 * x2 * x2 * x;
}

struct LawFactors {
    Wide kI, pE, rho0;
    explicit LawFactors(const Fluido& f)
        : kI(Wide(f.internal_pressure) * Wide(0.01)), pE(Wide(f.external_pressure) * Wide(100)), rho0(f.density) {}
};

uint32_t Capabilities(const Fluido& f) { return f.emitter ? f.emitter->flags : 0u; }

}  // namespace

namespace cv {

namespace {

// The laws of the first pass, one per type, with the fluid's factors taken
// once: Apply(law) calls law(rho, T) for every particle of a batch, so that
// the particles' chains of extended-precision operations overlap.
struct Laws {
    LawFactors k;
    Wide pI;  // internal pressure
    explicit Laws(const Fluido& f) : k(f), pI(f.internal_pressure) {}

    float Gas(Wide r, Wide T) const { return static_cast<float>(T * r * k.kI * Wide(0.15) - k.pE); }
    float Liquid(Wide r) const {
        const Wide p = k.kI * (Pow7(Wide(5) * r / k.rho0) - 1) - k.pE;
        return static_cast<float>(std::min(p, Wide(1.0e7)));
    }
    float Viscous(Wide r) const { return static_cast<float>((r - k.rho0) * k.kI * Wide(1000) - k.pE); }
    float Viscous2(Wide r) const {
        const Wide delta = r - k.rho0;
        if (r > k.rho0) {
            const Wide q = Wide(0.01) * delta * delta;
            return static_cast<float>(k.kI * (q * q) - k.pE);
        }
        return static_cast<float>(-k.kI * delta * delta - k.pE);
    }
    float Liquid2(Wide r) const {
        const Wide law = (Pow7(r / k.rho0) - 1) * pI * Wide(1000);
        return static_cast<float>(std::max(Wide(0), law) - k.pE);
    }

    // Calls each(rho, T) -> pressure through the law of type t.
    template <class Each>
    static void ForType(FluidType t, const Laws& laws, Each&& each) {
        switch (t) {
            case GAS: each([&laws](float rho, float T) { return laws.Gas(rho, T); }); break;
            case LIQUID: each([&laws](float rho, float) { return laws.Liquid(rho); }); break;
            case VISCOUS: each([&laws](float rho, float) { return laws.Viscous(rho); }); break;
            case VISCOUS_2: each([&laws](float rho, float) { return laws.Viscous2(rho); }); break;
            case LIQUID2: each([&laws](float rho, float) { return laws.Liquid2(rho); }); break;
            default: each([](float, float) { return 0.0f; }); break;
        }
    }
};

}  // namespace

float PressureLaw(const Fluido& f, float rho, float T) {
    float p = 0.0f;
    Laws::ForType(f.type, Laws(f), [&](auto&& law) { p = law(rho, T); });
    return p;
}

void SettlePressures(const Fluido& f, CellOrder::Hot* hot, int n) {
    Laws::ForType(f.type, Laws(f), [&](auto&& law) {
        for (int i = 0; i < n; ++i) {
            hot[i].pressure = law(hot[i].density, hot[i].temperature);
            hot[i].Settle();
        }
    });
}

}  // namespace cv

// ---------------------------------------------------------------------------
// First pass

void Fluido::DensitySlots(int partition) {
    if (count == 0 || !HasDensityLaw(type)) return;
    CellOrder& o = voxels.order;
    const std::vector<int32_t>& lists = o.nbr[partition < 0 || partition >= kMaxPartitions ? 0 : partition];
    ForEachOwnSlot(*this, partition, [&](int32_t s) {
        o.hot[s].density = cv::sph::SlotDensity(*this, o, s, lists.data() + o.nbr_at[s], o.nbr_count[s]);
        o.hot[s].Settle();
    });
}

void Fluido::CalculaDensidad(int partition) {
    if (count == 0 || !HasDensityLaw(type)) return;
    DensitySlots(partition);
    StorePartition(partition, kStoreDensity);
}

void Fluido::PressureSlots(int partition) {
    if (count == 0 || !HasDensityLaw(type)) return;
    if (partition < 0 || partition >= kMaxPartitions) return;
    CellOrder& o = voxels.order;
    for (int32_t c = o.first_cell[partition]; c < o.first_cell[partition + 1]; ++c)
        cv::SettlePressures(*this, o.hot.data() + o.cells[c]->slot, o.cells[c]->count);
}

void Fluido::CalculaPresion(int partition) {
    if (count == 0 || !HasDensityLaw(type)) return;
    PressureSlots(partition);
    StorePartition(partition, kStorePressure);
}

// ---------------------------------------------------------------------------
// Second pass

bool Fluido::ForcesOn() const { return (voxel_needs & 2) && HasDensityLaw(type); }

namespace {

// What every pair of one force pass shares.
struct PairTerms {
    float inv_h, G, h, inv_h2;
    float c;          // heat capacity
    float conductivity;
    float soft;       // 0.01 h^2, the heat exchange's softening
    float compress;
    bool gas, full_viscosity, bound_by_largest;
};

// The sums of a group of own particles, a lane each; bound is the least
// divided-out viscosity bound, largest the largest |d . dv| of an
// approaching pair (below zero when there was none).
struct GroupForces {
    alignas(32) float ax[8], ay[8], az[8], heat[8], bound[8], largest[8];
};

constexpr int kRowLanes = CellOrder::kRowLanes;

// The sums of a group's lanes while its rows are walked.
template <class F>
struct LaneSums {
    F ax, ay, az, heat, bound, largest;
};

inline bool AnyLane(I4 m) { return m[0] | m[1] | m[2] | m[3]; }

#if CV_WIDE_LANES
typedef int32_t I8 __attribute__((vector_size(32)));
using cv::sph::F8;

// Written without the 256-bit instructions so that AddPairRow may call it
// whatever its width: inlined into the wide loop, it is compiled with them.
__attribute__((always_inline)) inline bool AnyLane(const I8& m) {
    return AnyLane(__builtin_shufflevector(m, m, 0, 1, 2, 3) | __builtin_shufflevector(m, m, 4, 5, 6, 7));
}
#endif

// Adds one row of neighbours q to the own particles pi, a lane each, in the
// lanes `active`: the same expressions whatever the lanes' width, so four
// and eight lanes give the same bits. Nothing is fused.
template <class F, class I, class Hot>
__attribute__((always_inline)) inline void AddPairRow(const PairTerms& k, bool gas, const Hot& pi, const Hot& q,
                                                      const F& r, const I& active, LaneSums<F>& s) {
    const F zero = {};
    const F dx = pi.x - q.x, dy = pi.y - q.y, dz = pi.z - q.z;
    const F gq = 2.0f - r * k.inv_h;
    const F w = r > zero ? k.G * (gq * gq) / r : zero;
    const F dot = dx * (pi.vx - q.vx) + dy * (pi.vy - q.vy) + dz * (pi.vz - q.vz);
    const F rho_j = q.density;
    const F u = -q.mass * (pi.pressure_ratio + q.pressure_ratio) * w;
    s.ax = active ? s.ax + dx * u : s.ax;
    s.ay = active ? s.ay + dy * u : s.ay;
    s.az = active ? s.az + dz * u : s.az;
    if (gas) {
        const F kappa = k.conductivity + q.kappa;
        const F r2 = r * r;
        const F Q = -(kappa * q.mass / (pi.density * rho_j)) * (pi.temperature - q.temperature) * k.c * r2 * w /
                    (k.soft + r2);
        s.heat = active ? s.heat + (20000.0f * u * dot + Q) : s.heat;
    }
    const I viscous = k.full_viscosity ? active : active & (dot < zero);
    if (!AnyLane(viscous)) return;
    const F size = reinterpret_cast<F>(reinterpret_cast<I>(dot) & 0x7fffffff);
    if (k.bound_by_largest) {
        s.largest = (viscous & (size > s.largest)) ? size : s.largest;
    } else {
        const F allowed = 0.1f / (k.compress * size);
        s.bound = (viscous & (allowed < s.bound)) ? allowed : s.bound;
    }
    const F mu = q.viscosity < pi.viscosity ? q.viscosity : pi.viscosity;  // std::min(mu_i, mu_j)
    const F rho_bar = (pi.density + rho_j) * 0.5f;
    const F V = q.mass * mu * dot * w / (k.h * ((r * r) * k.inv_h2 + 0.01f) * rho_bar);
    s.ax = viscous ? s.ax + dx * V : s.ax;
    s.ay = viscous ? s.ay + dy * V : s.ay;
    s.az = viscous ? s.az + dz * V : s.az;
}

// Four particles at a time, a lane each: every lane walks its own
// particle's neighbour list in list order and adds to that particle's own
// sums, so each sum is the neighbour-by-neighbour one, while the four sums'
// additions no longer wait on one another. The lanes' lists are the
// columns of rows (kRowLanes apart) whose entries past a list name a slot
// that adds nothing; with `kept`, the pairs' distances stand beside them.
// The sums go to out's lanes from `first` on.
void ForceGroup(const PairTerms& k, const CellOrder& o, const int32_t* rows, const float* kept, const int32_t* s,
                const int* nc, int most, GroupForces& out, int first) {
    const F4 zero = Splat(0.0f);
    Four pi;
    pi.LoadSlots(o, s);
    const I4 count4 = {nc[0], nc[1], nc[2], nc[3]};
    LaneSums<F4> sums = {zero, zero, zero, zero, Splat(FLT_MAX), Splat(-1.0f)};  // no approaching pair yet
    for (int n = 0; n < most; ++n) {
        const I4 active = I4{n, n, n, n} < count4;
        Four q;
        q.LoadSlots(o, rows + n * kRowLanes);
        F4 r;
        if (kept)
            std::memcpy(&r, kept + n * kRowLanes, sizeof r);
        else
            r = Distance4(pi.x - q.x, pi.y - q.y, pi.z - q.z);
        AddPairRow(k, k.gas, pi, q, r, active, sums);
    }
    std::memcpy(out.ax + first, &sums.ax, sizeof sums.ax);
    std::memcpy(out.ay + first, &sums.ay, sizeof sums.ay);
    std::memcpy(out.az + first, &sums.az, sizeof sums.az);
    std::memcpy(out.heat + first, &sums.heat, sizeof sums.heat);
    std::memcpy(out.bound + first, &sums.bound, sizeof sums.bound);
    std::memcpy(out.largest + first, &sums.largest, sizeof sums.largest);
}

#if CV_WIDE_LANES
// ForceGroup eight lanes to an instruction, for processors with the 256-bit
// instructions.
template <bool kKept, bool kGas>
__attribute__((target("avx2"))) void ForceGroupWide(const PairTerms& k, const CellOrder& o, const int32_t* rows,
                                                    const float* kept, const int32_t* s, const int* nc, int most,
                                                    GroupForces& out) {
    const CellOrder::Hot* hot = o.hot.data();
    const F8 zero = {};
    cv::sph::Eight pi;
    pi.Load(hot, s);
    const I8 count = {nc[0], nc[1], nc[2], nc[3], nc[4], nc[5], nc[6], nc[7]};
    LaneSums<F8> sums = {zero, zero, zero, zero, zero + FLT_MAX, zero - 1.0f};  // no approaching pair yet
    for (int n = 0; n < most; ++n) {
        const I8 active = I8{n, n, n, n, n, n, n, n} < count;
        cv::sph::Eight q;
        q.Load(hot, rows + n * kRowLanes);
        const F8 r = kKept ? reinterpret_cast<F8>(_mm256_loadu_ps(kept + n * kRowLanes))
                           : cv::sph::Distance8(pi.x - q.x, pi.y - q.y, pi.z - q.z);
        AddPairRow(k, kGas, pi, q, r, active, sums);
    }
    _mm256_store_ps(out.ax, reinterpret_cast<__m256>(sums.ax));
    _mm256_store_ps(out.ay, reinterpret_cast<__m256>(sums.ay));
    _mm256_store_ps(out.az, reinterpret_cast<__m256>(sums.az));
    _mm256_store_ps(out.heat, reinterpret_cast<__m256>(sums.heat));
    _mm256_store_ps(out.bound, reinterpret_cast<__m256>(sums.bound));
    _mm256_store_ps(out.largest, reinterpret_cast<__m256>(sums.largest));
}
#endif

}  // namespace

void Fluido::ForceSlots(int partition) {
    if (partition < 0 || partition >= kMaxPartitions) return;
    force_bounds[partition].value = FLT_MAX;
    if (count == 0) return;
    if (!ForcesOn()) {
        // No forces this step: every particle starts from rest, zeroed by
        // one partition only so that the workers never write the same particle.
        if (partition == 0)
            for (Particula* p = root.next; p; p = p->next) p->acceleration = Vector();
        return;
    }
    PairTerms k;
    k.inv_h = inv_h;
    k.G = G;
    k.h = h;
    k.inv_h2 = inv_h2;
    k.c = heat_capacity;
    k.conductivity = heat_conductivity;
    k.soft = 0.01f * (h * h);
    k.compress = sim_options.compress_param;
    k.gas = type == GAS;
    k.full_viscosity = full_viscosity;
    // With a positive compression the smallest bound of a particle's pairs,
    // 0.1 / (compress |d . dv|), is the one of its largest |d . dv| (the
    // rounded product and quotient are monotone): one division per particle
    // instead of one per pair. Otherwise every pair's bound is divided out.
    k.bound_by_largest = k.compress > 0.0f;
    float bound = FLT_MAX;
    CellOrder& o = voxels.order;
    const int32_t* lists = o.nbr[partition].data();
    // The distances the first pass summed the densities with, while the
    // positions they came from stand.
    const float* distances = o.nbr_r_kept[partition] ? o.nbr_r[partition].data() : nullptr;
    const bool wide = cv::sph::WideLanesHere();
    // The groups of the neighbour search: eight own particles of a cell at a
    // time, from its first slot on, their lists side by side.
    for (int32_t c = o.first_cell[partition]; c < o.first_cell[partition + 1]; ++c) {
        const VoxelCell* cell = o.cells[c];
        const int32_t end = cell->slot + cell->count;
        for (int32_t s0 = cell->slot; s0 < end; s0 += kRowLanes) {
            const int lanes = std::min<int32_t>(kRowLanes, end - s0);
            int32_t s[kRowLanes];
            int nc[kRowLanes];
            int most = 0;
            for (int l = 0; l < kRowLanes; ++l) {
                s[l] = s0 + (l < lanes ? l : 0);
                nc[l] = l < lanes ? o.nbr_count[s[l]] : 0;
                most = std::max(most, nc[l]);
            }
            const int32_t* rows = lists + o.nbr_at[s0];
            const float* kept = distances ? distances + o.nbr_at[s0] : nullptr;
            GroupForces sums;
#if CV_WIDE_LANES
            if (wide) {
                // Each kind of pass without the tests of the others in its loop.
                if (kept)
                    (k.gas ? ForceGroupWide<true, true> : ForceGroupWide<true, false>)(k, o, rows, kept, s, nc, most, sums);
                else
                    (k.gas ? ForceGroupWide<false, true> : ForceGroupWide<false, false>)(k, o, rows, nullptr, s, nc, most,
                                                                                         sums);
            } else
#endif
            {
                (void)wide;
                ForceGroup(k, o, rows, kept, s, nc, most, sums, 0);
                if (lanes > 4) ForceGroup(k, o, rows + 4, kept ? kept + 4 : nullptr, s + 4, nc + 4, most, sums, 4);
            }
            for (int l = 0; l < lanes; ++l) {
                o.force[s[l]].acceleration = Vector(sums.ax[l], sums.ay[l], sums.az[l]);
                o.force[s[l]].heat_rate = k.gas ? sums.heat[l] * 0.5f / k.c : 0.0f;
                float lane_bound = sums.bound[l];
                if (k.bound_by_largest && sums.largest[l] >= 0.0f) {
                    const float allowed = 0.1f / (k.compress * sums.largest[l]);
                    if (allowed < lane_bound) lane_bound = allowed;
                }
                if (lane_bound < bound) bound = lane_bound;
            }
        }
    }
    force_bounds[partition].value = bound;
}

void Fluido::CalculaFuerzas(int partition) {
    ForceSlots(partition);
    if (count > 0 && ForcesOn()) StorePartition(partition, kStoreForces);
}

// ---------------------------------------------------------------------------
// Third pass

namespace {

void Advance(Particula* p, float dt) {
    if (p->flags & PF_FROZEN) return;
    p->position = p->position + (p->velocity + p->force) * dt;
    p->velocity = p->velocity + p->acceleration * dt;
    p->age += dt;
    p->isolation += dt;
}

void Cool(Particula* p, float dt) {
    const float T = p->temperature - dt * p->heat_rate;
    p->temperature = T < 0.0f ? 0.0f : T;
}

}  // namespace

void Fluido::IntegraParticulas(int partition) {
    if (Capabilities(*this) & CAP_OWN_INTEGRATION) {
        // The emitter's own integration takes no partition: it runs once per
        // step, from the call for partition 0.
        if (partition == 0) cv::RunOwnIntegration(*emitter);
        return;
    }
    if (count == 0) return;
    const float dt = inct;
    if (type == DUMBO) {
        for (Particula* p = root.next; p; p = p->next) Advance(p, dt);
        return;
    }
    if (!HashedListCurrent()) {
        ForEachInPartition(*this, partition, [&](Particula* p) { Advance(p, dt); });
        if (type == GAS) ForEachInPartition(*this, partition, [&](Particula* p) { Cool(p, dt); });
        return;
    }
    // The particles the grid holds, each on its own: in list order, which is
    // about their order in memory, run `partition` of the hashing's partitions.
    const int parts = voxels.partition_count;
    if (partition < 0 || partition >= parts || !voxels.sized) return;
    const std::vector<Particula*>& all = snapshot_;
    const std::vector<int32_t>& slot_of = voxels.order.slot_of;
    const std::size_t from = all.size() * partition / parts, to = all.size() * (partition + 1) / parts;
    const bool gas = type == GAS;
    for (std::size_t i = from; i < to; ++i) {
        if (slot_of[i] < 0) continue;
        Advance(all[i], dt);
        if (gas) Cool(all[i], dt);
    }
}

// ---------------------------------------------------------------------------
// Worker routines

int FluidPassWorker1(FluidWorkItem* item) {
    Fluido& f = *item->fluid;
    f.CalculaVecinos(item->partition);
    f.CalculaDensidad(item->partition);
    f.CalculaPresion(item->partition);
    return 0;
}

int FluidPassWorker2(FluidWorkItem* item) {
    item->fluid->CalculaFuerzas(item->partition);
    return 0;
}

int FluidPassWorker3(FluidWorkItem* item) {
    item->fluid->IntegraParticulas(item->partition);
    return 0;
}

// ---------------------------------------------------------------------------
// Point queries

float Fluido::CalculaPresionPoint(float rho) const {
    if (count == 0) return 0.0f;
    const LawFactors k(*this);
    const Wide r = rho;
    switch (type) {
        case GAS:
            return static_cast<float>(r - k.pE);
        case LIQUID:
            return static_cast<float>(k.kI * (Pow7(Wide(5) * r / k.rho0) - 1) - k.pE);
        case VISCOUS:
            return static_cast<float>((r - k.rho0) * k.kI - k.pE);
        case VISCOUS_2: {
            const Wide delta = r - k.rho0;
            const Wide d2 = delta * delta;
            return static_cast<float>((r > k.rho0 ? k.kI * (d2 * d2) : -k.kI * d2) - k.pE);
        }
        default:
            return 0.0f;
    }
}

float Fluido::CalculaDensidadXYZ(const Vector& point, Vector& away) const {
    if (count == 0 || type == DUMBO) return 0.0f;
    away = Vector();
    int cx, cy, cz;
    if (!CellOf(point, cx, cy, cz)) return 0.0f;
    const float R = 2.0f * h;
    const float R2 = R * R;
    float rho = 0.0f;
    Vector sum;
    for (int x = cx - 1; x <= cx + 1; ++x)
        for (int y = cy - 1; y <= cy + 1; ++y)
            for (int z = cz - 1; z <= cz + 1; ++z) {
                if (!voxels.Contains(x, y, z)) continue;
                const VoxelCell* cell = *voxels.GetCell(x, y, z);
                if (!cell) continue;
                for (const Particula* q = cell->first; q; q = q->next_in_cell) {
                    const Vector d = point - q->position;
                    if (std::fabs(d.x) > R || std::fabs(d.y) > R || std::fabs(d.z) > R) continue;
                    if (!(d.CuadModulo() < R2)) continue;
                    rho += Kernel(*this, Distance(d)) * q->mass;
                    sum = sum + d;
                }
            }
    away = Normaliza(sum);
    return rho;
}

float Fluido::CalculaVelXYZ(const Vector&) const { return 0.0f; }
