// Springs of elastic fluids: creation at birth, the spring law with yielding,
// breaking and compression, and no spring outliving either of its particles.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "fluid/fluid_driver.h"
#include "fluid/muelle.h"
#include "fluid/solver.h"
#include "scene/simulation_options.h"
#include "fluid_test_util.h"

namespace {

using fluid_test::FindAllNeighbours;
using fluid_test::PrepareGrid;

int CountSprings(const Particula& p) {
    int n = 0;
    for (const Muelle* m = cv::FirstSpring(p); m; m = m->next) ++n;
    return n;
}

// An elastic fluid with two particles on the x axis joined by one spring of
// the given rest length from a to b.
struct Pair {
    Fluido f{nullptr};
    Particula* a;
    Particula* b;

    Pair(float length, float rest, float elastic_limit = 0, float break_limit = 0) {
        f.type = ELASTICS;
        f.particle_mass = 1;
        f.elastic.elastic_limit = elastic_limit;
        f.elastic.break_limit = break_limit;
        a = f.CreaParticula(Vector(0, 0, 0), Vector());
        b = f.CreaParticula(Vector(length, 0, 0), Vector());
        EXPECT_TRUE(cv::AttachSpring(*a, b, rest, 0));
    }
    Muelle* spring() const { return cv::FirstSpring(*a); }
};

TEST(Springs, NewbornNeighboursAreJoinedOnceWithTheirDistance) {
    Fluido f(nullptr);
    f.type = ELASTICS;
    Particula* first = f.CreaParticula(Vector(0.3f, 0.3f, 0.3f), Vector());
    Particula* second = f.CreaParticula(Vector(0.4f, 0.3f, 0.3f), Vector());
    Particula* alone = f.CreaParticula(Vector(2, 2, 2), Vector());
    PrepareGrid(f, 2);
    FindAllNeighbours(f, 2);
    CreaMuelles(&f);
    // The list runs newest first, so the second particle is handled first.
    ASSERT_EQ(CountSprings(*second), 1);
    EXPECT_EQ(CountSprings(*first), 0);
    EXPECT_EQ(CountSprings(*alone), 0) << "no neighbours, no springs";
    ASSERT_GE(cv::SpringChannel(f), 0);
    EXPECT_EQ(f.channels[cv::SpringChannel(f)].size, 4) << "the list head's block";
    const Muelle* m = cv::FirstSpring(*second);
    EXPECT_EQ(m->partner, first);
    EXPECT_NEAR(m->rest_length, 0.1f, 1e-6f);
    EXPECT_EQ(m->plastic_offset, 0.0f);

    // Once aged, particles get no more springs; a frozen one never ages but
    // must not be joined twice either.
    second->flags = PF_FROZEN;
    first->age = 0.1f;
    CreaMuelles(&f);
    EXPECT_EQ(CountSprings(*second), 1);
    EXPECT_EQ(CountSprings(*first), 0);
}

TEST(Springs, OtherTypesGetNoSprings) {
    Fluido f(nullptr);
    f.CreaParticula(Vector(0.3f, 0.3f, 0.3f), Vector());
    f.CreaParticula(Vector(0.4f, 0.3f, 0.3f), Vector());
    PrepareGrid(f, 1);
    FindAllNeighbours(f, 1);
    CreaMuelles(&f);
    EXPECT_EQ(cv::SpringChannel(f), -1);
}

TEST(Springs, LawStretchYieldCompressionAndRest) {
    struct Case {
        const char* what;
        float length, rest, elastic_limit;
        float accel_a_x;   // acceleration of a along x (b gets the opposite)
        float plastic;     // offset afterwards
    };
    const float k = 10000;
    const Case cases[] = {
        {"stretched, no limits", 0.11f, 0.1f, 0, 100, 0},
        {"stretched within the elastic limit", 0.104f, 0.1f, 105, k * 0.004f, 0},
        {"yields beyond the elastic limit", 0.11f, 0.1f, 105, k * 0.005f, 0.005f},
        {"compressed", 0.05f, 0.1f, 0, static_cast<float>(k * 0.1 * std::log(0.5)), 0},
        {"compressed less than 0.0001", 0.09995f, 0.1f, 0, 0, 0},
        {"at rest", 0.1f, 0.1f, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pair pair(c.length, c.rest, c.elastic_limit);
        ActualizaMuelles(&pair.f);
        EXPECT_NEAR(pair.a->acceleration.x, c.accel_a_x, std::fabs(c.accel_a_x) * 2e-3f + 1e-3f);
        EXPECT_EQ(pair.b->acceleration.x, -pair.a->acceleration.x);
        EXPECT_NEAR(pair.spring()->plastic_offset, c.plastic, 1e-6f);
    }
}

TEST(Springs, YieldedSpringRestsLongerNextStep) {
    Pair pair(0.11f, 0.1f, 105);
    ActualizaMuelles(&pair.f);
    pair.a->acceleration = pair.b->acceleration = Vector();
    ActualizaMuelles(&pair.f);
    // Effective rest 0.105, elastic length 0.11025: plain stretch of 0.005.
    EXPECT_NEAR(pair.a->acceleration.x, 50.0f, 0.1f);
    EXPECT_NEAR(pair.spring()->plastic_offset, 0.005f, 1e-6f) << "set, not accumulated";
}

TEST(Springs, DampingOpposesTheRelativeVelocity) {
    Pair pair(0.12f, 0.1f);
    pair.a->velocity = Vector(0, 1, 0);
    ActualizaMuelles(&pair.f);
    // Across the spring only -c dv acts: c = 20.
    EXPECT_NEAR(pair.a->acceleration.y, -20.0f, 1e-4f);
    EXPECT_NEAR(pair.b->acceleration.y, 20.0f, 1e-4f);
}

TEST(Springs, BreakAtTheBreakLengthOfTheRestLengthWhateverTheOffset) {
    struct Case {
        float length, plastic;
        bool breaks;
    };
    for (const Case& c : {Case{0.149f, 0, false}, Case{0.1501f, 0, true}, Case{0.1501f, 0.04f, true}}) {
        SCOPED_TRACE(c.length);
        Pair pair(c.length, 0.1f, 0, 150);
        pair.spring()->plastic_offset = c.plastic;
        // A reverse spring, as a file may hold: it goes too.
        ASSERT_TRUE(cv::AttachSpring(*pair.b, pair.a, 0.1f, 0));
        ActualizaMuelles(&pair.f);
        EXPECT_EQ(CountSprings(*pair.a), c.breaks ? 0 : 1);
        EXPECT_EQ(CountSprings(*pair.b), c.breaks ? 0 : 1);
    }
}

TEST(Springs, CoincidentEndsGiveNoNaN) {
    for (float rest : {0.0f, 0.1f}) {
        SCOPED_TRACE(rest);
        Pair pair(0, rest);
        pair.a->velocity = Vector(1, 0, 0);
        ActualizaMuelles(&pair.f);
        EXPECT_FALSE(std::isnan(pair.a->acceleration.x));
        EXPECT_FALSE(std::isnan(pair.b->acceleration.x));
        EXPECT_NEAR(pair.a->acceleration.x, rest == 0 ? 0.0f : -20.0f, 1e-4f) << "damping only";
    }
}

// Three particles of an elastic fluid on the x axis, without springs.
struct Trio {
    Fluido f{nullptr};
    Particula *a, *b, *c;
    Trio(float xb, float xc) {
        f.type = ELASTICS;
        a = f.CreaParticula(Vector(0, 0, 0), Vector());
        b = f.CreaParticula(Vector(xb, 0, 0), Vector());
        c = f.CreaParticula(Vector(xc, 0, 0), Vector());
    }
};

TEST(Springs, AddAndRemoveSpring) {
    Trio t(0.2f, 0.5f);
    Particula *a = t.a, *b = t.b, *c = t.c;
    a->AddSpring(b);
    ASSERT_EQ(CountSprings(*a), 1);
    EXPECT_NEAR(cv::FirstSpring(*a)->rest_length, 0.2f, 1e-6f);
    a->AddSpring(b);
    b->AddSpring(a);
    EXPECT_EQ(CountSprings(*a), 1);
    EXPECT_EQ(CountSprings(*b), 0) << "each pair is joined once";

    Fluido other(nullptr);
    Particula* stranger = other.CreaParticula(Vector(), Vector());
    a->AddSpring(stranger);
    EXPECT_EQ(CountSprings(*a), 1) << "springs stay inside one fluid";

    c->AddSpring(b);
    Muelle* cb = cv::FirstSpring(*c);
    a->RemoveSpring(cb);
    EXPECT_EQ(CountSprings(*c), 1) << "a spring of another particle's list is left alone";
    c->RemoveSpring(cb);
    EXPECT_EQ(CountSprings(*c), 0);
}

TEST(Springs, NoSpringOutlivesAParticle) {
    Trio t(0.1f, 0.2f);
    Fluido& f = t.f;
    Particula *a = t.a, *b = t.b, *c = t.c;
    a->AddSpring(b);
    c->AddSpring(b);
    b->AddSpring(c);  // refused: c already has one to b
    f.RemoveParticula(b);
    EXPECT_EQ(CountSprings(*a), 0);
    EXPECT_EQ(CountSprings(*c), 0);
    a->AddSpring(c);
    f.RemoveALLParticles();  // frees a's list with it (checked by the sanitizer build)
    EXPECT_EQ(f.count, 0);
}

// The spring channel's blocks hold only list heads: freeing the channel, in
// any of its forms, frees the springs too (the sanitizer build checks).
TEST(Springs, FreeingTheSpringChannelFreesTheSprings) {
    for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE(form);
        Trio t(0.1f, 0.2f);
        const int daemon_channel = t.f.AllocData(8, reinterpret_cast<Nodo*>(0x10), 3);
        t.a->AddSpring(t.b);
        t.a->AddSpring(t.c);
        t.c->AddSpring(t.b);
        const int springs = cv::SpringChannel(t.f);
        ASSERT_GE(springs, 0);
        if (form == 0) t.f.FreeData(springs);
        if (form == 1) t.f.FreeData(t.f.channels[springs].owner);
        if (form == 2) t.f.FreeAllData();
        EXPECT_EQ(cv::SpringChannel(t.f), -1);
        EXPECT_EQ(CountSprings(*t.a), 0);
        EXPECT_EQ(t.f.FindData(reinterpret_cast<Nodo*>(0x10), 3), form == 2 ? -1 : daemon_channel);
        t.a->AddSpring(t.b);  // a new channel starts empty
        EXPECT_EQ(CountSprings(*t.a), 1);
    }
}

TEST(Springs, RemovalPointDropsEverySpringOfTheFlaggedParticles) {
    Trio t(0.1f, 0.2f);
    t.a->AddSpring(t.b);
    t.a->AddSpring(t.c);
    t.c->AddSpring(t.b);
    t.b->flags |= PF_REMOVE;
    t.f.PreApplyDaemons();
    ASSERT_EQ(t.f.count, 2);
    EXPECT_EQ(CountSprings(*t.a), 1);
    EXPECT_EQ(cv::FirstSpring(*t.a)->partner, t.c);
    EXPECT_EQ(CountSprings(*t.c), 0);
    // Outside the removal point a lone removal still finds the springs.
    t.f.RemoveParticula(t.c);
    EXPECT_EQ(CountSprings(*t.a), 0);
}

// A web of springs (duplicates from files included) thinned by lone
// removals, the removal point and a fresh spring block: exactly the springs
// whose two ends both survive remain, each in its owner's list in order
// (the sanitizer build checks that nothing freed is touched).
TEST(Springs, RemovalsKeepExactlyTheSpringsOfSurvivors) {
    Fluido f(nullptr);
    f.type = ELASTICS;
    std::vector<Particula*> all;
    for (int i = 0; i < 60; ++i) all.push_back(f.CreaParticula(Vector(0.01f * i, 0, 0), Vector()));
    std::vector<std::pair<int, int>> made;  // owner, partner
    for (int i = 0; i < 60; ++i)
        for (int k : {1, 7, 13, 7}) {  // 7 twice: a duplicate, as a file may hold
            const int j = (i * 5 + k) % 60;
            if (j == i) continue;
            ASSERT_TRUE(cv::AttachSpring(*all[i], all[j], 0.1f, 0.0f));
            made.emplace_back(i, j);
        }
    std::vector<bool> alive(60, true);
    for (int i = 0; i < 60; i += 3) {
        f.RemoveParticula(all[i]);
        alive[i] = false;
    }
    for (int i = 1; i < 60; i += 5)
        if (alive[i]) {
            all[i]->flags |= PF_REMOVE;
            alive[i] = false;
        }
    f.PreApplyDaemons();
    const int channel = cv::SpringChannel(f);
    ASSERT_TRUE(all[2]->AllocData(channel));  // its own springs go with its old block
    ASSERT_EQ(f.count, static_cast<int>(std::count(alive.begin(), alive.end(), true)));
    for (int i = 0; i < 60; ++i) {
        if (!alive[i]) continue;
        std::vector<const Particula*> expected, found;
        if (i != 2)
            for (auto it = made.rbegin(); it != made.rend(); ++it)
                if (it->first == i && alive[it->second]) expected.push_back(all[it->second]);
        for (const Muelle* m = cv::FirstSpring(*all[i]); m; m = m->next) found.push_back(m->partner);
        EXPECT_EQ(found, expected) << i;
    }
    for (int i = 0; i < 60; ++i)
        if (alive[i] && i % 2 == 0) f.RemoveParticula(all[i]);
    for (const Particula* p = f.First(); p; p = p->next)
        for (const Muelle* m = cv::FirstSpring(*p); m; m = m->next) EXPECT_EQ(m->partner->fluid, &f);
}

// Whole steps of a stiff pair: the step follows the springs' stiffness, not
// only the particles' speed, so a pair set stretched and at rest swings
// about its rest length instead of being flung apart in its first steps.
TEST(Springs, AStiffPairSteppedWholeSwingsAboutItsRestLength) {
    for (const float k : {1e4f, 1e5f}) {
        Pair pair(0.12f, 0.1f);
        pair.f.elastic.spring = k;
        pair.a->age = pair.b->age = 1;  // joined already: no newborn springs
        tbuzz = inct = 0;
        float shortest = 1, longest = 0;
        for (int s = 0; s < 2000 && tbuzz < 0.25f; ++s) {
            cv::StepFluid(pair.f);
            const float L = (pair.b->position - pair.a->position).Modulo();
            shortest = std::min(shortest, L);
            longest = std::max(longest, L);
        }
        EXPECT_GT(tbuzz, 0.0f) << k;
        EXPECT_GT(shortest, 0.07f) << k;
        EXPECT_LT(longest, 0.125f) << k;
    }
    tbuzz = inct = 0;
}

// A daemon that multiplies the accelerations along the motion (an unclamped
// Ellipsoid force, whose gain grows with the speed) multiplies the springs'
// damping too: the step the springs allow shrinks with the gain it reports,
// and a stretched pair pulled apart still comes to rest. Stepped as the
// integrator steps (positions with the step's first velocities).
TEST(Springs, DampingADaemonSharpensStillDiesOutAtTheStepTheSpringsAllow) {
    auto swing = [](float gain) {
        Pair pair(0.11f, 0.1f);
        pair.f.elastic.spring = 1e4f;
        pair.f.elastic.damping = 20.0f;
        pair.a->velocity = Vector(-1, 0, 0);
        pair.b->velocity = Vector(1, 0, 0);
        float widest = 0.0f;
        for (int s = 0; s < 300; ++s) {
            pair.a->acceleration = pair.b->acceleration = Vector();
            ActualizaMuelles(&pair.f);
            for (Particula* p : {pair.a, pair.b}) p->acceleration = p->acceleration * gain;
            pair.f.acceleration_gain = gain;
            const float dt = pair.f.SpringStepBound();
            for (Particula* p : {pair.a, pair.b}) {
                p->position = p->position + p->velocity * dt;
                p->velocity = p->velocity + p->acceleration * dt;
            }
            if (s >= 200) widest = std::max(widest, (pair.b->velocity - pair.a->velocity).Modulo());
        }
        return widest;
    };
    for (const float gain : {1.0f, 20.0f, 200.0f}) EXPECT_LT(swing(gain), 0.5f) << gain;
}

}  // namespace
