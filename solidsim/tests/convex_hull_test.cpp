#include "solidsim/convex_hull.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "shape_fixtures.h"
#include "solidsim/geometry_queries.h"
#include "solidsim/mass_properties.h"
#include "test_bodies.h"

namespace {

using cvtest::MakeCube;
using cvtest::MakePrism;

// A cube mesh with extra vertices appended (faces unchanged).
poly3D* CubeWithExtraVertices(double half, const std::vector<DVector>& extra) {
  poly3D* cube = MakeCube(half);
  poly3D* p = dlCreate_poly3D(8 + static_cast<int>(extra.size()), 6);
  for (int i = 0; i < 8; ++i) p->vertices[i] = cube->vertices[i];
  for (size_t i = 0; i < extra.size(); ++i) p->vertices[8 + i] = extra[i];
  for (int f = 0; f < 6; ++f) p->faces[f] = cube->faces[f];
  dlDestroy(cube);
  return p;
}

// The hull is a valid closed convex polyhedron around the input: every
// input vertex lies on or below every face plane, every face's corners lie
// in its plane and run clockwise seen from outside.
void ExpectSoundHull(const poly3D* hull, const poly3D* input, double tol = 1e-9) {
  ASSERT_NE(hull, nullptr);
  EXPECT_EQ(hull->wvertices, nullptr);
  for (int f = 0; f < hull->nfaces; ++f) {
    const poly_face& face = hull->faces[f];
    EXPECT_NEAR(face.normal.Modulo(), 1.0, 1e-12);
    const DVector& p0 = hull->vertices[face.vertex[0]];
    for (int k = 0; k < face.nvertices; ++k) {
      EXPECT_NEAR(DotProduct(hull->vertices[face.vertex[k]] - p0, face.normal), 0.0, tol);
    }
    const DVector turn = CrossProduct(hull->vertices[face.vertex[1]] - p0,
                                      hull->vertices[face.vertex[2]] - hull->vertices[face.vertex[1]]);
    EXPECT_LT(DotProduct(turn, face.normal), 0.0) << "face " << f << " is not clockwise";
    for (int i = 0; i < input->nvertices; ++i) {
      EXPECT_LE(DotProduct(input->vertices[i] - p0, face.normal), tol) << "face " << f << " vertex " << i;
    }
  }
}

// Number of faces with the given corner count.
int FacesWith(const poly3D* hull, int corners) {
  int n = 0;
  for (int f = 0; f < hull->nfaces; ++f) n += hull->faces[f].nvertices == corners;
  return n;
}

TEST(BuildConvexHull, CubeCornersGiveSixQuads) {
  poly3D* cube = MakeCube(1.0);
  poly3D* hull = BuildConvexHull(cube);
  ExpectSoundHull(hull, cube);
  EXPECT_EQ(hull->nfaces, 6);
  EXPECT_EQ(FacesWith(hull, 4), 6);
  EXPECT_EQ(hull->nvertices, 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_GT(FindVertex(cube->vertices[i].x, cube->vertices[i].y, cube->vertices[i].z, hull->vertices, 8), 0);
  }
  dlDestroy(hull);
  dlDestroy(cube);
}

TEST(BuildConvexHull, InteriorAndDuplicatePointsDoNotChangeTheCube) {
  const std::vector<std::vector<DVector>> extras = {
      {DVector(0, 0, 0), DVector(0.5, -0.2, 0.3), DVector(-0.9, 0.9, 0.1), DVector(0.99, 0.99, 0.99)},
      {DVector(1, 1, 1), DVector(-1, -1, 1.000001)},             // duplicates of corners
      {DVector(0, 0, 1), DVector(1, 0, 0), DVector(0.5, 1, 0.5)},  // on faces
  };
  for (const auto& extra : extras) {
    poly3D* input = CubeWithExtraVertices(1.0, extra);
    poly3D* hull = BuildConvexHull(input);
    ExpectSoundHull(hull, input, 1e-5);
    EXPECT_EQ(hull->nfaces, 6);
    EXPECT_EQ(FacesWith(hull, 4), 6);
    EXPECT_EQ(hull->nvertices, 8);
    dlDestroy(hull);
    dlDestroy(input);
  }
}

TEST(BuildConvexHull, TetrahedronFacesPointAwayFromTheFourthVertex) {
  poly3D* tet = dlCreate_poly3D(4, 4);
  tet->vertices[0] = DVector(0, 0, 0);
  tet->vertices[1] = DVector(1, 0, 0);
  tet->vertices[2] = DVector(0, 1, 0);
  tet->vertices[3] = DVector(0, 0, 1);
  for (int f = 0; f < 4; ++f) tet->faces[f].nvertices = 3;
  poly3D* hull = BuildConvexHull(tet);
  ExpectSoundHull(hull, tet);
  EXPECT_EQ(hull->nfaces, 4);
  EXPECT_EQ(FacesWith(hull, 3), 4);
  for (int f = 0; f < hull->nfaces; ++f) {
    const poly_face& face = hull->faces[f];
    int opposite = -1;
    for (int i = 0; i < 4; ++i) {
      bool corner = false;
      for (int k = 0; k < 3; ++k) corner = corner || cv::SamePoint(hull->vertices[face.vertex[k]], tet->vertices[i]);
      if (!corner) opposite = i;
    }
    ASSERT_GE(opposite, 0);
    EXPECT_LT(DotProduct(tet->vertices[opposite] - hull->vertices[face.vertex[0]], face.normal), 0.0);
  }
  dlDestroy(hull);
  dlDestroy(tet);
}

TEST(BuildConvexHull, OctagonalPrismMergesItsCaps) {
  poly3D* prism = MakePrism(8, 1.0, 1.5);
  poly3D* hull = BuildConvexHull(prism);
  ExpectSoundHull(hull, prism);
  EXPECT_EQ(hull->nfaces, 10);
  EXPECT_EQ(FacesWith(hull, 4), 8);
  EXPECT_EQ(FacesWith(hull, 8), 2);
  EXPECT_EQ(hull->nvertices, 16);
  dlDestroy(hull);
  dlDestroy(prism);
}

TEST(BuildConvexHull, FineMeshIsScaledUpBeforeWrapping) {
  // A cube 0.01 across with a bump 0.001 above the middle of its top face:
  // without scaling the tolerance would swallow the bump.
  poly3D* input = CubeWithExtraVertices(0.005, {DVector(0, 0, 0.006)});
  poly3D* hull = BuildConvexHull(input);
  ExpectSoundHull(hull, input, 1e-12);
  EXPECT_EQ(hull->nvertices, 9);
  EXPECT_EQ(FacesWith(hull, 3), 4);  // the bump's pyramid
  EXPECT_EQ(FacesWith(hull, 4), 5);
  EXPECT_GT(FindVertex(0, 0, 0.006, hull->vertices, hull->nvertices), 0);
  dlDestroy(hull);
  dlDestroy(input);
}

// Every directed edge of the hull's faces is met exactly once the other way
// round, and V - E + F = 2: the hull is closed.
void ExpectClosed(const poly3D* hull) {
  std::vector<std::pair<int, int>> edges;
  for (int f = 0; f < hull->nfaces; ++f) {
    const poly_face& face = hull->faces[f];
    for (int k = 0; k < face.nvertices; ++k) edges.emplace_back(face.vertex[k], face.vertex[(k + 1) % face.nvertices]);
  }
  for (const auto& e : edges) {
    int reverse = 0;
    for (const auto& g : edges) reverse += g.first == e.second && g.second == e.first;
    EXPECT_EQ(reverse, 1) << e.first << "-" << e.second;
  }
  EXPECT_EQ(hull->nvertices - static_cast<int>(edges.size()) / 2 + hull->nfaces, 2);
}

// Volume enclosed by the faces (fans from each face's first corner).
double EnclosedVolume(const poly3D* p) {
  double v = 0.0;
  for (int f = 0; f < p->nfaces; ++f) {
    const poly_face& face = p->faces[f];
    const DVector& a = p->vertices[face.vertex[0]];
    for (int k = 1; k + 1 < face.nvertices; ++k)
      v += DotProduct(a, CrossProduct(p->vertices[face.vertex[k]], p->vertices[face.vertex[k + 1]])) / 6.0;
  }
  return std::fabs(v);
}

// A regular n-sided prism of circumradius r and height h as the program
// hands meshes over: triangles only (caps as fans, sides as pairs).
poly3D* TriangulatedPrism(int n, double r, double h) {
  poly3D* p = dlCreate_poly3D(2 * n, 2 * (n - 2) + 2 * n);
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    p->vertices[i] = DVector(r * std::cos(a), r * std::sin(a), h / 2);
    p->vertices[n + i] = DVector(r * std::cos(a), r * std::sin(a), -h / 2);
  }
  int f = 0;
  auto tri = [&](int a, int b, int c, DVector normal) {
    poly_face& face = p->faces[f++];
    face.nvertices = 3;
    face.vertex[0] = a;
    face.vertex[1] = b;
    face.vertex[2] = c;
    face.normal = normal;
  };
  for (int i = 1; i + 1 < n; ++i) {
    tri(0, i, i + 1, DVector(0, 0, 1));
    tri(n, n + i + 1, n + i, DVector(0, 0, -1));
  }
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    const double a = 2 * std::numbers::pi * (i + 0.5) / n;
    const DVector out(std::cos(a), std::sin(a), 0);
    tri(n + i, n + j, j, out);
    tri(n + i, j, i, out);
  }
  return p;
}

TEST(BuildConvexHull, CapsOfMoreThanSixteenCornersStayClosed) {
  // A face holds 16 corners at most: the 20-cornered caps are split into
  // coplanar pieces, and nothing of them is lost.
  const int n = 20;
  const double r = 1.0, h = 0.5;
  poly3D* prism = TriangulatedPrism(n, r, h);
  poly3D* hull = BuildConvexHull(prism);
  ExpectSoundHull(hull, prism);
  EXPECT_EQ(hull->nvertices, 2 * n);
  EXPECT_EQ(FacesWith(hull, 4), n);
  ExpectClosed(hull);
  const double area = 0.5 * n * r * r * std::sin(2 * std::numbers::pi / n);
  EXPECT_NEAR(EnclosedVolume(hull), area * h, 1e-9);
  // The polar moment of a regular polygon: m r^2 (2 + cos(2 pi / n)) / 6.
  const DMatrix3 inertia = PolyhedronInertia(hull, 3.0, DVector(), DVector(1, 1, 1));
  EXPECT_NEAR(inertia(2, 2), 3.0 * r * r * (2 + std::cos(2 * std::numbers::pi / n)) / 6, 1e-9);
  dlDestroy(hull);
  dlDestroy(prism);
}

TEST(BuildConvexHull, PointsOnASphereGiveAClosedPolyhedron) {
  // Fibonacci points on the unit sphere (with a few triangles so that the
  // builder's face and edge limits leave room): every point becomes a corner
  // and the hull closes (V - E + F = 2, every edge shared by two faces).
  const int n = 60;
  poly3D* cloud = dlCreate_poly3D(n, 40);
  const double golden = std::numbers::pi * (3.0 - std::sqrt(5.0));
  for (int i = 0; i < n; ++i) {
    const double z = 1.0 - 2.0 * (i + 0.5) / n;
    const double r = std::sqrt(1.0 - z * z);
    cloud->vertices[i] = DVector(r * std::cos(golden * i), r * std::sin(golden * i), z);
  }
  for (int f = 0; f < 40; ++f) cloud->faces[f].nvertices = 3;
  poly3D* hull = BuildConvexHull(cloud);
  ExpectSoundHull(hull, cloud, 1e-9);
  EXPECT_EQ(hull->nvertices, n);
  ExpectClosed(hull);
  dlDestroy(hull);
  dlDestroy(cloud);
}

TEST(BuildConvexHull, TooFewVertices) {
  poly3D* p = dlCreate_poly3D(2, 0);
  EXPECT_EQ(BuildConvexHull(p), nullptr);
  EXPECT_EQ(BuildConvexHull(nullptr), nullptr);
  dlDestroy(p);
}

TEST(FacePolygon, Cases) {
  const DVector up(0, 0, 1);
  struct Case {
    const char* what;
    std::vector<DVector> points;
    int capacity;
    std::vector<DVector> expected;  // as a set
  };
  const Case cases[] = {
      {"square and centre",
       {DVector(0, 0, 0), DVector(1, 1, 0), DVector(0.5, 0.5, 0), DVector(1, 0, 0), DVector(0, 1, 0)},
       16,
       {DVector(0, 0, 0), DVector(1, 0, 0), DVector(1, 1, 0), DVector(0, 1, 0)}},
      {"three collinear and one off",
       {DVector(0, 0, 0), DVector(1, 0, 0), DVector(2, 0, 0), DVector(1, 1, 0)},
       16,
       {DVector(0, 0, 0), DVector(2, 0, 0), DVector(1, 1, 0)}},
      {"two equal points", {DVector(1, 2, 3), DVector(1, 2, 3.000001)}, 16, {DVector(1, 2, 3)}},
      {"two points, room for one", {DVector(0, 0, 0), DVector(1, 0, 0)}, 1, {}},
      {"three collinear", {DVector(0, 0, 0), DVector(1, 0, 0), DVector(2, 0, 0)}, 16, {DVector(2, 0, 0), DVector(0, 0, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DVector out[16];
    int n = -1;
    FacePolygon(c.points.data(), static_cast<int>(c.points.size()), up, out, c.capacity, &n);
    ASSERT_EQ(n, static_cast<int>(c.expected.size()));
    for (const DVector& e : c.expected) EXPECT_GT(FindVertex(e.x, e.y, e.z, out, n), 0);
  }
  // Clockwise seen from the normal's side.
  const DVector square[4] = {DVector(0, 0, 0), DVector(1, 0, 0), DVector(1, 1, 0), DVector(0, 1, 0)};
  DVector out[4];
  int n = 0;
  FacePolygon(square, 4, up, out, 16, &n);
  ASSERT_EQ(n, 4);
  EXPECT_LT(DotProduct(CrossProduct(out[1] - out[0], out[2] - out[1]), up), 0.0);
}

// A contact patch is a body's face, and the face of a centimetre block a
// kilometre out (a hundred thousand units once scaled to its collision
// scale) leans a few milliradians off the reference normal when its corners
// are rounded: its outline is its own corners, wherever it lies and however
// it leans.
TEST(FacePolygon, KeepsTheCornersOfAPatchLeaningOffTheNormalFarOut) {
  const DVector up(0, 0, 1);
  for (const double far : {0.0, 1e5})
    for (const double lean : {0.0, 3e-3, 0.03}) {
      SCOPED_TRACE(testing::Message() << far << " out, leaning " << lean);
      const DVector at(far, far, far / 200);
      const DVector square[4] = {at, at + DVector(1, 0, lean), at + DVector(1, 1, 2 * lean), at + DVector(0, 1, lean)};
      DVector out[4];
      int n = 0;
      FacePolygon(square, 4, up, out, 16, &n);
      ASSERT_EQ(n, 4);
      for (const DVector& c : square) EXPECT_GT(FindVertex(c.x, c.y, c.z, out, n), 0);
      for (int k = 0; k < n; ++k) {
        double nearest = 1e300;
        for (const DVector& c : square) nearest = std::fmin(nearest, (out[k] - c).Modulo());
        EXPECT_LT(nearest, 1e-9) << "corner " << k;
      }
    }
}

TEST(FindEdge, DirectionMatters) {
  const poly_edge table[2] = {{1, 3}, {5, 2}};
  EXPECT_EQ(FindEdge(2, 5, table, 2, false), -1);
  EXPECT_EQ(FindEdge(2, 5, table, 2, true), 1);
  EXPECT_EQ(FindEdge(1, 3, table, 2, false), 0);
  EXPECT_EQ(FindEdge(1, 3, table, 2, true), -1);
}

TEST(PolygonHullIndices, CounterClockwiseFromTheLeftmost) {
  const DVector pts[5] = {DVector(1, 0, 0), DVector(0, 1, 0), DVector(1, 1, 0), DVector(0, 0, 0),
                          DVector(0.5, 0.5, 0)};
  int h = 0;
  short idx[6];
  PolygonHullIndices(5, pts, &h, idx);
  ASSERT_EQ(h, 4);
  const short expected[4] = {1, 3, 0, 2};  // (0,1), (0,0), (1,0), (1,1)
  for (int i = 0; i < 4; ++i) EXPECT_EQ(idx[i], expected[i]);
}

}  // namespace
