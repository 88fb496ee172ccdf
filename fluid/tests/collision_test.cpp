// Particles against the faces of linked objects: reach and step limit,
// bounce and friction, pass-through, the marks, wet map, heat and stickiness
// a touch leaves, the side filter, the tolerance band, faces driven by
// particles, the bound on re-tests, impulses on rigid bodies, whole steps
// against a thin plate, and the same outcome for any number of workers.

#include "fluid/collision.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "fluid/fluid_driver.h"
#include "fluid/sim_globals.h"
#include "objects/body.h"
#include "scene/anifloat.h"
#include "scene/creador.h"
#include "scene/simulation_options.h"
#include "solidsim/rigid_body.h"

namespace {

using Triangle = std::array<int, 3>;

// An object made straight from corner positions, set up as a reader leaves
// it, with the particle parameters the tests start from: no random reach,
// no roughness, no friction, bounce 0.25.
std::unique_ptr<Body> MakeBody(const std::vector<Vector>& corners, const std::vector<Triangle>& triangles) {
    auto b = std::make_unique<Body>();
    b->nv = static_cast<int32_t>(corners.size());
    b->vertices = new Vertex[corners.size()];
    for (size_t i = 0; i < corners.size(); ++i) {
        b->vertices[i].local = corners[i];
        b->vertices[i].index = static_cast<int32_t>(i);
    }
    b->nf = static_cast<int32_t>(triangles.size());
    b->faces = new Face[triangles.size()];
    for (size_t i = 0; i < triangles.size(); ++i) {
        Face& f = b->faces[i];
        for (int k = 0; k < 3; ++k) {
            f.v[k] = &b->vertices[triangles[i][k]];
            f.index[k] = triangles[i][k];
            f.edge[k] = 1;
        }
        f.number = static_cast<int32_t>(i);
    }
    b->SetupGeometry();
    b->SetFaceOwner();
    b->collision_distance = 0.01f;
    b->distance_tolerance = 0.0f;
    b->roughness = 0.0f;
    b->friction = 0.0f;
    b->bounce = 0.25f;
    return b;
}

// Two triangles over [-h, h] x [-h, h] in the plane y = 0, fronts up (+y),
// texture coordinates running from 0 to 1 across the square in x and z.
std::unique_ptr<Body> MakePlate(float h) {
    auto b = MakeBody({{-h, 0, -h}, {h, 0, -h}, {h, 0, h}, {-h, 0, h}}, {{0, 1, 3}, {1, 2, 3}});
    for (int i = 0; i < b->nf; ++i)
        for (int k = 0; k < 3; ++k) {
            const Vector& p = b->faces[i].v[k]->world;
            b->faces[i].uv[k] = Vector((p.x + h) / (2 * h), (p.z + h) / (2 * h), 0);
        }
    return b;
}

// One triangle with corners (0,0,0), (1,0,0), (0,0,1): alpha is x, beta is z.
std::unique_ptr<Body> MakeCornerTriangle() { return MakeBody({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 2}}); }

// Every texture reads red 0 for u < 0.5 and 255 from there on.
void UseHalfRedTexture() {
    cv::SetTextureSource([](Nodo*, cv::TextureImage* img) {
        static const uint8_t pixels[] = {0, 0, 0, 255, 0, 0};
        img->pixels = pixels;
        img->width = 2;
        img->height = 1;
        return true;
    });
}

// A rigid body that only takes impulses.
class ImpulseBody : public rigid_body {
public:
    void SetConfiguration(configurationInfo*) override {}
    void ComputeInertia() override {}
    bool CheckOverlap(rigid_body*) override { return false; }
    bool ComputeContacts(rigid_body*, DVector*, DVector*, double*, unsigned*, double*) override { return false; }
    void FitToPoly3D(poly3D*) override {}
    double ComputeCollisionScale() override { return 1.0; }
};

class CollisionTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_threads_ = num_threads;
        saved_inct_ = inct;
        saved_tbuzz_ = tbuzz;
        inct = 0.01f;
        tbuzz = 0.0f;
    }
    void TearDown() override {
        emitter.reset();
        num_threads = saved_threads_;
        inct = saved_inct_;
        tbuzz = saved_tbuzz_;
    }

    Body& Link(std::unique_ptr<Body> b) {
        bodies.push_back(std::move(b));
        EXPECT_GE(emitter->AddRefNode(bodies.back().get()), 0);
        return *bodies.back();
    }
    Fluido& fluid() { return *emitter->fluid; }

    // Grid, faces and collision of one step as the passes run them, without
    // moving anything.
    // `after_hashing` runs between the hashing and the collision.
    void Collide(int workers = 1, const std::function<void()>& after_hashing = {}) {
        Fluido& f = fluid();
        f.voxel_needs = 3;
        f.CalculaAche();
        f.CalculaPartiBBox();
        f.InitVoxels();
        f.HashParticles(workers);
        f.HashFaces();
        if (after_hashing) after_hashing();
        ASSERT_TRUE(cv::solver_hooks().collide);
        cv::solver_hooks().collide(f, workers);
        f.ResetVoxels();
    }

    std::vector<std::unique_ptr<Body>> bodies;  // outlive the emitter's links to them
    std::unique_ptr<Creador> emitter = std::make_unique<Creador>();

private:
    int saved_threads_ = 1;
    float saved_inct_ = 0, saved_tbuzz_ = 0;
};

// ---------------------------------------------------------------------------
// Face operations

TEST(FaceOperations, WeightsAndInsideBandOfAHorizontalTriangle) {
    auto b = MakeCornerTriangle();
    Face& f = b->faces[0];
    ASSERT_EQ(f.normal, Vector(0, 1, 0));
    struct Case {
        Vector point;
        float alpha, beta;
        int where;
    } cases[] = {
        {{0.2f, 0.0f, 0.3f}, 0.2f, 0.3f, 1},
        {{0.2f, 5.0f, 0.3f}, 0.2f, 0.3f, 1},   // height above the plane does not count
        {{-0.05f, 0.0f, 0.3f}, -0.05f, 0.3f, 2},
        {{0.55f, 0.0f, 0.5f}, 0.55f, 0.5f, 2},  // sum 1.05
        {{0.6f, 0.0f, 0.55f}, 0.6f, 0.55f, 0},  // sum 1.15
        {{-0.2f, 0.0f, 0.3f}, -0.2f, 0.3f, 0},
    };
    for (const Case& c : cases) {
        float a = 0, bb = 0;
        DameAlfaBetaPlease(&f, c.point, &a, &bb);
        EXPECT_NEAR(a, c.alpha, 1e-6f);
        EXPECT_NEAR(bb, c.beta, 1e-6f);
        f.hit_state = 1;
        EXPECT_EQ(FaceInside(&f, c.point, false), c.where);
        EXPECT_EQ(f.hit_state, 1) << "no state change without the switch";
        EXPECT_EQ(FaceInside(&f, c.point, true), c.where);
        EXPECT_EQ(f.hit_state, c.where == 0 ? 1 : 2);
        EXPECT_NEAR(f.alpha, c.alpha, 1e-6);
        EXPECT_NEAR(f.beta, c.beta, 1e-6);
    }
}

TEST(FaceOperations, ContactTextureCoordinatesWrapIntoTheUnitSquare) {
    auto b = MakeCornerTriangle();
    Face& f = b->faces[0];
    f.uv[0] = Vector(0, 0, 0);
    f.uv[1] = Vector(2, 0, 0);
    f.uv[2] = Vector(0, -3, 0);
    f.alpha = 0.75;  // u = 1.5
    f.beta = 0.25;   // v = -0.75
    FaceHitUV(&f);
    EXPECT_FLOAT_EQ(f.hit_uv.x, 0.5f);
    EXPECT_FLOAT_EQ(f.hit_uv.y, 0.75f);
}

// ---------------------------------------------------------------------------
// Reach and step limit

TEST_F(CollisionTest, ReachMarksTouchingParticlesAndApproachLimitsTheStep) {
    Link(MakePlate(1.0f));
    struct Case {
        float height, speed;
        bool touched;
        float step;
    } cases[] = {
        {0.005f, 0.0f, true, 0.01f},
        {0.02f, 0.0f, false, 0.01f},
        {0.02f, -1.0f, false, 0.004f},  // 0.2 x 0.02 / 1
        {0.02f, 1.0f, false, 0.01f},    // moving away
    };
    for (const Case& c : cases) {
        fluid().RemoveALLParticles();
        Particula* p = fluid().CreaParticula(Vector(0.1f, c.height, 0.2f), Vector(0, c.speed, 0));
        inct = 0.01f;
        Collide();
        EXPECT_EQ((p->flags & PF_COLLIDED) != 0, c.touched) << c.height << " " << c.speed;
        EXPECT_FLOAT_EQ(inct, c.step) << c.height << " " << c.speed;
        EXPECT_EQ(p->velocity, Vector(0, c.speed, 0));
    }
}

TEST_F(CollisionTest, ParticleWithoutClosingSpeedDoesNotInheritAnotherParticlesTime) {
    Body& b = Link(MakePlate(1.0f));
    Particula* p = fluid().CreaParticula(Vector(0.1f, 0.02f, 0.2f), Vector(1, 0, 0));
    // A second particle further down lowers the grid so that the first one
    // shares its cell with the plate.
    fluid().CreaParticula(Vector(0.5f, -0.3f, 0.5f), Vector(1, 0, 0));
    for (int i = 0; i < b.nf; ++i) b.faces[i].hit_time = 0.001f;  // left by an earlier particle
    Collide();
    EXPECT_EQ(inct, 0.01f);
    EXPECT_EQ(p->flags & PF_COLLIDED, 0);
}

// ---------------------------------------------------------------------------
// Response

TEST_F(CollisionTest, BounceAndFrictionSetTheOutgoingVelocity) {
    Body& b = Link(MakePlate(1.0f));
    struct Case {
        float bounce, friction;
        Vector in, out;
    } cases[] = {
        {0.25f, 0.0f, {0, -1, 0}, {0, 0.25f, 0}},
        {0.0f, 1.0f, {2, -0.5f, 0}, {0, 0, 0}},    // the slide is stopped
        {0.0f, 0.0f, {2, -0.5f, 0}, {2, 0, 0}},    // the slide goes on
        {1.0f, 0.5f, {2, -1, 0}, {1, 0.5f, 0}},
    };
    for (const Case& c : cases) {
        b.bounce = c.bounce;
        b.friction = c.friction;
        fluid().RemoveALLParticles();
        Particula* p = fluid().CreaParticula(Vector(0.1f, 0.005f, 0.2f), c.in);
        Collide();
        EXPECT_NEAR(p->velocity.x, c.out.x, 1e-6f);
        EXPECT_NEAR(p->velocity.y, c.out.y, 1e-6f);
        EXPECT_NEAR(p->velocity.z, c.out.z, 1e-6f);
        EXPECT_EQ(p->contact, &b);
        EXPECT_NE(p->flags & PF_COLLIDED, 0);
    }
}

TEST_F(CollisionTest, PassThroughKeepsVelocityButMarksPaintsHeatsAndSticks) {
    Body& b = Link(MakePlate(1.0f));
    b.collision_tolerance = 1.0f;
    b.wet_dry = true;
    b.wet_resolution = 4;
    b.wet_pixel_strength = 100;
    b.wet_map = new uint8_t[16]();
    b.conductivity = 0.5f;
    b.temperature = 100.0f;
    b.sticky = 2.0f;
    // (0.1, 0.2) on the plate is (u, v) = (0.55, 0.6): map cell 2 * 4 + 2.
    Particula* p = fluid().CreaParticula(Vector(0.1f, 0.005f, 0.2f), Vector(0, -1, 0));
    p->temperature = 300.0f;
    p->flags = PF_REMOVE | PF_OUTSIDE_MESH;
    Collide();
    EXPECT_EQ(p->velocity, Vector(0, -1, 0));
    EXPECT_EQ(p->contact, nullptr);
    EXPECT_EQ(p->flags, PF_REMOVE | PF_COLLIDED) << "the removal mark stays for the removal point";
    EXPECT_FLOAT_EQ(p->temperature, 200.0f);
    EXPECT_EQ(p->acceleration, Vector(0, -2, 0)) << "pulled towards the face";
    for (int i = 0; i < 16; ++i) EXPECT_EQ(b.wet_map[i], i == 10 ? 100 : 0) << i;
    Collide();
    Collide();
    EXPECT_EQ(b.wet_map[10], 255) << "the map saturates";
}

// The marks a pass sets anew are cleared on every particle of the grid, also
// far from any face, whether or not the fluid's list changed after the
// hashing (a particle made since is not in the grid and keeps its marks).
TEST_F(CollisionTest, PassClearsTheMarksOfParticlesFarFromAnyFace) {
    Link(MakePlate(1.0f));
    constexpr uint16_t kStale = PF_REMOVE | PF_OUTSIDE_MESH | PF_COLLIDED;
    for (bool list_changed : {false, true}) {
        SCOPED_TRACE(list_changed);
        fluid().RemoveALLParticles();
        Particula* near = fluid().CreaParticula(Vector(0.1f, 0.005f, 0.2f), Vector(0, -1, 0));
        Particula* far = fluid().CreaParticula(Vector(0.5f, 3.0f, 0.5f), Vector());
        far->flags = kStale;
        Particula* late = nullptr;
        Collide(1, [&] {
            if (!list_changed) return;
            late = fluid().CreaParticula(Vector(0.5f, 2.0f, 0.5f), Vector());
            late->flags = kStale;
        });
        EXPECT_EQ(far->flags, PF_REMOVE);
        EXPECT_EQ(near->flags, PF_COLLIDED);
        if (late) {
            EXPECT_EQ(late->flags, kStale);
        }
    }
}

TEST_F(CollisionTest, SideFilterLeavesOneSideUnanswered) {
    Body& b = Link(MakePlate(1.0f));
    struct Case {
        int side;
        bool above, bounced;
    } cases[] = {
        {0, true, true}, {0, false, true}, {1, true, false}, {1, false, true}, {2, true, true}, {2, false, false},
    };
    for (const Case& c : cases) {
        b.collision_side = c.side;
        fluid().RemoveALLParticles();
        const float s = c.above ? 1.0f : -1.0f;
        Particula* p = fluid().CreaParticula(Vector(0.1f, 0.005f * s, 0.2f), Vector(0, -s, 0));
        Collide();
        const Vector expected = c.bounced ? Vector(0, 0.25f * s, 0) : Vector(0, -s, 0);
        EXPECT_EQ(p->velocity, expected) << "side " << c.side << (c.above ? " above" : " below");
        EXPECT_NE(p->flags & PF_COLLIDED, 0) << "touched either way";
    }
}

TEST_F(CollisionTest, BandAroundAnEdgeTouchesOnlyWhenThePathMeetsTheFace) {
    Body& b = Link(MakeCornerTriangle());
    b.bounce = 0.0f;
    // Foot at alpha = -0.05, beta = 0.3, just outside the edge x = 0.
    Particula* down = fluid().CreaParticula(Vector(-0.05f, 0.005f, 0.3f), Vector(0, -1, 0));
    Collide();
    EXPECT_EQ(down->flags & PF_COLLIDED, 0);
    EXPECT_EQ(down->velocity, Vector(0, -1, 0));

    fluid().RemoveALLParticles();
    // Moving in x as well, the path meets the plane at x = 0.05, on the face.
    Particula* slanted = fluid().CreaParticula(Vector(-0.05f, 0.005f, 0.3f), Vector(20, -1, 0));
    Collide();
    EXPECT_NE(slanted->flags & PF_COLLIDED, 0);
    EXPECT_NEAR(slanted->velocity.x, 20.0f, 1e-5f);
    EXPECT_NEAR(slanted->velocity.y, 0.0f, 1e-6f);
}

TEST_F(CollisionTest, RoughnessTiltsTheNormalAndRandomReachDependsOnlyOnTheParticle) {
    Body& b = Link(MakePlate(1.0f));
    b.roughness = 0.3f;
    b.distance_tolerance = 0.5f;
    b.bounce = 0.0f;
    Particula* p = fluid().CreaParticula(Vector(0.1f, 0.005f, 0.2f), Vector(0, -1, 0));
    const int32_t id = p->id;
    Collide();
    const Vector first = p->velocity;
    EXPECT_NE(first.x, 0.0f) << "a tilted normal turns part of the fall sideways";
    EXPECT_NE(first.z, 0.0f);

    // The same particle at the same time draws the same numbers, whatever
    // other particles were collided before it.
    fluid().RemoveALLParticles();
    for (int i = 0; i < 5; ++i) fluid().CreaParticula(Vector(-0.5f + 0.01f * i, 0.005f, -0.5f), Vector(0, -1, 0));
    fluid().id_counter = id - 1;
    Particula* again = fluid().CreaParticula(Vector(0.1f, 0.005f, 0.2f), Vector(0, -1, 0));
    ASSERT_EQ(again->id, id);
    Collide();
    EXPECT_EQ(again->velocity, first);
}

TEST_F(CollisionTest, ParticleDrivingAVertexSkipsItsFaceAndIsPushedByOthers) {
    Link(MakeCornerTriangle());
    Body& b = *bodies.back();
    Particula* driver = fluid().CreaParticula(Vector(0.0f, 0.005f, 0.0f), Vector(0, -1, 0));
    b.vertices[0].link = driver;
    Particula* p = fluid().CreaParticula(Vector(0.3f, 0.005f, 0.3f), Vector(0, -1, 0));
    Collide();
    EXPECT_EQ(p->velocity, Vector(0, 0.25f, 0));
    EXPECT_EQ(driver->flags & PF_COLLIDED, 0) << "never collides with its own face";
    EXPECT_EQ(driver->velocity, Vector(0, -2.25f, 0)) << "its fall plus the push of the bounce";
}

TEST_F(CollisionTest, AParticleWalksTheFaceListAtMostTwentyOneTimes) {
    Body& b = Link(MakePlate(1.0f));
    // Bounce -1 leaves the normal part and friction takes a tenth of the
    // velocity: every response leaves the particle approaching again.
    b.bounce = -1.0f;
    b.friction = 0.1f;
    Particula* p = fluid().CreaParticula(Vector(0.1f, 0.005f, 0.2f), Vector(0, -1, 0));
    Collide();
    const double expected = -std::pow(0.9, 21);
    EXPECT_NEAR(p->velocity.y, expected, 1e-5);
    EXPECT_GT(std::fabs(expected * 0.9 - expected), 1e-3) << "one walk more would show";
}

TEST_F(CollisionTest, DynamicObjectTakesTheMomentumTheParticleLoses) {
    Body& b = Link(MakePlate(1.0f));
    ImpulseBody rigid;
    rigid.SetMass(4.0);
    b.rigid = &rigid;
    b.dynamics = true;
    b.particle_force = 1.0f;
    Particula* p = fluid().CreaParticula(Vector(0.1f, 0.005f, 0.2f), Vector(0.5f, -2, 0));
    p->mass = 0.5f;
    const Vector before = p->velocity * p->mass;
    Collide();
    const DVector gained = rigid.GetStatus(1)->velocity * 4.0;
    const Vector lost = before - p->velocity * p->mass;
    EXPECT_NEAR(gained.x, lost.x, 1e-6);
    EXPECT_NEAR(gained.y, lost.y, 1e-6);
    EXPECT_NEAR(gained.y, -0.5 * 2 * 1.25, 1e-6) << "pushed down by the particle from above";

    // Locked to its animation, the object is not pushed.
    b.lock_animation = true;
    p->velocity = Vector(0, -2, 0);
    Collide();
    EXPECT_NEAR(rigid.GetStatus(1)->velocity.y * 4.0, -1.25, 1e-6);
    b.rigid = nullptr;
}

TEST_F(CollisionTest, TexturedParameterIsReadAtTheContactPoint) {
    Body& b = Link(MakePlate(1.0f));
    ASSERT_NE(b.ani_bounce, nullptr);
    UseHalfRedTexture();
    b.ani_bounce->texture_node = &b;
    b.ani_bounce->texture_min = 0.0f;
    b.ani_bounce->texture_max = 1.0f;
    Particula* left = fluid().CreaParticula(Vector(-0.5f, 0.005f, 0.2f), Vector(0, -1, 0));
    Particula* right = fluid().CreaParticula(Vector(0.5f, 0.005f, 0.2f), Vector(0, -1, 0));
    Collide();
    b.ani_bounce->texture_node = nullptr;
    cv::SetTextureSource(nullptr);
    EXPECT_EQ(left->velocity, Vector(0, 0, 0));
    EXPECT_EQ(right->velocity, Vector(0, 1, 0));
}

TEST_F(CollisionTest, FaceLeftInContactIsAnsweredWithThisParticlesTexturePoint) {
    Body& b = Link(MakePlate(1.0f));
    b.bounce = -1.0f;  // responses leave the particle approaching
    UseHalfRedTexture();
    b.ani_friction->texture_node = &b;
    // Just on the first triangle's side of the diagonal x + z = 0: the second
    // triangle holds the foot in its band but the straight fall misses it, so
    // it stays in contact and is answered on the next walk.
    Particula* p = fluid().CreaParticula(Vector(-0.02f, 0.005f, 0.0f), Vector(0, -1, 0));
    b.faces[1].hit_uv = Vector(0.9f, 0.5f, 0);  // another particle's contact, where friction is 1
    Collide();
    b.ani_friction->texture_node = nullptr;
    cv::SetTextureSource(nullptr);
    EXPECT_NE(p->flags & PF_COLLIDED, 0);
    EXPECT_EQ(p->velocity, Vector(0, -1, 0)) << "friction 0 where this particle touches";
}

// ---------------------------------------------------------------------------
// Whole steps

TEST_F(CollisionTest, FastParticlesNeverCrossAThinPlate) {
    Body& b = Link(MakePlate(2.0f));
    b.distance_tolerance = 0.25f;
    b.roughness = 0.001f;
    Fluido& f = fluid();
    f.type = DUMBO;
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 5; ++k) f.CreaParticula(Vector(-1 + 0.5f * i, 1.0f, -1 + 0.5f * k), Vector(0, -40, 0));
    inct = 0;
    float lowest = 1.0f;
    for (int s = 0; s < 200; ++s) {
        cv::StepFluid(f);
        for (const Particula* p = f.First(); p; p = p->next) lowest = std::min(lowest, p->position.y);
    }
    EXPECT_GT(lowest, 0.0f);
    for (const Particula* p = f.First(); p; p = p->next) {
        EXPECT_GT(p->velocity.y, 9.0f) << "bounced at a quarter of the speed";
        EXPECT_GT(p->position.y, 0.05f);
    }
}

TEST_F(CollisionTest, RisingPlateSweepsRestingParticlesAhead) {
    Body& b = Link(MakePlate(2.0f));
    const Vector rise(0, 20, 0);
    for (int i = 0; i < b.nv; ++i) b.vertices[i].velocity = rise;
    Fluido& f = fluid();
    f.type = DUMBO;
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 5; ++k) f.CreaParticula(Vector(-1 + 0.5f * i, 0.5f, -1 + 0.5f * k), Vector());
    inct = 0;
    float plate = 0.0f, smallest_gap = 1.0f;
    for (int s = 0; s < 150; ++s) {
        cv::StepFluid(f);
        const float moved = rise.y * inct;
        plate += moved;
        for (int i = 0; i < b.nv; ++i) b.vertices[i].world.y += moved;
        for (const Particula* p = f.First(); p; p = p->next) smallest_gap = std::min(smallest_gap, p->position.y - plate);
    }
    EXPECT_GT(smallest_gap, 0.0f);
    for (const Particula* p = f.First(); p; p = p->next)
        EXPECT_NEAR(p->velocity.y, 25.0f, 1e-3f) << "thrown ahead at 1.25 times the closing speed";
}

struct Outcome {
    std::vector<uint32_t> bits;
    std::vector<uint16_t> flags;
    float tbuzz = 0;
};

void AppendBits(std::vector<uint32_t>& out, const Vector& v) {
    for (int a = 0; a < 3; ++a) {
        uint32_t u;
        std::memcpy(&u, &v[a], sizeof u);
        out.push_back(u);
    }
}

// A block of liquid falling onto a plate whose corner is driven by one of its
// particles, with random reach and roughness, and a dynamic plate beside it.
Outcome FallOntoPlate(int workers) {
    const int saved_threads = num_threads;
    const float saved_inct = inct, saved_tbuzz = tbuzz;
    num_threads = workers;
    inct = 0;
    tbuzz = 0;
    Outcome run;
    {
        auto plate = MakePlate(1.0f);
        plate->distance_tolerance = 0.25f;
        plate->roughness = 0.05f;
        plate->friction = 0.2f;
        ImpulseBody rigid;
        rigid.SetMass(10.0);
        plate->rigid = &rigid;
        plate->dynamics = true;
        Creador e;
        EXPECT_GE(e.AddRefNode(plate.get()), 0);
        Fluido& f = *e.fluid;
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j)
                for (int k = 0; k < 6; ++k)
                    f.CreaParticula(Vector(-0.25f + 0.09f * i, 0.05f + 0.09f * j, -0.25f + 0.09f * k), Vector(0, -3, 0));
        plate->vertices[0].link = f.First();
        for (int s = 0; s < 40; ++s) cv::StepFluid(f);
        for (const Particula* p = f.First(); p; p = p->next) {
            AppendBits(run.bits, p->position);
            AppendBits(run.bits, p->velocity);
            AppendBits(run.bits, p->acceleration);
            run.flags.push_back(p->flags);
        }
        const DVector v = rigid.GetStatus(1)->velocity;
        AppendBits(run.bits, Vector(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)));
        const DVector w = rigid.GetStatus(1)->angular_velocity;
        AppendBits(run.bits, Vector(static_cast<float>(w.x), static_cast<float>(w.y), static_cast<float>(w.z)));
        run.tbuzz = tbuzz;
        plate->rigid = nullptr;
    }
    num_threads = saved_threads;
    inct = saved_inct;
    tbuzz = saved_tbuzz;
    return run;
}

TEST(CollisionDeterminism, SameOutcomeForOneTwoAndSevenWorkers) {
    const Outcome one = FallOntoPlate(1);
    int collided = 0;
    for (uint16_t fl : one.flags) collided += (fl & PF_COLLIDED) != 0;
    EXPECT_GT(collided, 0) << "the block reached the plate";
    for (int workers : {2, 7}) {
        const Outcome other = FallOntoPlate(workers);
        EXPECT_EQ(other.tbuzz, one.tbuzz) << workers;
        EXPECT_EQ(other.flags, one.flags) << workers;
        EXPECT_TRUE(other.bits == one.bits) << workers << " workers differ";
    }
}

}  // namespace
