#include "solidsim/outline_shape.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "solidsim/box_overlap.h"
#include "solidsim/limits.h"
#include "solidsim/mass_properties.h"
#include "solidsim/shape_util.h"
#include "solidsim/sphere_body.h"
#include "wide_lanes.h"
#include "wide_matrix.h"

namespace cv {

void KeepWorldAsLocal(poly3D* mesh) {
  mesh->center = mesh->wcenter;
  mesh->radius = mesh->wradius;
  for (int i = 0; i < mesh->nvertices; ++i) mesh->vertices[i] = mesh->wvertices[i];
  for (int f = 0; f < mesh->nfaces; ++f) mesh->faces[f].normal = mesh->faces[f].wnormal;
}

bool BoundingSpheresOverlap(const rigid_body& a, const rigid_body& b) {
  const double c = a.collision_scale;
  return SpheresOverlap(a.wcenter * c, a.wradius * c, b.wcenter * c, b.wradius * c);
}

namespace {

// BodyWorldBox's box, written field by field: its callers read it at once,
// and a returned copy read back before its stores have landed stalls them.
// Inlined into the pair test that places two boxes at a time.
[[gnu::always_inline]] inline void PlaceBox(rigid_body& b, double c, poseInfo& out) {
  out.orientation = b.GetStatus(1)->orientation * b.GetOrientation();
  out.position = b.GetWCenter() * c;
  out.size = WorldHalfSize(b, c);
}

// Lanes 0-2 stored as two and one: stored whole through memory, the three
// were moved back out one by one.
[[gnu::always_inline]] inline void StoreThree(const MatrixLanes& v, double* out) {
  typedef double PairLanes __attribute__((vector_size(16)));
  const PairLanes low = __builtin_shufflevector(v, v, 0, 1);
  std::memcpy(out, &low, sizeof(low));
  out[2] = v[2];
}

// The same box with the orientation's product worked out a column at a time
// on four lanes (see wide_matrix.h), from the current orientation's columns
// loaded already: the same products and sums.
[[gnu::always_inline]] inline void PlaceBoxWide(rigid_body& b, const ColumnLanes& turn, double c, poseInfo& out) {
  ColumnLanes world;
  Times(turn, b.orientation, world);
  // Each column's lane 3 lands on the next column's first element, which
  // the next store writes over.
  std::memcpy(out.orientation.d, &world.c[0], sizeof(MatrixLanes));
  std::memcpy(out.orientation.d + 3, &world.c[1], sizeof(MatrixLanes));
  StoreThree(world.c[2], out.orientation.d + 6);
  out.position = b.GetWCenter() * c;
  out.size = WorldHalfSize(b, c);
}

// Compute_WCenter on four lanes: the turned centre summed as DMatrix3's
// product sums it, then the position added.
[[gnu::always_inline]] inline void CentreWide(rigid_body& b, const ColumnLanes& turn) {
  MatrixLanes at;
  TimesColumn(turn, b.center.x * b.scale.x, b.center.y * b.scale.y, b.center.z * b.scale.z, at);
  const DVector& p = b.GetStatus(1)->position;
  at = at + MatrixLanes{p.x, p.y, p.z, 0.0};
  StoreThree(at, &b.wcenter.x);
}

// The two boxes of a pair placed, in a plain form and an AVX2 form (see
// wide_lanes.h); `centre`: the world centres first.
template <bool centre>
[[gnu::noinline]] bool PlacePairNarrow(rigid_body& self, rigid_body& partner, double c, poseInfo& self_box,
                                       poseInfo& partner_box) {
  if (centre) {
    self.Compute_WCenter();
    partner.Compute_WCenter();
  }
  if (!BoundingSpheresOverlap(self, partner)) return false;
  PlaceBox(self, c, self_box);
  PlaceBox(partner, c, partner_box);
  return true;
}
template <bool centre>
__attribute__((target("avx2"))) bool PlacePairWide(rigid_body& self, rigid_body& partner, double c,
                                                   poseInfo& self_box, poseInfo& partner_box) {
  ColumnLanes self_turn, partner_turn;
  LoadColumns(self.GetStatus(1)->orientation, self_turn);
  LoadColumns(partner.GetStatus(1)->orientation, partner_turn);
  if (centre) {
    CentreWide(self, self_turn);
    CentreWide(partner, partner_turn);
  }
  if (!BoundingSpheresOverlap(self, partner)) return false;
  PlaceBoxWide(self, self_turn, c, self_box);
  PlaceBoxWide(partner, partner_turn, c, partner_box);
  return true;
}

}  // namespace

bool OutlineBoxesOverlap(rigid_body& self, rigid_body& partner, double c, poseInfo& self_box,
                         poseInfo& partner_box, bool reach) {
  return PlaceOutlineBoxes(self, partner, c, self_box, partner_box) &&
         PlacedOutlinesOverlap(self, c, BoxPairAxes(self_box, partner_box), self_box, partner_box, reach);
}

namespace {
// Read once when the library loads: asked of WideLanes at every pair, the
// check of its first use kept the registers of a whole call around the
// choice.
const bool g_wide_lanes = (__builtin_cpu_init(), WideLanes());
}  // namespace

bool PlaceOutlineBoxes(rigid_body& self, rigid_body& partner, double c, poseInfo& self_box, poseInfo& partner_box) {
  return g_wide_lanes ? PlacePairWide<false>(self, partner, c, self_box, partner_box)
                      : PlacePairNarrow<false>(self, partner, c, self_box, partner_box);
}

bool CentreAndPlaceOutlineBoxes(rigid_body& self, rigid_body& partner, double c, poseInfo& self_box,
                                poseInfo& partner_box) {
  return g_wide_lanes ? PlacePairWide<true>(self, partner, c, self_box, partner_box)
                      : PlacePairNarrow<true>(self, partner, c, self_box, partner_box);
}

bool PlacedOutlinesOverlap(rigid_body& self, double c, const BoxPairAxes& axes, const poseInfo& self_box,
                           const poseInfo& partner_box, bool reach) {
  if (!reach) return BoxesOverlapSized(axes, self_box.size, partner_box.size);
  // The outlines only bound the shapes: a pair the extraction left touching
  // may lie a rounding apart, and must still go on to the shapes' own test.
  // The grown half sizes are made from the body as the box's were, not read
  // back from the box just written.
  const DVector grown = WorldHalfSize(self, c) + DVector(cv::kTolerance, cv::kTolerance, cv::kTolerance);
  return BoxesOverlapSized(axes, grown, partner_box.size);
}

void TakeOutlineFit(rigid_body& body, const poseInfo& fit, poly3D* mesh) {
  body.size = fit.size * 2.0;
  body.scale = DVector(1, 1, 1);
  body.center = fit.orientation.Transpose() * (fit.position - ScaledVertexCentroid(mesh, 1.0, 1.0, 1.0));
  body.orientation = DMatrix3();
  body.radius = HalfDiagonal(body.size);
  body.wradius = HalfScaledDiagonal(body.size, body.scale);
  body.ComputeInertia();
  body.Compute_WCenter();
}

double SmallestExtentCollisionScale(rigid_body& body) {
  body.collision_scale = 1.0;
  const DVector e = ScaledBy(body.scale, body.size);
  const double m = std::min(e.x, std::min(e.y, e.z));
  if (m > kTolerance && m < 1.0) body.collision_scale = 1.0 / m;
  return body.collision_scale;
}

poseInfo BodyWorldBox(rigid_body& b, double c) {
  return poseInfo(b.GetStatus(1)->orientation * b.GetOrientation(), b.GetWCenter() * c, WorldHalfSize(b, c));
}

void PlaceWorldBox(rigid_body& b, double c, poseInfo& out) { PlaceBox(b, c, out); }

double WorldBoxReach(rigid_body& b, double c, const DVector& n, double* extent) {
  // The world axes are the current orientation's times b's own axes: their
  // cosines with n are b's own axes' with n turned back into b's frame.
  const DMatrix3& turn = b.GetStatus(1)->orientation;
  const DVector back(DotProduct(GetMatrixColumn(turn, 0), n), DotProduct(GetMatrixColumn(turn, 1), n),
                     DotProduct(GetMatrixColumn(turn, 2), n));
  const DVector half = WorldHalfSize(b, c);
  const DMatrix3& own = b.orientation;
  double reach = 0.0;
  for (int j = 0; j < 3; ++j) reach += std::fabs(DotProduct(GetMatrixColumn(own, j), back)) * half[j];
  // A unit axis's components add up to at most the square root of 3.
  if (extent) *extent = 2.0 * (half.x + half.y + half.z);
  return reach;
}

poseInfo PlaceFittedOutline(rigid_body& body, const configurationInfo& config) {
  const poseInfo fitted(body.orientation, body.center, body.size * 0.5);
  poly3D* mesh = body.mesh;
  if (mesh) {
    BoxPoseToPoly3D(&fitted, mesh);
    KeepWorldAsLocal(mesh);
  }
  // Configured at the origin and unturned (a fit read back with the scene),
  // the fit stays exactly as it is: a product with the identity would turn
  // its negative zeros into positive ones, and the scene saved again would
  // differ from the one read.
  const DVector& at = config.position;
  bool unmoved = at.x == 0.0 && at.y == 0.0 && at.z == 0.0;
  const DMatrix3 identity;
  for (int e = 0; unmoved && e < 9; ++e) unmoved = config.orientation.d[e] == identity.d[e];
  if (unmoved) return fitted;
  const DMatrix3 rt = config.orientation.Transpose();
  const DVector t = rt * -config.position;
  body.center = rt * body.center + t;
  body.orientation = rt * body.orientation;
  if (mesh) {
    TransformaPoly3D(mesh, t, rt, DVector(1, 1, 1));
    KeepWorldAsLocal(mesh);
  }
  return fitted;
}

double HalfDiagonal(const DVector& size) { return 0.5 * size.Modulo(); }

double HalfScaledDiagonal(const DVector& size, const DVector& scale) {
  return 0.5 * ScaledBy(size, scale).Modulo();
}

DVector StepDisplacement(rigid_body& b, double c) {
  return (b.GetStatus(0)->position - b.GetStatus(1)->position) * c;
}

void FinishSingleContact(DVector* normals, DVector* points, double* depths, double c, bool turn) {
  points[0] = points[0] / c;
  depths[0] /= c;
  if (turn) TurnContacts(normals, points, depths, 1);
}

unsigned FinishSharedContacts(DVector* normals, DVector* points, double* depths, int n, double depth,
                              double c, bool turn, double* gaps) {
  n = std::clamp(n, 0, kMaxPairContacts);
  depth /= c;
  for (int i = 0; i < n; ++i) points[i] = points[i] / c;
  if (gaps && c != 1.0)
    for (int i = 0; i < n; ++i) gaps[i] /= c;
  if (turn) {
    for (int i = 0; i < n; ++i) points[i] -= normals[0] * depth;
    normals[0] = -normals[0];
  }
  for (int i = 0; i < n; ++i) {
    normals[i] = normals[0];
    depths[i] = depth;
  }
  return static_cast<unsigned>(n);
}

void SetDiagonalInertia(rigid_body& body, const DVector& diagonal) {
  const DMatrix3 d(diagonal.x, 0, 0, 0, diagonal.y, 0, 0, 0, diagonal.z);
  const DMatrix3& o = body.orientation;
  body.body_inertia = o * d * o.Transpose();
  body.inverse_body_inertia = body.body_inertia.Inverse();
  const DMatrix3& r = body.status[1].orientation;
  body.status[1].inverse_inertia = r * body.inverse_body_inertia * r.Transpose();
}

}  // namespace cv
