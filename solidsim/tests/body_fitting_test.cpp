#include "solidsim/body_fitting.h"
#include "solidsim/orientation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "shape_fixtures.h"
#include "test_bodies.h"

namespace {

using cvtest::MakeCube;
using cvtest::MakePrism;

// Every axis of the pose is a unit vector along one of the given directions.
int ColumnAlong(const DMatrix3& o, const DVector& dir) {
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(std::fabs(DotProduct(GetMatrixColumn(o, k), dir)) - 1.0) < 1e-9) return k;
  }
  return -1;
}

TEST(FitBoundingSphere, CubesAroundTheirBoundsCentre) {
  poly3D* cube = MakeCube(1.0);
  DVector c;
  double r = 0;
  FitBoundingSphere(cube, c, r);
  EXPECT_EQ(c, DVector());
  EXPECT_DOUBLE_EQ(r, std::sqrt(3.0));
  dlDestroy(cube);

  cube = MakeCube(0.5, DVector(0.5, 0.5, 0.5));
  FitBoundingSphere(cube, c, r);
  EXPECT_EQ(c, DVector(0.5, 0.5, 0.5));
  EXPECT_DOUBLE_EQ(r, std::sqrt(0.75));
  dlDestroy(cube);
}

TEST(FitPrincipalBox, CubeLiesAlongItsFaces) {
  poly3D* cube = MakeCube(1.0);
  poseInfo pose;
  FitPrincipalBox(cube, pose);
  EXPECT_EQ(pose.position, DVector());
  for (const DVector& axis : {DVector(1, 0, 0), DVector(0, 1, 0), DVector(0, 0, 1)}) {
    EXPECT_GE(ColumnAlong(pose.orientation, axis), 0) << axis.x << axis.y << axis.z;
  }
  EXPECT_NEAR(pose.size.x, 1.0, 1e-12);
  EXPECT_NEAR(pose.size.y, 1.0, 1e-12);
  EXPECT_NEAR(pose.size.z, 1.0, 1e-12);
  dlDestroy(cube);
}

TEST(FitPrincipalBox, DistinctExtentsGiveAxesInAscendingOrder) {
  poly3D* box = MakeCube(0.5);
  for (int i = 0; i < box->nvertices; ++i) {
    const DVector v = box->vertices[i];
    box->vertices[i] = DVector(2 * v.x, 4 * v.y, 8 * v.z);
  }
  poseInfo pose;
  FitPrincipalBox(box, pose);
  EXPECT_EQ(ColumnAlong(pose.orientation, DVector(1, 0, 0)), 0);
  EXPECT_EQ(ColumnAlong(pose.orientation, DVector(0, 1, 0)), 1);
  EXPECT_EQ(ColumnAlong(pose.orientation, DVector(0, 0, 1)), 2);
  EXPECT_NEAR(pose.size.x, 1.0, 1e-12);
  EXPECT_NEAR(pose.size.y, 2.0, 1e-12);
  EXPECT_NEAR(pose.size.z, 4.0, 1e-12);
  dlDestroy(box);
}

TEST(FitPrincipalBox, HexagonalPrismTurnsTowardsASideFace) {
  for (bool caps_first : {true, false}) {
    poly3D* prism = MakePrism(6, 1.0, 4.0, caps_first);
    poseInfo pose;
    FitPrincipalBox(prism, pose);
    const int up = ColumnAlong(pose.orientation, DVector(0, 0, 1));
    ASSERT_GE(up, 0);
    EXPECT_NEAR(pose.size[up], 2.0, 1e-12);
    bool along_side = false;
    for (int f = 0; f < prism->nfaces; ++f) {
      if (prism->faces[f].nvertices == 4)
        along_side = along_side || ColumnAlong(pose.orientation, prism->faces[f].normal) >= 0;
    }
    EXPECT_TRUE(along_side) << "caps first " << caps_first;
    dlDestroy(prism);
  }
}

TEST(FitPrincipalBox, UnevenCloudKeepsTheBoundsCentreAndCoversEveryVertex) {
  // A box with many vertices crowded near one corner.
  poly3D* p = dlCreate_poly3D(20, 0);
  const DVector corners[8] = {DVector(0, 0, 0), DVector(3, 0, 0), DVector(0, 2, 0), DVector(3, 2, 0),
                              DVector(0, 0, 1), DVector(3, 0, 1), DVector(0, 2, 1), DVector(3, 2, 1)};
  for (int i = 0; i < 8; ++i) p->vertices[i] = corners[i];
  for (int i = 8; i < 20; ++i) p->vertices[i] = DVector(2.9 - 0.01 * i, 1.9, 0.9 - 0.02 * i);
  poseInfo pose;
  FitPrincipalBox(p, pose);
  EXPECT_EQ(pose.position, DVector(1.5, 1, 0.5));
  for (int k = 0; k < 3; ++k) {
    const DVector a = GetMatrixColumn(pose.orientation, k);
    double reach = 0;
    for (int i = 0; i < 20; ++i) reach = std::max(reach, std::fabs(DotProduct(p->vertices[i] - pose.position, a)));
    EXPECT_DOUBLE_EQ(pose.size[k], reach);
  }
  dlDestroy(p);
}

// A number as a model file writes it with `digits` significant digits.
double Written(double x, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*g", digits, x);
  return std::strtod(text, nullptr);
}

// A triangle mesh of the corners turned by `turn`, each coordinate written
// with `digits` significant digits, each triangle's normal from its corners.
poly3D* TurnedTriangles(const std::vector<DVector>& corners, const std::vector<std::array<int, 3>>& triangles,
                        const DMatrix3& turn, const DVector& at, int digits = 6) {
  poly3D* p = dlCreate_poly3D(static_cast<int>(corners.size()), static_cast<int>(triangles.size()));
  for (size_t i = 0; i < corners.size(); ++i) {
    const DVector v = turn * corners[i] + at;
    p->vertices[i] = DVector(Written(v.x, digits), Written(v.y, digits), Written(v.z, digits));
  }
  for (size_t f = 0; f < triangles.size(); ++f) {
    poly_face& face = p->faces[f];
    face.nvertices = 3;
    for (int k = 0; k < 3; ++k) face.vertex[k] = triangles[f][k];
    const DVector& a = p->vertices[face.vertex[0]];
    face.normal = Normaliza(CrossProduct(p->vertices[face.vertex[1]] - a, p->vertices[face.vertex[2]] - a));
  }
  return p;
}

// Turned cubes and squares written with six significant digits, or as few
// as three (as some exporters write them), their triangles in either order
// (the first one along an edge or along the diagonal): the box fitted is
// the one the corners describe, whatever the turn, within the rounding.
// (Rounded to four digits, a turned cube's variances differed by more than
// six digits' rounding spreads them, the covariance's axes were taken from
// the rounding, and the box fitted across them was up to a third larger:
// crates of such a file stacked as Box bodies started deep in each other
// and the column flew apart.)
TEST(FitPrincipalBox, CubesAndSquaresOfFewDigitsFitTheirTrueSize) {
  std::vector<DVector> cube;
  for (int i = 0; i < 8; ++i) cube.push_back(DVector((i & 1) ? 0.5 : -0.5, (i & 2) ? 0.5 : -0.5, (i & 4) ? 0.5 : -0.5));
  // Each face as two triangles, split along one diagonal or the other.
  const int quads[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  auto split = [](const int (*q)[4], int n, bool diagonal_first) {
    std::vector<std::array<int, 3>> t;
    for (int f = 0; f < n; ++f) {
      const int* v = q[f];
      if (diagonal_first) {  // the first edge of the first triangle is a diagonal
        t.push_back({v[0], v[2], v[3]});
        t.push_back({v[2], v[0], v[1]});
      } else {
        t.push_back({v[0], v[1], v[2]});
        t.push_back({v[0], v[2], v[3]});
      }
    }
    return t;
  };
  const std::vector<DVector> square = {DVector(-1, -1, 0), DVector(1, -1, 0), DVector(1, 1, 0), DVector(-1, 1, 0)};
  const int square_quad[1][4] = {{0, 1, 2, 3}};
  struct Shape {
    const char* what;
    const std::vector<DVector>& corners;
    const int (*quads)[4];
    int nquads;
    DVector half;  // sorted
  } shapes[] = {{"cube", cube, quads, 6, DVector(0.5, 0.5, 0.5)}, {"square", square, square_quad, 1, DVector(0, 1, 1)}};
  const double angles[] = {0.0, 0.3, std::numbers::pi / 4, 1.1};
  for (const int digits : {6, 5, 4, 3})
  for (const Shape& shape : shapes) {
    for (bool diagonal_first : {false, true}) {
      for (double ax : angles) {
        for (double ay : angles) {
          for (double az : angles) {
            DMatrix3 rx, ry, rz;
            AxisAngleToMatrix(rx, DVector(1, 0, 0), ax);
            AxisAngleToMatrix(ry, DVector(0, 1, 0), ay);
            AxisAngleToMatrix(rz, DVector(0, 0, 1), az);
            poly3D* p = TurnedTriangles(shape.corners, split(shape.quads, shape.nquads, diagonal_first),
                                        rz * ry * rx, DVector(0.25, -3.5, 1.75), digits);
            poseInfo pose;
            FitPrincipalBox(p, pose);
            double h[3] = {pose.size.x, pose.size.y, pose.size.z};
            std::sort(h, h + 3);
            for (int k = 0; k < 3; ++k) {
              // Within the rounding of coordinates of some 4 units.
              EXPECT_NEAR(h[k], shape.half[k], 1e-4 + 10.0 * std::pow(10.0, 1 - digits)) << shape.what << " of " << digits << " digits, diagonal first " << diagonal_first
                                                     << " turn " << ax << " " << ay << " " << az;
            }
            dlDestroy(p);
          }
        }
      }
    }
  }
}

TEST(FitCylinder, StandsOnACap) {
  poly3D* cyl = MakePrism(16, 1.0, 2.0, false);
  poseInfo pose;
  FitCylinder(cyl, pose);
  EXPECT_GE(ColumnAlong(pose.orientation, DVector(0, 0, 1)), 2);
  EXPECT_NEAR(pose.size.x, 1.0, 1e-12);
  EXPECT_NEAR(pose.size.y, 1.0, 1e-12);
  EXPECT_NEAR(pose.size.z, 1.0, 1e-12);
  EXPECT_NEAR(pose.position.Modulo(), 0.0, 1e-12);
  // A right-handed orthonormal frame.
  EXPECT_NEAR(pose.orientation.Det(), 1.0, 1e-9);
  EXPECT_NEAR(DotProduct(GetMatrixColumn(pose.orientation, 0), GetMatrixColumn(pose.orientation, 1)), 0.0, 1e-9);
  dlDestroy(cyl);
}

TEST(FitCylinder, TooFewVerticesLeaveThePose) {
  poly3D* p = dlCreate_poly3D(2, 1);
  p->vertices[0] = DVector(0, 0, 0);
  p->vertices[1] = DVector(1, 0, 0);
  p->faces[0].nvertices = 2;
  p->faces[0].vertex[0] = 0;
  p->faces[0].vertex[1] = 1;
  p->faces[0].normal = DVector(0, 0, 1);
  poseInfo pose(DMatrix3(), DVector(7, 7, 7), DVector(3, 3, 3));
  FitCylinder(p, pose);
  EXPECT_EQ(pose.position, DVector(7, 7, 7));
  EXPECT_EQ(pose.size, DVector(3, 3, 3));
  dlDestroy(p);
}

}  // namespace
