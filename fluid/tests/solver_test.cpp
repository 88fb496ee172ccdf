// Solver passes: pressure laws, densities, pair forces worked by hand, the
// stability limit, integration, daemons around the passes and the step limit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "fluid/fluid_driver.h"
#include "fluid/sim_globals.h"
#include "fluid/solver.h"
#include "fluid_test_util.h"
#include "scene/creador.h"
#include "scene/daemon.h"
#include "scene/simulation_options.h"

namespace {

using fluid_test::FindAllNeighbours;
using fluid_test::PrepareGrid;

// The globals the passes read, put back after every test.
class SolverTest : public ::testing::Test {
protected:
    // These are the globals a test here may set freely. inct_limit and inct_force are not among
    // them, so a test that reads either must first set it or run the call that works it out.
    void SetUp() override {
        saved_threads_ = num_threads;
        saved_inct_ = inct;
        saved_tbuzz_ = tbuzz;
        saved_inct_max_ = inct_max;
        saved_compress_ = sim_options.compress_param;
    }
    void TearDown() override {
        num_threads = saved_threads_;
        inct = saved_inct_;
        tbuzz = saved_tbuzz_;
        inct_max = saved_inct_max_;
        sim_options.compress_param = saved_compress_;
        // Runs after each test, failed or not. An emitter made with new and attached to the list,
        // as in the emission period test, is left to this call; if it stayed listed, its period
        // could still bound the step in a later test.
        DeleteNodos(NT_ALL);
    }

private:
    int saved_threads_ = 1;
    float saved_inct_ = 0, saved_tbuzz_ = 0, saved_inct_max_ = 0, saved_compress_ = 0;
};

// Density, pressure and forces of a fluid on one partition.
void FirstAndSecondPass(Fluido& f) {
    // The order matters: the neighbour search needs the grid, and the force worker reads the
    // density and pressure the first worker wrote. The workers are called directly, without the
    // join of FluidSecondPass, so the step bound is to be read from force_bounds[0] and not from
    // inct_force.
    PrepareGrid(f, 1);
    FluidWorkItem item{&f, 0};
    FluidPassWorker1(&item);
    FluidPassWorker2(&item);
}

// ---------------------------------------------------------------------------
// Pressure laws

TEST_F(SolverTest, PressureLawPerTypeAtAndAroundRestDensityAndClamps) {
    struct Case {
        FluidType type;
        float rho, T, expected, tolerance;
    };
    // Worked rows: LIQUID at 5000 gives 0.01 x 25^7, about 6.1e7, which is over the clamp of 1e7,
    // and its tolerance of 0 demands that exact value. LIQUID2 at 1100 gives (1.1^7 - 1) x 1000 -
    // 100, about 848.7. GAS at T = 0 loses its whole thermal term and keeps -100.
    const Case cases[] = {
        {LIQUID, 1000, 300, 681.24f, 1e-3f},        // 0.01 (5^7 - 1) - 100
        {LIQUID, 200, 300, -100, 1e-4f},            // 5 rho / rho0 = 1
        {LIQUID, 1500, 300, 13248.378671875f, 0.01f},  // 0.01 (7.5^7 - 1) - 100, below the clamp
        {LIQUID, 5000, 300, 1.0e7f, 0},             // clamped exactly
        {GAS, 1000, 300, 350, 1e-3f},
        {GAS, 1000, 0, -100, 1e-4f},
        {VISCOUS, 1000, 300, -100, 1e-4f},
        {VISCOUS, 1010, 300, 0, 1e-3f},
        {VISCOUS, 990, 300, -200, 1e-3f},
        {VISCOUS_2, 1010, 300, -99.99f, 1e-4f},
        {VISCOUS_2, 990, 300, -101, 1e-4f},
        {VISCOUS_2, 1000, 300, -100, 1e-4f},
        {LIQUID2, 1000, 300, -100, 1e-4f},
        {LIQUID2, 900, 300, -100, 1e-4f},           // clamped at 0 before pE
        {LIQUID2, 1100, 300, (1.9487171f - 1) * 1000 - 100, 1e-2f},
        {DUMBO, 1000, 300, 0, 0},
        {ELASTICS, 1000, 300, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " rho " << c.rho << " T " << c.T);
        Fluido f(nullptr);
        f.type = c.type;
        EXPECT_NEAR(cv::PressureLaw(f, c.rho, c.T), c.expected, c.tolerance);
    }
}

TEST_F(SolverTest, PressurePassWritesTheLawAndSkipsTypesWithoutOne) {
    for (FluidType t : {LIQUID, GAS, DUMBO, ELASTICS}) {
        SCOPED_TRACE(t);
        Fluido f(nullptr);
        f.type = t;
        Particula* p = f.CreaParticula(Vector(), Vector());
        // A marker no law here would produce by chance: if it survives, the pressure pass left the
        // field alone.
        p->pressure = 12345;
        PrepareGrid(f, 1);
        // Neighbours first, then densities, then pressures: each step reads what the one before it
        // stored in the particle.
        FindAllNeighbours(f, 1);
        f.CalculaDensidad(0);
        f.CalculaPresion(0);
        if (t == DUMBO || t == ELASTICS) {
            EXPECT_EQ(p->pressure, 12345);
            EXPECT_EQ(p->density, 1000) << "density stays the fluid's";
        } else {
            EXPECT_EQ(p->pressure, cv::PressureLaw(f, p->density, p->temperature));
        }
    }
}

TEST_F(SolverTest, PointPressureDiffersFromTheParticleLaw) {
    struct Case {
        FluidType type;
        float rho, expected;
    };
    // The LIQUID row is 25^7 written as 5^10 x 5^4, about 6.1e7 after the factor 0.01, so the
    // clamp of the particle law would show at once. For VISCOUS, 0.01 x 10 - 100 = -99.9, where
    // the particle law gives 0 at the same density.
    const Case cases[] = {
        {GAS, 1000, 900},            // rho - pE, no temperature
        {LIQUID, 5000, 0.01f * (9765625.0f * 625.0f - 1) - 100},  // no clamp
        {VISCOUS, 1010, 0.1f - 100},  // no factor 1000
        {VISCOUS_2, 1010, 100 - 100}, // kI delta^4
        {VISCOUS_2, 990, -101},
        {LIQUID2, 1100, 0},
        {DUMBO, 1000, 0},
        {ELASTICS, 1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Fluido f(nullptr);
        f.type = c.type;
        // Checked before the first particle is made, because the result depends on the fluid
        // having any; the same call after CreaParticula must give the law.
        EXPECT_EQ(f.CalculaPresionPoint(c.rho), 0.0f) << "an empty fluid gives 0";
        f.CreaParticula(Vector(), Vector());
        // The relative part covers the large LIQUID value, and the absolute part leaves some
        // margin for the rows whose expected value is 0.
        EXPECT_NEAR(f.CalculaPresionPoint(c.rho), c.expected, std::fabs(c.expected) * 1e-6f + 1e-4f);
    }
}

// ---------------------------------------------------------------------------
// Densities and pair forces, against the formulas worked out in double

TEST_F(SolverTest, LoneParticleHasTheSelfDensity) {
    Fluido f(nullptr);
    f.particle_mass = 1;
    Particula* p = f.CreaParticula(Vector(1, 2, 3), Vector(0.5f, 0, 0));
    FirstAndSecondPass(f);
    // The particle's own term alone: at distance 0 the kernel is K x 2^3, and with h = 0.1, K = 15
    // / (pi x 0.4^3) = 74.604, so 8 K = 596.83.
    EXPECT_NEAR(p->density, 596.83f, 0.01f);
    EXPECT_EQ(p->pressure, cv::PressureLaw(f, p->density, p->temperature));
    EXPECT_EQ(p->acceleration, Vector());
    EXPECT_EQ(p->heat_rate, 0.0f);
}

// One pair on the x axis. The separation must be above 0, since the worked terms divide by it, and
// below 2h = 0.2, where the kernel ends. The expected viscosity is stated by hand for each case
// and not derived from the other fields, so that it checks the rule for approaching pairs.
struct PairCase {
    const char* what;
    float separation;  // along x, particle b at the origin
    float closing;     // speed of a towards b (negative: apart)
    bool full_viscosity;
    bool expect_viscosity;
};

class PairForces : public SolverTest, public ::testing::WithParamInterface<PairCase> {};

TEST_P(PairForces, MatchTheHandWorkedTerms) {
    const PairCase c = GetParam();
    Fluido f(nullptr);
    f.particle_mass = 1;
    f.full_viscosity = c.full_viscosity;
    sim_options.compress_param = 100;
    Particula* b = f.CreaParticula(Vector(0, 0, 0), Vector());
    Particula* a = f.CreaParticula(Vector(c.separation, 0, 0), Vector(-c.closing, 0, 0));
    FirstAndSecondPass(f);

    // The kernel is K (2 - r/h)^3 and G q^2 its slope in r; w divides that by r so that
    // multiplying by the offset gives a vector. For r = 0.12: q = 0.8, rho = 8.512 K = 635.03 and
    // p is about -67.5. The pressure is negative, so its term pulls the two together.
    const double h = 0.1, K = 15.0 / (M_PI * std::pow(4 * h, 3)), G = -3 * K / h;
    const double r = c.separation, q = 2 - r / h;
    const double rho = 8 * K + K * q * q * q;
    const double p = 0.01 * (std::pow(5 * rho / 1000, 7) - 1) - 100;
    const double w = G * q * q / r;
    const double u = -(2 * p / (rho * rho)) * w;
    // Negative while the pair closes in: 0.12 apart at closing speed 1 gives -0.12. As w is
    // negative too, the viscous term then comes out positive and pushes a away from b, against the
    // motion.
    const double dot = r * -c.closing;  // d . dv with d = x_a - x_b
    const double visc = c.expect_viscosity ? 3.0 * dot * w / (h * (r * r / (h * h) + 0.01) * rho) : 0.0;
    const double ax = (u + visc) * r;

    // The reference is worked out in double and the solver stores floats, so the tolerances are
    // relative; they widen from density to pressure to acceleration as rounding builds up through
    // the powers.
    EXPECT_NEAR(a->density, rho, rho * 1e-6);
    EXPECT_NEAR(b->density, rho, rho * 1e-6);
    EXPECT_NEAR(a->pressure, p, std::fabs(p) * 1e-5);
    EXPECT_NEAR(a->acceleration.x, ax, std::fabs(ax) * 1e-4);
    EXPECT_NEAR(b->acceleration.x, -ax, std::fabs(ax) * 1e-4) << "equal and opposite";
    EXPECT_EQ(a->acceleration.y, 0.0f);
    EXPECT_EQ(a->acceleration.z, 0.0f);

    // The viscosity of the pair bounds the step only where it acts.
    float limit = FLT_MAX;
    // For the first case |dot| is 0.12, so the bound is 0.1 / (100 x 0.12), about 0.00833. A pair
    // at rest or without viscosity must leave the partition's bound at FLT_MAX, which is no limit
    // at all.
    if (c.expect_viscosity && dot != 0) limit = static_cast<float>(0.1 / (100 * std::fabs(dot)));
    EXPECT_NEAR(f.force_bounds[0].value, limit, limit * 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Pairs, PairForces,
                         ::testing::Values(PairCase{"approaching", 0.12f, 1.0f, false, true},
                                           PairCase{"separating", 0.12f, -1.0f, false, false},
                                           PairCase{"separating, full viscosity", 0.12f, -1.0f, true, true},
                                           PairCase{"approaching, full viscosity", 0.05f, 2.0f, true, true},
                                           PairCase{"at rest", 0.15f, 0.0f, false, false}),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, and the names must differ within the suite.
                             // "separating, full viscosity" becomes "separating__full_viscosity".
                             // The cast keeps isalnum defined for a negative char.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// A particle moved between its fluid's first pass and the force pass (as
// another fluid's pass may move it) is pushed from where it stands then:
// the pair distances the first pass kept are not taken for it.
TEST_F(SolverTest, ForcePassMeasuresAParticleMovedSinceTheFirstPass) {
    num_threads = 1;
    inct = 0;
    tbuzz = 0;
    sim_options.compress_param = 100;
    Fluido f(nullptr), other(nullptr);
    f.particle_mass = 1;
    f.full_viscosity = false;
    f.CreaParticula(Vector(0, 0, 0), Vector());
    Particula* a = f.CreaParticula(Vector(0.12f, 0, 0), Vector());
    // Sets inct_limit, which is copied into inct before the force pass below, in the order a whole
    // step takes.
    SetStepLimit();
    cv::FluidFirstPass(f);
    // Density and pressure are kept from the separation of 0.12, because the force pass does not
    // work them out again; only the distance in the expected force is the new one.
    const double rho = a->density, p = a->pressure;
    // The move takes q from 0.8 to 1. The force goes with q^2, so one still using the old distance
    // would be 0.64 of the expected value, far outside the tolerance.
    a->position.x = 0.1f;
    cv::FluidFirstPass(other);  // the records of f may have changed since its own
    inct = inct_limit;
    cv::FluidSecondPass(f);

    const double r = 0.1f, q = 2 - r / f.h;
    const double w = f.G * q * q / r;
    const double ax = -(2 * p / (rho * rho)) * w * r;  // at rest: no viscosity
    EXPECT_NEAR(a->acceleration.x, ax, std::fabs(ax) * 1e-4);
}

TEST_F(SolverTest, ViscosityStepBoundIsTheSmallestOfAllPartitionsAfterTheJoin) {
    for (int workers : {1, 3, 7}) {
        SCOPED_TRACE(workers);
        num_threads = workers;
        sim_options.compress_param = 100;
        Fluido f(nullptr);
        f.full_viscosity = false;
        // Two approaching pairs far apart, so that they land in different cells.
        f.CreaParticula(Vector(0, 0, 0), Vector(1, 0, 0));
        f.CreaParticula(Vector(0.1f, 0, 0), Vector(-1, 0, 0));     // d . dv = -0.2
        f.CreaParticula(Vector(2, 2, 2), Vector(2, 0, 0));
        f.CreaParticula(Vector(2.1f, 2, 2), Vector(-2, 0, 0));     // d . dv = -0.4
        // The grid is split into as many partitions as there are workers, so each worker has its
        // own share and its own bound to be joined afterwards.
        PrepareGrid(f, workers);
        cv::RunFluidWorkers(f, FluidPassWorker1, workers);
        cv::FluidSecondPass(f);
        // The second pair decides: 0.1 / (100 x 0.4) = 0.0025, against 0.005 for the first. A join
        // that kept just one partition's bound could report the larger value.
        EXPECT_NEAR(inct_force, 0.1f / (100 * 0.4f), 1e-7f);
    }
}

// The bound is the least 0.1 / (compress |d . dv|) over the approaching
// pairs, to the bit, for a positive compression (where the largest |d . dv|
// gives it) and for a negative one (where every pair's quotient counts).
TEST_F(SolverTest, ViscosityStepBoundIsTheLeastPairQuotientToTheBit) {
    // Along x, 0.06 apart: pairs up to three places apart are within reach.
    const float speeds[] = {0.7f, -0.3f, 1.9f, 0.1f, -1.3f, 0.45f, -0.05f};
    constexpr int n = static_cast<int>(std::size(speeds));
    // The approaching pairs in reach have |d . dv| from 0.027 to 0.384. With 100 the largest gives
    // the least quotient, about 0.0026. With 0.37 it gives about 0.70, so the starting cap of 1 /
    // FPS stays lower. With -3 the quotients are negative and the smallest |d . dv| gives the
    // least, about -1.23.
    for (float compress : {100.0f, 0.37f, -3.0f}) {
        SCOPED_TRACE(compress);
        sim_options.compress_param = compress;
        Fluido f(nullptr);
        f.full_viscosity = false;
        for (int i = 0; i < n; ++i) f.CreaParticula(Vector(0.06f * static_cast<float>(i), 0, 0), Vector(speeds[i], 0, 0));
        PrepareGrid(f, 1);
        // Guards the loop below: with a reach of 0.2, particles three places apart (0.18) interact
        // and those four apart (0.24) do not. Another h would make the i + 3 wrong.
        ASSERT_FLOAT_EQ(2 * f.h, 0.2f);
        cv::RunFluidWorkers(f, FluidPassWorker1, 1);
        cv::FluidSecondPass(f);
        float expected = 1.0f / static_cast<float>(FPS);
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j <= i + 3 && j < n; ++j) {
                // The two positions are rounded separately and then subtracted, as they are stored
                // in the particles. Shortening this to 0.06f * (i - j) could change the last bit,
                // and the comparison below is exact.
                const float dot = (0.06f * static_cast<float>(i) - 0.06f * static_cast<float>(j)) * (speeds[i] - speeds[j]);
                if (dot < 0.0f) expected = std::min(expected, 0.1f / (compress * std::fabs(dot)));
            }
        EXPECT_EQ(inct_force, expected);
    }
}

TEST_F(SolverTest, CoincidentParticlesExertNoForce) {
    Fluido f(nullptr);
    f.type = GAS;
    Particula* a = f.CreaParticula(Vector(0.3f, 0.3f, 0.3f), Vector(1, 0, 0));
    Particula* b = f.CreaParticula(Vector(0.3f, 0.3f, 0.3f), Vector(-1, 0, 0));
    b->temperature = 500;
    FirstAndSecondPass(f);
    // The pair is still counted as neighbours, so it does reach the force pass. There the distance
    // of 0 would divide by zero, which is why the zero results and the NaN check matter; the
    // different temperatures put the heat term to the same trial.
    EXPECT_EQ(a->nc, 1);
    EXPECT_EQ(a->acceleration, Vector());
    EXPECT_EQ(b->acceleration, Vector());
    EXPECT_EQ(a->heat_rate, 0.0f);
    EXPECT_FALSE(std::isnan(a->density));
}

TEST_F(SolverTest, GasExchangesHeatFromHotToCold) {
    Fluido f(nullptr);
    f.type = GAS;
    Particula* cold = f.CreaParticula(Vector(0, 0, 0), Vector());
    Particula* hot = f.CreaParticula(Vector(0.1f, 0, 0), Vector());
    hot->temperature = 400;
    FirstAndSecondPass(f);
    // At rest only the conduction term Q acts, scaled by 0.5 / c.
    const double h = 0.1, K = 15.0 / (M_PI * std::pow(4 * h, 3)), G = -3 * K / h, r = 0.1, q = 1;
    // At r = h the kernel argument q is 1. For the cold particle the difference 300 - 400 and w
    // are both negative, so with the leading minus Q is negative; the hot one gets the same amount
    // with the opposite sign.
    const double w = G * q * q / r;
    const double m = 1, rho_c = cold->density, rho_h = hot->density;
    const double Q = -(0.8 * m / (rho_c * rho_h)) * (300.0 - 400.0) * 750 * r * r * w / (0.01 * h * h + r * r);
    const double rate = Q * 0.5 / 750;
    EXPECT_NEAR(cold->heat_rate, rate, std::fabs(rate) * 1e-4);
    EXPECT_NEAR(hot->heat_rate, -rate, std::fabs(rate) * 1e-4);
    // Integration subtracts inct x heat_rate, so a negative rate raises the temperature.
    EXPECT_LT(cold->heat_rate, 0.0f) << "T - inct x rate warms the cold one";
}

TEST_F(SolverTest, ForcePassWithoutItsGridBitZeroesEveryAccelerationOnce) {
    Fluido f(nullptr);
    for (int i = 0; i < 5; ++i) f.CreaParticula(Vector(0.05f * i, 0, 0), Vector())->acceleration = Vector(1, 2, 3);
    PrepareGrid(f, 3);
    // Changed after the grid is built, so the partitions exist but the force pass finds its need
    // not set. The partitions then run from last to first, which shows that the clearing does not
    // rely on partition 0 going first.
    f.voxel_needs = 1;
    for (int k = 2; k >= 0; --k) f.CalculaFuerzas(k);
    for (Particula* p = f.First(); p; p = p->next) EXPECT_EQ(p->acceleration, Vector());
}

// ---------------------------------------------------------------------------
// Stability limit and integration

TEST_F(SolverTest, LimitIncPerType) {
    struct Case {
        FluidType type;
        float force_bound, expected;
    };
    const Case cases[] = {
        {DUMBO, 1.0f, 0.01f},
        {LIQUID, 1.0f, 0.001f},
        {ELASTICS, 1.0f, 0.001f},
        {GAS, 0.0005f, 0.0005f},  // the viscosity bound is lower still
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Fluido f(nullptr);
        f.type = c.type;
        // The speed is 10, the length of (6, 8, 0). The box and h must be worked out after the
        // particle is made and before LimitInct.
        f.CreaParticula(Vector(), Vector(6, 8, 0));
        f.CalculaAche();
        f.CalculaPartiBBox();
        // The starting step is larger than every expected value, so a pass means that LimitInct
        // lowered it. A force bound of 1 stays out of the way; in the GAS row it is the smallest
        // and must win.
        inct = 1.0f / 30;
        inct_force = c.force_bound;
        f.LimitInct();
        EXPECT_NEAR(inct, c.expected, c.expected * 1e-6f);
    }
}

class TestEmitter : public Creador {
public:
    // The longest step the emitter allows; SetStepLimit takes it into account for emitters in the
    // node list.
    float DameTiempoMaximo() override { return period; }
    void Affect() override { ++affects; }
    float period = 0;
    int affects = 0;
};

// PreAffect marks the first particle of the list, so the fluid must not be empty when it runs.
// Affect adds to the force instead of setting it, which lets a test tell a cleared force from a
// kept one.
class TestDaemon : public Daemon {
public:
    int GetLinkTypes() override { return NT_EMITTER; }
    void PreAffect(Fluido* f) override {
        ++pre;
        f->First()->flags |= PF_REMOVE;
    }
    void Affect(Fluido* f) override {
        for (Particula* p = f->First(); p; p = p->next) p->force = p->force + Vector(0, -1, 0);
    }
    int pre = 0;
};

TEST_F(SolverTest, LimitIncSkipsEmittersThatDoNotLimitOrAreDisabled) {
    TestEmitter e;
    Fluido& f = *e.fluid;
    f.CreaParticula(Vector(), Vector(10, 0, 0));
    f.CalculaAche();
    f.CalculaPartiBBox();
    inct_force = 1.0f;
    // Set once for the three calls: the first two must leave it untouched, so the third still
    // starts from 1/30 and its drop to 0.001 comes from the emitter's fluid alone.
    inct = 1.0f / 30;
    e.flags = CAP_NO_STEP_LIMIT;
    f.LimitInct();
    EXPECT_EQ(inct, 1.0f / 30);
    e.flags = 0;
    e.enabled = false;
    f.LimitInct();
    EXPECT_EQ(inct, 1.0f / 30);
    e.enabled = true;
    f.LimitInct();
    EXPECT_NEAR(inct, 0.001f, 1e-9f);
}

TEST_F(SolverTest, IntegrationMovesByOldVelocityPlusForceAndSparesFrozenOnes) {
    for (FluidType t : {LIQUID, DUMBO}) {
        SCOPED_TRACE(t);
        Fluido f(nullptr);
        f.type = t;
        Particula* p = f.CreaParticula(Vector(0, 0, 0), Vector(1, 0, 0));
        Particula* frozen = f.CreaParticula(Vector(0.5f, 0, 0), Vector(1, 0, 0));
        frozen->flags = PF_FROZEN;
        PrepareGrid(f, 1);
        for (Particula* q : {p, frozen}) {
            q->force = Vector(0, 2, 0);
            q->acceleration = Vector(0, 0, 10);
        }
        inct = 0.5f;
        f.IntegraParticulas(0);
        // Position: (1, 0, 0) + (0, 2, 0) over 0.5 gives (0.5, 1, 0). Velocity gains 10 x 0.5 = 5
        // along z. Had the new velocity moved the particle, z would be 2.5; had the force entered
        // the velocity, y would not be 0.
        EXPECT_EQ(p->position, Vector(0.5f, 1.0f, 0));
        EXPECT_EQ(p->velocity, Vector(1, 0, 5));
        EXPECT_EQ(p->age, 0.5f);
        EXPECT_EQ(p->isolation, 0.5f);
        EXPECT_EQ(frozen->position, Vector(0.5f, 0, 0));
        EXPECT_EQ(frozen->velocity, Vector(1, 0, 0));
        EXPECT_EQ(frozen->age, 0.0f);
    }
}

TEST_F(SolverTest, GasTemperatureFollowsHeatRateDownToZeroFrozenOrNot) {
    Fluido f(nullptr);
    f.type = GAS;
    Particula* warm = f.CreaParticula(Vector(0, 0, 0), Vector());
    Particula* frozen = f.CreaParticula(Vector(0.5f, 0, 0), Vector());
    Particula* cooling = f.CreaParticula(Vector(0.9f, 0, 0), Vector());
    frozen->flags = PF_FROZEN;
    PrepareGrid(f, 1);
    // From 300 degrees over a step of 0.5: 300 + 50 = 350, 300 - 50 = 250, and 300 - 500 = -200,
    // which is held at 0. The frozen flag stops motion but not the exchange of heat.
    warm->heat_rate = -100;
    frozen->heat_rate = 100;
    cooling->heat_rate = 1000;
    inct = 0.5f;
    f.IntegraParticulas(0);
    EXPECT_EQ(warm->temperature, 350.0f);
    EXPECT_EQ(frozen->temperature, 250.0f);
    EXPECT_EQ(cooling->temperature, 0.0f);
}

TEST_F(SolverTest, OwnIntegrationRunsOncePerStepWhateverTheWorkers) {
    class Integrating : public Creador {
    public:
        void Integra() override { ++calls; }
        int calls = 0;
    } e;
    e.flags = CAP_OWN_INTEGRATION;
    Particula* p = e.fluid->CreaParticula(Vector(), Vector(1, 0, 0));
    num_threads = 4;
    // Four partitions go with the four threads, so a hook called once per partition would count 4.
    PrepareGrid(*e.fluid, 4);
    inct = 0.1f;
    cv::FluidThirdPass(*e.fluid);
    EXPECT_EQ(e.calls, 1);
    // With velocity 1 and a step of 0.1 the built-in integration would have moved it to x = 0.1.
    EXPECT_EQ(p->position, Vector()) << "the built-in integration is replaced";
}

// ---------------------------------------------------------------------------
// Daemons and the step limit

TEST_F(SolverTest, DaemonsPrePassRemovesMarkedParticlesAndActionFollowsForceReset) {
    TestEmitter e;
    TestDaemon on, off;
    off.enabled = false;
    ASSERT_GE(e.AddRefNode(&on), 0);
    ASSERT_GE(e.AddRefNode(&off), 0);
    Fluido& f = *e.fluid;
    f.CreaParticula(Vector(), Vector());
    Particula* last = f.CreaParticula(Vector(1, 0, 0), Vector());
    f.PreApplyDaemons();
    EXPECT_EQ(on.pre, 1);
    EXPECT_EQ(off.pre, 0);
    ASSERT_EQ(f.count, 1) << "the particle the daemon marked is gone";
    // New particles go to the head of the list, so the one marked through First() was the last one
    // made. The pointer is compared only and never followed.
    EXPECT_NE(f.First(), last);

    Particula* p = f.First();
    // A stray force along x: without the clearing, the result would be (5, -1, 0). With
    // CAP_KEEP_FORCES the second action adds to the first and gives -2.
    p->force = Vector(5, 0, 0);
    f.ApplyDaemons();
    EXPECT_EQ(p->force, Vector(0, -1, 0)) << "forces cleared, then one daemon acted";
    e.flags = CAP_KEEP_FORCES;
    f.ApplyDaemons();
    EXPECT_EQ(p->force, Vector(0, -2, 0));
}

TEST_F(SolverTest, HeadlessStepCallsEmitterAndDaemonsInTheOrderOfTheStep) {
    // Static because the member functions of a local class cannot use the automatic variables
    // around it. It therefore outlives the test and is cleared first, in case the test is run
    // again in the same process.
    static std::string log;
    log.clear();
    class Emitter : public Creador {
    public:
        void Crea() override {
            log += "emit ";
            // Emits once, so the fluid holds a single particle however many times Crea is called.
            if (fluid->count == 0) fluid->CreaParticula(Vector(), Vector());
        }
        void Affect() override { log += "own "; }
    } e;
    class Pull : public Daemon {
    public:
        int GetLinkTypes() override { return NT_EMITTER; }
        void PreAffect(Fluido*) override { log += "pre "; }
        void Affect(Fluido* f) override {
            log += "act ";
            for (Particula* p = f->First(); p; p = p->next) p->force = p->force + Vector(0, -1, 0);
        }
    } d;
    ASSERT_GE(e.AddRefNode(&d), 0);
    e.fluid->type = DUMBO;
    // A clock at 0 marks the start of a run, for which SetStepLimit gives the short first step of
    // 0.0001.
    tbuzz = 0;
    cv::StepFluid(*e.fluid);
    EXPECT_EQ(log, "emit pre act own ");
    ASSERT_EQ(e.fluid->count, 1);
    const Particula* p = e.fluid->First();
    EXPECT_EQ(inct, 0.0001f) << "the first step of a run";
    // The particle starts at rest at the origin, so its whole move is the daemon's (0, -1, 0)
    // times the step. This also shows that the daemon acted before the integration.
    EXPECT_EQ(p->position, Vector(0, -inct, 0)) << "moved by the daemon's force over the step";
    EXPECT_EQ(tbuzz, inct);
    EXPECT_EQ(e.fluid->period_accum, inct);
}

TEST_F(SolverTest, StepLimitFollowsEmissionPeriodsOfEmittersThatStillEmit) {
    // SetStepLimit finds emitters through the node list, so this one has to be attached, unlike
    // the emitters on the stack. It is not deleted here; TearDown empties the list.
    auto* e = new TestEmitter;
    e->AttachToList();
    e->period = 0.01f;
    inct_max = 1.0f / 30;
    tbuzz = 0;
    SetStepLimit();
    EXPECT_EQ(inct_limit, 0.0001f) << "before the first step";
    tbuzz = 1;
    SetStepLimit();
    EXPECT_EQ(inct_limit, 0.01f);
    // One particle with a maximum of one: the emitter can make no more, so its period of 0.01
    // drops out and inct_max is the limit again.
    e->fluid->max_particles = 1;
    e->fluid->CreaParticula(Vector(), Vector());
    SetStepLimit();
    EXPECT_EQ(inct_limit, 1.0f / 30) << "a full fluid does not limit";
}

// A linked emitter's particles are neighbours in this fluid's forces. When
// that emitter drops some of them after this fluid's first pass (its own
// removal point comes later in the step, or it reloads its particles), the
// records must stay readable until the step ends.
TEST_F(SolverTest, ParticlesALinkedFluidDropsBetweenThePassesStayReadableUntilTheStepEnds) {
    num_threads = 1;
    // Builds the same scene from scratch on each call and returns the acceleration of one
    // particle, so the run with the drop can be compared exactly with the run without it.
    auto forces = [](bool drop) {
        TestEmitter a, b;
        EXPECT_GE(a.AddRefNode(&b), 0);
        Fluido& own = *a.fluid;
        Fluido& linked = *b.fluid;
        Particula* p = own.CreaParticula(Vector(0.3f, 0.3f, 0.3f), Vector());
        own.CreaParticula(Vector(0.4f, 0.3f, 0.3f), Vector());
        Particula* guest = linked.CreaParticula(Vector(0.35f, 0.36f, 0.3f), Vector(1, 0, 0));
        linked.CreaParticula(Vector(0.9f, 0.9f, 0.9f), Vector());
        // The linked fluid never takes a first pass of its own here, so its h and box are worked
        // out by hand before the other fluid's pass looks for neighbours in it.
        linked.CalculaAche();
        linked.CalculaPartiBBox();
        cv::FluidFirstPass(own);
        // One neighbour is its own, 0.1 away, and the other is the guest, about 0.078 away. The
        // linked particle at 0.9 is out of reach.
        EXPECT_EQ(p->nc, 2) << "the guest is a neighbour";
        if (drop) {
            guest->flags |= PF_REMOVE;
            linked.PreApplyDaemons();
            EXPECT_EQ(linked.count, 1);
            // New particles must not take the dropped one's place meanwhile.
            for (int i = 0; i < 8; ++i) linked.CreaParticula(Vector(5, 5, 5), Vector(-9, 0, 0));
            // The second way of losing particles, all at once. The new ones lie far out of reach
            // and move fast, so a reused record would change the force instead of passing
            // unnoticed.
            linked.RemoveALLParticles();
            for (int i = 0; i < 8; ++i) linked.CreaParticula(Vector(5, 5, 5), Vector(-9, 0, 0));
        }
        inct = 0.001f;
        cv::FluidSecondPass(own);
        // Copied before the voxels are reset and the emitters go out of scope, since the particle
        // belongs to the fluid of one of them.
        const Vector result = p->acceleration;
        own.ResetVoxels();
        linked.ResetVoxels();
        return result;
    };
    const Vector kept = forces(false);
    // Without this, two zero accelerations would satisfy the comparison below and prove nothing
    // about the guest.
    EXPECT_NE(kept, Vector());
    EXPECT_EQ(forces(true), kept);
}

TEST_F(SolverTest, PointDensityCountsOwnParticlesAndPointsAwayFromThem) {
    Fluido f(nullptr);
    f.particle_mass = 1;
    f.CreaParticula(Vector(0.5f, 0.5f, 0.5f), Vector());
    f.CreaParticula(Vector(0.5f, 0.6f, 0.5f), Vector());
    PrepareGrid(f, 1);
    Vector away(9, 9, 9);
    const float rho = f.CalculaDensidadXYZ(Vector(0.5f, 0.45f, 0.5f), away);
    const double h = 0.1, K = 15.0 / (M_PI * std::pow(4 * h, 3));
    // The point lies 0.05 and 0.15 from the two particles, so q is 1.5 and 0.5 and the sum is 3.5
    // K, about 261.1. Both particles are above it in y, so the unit vector away from them is (0,
    // -1, 0).
    const double expected = K * std::pow(2 - 0.5, 3) + K * std::pow(2 - 1.5, 3);
    EXPECT_NEAR(rho, expected, expected * 1e-5);
    EXPECT_NEAR(away.y, -1.0f, 1e-6f);
    EXPECT_EQ(f.CalculaVelXYZ(Vector()), 0.0f);
    f.type = DUMBO;
    // Filled again with a value that is no unit vector, so that any write to it by the call below
    // would show.
    away = Vector(9, 9, 9);
    EXPECT_EQ(f.CalculaDensidadXYZ(Vector(0.5f, 0.5f, 0.5f), away), 0.0f);
    EXPECT_EQ(away, Vector(9, 9, 9)) << "untouched for type 5";
}

}  // namespace
