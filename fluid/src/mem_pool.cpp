#include "fluid/mem_pool.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

#include "fluid_report.h"

namespace {

// Sizes are rounded to 8 so that every address handed out can hold a pointer
// or a double on a 64-bit machine.
constexpr std::size_t kAlign = 8;

std::size_t RoundUp(std::size_t size) { return (size + (kAlign - 1)) & ~(kAlign - 1); }

[[noreturn]] void OutOfMemory(const char* where, const char* name) {
    char text[96];
    std::snprintf(text, sizeof text, "Out of memory in %s (%s)", where, name);
    cv::FluidFatal(text);
}

constexpr std::size_t kLargePage = std::size_t{2} << 20;
static_assert(kMemPoolBlockSize % kLargePage == 0);

// A block aligned to large pages and asked to lie on them (PreferLargePages):
// a step writes tens of megabytes of neighbour arrays. Freed with std::free.
void* BlockMemory() {
    void* at = std::aligned_alloc(kLargePage, kMemPoolBlockSize);
    PreferLargePages(at, kMemPoolBlockSize);
    return at;
}

}  // namespace

void PreferLargePages(const void* data, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t from = (at + kLargePage - 1) & ~(kLargePage - 1), to = (at + bytes) & ~(kLargePage - 1);
    if (data && to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

MemPool AllocInit(const char* name) {
    MemPool pool = new (std::nothrow) MemPoolHeader;
    if (!pool) OutOfMemory("AllocInit", name ? name : "");
    std::snprintf(pool->name, sizeof pool->name, "%s", name ? name : "");
    pool->current = AllocHdr(pool);
    pool->switches = 0;
    return pool;
}

MemBlock* AllocHdr(MemPool pool) {
    MemBlock* block = new (std::nothrow) MemBlock;
    if (!block) OutOfMemory("AllocHdr", pool->name);
    block->base = static_cast<char*>(BlockMemory());
    if (!block->base) {
        delete block;
        OutOfMemory("AllocHdr", pool->name);
    }
    block->cursor = block->base;
    block->end = block->base + kMemPoolBlockSize;
    if (!pool->first) {
        pool->first = block;
    } else if (pool->current) {
        block->next = pool->current->next;
        pool->current->next = block;
    }
    ++pool->block_count;
    return block;
}

void* Alloc(MemPool pool, std::size_t size) {
    if (!pool) cv::FluidFatal("Alloc - current memory pool is not initialised");
    if (size > kMemPoolBlockSize) {
        cv::FluidLog("Alloc %s %d - requested block is bigger than allowed block size", pool->name,
                     static_cast<int>(size > 0x7fffffff ? 0x7fffffff : size));
        return nullptr;
    }
    size = RoundUp(size);
    MemBlock* block = pool->current;
    // Compare the room left rather than forming a pointer past the block.
    // An allocation that would end exactly at the block's end moves on.
    if (size < static_cast<std::size_t>(block->end - block->cursor)) {
        char* at = block->cursor;
        block->cursor += size;
        return at;
    }
    if (block->next) {
        block = block->next;
        block->cursor = block->base;
    } else {
        block = AllocHdr(pool);
    }
    pool->current = block;
    ++pool->switches;
    char* at = block->cursor;
    block->cursor += size;
    return at;
}

void AllocReset(MemPool pool) {
    if (!pool) return;
    pool->current = pool->first;
    pool->current->cursor = pool->current->base;
    pool->switches = 0;
}

void AllocFree(MemPool& pool) {
    if (!pool) return;
    for (MemBlock* block = pool->first; block;) {
        MemBlock* next = block->next;
        std::free(block->base);
        delete block;
        block = next;
    }
    delete pool;
    pool = nullptr;
}
