#pragma once
// The uniform grid a fluid rebuilds over its particles every step. Cells are
// dealt round-robin to the worker partitions; each partition keeps its own
// neighbour pool so that workers allocate without a lock.

#include <cstdint>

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
};

struct VoxelGrid {
    VoxelCell**** cells = nullptr;      // [nx][ny][nz] cell pointers, null while empty
    VoxelCell* partitions[kMaxPartitions] = {};
    MemPool neighbour_pools[kMaxPartitions] = {};
    MemPool voxels = nullptr;           // "VOXELS"
    int32_t nx = 0, ny = 0, nz = 0;
    int32_t occupied = 0;
    bool sized = false;
    int32_t partition_count = 1;        // partitions the last hashing dealt cells to

    // Address of slot [x][y][z]; callers check the indices against nx, ny, nz.
    VoxelCell** GetCell(int x, int y, int z) const { return &cells[x][y][z]; }
    bool Contains(int x, int y, int z) const {
        return x >= 0 && y >= 0 && z >= 0 && x < nx && y < ny && z < nz;
    }
};
