// The sweep: closed surfaces for spheres and blobs, clusters, backtracking,
// the face table, vertex placement and array growth.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "fluid/sim_globals.h"
#include "mesh_test_util.h"

using meshtest::Measure;
using meshtest::Polygonise;
using meshtest::Scene;

namespace {

constexpr double kPi = 3.14159265358979;

TEST(FaceTable, EachCaseCrossesExactlyTheEdgesWithCornersOfOppositeSign) {
  for (int mask = 0; mask < 256; ++mask) {
    uint8_t edges[4][3][2];
    const int n = cv::FaceTableRow(mask, edges);
    std::set<int> listed;
    for (int t = 0; t < n; ++t)
      for (int c = 0; c < 3; ++c) {
        const int a = edges[t][c][0], b = edges[t][c][1];
        EXPECT_NE((mask >> a) & 1, (mask >> b) & 1) << mask;
        listed.insert(a * 8 + b);
      }
    std::set<int> crossing;
    const int cube[12][2] = {{0, 1}, {1, 2}, {2, 3}, {0, 3}, {4, 5}, {5, 6}, {6, 7}, {4, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& e : cube)
      if (((mask >> e[0]) & 1) != ((mask >> e[1]) & 1)) crossing.insert(e[0] * 8 + e[1]);
    EXPECT_EQ(listed, crossing) << mask;
  }
}

TEST(FaceTable, UpperHalfReversesTheLowerHalf) {
  uint8_t one[4][3][2], other[4][3][2];
  ASSERT_EQ(cv::FaceTableRow(1, one), 1);
  ASSERT_EQ(cv::FaceTableRow(254, other), 1);
  // 03 01 04 and 03 04 01.
  EXPECT_EQ(one[0][0][1], 3);
  EXPECT_EQ(one[0][1][1], 1);
  EXPECT_EQ(other[0][1][1], 4);
  EXPECT_EQ(other[0][2][1], 1);
  EXPECT_EQ(cv::FaceTableRow(5, one), 4);
  EXPECT_EQ(cv::FaceTableRow(0, one), 0);
  EXPECT_EQ(cv::FaceTableRow(255, one), 0);
}

// A lone particle of radius r: the mesh is a closed sphere whose volume and
// area approach those of the radius-r sphere as the cells shrink.
TEST(Polygoniser, LoneParticleMeshesIntoAClosedSphere) {
  const float r = 1.0f;
  double last_error = 1e9;
  for (float cell : {0.4f, 0.2f, 0.1f}) {
    Scene s;
    Creador* e = s.AddEmitter({Vector(0.013f, -0.021f, 0.007f)});
    e->fluid->SetResolution(1.0);
    s.Data(e)->radius = r;
    s.PrepareAll();
    s.mesh->polygon_size = cell;
    Polygonise(*s.mesh);
    const auto m = Measure(*s.mesh);
    EXPECT_TRUE(m.closed) << cell;
    EXPECT_EQ(m.components, 1) << cell;
    EXPECT_EQ(s.mesh->poligonizador->Backtracks(), 0) << cell;
    const double volume = 4.0 / 3.0 * kPi * r * r * r, area = 4.0 * kPi * r * r;
    const double error = std::fabs(std::fabs(m.volume) / volume - 1.0) + std::fabs(m.area / area - 1.0);
    EXPECT_LT(std::fabs(m.volume) / volume - 1.0, 0.05) << cell;
    EXPECT_GT(std::fabs(m.volume) / volume - 1.0, -0.15) << cell;
    EXPECT_NEAR(m.area / area, 1.0, 0.12) << cell;
    EXPECT_LT(error, last_error) << cell;
    last_error = error;
    delete s.mesh->poligonizador;
    s.mesh->poligonizador = nullptr;
  }
  EXPECT_LT(last_error, 0.05);
}

// A ball of particles on a lattice: one closed surface, every vertex on the
// zero set of the field, and a shape close to a sphere.
TEST(Polygoniser, BallOfParticlesMeshesIntoOneClosedSurface) {
  std::vector<Vector> points;
  const float spacing = 0.1f, ball = 0.5f;
  for (float x = -ball; x <= ball + 1e-4f; x += spacing)
    for (float y = -ball; y <= ball + 1e-4f; y += spacing)
      for (float z = -ball; z <= ball + 1e-4f; z += spacing)
        if (x * x + y * y + z * z <= ball * ball) points.emplace_back(x, y, z);
  Scene s;
  s.AddEmitter(points);
  s.PrepareAll();  // h = 0.1, radius 0.0601 derived
  s.mesh->polygon_size = 0.03f;
  Polygonise(*s.mesh);
  Malla& mesh = *s.mesh;
  const auto m = Measure(mesh);
  ASSERT_GT(mesh.nf, 1000);
  EXPECT_TRUE(m.closed);
  EXPECT_EQ(m.components, 1);
  double mean = 0, worst_field = 0;
  for (int i = 0; i < mesh.nv; ++i) {
    mean += mesh.vertices[i].Modulo();
    worst_field = std::max<double>(worst_field, std::fabs(mesh.poligonizador->Evaluate(
                                                    mesh.vertices[i], nullptr, nullptr, nullptr, nullptr, 1)));
  }
  mean /= mesh.nv;
  EXPECT_LT(worst_field, 0.35);
  const double volume = 4.0 / 3.0 * kPi * mean * mean * mean, area = 4.0 * kPi * mean * mean;
  EXPECT_NEAR(std::fabs(m.volume) / volume, 1.0, 0.05);
  EXPECT_NEAR(m.area / area, 1.0, 0.08);
  for (int i = 0; i < mesh.nv; ++i) EXPECT_NEAR(mesh.vertices[i].Modulo(), mean, 0.1 * mean);
}

TEST(Polygoniser, FacesPointOutOfTheFluid) {
  Scene s;
  Creador* e = s.AddEmitter({Vector(0, 0, 0)});
  e->fluid->SetResolution(1.0);
  s.Data(e)->radius = 1.0f;
  s.PrepareAll();
  s.mesh->polygon_size = 0.2f;
  Polygonise(*s.mesh);
  s.mesh->CalculaNormales();
  int outward = 0;
  for (int f = 0; f < s.mesh->nf; ++f) {
    const MeshTriangle& t = s.mesh->faces[f];
    const Vector c = (s.mesh->vertices[t.v[0]] + s.mesh->vertices[t.v[1]] + s.mesh->vertices[t.v[2]]) / 3.0f;
    if (s.mesh->face_normals[f] * c > 0.0f) ++outward;
  }
  EXPECT_EQ(outward, s.mesh->nf);
}

TEST(Polygoniser, SweepAxisIsTheLongestExtentAndTiesGoToZ) {
  struct Case {
    Vector far;
    int axis;
  } cases[] = {{Vector(2, 2, 1), 2}, {Vector(3, 1, 1), 0}, {Vector(1, 3, 1), 1}, {Vector(1, 1, 3), 2}};
  for (const Case& c : cases) {
    Scene s;
    Creador* e = s.AddEmitter({Vector(0, 0, 0), c.far});
    e->fluid->SetResolution(1.0);
    s.Data(e)->radius = 0.3f;
    s.PrepareAll();
    s.mesh->polygon_size = 0.2f;
    Poligonizador p(s.mesh.get(), false);
    EXPECT_EQ(p.SweepAxis(), c.axis);
    EXPECT_EQ(p.FirstSlice(), -25);
  }
}

TEST(Polygoniser, SphereBetweenGridPointsGivesNoMesh) {
  Scene s;
  Creador* e = s.AddEmitter({Vector(0.5f, 0.5f, 0.5f)});
  e->fluid->SetResolution(1.0);
  s.Data(e)->radius = 0.05f;
  s.PrepareAll();
  // The grid starts two units below the particle: its nearest grid point is
  // 0.1 away on every axis, beyond the radius.
  s.mesh->polygon_size = 0.7f;
  Polygonise(*s.mesh);
  EXPECT_EQ(s.mesh->poligonizador->SeedCount(), 1);
  EXPECT_EQ(s.mesh->nf, 0);
  EXPECT_EQ(s.mesh->nv, 0);
}

TEST(Polygoniser, TwoClustersGiveTwoClosedSurfaces) {
  Scene s;
  Creador* e = s.AddEmitter({Vector(0, 0, 0), Vector(0, 0, 5)});
  e->fluid->SetResolution(1.0);
  s.Data(e)->radius = 1.0f;
  s.PrepareAll();
  s.mesh->polygon_size = 0.25f;
  Polygonise(*s.mesh);
  EXPECT_EQ(s.mesh->poligonizador->SeedCount(), 2);
  const auto m = Measure(*s.mesh);
  EXPECT_TRUE(m.closed);
  EXPECT_EQ(m.components, 2);
}

// An arch: the sweep starts at the foot of one leg, crosses the top and must
// go back down the other leg through extra slices.
TEST(Polygoniser, ArchIsClosedThroughBacktracking) {
  std::vector<Vector> points;
  for (float y = 0.0f; y <= 2.0f; y += 0.1f) {
    points.emplace_back(0, y, 0);
    points.emplace_back(2.0f, y, 0);
  }
  for (float x = 0.1f; x < 2.0f; x += 0.1f) points.emplace_back(x, 2.0f, 0);
  points.emplace_back(0, -0.2f, 0);  // one leg reaches lower: the sweep starts there
  Scene s;
  Creador* e = s.AddEmitter(points);
  e->fluid->SetResolution(1.0);
  s.Data(e)->radius = 0.15f;
  s.PrepareAll();
  s.mesh->polygon_size = 0.05f;
  Polygonise(*s.mesh);
  Poligonizador& p = *s.mesh->poligonizador;
  const auto m = Measure(*s.mesh);
  EXPECT_EQ(p.SweepAxis(), 1);
  EXPECT_EQ(p.SeedCount(), 1);
  EXPECT_GT(p.Backtracks(), 0);
  EXPECT_TRUE(m.closed);
  EXPECT_EQ(m.components, 1);
  EXPECT_GT(std::fabs(m.volume), 0.0);
}

TEST(Polygoniser, VertexArraysGrowInBlocks) {
  Malla m;
  const float c[3] = {0, 0, 0};
  for (int i = 0; i < 4094; ++i) m.AddVertex(Vector(static_cast<float>(i), 0, 0), c);
  EXPECT_EQ(m.VertexCapacity(), 4096);
  EXPECT_EQ(m.AddVertex(Vector(), c), 4094);
  EXPECT_EQ(m.VertexCapacity(), 8192);
  while (m.nv < 8190) m.AddVertex(Vector(), c);
  EXPECT_EQ(m.VertexCapacity(), 8192);
  m.AddVertex(Vector(), c);
  EXPECT_EQ(m.VertexCapacity(), 12288);
  EXPECT_EQ(m.vertices[4093].x, 4093.0f);
}

TEST(Polygoniser, ClipBoxRemovesTheOutsideAndLocksTheBoundary) {
  // The particle sits in a box that cuts its sphere in half at x = 0.
  Scene s;
  Creador* e = s.AddEmitter({Vector(0, 0, 0)});
  e->fluid->SetResolution(1.0);
  s.Data(e)->radius = 1.0f;
  s.PrepareAll();
  Body box;
  box.bbox_min.world = Vector(0, -5, -5);
  box.bbox_max.world = Vector(5, 5, 5);
  s.mesh->clip_box = &box;
  s.mesh->filter_method = 1;
  s.mesh->polygon_size = 0.2f;
  Polygonise(*s.mesh);
  ASSERT_GT(s.mesh->nv, 0);
  int on_face = 0;
  for (int i = 0; i < s.mesh->nv; ++i) {
    EXPECT_GE(s.mesh->vertices[i].x, 0.0f);
    if (s.mesh->vertices[i].x == 0.0f) {
      ++on_face;
      EXPECT_EQ(s.mesh->locked[i], 1);
    }
  }
  EXPECT_GT(on_face, 0);
  s.mesh->clip_box = nullptr;
}

TEST(Polygoniser, OutsideClippingWithNoObjectNearEmptiesTheMesh) {
  Scene s;
  Creador* e = s.AddEmitter({Vector(0, 0, 0)});
  e->fluid->SetResolution(1.0);
  s.Data(e)->radius = 1.0f;
  s.PrepareAll();
  Body far_away;
  far_away.bbox_min.world = Vector(50, 50, 50);
  far_away.bbox_max.world = Vector(60, 60, 60);
  Body* list[1] = {&far_away};
  s.mesh->clip_objects = list;
  s.mesh->clip_object_count = 1;
  s.mesh->inout_clipping = 0;
  s.mesh->polygon_size = 0.25f;
  Polygonise(*s.mesh);
  EXPECT_EQ(s.mesh->nv, 0);
  EXPECT_EQ(s.mesh->nf, 0);
  s.mesh->clip_objects = nullptr;
  s.mesh->clip_object_count = 0;
}

}  // namespace

namespace {

// The grid is swept in slabs of slices, filled on several threads and
// stitched at their borders: the mesh must not depend on where the borders
// fall nor on how many threads fill the slabs.
struct SlabMesh {
  std::vector<float> flat;
  meshtest::Measures measures;
  std::vector<int32_t> borders;
  int backtracks = 0;
};

SlabMesh BuildInSlabs(Scene& s, float cell, int threads, int slabs) {
  const int saved = num_threads;
  num_threads = threads;
  s.mesh->ResetBuffers();
  s.mesh->polygon_size = cell;
  Poligonizador p(s.mesh.get(), false);
  p.slab_count = slabs;
  p.Sweep();
  num_threads = saved;
  return {meshtest::Flatten(*s.mesh), Measure(*s.mesh), p.SlabBorders(), p.Backtracks()};
}

// Lattice points within the radius outer, and beyond the radius inner.
std::vector<Vector> LatticeBall(float spacing, float outer, float inner = 0.0f) {
  std::vector<Vector> points;
  for (float x = -outer; x <= outer + 1e-4f; x += spacing)
    for (float y = -outer; y <= outer + 1e-4f; y += spacing)
      for (float z = -outer; z <= outer + 1e-4f; z += spacing) {
        const float r2 = x * x + y * y + z * z;
        if (r2 <= outer * outer && (inner <= 0.0f || r2 > inner * inner)) points.emplace_back(x, y, z);
      }
  return points;
}

std::vector<Vector> Arch() {
  std::vector<Vector> points;
  for (float y = 0.0f; y <= 2.0f; y += 0.1f) {
    points.emplace_back(0, y, 0);
    points.emplace_back(2.0f, y, 0);
  }
  for (float x = 0.1f; x < 2.0f; x += 0.1f) points.emplace_back(x, 2.0f, 0);
  points.emplace_back(0, -0.2f, 0);
  return points;
}

TEST(PolygoniserSlabs, SameMeshForAnySlabBordersAndThreadCount) {
  struct Case {
    const char* name;
    std::vector<Vector> points;
    float radius;  // 0: derived from the spacing
    float cell;
    int components;
  };
  const Case cases[] = {
      // One cluster across every slab, its surface crossing each border.
      {"ball", LatticeBall(0.1f, 0.5f), 0.0f, 0.03f, 1},
      // The second leg is reached only from above, through the borders.
      {"arch", Arch(), 0.15f, 0.05f, 1},
      // The hollow inside is not connected to the seed: it stays out.
      {"hollow shell", LatticeBall(0.1f, 0.8f, 0.55f), 0.0f, 0.04f, 1},
  };
  const struct {
    int threads, slabs;
  } layouts[] = {{1, 0}, {1, 5}, {3, 0}, {8, 0}, {8, 7}, {4, 1000}};
  for (const Case& c : cases) {
    Scene s;
    Creador* e = s.AddEmitter(c.points);
    if (c.radius > 0.0f) {
      e->fluid->SetResolution(1.0);
      s.Data(e)->radius = c.radius;
    }
    s.PrepareAll();
    const SlabMesh one = BuildInSlabs(s, c.cell, 1, 1);
    ASSERT_GT(one.flat.size(), 1000u) << c.name;
    EXPECT_TRUE(one.measures.closed) << c.name;
    EXPECT_EQ(one.measures.components, c.components) << c.name;
    EXPECT_TRUE(one.borders.empty()) << c.name;
    for (const auto& l : layouts) {
      const SlabMesh m = BuildInSlabs(s, c.cell, l.threads, l.slabs);
      EXPECT_EQ(m.flat, one.flat) << c.name << " threads " << l.threads << " slabs " << l.slabs;
      EXPECT_EQ(m.backtracks, one.backtracks) << c.name;
      if (l.slabs > 1) {
        EXPECT_GE(m.borders.size(), 4u) << c.name;
      }
    }
  }
}

// Lone particles on a slab's first slice, half a cell above it and a cell
// below it: each meshes into a closed sphere of the particle's radius, the
// same as with no borders.
TEST(PolygoniserSlabs, LoneParticleOnABorderMeshesIntoAClosedSphere) {
  const float cell = 0.25f, r = 1.0f;
  // Two particles fix the box; the lone one goes onto a border between them.
  auto scene = [&](float z) {
    auto s = std::make_unique<Scene>();
    Creador* e = s->AddEmitter({Vector(0, 0, 0), Vector(0.01f, -0.02f, z), Vector(0, 0, 20.0f)});
    e->fluid->SetResolution(1.0);
    s->Data(e)->radius = r;
    s->PrepareAll();
    return s;
  };
  constexpr int kSlabs = 8;
  auto probe = scene(10.0f);
  const std::vector<int32_t> borders = BuildInSlabs(*probe, cell, 1, kSlabs).borders;
  ASSERT_EQ(borders.size(), static_cast<std::size_t>(kSlabs - 1));
  const int32_t border = borders[kSlabs / 2 - 1];
  for (float shift : {0.0f, 0.5f, -1.0f}) {
    auto s = scene((static_cast<float>(border) + shift) * cell);
    const SlabMesh one = BuildInSlabs(*s, cell, 1, 1);
    const SlabMesh slabs = BuildInSlabs(*s, cell, 3, kSlabs);
    EXPECT_EQ(slabs.borders, borders) << shift;
    EXPECT_EQ(slabs.flat, one.flat) << shift;
    EXPECT_TRUE(slabs.measures.closed) << shift;
    EXPECT_EQ(slabs.measures.components, 3) << shift;
    const double volume = 3 * 4.0 / 3.0 * kPi * r * r * r;
    EXPECT_NEAR(std::fabs(slabs.measures.volume) / volume, 1.0, 0.06) << shift;
  }
}

}  // namespace

namespace {

// A sweep reads the particles from a packed copy when the grid's slots hold
// its cells' chains, else the chains themselves: both give the same mesh,
// also once the particles have moved away from the cells they were hashed
// into (as after a step's integration).
TEST(PolygoniserField, PackedParticlesGiveTheMeshOfTheCellsChains) {
  for (bool moved : {false, true}) {
    Scene s;
    Creador* e = s.AddEmitter(LatticeBall(0.1f, 0.5f));
    s.PrepareAll();
    if (moved)
      for (Particula* p = e->fluid->First(); p; p = p->next) p->position.x += p->position.y > 0.0f ? 0.07f : -0.04f;
    std::vector<float> flat[2];
    for (bool chains : {false, true}) {
      s.mesh->ResetBuffers();
      s.mesh->polygon_size = 0.03f;
      Poligonizador p(s.mesh.get(), false);
      // Cells out of their slots' order: the slots no longer answer for them.
      std::vector<VoxelCell*>& cells = e->fluid->voxels.order.cells;
      if (chains) std::reverse(cells.begin(), cells.end());
      p.Sweep();
      if (chains) std::reverse(cells.begin(), cells.end());
      flat[chains] = meshtest::Flatten(*s.mesh);
    }
    ASSERT_GT(flat[0].size(), 1000u) << moved;
    EXPECT_EQ(flat[0], flat[1]) << moved;
  }
}

}  // namespace
