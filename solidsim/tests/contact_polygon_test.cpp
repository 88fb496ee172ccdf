/*
 * Checks how a flat patch of contact points is reduced to the corners of its outline. Inputs come
 * shuffled, overfull or degenerate, and results are compared as sets because the starting corner
 * is left open. The turning direction is tested separately through cross products, and the index
 * form of the hull has to agree on the limit of sixteen points.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "solidsim/contact_polygon.h"

namespace {

const DVector kUp(0, 0, 1);

bool Contains(const DVector* pts, int n, DVector p) {
  for (int i = 0; i < n; ++i) {
    if ((pts[i] - p).CuadModulo() < 1e-18) return true;
  }
  return false;
}

// The polygon turns one way throughout: clockwise seen from +z.
void ExpectClockwiseFromAbove(const DVector* pts, int n) {
  // For corners (0,0), (0,1), (1,1) the edges are (0,1) and (1,0), whose cross product has z = -1:
  // clockwise. The strict comparison also rejects a leftover edge midpoint, where the product is
  // zero, so at least three corners are needed.
  for (int i = 0; i < n; ++i) {
    const DVector a = pts[i], b = pts[(i + 1) % n], c = pts[(i + 2) % n];
    EXPECT_LT(DotProduct(CrossProduct(b - a, c - b), kUp), 0.0) << "corner " << (i + 1) % n;
  }
}

TEST(ContactPolygon, RectangleCornersInAnyOrderWithOrWithoutEdgeMidpoints) {
  const DVector corners[4] = {{0, 0, 1}, {2, 0, 1}, {2, 1, 1}, {0, 1, 1}};
  const std::vector<std::vector<DVector>> inputs = {
      {corners[0], corners[1], corners[2], corners[3]},
      {corners[2], corners[0], corners[3], corners[1]},
      {corners[1], {1, 0, 1}, corners[3], {2, 0.5, 1}, corners[0], {1, 1, 1}, corners[2], {0, 0.5, 1}},
      {{1, 0.5, 1}, corners[3], corners[2], corners[1], corners[0]},  // an interior point
  };
  for (const auto& in : inputs) {
    std::vector<DVector> pts = in;
    DVector out[16];
    // Starts at a value no result can have, so a call that leaves the count unwritten fails.
    int n = -1;
    ContactPolygon(pts.data(), static_cast<int>(pts.size()), kUp, out, &n);
    ASSERT_EQ(n, 4);
    for (const DVector& c : corners) EXPECT_TRUE(Contains(out, n, c));
    ExpectClockwiseFromAbove(out, n);
  }
}

TEST(ContactPolygon, OnlyTheFirstSixteenPointsEnterTheHull) {
  std::vector<DVector> pts;
  for (int i = 0; i < 16; ++i) pts.push_back(DVector(i % 4, i / 4, 0));  // a 4 x 4 grid
  // Points 16 to 19 run from (10,-5) to (13,-8). Any that entered the hull would become corners,
  // so four grid corners prove they were ignored.
  for (int i = 0; i < 4; ++i) pts.push_back(DVector(10 + i, -5 - i, 0));  // far outside it
  DVector out[16];
  int n = 0;
  ContactPolygon(pts.data(), 20, kUp, out, &n);
  ASSERT_EQ(n, 4);
  for (const DVector& p : {DVector(0, 0, 0), DVector(3, 0, 0), DVector(3, 3, 0), DVector(0, 3, 0)}) {
    EXPECT_TRUE(Contains(out, n, p));
  }
  short idx[17];
  int h = 0;
  ContactHullIndices(20, pts.data(), &h, idx);
  EXPECT_EQ(h, 4);
  for (int i = 0; i < h; ++i) EXPECT_LT(idx[i], 16);
}

TEST(ContactPolygon, DegeneratePatches) {
  struct Case {
    const char* what;
    std::vector<DVector> pts;
    // Fewer than three corners is a normal result that callers must expect. Exactly collinear
    // points keep their two ends, but a sliver 1e-7 high on a base of 2 yields no corner at all.
    int expected;
  } cases[] = {
      {"two points a millionth apart", {{0, 0, 0}, {1e-6, 0, 0}}, 1},
      {"two distinct points", {{0, 0, 0}, {1, 0, 0}}, 2},
      {"three exactly collinear points", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 2},
      {"three corners judged collinear", {{0, 0, 0}, {1, 1e-7, 0}, {2, 0, 0}}, 0},
      {"one point", {{5, 5, 5}}, 1},
      {"no point", {}, 0},
  };
  for (Case& c : cases) {
    DVector out[16];
    int n = -1;
    ContactPolygon(c.pts.data(), static_cast<int>(c.pts.size()), kUp, out, &n);
    EXPECT_EQ(n, c.expected) << c.what;
  }
  // Of three collinear points the two ends remain.
  DVector line[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  DVector out[16];
  int n = 0;
  ContactPolygon(line, 3, kUp, out, &n);
  ASSERT_EQ(n, 2);
  EXPECT_TRUE(Contains(out, n, line[0]));
  EXPECT_TRUE(Contains(out, n, line[2]));
}

}  // namespace
