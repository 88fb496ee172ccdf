/*
 * Checks a pool that hands out memory from a chain of fixed-size blocks by moving a cursor through
 * the current one. Requests are rounded up to 8 bytes, and one that does not fit moves on to the
 * next block, which is added only if the chain has none. Resetting goes back to the first block
 * and keeps the rest for reuse; freeing releases them all and clears the caller's pointer.
 */
#include "fluid/mem_pool.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "fluid_test_util.h"

namespace {

class MemPoolTest : public ::testing::Test {
protected:
    void SetUp() override { pool = AllocInit("TEST POOL"); }
    void TearDown() override { AllocFree(pool); }
    // Counts the current block only, so it starts over when the pool moves on.
    std::size_t Used() const { return static_cast<std::size_t>(pool->current->cursor - pool->current->base); }
    MemPool pool = nullptr;
};

TEST_F(MemPoolTest, SizesRoundToEightAndAddressesHoldPointers) {
    const std::size_t sizes[] = {1, 5, 8, 9, 13, 24, 3};
    std::size_t expected_used = 0;
    for (std::size_t s : sizes) {
        void* p = Alloc(pool, s);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u) << "size " << s;
        // Rounds up to a multiple of 8: a request for 9 gives 16 / 8 * 8 = 16.
        expected_used += (s + 7) / 8 * 8;
        EXPECT_EQ(Used(), expected_used) << "size " << s;
    }
    EXPECT_EQ(pool->block_count, 1);
    EXPECT_STREQ(pool->name, "TEST POOL");
}

TEST_F(MemPoolTest, AllocationEndingAtBlockEndMovesToNextBlock) {
    char* first = static_cast<char*>(Alloc(pool, kMemPoolBlockSize - 64));
    EXPECT_EQ(first, pool->first->base);
    // Exactly the room left: goes to a new block rather than ending at the edge.
    char* second = static_cast<char*>(Alloc(pool, 64));
    ASSERT_NE(pool->first->next, nullptr);
    EXPECT_EQ(second, pool->first->next->base);
    EXPECT_EQ(pool->current, pool->first->next);
    EXPECT_EQ(pool->block_count, 2);
    EXPECT_EQ(pool->switches, 1);
    // A whole block fits in a fresh block.
    char* whole = static_cast<char*>(Alloc(pool, kMemPoolBlockSize));
    EXPECT_NE(whole, nullptr);
    EXPECT_EQ(pool->block_count, 3);
}

TEST_F(MemPoolTest, RewindReusesBlocksInOrder) {
    Alloc(pool, kMemPoolBlockSize - 8);
    void* in_second = Alloc(pool, 100);
    AllocReset(pool);
    EXPECT_EQ(pool->current, pool->first);
    EXPECT_EQ(pool->switches, 0);
    EXPECT_EQ(Alloc(pool, 16), pool->first->base);
    // With the 16 bytes above this leaves 8 free, so the next 100 must go to the second block.
    Alloc(pool, kMemPoolBlockSize - 24);
    // The second block is rewound when it becomes current again, not replaced.
    EXPECT_EQ(Alloc(pool, 100), in_second);
    EXPECT_EQ(pool->block_count, 2);
}

TEST_F(MemPoolTest, OversizedRequestIsLoggedAndRefused) {
    fluid_test::SpyHost host;
    // One byte over the block size of 16777216 could never fit, so the pool refuses it and leaves
    // its cursor alone.
    EXPECT_EQ(Alloc(pool, kMemPoolBlockSize + 1), nullptr);
    ASSERT_EQ(host.logs.size(), 1u);
    EXPECT_EQ(host.logs[0], "Alloc TEST POOL 16777217 - requested block is bigger than allowed block size");
    EXPECT_EQ(Used(), 0u);
}

TEST(MemPool, FreeLeavesThePoolEmpty) {
    MemPool pool = AllocInit("X");
    Alloc(pool, kMemPoolBlockSize);
    Alloc(pool, 8);
    AllocFree(pool);
    EXPECT_EQ(pool, nullptr);
    AllocFree(pool);  // freeing an empty pool is harmless
}

// The exit happens in a child process, so the test run itself goes on.
TEST(MemPoolDeathTest, AllocFromAPoolNeverCreatedEndsTheProgram) {
    EXPECT_EXIT(Alloc(nullptr, 8), ::testing::ExitedWithCode(1), "");
}

}  // namespace
