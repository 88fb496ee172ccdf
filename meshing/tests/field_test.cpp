// The meshing field: kernel values, blend constants, signs of other fluids,
// deformation along the velocity, and the cluster search.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "fluid/sim_globals.h"

#include "mesh_test_util.h"

using meshtest::Scene;

namespace {

TEST(MallaData, BlendConstantsFollowTheBlendFactor) {
  struct Case {
    float blend, k, n;
  } cases[] = {{95.0f, 4.81f, 1.1417397f}, {0.0f, 1.2f, 35.053333f}, {100.0f, 5.0f, 1.1302807f}};
  Malla owner;
  for (const Case& c : cases) {
    MallaData d(&owner);
    d.blend = c.blend;
    d.UpdateBlend();
    EXPECT_FLOAT_EQ(d.k, c.k) << c.blend;
    EXPECT_NEAR(d.normalisation, c.n, 2e-6) << c.blend;
  }
}

// One particle of radius 1: the surface is the unit sphere whatever the blend.
TEST(MeshField, LoneParticleGivesTheSphereOfItsRadius) {
  for (float blend : {0.0f, 95.0f, 100.0f}) {
    Scene s;
    Creador* e = s.AddEmitter({Vector(0, 0, 0)});
    s.Data(e)->radius = 1.0f;
    s.Data(e)->blend = blend;
    s.Data(e)->UpdateBlend();
    e->fluid->SetResolution(1.0);  // h = 1, cells of 2: the reach R = k spans several
    s.PrepareAll();
    s.mesh->polygon_size = 0.25f;
    Poligonizador p(s.mesh.get(), false);
    const float N = s.Data(e)->normalisation, R = s.Data(e)->field_radius;
    EXPECT_FLOAT_EQ(R, s.Data(e)->k);
    EXPECT_NEAR(p.Evaluate(Vector(0, 0, 0), nullptr, nullptr, nullptr, nullptr, 1), N - 1.0f, 1e-5);
    EXPECT_NEAR(p.Evaluate(Vector(1, 0, 0), nullptr, nullptr, nullptr, nullptr, 1), 0.0f, 1e-5);
    EXPECT_NEAR(p.Evaluate(Vector(0, -1, 0), nullptr, nullptr, nullptr, nullptr, 1), 0.0f, 1e-5);
    EXPECT_EQ(p.Evaluate(Vector(0, 0, R), nullptr, nullptr, nullptr, nullptr, 1), -1.0f);
    EXPECT_EQ(p.Evaluate(Vector(R * 1.5f, 0, 0), nullptr, nullptr, nullptr, nullptr, 1), -1.0f);
    // The gradient points into the fluid.
    const Vector g = p.Gradient(Vector(0.5f, 0, 0));
    EXPECT_NEAR(g.x, -1.0f, 1e-6);
  }
}

TEST(MeshField, RadiusZeroBecomesAFractionOfTheSmoothingLengthAndIsWrittenBack) {
  Scene s;
  Creador* e = s.AddEmitter({Vector(0, 0, 0), Vector(0.05f, 0, 0)});
  s.PrepareAll();  // resolution 1000: h = 0.1
  s.mesh->polygon_size = 0.02f;
  Poligonizador p(s.mesh.get(), false);
  EXPECT_FLOAT_EQ(s.Data(e)->build_radius, 0.0601f);
  EXPECT_FLOAT_EQ(p.MinRadius(), 0.0601f);
  // Written back once the build's road holds the scene for changing.
  EXPECT_FLOAT_EQ(s.Data(e)->radius, 0.0f);
  s.mesh->ApplyBuildChoices();
  EXPECT_FLOAT_EQ(s.Data(e)->radius, 0.0601f);
}

TEST(MeshField, SubtractiveLinksLowerTheField) {
  Scene s;
  Creador* a = s.AddEmitter({Vector(0, 0, 0)});
  a->fluid->SetResolution(1.0);
  s.Data(a)->radius = 1.0f;
  s.PrepareAll();
  s.mesh->polygon_size = 0.25f;
  Poligonizador p(s.mesh.get(), false);
  EXPECT_GT(p.Evaluate(Vector(0.25f, 0, 0), nullptr, nullptr, nullptr, nullptr, 1), 0.0f);
  s.Data(a)->subtractive = 1;
  EXPECT_LT(p.Evaluate(Vector(0.25f, 0, 0), nullptr, nullptr, nullptr, nullptr, 1), -1.0f);
}

// b's particles lie in a's grid because emitter a links emitter b. Unlinked
// from the mesh they carve into a's field; linked, they count once.
TEST(MeshField, ParticlesOfAnotherEmitterInTheGridCountOnceOrSubtract) {
  float field[2];
  for (bool b_linked : {false, true}) {
    Scene s;
    Creador* a = s.AddEmitter({Vector(0, 0, 0)});
    Creador* b = s.AddEmitter({Vector(0.5f, 0, 0)}, b_linked);
    a->AddRefNode(b);
    for (Creador* e : {a, b}) e->fluid->SetResolution(1.0);
    s.Data(a)->radius = 1.0f;
    if (b_linked) s.Data(b)->radius = 1.0f;
    s.PrepareAll();
    s.mesh->polygon_size = 0.25f;
    Poligonizador p(s.mesh.get(), false);
    field[b_linked] = p.Evaluate(Vector(0.25f, 0, 0), nullptr, nullptr, nullptr, nullptr, 1);
  }
  const float N = 1.1417397f, R = 4.81f;
  const float t = 1.0f - 0.0625f / (R * R);
  const float one = N * t * t * t;
  EXPECT_NEAR(field[0], one - one - 1.0f, 1e-5);
  EXPECT_NEAR(field[1], one + one - 1.0f, 1e-5);
}

TEST(MeshField, StretchScalesChangeDistancesAlongTheVelocity) {
  struct Case {
    float scale;
    float factor;  // distance along the velocity becomes factor x as long
  } cases[] = {{1.0f, 1.0f}, {0.99f, 1.0f + 1.0f / 0.99f}, {2.0f, 0.0f}};
  for (const Case& c : cases) {
    Scene s;
    Creador* e = s.AddEmitter({Vector(0, 0, 0)});
    e->fluid->First()->velocity = Vector(1, 0, 0);
    e->fluid->SetResolution(1.0);
    MallaData* d = s.Data(e);
    d->radius = 1.0f;
    d->speed_stretching = 1;
    d->stretch_min = d->stretch_max = c.scale;
    s.PrepareAll();
    s.mesh->polygon_size = 0.25f;
    Poligonizador p(s.mesh.get(), false);
    const float x = 0.3f;
    const float along = x * c.factor;
    const float R2 = d->field_radius2;
    const float t = 1.0f - along * along / R2;
    EXPECT_NEAR(p.Evaluate(Vector(x, 0, 0), nullptr, nullptr, nullptr, nullptr, 1),
                d->normalisation * t * t * t - 1.0f, 1e-5)
        << c.scale;
    // Across the velocity nothing changes.
    EXPECT_NEAR(p.Evaluate(Vector(0, 1, 0), nullptr, nullptr, nullptr, nullptr, 1), 0.0f, 1e-5) << c.scale;
  }
}

TEST(MeshField, ColoursAndSharesBlendByContribution) {
  Scene s;
  Creador* a = s.AddEmitter({});
  Creador* b = s.AddEmitter({Vector(0, 0, 0)});
  a->color = Vector(1, 0, 0);
  b->color = Vector(0, 0, 1);
  b->fluid->SetResolution(1.0);
  s.Data(b)->radius = 1.0f;
  s.PrepareAll();
  s.mesh->polygon_size = 0.25f;
  Poligonizador p(s.mesh.get(), false);
  Vector colour;
  float weight = -1.0f;
  p.Evaluate(Vector(0.2f, 0, 0), &colour, &weight, nullptr, nullptr, 1);
  // The first fluid has no particles: all of the share is the second's.
  EXPECT_EQ(weight, 0.0f);
  EXPECT_FLOAT_EQ(colour.z, 1.0f);
  EXPECT_FLOAT_EQ(colour.x, 0.0f);
  p.Evaluate(Vector(50, 0, 0), &colour, &weight, nullptr, nullptr, 1);
  EXPECT_EQ(colour.z, 0.0f);
}

TEST(MeshSeeds, ClustersGiveOneSeedEachAtTheirLowestParticle) {
  // Two particles 2r apart form one cluster; a third far away another.
  for (bool build_thread : {false, true}) {
    Scene s;
    Creador* e = s.AddEmitter({Vector(0, 0.2f, 0), Vector(0, 0, 0), Vector(0, 10, 0)});
    e->fluid->SetResolution(1.0);
    s.Data(e)->radius = 0.1f;
    s.PrepareAll();
    s.mesh->polygon_size = 0.05f;
    Poligonizador p(s.mesh.get(), build_thread);
    EXPECT_EQ(p.SweepAxis(), 1);
    ASSERT_EQ(p.SeedCount(), 2) << build_thread;
    // Seeds come in particle-list order; each is its cluster's lowest along y.
    const float first = p.Seeds()->particle->position.y, second = p.Seeds()->next->particle->position.y;
    EXPECT_EQ(std::min(first, second), 0.0f);
    EXPECT_EQ(std::max(first, second), 10.0f);
    for (Particula* q = e->fluid->First(); q; q = q->next) EXPECT_EQ(q->flags & PF_OUTSIDE_MESH, 0);
  }
}

// Enough particles that the build thread collects their lists on several
// threads, packed so densely that some neighbourhoods reach the cap on
// candidates (so the clusters are walked over the records' lists): the seeds
// are those the step's lists give, for any thread count.
TEST(MeshSeeds, BuildThreadFindsTheStepsSeedsOnAnyNumberOfThreads) {
  std::vector<Vector> points;
  for (int c = 0; c < 5; ++c)
    for (int i = 0; i < 4000; ++i) {
      const float a = 0.61f * static_cast<float>(i), b = 0.37f * static_cast<float>(i);
      const float r = 0.3f * std::cbrt(static_cast<float>(i % 997) / 997.0f);
      points.emplace_back(3.0f * static_cast<float>(c) + r * std::cos(a) * std::sin(b),
                          r * std::cos(b) + 0.5f * static_cast<float>(c % 2), r * std::sin(a) * std::sin(b));
    }
  const int saved = num_threads;
  std::vector<std::vector<int32_t>> seeds;
  for (auto [build_thread, threads] : {std::pair{false, 1}, {true, 1}, {true, 3}, {true, 8}}) {
    SCOPED_TRACE(testing::Message() << build_thread << " " << threads);
    num_threads = threads;
    Scene s;
    Creador* e = s.AddEmitter(points);
    e->fluid->SetResolution(20000.0);
    s.PrepareAll();
    s.mesh->polygon_size = 0.05f;
    Poligonizador p(s.mesh.get(), build_thread);
    std::vector<int32_t> ids;
    for (const PolySeed* seed = p.Seeds(); seed; seed = seed->next) ids.push_back(seed->particle->id);
    seeds.push_back(ids);
  }
  num_threads = saved;
  EXPECT_GE(seeds[0].size(), 5u);
  for (std::size_t k = 1; k < seeds.size(); ++k) EXPECT_EQ(seeds[k], seeds[0]) << k;
}

// The clusters found on all threads from the cell order are those of the
// breadth-first walk over the records' lists, down to the lowest particle
// the walk names where a lattice row shares the lowest coordinate; with and
// without a clipping box, from the step's lists and on the build thread.
TEST(MeshSeeds, ClustersFromTheCellOrderAreThoseOfTheWalk) {
  std::vector<Vector> points;
  for (int b = 0; b < 4; ++b)
    for (int i = 0; i < 16; ++i)
      for (int j = 0; j < 16; ++j)
        for (int k = 0; k < 16; ++k)
          points.emplace_back(2.0f * static_cast<float>(b) + 0.04f * static_cast<float>(i),
                              0.04f * static_cast<float>(j) - 0.1f * static_cast<float>(b),
                              0.04f * static_cast<float>(k));
  for (int i = 0; i < 4000; ++i) {
    const float a = 0.61f * static_cast<float>(i), c = 0.37f * static_cast<float>(i);
    const float r = 0.4f * std::cbrt(static_cast<float>(i % 997) / 997.0f);
    points.emplace_back(r * std::cos(a) * std::sin(c), 2.0f + r * std::cos(c), r * std::sin(a) * std::sin(c));
  }
  // Made in a scrambled order, as a mixed fluid's list is.
  for (std::size_t i = points.size() - 1; i > 0; --i) std::swap(points[i], points[(i * 7919) % (i + 1)]);
  const int saved = num_threads;
  Body box;
  for (bool clip : {false, true}) {
    std::vector<std::vector<int32_t>> seeds;
    // The walk first (a particle made and removed after hashing keeps the
    // cell order from answering), then the cell order on 1 and 8 threads.
    for (auto [walk, build_thread, threads] : {std::tuple{true, false, 1}, {false, false, 1}, {false, false, 8},
                                               {false, true, 8}}) {
      SCOPED_TRACE(testing::Message() << clip << walk << build_thread << threads);
      num_threads = threads;
      Scene s;
      Creador* e = s.AddEmitter(points);
      e->fluid->SetResolution(40000.0);  // about 15 neighbours on the lattice
      s.PrepareAll();
      if (walk) e->fluid->RemoveParticula(e->fluid->CreaParticula(Vector(50, 50, 50), Vector()));
      s.mesh->polygon_size = 0.05f;
      if (clip) {
        s.mesh->clip_box = &box;
        box.bbox_min.world = Vector(-1, -1, 0.2f);
        box.bbox_max.world = Vector(4.2f, 3, 1);
      }
      Poligonizador p(s.mesh.get(), build_thread);
      std::vector<int32_t> ids;
      for (const PolySeed* seed = p.Seeds(); seed; seed = seed->next) ids.push_back(seed->particle->id);
      seeds.push_back(ids);
      s.mesh->clip_box = nullptr;
    }
    EXPECT_GE(seeds[0].size(), clip ? 3u : 5u);
    for (std::size_t k = 1; k < seeds.size(); ++k) EXPECT_EQ(seeds[k], seeds[0]) << clip << " " << k;
  }
  num_threads = saved;
}

TEST(MeshSeeds, ParticlesTooFarApartStaySeparate) {
  Scene s;
  Creador* e = s.AddEmitter({Vector(0, 0, 0), Vector(0.6f, 0, 0)});
  e->fluid->SetResolution(1.0);
  // Neighbours, but one particle's share at the midpoint is below 0.55.
  s.Data(e)->radius = 0.1f;
  s.PrepareAll();
  s.mesh->polygon_size = 0.05f;
  Poligonizador p(s.mesh.get(), true);
  EXPECT_EQ(p.SeedCount(), 2);
}

TEST(MeshSeeds, RemovalMarksOfTheFluidSurviveTheSearch) {
  Scene s;
  Creador* e = s.AddEmitter({Vector(0, 0, 0)});
  e->fluid->SetResolution(1.0);
  s.PrepareAll();
  e->fluid->First()->flags |= PF_REMOVE;
  s.mesh->polygon_size = 0.05f;
  Poligonizador p(s.mesh.get(), false);
  EXPECT_TRUE(e->fluid->First()->flags & PF_REMOVE);
}

}  // namespace

namespace {

// Points evaluated in a group get the value and colour that one evaluation
// at each gives, bit for bit: the grid points of a block (corners, edges and
// faces of the block alike), edge midpoints, points on the faces of the
// fluid's cells and at the field's reach from a particle, and groups of
// fewer points; with two fluids of different colours, one subtractive or
// deformed along the velocity or noisy, with the particles packed or read
// from the cells' chains, each in its cell or moved since hashing, and with
// particles of an unlinked emitter in the grid.
TEST(MeshField, GroupsOfPointsGetTheFieldOfEachPoint) {
  enum Twist { kPlain, kSubtractive, kDeformed, kNoise, kMoved, kUnlinkedInGrid };
  for (Twist twist : {kPlain, kSubtractive, kDeformed, kNoise, kMoved, kUnlinkedInGrid}) {
    SCOPED_TRACE(testing::Message() << "case " << twist);
    std::vector<Vector> blob, other;
    for (int i = 0; i < 343; ++i) {
      const float x = 0.05f * static_cast<float>(i % 7), y = 0.05f * static_cast<float>(i / 7 % 7),
                  z = 0.05f * static_cast<float>(i / 49);
      const float jitter = 0.011f * std::sin(1.7f * static_cast<float>(i));
      blob.emplace_back(x + jitter, y - 0.5f * jitter, z + 0.3f * jitter);
      if (i % 3 == 0) other.emplace_back(x + 0.17f, y + 0.02f, z - 0.04f);
    }
    Scene s;
    Creador* a = s.AddEmitter(blob);
    Creador* b = s.AddEmitter(other, twist != kUnlinkedInGrid);
    a->color = Vector(1, 0.5f, 0);
    b->color = Vector(0, 0.25f, 1);
    if (twist == kUnlinkedInGrid) a->AddRefNode(b);
    int v = 0;
    for (Creador* e : {a, b})
      for (Particula* q = e->fluid->First(); q; q = q->next, ++v)
        q->velocity = Vector(0.3f * std::sin(0.7f * static_cast<float>(v)), 1.0f + 0.1f * static_cast<float>(v % 5),
                             0.2f);
    MallaData* d = s.Data(a);
    if (twist == kSubtractive) s.Data(b)->subtractive = 1;
    if (twist == kDeformed) {
      d->speed_stretching = d->speed_flattening = 1;
      d->stretch_min = 0.5f;
      d->stretch_max = 1.6f;
      d->flatten_min = 0.8f;
      d->flatten_max = 1.3f;
      d->min_speed = 0.9f;
      d->max_speed = 1.5f;
    }
    if (twist == kNoise) {
      d->fractal_noise = 1;
      d->octaves = 2;
    }
    s.PrepareAll();  // h = 0.1: the field reaches 0.289, the fluid's cells are 0.2
    if (twist == kMoved) a->fluid->First()->next->position.x += 0.07f;
    s.mesh->polygon_size = 0.05f;
    Poligonizador p(s.mesh.get(), false);
    const float R = d->field_radius, cell = a->fluid->cell_size;
    const Vector o = a->fluid->box_min;
    const Vector q0 = a->fluid->First()->position;
    std::vector<std::vector<Vector>> groups;
    for (int32_t bi : {-4, -1, 0, 3, 7})
      for (int32_t bk : {-3, 1, 4}) {
        std::vector<Vector> block;
        for (int lane = 0; lane < 8; ++lane)
          block.push_back(p.GridToWorld(2 * bi + (lane & 1), 2 * (bi / 2) + (lane >> 1 & 1), 2 * bk + (lane >> 2)));
        groups.push_back(block);
        std::vector<Vector> midpoints;
        for (int lane = 0; lane < 7; ++lane) midpoints.push_back((block[lane] + block[lane + 1]) * 0.5f);
        groups.push_back(midpoints);
      }
    groups.push_back({o, o + Vector(cell, 0, 0), o + Vector(cell, cell, cell), o + Vector(0.5f * cell, cell, 0)});
    groups.push_back({q0 + Vector(R, 0, 0), q0 - Vector(0, R, 0), q0 + Vector(0, 0, R), q0 + Vector(R, R, R) * 0.57735f,
                      q0 + Vector(0.01f, 0.02f, 0)});
    groups.push_back({Vector(50, 50, 50), o + Vector(0.1f, 0.1f, 0.1f)});
    std::vector<float> slots(2);
    Poligonizador::GroupScratch scratch;
    for (bool packed : {true, false}) {
      if (packed) p.TakeFieldParticles();
      int inside = 0, outside = 0;
      for (const std::vector<Vector>& g : groups) {
        float values[Poligonizador::kGroupLanes];
        Vector colours[Poligonizador::kGroupLanes];
        p.EvaluateGroup(scratch, g.data(), static_cast<int>(g.size()), values, colours);
        for (std::size_t e = 0; e < g.size(); ++e) {
          Vector colour;
          const float value = p.EvaluateWith(slots.data(), nullptr, g[e], &colour, nullptr, nullptr, nullptr, 1);
          ASSERT_EQ(values[e], value) << packed << " " << g[e].x << " " << g[e].y << " " << g[e].z;
          for (int c = 0; c < 3; ++c) ASSERT_EQ(colours[e][c], colour[c]) << packed;
          (value > 0.0f ? inside : outside) += 1;
        }
      }
      // The points lie on both sides of the surface.
      EXPECT_GT(inside, 20);
      EXPECT_GT(outside, 20);
      p.DropFieldParticles();
    }
  }
}

}  // namespace
