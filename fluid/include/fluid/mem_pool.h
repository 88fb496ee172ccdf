#pragma once
// Named arena pools: the per-step memory of the fluid grid is bump-allocated
// from 16 MB blocks and released by rewinding, so a step does no heap traffic.

#include <cstddef>
#include <cstdint>

// One 16 MB block of a pool, chained in the order the blocks were added.
struct MemBlock {
    MemBlock* next = nullptr;
    char* base = nullptr;
    char* cursor = nullptr;
    char* end = nullptr;
};

struct MemPoolHeader {
    MemBlock* first = nullptr;
    MemBlock* current = nullptr;
    char name[32] = {};
    int32_t block_count = 0;
    int32_t switches = 0;  // block switches since the last rewind
};

// A pool is a pointer to its header; null until the pool is created.
typedef MemPoolHeader* MemPool;

constexpr std::size_t kMemPoolBlockSize = 16u * 1024u * 1024u;

// Creates a pool with its first block. Ends the program when memory runs out.
MemPool AllocInit(const char* name);
// Appends one block after the pool's current block and returns it.
MemBlock* AllocHdr(MemPool pool);
// Bump allocation, 8-byte aligned. A request above one block is logged and
// refused with null; a pool that was never created ends the program.
void* Alloc(MemPool pool, std::size_t size);
// Rewinds the pool; its blocks are kept and reused.
void AllocReset(MemPool pool);
// Frees every block and the header, and leaves the pool empty.
void AllocFree(MemPool& pool);

// Typed helper over Alloc for arrays of trivially destructible records.
template <class T>
T* AllocArray(MemPool pool, std::size_t count) {
    return static_cast<T*>(Alloc(pool, count * sizeof(T)));
}

// Asks the system to back the whole large pages inside [data, data + bytes)
// with large pages (where it has them): the per-step arrays are tens of
// megabytes read and written all over, and with small pages the address
// translations cost as much as the memory itself. Only a hint.
void PreferLargePages(const void* data, std::size_t bytes);

// Resizes a vector that is reused from step to step; when it must grow, its
// new buffer (with room to spare) is given large pages before it is touched.
template <class Vec>
void ResizeOnLargePages(Vec& v, std::size_t n) {
    if (n > v.capacity()) {
        v.reserve(n + n / 4);
        PreferLargePages(v.data(), v.capacity() * sizeof(typename Vec::value_type));
    }
    v.resize(n);
}
