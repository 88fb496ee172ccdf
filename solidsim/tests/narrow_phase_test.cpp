#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "solidsim/body_factories.h"
#include "solidsim/box_overlap.h"
#include "solidsim/limits.h"
#include "solidsim/narrow_phase.h"
#include "solidsim/orientation.h"
#include "solidsim/outline_shape.h"
#include "solidsim/pending_contacts.h"
#include "solidsim/simulation_world.h"
#include "test_bodies.h"

namespace {

constexpr double kFar = cv::kLargestFloat;

void ExpectVecNear(const DVector& a, const DVector& b, double tol, const char* what = "") {
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
  EXPECT_NEAR(a.z, b.z, tol) << what;
}

// The square [x0, x0 + side] x [y0, y0 + side] at height z, counter-clockwise
// seen from +z.
std::vector<DVector> Square(double side, double z = 0.0, double x0 = 0.0, double y0 = 0.0) {
  return {DVector(x0, y0, z), DVector(x0 + side, y0, z), DVector(x0 + side, y0 + side, z),
          DVector(x0, y0 + side, z)};
}

const DVector kUp(0, 0, 1);
const DVector kDown(0, 0, -1);

poseInfo AxisBox(DVector centre, DVector half) { return poseInfo(DMatrix3(), centre, half); }

// A seeded stream of numbers spread evenly over [lo, hi), the same on every
// machine.
class Uniform {
 public:
  explicit Uniform(uint32_t seed) : seed_(seed) {}
  double operator()(double lo, double hi) {
    seed_ = seed_ * 1664525u + 1013904223u;
    return lo + (hi - lo) * ((seed_ >> 8) * (1.0 / 16777216.0));
  }

 private:
  uint32_t seed_;
};

// The turn by angle about axis (of any length).
DMatrix3 Turn(DVector axis, double angle) {
  DMatrix3 m;
  AxisAngleToMatrix(m, axis / axis.Modulo(), angle);
  return m;
}

TEST(FaceQueries, DegenerateFaces) {
  DVector v[] = {DVector(0, 0, 0), DVector(1, 0, 0), DVector(2, 0, 0), DVector(0, 1, 0)};
  struct Case {
    std::vector<int> corners;
    bool degenerate;
  };
  const Case cases[] = {
      {{0, 1, 2}, true},      // on one line
      {{0, 1, 3}, false},
      {{0, 1}, true},         // two corners
      {{0, 1, 2, 3}, false},  // one corner off the line
      {{1, 1, 1}, true},      // coincident
  };
  for (const Case& c : cases) {
    poly_face f;
    f.nvertices = static_cast<int>(c.corners.size());
    for (size_t k = 0; k < c.corners.size(); ++k) f.vertex[k] = c.corners[k];
    EXPECT_EQ(FaceIsDegenerate(&f, v), c.degenerate) << c.corners.size() << " corners";
  }
}

TEST(FaceQueries, PointToPolygonDistance) {
  auto sq = Square(1.0);
  struct Case {
    DVector p;
    double d2;
    bool inside;
    DVector offset;
  };
  const Case cases[] = {
      {DVector(0.5, 0.5, 2), 4.0, true, DVector(0, 0, -2)},
      {DVector(2, 0.5, 0), 1.0, false, DVector(-1, 0, 0)},
      {DVector(2, 2, 1), 3.0, false, DVector(-1, -1, -1)},  // nearest a corner
  };
  for (const Case& c : cases) {
    DVector off;
    bool inside = !c.inside;
    EXPECT_NEAR(PointToPolygonDistance(c.p, sq.data(), 4, kUp, &off, &inside), c.d2, 1e-12);
    EXPECT_EQ(inside, c.inside);
    ExpectVecNear(off, c.offset, 1e-12);
  }
  // A segment and a single point as polygons.
  DVector off;
  bool inside = true;
  EXPECT_NEAR(PointToPolygonDistance(DVector(0.5, 1, 0), sq.data(), 2, kUp, &off, &inside), 1.0, 1e-12);
  EXPECT_FALSE(inside);
  EXPECT_NEAR(PointToPolygonDistance(DVector(0, 0, 3), sq.data(), 1, kUp, &off, &inside), 9.0, 1e-12);
  ExpectVecNear(off, DVector(0, 0, -3), 1e-12);
  EXPECT_EQ(PointToPolygonDistance(DVector(0, 0, 3), sq.data(), 0, kUp, &off, &inside), 0.0);
}

TEST(FaceQueries, SegmentPolygonDistance) {
  auto sq = Square(1.0);
  bool through = false;
  EXPECT_NEAR(SegmentPolygonDistance2(DVector(0.5, 0.5, 1), DVector(0.5, 0.5, -1), sq.data(), 4, kUp,
                                      &through),
              0.0, 1e-12);
  EXPECT_TRUE(through);
  through = false;
  EXPECT_NEAR(SegmentPolygonDistance2(DVector(0.2, 0.5, 2), DVector(0.8, 0.5, 2), sq.data(), 4, kUp,
                                      &through),
              4.0, 1e-12);
  EXPECT_TRUE(through);
}

TEST(PolygonSplit, ByAPlane) {
  auto sq = Square(1.0);
  DVector front[kMaxFaceVertices + 2], back[kMaxFaceVertices + 2];
  int nf = 0, nb = 0;
  ASSERT_TRUE(SplitPolygon(sq.data(), 4, kUp, DVector(0.5, 0, 0), DVector(1, 0, 0), front, &nf, back, &nb));
  ASSERT_EQ(nf, 4);
  ASSERT_EQ(nb, 4);
  for (int i = 0; i < nf; ++i) EXPECT_GE(front[i].x, 0.5 - 1e-12);
  for (int i = 0; i < nb; ++i) EXPECT_LE(back[i].x, 0.5 + 1e-12);

  // Through two opposite corners: two triangles, no repeated corner.
  ASSERT_TRUE(SplitPolygon(sq.data(), 4, kUp, DVector(0, 0, 0), Normaliza(DVector(1, -1, 0)), front, &nf,
                           back, &nb));
  EXPECT_EQ(nf, 3);
  EXPECT_EQ(nb, 3);

  EXPECT_FALSE(SplitPolygon(sq.data(), 4, kUp, DVector(3, 0, 0), DVector(1, 0, 0), front, &nf, back, &nb));

  // Only the first 16 corners of a 20-gon take part: the plane below the
  // 17th corner's x cuts nothing else when the first 16 lie beyond it.
  std::vector<DVector> ring;
  for (int i = 0; i < 20; ++i) {
    const double a = 2 * std::numbers::pi * i / 20;
    ring.push_back(DVector(std::cos(a), std::sin(a), 0));
  }
  ASSERT_TRUE(SplitPolygon(ring.data(), 20, kUp, DVector(0, 0, 0), DVector(0, 1, 0), front, &nf, back, &nb));
  // Corners 1..9 lie above y = 0; of the first 16, corners 11..15 below, and
  // the closing edge 15 -> 0 crosses y = 0 before corner 0.
  EXPECT_EQ(nf, 11);  // corners 0..10 (0 and 10 lie on the plane)
  EXPECT_EQ(nb, 7);   // 10, 11..15, the crossing of 15 -> 0
}

TEST(PolygonClip, ClipPolygonByPolygon) {
  auto a = Square(1.0);
  auto b = Square(1.0);
  bool apart = true;
  EXPECT_TRUE(ClipPolygonByPolygon(a.data(), 4, kUp, b.data(), 4, kUp, &apart));
  EXPECT_FALSE(apart);
  auto lifted = Square(1.0, 0.5);
  EXPECT_TRUE(ClipPolygonByPolygon(lifted.data(), 4, kUp, b.data(), 4, kUp, &apart));
  EXPECT_TRUE(apart);
  // Wholly beyond one edge.
  auto beside = Square(1.0, 0.0, 2.0);
  EXPECT_FALSE(ClipPolygonByPolygon(beside.data(), 4, kUp, b.data(), 4, kUp, &apart));
  // Touching the edge plane x = 1 with one corner only: separated.
  std::vector<DVector> touching = {DVector(1, 0.5, 0), DVector(2, 0, 0), DVector(2, 1, 0)};
  EXPECT_FALSE(ClipPolygonByPolygon(touching.data(), 3, kUp, b.data(), 3 + 1, kUp, &apart));
  // Overlapping a corner region; winding of b reversed makes no difference.
  auto shifted = Square(1.0, 0.0, 0.5, 0.5);
  std::vector<DVector> reversed(b.rbegin(), b.rend());
  EXPECT_TRUE(ClipPolygonByPolygon(shifted.data(), 4, kUp, b.data(), 4, kUp, &apart));
  EXPECT_TRUE(ClipPolygonByPolygon(shifted.data(), 4, kUp, reversed.data(), 4, kDown, &apart));
  EXPECT_FALSE(ClipPolygonByPolygon(nullptr, 4, kUp, b.data(), 4, kUp, &apart));
}

TEST(PolygonClip, FacePenetrationDepth) {
  auto b = Square(2.0, 0.0, -1.0, -1.0);
  // A tilted quad reaching below b: deepest clipped corner at the prism wall.
  std::vector<DVector> tilted = {DVector(-2, -0.5, -0.4), DVector(0.5, -0.5, 0.1), DVector(0.5, 0.5, 0.1),
                                 DVector(-2, 0.5, -0.4)};
  const DVector nt = Normaliza(CrossProduct(tilted[1] - tilted[0], tilted[2] - tilted[1]));
  DVector deepest;
  const double d = FacePenetrationDepth(tilted.data(), 4, nt, b.data(), 4, kUp, &deepest);
  EXPECT_NEAR(d, -0.2, 1e-9);  // at x = -1 on the line from z -0.4 (x = -2) to 0.1 (x = 0.5)
  EXPECT_NEAR(deepest.x, -1.0, 1e-9);
  EXPECT_NEAR(deepest.z, -0.2, 1e-9);

  // Wholly above but inside the prism: a positive height, not "none".
  auto above = Square(1.0, 0.3, -0.5, -0.5);
  EXPECT_NEAR(FacePenetrationDepth(above.data(), 4, kDown, b.data(), 4, kUp, &deepest), 0.3, 1e-12);
  // Outside the prism: nothing found, deepest untouched.
  auto away = Square(1.0, -0.3, 5.0, 5.0);
  deepest = DVector(7, 7, 7);
  EXPECT_EQ(FacePenetrationDepth(away.data(), 4, kDown, b.data(), 4, kUp, &deepest), kFar);
  EXPECT_EQ(deepest, DVector(7, 7, 7));
  // Depths within the tolerance: the first corner in order is reported.
  std::vector<DVector> flat = {DVector(-0.5, -0.5, -0.300000), DVector(0.5, -0.5, -0.300004),
                               DVector(0.5, 0.5, -0.3), DVector(-0.5, 0.5, -0.3)};
  EXPECT_NEAR(FacePenetrationDepth(flat.data(), 4, kDown, b.data(), 4, kUp, &deepest), -0.3, 1e-12);
  EXPECT_EQ(deepest, flat[0]);
  // Perpendicular faces hand over to the edge-point search.
  std::vector<DVector> wall = {DVector(0, -0.5, 0.5), DVector(0, 0.5, 0.5), DVector(0, 0.5, -0.25),
                               DVector(0, -0.5, -0.25)};
  EXPECT_NEAR(FacePenetrationDepth(wall.data(), 4, DVector(1, 0, 0), b.data(), 4, kUp, &deepest), -0.25, 1e-12);
  // Cut by the edge plane y = -1, then wholly beyond x = 1: the points cut
  // onto y = -1 answer, the deeper one (z = -0.6 + 0.1 x there).
  std::vector<DVector> beside = {DVector(2, -2, -0.6), DVector(3, -2, -0.5), DVector(3, 0, -0.1),
                                 DVector(2, 0, -0.2)};
  const DVector nb = Normaliza(DVector(-0.1, -0.2, 1.0));
  EXPECT_NEAR(FacePenetrationDepth(beside.data(), 4, nb, b.data(), 4, kUp, &deepest), -0.4, 1e-12);
  ExpectVecNear(deepest, DVector(2, -1, -0.4), 1e-12, "cut point");
}

TEST(PolygonClip, PolygonPairContact) {
  auto q = Square(2.0, 0.0, -1.0, -1.0);  // floor face, normal up
  int count = 0;
  DVector point, normal;
  double depth = 1.0;
  // Facing squares 0.1 apart: both face depths are +0.1, no contact.
  auto p_above = Square(1.0, 0.1, -0.5, -0.5);
  EXPECT_FALSE(PolygonPairContact(nullptr, nullptr, q.data(), 4, kUp, p_above.data(), 4, kDown, DVector(),
                                  DVector(), &point, &normal, &count, &depth));
  EXPECT_EQ(depth, 1.0);
  // The same square sunk 0.05 into q: one contact on q's face, normal from
  // P into Q (downwards), depth -0.05.
  auto p_sunk = Square(1.0, -0.05, -0.5, -0.5);
  ASSERT_TRUE(PolygonPairContact(nullptr, nullptr, q.data(), 4, kUp, p_sunk.data(), 4, kDown, DVector(),
                                 DVector(), &point, &normal, &count, &depth));
  EXPECT_EQ(count, 1);
  EXPECT_NEAR(depth, -0.05, 1e-12);
  ExpectVecNear(normal, kDown, 1e-12);
  EXPECT_NEAR(point.z, 0.0, 1e-12);
  // A tilted plate through the floor: the crossing line decides.
  std::vector<DVector> plate = {DVector(-0.5, -0.5, -0.1), DVector(0.5, -0.5, 0.1), DVector(0.5, 0.5, 0.1),
                                DVector(-0.5, 0.5, -0.1)};
  const DVector np = Normaliza(CrossProduct(plate[1] - plate[0], plate[2] - plate[1]));
  ASSERT_TRUE(PolygonPairContact(nullptr, nullptr, q.data(), 4, kUp, plate.data(), 4, -np, DVector(),
                                 DVector(), &point, &normal, &count, &depth));
  EXPECT_LE(depth, cv::kTolerance);
  EXPECT_NEAR(point.z, 0.0, 1e-9);  // on Q's plane
}

TEST(SphereBox, ContactWithFaceEdgeAndCorner) {
  poseInfo box = AxisBox(DVector(0, 0, 0), DVector(0.5, 0.5, 0.5));
  struct Case {
    DVector centre;
    DVector normal;
    double depth;
  };
  const double s = 0.8 / std::sqrt(2.0);
  const double c3 = 0.8 / std::sqrt(3.0);
  const Case cases[] = {
      {DVector(0, 0, 1.0), kUp, -0.5},                                       // 0.5 above the top face
      {DVector(0.5 + s, 0, 0.5 + s), Normaliza(DVector(1, 0, 1)), -0.2},     // over the edge
      {DVector(0.5 + c3, 0.5 + c3, 0.5 + c3), Normaliza(DVector(1, 1, 1)), -0.2},  // over the corner
  };
  for (const Case& c : cases) {
    DVector centre = c.centre, point, normal;
    double depth = 0;
    ASSERT_TRUE(SphereBoxContact(&centre, 1.0, &box, DVector(), DVector(), &point, &normal, &depth));
    ExpectVecNear(normal, c.normal, 1e-9);
    EXPECT_NEAR(depth, c.depth, 1e-9);
    ExpectVecNear(point, c.centre - c.normal, 1e-9, "the sphere's deepest point");
  }
}

struct DriverOut {
  DVector points[4];
  int count = 0;
  DVector normal;
  double depth = 0;
};

// The polyhedron driver and the box pair's own search answer alike.
struct BoxPairDriver {
  const char* name;
  bool (*contacts)(poseInfo*, poseInfo*, DVector, DVector, DVector*, int*, DVector*, double*);
};
const BoxPairDriver kBoxPairDrivers[] = {
    {"polyhedron driver", BoxBoxContacts},
    {"box faces",
     [](poseInfo* a, poseInfo* b, DVector dA, DVector dB, DVector* points, int* count, DVector* normal,
        double* depth) { return cv::BoxFaceContacts(a, b, dA, dB, points, count, normal, depth); }},
};

TEST(BoxBoxContacts, RestingBoxSharesThePenetrationByMotion) {
  for (const BoxPairDriver& drv : kBoxPairDrivers) {
    SCOPED_TRACE(drv.name);
    poseInfo a = AxisBox(DVector(0, 0, 0), DVector(0.5, 0.5, 0.5));
    poseInfo b = AxisBox(DVector(0, 0, 0.9), DVector(0.5, 0.5, 0.5));
    struct Case {
      double mA, mB;
      double plane_z;  // the reference face after its share of the push
    };
    const Case cases[] = {{0, 0, 0.5}, {0, 1, 0.5}, {1, 0, 0.4}, {1, 1, 0.45}};
    for (const Case& c : cases) {
      DriverOut o;
      ASSERT_TRUE(drv.contacts(&a, &b, DVector(c.mA, 0, 0), DVector(0, c.mB, 0), o.points, &o.count,
                               &o.normal, &o.depth));
      EXPECT_NEAR(o.depth, -0.1, 1e-12);
      ExpectVecNear(o.normal, kDown, 1e-12, "from B towards A");
      // The four clipped corners of the patch, so that it cannot turn about
      // any line in it.
      ASSERT_EQ(o.count, 4);
      DVector mean;
      for (const DVector& p : o.points) {
        EXPECT_NEAR(p.z, c.plane_z, 1e-12) << c.mA << " " << c.mB;
        EXPECT_NEAR(std::fabs(p.x), 0.5, 1e-12);
        EXPECT_NEAR(std::fabs(p.y), 0.5, 1e-12);
        mean += p * 0.25;
      }
      ExpectVecNear(mean, DVector(0, 0, c.plane_z), 1e-12);
    }
  }
}

TEST(BoxBoxContacts, ALargerPatchIsCutToFourPointsThatSpanIt) {
  for (const BoxPairDriver& drv : kBoxPairDrivers) {
    SCOPED_TRACE(drv.name);
    // A box turned 45 degrees on another: the clipped patch is an octagon.
    poseInfo a = AxisBox(DVector(0, 0, 0), DVector(0.5, 0.5, 0.5));
    poseInfo b = AxisBox(DVector(0, 0, 0.99), DVector(0.5, 0.5, 0.5));
    AxisAngleToMatrix(b.orientation, kUp, std::numbers::pi / 4);
    DriverOut o;
    ASSERT_TRUE(drv.contacts(&a, &b, DVector(), DVector(), o.points, &o.count, &o.normal, &o.depth));
    ASSERT_EQ(o.count, 4);
    // Two opposite corners of the octagon and the farthest on either side of
    // the line between them: the quadrilateral holds the patch's centre.
    const double half_width = 0.5;
    double widest = 0.0;
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(o.points[i].z, 0.5, 1e-12);
      EXPECT_LE(std::fabs(o.points[i].x), half_width + 1e-12);
      EXPECT_LE(std::fabs(o.points[i].y), half_width + 1e-12);
      for (int j = 0; j < 4; ++j) widest = std::fmax(widest, (o.points[i] - o.points[j]).Modulo());
    }
    EXPECT_GT(widest, 1.0);
    const DVector line = o.points[1] - o.points[0];
    const double side2 = CrossProduct(line, o.points[2] - o.points[0]).z;
    const double side3 = CrossProduct(line, o.points[3] - o.points[0]).z;
    EXPECT_LT(side2 * side3, -0.1);
  }
}

// A unit box over the unit box at the origin, turned by edge_turn degrees
// about x (0 face down, 45 edge down) and leaning by `lean` degrees about y,
// its lowest corner 1 mm into the lower box's top.
poseInfo LeaningOnUnitBox(double edge_turn, double lean) {
  poseInfo b = AxisBox(DVector(), DVector(0.5, 0.5, 0.5));
  DMatrix3 turn, tilt;
  AxisAngleToMatrix(turn, DVector(1, 0, 0), edge_turn * std::numbers::pi / 180);
  AxisAngleToMatrix(tilt, DVector(0, 1, 0), lean * std::numbers::pi / 180);
  b.orientation = tilt * turn;
  double reach = 0.0;
  for (int k = 0; k < 8; ++k) {
    const DVector corner((k & 1) ? 0.5 : -0.5, (k & 2) ? 0.5 : -0.5, (k & 4) ? 0.5 : -0.5);
    reach = std::fmax(reach, -(b.orientation * corner).z);
  }
  b.position = DVector(0.1, 0.05, 0.5 + reach - 0.001);
  return b;
}

TEST(BoxBoxContacts, ABoxLeaningSlightlyRestsOnAPatchNotAPoint) {
  for (const BoxPairDriver& drv : kBoxPairDrivers) {
    SCOPED_TRACE(drv.name);
    // B lies on A's top face on one of its faces, or on one of its edges,
    // tilted by a fraction of a degree about an axis along the face: one
    // corner touches first, but the contact is still the whole face or edge,
    // so that the box cannot rock from corner to corner.
    struct Case {
      const char* what;
      double edge_turn;  // about x: 0 face down, 45 degrees edge down
      int points;
    } cases[] = {{"face", 0.0, 4}, {"edge", 45.0, 2}};
    for (const Case& c : cases) {
      for (double lean : {0.05, 0.3, 0.8}) {
        poseInfo a = AxisBox(DVector(0, 0, 0), DVector(0.5, 0.5, 0.5));
        poseInfo b = LeaningOnUnitBox(c.edge_turn, lean);
        DriverOut o;
        ASSERT_TRUE(drv.contacts(&a, &b, DVector(), DVector(), o.points, &o.count, &o.normal, &o.depth));
        EXPECT_EQ(o.count, c.points) << c.what << " leaning " << lean;
        // Either face may be the reference: the normal leans by at most as much.
        ExpectVecNear(o.normal, kDown, 0.02, c.what);
        for (int i = 0; i < o.count; ++i) EXPECT_NEAR(o.points[i].z, 0.5, 0.02) << c.what << " leaning " << lean;
      }
    }
  }
}

// Of a face leaning on a face, the points standing clear carry their gaps:
// how far the leaning face lies above the other there, once that passes a
// thousandth of the face's length (below it the face lies flat). An edge
// resting on the face touches along its length. The same on a floor polygon.
TEST(BoxBoxContacts, TheRaisedPointsOfALeaningFaceCarryTheirGaps) {
  struct Case {
    const char* what;
    double edge_turn;  // about x: 0 face down, 45 degrees edge down
    double lean;       // degrees about y
    bool gapped;       // some point stands clear
  } cases[] = {{"flat", 0.0, 0.0, false},   {"within the flat rise", 0.0, 0.05, false},
               {"leaning", 0.0, 0.3, true}, {"leaning more", 0.0, 0.8, true},
               {"an edge", 45.0, 0.8, false}};
  for (const Case& c : cases) {
    for (const bool on_polygon : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (on_polygon ? " on a polygon" : " on a box"));
      poseInfo a = AxisBox(DVector(0, 0, 0), DVector(0.5, 0.5, 0.5));
      poseInfo b = LeaningOnUnitBox(c.edge_turn, c.lean);
      DriverOut o;
      double gaps[4] = {-1, -1, -1, -1};
      if (on_polygon) {
        const std::vector<DVector> top = Square(10.0, 0.5, -5.0, -5.0);
        ASSERT_TRUE(cv::BoxOverPolygonContacts(b, top.data(), 4, kUp, 0.0, 0.0, o.points, &o.count, &o.normal,
                                               &o.depth, gaps));
      } else {
        ASSERT_TRUE(cv::BoxFaceContacts(&a, &b, cv::BoxPairAxes(a, b), DVector(), DVector(), o.points, &o.count,
                                        &o.normal, &o.depth, gaps));
      }
      ASSERT_GE(o.count, c.edge_turn == 0.0 ? 4 : 2);
      // The plane of B's face nearest A (through its edge, for the edge).
      const DVector m = GetMatrixColumn(b.orientation, 2);
      const DVector low = b.position - m * 0.5;
      double most = 0.0;
      for (int i = 0; i < o.count; ++i) {
        const DVector& p = o.points[i];
        const double z = low.z - (m.x * (p.x - low.x) + m.y * (p.y - low.y)) / m.z;
        const double clear = c.edge_turn == 0.0 && z - 0.5 > 1e-3 ? z - 0.5 : 0.0;
        // Either face may be the reference: measured across B's face, or at
        // points moved along it, the gap differs by a few hundredths.
        EXPECT_NEAR(gaps[i], clear, 1e-4 + 0.05 * clear) << i;
        most = std::fmax(most, gaps[i]);
      }
      EXPECT_EQ(most > 0.0, c.gapped);
    }
  }
}

TEST(BoxBoxContacts, SmallBoxOnABigOneAndSeparatedBoxes) {
  for (const BoxPairDriver& drv : kBoxPairDrivers) {
    SCOPED_TRACE(drv.name);
    poseInfo a = AxisBox(DVector(0, 0, 0), DVector(2, 2, 0.5));
    poseInfo b = AxisBox(DVector(0.5, 0, 0.98), DVector(0.25, 0.25, 0.5));
    DriverOut o;
    ASSERT_TRUE(drv.contacts(&a, &b, DVector(), DVector(), o.points, &o.count, &o.normal, &o.depth));
    EXPECT_NEAR(o.depth, -0.02, 1e-12);
    ExpectVecNear(o.normal, kDown, 1e-12);
    ASSERT_EQ(o.count, 4);
    for (const DVector& p : o.points) {
      EXPECT_NEAR(p.z, 0.5, 1e-12);  // on the big box's top, neither moved
      EXPECT_NEAR(std::fabs(p.x - 0.5), 0.25, 1e-12);
    }
    // The same pair asked the other way round: the normal flips.
    DriverOut r;
    ASSERT_TRUE(drv.contacts(&b, &a, DVector(), DVector(), r.points, &r.count, &r.normal, &r.depth));
    EXPECT_NEAR(r.depth, -0.02, 1e-12);
    ExpectVecNear(r.normal, kUp, 1e-12);
  }
}

// Box pairs at rest as a pile leaves them, turned as a whole at random:
// face on face (offset, turned about the normal, of other sizes), edge on
// face and corner on face, a few millimetres deep and moving as a pile
// moves. The box pair's own search finds what the polyhedron driver finds:
// the same normal and depth, and the same points.
TEST(BoxBoxContacts, TheBoxPairsOwnSearchAgreesWithThePolyhedronDriverAtRest) {
  Uniform uniform(12345);
  enum Kind { kFace, kEdge, kCorner };
  int compared = 0;
  for (int k = 0; k < 300; ++k) {
    const Kind kind = static_cast<Kind>(k % 3);
    const DVector ha(uniform(0.3, 0.8), uniform(0.3, 0.8), uniform(0.3, 0.8));
    const DVector hb = kind == kFace ? DVector(uniform(0.2, 0.6), uniform(0.2, 0.6), uniform(0.2, 0.6))
                                     : DVector(0.5, 0.5, 0.5);
    // B on A's top: its own turn, then the lowest corner this deep.
    DMatrix3 own = Turn(kUp, uniform(0, 2 * std::numbers::pi));
    if (kind == kEdge) own = own * Turn(DVector(1, 0, 0), std::numbers::pi / 4);
    if (kind == kCorner) own = own * Turn(DVector(1, -1, 0), std::atan(std::sqrt(2.0)));
    double reach = 0.0;
    for (int c = 0; c < 8; ++c) {
      const DVector corner((c & 1) ? hb.x : -hb.x, (c & 2) ? hb.y : -hb.y, (c & 4) ? hb.z : -hb.z);
      reach = std::fmax(reach, -(own * corner).z);
    }
    const double deep = uniform(0.0005, 0.005);
    const double room = kind == kFace ? 0.2 : 0.25;
    const DVector offset(uniform(-room, room) * ha.x, uniform(-room, room) * ha.y, ha.z + reach - deep);
    // The pair turned and moved as a whole.
    const DMatrix3 whole = Turn(DVector(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)), uniform(0, 3));
    const DVector at(uniform(-5, 5), uniform(-5, 5), uniform(0, 5));
    poseInfo a(whole, at, ha);
    poseInfo b(whole * own, at + whole * offset, hb);
    const DVector da = DVector(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)) * 0.003;
    const DVector db = DVector(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)) * 0.003;
    DriverOut p, f;
    ASSERT_TRUE(BoxBoxContacts(&a, &b, da, db, p.points, &p.count, &p.normal, &p.depth)) << k;
    ASSERT_TRUE(cv::BoxFaceContacts(&a, &b, da, db, f.points, &f.count, &f.normal, &f.depth)) << k;
    const int expected = kind == kFace ? 4 : (kind == kEdge ? 2 : 1);
    EXPECT_EQ(p.count, expected) << k;
    ASSERT_EQ(f.count, p.count) << k;
    EXPECT_NEAR(f.depth, p.depth, 1e-9) << k;
    EXPECT_NEAR(f.depth, -deep, 1e-9) << k;
    ExpectVecNear(f.normal, p.normal, 1e-9, "normal");
    ExpectVecNear(f.normal, whole * kDown, 1e-9, "normal");
    for (int i = 0; i < f.count; ++i) {
      double nearest = 1e9;
      for (int j = 0; j < p.count; ++j) nearest = std::fmin(nearest, (f.points[i] - p.points[j]).Modulo());
      EXPECT_LT(nearest, 1e-9) << k << " point " << i;
    }
    ++compared;
  }
  EXPECT_EQ(compared, 300);
}

// Unit cubes face on face, one tilted on the other by a few degrees and
// turned about the normal, a few millimetres deep: each box's face reaches
// into the other's, and the shallower reach names the reference face.
// Worked out here the plain way (each side's face of least overlap, the
// other box's face turned most against it clipped to its rectangle, the
// clipped points' lowest depth), the box pair's search takes the same face
// and depth, asked either way round.
TEST(BoxBoxContacts, ATiltedFacePairTakesTheFaceReachedIntoLeast) {
  Uniform uniform(2024);
  auto axis = [](const poseInfo& p, int i) { return GetMatrixColumn(p.orientation, i); };
  // The lowest depth (negative inside) of o's face turned most against r's
  // face of least overlap, clipped to that face; its outward normal in n.
  auto side = [&](const poseInfo& r, const poseInfo& o, DVector* n) {
    const DVector t = o.position - r.position;
    int face = 0;
    double least = 1e9;
    for (int i = 0; i < 3; ++i) {
      double reach = 0.0;
      for (int j = 0; j < 3; ++j) reach += o.size[j] * std::fabs(DotProduct(axis(r, i), axis(o, j)));
      const double overlap = r.size[i] + reach - std::fabs(DotProduct(t, axis(r, i)));
      if (overlap < least) {
        least = overlap;
        face = i;
      }
    }
    *n = DotProduct(t, axis(r, face)) < 0.0 ? -axis(r, face) : axis(r, face);
    int g = 0;
    for (int j = 1; j < 3; ++j)
      if (std::fabs(DotProduct(*n, axis(o, j))) > std::fabs(DotProduct(*n, axis(o, g)))) g = j;
    const DVector down = DotProduct(*n, axis(o, g)) > 0.0 ? -axis(o, g) : axis(o, g);
    const DVector e1 = axis(o, (g + 1) % 3) * o.size[(g + 1) % 3], e2 = axis(o, (g + 2) % 3) * o.size[(g + 2) % 3];
    const DVector c = o.position + down * o.size[g];
    std::vector<DVector> poly = {c + e1 + e2, c - e1 + e2, c - e1 - e2, c + e1 - e2};
    for (int k = 0; k < 4; ++k) {
      const int i = (face + 1 + k / 2) % 3;
      const DVector out = (k % 2 ? -1.0 : 1.0) * axis(r, i);
      const double limit = DotProduct(r.position, out) + r.size[i];
      std::vector<DVector> kept;
      for (size_t m = 0; m < poly.size(); ++m) {
        const DVector& p = poly[m];
        const DVector& q = poly[(m + 1) % poly.size()];
        const double dp = DotProduct(p, out) - limit, dq = DotProduct(q, out) - limit;
        if (dp <= 0.0) kept.push_back(p);
        if ((dp < 0.0) != (dq < 0.0)) kept.push_back(p + (q - p) * (dp / (dp - dq)));
      }
      poly = kept;
    }
    double deepest = 1e9;
    for (const DVector& p : poly) deepest = std::fmin(deepest, DotProduct(p - r.position, *n) - r.size[face]);
    return deepest;
  };
  const DVector half(0.5, 0.5, 0.5);
  int compared = 0;
  for (int k = 0; k < 400; ++k) {
    const DMatrix3 own = Turn(DVector(uniform(-1, 1), uniform(-1, 1), 0), uniform(0.02, 0.3)) *
                         Turn(kUp, uniform(0, 2 * std::numbers::pi));
    double reach = 0.0;
    for (int c = 0; c < 8; ++c) {
      const DVector corner((c & 1) ? 0.5 : -0.5, (c & 2) ? 0.5 : -0.5, (c & 4) ? 0.5 : -0.5);
      reach = std::fmax(reach, -(own * corner).z);
    }
    const DVector offset(uniform(-0.6, 0.6), uniform(-0.6, 0.6), 0.5 + reach - uniform(0.0005, 0.01));
    const DMatrix3 whole = Turn(DVector(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)), uniform(0, 3));
    const DVector at(uniform(-5, 5), uniform(-5, 5), uniform(0, 5));
    poseInfo a(whole, at, half);
    poseInfo b(whole * own, at + whole * offset, half);
    DVector na, nb;
    const double da = side(a, b, &na), db = side(b, a, &nb);
    // Both reached into, and clearly apart.
    if (!(da < 0.0 && db < 0.0) || std::fabs(da - db) < 1e-6) continue;
    const bool a_ref = da > db;
    DriverOut f, r;
    ASSERT_TRUE(cv::BoxFaceContacts(&a, &b, DVector(), DVector(), f.points, &f.count, &f.normal, &f.depth)) << k;
    ASSERT_TRUE(cv::BoxFaceContacts(&b, &a, DVector(), DVector(), r.points, &r.count, &r.normal, &r.depth)) << k;
    EXPECT_NEAR(f.depth, a_ref ? da : db, 1e-9) << k;
    EXPECT_NEAR(r.depth, f.depth, 1e-12) << k;
    ExpectVecNear(f.normal, a_ref ? -na : nb, 1e-9, "normal");
    ExpectVecNear(r.normal, -f.normal, 1e-12, "normal");
    ++compared;
  }
  EXPECT_GT(compared, 150);
}

// Unit cubes wedged into each other as tumbling piles left them, deep and
// turned every way. The face of one that the other's clipped face clears
// lies away from where they meet: the contact must come from the other
// face, as deep as the polyhedron driver finds it, and never report the
// pair apart (it would then stay wedged for good).
TEST(BoxBoxContacts, AWedgedPairIsPushedApartAlongTheFaceReachedInto) {
  auto box = [](DVector at, DVector c0, DVector c1, DVector c2) {
    DMatrix3 m;
    for (int r = 0; r < 3; ++r) {
      m(r, 0) = c0[r];
      m(r, 1) = c1[r];
      m(r, 2) = c2[r];
    }
    return poseInfo(m, at, DVector(0.5, 0.5, 0.5));
  };
  struct Case {
    poseInfo a, b;
    double depth;
  };
  const Case cases[] = {
      {box(DVector(2.19613, 0.84653, 0.52633), DVector(0.00869, 0.03847, -0.99922), DVector(0.31429, -0.94873, -0.03379),
           DVector(0.94929, 0.31375, 0.02034)),
       box(DVector(1.66975, 1.84009, 1.18338), DVector(0.42575, -0.69828, 0.57545), DVector(-0.25197, 0.51932, 0.81659),
           DVector(-0.86905, -0.49266, 0.04516)),
       -0.0435},
      {box(DVector(-1.04984, -0.26854, 3.55921), DVector(0.92092, -0.37363, 0.11090), DVector(0.36747, 0.92721, 0.07236),
           DVector(0.12987, 0.02589, -0.99119)),
       box(DVector(-0.31327, -0.34384, 4.66195), DVector(0.81243, -0.33541, 0.47692), DVector(-0.29797, 0.46424, 0.83408),
           DVector(0.50117, 0.81974, -0.27722)),
       -0.0126},
  };
  for (const Case& c : cases) {
    poseInfo a = c.a, b = c.b;
    DriverOut p, f;
    ASSERT_TRUE(BoxBoxContacts(&a, &b, DVector(), DVector(), p.points, &p.count, &p.normal, &p.depth));
    ASSERT_TRUE(cv::BoxFaceContacts(&a, &b, DVector(), DVector(), f.points, &f.count, &f.normal, &f.depth));
    // The axes are given to five places: the two agree to that.
    EXPECT_NEAR(p.depth, c.depth, 1e-4);
    EXPECT_NEAR(f.depth, p.depth, 1e-5);
    ExpectVecNear(f.normal, p.normal, 1e-5, "normal");
  }
}

// A cube turned at random placed on a large box floor, its lowest corner
// exactly on the floor's top, a few micrometres above it or into it: the
// pair overlaps by that much at most, and no contact found either way round
// is deeper (a reach into the floor's side face is no overlap). The floor
// is fitted as a model's box may be, its thin axis as any of its three.
TEST(BoxBoxContacts, ABoxTouchingALargeOneIsNeverDeeperThanTheyOverlap) {
  Uniform uniform(2024);
  for (int k = 0; k < 1800; ++k) {
    const int thin = k % 3;
    DVector half(10, 10, 10);
    half[thin] = 0.5;
    DMatrix3 axes;
    axes.SetZero();
    SetMatrixColumn(axes, thin, 0, 0, 1);
    SetMatrixColumn(axes, (thin + 1) % 3, 1, 0, 0);
    SetMatrixColumn(axes, (thin + 2) % 3, 0, 1, 0);
    poseInfo floor(axes, DVector(0, 0, -0.5), half);
    const DMatrix3 turn = Turn(DVector(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)), uniform(0, 3.1));
    poseInfo cube(turn, DVector(uniform(-5, 5), uniform(-5, 5), 0), DVector(0.5, 0.5, 0.5));
    double reach = 0.0;
    for (int i = 0; i < 3; ++i) reach += std::fabs(turn(2, i)) * 0.5;
    const int kind = (k / 3) % 3;
    const double gap = kind == 0 ? 0.0 : (kind == 1 ? uniform(0, 5e-6) : -uniform(0, 5e-6));
    cube.position.z = reach + gap;
    for (const bool cube_first : {true, false}) {
      DriverOut o;
      const bool found = cube_first
                             ? cv::BoxFaceContacts(&cube, &floor, DVector(), DVector(), o.points, &o.count, &o.normal, &o.depth)
                             : cv::BoxFaceContacts(&floor, &cube, DVector(), DVector(), o.points, &o.count, &o.normal, &o.depth);
      if (!found) continue;
      EXPECT_GE(o.depth, -std::fmax(-gap, 0.0) - 1e-9) << k << " cube first " << cube_first << " gap " << gap;
    }
  }
}

TEST(BoxPolygonContacts, BoxSunkIntoAFloorRectangle) {
  auto floor = Square(10.0, 0.0, -5.0, -5.0);
  struct Case {
    DVector centre;
    double angle;  // about z
    double depth;
  };
  const Case cases[] = {{DVector(0, 0, 0.45), 0.0, -0.05}, {DVector(1, 2, 0.49), 0.6, -0.01}};
  for (const Case& c : cases) {
    poseInfo box = AxisBox(c.centre, DVector(0.5, 0.5, 0.5));
    AxisAngleToMatrix(box.orientation, kUp, c.angle);
    DriverOut o;
    ASSERT_TRUE(BoxPolygonContacts(&box, nullptr, floor.data(), 4, kUp, DVector(), DVector(), o.points,
                                   &o.count, &o.normal, &o.depth));
    EXPECT_NEAR(o.depth, c.depth, 1e-12);
    ExpectVecNear(o.normal, kUp, 1e-12, "from the polygon towards the box");
    ASSERT_EQ(o.count, 4);
    // The patch is the box's bottom face clipped by the floor.
    ExpectVecNear((o.points[0] + o.points[1] + o.points[2] + o.points[3]) * 0.25,
                  DVector(c.centre.x, c.centre.y, c.depth), 1e-12);
  }
  // Hovering above the floor: a positive depth is still a pair of faces.
  poseInfo high = AxisBox(DVector(0, 0, 0.7), DVector(0.5, 0.5, 0.5));
  DriverOut o;
  ASSERT_TRUE(BoxPolygonContacts(&high, nullptr, floor.data(), 4, kUp, DVector(), DVector(), o.points,
                                 &o.count, &o.normal, &o.depth));
  EXPECT_NEAR(o.depth, 0.2, 1e-12);
}

// A box touching a fixed floor (level or tilted) over the floor: its
// touching corners dropped onto the floor, the floor's normal, the deepest
// corner's depth; a box lying flat rests on all four corners of its face,
// measured across that face, and slides along the floor's normal (not along
// its own face, which may lean by up to the angle counted as flat). Either
// way the general search agrees but for that normal. A corner past an
// edge, or a box behind the floor, is left to the search.
TEST(BoxOverPolygonContacts, TouchingCornersOverTheFloor) {
  struct Case {
    DVector axis;
    double angle;    // of the box
    double tilt;     // of the floor, about x
    int count;       // touching corners
    DVector at;      // where the deepest corner sinks in, in the floor's frame
    bool inside;     // the direct answer serves
  };
  const Case cases[] = {
      {DVector(1, 1, 0), 0.6, 0.0, 1, DVector(1, -2, 0), true},   // on a corner
      {DVector(1, 0, 0), 0.4, 0.3, 2, DVector(0, 3, 0), true},    // on an edge, tilted floor
      {DVector(0, 1, 0), 0.03, 0.0, 2, DVector(2, 0, 0), true},   // leaning: the low edge touches
      {DVector(1, 2, 3), 2.0, -0.2, 1, DVector(-3, 1, 0), true},  // turned every way
      {DVector(0, 0, 1), 0.7, 0.3, 4, DVector(1, 1, 0), true},
      {DVector(1, 0, 0), 0.01, 0.3, 4, DVector(-1, 2, 0), true},  // all but flat: measured across its face   // flat, turned about the normal
      {DVector(1, 0, 0), 0.4, 0.0, 2, DVector(-4.7, 0, 0), false},  // one end of the low edge past the floor
  };
  for (const Case& c : cases) {
    DMatrix3 tilt;
    AxisAngleToMatrix(tilt, DVector(1, 0, 0), c.tilt);
    std::vector<DVector> floor = Square(10.0, 0.0, -5.0, -5.0);
    for (DVector& q : floor) q = tilt * q;
    const DVector n = tilt * kUp;
    poseInfo box = AxisBox(DVector(), DVector(0.5, 0.4, 0.3));
    AxisAngleToMatrix(box.orientation, Normaliza(c.axis), c.angle);
    box.orientation = tilt * box.orientation;
    // Place the deepest corner 0.01 under the floor at c.at.
    DVector low;
    for (int k = 0; k < 3; ++k) {
      const DVector e = GetMatrixColumn(box.orientation, k);
      const double t = DotProduct(e, n);
      low += e * (t > 0.0 ? -box.size[k] : box.size[k]);
    }
    box.position = tilt * c.at - low - n * 0.01;
    DriverOut d;
    // The box moving: its share of the push lifts a flat face onto the
    // floor, as the search does before it picks the touching corners.
    const bool served =
        cv::BoxOverPolygonContacts(box, floor.data(), 4, n, 0.01, 0.0, d.points, &d.count, &d.normal, &d.depth);
    ASSERT_EQ(served, c.inside) << c.angle;
    if (!served) continue;
    EXPECT_NEAR(d.depth, -0.01, 1e-6);
    ExpectVecNear(d.normal, n, 1e-12, "the floor's normal");
    ASSERT_EQ(d.count, c.count) << c.angle;
    DriverOut g;
    ASSERT_TRUE(BoxPolygonContacts(&box, nullptr, floor.data(), 4, n, DVector(0, 0, 0.01), DVector(), g.points,
                                   &g.count, &g.normal, &g.depth));
    ExpectVecNear(g.normal, d.normal, c.count == 4 ? 0.011 : 1e-12, "the search's normal (its face's where flat)");
    // (A box leaning but little has its depth measured across its face
    // there: deeper by its cosine's inverse.)
    EXPECT_NEAR(g.depth, d.depth, 1e-5) << c.angle;
    ASSERT_EQ(g.count, d.count) << c.angle;
    for (int i = 0; i < d.count; ++i) {
      double nearest = kFar;
      for (int j = 0; j < g.count; ++j) nearest = std::min(nearest, (d.points[i] - g.points[j]).Modulo());
      EXPECT_LT(nearest, 1e-9) << "point " << i << " of the box turned by " << c.angle;
    }
  }
  // Behind the floor: the search's.
  auto floor = Square(10.0, 0.0, -5.0, -5.0);
  poseInfo below = AxisBox(DVector(0, 0, -0.45), DVector(0.5, 0.5, 0.5));
  DriverOut o;
  EXPECT_FALSE(
      cv::BoxOverPolygonContacts(below, floor.data(), 4, kUp, 0.0, 0.0, o.points, &o.count, &o.normal, &o.depth));
}

}  // namespace

namespace {

configurationInfo Placed(double mass, DVector position, bool immovable) {
  configurationInfo c{};
  c.mass = mass;
  c.position = position;
  c.scale = DVector(1, 1, 1);
  c.restitution = 0.3;
  c.friction = 0.5;
  c.inmovable = immovable;
  return c;
}

rigid_body* AddBody(simulation_world& world, rigid_body* body, const configurationInfo& c) {
  EXPECT_NE(body, nullptr);
  configurationInfo copy = c;
  body->SetConfiguration(&copy);
  EXPECT_TRUE(world.InsertBody(body));
  return body;
}

// Twice the kinetic energy plus twice the potential energy under gravity 10.
double TotalEnergy(rigid_body* b) { return b->GetEnergy() + 20.0 * b->GetStatus(1)->position.z; }

// A unit cube dropped from rest, tilted or not, on a fixed floor or box: it
// never gains energy, comes to rest face down at the height of its half
// side above the support and falls asleep.
TEST(BoxWorld, DroppedCubeSettlesFlatAndSleeps) {
  struct Case {
    const char* what;
    bool on_box;  // a fixed box of side 2 (top at z = 0) instead of the floor
    double tilt;  // about x, radians
  };
  const Case cases[] = {{"flat on the floor", false, 0.0},
                        {"tilted on the floor", false, 0.3},
                        {"flat on a box", true, 0.0}};
  for (const Case& c : cases) {
    simulation_world world;
    poly3D* mesh = c.on_box ? cvtest::MakeCube(1.0, DVector(0, 0, -1)) : cvtest::FloorMesh(10.0);
    AddBody(world, c.on_box ? dlCreate_BoxBody(mesh) : dlCreate_PlaneBody(mesh),
            Placed(1.0, c.on_box ? DVector(0, 0, -1) : DVector(), true));
    dlDestroy(mesh);
    const DVector start(0, 0, 2);
    poly3D* cube = cvtest::MakeCube(0.5, start);
    DMatrix3 tilt;
    AxisAngleToMatrix(tilt, DVector(1, 0, 0), c.tilt);
    for (int i = 0; i < cube->nvertices; ++i) cube->vertices[i] = start + tilt * (cube->vertices[i] - start);
    for (int f = 0; f < cube->nfaces; ++f) cube->faces[f].normal = tilt * cube->faces[f].normal;
    rigid_body* box = AddBody(world, dlCreate_BoxBody(cube), Placed(1.0, start, false));
    dlDestroy(cube);

    double highest = TotalEnergy(box);
    for (int i = 0; i < 2000 && box->IsActive(); ++i) {
      world.Simulate(0.01);
      const statusInfo& s = *box->GetStatus(1);
      // One step of free fall may trade potential for kinetic energy unevenly.
      const double e = TotalEnergy(box);
      EXPECT_LE(e, highest + 20.0 * std::fabs(s.velocity.z) * 0.01 + 1e-6) << c.what << " step " << i;
      highest = std::max(highest, e);
    }
    EXPECT_FALSE(box->IsActive()) << c.what;
    const statusInfo& s = *box->GetStatus(1);
    EXPECT_NEAR(s.position.z, 0.5, 0.02) << c.what;
    // Face down: one body axis stands vertical.
    const DMatrix3 r = cv::BodyWorldBox(*box, 1.0).orientation;
    double most_vertical = 0.0;
    for (unsigned k = 0; k < 3; ++k) most_vertical = std::max(most_vertical, std::fabs(r(2, k)));
    EXPECT_NEAR(most_vertical, 1.0, 1e-3) << c.what;
  }
}

TEST(TimeToContact, ApproachingAndSeparatingBoxes) {
  poly3D* low_mesh = cvtest::MakeCube(0.5);
  poly3D* high_mesh = cvtest::MakeCube(0.5, DVector(0, 0, 3));
  rigid_body* low = dlCreate_BoxBody(low_mesh);
  rigid_body* high = dlCreate_BoxBody(high_mesh);
  dlDestroy(low_mesh);
  dlDestroy(high_mesh);
  configurationInfo lc = Placed(1.0, DVector(), false);
  configurationInfo hc = Placed(1.0, DVector(0, 0, 3), false);
  hc.velocity = DVector(0, 0, -4);  // the gap of 2 closes in 0.5
  low->SetConfiguration(&lc);
  high->SetConfiguration(&hc);

  DVector point(9, 9, 9);
  EXPECT_NEAR(high->EstimateNextCollindingPointWithBody(low, point), 0.5, 1e-12);
  ExpectVecNear(point, DVector(0, 0, 2.5), 1e-12, "the centre of the approaching face");
  // Asked from the other body the same faces close at the same speed; the
  // its own face's centre.
  point = DVector(9, 9, 9);
  EXPECT_NEAR(low->EstimateNextCollindingPointWithBody(high, point), 0.5, 1e-12);
  ExpectVecNear(point, DVector(0, 0, 0.5), 1e-12);

  // Moving apart: never, and the point is left alone.
  poly3D* leaving_mesh = cvtest::MakeCube(0.5, DVector(0, 0, 3));
  rigid_body* leaving = dlCreate_BoxBody(leaving_mesh);
  dlDestroy(leaving_mesh);
  hc.velocity = DVector(0, 0, 4);
  leaving->SetConfiguration(&hc);
  point = DVector(9, 9, 9);
  EXPECT_EQ(leaving->EstimateNextCollindingPointWithBody(low, point), kFar);
  EXPECT_EQ(point, DVector(9, 9, 9));
  dlDestroy(low);
  dlDestroy(high);
  dlDestroy(leaving);
}

}  // namespace

namespace {

// A cube mesh placed in the world (local = world).
struct WorldCube {
  poly3D* p;
  explicit WorldCube(double half, DVector centre = DVector()) : p(cvtest::MakeCube(half, centre)) {
    for (int i = 0; i < p->nvertices; ++i) p->wvertices[i] = p->vertices[i];
    for (int f = 0; f < p->nfaces; ++f) p->faces[f].wnormal = p->faces[f].normal;
  }
  ~WorldCube() { dlDestroy(p); }
};

TEST(NarrowOverlap, SpheresAndPolyhedra) {
  WorldCube cube(0.5);
  struct Case {
    DVector c;
    double r;
    bool overlaps;
  };
  const Case cases[] = {
      {DVector(0, 0, 0), 0.1, true},           // inside
      {DVector(0, 0, 0.9), 0.5, true},         // above the top face
      {DVector(0, 0, 1.1), 0.5, false},        // clear of it
      {DVector(0.9, 0.9, 0), 0.5, false},      // off the vertical edge: 0.566 away
      {DVector(0.8, 0.8, 0), 0.5, true},       // 0.424 from it
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SpherePolyhedronOverlap(c.c, c.r, cube.p), c.overlaps) << c.c.x << " " << c.c.z;
    // The faces-only test misses a small sphere deep inside.
    if (c.r > 0.2) {
      EXPECT_EQ(SphereMeshFacesOverlap(c.c, c.r, cube.p), c.overlaps) << c.c.x << " " << c.c.z;
    }
  }
  EXPECT_FALSE(SphereMeshFacesOverlap(DVector(), 0.1, cube.p));
  EXPECT_FALSE(SpherePolyhedronOverlap(DVector(), 1.0, nullptr));

  // Polyhedron pairs: touching through a face, apart, and diagonally apart
  // with no single face separating the boxes' corners.
  WorldCube near(0.5, DVector(0.9, 0.2, 0));
  WorldCube far(0.5, DVector(1.2, 0, 0));
  EXPECT_TRUE(PolyhedronPairOverlap(cube.p, near.p));
  EXPECT_FALSE(PolyhedronPairOverlap(cube.p, far.p));

  // A polygon against a polyhedron: a square cutting the cube's side faces,
  // one beside it and one below it. A square held wholly inside meets no face
  // but lies within the cube (a tile sunk into a block): it overlaps.
  auto through = Square(2.0, 0.0, -1.0, -1.0);
  auto inside = Square(0.6, 0.0, -0.3, -0.3);
  auto beside = Square(0.6, 0.0, 0.7, -0.3);
  auto below = Square(0.6, -0.7, -0.3, -0.3);
  EXPECT_TRUE(PolygonPolyhedronOverlap(cube.p, through.data(), 4, kUp));
  EXPECT_TRUE(PolygonPolyhedronOverlap(cube.p, inside.data(), 4, kUp));
  EXPECT_FALSE(PolygonPolyhedronOverlap(cube.p, beside.data(), 4, kUp));
  EXPECT_FALSE(PolygonPolyhedronOverlap(cube.p, below.data(), 4, kUp));
}

TEST(NarrowOverlap, Cylinders) {
  struct Case {
    double apart;
    bool overlaps;
  };
  const Case cases[] = {{2.5, false}, {1.5, true}, {1.99, true}};
  for (const Case& c : cases) {
    poseInfo a(DMatrix3(), DVector(0, 0, 0), DVector(1, 1, 1));
    poseInfo b(DMatrix3(), DVector(c.apart, 0, 0), DVector(1, 1, 1));
    EXPECT_EQ(CylindersOverlap(&a, 1.0, &b, 1.0), c.overlaps) << c.apart;
  }
  // Diagonal neighbours whose boxes overlap while the round cylinders do not
  // touch only once the boxes are turned to face each other.
  poseInfo a(DMatrix3(), DVector(0, 0, 0), DVector(1, 1, 1));
  poseInfo b(DMatrix3(), DVector(1.6, 1.6, 0), DVector(1, 1, 1));
  ASSERT_TRUE(BoxesOverlap(&a, &b));
  EXPECT_FALSE(CylindersOverlap(&a, 1.0, &b, 1.0));

  // The cylinder-facing step: an empty set leaves the box alone.
  poly3D_set empty;
  poseInfo box(DMatrix3(), DVector(1, 2, 3), DVector(1, 1, 1));
  EXPECT_EQ(AlignCylinderToSet(&box, &empty), kFar);
  EXPECT_EQ(box.position, DVector(1, 2, 3));
  cvtest::ExpectMatrixNear(box.orientation, DMatrix3(), 0.0);
  // A cylinder standing beside a cube turns its box towards it.
  WorldCube cube(0.5);
  poseInfo standing(DMatrix3(), DVector(0, 3, 0), DVector(1, 1, 1));
  EXPECT_NEAR(AlignCylinderToPolyhedron(&standing, cube.p), 2.5 * 2.5, 1e-12);
  // Its first axis now points along the line to the cube.
  const DVector i = GetMatrixColumn(standing.orientation, 0);
  EXPECT_NEAR(std::fabs(i.y), 1.0, 1e-12);
}

TEST(NarrowOverlap, SphereContactsWithSelectedPieces) {
  WorldCube a(0.5), b(0.5, DVector(2, 0, 0));
  poly3D pieces[2];
  pieces[0] = *a.p;
  pieces[1] = *b.p;
  poly3D* selected[2] = {&pieces[0], &pieces[1]};
  poly3D_set set;
  set.npolys = 2;
  set.nselected = 2;
  set.polys = pieces;
  set.selected = selected;
  // A ball resting 0.1 deep on the first cube's top.
  DVector c(0, 0, 0.9), points[4], normals[4];
  double depths[4];
  unsigned count = 4;
  ASSERT_TRUE(SphereSetContacts(&c, 0.5, nullptr, &set, DVector(), DVector(), points, normals, depths, &count));
  ASSERT_EQ(count, 1u);
  EXPECT_NEAR(depths[0], -0.1, 1e-12);
  ExpectVecNear(normals[0], kUp, 1e-12);
  // No selected piece near: nothing.
  c = DVector(5, 5, 5);
  count = 4;
  EXPECT_FALSE(SphereSetContacts(&c, 0.5, nullptr, &set, DVector(), DVector(), points, normals, depths, &count));
  EXPECT_EQ(count, 0u);
}

}  // namespace

namespace {

// A one-piece set around a world cube, the piece selected.
struct CubeSet {
  WorldCube cube;
  poly3D* selected[1];
  poly3D_set set;
  CubeSet(double half, DVector centre) : cube(half, centre) {
    cube.p->wcenter = centre;
    cube.p->wradius = half * std::sqrt(3.0);
    selected[0] = cube.p;
    set.npolys = set.nselected = 1;
    set.polys = cube.p;
    set.selected = selected;
  }
};

TEST(SetContacts, PiecesAgainstAPolygonAndAgainstPieces) {
  auto floor = Square(10.0, 0.0, -5.0, -5.0);
  CubeSet sunk(0.5, DVector(0, 0, 0.45));
  DVector points[4], normal;
  double depth = 0;
  int count = 4;
  ASSERT_TRUE(SetPolygonContacts(nullptr, &sunk.set, nullptr, floor.data(), 4, kUp, DVector(), DVector(), points,
                                 &depth, &count, &normal));
  EXPECT_NEAR(depth, -0.05, 1e-12);
  ExpectVecNear(normal, kUp, 1e-12);
  // The bottom face sunk past the polygon's plane makes the patch: its four
  // corners, not one edge of the side faces.
  ASSERT_EQ(count, 4);
  for (int i = 0; i < count; ++i) {
    const DVector& p = points[i];
    EXPECT_NEAR(p.z, -0.05, 1e-12);
    EXPECT_NEAR(std::fabs(p.x), 0.5, 1e-12);
    EXPECT_NEAR(std::fabs(p.y), 0.5, 1e-12);
  }
  // Turned a little about x, still wholly sunk: the patch still spans the
  // face in both directions.
  CubeSet turned(0.5, DVector(0, 0, 0.45));
  WorldCube& cube = turned.cube;
  const DMatrix3 turn(1, 0, 0, 0, std::cos(0.02), -std::sin(0.02), 0, std::sin(0.02), std::cos(0.02));
  for (int i = 0; i < cube.p->nvertices; ++i)
    cube.p->wvertices[i] = turn * (cube.p->wvertices[i] - DVector(0, 0, 0.45)) + DVector(0, 0, 0.43);
  for (int f = 0; f < cube.p->nfaces; ++f) cube.p->faces[f].wnormal = turn * cube.p->faces[f].wnormal;
  count = 4;
  ASSERT_TRUE(SetPolygonContacts(nullptr, &turned.set, nullptr, floor.data(), 4, kUp, DVector(), DVector(), points,
                                 &depth, &count, &normal));
  ASSERT_EQ(count, 4);
  double xlo = 1, xhi = -1, ylo = 1, yhi = -1;
  for (int i = 0; i < count; ++i) {
    xlo = std::fmin(xlo, points[i].x);
    xhi = std::fmax(xhi, points[i].x);
    ylo = std::fmin(ylo, points[i].y);
    yhi = std::fmax(yhi, points[i].y);
  }
  EXPECT_GT(xhi - xlo, 0.99);
  EXPECT_GT(yhi - ylo, 0.99);
  // Room for one point only while the patch gives more: true, nothing written.
  count = 1;
  points[0] = DVector(7, 7, 7);
  ASSERT_TRUE(SetPolygonContacts(nullptr, &sunk.set, nullptr, floor.data(), 4, kUp, DVector(), DVector(), points,
                                 &depth, &count, &normal));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(points[0], DVector(7, 7, 7));

  // Two stacked cubes as sets match the box pair's answer.
  CubeSet low(0.5, DVector(0, 0, 0)), high(0.5, DVector(0, 0, 0.9));
  int n = 0;
  ASSERT_TRUE(SetSetContacts(nullptr, &low.set, nullptr, &high.set, DVector(), DVector(), points, &normal, &n, &depth));
  EXPECT_EQ(n, 4);
  EXPECT_NEAR(depth, -0.1, 1e-12);
  ExpectVecNear(normal, kDown, 1e-12);
  ExpectVecNear((points[0] + points[1] + points[2] + points[3]) * 0.25, DVector(0, 0, 0.5), 1e-12);
}

TEST(SetContacts, BoxOnAPolygonMergedIntoOnePoint) {
  auto floor = Square(10.0, 0.0, -5.0, -5.0);
  poseInfo box = AxisBox(DVector(1, 2, 0.45), DVector(0.5, 0.5, 0.5));
  DVector points[4], normal;
  double depth = 0;
  int count = 0;
  ASSERT_TRUE(BoxPolygonContactPoint(&box, 0.0, nullptr, kUp, floor.data(), 4, DVector(), DVector(), points, &count,
                                     &normal, &depth));
  EXPECT_EQ(count, 1);
  ExpectVecNear(points[0], DVector(1, 2, -0.05), 1e-12);
  EXPECT_NEAR(depth, -0.05, 1e-12);
}

TEST(FaceContacts, GatheredFaceByFace) {
  // A cube sunk 0.05 into a floor rectangle: only faces turned against the
  // floor's normal (bottom and sides) are asked, and the bottom face gives
  // the contact on it.
  WorldCube cube(0.5, DVector(0, 0, 0.45));
  auto floor = Square(10.0, 0.0, -5.0, -5.0);
  DVector points[8], normals[8];
  double depths[8];
  unsigned count = 8;
  ASSERT_TRUE(FacePolyhedronContacts(nullptr, cube.p, nullptr, floor.data(), 4, kUp, DVector(), DVector(), points,
                                     normals, depths, &count));
  // Lying on the floor, the bottom face touches over a patch: its four
  // corners, each 0.05 deep, along the floor's normal (the side faces give
  // a point each as well, at the floor's edge).
  auto under_cube = [&](unsigned n) {
    std::vector<unsigned> k;
    for (unsigned i = 0; i < n; ++i)
      if ((normals[i] - kUp).Modulo() < 1e-12 && std::fabs(points[i].x) < 0.6 && std::fabs(points[i].y) < 0.6)
        k.push_back(i);
    return k;
  };
  ASSERT_EQ(under_cube(count).size(), 4u);
  for (unsigned i : under_cube(count)) {
    EXPECT_NEAR(depths[i], -0.05, 1e-12);
    EXPECT_NEAR(points[i].z, -0.05, 1e-12);
    EXPECT_NEAR(std::fabs(points[i].x), 0.5, 1e-12);
    EXPECT_NEAR(std::fabs(points[i].y), 0.5, 1e-12);
  }
  for (unsigned i = 0; i < count; ++i) EXPECT_NEAR(depths[i], -0.05, 1e-12);
  // Leaning 1 degree, its low edge 0.01 deep: the two sunk corners, at
  // their depths, and not the two standing clear.
  {
    WorldCube leaning(0.5);
    const double a = std::numbers::pi / 180.0;
    for (int i = 0; i < leaning.p->nvertices; ++i) {
      const DVector v = leaning.p->vertices[i];
      leaning.p->wvertices[i] = DVector(v.x, v.y * std::cos(a) - v.z * std::sin(a), v.y * std::sin(a) + v.z * std::cos(a));
    }
    for (int f = 0; f < leaning.p->nfaces; ++f) {
      const DVector n = leaning.p->faces[f].normal;
      leaning.p->faces[f].wnormal = DVector(n.x, n.y * std::cos(a) - n.z * std::sin(a), n.y * std::sin(a) + n.z * std::cos(a));
    }
    double low = 0.0;
    for (int i = 0; i < leaning.p->nvertices; ++i) low = std::fmin(low, leaning.p->wvertices[i].z);
    for (int i = 0; i < leaning.p->nvertices; ++i) leaning.p->wvertices[i].z += -0.01 - low;
    count = 8;
    ASSERT_TRUE(FacePolyhedronContacts(nullptr, leaning.p, nullptr, floor.data(), 4, kUp, DVector(), DVector(),
                                       points, normals, depths, &count));
    ASSERT_EQ(under_cube(count).size(), 2u);
    for (unsigned i : under_cube(count)) EXPECT_NEAR(depths[i], -0.01, 1e-12);
  }

  // Two cubes, one sunk 0.1 into the other: contacts from B's faces; room
  // clamps what comes back.
  WorldCube a(0.5), b(0.5, DVector(0.2, 0.1, 0.9));
  unsigned all = 8;
  ASSERT_TRUE(PolyhedraFaceContacts(nullptr, a.p, nullptr, b.p, DVector(), DVector(), points, normals, depths, &all));
  ASSERT_GE(all, 2u);
  unsigned one = 1;
  ASSERT_TRUE(PolyhedraFaceContacts(nullptr, a.p, nullptr, b.p, DVector(), DVector(), points, normals, depths, &one));
  EXPECT_EQ(one, 1u);
  EXPECT_FALSE(PolyhedraFaceContacts(nullptr, nullptr, nullptr, b.p, DVector(), DVector(), points, normals, depths,
                                     &one));
}

}  // namespace
