/*
 * Drives a Fluido directly and checks its particle list and ids, lookup by id, per-particle data
 * channels, smoothing length, texture coordinates, parameter copying and animation records. Most
 * tests build the fluid with a null owner, so no emitter takes part. Tests that watch the owner's
 * side use a fixture that swaps the global hook table before the fluid is made and puts it back
 * once the test body, and the fluids local to it, are gone. The expected numbers lean on the
 * defaults of a new fluid, so a changed default shows up in several tests.
 */
#include "fluid/fluido.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fluid_test_util.h"
#include "scene/anifloat.h"
#include "scene/creador.h"

namespace {

using fluid_test::Particles;
using fluid_test::SpyHost;

// Keeps the order of the list, so a comparison checks both which particles are left and how they
// are linked.
std::vector<int> Ids(const Fluido& f) {
    std::vector<int> ids;
    for (Particula* p : Particles(f)) ids.push_back(p->id);
    return ids;
}

// Emitter hooks that record what the fluid tells its owner, in place of the
// emitter's own answers.
struct OwnerSpy {
    // Addresses of particles that may be gone by the time they are checked: compare them, don't
    // follow them.
    std::vector<const Particula*> removed;
    int regenerated = 0;
};
// The hook lambdas capture nothing, so this pointer is how they reach the running test's record.
// It is set only between SetUp and TearDown.
OwnerSpy* spy = nullptr;

// Saves the whole hook table by value and restores it, so a test may change further hooks without
// undoing them itself. Because owner_ is a member, it is built before SetUp and destroyed after
// TearDown: the fluid it makes for itself comes and goes under the saved hooks and adds nothing to
// record_.
class HookedFluid : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = cv::fluid_owner_hooks();
        spy = &record_;
        // A reference to the global table, so the assignments below take effect at once; saved_
        // must already hold its copy.
        auto& h = cv::fluid_owner_hooks();
        h = cv::FluidOwnerHooks{};  // the emitter answers only what is set here
        h.name = [](const Creador*) -> const char* { return "Emitter(1)"; };
        h.particle_removed = [](Creador*, Particula* p) { spy->removed.push_back(p); };
        h.regenerated = [](Fluido&) { ++spy->regenerated; };
    }
    void TearDown() override {
        // The saved hooks go back before spy is cleared, so no hook that follows spy is installed
        // while it is null.
        cv::fluid_owner_hooks() = saved_;
        spy = nullptr;
    }
    OwnerSpy record_;
    cv::FluidOwnerHooks saved_;
    Creador owner_;
};

TEST(Fluido, DefaultsOfANewFluid) {
    Fluido f(nullptr);
    EXPECT_EQ(f.max_particles, 50000);
    EXPECT_STREQ(f.material_name, "Generic");
    EXPECT_EQ(f.type, LIQUID);
    EXPECT_FLOAT_EQ(f.density, 1000.0f);
    EXPECT_FLOAT_EQ(f.particle_mass, 1.0f);
    EXPECT_DOUBLE_EQ(f.resolution, 1000.0);
    // The resolution shown is in thousands: 1000 shows as 1, and 8000, set in a later test, shows
    // as 8.
    EXPECT_DOUBLE_EQ(f.shown_resolution, 1.0);
    EXPECT_FLOAT_EQ(f.viscosity, 3.0f);
    EXPECT_FLOAT_EQ(f.spacing, 0.1f);
    EXPECT_TRUE(f.full_viscosity);
    EXPECT_EQ(f.colour_mode, 1);
    EXPECT_FLOAT_EQ(f.elastic.spring, 10000.0f);
    EXPECT_FLOAT_EQ(f.elastic.damping, 20.0f);
    ASSERT_NE(f.face_pool, nullptr);
    EXPECT_STREQ(f.face_pool->name, "FACE LISTS");
    ASSERT_NE(f.voxels.voxels, nullptr);
    EXPECT_STREQ(f.voxels.voxels->name, "VOXELS");
}

// The next id comes from a running counter, not from the count or the highest id alive. After 4
// and 2 are removed two particles remain, yet the next one gets 5; only emptying the fluid starts
// again at 1.
TEST(Fluido, IdsStartAtOneGrowAndAreNeverReusedWithinARun) {
    Fluido f(nullptr);
    for (int i = 0; i < 4; ++i) f.CreaParticula(Vector(float(i), 0, 0), Vector());
    // New particles go to the front: the list runs in reverse order of creation.
    EXPECT_EQ(Ids(f), (std::vector<int>{4, 3, 2, 1}));
    EXPECT_EQ(f.First()->position.x, 3.0f);
    // The list hangs from a root node inside the fluid, so the first particle's prev is that
    // node's address and not null.
    EXPECT_EQ(f.First()->prev, &f.root);

    f.RemoveParticula(f.FindParticle_Brute(4));
    f.RemoveParticula(f.FindParticle_Brute(2));
    EXPECT_EQ(f.count, 2);
    EXPECT_EQ(Ids(f), (std::vector<int>{3, 1}));
    EXPECT_EQ(f.CreaParticula(Vector(), Vector())->id, 5);

    f.RemoveALLParticles();
    EXPECT_EQ(f.count, 0);
    EXPECT_EQ(f.First(), nullptr);
    EXPECT_EQ(f.CreaParticula(Vector(), Vector())->id, 1);
}

// Each fluid value is changed from its default before the particle is made, so a particle filled
// with fixed defaults would fail here.
TEST(Fluido, NewParticleTakesTheFluidValues) {
    Fluido f(nullptr);
    f.density = 500.0f;
    f.temperature = 280.0f;
    f.viscosity = 2.0f;
    f.particle_mass = 0.5f;
    Particula* p = f.CreaParticula(Vector(1, 2, 3), Vector(4, 5, 6));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->position, Vector(1, 2, 3));
    EXPECT_EQ(p->velocity, Vector(4, 5, 6));
    EXPECT_EQ(p->force, Vector());
    EXPECT_FLOAT_EQ(p->mass, 0.5f);
    EXPECT_FLOAT_EQ(p->density, 500.0f);
    EXPECT_FLOAT_EQ(p->temperature, 280.0f);
    EXPECT_FLOAT_EQ(p->viscosity, 2.0f);
    EXPECT_EQ(p->fluid, &f);
    EXPECT_EQ(p->nc, 0);
    EXPECT_EQ(p->age, 0.0f);
}

// The first lookup indexes the 50 particles present at that moment. A particle made afterwards
// stays unknown to FindParticle until the index is dropped and built again.
TEST(Fluido, FindParticleUsesASnapshotUntilDropped) {
    Fluido f(nullptr);
    std::vector<Particula*> made;
    for (int i = 0; i < 50; ++i) made.push_back(f.CreaParticula(Vector(), Vector()));
    EXPECT_EQ(f.FindParticle(17), made[16]);
    EXPECT_EQ(f.FindParticle(1), made[0]);
    EXPECT_EQ(f.FindParticle(50), made[49]);
    EXPECT_EQ(f.FindParticle(51), nullptr);
    // Ids start at 1, so 0 belongs to no particle.
    EXPECT_EQ(f.FindParticle(0), nullptr);

    Particula* late = f.CreaParticula(Vector(), Vector());
    EXPECT_EQ(f.FindParticle(51), nullptr) << "created after the index was built";
    // Asking for -1 finds nothing but drops the index. Without this call the next lookup of 51
    // would still miss.
    EXPECT_EQ(f.FindParticle(-1), nullptr);
    EXPECT_EQ(f.FindParticle(51), late);
    EXPECT_EQ(f.FindParticle_Brute(51), late);
}

// Being out of date is accepted for new particles but not for removed ones, since a stale entry
// would hand out a dead pointer. Removing 3 must also leave 4 reachable.
TEST(Fluido, FindParticleNeverReturnsARemovedParticle) {
    Fluido f(nullptr);
    for (int i = 0; i < 5; ++i) f.CreaParticula(Vector(), Vector());
    ASSERT_NE(f.FindParticle(3), nullptr);  // index built
    f.RemoveParticula(f.FindParticle(3));
    EXPECT_EQ(f.FindParticle(3), nullptr);
    EXPECT_NE(f.FindParticle(4), nullptr);
    f.RemoveALLParticles();
    EXPECT_EQ(f.FindParticle(4), nullptr);
}

// The stray particle lives on the stack, so it must be neither unlinked nor freed. The count stays
// at 1, which shows that it is not lowered before the check.
TEST(Fluido, RemovingAParticleOutsideAnyListWarnsAndChangesNothing) {
    SpyHost host;
    Fluido f(nullptr);
    f.CreaParticula(Vector(), Vector());
    Particula stray;  // never linked
    f.RemoveParticula(&stray);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0], "Corvane: Error in root particle");
    EXPECT_EQ(f.count, 1);
    EXPECT_EQ(Ids(f), std::vector<int>{1});
}

TEST_F(HookedFluid, EmitterHearsOfEveryRemovalAndNamesTheFluid) {
    Fluido f(&owner_);
    EXPECT_STREQ(f.emitter_name, "Emitter(1)");
    EXPECT_STREQ(f.file_prefix, "Emitter(1)");
    Particula* a = f.CreaParticula(Vector(), Vector());
    Particula* b = f.CreaParticula(Vector(), Vector());
    Particula* c = f.CreaParticula(Vector(), Vector());
    f.RemoveParticula(b);
    EXPECT_EQ(record_.removed, std::vector<const Particula*>{b});
    f.RemoveALLParticles();
    // After b, recorded earlier, the rest are reported in list order, newest first: c, then a.
    EXPECT_EQ(record_.removed, (std::vector<const Particula*>{b, c, a}));
    f.CreaParticula(Vector(), Vector());
    f.Regenera();
    EXPECT_EQ(record_.regenerated, 1);
    EXPECT_EQ(f.count, 0);
}

TEST(Fluido, DataChannelsGiveZeroedBlocksAndMoveDownOnRemoval) {
    Fluido f(nullptr);
    for (int i = 0; i < 3; ++i) f.CreaParticula(Vector(), Vector());
    // Made-up addresses that serve as lookup keys: a channel is found by its owner together with a
    // number, so the two only have to differ. Nothing lies behind them to be read.
    Nodo* const owner_a = reinterpret_cast<Nodo*>(0x1000);
    Nodo* const owner_b = reinterpret_cast<Nodo*>(0x2000);

    // The arguments are the block size in bytes, the owner and the owner's own number for the
    // channel. The result is the channel's index, given out in order from 0.
    EXPECT_EQ(f.AllocData(12, owner_a, 5), 0);
    EXPECT_EQ(f.AllocData(4, owner_b, 1), 1);
    EXPECT_EQ(f.ChannelCount(), 2);
    EXPECT_EQ(f.FindData(owner_b, 1), 1);
    EXPECT_EQ(f.FindData(owner_b, 2), -1);
    for (Particula* p : Particles(f)) {
        ASSERT_NE(p->data, nullptr);
        const unsigned char zero[12] = {};
        EXPECT_EQ(std::memcmp(p->data[0], zero, 12), 0);
        // A 4-byte channel (the spring list head) still holds a pointer.
        void* head = reinterpret_cast<void*>(0x1234567890abcdefULL);
        // This writes a full pointer, 8 bytes on a 64-bit build, into a channel asked for with 4.
        // A block of exactly 4 bytes would be overrun.
        std::memcpy(p->data[1], &head, sizeof head);
    }
    Particula* later = f.CreaParticula(Vector(), Vector());
    ASSERT_NE(later->data, nullptr);
    EXPECT_EQ(later->data[0], nullptr) << "a new particle waits for its owner to give it a block";
    // The argument is a channel index. With two channels, 0 and 1 exist, so the request for 2
    // below is refused.
    EXPECT_TRUE(later->AllocData(1));
    EXPECT_EQ(*static_cast<void**>(later->data[1]), nullptr);
    EXPECT_FALSE(later->AllocData(2));

    std::vector<void*> second_blocks;
    // Taken before channel 0 is freed. Both walks see the same list order, so the loop at the end
    // can match each particle's slot 0 with its former slot 1: the same block must have moved
    // down, not a fresh copy.
    for (Particula* p : Particles(f)) second_blocks.push_back(p->data[1]);
    f.FreeData(0);
    EXPECT_EQ(f.ChannelCount(), 1);
    EXPECT_EQ(f.channels[0].owner, owner_b);
    EXPECT_EQ(f.FindData(owner_b, 1), 0);
    std::size_t i = 0;
    for (Particula* p : Particles(f)) EXPECT_EQ(p->data[0], second_blocks[i++]);
}

// The first owner holds channels 0, 1 and 3, with the other owner's at 2. Each removal moves later
// channels down, so a walk that skipped an index after freeing one would leave a channel behind.
TEST(Fluido, FreeingAnOwnersChannelsKeepsTheOthers) {
    Fluido f(nullptr);
    f.CreaParticula(Vector(), Vector());
    Nodo* const a = reinterpret_cast<Nodo*>(0x1000);
    Nodo* const b = reinterpret_cast<Nodo*>(0x2000);
    f.AllocData(4, a, 1);
    f.AllocData(8, a, 2);
    f.AllocData(16, b, 1);
    f.AllocData(4, a, 3);
    f.FreeData(a);
    ASSERT_EQ(f.ChannelCount(), 1);
    EXPECT_EQ(f.channels[0].owner, b);
    EXPECT_EQ(f.channels[0].size, 16);
    f.FreeAllData();
    EXPECT_EQ(f.ChannelCount(), 0);
    // Freeing everything also drops the particle's table of block pointers, not just the blocks in
    // it.
    EXPECT_EQ(f.First()->data, nullptr);
}

// The numbers hang together: h is the cube root of 1/1000, the cell is 2h wide, and G equals -3 K
// / h, that is -3 * 74.604 * 10 = -2238.1.
TEST(Fluido, SmoothingLengthAndKernelForResolution1000) {
    Fluido f(nullptr);
    f.CreaParticula(Vector(), Vector());
    f.CalculaAche();
    EXPECT_NEAR(f.h, 0.1f, 1e-7);
    EXPECT_NEAR(f.inv_h, 10.0f, 1e-5);
    EXPECT_NEAR(f.inv_h2, 100.0f, 1e-3);
    EXPECT_NEAR(f.cell_size, 0.2f, 1e-7);
    EXPECT_NEAR(f.K, 74.604f, 1e-3);
    EXPECT_NEAR(f.G, -2238.1f, 0.05);
}

// With no particles CalculaAche returns without touching h, which is 0 in a new fluid. Regenera
// sets h, and spacing with it, even when the list is empty.
TEST(Fluido, CalculaAcheWaitsForParticles) {
    Fluido f(nullptr);
    f.CalculaAche();
    EXPECT_EQ(f.h, 0.0f);
    f.Regenera();  // a reset sets it regardless
    EXPECT_NEAR(f.h, 0.1f, 1e-7);
    EXPECT_FLOAT_EQ(f.spacing, f.h);
}

// The capability protects h alone; the values derived from it are still refreshed. From 0.25 come
// a cell of 2 * 0.25 = 0.5 and an inverse of 4, all exact in binary, hence the exact comparisons.
TEST_F(HookedFluid, AnEmitterThatSetsHItselfKeepsIt) {
    cv::fluid_owner_hooks().capabilities = [](const Creador*) -> uint32_t { return CAP_KEEP_SMOOTHING; };
    Fluido f(&owner_);
    f.CreaParticula(Vector(), Vector());
    f.h = 0.25f;
    f.CalculaAche();
    EXPECT_EQ(f.h, 0.25f);
    EXPECT_EQ(f.cell_size, 0.5f);
    EXPECT_EQ(f.inv_h, 4.0f);
    f.Regenera();  // a reset takes h from the resolution regardless
    EXPECT_NEAR(f.h, 0.1f, 1e-7);
}

// A refused value leaves the former one in place. The accepted 8000 then gives h = 1/20 = 0.05,
// the cube root of 1/8000.
TEST(Fluido, NonPositiveResolutionOrDensityIsRefused) {
    Fluido f(nullptr);
    for (double bad : {0.0, -5.0}) {
        EXPECT_FALSE(f.SetResolution(bad));
        EXPECT_FALSE(f.SetDensity(static_cast<float>(bad)));
    }
    EXPECT_DOUBLE_EQ(f.resolution, 1000.0);
    EXPECT_FLOAT_EQ(f.density, 1000.0f);
    EXPECT_TRUE(f.SetResolution(8000.0));
    EXPECT_DOUBLE_EQ(f.shown_resolution, 8.0);
    f.CreaParticula(Vector(), Vector());
    f.CalculaAche();
    EXPECT_NEAR(f.h, 0.05f, 1e-6);
}

TEST(Fluido, TextureCoordinatesFollowTheTextureAxes) {
    Fluido f(nullptr);
    // Axes X = (2,0,0), Y = (0,0,4), Z = (0,1,0), origin (1,1,1).
    Matrix& m = f.texture_matrix;
    // Each group of four elements holds one axis in its first three, and the last group holds the
    // origin. Coordinates are the dot product with an axis over its squared length, so an offset
    // of one whole axis counts as 1 whatever the axis length.
    m.e[0] = 2; m.e[1] = 0; m.e[2] = 0;
    m.e[4] = 0; m.e[5] = 0; m.e[6] = 4;
    m.e[8] = 0; m.e[9] = 1; m.e[10] = 0;
    m.e[12] = 1; m.e[13] = 1; m.e[14] = 1;
    Particula* p = f.CreaParticula(Vector(3, 2, 9), Vector());
    // d = (2, 1, 8): u = 4/4 + 0.5, v = 32/16, w = 1/1 + 0.5
    EXPECT_EQ(p->uvw, Vector(1.5f, 2.0f, 1.5f));
    // Writing the position leaves uvw as it was until Textura works it out again. At the origin
    // only the 0.5 terms of u and w remain.
    p->position = Vector(1, 1, 1);
    f.Textura();
    EXPECT_EQ(p->uvw, Vector(0.5f, 0.0f, 0.5f));
    // A point offset (2, 1, 0) from the particle adds (1, 0, 1), no 0.5 terms.
    EXPECT_EQ(f.GetUVW(*p, Vector(3, 2, 1)), Vector(1.5f, 0.0f, 1.5f));
}

TEST(Fluido, CopyParametersCarriesThePhysicalAndDisplaySettings) {
    Fluido a(nullptr), b(nullptr);
    a.density = 700;
    a.max_particles = 123;
    a.viscosity = 9;
    a.internal_pressure = 2;
    a.external_pressure = 3;
    a.temperature = 310;
    a.external_temperature = 290;
    a.heat_capacity = 1;
    a.heat_conductivity = 2;
    a.resolution = 2000;
    a.spacing = 0.3f;
    a.particle_mass = 0.7f;
    a.type = GAS;
    a.full_viscosity = false;
    a.colour_a = Vector(1, 0, 0);
    a.line_length = 4;
    a.point_size = 5;
    a.velocity_lines = true;
    // Set away from the default white, so that a copy would be noticed in the last check.
    a.colour_b = Vector(0, 0, 0);  // not a copied field
    a.CopyParameters(b);
    EXPECT_EQ(b.density, 700);
    EXPECT_EQ(b.max_particles, 123);
    EXPECT_EQ(b.viscosity, 9);
    EXPECT_EQ(b.internal_pressure, 2);
    EXPECT_EQ(b.external_pressure, 3);
    EXPECT_EQ(b.temperature, 310);
    EXPECT_EQ(b.external_temperature, 290);
    EXPECT_EQ(b.heat_capacity, 1);
    EXPECT_EQ(b.heat_conductivity, 2);
    EXPECT_EQ(b.resolution, 2000);
    EXPECT_FLOAT_EQ(b.spacing, 0.3f);
    EXPECT_FLOAT_EQ(b.particle_mass, 0.7f);
    EXPECT_EQ(b.type, GAS);
    EXPECT_FALSE(b.full_viscosity);
    EXPECT_EQ(b.colour_a, Vector(1, 0, 0));
    EXPECT_EQ(b.line_length, 4);
    EXPECT_EQ(b.point_size, 5);
    EXPECT_TRUE(b.velocity_lines);
    EXPECT_EQ(b.colour_b, Vector(1, 1, 1));
}

// Records are tied to a field by its address. The test makes them itself for two fluids without an
// emitter, and leaves the target's internal pressure without one to show that copying fills
// existing records but adds none.
TEST(Fluido, CopyParametersCarriesTheAnimationCurves) {
    Fluido a(nullptr), b(nullptr);
    ANIFloat* source = CreateANI(nullptr, &a.viscosity, ANI_FLOAT, "Viscosity", 0.0f, 1e30f);
    ANIFloat* target = CreateANI(nullptr, &b.viscosity, ANI_FLOAT, "Viscosity", 0.0f, 1e30f);
    ANIFloat* lone = CreateANI(nullptr, &a.internal_pressure, ANI_FLOAT, "Int. Pressure", 0.0f, 1e30f);
    source->envelope = new Envelope(10, 3.0f, 0.0f, 1e30f, 0);
    source->envelope->InsertKey(5.0f, 8.0f);
    source->value = 4.0f;
    a.CopyParameters(b);
    ASSERT_NE(target->envelope, nullptr);
    // The target gets an envelope of its own, so a later edit of one fluid's curve cannot alter
    // the other's.
    EXPECT_NE(target->envelope, source->envelope);
    EXPECT_EQ(target->envelope->KeyCount(), source->envelope->KeyCount());
    EXPECT_FLOAT_EQ(target->envelope->Evaluate(5.0f), 8.0f);
    EXPECT_EQ(target->value, 4.0f);
    EXPECT_EQ(target->variable, &b.viscosity) << "the copy stays bound to its own fluid";
    EXPECT_EQ(FindANI(&b.internal_pressure), nullptr) << "no record is made for the target";
    // The records point at fields of the two local fluids, so they are removed before those fluids
    // go out of scope.
    RemANI(source);
    RemANI(target);
    RemANI(lone);
}

// The records come with the emitter's construction; nothing here creates them. Both emitters are
// on the heap so that one can be deleted in mid-test to see its records go.
TEST(Fluido, AnEmittersFluidAnimatesItsPressuresViscosityAndSprings) {
    auto* original = new Creador;
    auto* clone = new Creador;
    Fluido& f = *original->fluid;
    const struct {
        float* field;
        const char* label;
        int item_id;
    } expected[] = {
        {&f.internal_pressure, "Int. Pressure", 162}, {&f.external_pressure, "Ext. pressure", 163},
        {&f.viscosity, "Viscosity", 164},             {&f.elastic.spring, "Spring", 246},
        {&f.elastic.damping, "Damping", 247},         {&f.elastic.elastic_limit, "Elastic limit", 248},
        {&f.elastic.break_limit, "Break limit", 249},
    };
    for (const auto& e : expected) {
        ANIFloat* record = FindANI(e.field);
        ASSERT_NE(record, nullptr) << e.label;
        EXPECT_STREQ(record->name, e.label);
        EXPECT_EQ(record->owner, original);
        EXPECT_EQ(record->item_id, e.item_id);
        EXPECT_EQ(record->value_type, ANI_FLOAT);
    }
    ANIFloat* viscosity = FindANI(&f.viscosity);
    viscosity->envelope = new Envelope(10, 3.0f, 0.0f, 1e30f, 0);
    viscosity->envelope->InsertKey(4.0f, 6.0f);
    f.CopyParameters(*clone->fluid);
    ASSERT_NE(FindANI(&clone->fluid->viscosity)->envelope, nullptr);
    EXPECT_FLOAT_EQ(FindANI(&clone->fluid->viscosity)->envelope->Evaluate(4.0f), 6.0f);
    EXPECT_EQ(FindANI(&clone->fluid->elastic.spring)->envelope, nullptr) << "springs are not cloned";

    // The address is taken while the fluid exists, because f dangles after the delete. From then
    // on it is only a search key.
    float* const spring = &f.elastic.spring;
    delete original;
    EXPECT_EQ(FindANI(spring), nullptr) << "no record outlives the fluid it drives";
    delete clone;
}

// The material name, type and density go back to their defaults, while the point size and the
// particle list stay.
TEST(Fluido, SetDefaultsKeepsParticlesAndDisplay) {
    Fluido f(nullptr);
    f.CreaParticula(Vector(), Vector());
    f.type = GAS;
    f.density = 5;
    f.point_size = 7;
    std::strcpy(f.material_name, "Honey");
    f.SetDefaults();
    EXPECT_EQ(f.type, LIQUID);
    EXPECT_EQ(f.density, 1000.0f);
    EXPECT_STREQ(f.material_name, "Generic");
    EXPECT_EQ(f.point_size, 7);
    EXPECT_EQ(f.count, 1);
}

}  // namespace
