#include <unistd.h>

#include <cmath>

#include "sf2_fixture.h"

namespace {

struct GridCase {
  double size, cell;
  int columns, rows, vertices, faces;
};

}  // namespace

TEST_F(Sf2Test, GridCountsFollowSizesAndCell) {
  const GridCase cases[] = {
      {3.0, 0.1, 30, 35, 1067, 2006},  // the default surface
      {0.2, 0.1, 3, 3, 10, 10},        // smaller than three cells
      {1.0, 0.25, 4, 5, 22, 28},       // an even row count is raised by one
  };
  for (const GridCase& c : cases) {
    double size = c.size, cell = c.cell;
    SF_SetSurfaceValue(1, &size);
    SF_SetSurfaceValue(2, &size);
    SF_SetSurfaceValue(3, &cell);
    SFMalla* s = SF_GetSurface();
    EXPECT_EQ(s->columns, c.columns) << c.size;
    EXPECT_EQ(s->rows, c.rows) << c.size;
    EXPECT_EQ(s->vertexCount, c.vertices) << c.size;
    EXPECT_EQ(s->faceCount, c.faces) << c.size;
    for (int f = 0; f < s->faceCount; ++f) {
      EXPECT_NEAR(s->faces[f].normal.y, 1.0, 1e-12) << "face " << f;
    }
    // Every neighbour link is mutual.
    for (int i = 0; i < s->vertexCount; ++i) {
      const SurfaceVertex& v = s->vertices[i];
      for (int n = 0; n < v.neighbourCount; ++n) {
        const SurfaceVertex& o = *v.neighbours[n];
        bool back = false;
        for (int m = 0; m < o.neighbourCount; ++m) back |= o.neighbours[m] == &v;
        EXPECT_TRUE(back) << i << " -> " << o.index;
      }
    }
  }
}

TEST_F(Sf2Test, SmallestGridTilesItsRectangle) {
  double size = 0.2, cell = 0.1;
  SF_SetSurfaceValue(1, &size);
  SF_SetSurfaceValue(2, &size);
  SF_SetSurfaceValue(3, &cell);
  SFMalla* s = SF_GetSurface();
  double area = 0;
  for (int f = 0; f < s->faceCount; ++f) {
    const DVector a = s->faces[f].corner[1]->rest - s->faces[f].corner[0]->rest;
    const DVector b = s->faces[f].corner[2]->rest - s->faces[f].corner[0]->rest;
    area += CrossProduct(a, b).Modulo() / 2;
  }
  EXPECT_NEAR(area, 2 * 0.1 * 2 * 0.1 * 0.8660253882408142, 1e-12);
  // The first vertex of an odd row sits half a spacing from its row neighbour, rest length one spacing.
  const SurfaceVertex& oddFirst = s->vertices[3];
  EXPECT_NEAR(oddFirst.neighbours[0]->rest.x - oddFirst.rest.x, 0.05, 1e-12);
  EXPECT_DOUBLE_EQ(oddFirst.restLengths[0], 0.1);
}

TEST_F(Sf2Test, SurfaceValuesAndTheirResults) {
  SFMalla* s = SF_GetSurface();
  double zero = 0.0;
  EXPECT_TRUE(SF_SetSurfaceValue(1, &zero));
  EXPECT_EQ(s->vertexCount, 1067);
  DVector pos(1.0, 2.0, 3.0);
  EXPECT_FALSE(SF_SetSurfaceValue(4, &pos));
  EXPECT_DOUBLE_EQ(s->vertices[0].position.y, 2.0);
  EXPECT_DOUBLE_EQ(s->vertices[0].position.x, s->vertices[0].rest.x + 1.0);
  EXPECT_FALSE(SF_SetSurfaceValue(99, &zero));
}

TEST_F(Sf2Test, NearestVertexAgreesWithBruteForceNearVertices) {
  SFMalla* s = SF_GetSurface();
  DVector pos(0.3, 0.0, -0.2);
  SF_SetSurfaceValue(4, &pos);
  // Points within a fifth of a spacing of a vertex: the rounding must find
  // exactly the vertex a search over all vertices finds.
  RandomSeed(7);
  for (int k = 0; k < 2000; ++k) {
    const int i = RandomDraw() % s->vertexCount;
    // The rounding sends points near the two end vertices of an odd row to
    // their inner neighbours; only the others are located exactly.
    const int rowStart = (i / (2 * 30 + 1)) * (2 * 30 + 1) + 30;
    if (i == rowStart || i == rowStart + 30) continue;
    const DVector p = s->vertices[i].position +
                      DVector(RandomSigned() * 0.02, RandomSigned() * 0.5, RandomSigned() * 0.02);
    int best = -1;
    double bestD = 1e30;
    for (int j = 0; j < s->vertexCount; ++j) {
      const DVector d = s->vertices[j].position - p;
      const double q = d.x * d.x + d.z * d.z;
      if (q < bestD) bestD = q, best = j;
    }
    ASSERT_EQ(s->NearestVertex(p), best) << "vertex " << i;
  }
  // Beyond the last column (half a spacing) there is no vertex; before the first, column 0.
  const DVector last = s->vertices[29].position;
  EXPECT_EQ(s->NearestVertex(last + DVector(0.06, 0, 0)), -1);
  EXPECT_EQ(s->NearestVertex(s->vertices[0].position - DVector(0.09, 0, 0)), 0);
}

TEST_F(Sf2Test, DepthQueryLeavesOutputsAloneOffTheSurface) {
  double depth = 42.0;
  int index = 7;
  SF_CalculateDepthAndIndex(DVector(100, 0, 100), depth, index);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(depth, 42.0);
  SF_CalculateDepthAndIndex(DVector(0, -0.25, 0), depth, index);
  EXPECT_GE(index, 0);
  EXPECT_DOUBLE_EQ(depth, 0.25);
}

// A destroyed surface is gone for every query, as in a program that never
// made one: a point under where it stood finds no depth, and the step's
// clock and axis order are a fresh program's.
TEST_F(Sf2Test, DestroyedSurfaceLeavesNothingToFind) {
  SF_SetAxis(3);
  SF_SurfaceGo(0.02, 0.5);
  SF_Destroy();
  const SFMalla* s = SF_GetSurface();
  EXPECT_EQ(s->vertices, nullptr);
  EXPECT_EQ(s->faces, nullptr);
  EXPECT_EQ(s->vertexCount, 0);
  EXPECT_EQ(s->faceCount, 0);
  EXPECT_EQ(surfaceTime, 0.0);
  EXPECT_EQ(stepLength, 0.0);
  EXPECT_EQ(rotationOrder, 1);
  double depth = 42.0;
  int index = 7;
  SF_CalculateDepthAndIndex(DVector(0, -0.25, 0), depth, index);
  EXPECT_EQ(index, 7);
  EXPECT_EQ(depth, 42.0);
  // Stepping and resetting a surface without points is harmless, and a new
  // surface is the first one's.
  SF_SurfaceGo(0.02, 0.52);
  SF_Reset();
  SF_Init();
  EXPECT_EQ(SF_GetSurface()->vertexCount, 1067);
}

TEST_F(Sf2Test, UserMeshNeighboursAndFilter) {
  Vector pts[4] = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 0, 1), Vector(0, 0, 1)};
  IVector faces[2] = {{{0, 2, 1}}, {{0, 3, 2}}};
  ASSERT_TRUE(SF_BuildMesh(pts, 4, faces, 2));
  SFMalla* s = SF_GetSurface();
  EXPECT_EQ(s->meshType, 3);
  EXPECT_EQ(s->vertices[0].neighbourCount, 3);
  EXPECT_EQ(s->vertices[2].neighbourCount, 3);
  EXPECT_EQ(s->vertices[1].neighbourCount, 2);
  EXPECT_EQ(s->vertices[3].neighbourCount, 2);
  IVector bad[1] = {{{0, 1, 9}}};
  EXPECT_FALSE(SF_BuildMesh(pts, 4, bad, 1));
  EXPECT_EQ(s->vertexCount, 4);  // a refused mesh leaves the surface as it was
  double size = 3.0;
  SF_SetSurfaceValue(1, &size);
  EXPECT_EQ(s->meshType, 2);
}

TEST_F(Sf2Test, NewCellSizeRescalesWavesAndBodySamples) {
  Wave* w = SF_NewWaveDae("d");
  w->amplitude = 0.1;
  SfBody* b = SF_BodyNew(3, 1, 1, "b");
  float res = 2.0f;
  b->SetValue(201, &res);
  double cell = 0.05;
  EXPECT_TRUE(SF_SetSurfaceValue(3, &cell));
  EXPECT_DOUBLE_EQ(w->amplitude, 0.05);
  EXPECT_DOUBLE_EQ(w->coefficient, 400.0);
  EXPECT_EQ(w->recordCount, SF_GetSurface()->vertexCount);
  EXPECT_FLOAT_EQ(b->sampleSpacing, 0.025f);
  EXPECT_EQ(SF_GetSurface()->columns, 60);
}
