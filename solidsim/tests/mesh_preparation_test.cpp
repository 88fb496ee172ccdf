#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "solidsim/geometry_queries.h"
#include "solidsim/mesh_faces.h"
#include "solidsim/mesh_preparation.h"
#include "solidsim/narrow_phase.h"
#include "shape_fixtures.h"
#include "test_bodies.h"

namespace {

using Polygon = std::vector<DVector>;

struct PolyDeleter {
  void operator()(poly3D* p) const { dlDestroy(p); }
};
struct SetDeleter {
  void operator()(poly3D_set* s) const { cv::DestroyPieces(s); }
};
using PolyPtr = std::unique_ptr<poly3D, PolyDeleter>;
using SetPtr = std::unique_ptr<poly3D_set, SetDeleter>;

// A mesh from counter-clockwise (seen from outside) polygons, corners shared
// by position, each face's normal from its first three corners.
PolyPtr MeshOf(const std::vector<Polygon>& faces) {
  std::vector<DVector> verts;
  int corners = 0;
  for (const Polygon& f : faces) corners += static_cast<int>(f.size());
  PolyPtr p(dlCreate_poly3D(corners, static_cast<int>(faces.size())));
  for (size_t i = 0; i < faces.size(); ++i) {
    poly_face& face = p->faces[i];
    face.nvertices = static_cast<int>(faces[i].size());
    for (size_t k = 0; k < faces[i].size(); ++k) {
      const DVector& v = faces[i][k];
      int at = FindVertex(v.x, v.y, v.z, verts.data(), static_cast<int>(verts.size())) - 1;
      if (at < 0) {
        at = static_cast<int>(verts.size());
        verts.push_back(v);
      }
      face.vertex[k] = at;
    }
    face.normal = Normaliza(CrossProduct(faces[i][1] - faces[i][0], faces[i][2] - faces[i][0]));
  }
  p->nvertices = static_cast<int>(verts.size());
  for (size_t i = 0; i < verts.size(); ++i) p->vertices[i] = verts[i];
  return p;
}

// The unit cube with each face cut into k x k squares of two triangles.
PolyPtr SubdividedCube(int k) {
  std::vector<Polygon> faces;
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j) {
          // Corner (u, v) of the face's grid; u, v, w a right-handed frame
          // whose w points out on the side 1 face.
          auto at = [&](double u, double v) {
            double c[3];
            c[axis] = side;
            c[(axis + 1) % 3] = u / k;
            c[(axis + 2) % 3] = v / k;
            return DVector(c[0], c[1], c[2]);
          };
          DVector a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
          if (side == 0) std::swap(b, d);
          faces.push_back({a, b, c});
          faces.push_back({a, c, d});
        }
  return MeshOf(faces);
}

// The L-shaped prism over (0,0) (2,0) (2,1) (1,1) (1,2) (0,2), z from 0 to 1,
// all in triangles: volume 3, area 2*3 + 8.
PolyPtr LPrism() {
  const double outline[6][2] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
  auto at = [&](int i, double z) { return DVector(outline[i % 6][0], outline[i % 6][1], z); };
  std::vector<Polygon> faces;
  for (int i = 1; i < 5; ++i) {
    faces.push_back({at(0, 1), at(i, 1), at(i + 1, 1)});
    faces.push_back({at(0, 0), at(i + 1, 0), at(i, 0)});
  }
  for (int i = 0; i < 6; ++i) {
    faces.push_back({at(i, 0), at(i + 1, 0), at(i + 1, 1)});
    faces.push_back({at(i, 0), at(i + 1, 1), at(i, 1)});
  }
  return MeshOf(faces);
}

// Area and divergence-theorem volume of a set of faces.
struct Measure {
  double area = 0, volume = 0;
  void Add(const poly3D& p) {
    for (int f = 0; f < p.nfaces; ++f) {
      const poly_face& face = p.faces[f];
      const DVector& o = p.vertices[face.vertex[0]];
      for (int k = 1; k + 1 < face.nvertices; ++k) {
        const DVector& b = p.vertices[face.vertex[k]];
        const DVector& c = p.vertices[face.vertex[k + 1]];
        const DVector cross = CrossProduct(b - o, c - o);
        area += 0.5 * cross.Modulo();
        volume += DotProduct(o, CrossProduct(b, c)) / 6.0;
      }
    }
  }
};

bool IsCubeCorner(const DVector& v) {
  auto edge = [](double x) { return std::abs(x) < 1e-9 || std::abs(x - 1) < 1e-9; };
  return edge(v.x) && edge(v.y) && edge(v.z);
}

TEST(MeshConvexity, PolyhedronConvexSetsFlag) {
  PolyPtr cube(cvtest::MakeCube(0.5));
  cube->convex = false;
  EXPECT_TRUE(PolyhedronConvex(cube.get()));
  EXPECT_TRUE(cube->convex);
  PolyPtr l = LPrism();
  l->convex = true;
  EXPECT_FALSE(PolyhedronConvex(l.get()));
  EXPECT_FALSE(l->convex);
}

TEST(MeshConvexity, FaceConvexReportsOffendingEdge) {
  struct Case {
    const char* name;
    Polygon corners;
    bool convex;
  };
  const std::vector<Case> cases = {
      {"triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, true},
      {"square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, true},
      // An arrow pointing along +y with its notch at (1, 1).
      {"arrow", {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {1, 3, 0}}, false},
      {"arrow pentagon", {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {2, 2, 0}, {1, 3, 0}}, false},
  };
  for (const Case& c : cases) {
    PolyPtr m = MeshOf({c.corners});
    m->faces[0].normal = DVector(0, 0, 1);
    int edge = -7;
    EXPECT_EQ(FaceConvex(&m->faces[0], m->vertices, &edge), c.convex) << c.name;
    if (c.convex) EXPECT_EQ(edge, -7) << c.name;
    else EXPECT_TRUE(edge >= 0 && edge < m->faces[0].nvertices) << c.name;
  }
}

TEST(MeshConvexity, PlaneSideTestsByDirection) {
  DVector square[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const DVector up(0, 0, 1);
  EXPECT_TRUE(PolygonStraddlesPlane(DVector(0.5, 0, 0), DVector(1, 0, 0), square, 4));
  EXPECT_FALSE(PolygonStraddlesPlane(DVector(1, 0, 0), DVector(1, 0, 0), square, 4));
  // Behind: some below, the rest on.
  EXPECT_TRUE(PolygonBehindPlane(DVector(1, 0, 0), DVector(1, 0, 0), square, 4, up));
  // All on: only when the plane's normal does not oppose the polygon's.
  EXPECT_TRUE(PolygonBehindPlane(DVector(), up, square, 4, up));
  EXPECT_FALSE(PolygonBehindPlane(DVector(), -up, square, 4, up));
  EXPECT_FALSE(PolygonBehindPlane(DVector(0.5, 0, 0), DVector(1, 0, 0), square, 4, up));
}

TEST(MeshSplit, SplitFaceCases) {
  PolyPtr m = MeshOf({{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}});
  poly_face& sq = m->faces[0];
  DVector out[2 * cv::kSplitRoom];
  poly_face neg, pos;

  // x = 0.5: two rectangles, the x < 0.5 one on the negative side.
  ASSERT_TRUE(SplitFace(&sq, m->vertices, DVector(0.5, 0, 0), DVector(1, 0, 0), &neg, &pos, out));
  ASSERT_EQ(neg.nvertices, 4);
  ASSERT_EQ(pos.nvertices, 4);
  for (int k = 0; k < 4; ++k) {
    EXPECT_LE(out[neg.vertex[k]].x, 0.5 + 1e-12);
    EXPECT_GE(out[pos.vertex[k]].x, 0.5 - 1e-12);
  }
  EXPECT_EQ(neg.normal.z, 1.0);
  EXPECT_EQ(pos.normal.z, 1.0);

  // Through opposite corners: two triangles, no corner repeated.
  const DVector diag = Normaliza(DVector(1, -1, 0));
  ASSERT_TRUE(SplitFace(&sq, m->vertices, DVector(0, 0, 0), diag, &neg, &pos, out));
  EXPECT_EQ(neg.nvertices, 3);
  EXPECT_EQ(pos.nvertices, 3);
  for (const poly_face* f : {&neg, &pos})
    for (int a = 0; a < 3; ++a)
      for (int b = a + 1; b < 3; ++b)
        EXPECT_GT((out[f->vertex[a]] - out[f->vertex[b]]).Modulo(), 1e-6);

  // A plane that misses the face.
  EXPECT_FALSE(SplitFace(&sq, m->vertices, DVector(3, 0, 0), DVector(1, 0, 0), &neg, &pos, out));
}

TEST(MeshSplit, SplitThatOutgrowsAFaceRecordFails) {
  // A 16-gon cut off one corner would need 17 corners on one side.
  Polygon ring;
  for (int i = 0; i < 16; ++i) {
    const double a = 2 * M_PI * i / 16;
    ring.push_back(DVector(std::cos(a), std::sin(a), 0));
  }
  PolyPtr m = MeshOf({ring});
  DVector out[2 * cv::kSplitRoom];
  poly_face neg, pos;
  EXPECT_FALSE(SplitFace(&m->faces[0], m->vertices, DVector(0.99, 0, 0), DVector(1, 0, 0), &neg, &pos, out));
}

TEST(MeshMerge, CoplanarSquaresSharingAnEdgeBecomeARectangle) {
  // Both counter-clockwise: the shared edge runs in opposite directions.
  PolyPtr m = MeshOf({{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                      {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}}});
  PolyPtr merged(MergeMeshFaces(m.get()));
  ASSERT_NE(merged, nullptr);
  ASSERT_EQ(merged->nfaces, 1);
  EXPECT_EQ(merged->faces[0].nvertices, 4);
  for (int k = 0; k < 4; ++k) EXPECT_NE(merged->vertices[merged->faces[0].vertex[k]].x, 1.0);
  Measure area;
  area.Add(*merged);
  EXPECT_NEAR(area.area, 2.0, 1e-12);
}

TEST(MeshMerge, EdgeRunningTheSameWayInBothFacesMergesInBsWinding) {
  // B is wound the other way round, so the shared edge runs alike in both.
  PolyPtr m = MeshOf({{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                      {{1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 0, 0}}});
  m->faces[1].normal = DVector(0, 0, 1);
  poly_face b = m->faces[1];
  ASSERT_TRUE(MergeFaces(&m->faces[0], m->vertices, &b, m.get()));
  ASSERT_EQ(b.nvertices, 4);
  const DVector expected[4] = {{2, 1, 0}, {2, 0, 0}, {0, 0, 0}, {0, 1, 0}};
  for (int k = 0; k < 4; ++k) EXPECT_EQ((m->vertices[b.vertex[k]] - expected[k]).Modulo(), 0.0) << k;
}

TEST(MeshMerge, ANonConvexResultIsUndone) {
  // A unit square against a quad whose far corner (1, 1) would dent the
  // joined outline; the square's corners are appended for the attempt.
  PolyPtr a = MeshOf({{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}});
  PolyPtr b = MeshOf({{{1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 1, 0}}});
  PolyPtr target(dlCreate_poly3D(8, 1));
  target->nfaces = 1;
  target->faces[0] = b->faces[0];
  target->nvertices = b->nvertices;
  for (int i = 0; i < b->nvertices; ++i) target->vertices[i] = b->vertices[i];
  EXPECT_FALSE(MergeFaceIntoPoly(target.get(), &a->faces[0], a->vertices));
  EXPECT_EQ(target->nvertices, 4);
  EXPECT_EQ(target->faces[0].nvertices, 4);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(target->faces[0].vertex[k], b->faces[0].vertex[k]);
}

TEST(MeshMerge, InputMeshIsLeftUntouched) {
  PolyPtr cube = SubdividedCube(2);
  PolyPtr copy = SubdividedCube(2);
  PolyPtr merged(MergeMeshFaces(cube.get()));
  SetPtr pieces(BuildConvexPieces(cube.get()));
  ASSERT_EQ(cube->nfaces, copy->nfaces);
  ASSERT_EQ(cube->nvertices, copy->nvertices);
  for (int i = 0; i < cube->nvertices; ++i) EXPECT_EQ((cube->vertices[i] - copy->vertices[i]).Modulo(), 0.0);
  for (int f = 0; f < cube->nfaces; ++f) {
    ASSERT_EQ(cube->faces[f].nvertices, copy->faces[f].nvertices);
    for (int k = 0; k < cube->faces[f].nvertices; ++k)
      EXPECT_EQ(cube->faces[f].vertex[k], copy->faces[f].vertex[k]);
  }
}

TEST(MeshMerge, FacesMeetingAtACornerStayApart) {
  PolyPtr m = MeshOf({{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                      {{1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}}});
  PolyPtr merged(MergeMeshFaces(m.get()));
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->nfaces, 2);
}

TEST(MeshMerge, MergeBeyondSixteenCornersIsNotTried) {
  // Two coplanar 10-gons sharing an edge would give 18 corners.
  Polygon a, b;
  for (int i = 0; i < 10; ++i) {
    const double t = 2 * M_PI * (i + 0.5) / 10;
    a.push_back(DVector(std::cos(t), std::sin(t), 0));
  }
  const double shift = 2 * std::cos(M_PI / 10);
  for (int i = 0; i < 10; ++i) {
    const double t = 2 * M_PI * (i + 5.5) / 10;
    b.push_back(DVector(shift + std::cos(t), std::sin(t), 0));
  }
  PolyPtr m = MeshOf({a, b});
  ASSERT_EQ(m->nvertices, 18);  // the shared edge's ends are one vertex each
  poly_face face_b = m->faces[1];
  EXPECT_FALSE(MergeFaceIntoPoly(m.get(), &m->faces[0], m->vertices));
  EXPECT_EQ(m->faces[1].nvertices, 10);
  EXPECT_FALSE(MergeFaces(&m->faces[0], m->vertices, &face_b, m.get()));
  EXPECT_EQ(face_b.nvertices, 10);
}

TEST(MeshMerge, TriangulatedCubeGivesSixQuads) {
  for (int k : {1, 2, 3}) {
    PolyPtr cube = SubdividedCube(k);
    PolyPtr merged(MergeMeshFaces(cube.get()));
    ASSERT_NE(merged, nullptr) << k;
    EXPECT_EQ(merged->nfaces, 6) << k;
    EXPECT_EQ(merged->nvertices, 8) << k;
    for (int f = 0; f < merged->nfaces; ++f) {
      EXPECT_EQ(merged->faces[f].nvertices, 4) << k;
      for (int c = 0; c < merged->faces[f].nvertices; ++c)
        EXPECT_TRUE(IsCubeCorner(merged->vertices[merged->faces[f].vertex[c]])) << k;
    }
    EXPECT_TRUE(merged->convex) << k;
    EXPECT_NE(merged->wvertices, nullptr);
    Measure measure;
    measure.Add(*merged);
    EXPECT_NEAR(measure.area, 6.0, 1e-9) << k;
    EXPECT_NEAR(measure.volume, 1.0, 1e-9) << k;
  }
}

TEST(MeshMerge, CollinearFaceIsDropped) {
  PolyPtr lined = MeshOf({{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}}});
  lined->faces[1].normal = DVector(0, 0, 1);
  PolyPtr merged(MergeMeshFaces(lined.get()));
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->nfaces, 1);
  EXPECT_EQ(merged->nvertices, 3);
}

// A coin's caps, fanned from one corner, merge into one face of all its
// corners and its sides into quads, at a centimetre as at a metre: corners
// under 2 mm apart on a coin of a centimetre are corners, not one point.
TEST(MeshMerge, AFannedCoinMergesIntoItsCapsAndSidesAtAnySize) {
  for (int sides : {8, 16})
    for (double r : {0.005, 0.5}) {
      const double h = r / 5;
      PolyPtr coin(cvtest::FannedCoin(sides, r, h));
      PolyPtr merged(MergeMeshFaces(coin.get()));
      ASSERT_NE(merged, nullptr) << sides << " sides, radius " << r;
      EXPECT_EQ(merged->nfaces, sides + 2) << sides << " sides, radius " << r;
      EXPECT_TRUE(merged->convex) << sides << " sides, radius " << r;
      int caps = 0;
      for (int f = 0; f < merged->nfaces; ++f) caps += merged->faces[f].nvertices == sides;
      EXPECT_EQ(caps, 2) << sides << " sides, radius " << r;
      const double cap = 0.5 * sides * r * r * std::sin(2 * std::numbers::pi / sides);
      Measure measure;
      measure.Add(*merged);
      EXPECT_NEAR(measure.volume, cap * h, 1e-9 * cap * h) << sides << " sides, radius " << r;
    }
}

TEST(MeshMerge, LPrismCapsStayConvexFaces) {
  PolyPtr l = LPrism();
  PolyPtr merged(MergeMeshFaces(l.get()));
  ASSERT_NE(merged, nullptr);
  EXPECT_FALSE(merged->convex);
  EXPECT_LT(merged->nfaces, l->nfaces);
  for (int f = 0; f < merged->nfaces; ++f)
    EXPECT_TRUE(FaceConvex(&merged->faces[f], merged->vertices, nullptr));
  Measure measure;
  measure.Add(*merged);
  EXPECT_NEAR(measure.area, 14.0, 1e-9);
  EXPECT_NEAR(measure.volume, 3.0, 1e-9);
}

TEST(MeshPieces, TwoCubesJoinOnlyWhenTheUnionIsConvex) {
  PolyPtr a(cvtest::MakeCube(0.5, DVector(0, 0, 0)));
  PolyPtr beside(cvtest::MakeCube(0.5, DVector(1, 0, 0)));
  // Closed cubes side by side are not: their touching faces lie in one plane
  // with opposite normals.
  EXPECT_FALSE(PolyhedraJointlyConvex(a.get(), beside.get()));
  // Open halves: a's faces except +x, beside's except -x, make a box.
  auto without = [](poly3D* cube, int drop) {
    std::vector<Polygon> faces;
    for (int f = 0; f < cube->nfaces; ++f) {
      if (f == drop) continue;
      Polygon p;
      const poly_face& face = cube->faces[f];
      for (int k = 0; k < face.nvertices; ++k) p.push_back(cube->vertices[face.vertex[k]]);
      faces.push_back(p);
    }
    PolyPtr out = MeshOf(faces);
    int i = 0;
    for (int f = 0; f < cube->nfaces; ++f)
      if (f != drop) out->faces[i++].normal = cube->faces[f].normal;
    return out;
  };
  PolyPtr left = without(a.get(), 1), right = without(beside.get(), 0);
  poly3D_set holder;
  poly3D pieces[2];
  holder.polys = pieces;
  AppendPieceCopy(left.get(), &holder);
  ASSERT_EQ(holder.npolys, 1);
  EXPECT_TRUE(MergeWithSet(right.get(), &holder, 1));
  EXPECT_EQ(pieces[0].nfaces, 10);
  EXPECT_EQ(pieces[0].nvertices, 12);
  EXPECT_TRUE(PolyhedronConvex(&pieces[0]));

  // A third cube on the box's +x end, towards +y, would make an L.
  PolyPtr above(cvtest::MakeCube(0.5, DVector(1, 1, 0)));
  PolyPtr above_open = without(above.get(), 2);  // open towards -y
  EXPECT_FALSE(MergeWithPiece(above_open.get(), &pieces[0], 1));
  EXPECT_EQ(pieces[0].nfaces, 10);
  for (poly3D& p : pieces) {
    delete[] p.faces;
    delete[] p.vertices;
    delete[] p.wvertices;
  }
}

// The mesh bodies cut the merged mesh: a convex one is then a single piece.
TEST(MeshPieces, MergedConvexMeshIsOnePiece) {
  PolyPtr triangles = SubdividedCube(2);
  PolyPtr cube(MergeMeshFaces(triangles.get()));
  ASSERT_NE(cube, nullptr);
  SetPtr set(BuildConvexPieces(cube.get()));
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->npolys, 1);
  const poly3D& piece = set->polys[0];
  EXPECT_EQ(piece.nfaces, 6);
  EXPECT_EQ(piece.nvertices, 8);
  EXPECT_NEAR(piece.center.x, 0.5, 1e-12);
  EXPECT_NEAR(piece.center.y, 0.5, 1e-12);
  EXPECT_NEAR(piece.center.z, 0.5, 1e-12);
  EXPECT_NEAR(piece.radius, std::sqrt(0.75), 1e-12);
  EXPECT_EQ(set->nselected, 0);
  EXPECT_NE(set->selected, nullptr);
  EXPECT_NE(piece.wvertices, nullptr);
}

// A box read from a file metres from the origin: its corners hold six
// significant digits, so each stands off its faces' planes by up to some
// hundredths of a millimetre, whatever the box's size. It is still one piece
// (held as concave, a box of decimetres fell apart into its sides and two
// lone faces and landed on an edge of its sides; cubes of 1 to 3 cm, whose
// slack was a thousandth of their size, into three or four pieces).
TEST(MeshPieces, ABoxWithAFilesRoundedCornersIsOnePiece) {
  for (const double side : {0.3, 0.03, 0.01}) {
    SCOPED_TRACE(side);
    // Corners moved by up to 5e-5 m each, a different way each (a file's
    // rounding of coordinates near 14 m); the faces keep their true normals.
    const double moved[8][3] = {{4, -3, 5}, {-5, 2, 1}, {3, 5, -4}, {-2, -5, 3},
                                {5, 1, -3}, {-4, 4, 2}, {1, -4, -5}, {-3, 3, 4}};
    std::vector<Polygon> faces;
    auto corner = [&](int x, int y, int z) {
      const double* d = moved[x + 2 * y + 4 * z];
      return DVector(side * x + 1e-5 * d[0], side * y + 1e-5 * d[1], side * z + 1e-5 * d[2]);
    };
    faces.push_back({corner(0, 0, 0), corner(0, 1, 0), corner(1, 1, 0), corner(1, 0, 0)});
    faces.push_back({corner(0, 0, 1), corner(1, 0, 1), corner(1, 1, 1), corner(0, 1, 1)});
    faces.push_back({corner(0, 0, 0), corner(1, 0, 0), corner(1, 0, 1), corner(0, 0, 1)});
    faces.push_back({corner(0, 1, 0), corner(0, 1, 1), corner(1, 1, 1), corner(1, 1, 0)});
    faces.push_back({corner(0, 0, 0), corner(0, 0, 1), corner(0, 1, 1), corner(0, 1, 0)});
    faces.push_back({corner(1, 0, 0), corner(1, 1, 0), corner(1, 1, 1), corner(1, 0, 1)});
    PolyPtr box = MeshOf(faces);
    const DVector normals[6] = {DVector(0, 0, -1), DVector(0, 0, 1), DVector(0, -1, 0),
                                DVector(0, 1, 0),  DVector(-1, 0, 0), DVector(1, 0, 0)};
    for (int f = 0; f < 6; ++f) box->faces[f].normal = normals[f];
    SetPtr set(BuildConvexPieces(box.get()));
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->npolys, 1);
    EXPECT_EQ(set->polys[0].nfaces, 6);
    EXPECT_EQ(set->polys[0].nvertices, 8);
  }
}

TEST(MeshPieces, LPrismPiecesAreConvexAndRebuildTheSolid) {
  for (bool merged_first : {false, true}) {
    PolyPtr l = LPrism();
    PolyPtr source(merged_first ? MergeMeshFaces(l.get()) : nullptr);
    poly3D* mesh = merged_first ? source.get() : l.get();
    SetPtr set(BuildConvexPieces(mesh));
    ASSERT_NE(set, nullptr);
    EXPECT_GE(set->npolys, 2) << merged_first;
    Measure whole;
    int faces = 0;
    for (int i = 0; i < set->npolys; ++i) {
      poly3D& piece = set->polys[i];
      EXPECT_TRUE(PolyhedronConvex(&piece)) << i;
      EXPECT_TRUE(piece.convex);
      EXPECT_FALSE(piece.reversed);
      whole.Add(piece);
      faces += piece.nfaces;
      for (int k = 0; k < piece.nvertices; ++k)
        EXPECT_LE((piece.vertices[k] - piece.center).Modulo(), piece.radius + 1e-12);
    }
    // Every face lands in exactly one piece: together they close the prism.
    EXPECT_EQ(faces, mesh->nfaces);
    EXPECT_NEAR(whole.area, 14.0, 1e-9);
    EXPECT_NEAR(whole.volume, 3.0, 1e-9);
  }
}

}  // namespace
