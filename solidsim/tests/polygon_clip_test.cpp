#include "solidsim/polygon_clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

const DVector kUp(0, 0, 1);
// Unit square in the plane z = 2, counter-clockwise seen from +z.
const DVector kFace[4] = {DVector(0, 0, 2), DVector(1, 0, 2), DVector(1, 1, 2), DVector(0, 1, 2)};

// The result as a set: every expected point found once, nothing else.
void ExpectSamePoints(const DVector* got, int n, const std::vector<DVector>& expected) {
  ASSERT_EQ(n, static_cast<int>(expected.size()));
  std::vector<bool> used(expected.size(), false);
  for (int i = 0; i < n; ++i) {
    bool found = false;
    for (size_t j = 0; j < expected.size() && !found; ++j) {
      if (!used[j] && (got[i] - expected[j]).Modulo() < 1e-9) used[j] = found = true;
    }
    EXPECT_TRUE(found) << "unexpected point " << got[i].x << " " << got[i].y << " " << got[i].z;
  }
}

TEST(ClipFacePolygons, SquaresOverlappingByHalf) {
  // The second square lies a little below the face: it is projected into
  // the face's plane.
  const DVector shifted[4] = {DVector(0.5, 0, 1.9), DVector(1.5, 0, 1.9), DVector(1.5, 1, 1.9),
                              DVector(0.5, 1, 1.9)};
  DVector out[kMaxClipPoints];
  const int n = ClipFacePolygons(kFace, 4, kUp, shifted, 4, out);
  ExpectSamePoints(out, n, {DVector(0.5, 0, 2), DVector(1, 0, 2), DVector(1, 1, 2), DVector(0.5, 1, 2)});
}

TEST(ClipFacePolygons, IdenticalSquaresGiveTheSquareOnce) {
  DVector out[kMaxClipPoints];
  // Given in the opposite winding, as the facing face of a touching box would be.
  const DVector facing[4] = {kFace[0], kFace[3], kFace[2], kFace[1]};
  const int n = ClipFacePolygons(kFace, 4, kUp, facing, 4, out);
  ExpectSamePoints(out, n, {kFace[0], kFace[1], kFace[2], kFace[3]});
}

TEST(ClipFacePolygons, Segments) {
  struct Case {
    const char* what;
    DVector p, q;
    std::vector<DVector> expected;
  };
  const Case cases[] = {
      {"crossing", DVector(-1, 0.5, 2), DVector(2, 0.5, 2), {DVector(0, 0.5, 2), DVector(1, 0.5, 2)}},
      {"inside", DVector(0.2, 0.3, 2), DVector(0.7, 0.6, 2), {DVector(0.2, 0.3, 2), DVector(0.7, 0.6, 2)}},
      {"outside", DVector(2, -1, 2), DVector(2, 3, 2), {}},
      {"touching a corner", DVector(1, 1, 2), DVector(2, 2, 2), {DVector(1, 1, 2)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DVector seg[2] = {c.p, c.q};
    DVector out[kMaxClipPoints];
    ExpectSamePoints(out, ClipFacePolygons(kFace, 4, kUp, seg, 2, out), c.expected);
  }
}

// A single corner over the face (on its plane or off it, on its edge) is
// handed back as given; one beside the face, past an edge, touches nothing
// there, whatever its height (a board's far corner hanging beside a table's
// top, below it, was taken as touching the top and held the board up).
TEST(ClipFacePolygons, SinglePointIsReturnedUnprojectedOnlyOverTheFace) {
  const struct {
    const char* what;
    DVector point;
    bool over;
  } cases[] = {{"over the face, off its plane", DVector(0.3, 0.6, 9), true},
               {"in the face", DVector(0.5, 0.5, 2), true},
               {"on an edge", DVector(1, 0.4, 1.97), true},
               {"on a corner", DVector(0, 0, 2), true},
               {"beside it, below its plane", DVector(1.2, 0.5, 1.97), false},
               {"far off", DVector(7, 8, 9), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DVector point[1] = {c.point};
    DVector out[kMaxClipPoints];
    for (const bool winding : {false, true}) {
      const DVector turned[4] = {kFace[0], kFace[3], kFace[2], kFace[1]};
      const int n = ClipFacePolygons(winding ? turned : kFace, 4, kUp, point, 1, out);
      ASSERT_EQ(n, c.over ? 1 : 0);
      if (c.over) EXPECT_EQ(out[0], c.point);
    }
  }
}

TEST(ClipFacePolygons, RedundantCornersClipLikeTheReducedFace) {
  // A repeated corner and a corner in the middle of an edge.
  const DVector noisy[6] = {kFace[0], DVector(0.5, 0, 2), kFace[1], kFace[2], kFace[2], kFace[3]};
  const DVector shifted[4] = {DVector(0.5, 0.5, 2), DVector(1.5, 0.5, 2), DVector(1.5, 1.5, 2),
                              DVector(0.5, 1.5, 2)};
  DVector plain[kMaxClipPoints], reduced[kMaxClipPoints];
  const int n_plain = ClipFacePolygons(kFace, 4, kUp, shifted, 4, plain);
  const int n_noisy = ClipFacePolygons(noisy, 6, kUp, shifted, 4, reduced);
  ExpectSamePoints(reduced, n_noisy, std::vector<DVector>(plain, plain + n_plain));
  ExpectSamePoints(plain, n_plain,
                   {DVector(0.5, 0.5, 2), DVector(1, 0.5, 2), DVector(1, 1, 2), DVector(0.5, 1, 2)});
}

TEST(ClipFacePolygons, DisjointPolygonsGiveNothing) {
  const DVector away[3] = {DVector(3, 3, 2), DVector(4, 3, 2), DVector(3, 4, 2)};
  DVector out[kMaxClipPoints];
  EXPECT_EQ(ClipFacePolygons(kFace, 4, kUp, away, 3, out), 0);
}

// A small body's patch (1 unit across) on a floor face 4,000 units across
// that leans off the patch's normal by 0, 3 and 30 milliradians across the
// face's first edge (a body's tilted face as the reference, a floor as the
// face it is clipped to), near the origin and a hundred thousand units out:
// the clipped patch is the patch, within the lean over its own size.
// Clipped in a frame at the face's first corner, it came back the lean over
// 2,800 units off it.
TEST(ClipFacePolygons, APatchOnAFaceLeaningOffTheNormalStaysWhereItLies) {
  for (const double far : {0.0, 1e5})
    for (const double lean : {0.0, 3e-3, 3e-2}) {
      SCOPED_TRACE(testing::Message() << far << " out, leaning " << lean);
      const DVector o(far, far, far / 200);
      auto on_face = [&](double x, double y) { return o + DVector(x, y, lean * y); };
      const DVector face[4] = {on_face(-2000, -2000), on_face(2000, -2000), on_face(2000, 2000), on_face(-2000, 2000)};
      const DVector patch[4] = {on_face(0, 0), on_face(1, 0), on_face(1, 1), on_face(0, 1)};
      DVector out[kMaxClipPoints];
      const int n = ClipFacePolygons(face, 4, kUp, patch, 4, out);
      ASSERT_EQ(n, 4);
      for (const DVector& c : patch) {
        double nearest = 1e300;
        for (int i = 0; i < n; ++i) nearest = std::fmin(nearest, (out[i] - c).Modulo());
        EXPECT_LT(nearest, lean * 1.0 + 1e-9);  // the lean over the patch itself
      }
    }
}

TEST(ClipConvexPolygon2D, SubjectWhollyInsideIsKept) {
  // Clockwise clip square 0..4, subject triangle inside it.
  const DVector clip[4] = {DVector(0, 0, 0), DVector(0, 4, 0), DVector(4, 4, 0), DVector(4, 0, 0)};
  const DVector tri[3] = {DVector(1, 1, 0), DVector(2, 1, 0), DVector(1, 2, 0)};
  DVector out[8];
  ExpectSamePoints(out, ClipConvexPolygon2D(tri, 3, clip, 4, out), {tri[0], tri[1], tri[2]});
}

TEST(IntersectLines2D, CrossingAndParallel) {
  double x = 0, y = 0;
  ASSERT_TRUE(IntersectLines2D(0, 0, 2, 2, 0, 2, 2, 0, &x, &y));
  EXPECT_DOUBLE_EQ(x, 1.0);
  EXPECT_DOUBLE_EQ(y, 1.0);
  EXPECT_FALSE(IntersectLines2D(0, 0, 1, 0, 0, 1, 1, 1, &x, &y));
  EXPECT_GT(EdgeSide2D(0, 0, 0, 1, 1, 0.5), 0.0);  // right of an edge running up
}

}  // namespace
