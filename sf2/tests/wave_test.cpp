/*
 * Drives single waves by hand on the default grid and compares heights and speeds with values
 * worked out on paper. Some tests call the parts of a step directly after setting stepLength or
 * surfaceTime themselves, since no SF_SurfaceGo has set these clocks for them. Others go through
 * SF_Reset and SF_SurfaceGo to see a whole step.
 */
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "sf2_fixture.h"

TEST_F(Sf2Test, ImpulseOnFlatGridPropagates) {
  SFMalla* s = SF_GetSurface();
  Wave* w = SF_NewWave("w");
  w->coefficient = 100.0;
  // Even rows hold 30 vertices and odd rows 31, so row 17 starts at 17 * 30 + 8 = 518 and this is
  // vertex 533.
  const int centre = 17 * 30 + 8 + 15;  // an interior vertex of an odd row
  ASSERT_EQ(s->vertices[centre].neighbourCount, 6);
  w->records[centre].height = 1.0;
  stepLength = 0.01;
  w->Accelerations(0, s->vertexCount);
  // Six neighbours, each 1.0 lower, times the coefficient 100 give -600; half a step of 0.01 then
  // gives the speed -3.
  EXPECT_DOUBLE_EQ(w->records[centre].acceleration, -600.0);
  w->HalfKick(0, s->vertexCount);
  EXPECT_DOUBLE_EQ(w->records[centre].speed, -3.0);
  // A speed too large for one step moves the height by half a cell at most.
  w->records[centre].speed = -1000.0;
  w->Step();
  double mn = 1e9, mx = -1e9;
  for (int i = 0; i < s->vertexCount; ++i) {
    mn = std::min(mn, w->records[i].height);
    mx = std::max(mx, w->records[i].height);
  }
  // Unlimited, the height would move by 1000 * 0.01 = 10. Half of the 0.1 cell is 0.05, so the
  // peak drops from 1.0 to 0.95.
  EXPECT_DOUBLE_EQ(mx - mn, 1.0 - 0.05);
  EXPECT_DOUBLE_EQ(mn, 0.0);  // re-levelled: the flat water stays at 0
}

TEST_F(Sf2Test, ReLevellingBringsUniformHeightToZero) {
  Wave* w = SF_NewWave("w");
  for (int i = 0; i < w->recordCount; ++i) w->records[i].height = 0.2;
  stepLength = 0.01;
  w->Step();
  for (int i = 0; i < w->recordCount; ++i) ASSERT_EQ(w->records[i].height, 0.0);
}

TEST_F(Sf2Test, WaveValuesAndNames) {
  Wave* a = SF_NewWave("same");
  Wave* b = SF_NewWave("same");
  EXPECT_EQ(SF_GetWave("same"), a);
  double v = 2.0;
  EXPECT_TRUE(b->SetValue(102, &v));
  // This equals the square of the value over the cell size: (2.0 / 0.1) squared is 400.
  EXPECT_DOUBLE_EQ(b->coefficient, 400.0);
  EXPECT_FALSE(b->SetValue(105, &v));
  EXPECT_TRUE(SF_DelWave(a));
  EXPECT_EQ(SF_GetWave("same"), b);
  EXPECT_TRUE(SF_DelWave(nullptr));
}

TEST_F(Sf2Test, FractalWaveAtTimeZeroIsReproducibleAndDriftsFromSecondStep) {
  Wave* w = SF_NewWave("Wave");
  w->model = 3;
  SF_Reset();
  std::vector<double> h0(w->recordCount);
  for (int i = 0; i < w->recordCount; ++i) h0[i] = w->records[i].height;
  double spread = 0;
  for (double h : h0) spread = std::max(spread, std::fabs(h));
  // Without some relief at time 0 the equality checks below would pass on flat water.
  EXPECT_GT(spread, 0.01);
  SF_SurfaceGo(0.04, 0.04);
  for (int i = 0; i < w->recordCount; ++i) {
    ASSERT_EQ(w->records[i].height, h0[i]);
    ASSERT_EQ(w->records[i].speed, 0.0);
  }
  SF_SurfaceGo(0.04, 0.08);
  bool moved = false;
  for (int i = 0; i < w->recordCount; ++i) moved |= w->records[i].height != h0[i];
  EXPECT_TRUE(moved);
  SF_Reset();  // back to time 0: the same heights, whatever the drift
  for (int i = 0; i < w->recordCount; ++i) ASSERT_EQ(w->records[i].height, h0[i]);
}

TEST_F(Sf2Test, PointOscillatorStopsAfterItsCyclesAndIsRemoved) {
  Wave* w = SF_NewWave("osc");
  SFMalla* s = SF_GetSurface();
  w->AddPoint(s->vertices[500].position, 0.0);
  w->flags = 1;
  w->cycles = 5;
  surfaceTime = 5.0;
  w->DrivePoints();
  EXPECT_EQ(w->pointHead.next->active, 1);
  EXPECT_NEAR(w->records[500].height, 0.0, 1e-4);
  surfaceTime = 5.01;
  w->DrivePoints();
  // Removal takes two calls: this one only marks the point inactive, the next unlinks it.
  EXPECT_EQ(w->pointHead.next->active, 0);
  w->DrivePoints();
  EXPECT_EQ(w->pointCount, 0);
  EXPECT_EQ(w->pointHead.next, nullptr);
}

TEST_F(Sf2Test, SmoothRegionGrowsOneRingPerPass) {
  SFMalla* s = SF_GetSurface();
  Wave* w = SF_NewWaveDae("d");
  const int c = 17 * 30 + 8 + 15;
  w->records[c].height = 1.0;
  // The mark and the region entry are set together for the starting vertex; SmoothRegion clears
  // both by its end.
  w->marks[c] = 1;
  RegionEntry e;
  e.vertex = c;
  w->PushRegion(e);
  w->SmoothRegion();
  // Pass 1: c = 2/8; pass 2: c = 2 x 0.25 / 8, first ring 0.25 / 8; pass 3 averages both.
  EXPECT_DOUBLE_EQ(w->records[c].height, (2 * 0.0625 + 6 * 0.03125) / 8);
  for (int i = 0; i < s->vertexCount; ++i) ASSERT_EQ(w->marks[i], 0);
  EXPECT_TRUE(w->region.empty());
}
