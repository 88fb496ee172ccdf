/*
 * Checks inertia tensors, triangle integrals, the world transform and vertex centres against
 * values worked out by hand. The inertia tests build a small mesh, pass it with a mass, a
 * reference point and a scale, and compare the tensor with a closed formula. Closed solids must
 * match the solid body's tensor, while surfaces without a usable volume must match equal point
 * masses at their corners. Each test destroys the meshes it creates.
 */
#include "solidsim/mass_properties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "solidsim/orientation.h"
#include "test_bodies.h"

namespace {

using cvtest::ExpectMatrixNear;
using cvtest::MakeCube;

DMatrix3 Diag(double a, double b, double c) { return DMatrix3(a, 0, 0, 0, b, 0, 0, 0, c); }

TEST(PolyhedronInertia, CubesOfEitherWindingGiveTheSolidTensor) {
  struct Case {
    bool clockwise;
    DVector scale;
    DMatrix3 expected;
  };
  const Case cases[] = {
      {false, DVector(1, 1, 1), Diag(1.0 / 6, 1.0 / 6, 1.0 / 6)},
      {true, DVector(1, 1, 1), Diag(1.0 / 6, 1.0 / 6, 1.0 / 6)},
      // Stretched to 2 x 1 x 1: (m/12)(1 + 1, 4 + 1, 4 + 1).
      {false, DVector(2, 1, 1), Diag(1.0 / 6, 5.0 / 12, 5.0 / 12)},
      {true, DVector(2, 1, 1), Diag(1.0 / 6, 5.0 / 12, 5.0 / 12)},
  };
  for (const Case& c : cases) {
    // A half size of 0.5 makes a unit cube, so with mass 1 each diagonal entry is (1 + 1)/12 =
    // 1/6.
    poly3D* cube = MakeCube(0.5, DVector(), c.clockwise);
    ExpectMatrixNear(PolyhedronInertia(cube, 1.0, DVector(), c.scale), c.expected, 1e-14);
    dlDestroy(cube);
  }
}

TEST(PolyhedronInertia, ReferencePointShiftsTheTensor) {
  // Cube centred at (1, 0, 0), measured about the origin: parallel axis theorem.
  poly3D* cube = MakeCube(0.5, DVector(1, 0, 0));
  // The offset of 1 along x adds m d^2 = 2 * 1 to the y and z entries; the x entry stays, as the
  // shift runs along that axis.
  ExpectMatrixNear(PolyhedronInertia(cube, 2.0, DVector(), DVector(1, 1, 1)),
                   Diag(2.0 / 6, 2.0 / 6 + 2.0, 2.0 / 6 + 2.0), 1e-13);
  ExpectMatrixNear(PolyhedronInertia(cube, 2.0, DVector(1, 0, 0), DVector(1, 1, 1)),
                   Diag(2.0 / 6, 2.0 / 6, 2.0 / 6), 1e-13);
  dlDestroy(cube);
}

TEST(PolyhedronInertia, BoxAlongTheYZDiagonalHasSymmetricProducts) {
  // A 1 x 3 x 1 box turned 45 degrees about x.
  DMatrix3 r;
  AxisAngleToMatrix(r, DVector(1, 0, 0), std::numbers::pi / 4);
  poly3D* box = MakeCube(0.5);
  for (int i = 0; i < box->nvertices; ++i) {
    const DVector v = box->vertices[i];
    // The stretch comes before the turn, so the long side follows the rotated y axis, the YZ
    // diagonal.
    box->vertices[i] = r * DVector(v.x, 3 * v.y, v.z);
  }
  // Stretching along y leaves the directions of axis-aligned normals alone, so they need only the
  // rotation.
  for (int f = 0; f < box->nfaces; ++f) box->faces[f].normal = r * box->faces[f].normal;

  // Sides 1, 3, 1 give (9 + 1)/12 about x and z, and (1 + 1)/12 about the long y axis.
  const DMatrix3 body = Diag(10.0 / 12, 2.0 / 12, 10.0 / 12);  // m = 1
  const DMatrix3 inertia = PolyhedronInertia(box, 1.0, DVector(), DVector(1, 1, 1));
  ExpectMatrixNear(inertia, r * body * r.Transpose(), 1e-13);
  // The expected product is (2/12 - 10/12)/2 = -1/3, so the 0.1 bound proves the symmetry check
  // below does not merely compare two zeros.
  EXPECT_GT(std::fabs(inertia(1, 2)), 0.1);
  EXPECT_EQ(inertia(1, 2), inertia(2, 1));
  dlDestroy(box);
}

TEST(PolyhedronInertia, NoEnclosedVolumeFallsBackToPointMasses) {
  // Inward normals: the volume comes out negative.
  poly3D* inside_out = MakeCube(0.5, DVector(), false, true);
  // Eight corners of mass 1/8 each have y^2 + z^2 = 0.25 + 0.25, which sums to 0.5 about every
  // axis.
  ExpectMatrixNear(PolyhedronInertia(inside_out, 1.0, DVector(), DVector(1, 1, 1)),
                   Diag(0.5, 0.5, 0.5), 1e-14);
  dlDestroy(inside_out);

  // One flat square: its four corners, a quarter of the mass each.
  poly3D* square = dlCreate_poly3D(4, 1);
  const DVector corners[4] = {DVector(-0.5, -0.5, 0), DVector(0.5, -0.5, 0), DVector(0.5, 0.5, 0),
                              DVector(-0.5, 0.5, 0)};
  for (int i = 0; i < 4; ++i) {
    square->vertices[i] = corners[i];
    square->faces[0].vertex[i] = i;
  }
  square->faces[0].nvertices = 4;
  square->faces[0].normal = DVector(0, 0, 1);
  // About x only y^2 = 0.25 counts, since z is 0; about z both coordinates count, giving 0.5.
  ExpectMatrixNear(PolyhedronInertia(square, 1.0, DVector(), DVector(1, 1, 1)), Diag(0.25, 0.25, 0.5),
                   1e-15);
  dlDestroy(square);

  // An open ramp, a slope and its back, wound either way: the sums of a
  // surface that does not close are no body's inertia (one winding gave a
  // tensor that was not positive), so its six corners carry a sixth each.
  const DVector ramp[6] = {DVector(-0.4, -0.3, -0.2), DVector(-0.4, 0.3, -0.2), DVector(0.4, 0.3, 0.2),
                           DVector(0.4, -0.3, 0.2),   DVector(0.4, -0.3, -0.2), DVector(0.4, 0.3, -0.2)};
  DMatrix3 corner_masses;
  corner_masses.SetZero();
  for (const DVector& v : ramp) {
    // For a point mass, -m K^2 equals m(|v|^2 I - v v^T), its inertia about the origin, with K the
    // cross product matrix of v.
    const DMatrix3 k = SkewSymmetric(v);
    corner_masses += k * k * (-1.0 / 6.0);
  }
  const int triangles[4][3] = {{0, 1, 2}, {0, 2, 3}, {3, 2, 5}, {3, 5, 4}};
  for (const bool flipped : {false, true}) {
    poly3D* open = dlCreate_poly3D(6, 4);
    for (int i = 0; i < 6; ++i) open->vertices[i] = ramp[i];
    for (int f = 0; f < 4; ++f) {
      poly_face& face = open->faces[f];
      face.nvertices = 3;
      for (int k = 0; k < 3; ++k) face.vertex[k] = triangles[f][flipped ? 2 - k : k];
      const DVector& a = open->vertices[face.vertex[0]];
      // Taken from the corners as just wound, so flipping a triangle flips its normal too and the
      // two stay consistent.
      face.normal = Normaliza(CrossProduct(open->vertices[face.vertex[1]] - a, open->vertices[face.vertex[2]] - a));
    }
    ExpectMatrixNear(PolyhedronInertia(open, 1.0, DVector(), DVector(1, 1, 1)), corner_masses, 1e-14);
    dlDestroy(open);
  }
}

TEST(TriangleIntegrals, MatchTheUnitTriangleMoments) {
  // Over s, t >= 0, s + t <= 1: area 1/2, mean of s^3 is 1/20, of s^2 t 1/60.
  EXPECT_DOUBLE_EQ(TriangleCubeIntegral(1, 0, 0), 0.5);
  EXPECT_DOUBLE_EQ(TriangleCubeIntegral(0, 1, 0), 1.0 / 20);
  // The first three arguments are the constant, s and t coefficients of the squared factor, the
  // last three those of the linear one: here s^2 times t.
  EXPECT_DOUBLE_EQ(TriangleSquareLinearIntegral(0, 1, 0, 0, 0, 1), 1.0 / 60);
  EXPECT_DOUBLE_EQ(TriangleSquareLinearIntegral(1, 0, 0, 1, 0, 0), 0.5);
  EXPECT_DOUBLE_EQ(TriangleSquareLinearIntegral(0, 1, 1, 0, 1, 1), 1.0 / 5);  // (s+t)^3
  // Lines of constant u = s + t give the integral of u^3 * u from 0 to 1, which is 1/5; equal
  // factors above must agree with it.
  EXPECT_DOUBLE_EQ(TriangleCubeIntegral(0, 1, 1), 1.0 / 5);
}

TEST(TransformaPoly3D, ScalesDistancesKeepsUnitNormalsAndWidensTheRadius) {
  poly3D* cube = MakeCube(0.5);
  cube->radius = 1.0;
  DMatrix3 r;
  AxisAngleToMatrix(r, DVector(0, 0, 1), 0.5);
  const DVector position(1, 2, 3);
  TransformaPoly3D(cube, position, r, DVector(2, 2, 2));
  for (int i = 0; i < cube->nvertices; ++i) {
    // Rotation keeps lengths and the scale is uniform, so every distance from the position simply
    // doubles.
    EXPECT_NEAR((cube->wvertices[i] - position).Modulo(), 2 * cube->vertices[i].Modulo(), 1e-14);
  }
  for (int f = 0; f < cube->nfaces; ++f) {
    EXPECT_NEAR(cube->faces[f].wnormal.Modulo(), 1.0, 1e-15);
    EXPECT_NEAR((cube->faces[f].wnormal - r * cube->faces[f].normal).Modulo(), 0.0, 1e-15);
  }
  EXPECT_EQ(cube->wcenter, position);
  // The length of the scale vector (2, 2, 2) is sqrt(12). The factor is written as a float and
  // then widened, because a double 0.577 differs by more than EXPECT_DOUBLE_EQ tolerates.
  EXPECT_DOUBLE_EQ(cube->wradius, std::sqrt(12.0) * static_cast<double>(0.577f));
  dlDestroy(cube);
}

TEST(VertexCentres, CentroidAndBounds) {
  EXPECT_EQ(ScaledVertexCentroid(nullptr, 1, 2, 3), DVector());
  poly3D* cube = MakeCube(0.5, DVector(0.5, 0.5, 0.5));
  // The cube spans 0 to 1 on each axis, so only x, scaled by 2, moves its mean from 0.5 to 1.
  const DVector centroid = ScaledVertexCentroid(cube, 2, 1, 1);
  EXPECT_DOUBLE_EQ(centroid.x, 1.0);
  EXPECT_DOUBLE_EQ(centroid.y, 0.5);
  EXPECT_DOUBLE_EQ(centroid.z, 0.5);
  cube->vertices[3] = DVector(4, -1, 0.5);  // stretch the bounds
  // The other seven corners still reach 0 and 1, so the bounds are 0 to 4, -1 to 1 and 0 to 1, and
  // their midpoints are 2, 0 and 0.5.
  EXPECT_EQ(VertexBoundsCentre(cube), DVector(2, 0, 0.5));
  dlDestroy(cube);
}

}  // namespace
