#pragma once
// The uniform grid a fluid rebuilds over its particles every step. The
// occupied cells are put in a fixed order (columns of 16 x 16 cells across y
// and z, each swept along x, one column after the other) and cut into
// contiguous runs, the partitions (several per worker), balanced by what their passes cost;
// each partition keeps its own neighbour pool so that workers allocate
// without a lock.

#include <cstdint>
#include <vector>

#include "cvmath/vector.h"
#include "fluid/mem_pool.h"

struct Particula;
struct Face;

constexpr int kMaxPartitions = 32;
constexpr int kMaxNeighbours = 256;   // per particle
constexpr int kMaxCandidates = 512;   // per cell neighbourhood

// One entry of a cell's face list (from the fluid's "FACE LISTS" pool).
struct FaceListNode {
    const Face* face = nullptr;
    FaceListNode* next = nullptr;
};

// One occupied cell (from the "VOXELS" pool).
struct VoxelCell {
    VoxelCell* next = nullptr;          // next cell of the same partition
    int32_t count = 0;                  // the fluid's own particles in the cell
    Particula* first = nullptr;         // chain continues through Particula::next_in_cell
    int32_t extra_count = 0;            // particles of linked emitters in the cell
    Particula** extras = nullptr;
    FaceListNode* faces = nullptr;
    int32_t x = 0, y = 0, z = 0;        // the cell's own indices in the grid
    int32_t slot = 0;                   // first slot of the cell in the cell order
};

// The solver's copy of the particles the grid holds, in cell order: cell
// after cell in that order, each cell's own particles (in its chain's order)
// then its extras. The passes read these packed arrays instead of chasing
// particle records, and leave their results here too; the records stay the
// truth: they are gathered from anew at every hashing and before the force
// pass, and the results are stored into them when each pass ends. Both go
// through the fluid's list in order (slot_of), so the records, which lie in
// memory about in the order they were made, are read and written in a
// stream whatever the particles' places in space.
struct CellOrder {
    std::vector<VoxelCell*> cells;                // occupied cells, in cell order once hashed
    int32_t first_cell[kMaxPartitions + 1] = {};  // partition k: cells [first_cell[k], first_cell[k + 1])
    int32_t slot_count = 0;
    std::vector<int32_t> own_before;              // own particles in the cells before cell c
    std::vector<int32_t> cell_slot;               // first slot of cell c (cell n: the slot count)
    std::vector<int32_t> cell_cost;               // what cell c's passes cost (the partitions' cut)
    std::vector<int32_t> last_nc;                 // neighbours the slot's particle had last step
    std::vector<Particula*> who;
    // What the passes read of a neighbour, together on one cache line.
    struct alignas(64) Hot {
        float x, y, z, mass;
        float vx, vy, vz, density;
        float pressure_ratio;  // pressure / (density x density), kept by Settle
        float temperature, viscosity;
        float kappa;   // heat conductivity of the particle's fluid
        float pressure;
        float reach2;  // squared reach of the pair with a particle of this fluid
        // After the density or the pressure changed: the ratio every pair's
        // pressure term uses, divided once per particle instead of per pair.
        void Settle() { pressure_ratio = pressure / (density * density); }
    };
    std::vector<Hot> hot;
    // What the neighbour search reads of a candidate, packed four times
    // denser than hot: position and mass, and the squared reach. Written
    // with hot at hashing; eight slots of padding after the last, so that
    // eight slots from any slot on can be read at once.
    struct Near {
        float x, y, z, mass;
    };
    std::vector<Near> near;
    std::vector<float> reach2;
    // Neighbour lists as slots, eight particles side by side: the own
    // particles of a cell, from its first slot on, make groups of
    // kRowLanes, and a group's lists are rows of kRowLanes entries, a
    // column each (rows as many as its longest list; a column past its
    // list, or past the cell's particles, names some slot of the
    // neighbourhood). A particle's list is nbr_count[s] entries of its
    // partition's list, kRowLanes apart from nbr_at[s] on.
    static constexpr int kRowLanes = 8;
    std::vector<int32_t> nbr_count, nbr_at;
    std::vector<int32_t> nbr[kMaxPartitions];
    // Beside each entry of nbr, the pair's distance as the density summed
    // it; kept only while the positions it came from stand (nbr_r_kept).
    std::vector<float> nbr_r[kMaxPartitions];
    bool nbr_r_kept[kMaxPartitions] = {};
    // What the passes found, per slot, until it is stored in the records.
    struct Found {
        Vector normal;
        Particula** neighbours = nullptr;  // the record's list, in its partition's pool
    };
    std::vector<Found> found;
    struct Force {
        Vector acceleration;
        float heat_rate = 0;
    };
    std::vector<Force> force;
    // Slot of each particle of the fluid's list at hashing, by its place in
    // the list (-1: not in the grid).
    std::vector<int32_t> slot_of;
};

struct VoxelGrid {
    VoxelCell**** cells = nullptr;      // [nx][ny][nz] cell pointers, null while empty
    VoxelCell* partitions[kMaxPartitions] = {};
    MemPool neighbour_pools[kMaxPartitions] = {};
    MemPool voxels = nullptr;           // "VOXELS"
    int32_t nx = 0, ny = 0, nz = 0;
    int32_t occupied = 0;
    bool sized = false;
    // The last sizing found the particles spread over more cells than a
    // fluid may use, and made no grid.
    bool over_bound = false;
    int32_t partition_count = 1;        // partitions the last hashing dealt cells to
    int32_t workers = 1;                // threads that share the grid's work out
    CellOrder order;

    // Address of slot [x][y][z]; callers check the indices against nx, ny, nz.
    VoxelCell** GetCell(int x, int y, int z) const { return &cells[x][y][z]; }
    bool Contains(int x, int y, int z) const {
        return x >= 0 && y >= 0 && z >= 0 && x < nx && y < ny && z < nz;
    }
};
