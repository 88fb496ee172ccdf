// Whole steps of a block of fluid through the three passes: the particles
// come out bit for bit the same whatever the number of workers, and the
// pair forces keep the block's momentum.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "fluid/fluid_driver.h"
#include "fluid/muelle.h"
#include "fluid/parallel_runs.h"
#include "fluid/sim_globals.h"
#include "scene/simulation_options.h"

namespace {

enum class Order { Lattice, Shuffled };

// A block of n^3 particles on a slightly disturbed lattice, with velocities
// up to speed / 2, from a fixed integer sequence (no library generator);
// created in lattice order or shuffled (as a fluid lies in memory once it
// has mixed).
void FillBlock(Fluido& f, int n, float spacing, Order order = Order::Lattice, float speed = 1.0f) {
    uint32_t state = 12345;
    auto draw = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    };
    auto next = [&draw] { return static_cast<float>(draw()) / 32767.0f - 0.5f; };
    std::vector<std::pair<Vector, Vector>> made;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                const Vector at(spacing * i + 0.01f * next(), spacing * j + 0.01f * next(), spacing * k + 0.01f * next());
                made.emplace_back(at, Vector(next(), next(), next()) * speed);
            }
    if (order == Order::Shuffled)
        for (std::size_t i = made.size(); i > 1; --i) std::swap(made[i - 1], made[(draw() << 15 | draw()) % i]);
    for (const auto& [at, velocity] : made) f.CreaParticula(at, velocity);
}

struct Outcome {
    std::vector<uint32_t> bits;  // every field the passes write, particle by particle
    Vector momentum0, momentum;
    double momentum_scale = 0;
    float tbuzz = 0;
    int springs = 0;
    double travel = 0;  // mean distance from the start, in cells
};

void AppendBits(std::vector<uint32_t>& out, const float* v, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t u;
        std::memcpy(&u, &v[i], sizeof u);
        out.push_back(u);
    }
}

Vector Momentum(const Fluido& f, double* scale) {
    Vector m;
    if (scale) *scale = 0;
    for (const Particula* p = f.First(); p; p = p->next) {
        m = m + p->velocity * p->mass;
        if (scale) *scale += p->velocity.Modulo() * p->mass;
    }
    return m;
}

// One step as StepFluid takes it, with nothing carried from one pass to the
// next: another fluid's first pass between the first two makes the force
// pass read the records again, every force is left at a stray value that
// the daemons' action must clear, and the cells' chains are kept for a mesh
// until the end of the step.
void StepCarryingNothing(Fluido& f, Fluido& other) {
    SetStepLimit();
    cv::FluidFirstPass(f);
    cv::FluidFirstPass(other);
    inct = inct_limit;
    for (Particula* p = f.First(); p; p = p->next) p->force = Vector(0.25f, -0.5f, 1.0f);
    cv::FluidSecondPass(f);
    cv::EndStepOnEmissionPeriod(f);
    if (inct < inct_min) inct = inct_min;
    cv::FluidThirdPass(f, true);
    f.ResetVoxels();
    tbuzz += inct;
    f.period_accum += inct;
}

Outcome Simulate(FluidType type, int workers, int steps, Order order = Order::Lattice, float speed = 1.0f,
                 int side = 9, bool carry = true, bool full_viscosity = false) {
    const int saved_threads = num_threads;
    const float saved_inct = inct, saved_tbuzz = tbuzz;
    num_threads = workers;
    inct = 0;
    tbuzz = 0;

    Outcome run;
    {
        Fluido f(nullptr);
        f.type = type;
        f.full_viscosity = full_viscosity;
        f.elastic.elastic_limit = 110;
        f.elastic.break_limit = 150;
        FillBlock(f, side, 0.09f, order, speed);
        run.momentum0 = Momentum(f, nullptr);
        std::vector<Vector> start(f.count + 1);
        for (const Particula* p = f.First(); p; p = p->next) start[p->id] = p->position;
        Fluido other(nullptr);
        for (int s = 0; s < steps; ++s) {
            if (carry)
                cv::StepFluid(f);
            else
                StepCarryingNothing(f, other);
            for (const Particula* p = f.First(); p; p = p->next)
                if (p->next_in_cell) ADD_FAILURE() << "a chain link outlived step " << s;
        }
        for (const Particula* p = f.First(); p; p = p->next)
            run.travel += (p->position - start[p->id]).Modulo() / f.cell_size / f.count;
        for (const Particula* p = f.First(); p; p = p->next) {
            const float fields[] = {p->position.x,     p->position.y,     p->position.z,     p->velocity.x,
                                    p->velocity.y,     p->velocity.z,     p->acceleration.x, p->acceleration.y,
                                    p->acceleration.z, p->density,        p->pressure,       p->temperature,
                                    p->heat_rate,      p->age,            p->isolation,      p->normal.x};
            AppendBits(run.bits, fields, static_cast<int>(std::size(fields)));
            run.bits.push_back(static_cast<uint32_t>(p->nc));
            for (const Muelle* m = cv::FirstSpring(*p); m; m = m->next) {
                ++run.springs;
                run.bits.push_back(static_cast<uint32_t>(m->partner->id));
                AppendBits(run.bits, &m->plastic_offset, 1);
            }
        }
        run.momentum = Momentum(f, &run.momentum_scale);
        run.tbuzz = tbuzz;
    }
    num_threads = saved_threads;
    inct = saved_inct;
    tbuzz = saved_tbuzz;
    return run;
}

class WorkerCount : public ::testing::TestWithParam<FluidType> {};

TEST_P(WorkerCount, FiftyStepsAreBitIdenticalWithOneTwoThreeAndSevenWorkers) {
    const Outcome one = Simulate(GetParam(), 1, 50);
    ASSERT_GT(one.tbuzz, 0.0f);
    if (GetParam() == ELASTICS) {
        EXPECT_GT(one.springs, 0);
    }
    for (uint32_t b : one.bits) {
        float v;
        std::memcpy(&v, &b, sizeof v);
        ASSERT_TRUE(std::isfinite(v) || b == static_cast<uint32_t>(-1));
    }
    for (int workers : {2, 3, 7}) {
        SCOPED_TRACE(workers);
        const Outcome many = Simulate(GetParam(), workers, 50);
        EXPECT_EQ(many.tbuzz, one.tbuzz) << "the same steps were taken";
        EXPECT_EQ(many.springs, one.springs);
        ASSERT_EQ(many.bits.size(), one.bits.size());
        EXPECT_TRUE(many.bits == one.bits);
    }
}

// Particles created in shuffled order, and a block stirred until its
// particles have crossed many cells (the cell order changes under the passes
// every step): the same bits for any number of workers.
TEST(WorkerCount, ShuffledAndStirredFluidsAreBitIdenticalForAnyWorkerCount) {
    struct Case {
        FluidType type;
        int steps;
        float speed;
    } cases[] = {{LIQUID, 50, 1.0f}, {GAS, 50, 1.0f}, {ELASTICS, 50, 1.0f}, {LIQUID, 300, 6.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.steps << " steps");
        const Outcome one = Simulate(c.type, 1, c.steps, Order::Shuffled, c.speed);
        ASSERT_GT(one.tbuzz, 0.0f);
        if (c.steps > 100) {
            EXPECT_GT(one.travel, 3.0) << "the stirred block has mixed";
        }
        for (int workers : {2, 3, 7}) {
            SCOPED_TRACE(workers);
            const Outcome many = Simulate(c.type, workers, c.steps, Order::Shuffled, c.speed);
            EXPECT_EQ(many.tbuzz, one.tbuzz);
            EXPECT_EQ(many.springs, one.springs);
            EXPECT_TRUE(many.bits == one.bits);
        }
    }
}

// The wide instructions of the neighbour search and the force pass (where
// the processor has them) find the lists, normals, densities and forces of
// the narrow ones: the same bits with them and without, over lattice,
// shuffled and stirred blocks and a block large enough to be shared out, on
// one worker and on several, with viscosity on approaching pairs or on all,
// and the step bounded by each pair or by each particle's fastest pair.
TEST(WorkerCount, TheWideLanesGiveTheBitsOfTheNarrowOnes) {
    struct Case {
        FluidType type;
        int workers, steps;
        Order order;
        float speed;
        int side;
        bool full_viscosity;
        float compress;
    } cases[] = {{LIQUID, 1, 30, Order::Lattice, 1.0f, 9, false, 100.0f},
                 {GAS, 3, 30, Order::Shuffled, 1.0f, 9, false, 100.0f},
                 {LIQUID, 2, 150, Order::Shuffled, 6.0f, 9, true, 100.0f},
                 {VISCOUS, 1, 30, Order::Shuffled, 3.0f, 9, true, 0.0f},
                 {GAS, 2, 30, Order::Shuffled, 3.0f, 9, false, 0.0f},
                 {GAS, 7, 8, Order::Shuffled, 3.0f, 27, true, 100.0f}};
    const float saved_compress = sim_options.compress_param;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.workers << " workers, full viscosity "
                                        << c.full_viscosity << ", compression " << c.compress);
        sim_options.compress_param = c.compress;
        cv::SetWideLanes(false);
        const Outcome narrow = Simulate(c.type, c.workers, c.steps, c.order, c.speed, c.side, true, c.full_viscosity);
        cv::SetWideLanes(true);
        const Outcome wide = Simulate(c.type, c.workers, c.steps, c.order, c.speed, c.side, true, c.full_viscosity);
        ASSERT_GT(narrow.tbuzz, 0.0f);
        EXPECT_EQ(wide.tbuzz, narrow.tbuzz);
        EXPECT_TRUE(wide.bits == narrow.bits);
    }
    sim_options.compress_param = saved_compress;
}

// A block large enough that hashing, the list walks and the passes are
// shared out among the threads: the same bits for any number of workers.
TEST(WorkerCount, ABlockHashedOnSeveralThreadsIsBitIdenticalForAnyWorkerCount) {
    constexpr int kSide = 27;
    static_assert(kSide * kSide * kSide > cv::kParallelItems);
    const Outcome one = Simulate(GAS, 1, 12, Order::Shuffled, 3.0f, kSide);
    ASSERT_GT(one.tbuzz, 0.0f);
    for (int workers : {2, 3, 7, 32}) {
        SCOPED_TRACE(workers);
        const Outcome many = Simulate(GAS, workers, 12, Order::Shuffled, 3.0f, kSide);
        EXPECT_EQ(many.tbuzz, one.tbuzz);
        EXPECT_TRUE(many.bits == one.bits);
    }
}

// A particle made between the passes (as an emitter's action may) is not in
// this step's grid: it waits for the next step, and every other particle is
// integrated as if it were not there, the same for any number of workers.
TEST(WorkerCount, AParticleMadeBetweenThePassesWaitsForTheNextStep) {
    const int saved_threads = num_threads;
    const float saved_inct = inct, saved_tbuzz = tbuzz;
    std::vector<uint32_t> first;
    for (int workers : {1, 3, 7}) {
        SCOPED_TRACE(workers);
        num_threads = workers;
        inct = 0;
        tbuzz = 0;
        Fluido f(nullptr);
        FillBlock(f, 7, 0.09f, Order::Shuffled);
        for (int s = 0; s < 3; ++s) cv::StepFluid(f);
        SetStepLimit();
        cv::FluidFirstPass(f);
        inct = inct_limit;
        cv::FluidSecondPass(f);
        std::vector<Vector> expected;
        for (const Particula* p = f.First(); p; p = p->next) expected.push_back(p->position + (p->velocity + p->force) * inct);
        const Vector at(0.2f, 0.2f, 0.2f);
        Particula* late = f.CreaParticula(at, Vector(1.0f, 0.0f, 0.0f));
        cv::FluidThirdPass(f);
        f.ResetVoxels();
        EXPECT_EQ(late->position.x, at.x);
        std::vector<uint32_t> bits;
        std::size_t k = 0;
        for (const Particula* p = late->next; p; p = p->next, ++k) {
            ASSERT_EQ(p->position.x, expected[k].x);
            ASSERT_EQ(p->position.z, expected[k].z);
            AppendBits(bits, &p->position.x, 3);
            AppendBits(bits, &p->velocity.x, 3);
        }
        cv::StepFluid(f);
        EXPECT_NE(late->position.x, at.x) << "the next step moves it";
        AppendBits(bits, &late->position.x, 3);
        if (first.empty())
            first = bits;
        else
            EXPECT_TRUE(bits == first);
    }
    num_threads = saved_threads;
    inct = saved_inct;
    tbuzz = saved_tbuzz;
}

// A step carries its cell order from the first pass to the force pass, clears
// the forces on the force pass's own walk of the records and the chains on the
// integration's: the same bits as a step that carries nothing.
TEST_P(WorkerCount, WorkCarriedFromPassToPassChangesNoBit) {
    for (int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        const Outcome carried = Simulate(GetParam(), workers, 20, Order::Shuffled, 2.0f, 9, true);
        const Outcome plain = Simulate(GetParam(), workers, 20, Order::Shuffled, 2.0f, 9, false);
        EXPECT_EQ(carried.tbuzz, plain.tbuzz);
        ASSERT_EQ(carried.bits.size(), plain.bits.size());
        EXPECT_TRUE(carried.bits == plain.bits);
    }
}

TEST_P(WorkerCount, PairForcesKeepTheMomentumOfTheBlock) {
    const Outcome run = Simulate(GetParam(), 3, 50);
    ASSERT_GT(run.momentum_scale, 0.0);
    const Vector change = run.momentum - run.momentum0;
    EXPECT_LT(change.Modulo(), 1e-4 * run.momentum_scale);
}

INSTANTIATE_TEST_SUITE_P(Types, WorkerCount,
                         ::testing::Values(LIQUID, GAS, VISCOUS, VISCOUS_2, LIQUID2, ELASTICS),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param)); });

}  // namespace
