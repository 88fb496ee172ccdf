#include <unistd.h>

#include <array>
#include <cmath>
#include <set>

#include "cvmath/random.h"
#include "sf2_fixture.h"

namespace {

// A path across the grid along X at z = 0.
void LayPath() {
  superpath[0].position = DVector(-1.0, 0, 0.0);
  superpath[1].position = DVector(1.0, 0, 0.1);
  superpath[0].link = superpath[1].link = 1;
  npath = 2;
}

void Refine(int levels, double radius) {
  SFMalla* s = SF_GetSurface();
  s->hyperLevels = levels;
  s->hyperRadius = radius;
  s->hyperFalloff = 0.1;
  s->GenHexaMesh();
}

}  // namespace

TEST_F(Sf2Test, TwoLevelsWithoutPathKeepTheBaseGridInReverseFaceOrder) {
  SFMalla* s = SF_GetSurface();
  const int vertices = s->vertexCount, faces = s->faceCount;
  std::vector<std::array<int, 3>> base(faces);
  for (int f = 0; f < faces; ++f)
    for (int c = 0; c < 3; ++c) base[f][c] = s->faces[f].corner[c]->index;
  Refine(2, 0.3);
  EXPECT_EQ(s->vertexCount, vertices);
  ASSERT_EQ(s->faceCount, faces);
  for (int f = 0; f < faces; ++f)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(s->faces[f].corner[c]->index, base[faces - 1 - f][c]) << f;
  // The base spacing doubles: the grid covers about twice the size.
  EXPECT_NEAR(s->vertices[1].rest.x - s->vertices[0].rest.x, 0.2, 1e-12);
}

TEST_F(Sf2Test, RefinementAlongThePathMakesAConformingMesh) {
  SFMalla* s = SF_GetSurface();
  LayPath();
  Refine(3, 0.3);
  // Base spacing 0.4 with 30 columns; the finest spacing 0.1 along the path.
  EXPECT_GT(s->vertexCount, 1067);
  double area = 0;
  std::set<std::pair<int, int>> edges;
  for (int f = 0; f < s->faceCount; ++f) {
    const SurfaceFace& F = s->faces[f];
    EXPECT_GT(F.normal.y, 0.999) << f;  // every leaf keeps the upward winding
    const DVector a = F.corner[1]->rest - F.corner[0]->rest, b = F.corner[2]->rest - F.corner[0]->rest;
    area += CrossProduct(a, b).Modulo() / 2;
    for (int c = 0; c < 3; ++c) {
      const int i = F.corner[c]->index, j = F.corner[(c + 1) % 3]->index;
      ASSERT_NE(i, j);
      // Every directed edge occurs once: no overlapping or doubled triangles.
      ASSERT_TRUE(edges.insert({i, j}).second) << i << "-" << j;
    }
  }
  // The leaves tile the base grid's rectangle exactly.
  const double w = 0.4;
  EXPECT_NEAR(area, (s->columns - 1) * w * (s->rows - 1) * w * 0.8660253882408142, 1e-9);
  // Indices are places in the array and neighbour links are mutual.
  for (int i = 0; i < s->vertexCount; ++i) {
    ASSERT_EQ(s->vertices[i].index, i);
    for (int n = 0; n < s->vertices[i].neighbourCount; ++n) {
      const SurfaceVertex* o = s->vertices[i].neighbours[n];
      bool back = false;
      for (int m = 0; m < o->neighbourCount; ++m) back |= o->neighbours[m] == &s->vertices[i];
      ASSERT_TRUE(back) << i << " -> " << o->index;
    }
  }
  // Finest vertices lie on the path's side of the grid.
  int finest = 0;
  for (int i = 0; i < s->vertexCount; ++i)
    if (s->vertices[i].level == 2) {
      ++finest;
      EXPECT_LT(std::fabs(s->vertices[i].rest.z), 1.5) << i;
    }
  EXPECT_GT(finest, 0);
}

TEST_F(Sf2Test, PointLocationAgreesWithBruteForceOverTheLeaves) {
  SFMalla* s = SF_GetSurface();
  LayPath();
  Refine(3, 0.3);
  RandomSeed(11);
  int checked = 0;
  for (int k = 0; k < 3000; ++k) {
    const DVector p(RandomSigned() * 4.0, 0.0, RandomSigned() * 4.0);
    // Brute force: the leaves that hold the point, and their nearest corners.
    std::set<int> allowed;
    for (int f = 0; f < s->faceCount; ++f) {
      const SurfaceFace& F = s->faces[f];
      const DVector c0 = F.corner[0]->position;
      const double e1x = F.corner[1]->position.x - c0.x, e1z = F.corner[1]->position.z - c0.z;
      const double e2x = F.corner[2]->position.x - c0.x, e2z = F.corner[2]->position.z - c0.z;
      const double D = e2z * e1x - e2x * e1z;
      const double u = (e2z * (p.x - c0.x) - e2x * (p.z - c0.z)) / D, v = (e1x * (p.z - c0.z) - e1z * (p.x - c0.x)) / D;
      if (u > -1e-9 && v > -1e-9 && u + v < 1 + 1e-9) {
        int best = 0;
        double bd = 1e30;
        for (int c = 0; c < 3; ++c) {
          const double dx = F.corner[c]->position.x - p.x, dz = F.corner[c]->position.z - p.z;
          if (dx * dx + dz * dz < bd) bd = dx * dx + dz * dz, best = c;
        }
        allowed.insert(F.corner[best]->index);
      }
    }
    const int found = s->NearestVertex(p);
    if (allowed.empty()) continue;  // outside the grid
    // Near the rim the grid rounding may name a base vertex whose ring misses the point.
    const DVector& mn = s->vertices[0].position;
    if (p.x < mn.x + 0.8 || p.x > -mn.x - 0.8 || p.z < mn.z + 0.8 || p.z > -mn.z - 0.8) continue;
    ++checked;
    ASSERT_TRUE(allowed.count(found)) << "point " << p.x << " " << p.z << " gave " << found;
  }
  EXPECT_GT(checked, 1000);
  // A query leaves no mark behind.
  EXPECT_EQ(s->NearestVertex(DVector(0.05, 0, 0.02)), s->NearestVertex(DVector(0.05, 0, 0.02)));
}

TEST_F(Sf2Test, DestroyDropsTheHypermeshAndThePath) {
  SFMalla* s = SF_GetSurface();
  LayPath();
  Refine(2, 0.3);
  SF_Destroy();
  EXPECT_EQ(s->hyperLevels, 1);
  EXPECT_EQ(npath, 0);
  EXPECT_EQ(superpath[0].mode, 2);
  SF_Init();
  EXPECT_EQ(s->vertexCount, 1067);
}

TEST(Sf2Pool, BlocksAreTakenWhenARequestWouldReachTheEnd) {
  using namespace cv::sfpool;
  AllocPool* previous = AllocSetPool(nullptr);
  AllocPool* p = AllocInit("test");
  char* a = static_cast<char*>(Alloc(kBlockSize - 16));
  char* b = static_cast<char*>(Alloc(16));  // would end exactly at the end: next block
  EXPECT_EQ(p->current, p->first->next);
  EXPECT_EQ(b, p->first->next->base);
  char* whole = static_cast<char*>(Alloc(kBlockSize));  // a whole block is allowed
  EXPECT_NE(whole, nullptr);
  AllocReset();
  EXPECT_EQ(Alloc(8), a);  // rewound, not freed
  AllocFree();
  AllocSetPool(previous);
}
