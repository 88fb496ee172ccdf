#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "fluid/fluido.h"
#include "fluid/parallel_runs.h"
#include "fluid/sim_globals.h"
#include "fluid_test_util.h"
#include "scene/creador.h"

namespace {

using fluid_test::FindAllNeighbours;
using fluid_test::NeighboursOf;
using fluid_test::Particles;
using fluid_test::PrepareGrid;
using fluid_test::SpyHost;


// The fluids linked to the emitter under test, served through the owner hooks.
std::vector<Fluido*>* linked = nullptr;

class LinkedFluids {
public:
    explicit LinkedFluids(std::vector<Fluido*> fluids) : fluids_(std::move(fluids)) {
        saved_ = cv::fluid_owner_hooks();
        linked = &fluids_;
        // Only the links: the emitter answers nothing else.
        cv::fluid_owner_hooks() = cv::FluidOwnerHooks{};
        cv::fluid_owner_hooks().linked_fluids = [](const Fluido&, std::vector<Fluido*>& out) {
            out.insert(out.end(), linked->begin(), linked->end());
        };
    }
    ~LinkedFluids() {
        cv::fluid_owner_hooks() = saved_;
        linked = nullptr;
    }

private:
    std::vector<Fluido*> fluids_;
    cv::FluidOwnerHooks saved_;

public:
    Creador owner;  // the emitter whose links these are
};

void RandomCloud(Fluido& f, int n, const Vector& lo, float extent, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, extent);
    for (int i = 0; i < n; ++i) f.CreaParticula(lo + Vector(u(rng), u(rng), u(rng)), Vector());
}

std::vector<Particula*> Sorted(std::vector<Particula*> v) {
    std::sort(v.begin(), v.end(), [](const Particula* a, const Particula* b) {
        return std::less<const Particula*>()(a, b);
    });
    return v;
}

// Every particle within reach, by the pair rule of the search.
std::vector<Particula*> BruteForce(const Particula& p, const std::vector<Particula*>& all) {
    std::vector<Particula*> out;
    for (Particula* q : all) {
        if (q == &p) continue;
        const float dx = p.position.x - q->position.x;
        const float dy = p.position.y - q->position.y;
        const float dz = p.position.z - q->position.z;
        const float r = 2.0f * std::min(p.fluid->h, q->fluid->h);
        if (dx * dx + dy * dy + dz * dz < r * r) out.push_back(q);
    }
    return Sorted(out);
}

TEST(VoxelGrid, SizedFromTheGrownBoundingBox) {
    Fluido f(nullptr);
    f.CreaParticula(Vector(0, 0, 0), Vector(0.5f, 0, 0));
    f.CreaParticula(Vector(0.9f, 0.9f, 0.9f), Vector(0, -2, 0));
    f.particle_mass = 1;
    PrepareGrid(f, 1);
    EXPECT_NEAR(f.box_min.x, -0.2f, 1e-6);
    EXPECT_NEAR(f.box_max.z, 1.1f, 1e-6);
    EXPECT_EQ(f.voxels.nx, 7);
    EXPECT_EQ(f.voxels.ny, 7);
    EXPECT_EQ(f.voxels.nz, 7);
    EXPECT_EQ(f.vel_max, Vector(0.5f, 0.01f, 0.01f));
    EXPECT_EQ(f.vel_min, Vector(-0.01f, -2.0f, -0.01f));
    EXPECT_FLOAT_EQ(f.speed_max, 2.0f);
    EXPECT_FLOAT_EQ(f.speed_min, 0.5f);
    EXPECT_EQ(f.voxels.occupied, 2);
}

// A fluid large enough for the per-step passes to share its particles out
// among threads: the box, the hashing and the removal point follow every
// creation and removal (none works from a stale copy of the list).
TEST(VoxelGrid, ThreadedPassesFollowCreationsAndRemovals) {
    const int saved = num_threads;
    num_threads = 4;
    Fluido f(nullptr);
    for (int i = 0; i < 40000; ++i) f.CreaParticula(Vector(0.001f * (i % 200), 0.001f * (i / 200), 0), Vector());
    Particula* far = f.CreaParticula(Vector(5, 0, 0), Vector(0, 3, 0));
    PrepareGrid(f, 4);
    EXPECT_NEAR(f.box_max.x, 5.2f, 1e-5);
    EXPECT_FLOAT_EQ(f.speed_max, 3.0f);
    f.RemoveParticula(far);
    Particula* low = f.CreaParticula(Vector(0, -4, 0), Vector());
    PrepareGrid(f, 4);
    EXPECT_NEAR(f.box_max.x, 0.399f, 1e-5);
    EXPECT_NEAR(f.box_min.y, -4.2f, 1e-5);
    EXPECT_EQ(f.speed_max, 0.0f);
    int hashed = 0;
    for (int k = 0; k < 4; ++k)
        for (const VoxelCell* c = f.voxels.partitions[k]; c; c = c->next) hashed += c->count;
    EXPECT_EQ(hashed, f.count);
    // A cell's chain holds its particles in the reverse of list order (each
    // put in front as the list is walked): oldest first.
    int x, y, z;
    ASSERT_TRUE(f.CellOf(Vector(0, 0, 0), x, y, z));
    const VoxelCell* shared = *f.voxels.GetCell(x, y, z);
    ASSERT_GT(shared->count, 100);
    int chained = 0;
    for (const Particula* p = shared->first; p; p = p->next_in_cell, ++chained)
        if (p->next_in_cell) {
            ASSERT_LT(p->id, p->next_in_cell->id);
        }
    EXPECT_EQ(chained, shared->count);
    low->flags |= PF_REMOVE;
    f.First()->next->flags |= PF_REMOVE;
    f.PreApplyDaemons();
    EXPECT_EQ(f.count, 39999);
    for (const Particula* p = f.First(); p; p = p->next) EXPECT_FALSE(p->flags & PF_REMOVE);
    f.ResetVoxels();
    for (const Particula* p = f.First(); p; p = p->next) ASSERT_EQ(p->next_in_cell, nullptr);
    num_threads = saved;
}

TEST(VoxelGrid, NoGridWithoutVoxelNeeds) {
    Fluido f(nullptr);
    Particula* p = f.CreaParticula(Vector(), Vector());
    f.CreaParticula(Vector(0.1f, 0, 0), Vector());
    PrepareGrid(f, 1);
    FindAllNeighbours(f, 1);
    ASSERT_EQ(p->nc, 1);
    f.voxel_needs = 0;
    f.InitVoxels();
    EXPECT_FALSE(f.voxels.sized);
    f.HashParticles(1);
    EXPECT_EQ(f.voxels.occupied, 0);
    EXPECT_EQ(p->nc, 0) << "last step's list lay in a rewound pool";
}

TEST(VoxelGrid, AGridThePoolsCannotHoldIsSkippedNotOverrun) {
    SpyHost host;
    Fluido f(nullptr);
    Particula* near = f.CreaParticula(Vector(0, 0, 0), Vector());
    Particula* runaway = f.CreaParticula(Vector(0, 0, 0.1f), Vector());
    PrepareGrid(f, 2);
    FindAllNeighbours(f, 2);
    ASSERT_EQ(near->nc, 1);
    runaway->position.z = 500000.0f;  // one row of 2.5 million cells
    PrepareGrid(f, 2);
    EXPECT_FALSE(f.voxels.sized);
    ASSERT_FALSE(host.logs.empty());
    EXPECT_EQ(host.logs[0].rfind("Alloc VOXELS ", 0), 0u) << host.logs[0];
    FindAllNeighbours(f, 2);
    EXPECT_EQ(f.voxels.occupied, 0);
    // Last step's lists lay in the pools the grid reset rewound.
    EXPECT_EQ(near->nc, 0);
    EXPECT_EQ(runaway->nc, 0);
}

TEST(VoxelGrid, NoGridWithoutASmoothingLength) {
    Fluido f(nullptr);
    f.CreaParticula(Vector(), Vector());
    f.voxel_needs = 3;
    f.CalculaPartiBBox();  // CalculaAche never ran: cell size 0
    f.InitVoxels();
    EXPECT_FALSE(f.voxels.sized);
}

// The occupied cells, in grid order (x, then y, then z), cut into one
// contiguous run per partition with about equal numbers of own particles.
TEST(VoxelGrid, OccupiedCellsAreCutIntoRunsInGridOrder) {
    auto runs = [](const Fluido& f, int partitions) {
        std::vector<std::vector<int>> own(partitions);
        std::vector<int64_t> keys;
        for (int k = 0; k < partitions; ++k)
            for (const VoxelCell* c = f.voxels.partitions[k]; c; c = c->next) {
                own[k].push_back(c->count);
                keys.push_back((int64_t{c->x} * f.voxels.ny + c->y) * f.voxels.nz + c->z);
            }
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
        EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
        EXPECT_EQ(static_cast<int>(keys.size()), f.voxels.occupied);
        return own;
    };
    Fluido f(nullptr);
    // Seven particles, each in a cell of its own, created in no grid order;
    // two more share the first cell.
    for (int i : {3, 0, 6, 1, 5, 2, 4}) f.CreaParticula(Vector(0.5f * i, 0.3f * (i % 2), 0), Vector());
    f.CreaParticula(Vector(0.01f, 0, 0), Vector());
    f.CreaParticula(Vector(0.02f, 0, 0), Vector());
    PrepareGrid(f, 3);
    EXPECT_EQ(f.voxels.occupied, 7);
    EXPECT_EQ(runs(f, 3), (std::vector<std::vector<int>>{{3}, {1, 1, 1}, {1, 1, 1}}));
    EXPECT_EQ(f.voxels.partitions[3], nullptr);
    PrepareGrid(f, 1);
    EXPECT_EQ(runs(f, 1), (std::vector<std::vector<int>>{{3, 1, 1, 1, 1, 1, 1}}));

    // Cells opened for a linked fluid's particles take their place in the order.
    Fluido other(nullptr);
    other.CreaParticula(Vector(0.25f, 0, 0), Vector());
    other.CreaParticula(Vector(1.25f, 0, 0), Vector());
    PrepareGrid(other, 1);
    LinkedFluids link({&other});
    f.emitter = &link.owner;
    PrepareGrid(f, 3);
    f.emitter = nullptr;
    EXPECT_EQ(f.voxels.occupied, 9);
    EXPECT_EQ(runs(f, 3), (std::vector<std::vector<int>>{{3}, {0, 1, 1, 0, 1}, {1, 1, 1}}));
}

// Enough occupied cells that their slots and the partitions' runs are
// worked out on several threads: every cell's first slot follows the cells
// before it, the runs are balanced as the rule says, and each partition's
// list holds its run.
TEST(VoxelGrid, ManyCellsGetTheirSlotsAndRunsOnSeveralThreads) {
    Fluido f(nullptr);
    std::mt19937 rng(3);
    std::vector<Vector> at;
    for (int i = 0; i < 30; ++i)
        for (int j = 0; j < 30; ++j)
            for (int k = 0; k < 24; ++k) {
                // One to three particles in a cell, cells well apart.
                const int in_cell = 1 + static_cast<int>(rng() % 3);
                for (int m = 0; m < in_cell; ++m) at.emplace_back(0.61f * i + 0.001f * m, 0.61f * j, 0.61f * k);
            }
    std::shuffle(at.begin(), at.end(), rng);
    for (const Vector& p : at) f.CreaParticula(p, Vector());
    for (int partitions : {1, 7}) {
        SCOPED_TRACE(partitions);
        PrepareGrid(f, partitions);
        const CellOrder& o = f.voxels.order;
        ASSERT_GT(o.cells.size(), cv::kParallelItems);
        int32_t next = 0, own = 0;
        for (const VoxelCell* c : o.cells) {
            EXPECT_EQ(c->slot, next);
            next += c->count + c->extra_count;
            own += c->count;
        }
        EXPECT_EQ(o.slot_count, next);
        // Partition k starts at the first cell with k/partitions of the particles before it.
        int32_t c = 0, before = 0;
        for (int k = 0; k < partitions; ++k) {
            const int64_t target = static_cast<int64_t>(own) * k / partitions;
            while (before < target) before += o.cells[c++]->count;
            EXPECT_EQ(o.first_cell[k], c);
            std::vector<const VoxelCell*> listed;
            for (const VoxelCell* cell = f.voxels.partitions[k]; cell; cell = cell->next) listed.push_back(cell);
            const int32_t end = k + 1 < partitions ? o.first_cell[k + 1] : static_cast<int32_t>(o.cells.size());
            EXPECT_EQ(listed, std::vector<const VoxelCell*>(o.cells.begin() + o.first_cell[k], o.cells.begin() + end));
        }
        EXPECT_EQ(f.voxels.partitions[partitions], nullptr);
    }
}

// The grid as the step builds it (BuildGrid: the bounding box keeps the
// positions for the hashing, which empties the cell array as it goes and
// reads the cell order from counts the chaining kept) is the grid of the
// three calls: the same box, cells, chains, slots and partitions, on one
// thread and on several, for a dense cloud (the order read from the grid)
// and a sparse one (the cells sorted). Each grid is built over the last
// one's memory, so a cell left from it would show.
TEST(VoxelGrid, BuildGridBuildsTheGridOfTheThreeCalls) {
    struct Grid {
        Vector lo, hi;
        int32_t nx = 0, ny = 0, nz = 0, occupied = 0;
        std::vector<int32_t> cells;  // x, y, z, own count, first slot of each cell in order
        std::vector<Particula*> chains;  // each cell's chain, then a null
        std::vector<int32_t> slot_of, first_cell;
        bool operator==(const Grid&) const = default;
    };
    const auto capture = [](const Fluido& f) {
        Grid g;
        g.lo = f.box_min;
        g.hi = f.box_max;
        g.nx = f.voxels.nx;
        g.ny = f.voxels.ny;
        g.nz = f.voxels.nz;
        g.occupied = f.voxels.occupied;
        const CellOrder& o = f.voxels.order;
        for (const VoxelCell* c : o.cells) {
            g.cells.insert(g.cells.end(), {c->x, c->y, c->z, c->count, c->slot});
            EXPECT_EQ(*f.voxels.GetCell(c->x, c->y, c->z), c);
            for (Particula* p = c->first; p; p = p->next_in_cell) g.chains.push_back(p);
            g.chains.push_back(nullptr);
        }
        g.slot_of = o.slot_of;
        g.first_cell.assign(o.first_cell, o.first_cell + kMaxPartitions + 1);
        return g;
    };
    const int saved = num_threads;
    for (const bool sparse : {false, true}) {
        Fluido f(nullptr);
        RandomCloud(f, 24000, Vector(0, 0, 0), 4.0f, 5);
        if (sparse) RandomCloud(f, 100, Vector(300.0f, 0, 0), 1.0f, 6);
        f.voxel_needs = 3;
        f.CalculaAche();
        for (int workers : {1, 3, 8}) {
            SCOPED_TRACE(testing::Message() << (sparse ? "sparse, " : "dense, ") << workers << " workers");
            num_threads = workers;
            f.CalculaPartiBBox();
            f.InitVoxels();
            f.HashParticles();
            const Grid three = capture(f);
            f.BuildGrid();
            const Grid built = capture(f);
            ASSERT_GT(three.occupied, 4000);
            // The order is read from the grid up to 64 grid places per occupied cell.
            const int64_t places = static_cast<int64_t>(three.nx) * three.ny * three.nz;
            EXPECT_EQ(places > 64 * static_cast<int64_t>(three.occupied), sparse);
            EXPECT_TRUE(built == three);
        }
    }
    num_threads = saved;
}

TEST(VoxelGrid, ParticleOutsideTheGridIsLoggedAndSkipped) {
    SpyHost host;
    Fluido f(nullptr);
    Particula* a = f.CreaParticula(Vector(0, 0, 0), Vector());
    Particula* b = f.CreaParticula(Vector(0.1f, 0, 0), Vector());
    Particula* c = f.CreaParticula(Vector(0.05f, 0, 0), Vector());
    f.voxel_needs = 3;
    f.CalculaAche();
    f.CalculaPartiBBox();
    f.InitVoxels();
    a->position.x = 50.0f;
    b->position.y = -50.0f;
    a->nc = 3;  // stale from an earlier step
    f.HashParticles(1);
    EXPECT_EQ(host.logs, (std::vector<std::string>{"Internal failure: code 011", "Internal failure: code 01"}));
    EXPECT_EQ(a->nc, 0);
    EXPECT_EQ(f.voxels.occupied, 1);
    f.CalculaVecinos(0);
    EXPECT_EQ(c->nc, 0);
}

struct CloudCase {
    const char* name;
    int own;
    int linked;
    float linked_resolution;
};

class NeighbourSearch : public ::testing::TestWithParam<CloudCase> {};

TEST_P(NeighbourSearch, EqualsBruteForceAndIgnoresPartitions) {
    const CloudCase& c = GetParam();
    Fluido f(nullptr);
    Fluido other(nullptr);
    RandomCloud(f, c.own, Vector(0, 0, 0), 1.0f, 7);
    RandomCloud(other, c.linked, Vector(0.5f, 0.2f, 0.3f), 1.0f, 11);
    ASSERT_TRUE(other.SetResolution(c.linked_resolution));
    if (other.count) PrepareGrid(other, 1);
    LinkedFluids link({&other});
    f.emitter = &link.owner;

    std::vector<Particula*> all = Particles(f);
    for (Particula* q : Particles(other)) all.push_back(q);

    std::vector<std::vector<Particula*>> reference;
    for (int partitions : {1, 2, 7}) {
        PrepareGrid(f, partitions);
        // Partitions run concurrently, as the workers do.
        std::vector<std::thread> workers;
        for (int k = 0; k < partitions; ++k) workers.emplace_back([&f, k] { f.CalculaVecinos(k); });
        for (auto& w : workers) w.join();

        std::vector<std::vector<Particula*>> lists;
        for (Particula* p : Particles(f)) lists.push_back(NeighboursOf(*p));
        if (reference.empty()) {
            reference = lists;
            std::size_t i = 0, total = 0;
            for (Particula* p : Particles(f)) {
                // Inside the box only: the brute force sees linked particles beyond it.
                std::vector<Particula*> expected;
                for (Particula* q : BruteForce(*p, all))
                    if (q->fluid == &f || (q->position.x <= f.box_max.x && q->position.y <= f.box_max.y &&
                                           q->position.z <= f.box_max.z))
                        expected.push_back(q);
                ASSERT_LT(expected.size(), 256u);
                EXPECT_EQ(Sorted(lists[i]), expected) << "particle " << p->id;
                Vector normal;
                for (Particula* q : lists[i]) normal = normal + (p->position - q->position);
                EXPECT_NEAR((p->normal - normal).Modulo(), 0.0f, 1e-5f);
                total += lists[i].size();
                ++i;
            }
            EXPECT_GT(total, 0u);
        } else {
            EXPECT_EQ(lists, reference) << partitions << " partitions";
        }
    }
    f.emitter = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Clouds, NeighbourSearch,
                         ::testing::Values(CloudCase{"one_fluid", 1500, 0, 1000.0},
                                           CloudCase{"two_fluids_finer_linked", 800, 800, 8000.0},
                                           CloudCase{"two_fluids_coarser_linked", 800, 400, 125.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NeighbourSearch, TwoFluidsMeetAtTwiceTheSmallerSmoothingLength) {
    Fluido a(nullptr), b(nullptr);
    ASSERT_TRUE(b.SetResolution(8000.0));  // h = 0.05
    Particula* p = a.CreaParticula(Vector(0, 0, 0), Vector());
    Particula* near_a = a.CreaParticula(Vector(0.15f, 0, 0), Vector());
    Particula* b_far = b.CreaParticula(Vector(0, 0.15f, 0), Vector());
    Particula* b_near = b.CreaParticula(Vector(0, 0, 0.09f), Vector());
    PrepareGrid(b, 1);
    LinkedFluids link({&b});
    a.emitter = &link.owner;
    PrepareGrid(a, 1);
    FindAllNeighbours(a, 1);
    a.emitter = nullptr;
    EXPECT_EQ(Sorted(NeighboursOf(*p)), Sorted({near_a, b_near}));
    EXPECT_EQ(b_far->nc, 0) << "linked particles get no lists from this fluid";
}

TEST(NeighbourSearch, ListsStopAt256InCandidateOrder) {
    Fluido f(nullptr);
    // 300 particles packed in one cell, all within 2h of one another; a far
    // particle keeps the cluster off the grid's cell boundaries.
    f.CreaParticula(Vector(-1, -1, -1), Vector());
    for (int i = 0; i < 300; ++i)
        f.CreaParticula(Vector(0.1f + 0.0001f * (i % 17), 0.1f + 0.0001f * (i / 17), 0.1f), Vector());
    PrepareGrid(f, 1);
    FindAllNeighbours(f, 1);
    // Hashing pushes each particle onto the front of its cell's chain, so the
    // chain runs against the list: oldest particle first.
    std::vector<Particula*> chain = Particles(f);
    chain.pop_back();  // the far particle
    std::reverse(chain.begin(), chain.end());
    Particula* p = chain[10];
    ASSERT_EQ(p->nc, 256);
    std::vector<Particula*> expected;
    for (Particula* q : chain)
        if (q != p && expected.size() < 256) expected.push_back(q);
    EXPECT_EQ(NeighboursOf(*p), expected);
    Vector normal;
    for (Particula* q : expected) normal = normal + (p->position - q->position);
    EXPECT_NEAR((p->normal - normal).Modulo(), 0.0f, 1e-5f);
}

TEST(NeighbourSearch, CandidatesStopAt512) {
    Fluido f(nullptr);
    f.CreaParticula(Vector(-1, -1, -1), Vector());  // pushes the grid origin away from the others
    for (int i = 0; i < 520; ++i) f.CreaParticula(Vector(0.10f + 0.00003f * i, 0.11f, 0.11f), Vector());
    Particula* q = f.CreaParticula(Vector(0.35f, 0.35f, 0.45f), Vector());
    Particula* p = f.CreaParticula(Vector(0.35f, 0.35f, 0.35f), Vector());
    PrepareGrid(f, 1);
    int px, py, pz, x, y, z;
    ASSERT_TRUE(f.CellOf(p->position, px, py, pz));
    ASSERT_TRUE(f.CellOf(Vector(0.11f, 0.11f, 0.11f), x, y, z));
    ASSERT_EQ(x, px - 1);  // the crowded cell is gathered first
    ASSERT_EQ(y, py - 1);
    ASSERT_EQ(z, pz - 1);
    ASSERT_TRUE(f.CellOf(q->position, x, y, z));
    ASSERT_EQ(z, pz + 1);
    FindAllNeighbours(f, 1);
    EXPECT_EQ(p->nc, 0) << "the neighbour lay beyond the 512th candidate";
    EXPECT_EQ(q->nc, 1);
}

TEST(NeighbourSearch, LonelyParticleHasNoNeighboursAndAZeroNormal) {
    Fluido f(nullptr);
    Particula* p = f.CreaParticula(Vector(0, 0, 0), Vector());
    Particula* q = f.CreaParticula(Vector(0.05f, 0, 0), Vector());
    p->isolation = 0.7f;
    PrepareGrid(f, 1);
    FindAllNeighbours(f, 1);
    EXPECT_EQ(p->nc, 1);
    EXPECT_EQ(p->isolation, 0.0f);
    q->position.x = 5.0f;
    p->isolation = 0.7f;
    p->normal = Vector(1, 1, 1);
    PrepareGrid(f, 1);
    FindAllNeighbours(f, 1);
    EXPECT_EQ(p->nc, 0);
    EXPECT_EQ(p->normal, Vector());
    EXPECT_EQ(p->isolation, 0.7f);
}

TEST(NeighbourSearch, FindNeighborsMatchesThePartitionSearch) {
    Fluido f(nullptr);
    RandomCloud(f, 600, Vector(0, 0, 0), 0.8f, 3);
    PrepareGrid(f, 4);
    FindAllNeighbours(f, 4);
    std::vector<std::vector<Particula*>> lists;
    for (Particula* p : Particles(f)) lists.push_back(NeighboursOf(*p));
    PrepareGrid(f, 4);  // counts back to 0, as for the mesher
    std::size_t i = 0;
    for (Particula* p : Particles(f)) {
        Particula* out[kMaxNeighbours];
        p->FindNeighbors(out);
        EXPECT_EQ(std::vector<Particula*>(out, out + p->nc), lists[i++]);
    }
}

TEST(NeighbourSearch, PoolsFreedAndGridRebuilt) {
    Fluido f(nullptr);
    RandomCloud(f, 200, Vector(0, 0, 0), 0.5f, 5);
    PrepareGrid(f, 2);
    FindAllNeighbours(f, 2);
    ASSERT_NE(f.voxels.neighbour_pools[1], nullptr);
    EXPECT_STREQ(f.voxels.neighbour_pools[1]->name, "NEIGHBOURS");
    EXPECT_EQ(f.voxels.neighbour_pools[2], nullptr);
    f.FreePools();
    EXPECT_EQ(f.voxels.neighbour_pools[0], nullptr);
    EXPECT_FALSE(f.voxels.sized);
    for (Particula* p : Particles(f)) EXPECT_EQ(p->nc, 0);
    PrepareGrid(f, 2);
    FindAllNeighbours(f, 2);
    EXPECT_GT(f.First()->nc, 0);
}

TEST(NeighbourSearch, ResetOfTheFluidRewindsGridAndPools) {
    Fluido f(nullptr);
    RandomCloud(f, 100, Vector(0, 0, 0), 0.3f, 9);
    PrepareGrid(f, 1);
    FindAllNeighbours(f, 1);
    const Vector corners[3] = {Vector(0.1f, 0.1f, 0.1f), Vector(0.1f, 0.2f, 0.1f), Vector(0.2f, 0.1f, 0.1f)};
    const Vector still[3] = {Vector(), Vector(), Vector()};
    f.HashFace(reinterpret_cast<const Face*>(0x40), corners, still, 0.0f);
    ASSERT_NE(f.face_pool->current->cursor, f.face_pool->first->base);
    f.Regenera();
    EXPECT_EQ(f.count, 0);
    EXPECT_FALSE(f.voxels.sized);
    EXPECT_EQ(f.voxels.occupied, 0);
    EXPECT_EQ(f.face_pool->current->cursor, f.face_pool->first->base);
    EXPECT_EQ(f.voxels.voxels->current->cursor, f.voxels.voxels->first->base);
    const MemPool neighbours = f.voxels.neighbour_pools[0];
    EXPECT_EQ(neighbours->current->cursor, neighbours->first->base);
}

TEST(HashFaces, SweptFaceReachesOnlyOccupiedCellsInItsRange) {
    Fluido f(nullptr);
    Particula* a = f.CreaParticula(Vector(0, 0, 0), Vector());
    Particula* b = f.CreaParticula(Vector(1, 0, 0), Vector());
    PrepareGrid(f, 1);
    inct = 0.1f;
    const Face* face = reinterpret_cast<const Face*>(0x40);
    const Face* empty_face = reinterpret_cast<const Face*>(0x80);
    // A face near the first particle, moving away from it.
    const Vector corners[3] = {Vector(0.05f, -0.05f, -0.05f), Vector(0.05f, 0.05f, -0.05f),
                               Vector(0.05f, 0.0f, 0.05f)};
    const Vector still[3] = {Vector(), Vector(), Vector()};
    f.HashFace(face, corners, still, 0.01f);
    // A face in the empty middle of the grid.
    const Vector middle[3] = {Vector(0.5f, 0, 0), Vector(0.5f, 0.01f, 0), Vector(0.5f, 0, 0.01f)};
    f.HashFace(empty_face, middle, still, 0.0f);
    // A face wholly outside the grid.
    const Vector outside[3] = {Vector(9, 9, 9), Vector(9, 9.1f, 9), Vector(9.1f, 9, 9)};
    f.HashFace(empty_face, outside, still, 0.0f);

    int x, y, z;
    ASSERT_TRUE(f.CellOf(a->position, x, y, z));
    const VoxelCell* cell_a = *f.voxels.GetCell(x, y, z);
    ASSERT_NE(cell_a->faces, nullptr);
    EXPECT_EQ(cell_a->faces->face, face);
    EXPECT_EQ(cell_a->faces->next, nullptr);
    ASSERT_TRUE(f.CellOf(b->position, x, y, z));
    EXPECT_EQ((*f.voxels.GetCell(x, y, z))->faces, nullptr);

    f.ResetVoxels();
    EXPECT_EQ(a->next_in_cell, nullptr);
    EXPECT_EQ(f.face_pool->current->cursor, f.face_pool->first->base);
    inct = 0.0f;
}

// Faces hashed on several workers, slab by slab, leave every cell the face
// list that hashing them one after another on one thread gives.
TEST(HashFaces, FacesHashedOnSeveralWorkersListAsOnOne) {
    const int saved = num_threads;
    inct = 0.01f;
    std::vector<Fluido::SweptFace> faces;
    const auto add = [&faces](uintptr_t id, Vector a, Vector b, Vector c, float d) {
        Fluido::SweptFace& sf = faces.emplace_back();
        sf.face = reinterpret_cast<const Face*>(id * 64);
        sf.corners[0] = a;
        sf.corners[1] = b;
        sf.corners[2] = c;
        sf.velocities[0] = sf.velocities[1] = sf.velocities[2] = Vector(0.3f, 0.0f, -0.2f);
        sf.collision_distance = d;
    };
    // Faces across the whole block, overlapping one another, a small one,
    // and one outside the grid.
    add(1, Vector(-1, 0.2f, -1), Vector(3, 0.2f, -1), Vector(-1, 0.2f, 3), 0.05f);
    add(2, Vector(0.5f, -1, -1), Vector(0.5f, 3, -1), Vector(0.5f, -1, 3), 0.0f);
    add(3, Vector(-1, -1, 0.7f), Vector(3, -1, 0.7f), Vector(-1, 3, 0.9f), 0.1f);
    add(4, Vector(0, 0, 0), Vector(1, 1, 0), Vector(0, 1, 1), 0.02f);
    add(5, Vector(0.3f, 0.3f, 0.3f), Vector(0.31f, 0.3f, 0.3f), Vector(0.3f, 0.31f, 0.3f), 0.0f);
    add(6, Vector(9, 9, 9), Vector(9.1f, 9, 9), Vector(9, 9.1f, 9), 0.0f);
    const auto fill = [](Fluido& f) {
        f.resolution = 1.0e6;  // cells of 0.02: many cells under each face
        for (int i = 0; i < 40; ++i)
            for (int j = 0; j < 40; ++j)
                for (int k = 0; k < 40; ++k) f.CreaParticula(Vector(0.03f * i, 0.03f * j, 0.03f * k), Vector());
    };
    Fluido one(nullptr), many(nullptr);
    fill(one);
    fill(many);
    num_threads = 1;
    PrepareGrid(one, 1);
    for (const Fluido::SweptFace& sf : faces) one.HashFace(sf.face, sf.corners, sf.velocities, sf.collision_distance);
    num_threads = 3;
    PrepareGrid(many, 12);
    many.HashSweptFaces(faces);
    const VoxelGrid& a = one.voxels;
    const VoxelGrid& b = many.voxels;
    ASSERT_TRUE(a.nx == b.nx && a.ny == b.ny && a.nz == b.nz);
    int listed = 0;
    for (int x = 0; x < a.nx; ++x)
        for (int y = 0; y < a.ny; ++y)
            for (int z = 0; z < a.nz; ++z) {
                const VoxelCell* ca = *a.GetCell(x, y, z);
                const VoxelCell* cb = *b.GetCell(x, y, z);
                ASSERT_EQ(ca == nullptr, cb == nullptr);
                if (!ca) continue;
                const FaceListNode* na = ca->faces;
                const FaceListNode* nb = cb->faces;
                for (; na && nb; na = na->next, nb = nb->next, ++listed) ASSERT_EQ(na->face, nb->face) << x << " " << y << " " << z;
                ASSERT_TRUE(!na && !nb) << "lists of one length at " << x << " " << y << " " << z;
            }
    EXPECT_GT(listed, 20000) << "the faces reach many cells";
    num_threads = saved;
    inct = 0.0f;
}

TEST(HashFaces, ParticleMotionWidensTheSweep) {
    Fluido f(nullptr);
    Particula* a = f.CreaParticula(Vector(0, 0, 0), Vector(0, 0, 0));
    f.CreaParticula(Vector(-2, 0, 0), Vector(10, 0, 0));  // fast particle heading for the face
    PrepareGrid(f, 1);
    inct = 0.1f;
    const Face* face = reinterpret_cast<const Face*>(0x40);
    // Four cells beyond the first particle; only the particles' motion (1.0 per step) brings it in.
    const Vector corners[3] = {Vector(0.9f, 0, 0), Vector(0.9f, 0.01f, 0), Vector(0.9f, 0, 0.01f)};
    const Vector still[3] = {Vector(), Vector(), Vector()};
    f.HashFace(face, corners, still, 0.0f);
    int x, y, z;
    ASSERT_TRUE(f.CellOf(a->position, x, y, z));
    EXPECT_NE((*f.voxels.GetCell(x, y, z))->faces, nullptr);
    inct = 0.0f;
}

}  // namespace
