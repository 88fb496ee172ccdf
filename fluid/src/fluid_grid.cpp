// Bounding box, voxel grid, hashing and neighbour search of a fluid.
//
// Neighbour lists depend only on the particle list and the grid, never on the
// partitions: a cell's candidates are gathered in a fixed order (27 cells,
// x outermost, own chain before extras), so any thread count gives the same
// lists in the same order.

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "fluid/fluido.h"
#include "fluid/sim_globals.h"
#include "fluid_report.h"

namespace {

// Float to cell index in the grid's own arithmetic: single precision,
// truncation toward zero. Out-of-range and NaN values are caught before the
// conversion, which would otherwise be undefined.
enum class CellStatus { Inside, Above, Below };

CellStatus Axis(float p, float lo, float inv_cell, int n, int& out) {
    const float f = (p - lo) * inv_cell;
    if (std::isnan(f) || f >= static_cast<float>(n)) return CellStatus::Above;
    const float t = std::trunc(f);
    if (t < 0.0f) return CellStatus::Below;
    out = static_cast<int>(t);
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

struct Candidates {
    int n = 0;
    int padded = 0;
    Particula* who[kMaxCandidates];
    alignas(16) float x[kMaxCandidates];
    alignas(16) float y[kMaxCandidates];
    alignas(16) float z[kMaxCandidates];
    alignas(16) float reach2[kMaxCandidates];

    void Load(const Fluido& f, int cx, int cy, int cz) {
        n = f.GatherCandidates(cx, cy, cz, who);
        const float R = 2.0f * f.h;
        for (int i = 0; i < n; ++i) {
            const Particula* q = who[i];
            x[i] = q->position.x;
            y[i] = q->position.y;
            z[i] = q->position.z;
            const float r = q->fluid == &f ? R : 2.0f * std::min(f.h, q->fluid->h);
            reach2[i] = r * r;
        }
        padded = (n + kLanes - 1) / kLanes * kLanes;
        for (int i = n; i < padded; ++i) {
            x[i] = y[i] = z[i] = 0.0f;
            reach2[i] = 0.0f;  // no squared distance is below 0
        }
    }
};

Float4 Load4(const float* at) {
    Float4 v;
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

// Lanes of four candidates from base on that lie within reach of (px, py, pz).
__attribute__((always_inline)) inline unsigned Within(const Candidates& c, int base, const Float4& px,
                                                     const Float4& py, const Float4& pz) {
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
void CollectNeighbours(Particula* p, const Candidates& c, Particula** out) {
    const float px = p->position.x, py = p->position.y, pz = p->position.z;
    const Float4 px4 = {px, px, px, px}, py4 = {py, py, py, py}, pz4 = {pz, pz, pz, pz};
    int nc = p->nc;
    Vector normal;
    for (int base = 0; base < c.padded && nc < kMaxNeighbours; base += kLanes) {
        unsigned hits = Within(c, base, px4, py4, pz4) | Within(c, base + 4, px4, py4, pz4) << 4;
        while (hits && nc < kMaxNeighbours) {
            const int i = base + __builtin_ctz(hits);
            hits &= hits - 1;
            if (c.who[i] == p) continue;
            out[nc++] = c.who[i];
            normal = normal + Vector(px - c.x[i], py - c.y[i], pz - c.z[i]);
        }
    }
    p->nc = nc;
    p->normal = normal;
}

}  // namespace

bool Fluido::CellOf(const Vector& p, int& x, int& y, int& z) const {
    return voxels.sized && CellStatusOf(*this, p, x, y, z) == CellStatus::Inside;
}

void Fluido::CalculaPartiBBox() {
    if (count == 0) return;
    speed_max = -1e9f;
    speed_min = 1e9f;
    vel_max = Vector(0.01f, 0.01f, 0.01f);
    vel_min = Vector(-0.01f, -0.01f, -0.01f);
    box_max = Vector(-1e9f, -1e9f, -1e9f);
    box_min = Vector(1e9f, 1e9f, 1e9f);
    for (const Particula* p = root.next; p; p = p->next) {
        const float speed = p->force.Modulo() + p->velocity.Modulo();
        speed_max = std::max(speed_max, speed);
        speed_min = std::min(speed_min, speed);
        for (int a = 0; a < 3; ++a) {
            vel_max[a] = std::max(vel_max[a], p->velocity[a]);
            vel_min[a] = std::min(vel_min[a], p->velocity[a]);
            box_max[a] = std::max(box_max[a], p->position[a]);
            box_min[a] = std::min(box_min[a], p->position[a]);
        }
    }
    const Vector grow(cell_size, cell_size, cell_size);
    box_max = box_max + grow;
    box_min = box_min - grow;
}

void Fluido::ResetGrid() {
    VoxelGrid& g = voxels;
    if (g.sized) {
        g.sized = false;
        g.cells = nullptr;
        std::fill(std::begin(g.partitions), std::end(g.partitions), nullptr);
        g.occupied = 0;
    }
    AllocReset(g.voxels);
}

void Fluido::InitVoxels() {
    ResetGrid();
    for (auto& pool : voxels.neighbour_pools) AllocReset(pool);
    if (count == 0 || voxel_needs == 0) return;

    VoxelGrid& g = voxels;
    if (!GridDimension(box_max.x - box_min.x, cell_size, g.nx) ||
        !GridDimension(box_max.y - box_min.y, cell_size, g.ny) ||
        !GridDimension(box_max.z - box_min.z, cell_size, g.nz))
        return;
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
            std::fill(row, row + g.nz, nullptr);
            g.cells[x][y] = row;
        }
        if (!g.cells[x]) g.cells = nullptr;
    }
    g.sized = g.cells != nullptr;
}

VoxelCell* Fluido::NewCell(int x, int y, int z, int& dealt) {
    VoxelGrid& g = voxels;
    VoxelCell* cell = new (Alloc(g.voxels, sizeof(VoxelCell))) VoxelCell;
    cell->x = x;
    cell->y = y;
    cell->z = z;
    const int k = dealt % g.partition_count;
    cell->next = g.partitions[k];
    g.partitions[k] = cell;
    ++dealt;
    ++g.occupied;
    *g.GetCell(x, y, z) = cell;
    return cell;
}

void Fluido::HashParticles() { HashParticles(num_threads); }

void Fluido::HashParticles(int partitions) {
    if (count == 0) return;
    if (voxel_needs == 0 || !voxels.sized) {
        // No grid this step (not needed, or refused where logged): no particle
        // has neighbours, and the old lists lay in pools the grid reset rewound.
        for (Particula* p = root.next; p; p = p->next) ForgetLastStep(p);
        return;
    }
    VoxelGrid& g = voxels;
    g.partition_count = std::clamp(partitions, 1, kMaxPartitions);
    int dealt = 0;
    for (Particula* p = root.next; p; p = p->next) {
        // Every particle drops last step's neighbours here, hashed or not, so
        // none keeps pointing into a rewound pool.
        ForgetLastStep(p);
        int x, y, z;
        const CellStatus s = CellStatusOf(*this, p->position, x, y, z);
        if (s == CellStatus::Above) {
            cv::FluidLog("Internal failure: code 01");
            continue;
        }
        if (s == CellStatus::Below) {
            cv::FluidLog("Internal failure: code 011");
            continue;
        }
        VoxelCell* cell = *g.GetCell(x, y, z);
        if (cell) {
            p->next_in_cell = cell->first;
            cell->first = p;
            ++cell->count;
        } else {
            cell = NewCell(x, y, z, dealt);
            cell->count = 1;
            cell->first = p;
            p->next_in_cell = nullptr;
        }
    }
    HashExtras(dealt);
}

// Particles of linked emitters inside this fluid's box join its cells as
// extra neighbours: counted first, then stored in arrays sized exactly.
void Fluido::HashExtras(int& dealt) {
    linked_scratch_.clear();
    if (emitter && cv::fluid_owner_hooks().linked_fluids) cv::fluid_owner_hooks().linked_fluids(*this, linked_scratch_);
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
        if (!cell) cell = NewCell(x, y, z, dealt);
        ++cell->extra_count;
        any = true;
    });
    if (!any) return;
    for (int k = 0; k < g.partition_count; ++k) {
        for (VoxelCell* cell = g.partitions[k]; cell; cell = cell->next) {
            if (cell->extra_count == 0) continue;
            cell->extras = AllocArray<Particula*>(g.voxels, cell->extra_count);  // null if refused
            cell->extra_count = 0;
        }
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

void Fluido::CalculaVecinos(int partition) {
    if (partition < 0 || partition >= kMaxPartitions) return;
    VoxelGrid& g = voxels;
    MemPool& pool = g.neighbour_pools[partition];
    if (!pool) pool = AllocInit("NEIGHBOURS");
    if (count == 0 || !g.sized) return;

    Candidates candidates;
    Particula* found[kMaxNeighbours];
    for (VoxelCell* cell = g.partitions[partition]; cell; cell = cell->next) {
        if (cell->count == 0) continue;
        candidates.Load(*this, cell->x, cell->y, cell->z);
        for (Particula* p = cell->first; p; p = p->next_in_cell) {
            p->nc = 0;
            CollectNeighbours(p, candidates, found);
            if (p->nc == 0) continue;
            p->isolation = 0.0f;
            p->neighbours = AllocArray<Particula*>(pool, p->nc);
            std::memcpy(p->neighbours, found, sizeof(Particula*) * p->nc);
        }
    }
}

void Particula::FindNeighbors(Particula** out) {
    if (!fluid) return;
    int x, y, z;
    if (!fluid->CellOf(position, x, y, z)) return;
    Candidates candidates;
    candidates.Load(*fluid, x, y, z);
    CollectNeighbours(this, candidates, out);
}

void Fluido::HashFaces() {
    if (count == 0 || !voxels.sized) return;
    if (emitter && cv::fluid_owner_hooks().hash_linked_faces) cv::fluid_owner_hooks().hash_linked_faces(*this);
}

void Fluido::HashFace(const Face* face, const Vector corners[3], const Vector velocities[3], float d) {
    const VoxelGrid& g = voxels;
    if (count == 0 || !g.sized) return;
    Vector hi(-1e30f, -1e30f, -1e30f), lo(1e30f, 1e30f, 1e30f);
    for (int i = 0; i < 3; ++i) {
        const Vector later = corners[i] + velocities[i] * inct;
        for (int a = 0; a < 3; ++a) {
            hi[a] = std::max({hi[a], corners[i][a], later[a]});
            lo[a] = std::min({lo[a], corners[i][a], later[a]});
        }
    }
    // Particles move towards the face too: widen by their motion over the step.
    hi = hi - vel_min * inct;
    lo = lo - vel_max * inct;
    const float inv = 1.0f / cell_size;
    const int n[3] = {g.nx, g.ny, g.nz};
    int from[3], to[3];
    for (int a = 0; a < 3; ++a) {
        const float l = std::trunc((lo[a] - box_min[a] - d) * inv);
        const float u = std::trunc((hi[a] - box_min[a] + d) * inv);
        const float last = static_cast<float>(n[a] - 1);
        if (!(u >= 0.0f) || !(l <= last)) return;  // wholly outside on this axis (or NaN)
        from[a] = l < 0.0f ? 0 : static_cast<int>(l);
        to[a] = u > last ? n[a] - 1 : static_cast<int>(u);
    }
    for (int x = from[0]; x <= to[0]; ++x)
        for (int y = from[1]; y <= to[1]; ++y)
            for (int z = from[2]; z <= to[2]; ++z) {
                VoxelCell* cell = *g.GetCell(x, y, z);
                if (!cell) continue;
                FaceListNode* node = new (Alloc(face_pool, sizeof(FaceListNode))) FaceListNode;
                node->face = face;
                node->next = cell->faces;
                cell->faces = node;
            }
}

void Fluido::ResetVoxels() {
    // Every fluid's passes of this step are over: no cell lends a particle now.
    ReleaseRetired();
    if (count == 0) return;
    for (Particula* p = root.next; p; p = p->next) p->next_in_cell = nullptr;
    AllocReset(face_pool);
}

void Fluido::FreeNeighborsPool() {
    for (auto& pool : voxels.neighbour_pools) AllocFree(pool);
    // The lists pointed into the freed pools.
    for (Particula* p = root.next; p; p = p->next) {
        p->nc = 0;
        p->neighbours = nullptr;
    }
}

void Fluido::FreePools() {
    FreeNeighborsPool();
    ResetGrid();
    AllocFree(voxels.voxels);
    voxels.voxels = AllocInit("VOXELS");
}
