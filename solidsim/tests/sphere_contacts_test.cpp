/*
 * Checks the contacts of a sphere with a single polygon, a mesh and a set of meshes against values
 * worked out by hand. The expected normal points from the surface to the sphere's centre, the
 * depth is the distance minus the radius, so negative on overlap, and the point lies one radius
 * from the centre against the normal. The mesh queries work on world-space vertices and normals,
 * which must be filled first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "solidsim/mass_properties.h"
#include "solidsim/sphere_contacts.h"
#include "sphere_fixtures.h"
#include "test_bodies.h"

namespace {

using cvtest::ExpectVectorNear;

// The unit square in z = 0, counter-clockwise seen from +z.
const DVector kSquare[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
const DVector kUp(0, 0, 1);

TEST(SpherePolygon, TouchAndContactAboveInsideAndBeyondAnEdge) {
  // In the second row the nearest edge point is (1, 0.5, 0), at distance sqrt(0.25 + 0.25) = s,
  // about 0.707, so the depth is s - 1. The corner row misses because (1, 1, 0) is sqrt(1.53),
  // about 1.24, away.
  const double s = std::sqrt(0.5);
  struct Case {
    const char* what;
    DVector c;
    bool touches;
    DVector normal, point;
    double depth;
  } cases[] = {
      {"above the middle", {0.5, 0.5, 0.5}, true, {0, 0, 1}, {0.5, 0.5, -0.5}, -0.5},
      {"beyond an edge", {1.5, 0.5, 0.5}, true, {s, 0, s}, {1.5 - s, 0.5, 0.5 - s}, -(1 - s)},
      {"beyond a corner", {1.8, 1.8, 0.5}, false, {}, {}, 0},
      {"in the plane but too far out", {2.5, 0.5, 0.5}, false, {}, {}, 0},
      {"too high", {0.5, 0.5, 1.2}, false, {}, {}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SphereTouchesPolygon(c.c, 1.0, kSquare, 4, kUp), c.touches) << c.what;
    if (!c.touches) continue;
    DVector centre = c.c, point, normal;
    double depth = 0;
    ASSERT_TRUE(SpherePolygonContact(&centre, 1.0, kSquare, 4, kUp, &point, &normal, &depth));
    ExpectVectorNear(normal, c.normal, 1e-12);
    ExpectVectorNear(point, c.point, 1e-12);
    EXPECT_NEAR(depth, c.depth, 1e-12) << c.what;
  }
  DVector centre(0.5, 0.5, 0.5), point, normal;
  double depth;
  EXPECT_FALSE(SphereTouchesPolygon(centre, 1.0, nullptr, 4, kUp));
  EXPECT_FALSE(SpherePolygonContact(&centre, 1.0, nullptr, 4, kUp, &point, &normal, &depth));
}

// A cube of half size 0.5 around centre, placed in the world as it is.
poly3D* PlacedCube(DVector centre) {
  poly3D* p = cvtest::MakeCube(0.5, centre);
  // MakeCube fills the model-space arrays; this step derives the world-space ones that the contact
  // queries read. The caller must release the mesh with dlDestroy.
  TransformaPoly3D(p, DVector(), DMatrix3(), DVector(1, 1, 1));
  return p;
}

TEST(SpherePolyhedron, OneContactPerTouchingFaceAndFacesByIndex) {
  poly3D* cube = PlacedCube(DVector(0, 0, 0));
  // Above the top face, not reaching round its edges: that face alone.
  DVector c(0.1, 0.0, 1.2);
  DVector points[32], normals[32];
  double depths[32];
  // count holds the array capacity on entry and the number of contacts on return, so it is set
  // again before each call.
  int count = 32;
  // The top face is 1.2 - 0.5 = 0.7 away, giving depth 0.7 - 0.8 = -0.1. The +x face is sqrt(0.16
  // + 0.49), about 0.806, away: just missed here, but reached by radius 1.0 below.
  ASSERT_TRUE(SpherePolyhedronContacts(&c, 0.8, cube, points, normals, depths, &count));
  ASSERT_EQ(count, 1);
  ExpectVectorNear(normals[0], kUp, 1e-12);
  EXPECT_NEAR(depths[0], -0.1, 1e-12);
  ExpectVectorNear(points[0], DVector(0.1, 0, 0.4), 1e-12);
  EXPECT_TRUE(SphereTouchesFace(c, 0.8, &cube->faces[5], cube->wvertices));   // +z
  EXPECT_FALSE(SphereTouchesFace(c, 0.8, &cube->faces[1], cube->wvertices));  // +x
  EXPECT_TRUE(SphereTouchesFace(c, 1.0, &cube->faces[1], cube->wvertices));   // reaches its top edge
  EXPECT_FALSE(SphereTouchesFace(c, 1.0, nullptr, cube->wvertices));

  // Over an edge: several faces touch, and the capacity limits the copy.
  c = DVector(0.9, 0.0, 0.9);
  count = 32;
  ASSERT_TRUE(SpherePolyhedronContacts(&c, 1.0, cube, points, normals, depths, &count));
  // The two y faces are within reach as well, at sqrt(0.57), about 0.755, so two is a lower bound.
  EXPECT_GE(count, 2);
  count = 1;
  ASSERT_TRUE(SpherePolyhedronContacts(&c, 1.0, cube, points, normals, depths, &count));
  EXPECT_EQ(count, 1);

  c = DVector(0, 0, 3);
  count = 32;
  EXPECT_FALSE(SpherePolyhedronContacts(&c, 1.0, cube, points, normals, depths, &count));
  EXPECT_EQ(count, 0);
  dlDestroy(cube);
}

TEST(SpherePolyhedron, AtMostThirtyTwoFacesAreGathered) {
  // Forty small triangles, each cutting into the unit sphere from another
  // direction, so that no two contacts duplicate each other.
  const int faces = 40;
  poly3D* p = dlCreate_poly3D(3 * faces, faces);
  for (int f = 0; f < faces; ++f) {
    const double z = 1.0 - (2.0 * f + 1.0) / faces;
    const double phi = 2.399963 * f;
    const DVector u(std::sqrt(1 - z * z) * std::cos(phi), std::sqrt(1 - z * z) * std::sin(phi), z);
    // Close to the poles u is nearly parallel to kUp and their cross product nearly vanishes, so
    // the x axis takes over.
    DVector a = std::fabs(u.z) < 0.9 ? CrossProduct(u, kUp) : CrossProduct(u, DVector(1, 0, 0));
    a.Normaliza();
    const DVector b = CrossProduct(u, a);
    // The corner offsets below add up to zero, so foot is the triangle's centroid and its nearest
    // point to the origin: the depth is 0.9 - 1 = -0.1.
    const DVector foot = u * 0.9;
    p->wvertices[3 * f] = foot + a * 0.05;
    p->wvertices[3 * f + 1] = foot + b * 0.05;
    p->wvertices[3 * f + 2] = foot - a * 0.05 - b * 0.05;
    p->faces[f].nvertices = 3;
    for (int k = 0; k < 3; ++k) p->faces[f].vertex[k] = 3 * f + k;
    p->faces[f].wnormal = -u;  // from the face towards the centre
  }
  DVector c;
  std::vector<DVector> points(64), normals(64);
  std::vector<double> depths(64);
  // Room for 64 exceeds the forty faces, so a result of 32 comes from the query's own limit and
  // not from the arrays.
  int count = 64;
  ASSERT_TRUE(SpherePolyhedronContacts(&c, 1.0, p, points.data(), normals.data(), depths.data(), &count));
  EXPECT_EQ(count, 32);
  dlDestroy(p);
}

TEST(SphereSet, NearestFaceOfTheEnabledPiecesOrTheNearestEdge) {
  poly3D* pieces_mem = new poly3D[2];
  poly3D* far_cube = PlacedCube(DVector(0, 0, 10));
  poly3D* near_cube = PlacedCube(DVector(0, 0, 0));
  pieces_mem[0] = *far_cube;
  pieces_mem[1] = *near_cube;
  pieces_mem[0].enabled = 1;
  pieces_mem[1].enabled = 1;
  poly3D_set set;
  set.npolys = 2;
  set.polys = pieces_mem;

  const DVector offset(0, 0, 0.5);  // the set is shifted up by half a unit
  // The shift puts the near cube's top at z = 1, which is 1.8 - 1 = 0.8 below the first centre.
  // The second centre is (0.8, 0, 0.3) from the edge, at distance sqrt(0.73), about 0.854, so its
  // depth is about -0.146.
  struct Case {
    const char* what;
    DVector c;
    DVector normal;
    double depth;
  } cases[] = {
      {"above the shifted top face", {0.1, 0.1, 1.8}, {0, 0, 1}, -0.2},
      // The shifted top edge runs through (0.5, y, 1).
      {"beside the top edge", {1.3, 0.0, 1.3}, DVector(0.8, 0, 0.3) / std::sqrt(0.73), -(1 - std::sqrt(0.73))},
  };
  for (const Case& c : cases) {
    DVector centre = c.c, shift = offset, point, normal;
    double depth = 0;
    ASSERT_TRUE(SphereSetContact(&centre, 1.0, &set, &shift, &point, &normal, &depth)) << c.what;
    ExpectVectorNear(normal, c.normal, 1e-9);
    EXPECT_NEAR(depth, c.depth, 1e-9) << c.what;
    ExpectVectorNear(point, centre - normal, 1e-12);
  }

  pieces_mem[0].enabled = 0;
  pieces_mem[1].enabled = 0;
  // This centre is 0.8 above the shifted top face and would touch an enabled piece, so the miss
  // rests on the flags.
  DVector centre(0, 0, 1.8), shift = offset, point, normal;
  double depth;
  EXPECT_FALSE(SphereSetContact(&centre, 1.0, &set, &shift, &point, &normal, &depth));

  // The pieces share their arrays with the cubes, which free them.
  delete[] pieces_mem;
  dlDestroy(far_cube);
  dlDestroy(near_cube);
}

}  // namespace
