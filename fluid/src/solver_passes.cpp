// The per-partition passes of the solver: density and pressure (first pass),
// pressure and viscosity accelerations with the heat exchange of gases
// (second pass) and the integration (third pass), plus the point queries.
//
// Every value a pass writes belongs to one particle of the partition and is
// summed over that particle's neighbour list in list order, and the lists do
// not depend on the partitions; so any number of workers gives the same bits.

#include <algorithm>
#include <cfloat>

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

float PressureLaw(const Fluido& f, float rho, float T) {
    const LawFactors k(f);
    const Wide r = rho;
    switch (f.type) {
        case GAS:
            return static_cast<float>(Wide(T) * r * k.kI * Wide(0.15) - k.pE);
        case LIQUID: {
            const Wide p = k.kI * (Pow7(Wide(5) * r / k.rho0) - 1) - k.pE;
            return static_cast<float>(std::min(p, Wide(1.0e7)));
        }
        case VISCOUS:
            return static_cast<float>((r - k.rho0) * k.kI * Wide(1000) - k.pE);
        case VISCOUS_2: {
            const Wide delta = r - k.rho0;
            if (r > k.rho0) {
                const Wide q = Wide(0.01) * delta * delta;
                return static_cast<float>(k.kI * (q * q) - k.pE);
            }
            return static_cast<float>(-k.kI * delta * delta - k.pE);
        }
        case LIQUID2: {
            const Wide law = (Pow7(r / k.rho0) - 1) * Wide(f.internal_pressure) * Wide(1000);
            return static_cast<float>(std::max(Wide(0), law) - k.pE);
        }
        default:
            return 0.0f;
    }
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
    });
}

void Fluido::CalculaDensidad(int partition) {
    if (count == 0 || !HasDensityLaw(type)) return;
    DensitySlots(partition);
    StorePartition(partition, kStoreDensity);
}

void Fluido::PressureSlots(int partition) {
    if (count == 0 || !HasDensityLaw(type)) return;
    CellOrder& o = voxels.order;
    ForEachOwnSlot(*this, partition, [&](int32_t s) {
        o.hot[s].pressure = cv::PressureLaw(*this, o.hot[s].density, o.hot[s].temperature);
    });
}

void Fluido::CalculaPresion(int partition) {
    if (count == 0 || !HasDensityLaw(type)) return;
    PressureSlots(partition);
    StorePartition(partition, kStorePressure);
}

// ---------------------------------------------------------------------------
// Second pass

bool Fluido::ForcesOn() const { return (voxel_needs & 2) && HasDensityLaw(type); }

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
    const bool gas = type == GAS;
    const float compress = sim_options.compress_param;
    const float c = heat_capacity;
    const float h2 = h * h;
    float bound = FLT_MAX;
    CellOrder& o = voxels.order;
    const std::vector<int32_t>& lists = o.nbr[partition];
    const F4 zero = Splat(0.0f);
    ForEachOwnSlot(*this, partition, [&](int32_t s) {
        Vector a;
        float heat = 0.0f;
        const int nc = o.nbr_count[s];
        if (nc > 0) {
            const CellOrder::Hot& pi = o.hot[s];
            const float rho_i = pi.density;
            const float A_i = pi.pressure / (rho_i * rho_i);
            const F4 xi = Splat(pi.x), yi = Splat(pi.y), zi = Splat(pi.z);
            const F4 vxi = Splat(pi.vx), vyi = Splat(pi.vy), vzi = Splat(pi.vz);
            const F4 rho_i4 = Splat(rho_i), A_i4 = Splat(A_i), T_i4 = Splat(pi.temperature), mu_i4 = Splat(pi.viscosity);
            const int32_t* list = lists.data() + o.nbr_at[s];
            // Each pair's terms four neighbours at a time, then added to the
            // sums one neighbour after the other, in list order.
            for (int n = 0; n < nc; n += 4) {
                const int lanes = nc - n < 4 ? nc - n : 4;
                Four q;
                q.LoadAll(o, list + n, lanes);
                const F4 dx = xi - q.x, dy = yi - q.y, dz = zi - q.z;
                const F4 r = Distance4(dx, dy, dz);
                const F4 w = GradientFactor4(*this, r);
                const F4 dot = dx * (vxi - q.vx) + dy * (vyi - q.vy) + dz * (vzi - q.vz);
                const F4 rho_j = q.density;
                const F4 u = -q.mass * (A_i4 + q.pressure / (rho_j * rho_j)) * w;
                const F4 ux = dx * u, uy = dy * u, uz = dz * u;
                F4 heat_term = zero;
                if (gas) {
                    const F4 kappa = heat_conductivity + q.kappa;
                    const F4 r2 = r * r;
                    const F4 Q = -(kappa * q.mass / (rho_i4 * rho_j)) * (T_i4 - q.temperature) * c * r2 * w /
                                 (0.01f * h2 + r2);
                    heat_term = 20000.0f * u * dot + Q;
                }
                const I4 viscous = full_viscosity ? I4{-1, -1, -1, -1} : (dot < zero);
                const F4 allowed = 0.1f / (compress * Abs4(dot));
                const F4 mu = q.viscosity < mu_i4 ? q.viscosity : mu_i4;  // std::min(mu_i, mu_j)
                const F4 rho_bar = (rho_i4 + rho_j) * 0.5f;
                const F4 V = q.mass * mu * dot * w / (h * ((r * r) * inv_h2 + 0.01f) * rho_bar);
                const F4 vx = dx * V, vy = dy * V, vz = dz * V;
                cv::sph::ForLanes(lanes, [&](int l) {
                    a.x = a.x + ux[l];
                    a.y = a.y + uy[l];
                    a.z = a.z + uz[l];
                    if (gas) heat += heat_term[l];
                    if (viscous[l]) {
                        if (allowed[l] < bound) bound = allowed[l];
                        a.x = a.x + vx[l];
                        a.y = a.y + vy[l];
                        a.z = a.z + vz[l];
                    }
                });
            }
        }
        o.force[s].acceleration = a;
        o.force[s].heat_rate = gas ? heat * 0.5f / c : 0.0f;
    });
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
