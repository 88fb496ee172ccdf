#include "solidsim/box_overlap.h"

#include <cmath>

#include <cstring>

#include <immintrin.h>

#include "min_max.h"
#include "solidsim/limits.h"
#include "solidsim/shape_util.h"
#include "wide_lanes.h"

namespace {

constexpr double kEps = cv::kTolerance;

// Corner indices of the six faces, in the order +a, -a, +b, -b, +c, -c.
constexpr int kBoxFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {6, 5, 1, 0},
                                 {7, 3, 2, 4}, {3, 7, 6, 0}, {4, 2, 1, 5}};

bool Straddles(const DVector* points, int count, const DVector& point, const DVector& normal) {
  if (!points) return false;
  bool below = false, not_below = false;
  for (int i = 0; i < count; ++i) {
    if (DotProduct(points[i] - point, normal) < -kEps) {
      below = true;
    } else {
      not_below = true;
    }
    if (below && not_below) return true;
  }
  return false;
}

bool Penetrates(const DVector* points, int count, const DVector& point, const DVector& normal) {
  if (!points) return false;
  for (int i = 0; i < count; ++i) {
    if (DotProduct(points[i] - point, normal) < -kEps) return true;
  }
  return false;
}

// Sum of the box's half sizes projected on axis l; axes are the columns of
// the box's orientation.
[[gnu::always_inline]] inline double ProjectedRadius(const DVector axes[3], const DVector& size, const DVector& l) {
  return std::fabs(DotProduct(l, axes[0])) * size.x + std::fabs(DotProduct(l, axes[1])) * size.y +
         std::fabs(DotProduct(l, axes[2])) * size.z;
}

}  // namespace

void BoxCorners(const poseInfo* box, DVector corners[8]) {
  const DVector a = GetMatrixColumn(box->orientation, 0) * box->size.x;
  const DVector b = GetMatrixColumn(box->orientation, 1) * box->size.y;
  const DVector c = GetMatrixColumn(box->orientation, 2) * box->size.z;
  corners[0] = a + b + c;
  corners[1] = a + b - c;
  corners[2] = a - b - c;
  corners[3] = a - b + c;
  corners[4] = -corners[0];
  corners[5] = -corners[3];
  corners[6] = -corners[2];
  corners[7] = -corners[1];
  for (int i = 0; i < 8; ++i) corners[i] += box->position;
}

void cv::BoxToWorldPolyhedron(const poseInfo* box, work_poly3D* target) {
  if (!box || !target) return;
  target->convex = true;
  target->nvertices = 8;
  BoxCorners(box, target->wvertices);
  target->wcenter = box->position;
  target->radius = target->wradius = box->size.Modulo();
  target->nfaces = 6;
  for (int f = 0; f < 6; ++f) {
    poly_face& face = target->faces[f];
    face.nvertices = 4;
    for (int k = 0; k < 4; ++k) face.vertex[k] = kBoxFaces[f][k];
    const DVector& q0 = target->wvertices[face.vertex[0]];
    const DVector& q1 = target->wvertices[face.vertex[1]];
    const DVector& q2 = target->wvertices[face.vertex[2]];
    DVector n = Normaliza(CrossProduct(q2 - q1, q1 - q0));
    n.Adjust(kEps);
    if (DotProduct(box->position - q0, n) > kEps) n = -n;
    face.wnormal = n;
  }
}

void BoxToPolyhedron(const poseInfo* box, work_poly3D* target) {
  if (!box || !target) return;
  cv::BoxToWorldPolyhedron(box, target);
  const DMatrix3 to_local = box->orientation.Transpose();
  for (int i = 0; i < 8; ++i) target->vertices[i] = to_local * (target->wvertices[i] - box->position);
  target->center = DVector();
  for (int f = 0; f < 6; ++f) target->faces[f].normal = to_local * target->faces[f].wnormal;
}

void BoxPoseToPoly3D(const poseInfo* box, poly3D* target) {
  if (!box || !target || !target->faces || !target->vertices || !target->wvertices) return;
  static work_poly3D scratch;
  BoxToPolyhedron(box, &scratch);
  target->nfaces = scratch.nfaces;
  for (int f = 0; f < scratch.nfaces; ++f) target->faces[f] = scratch.faces[f];
  target->nvertices = scratch.nvertices;
  for (int i = 0; i < scratch.nvertices; ++i) {
    target->vertices[i] = scratch.vertices[i];
    target->wvertices[i] = scratch.wvertices[i];
  }
  target->center = DVector();
  target->radius = box->size.Modulo();
  target->convex = true;
}

bool BoxTouchesPlane(const poseInfo* box, DVector point, DVector normal) {
  DVector corners[8];
  BoxCorners(box, corners);
  for (const DVector& c : corners) {
    if (DotProduct(c - point, normal) < kEps) return true;
  }
  return false;
}

bool BoxStraddlesPlane(const poseInfo* box, DVector point, DVector normal) {
  DVector corners[8];
  BoxCorners(box, corners);
  return Straddles(corners, 8, point, normal);
}

bool PolyReachesPlane(const poly3D* poly, DVector point, DVector normal) {
  if (!poly || poly->nvertices <= 0) return false;
  double lo = cv::kLargestFloat, hi = -cv::kLargestFloat;
  for (int i = 0; i < poly->nvertices; ++i) {
    const double h = DotProduct(poly->wvertices[i] - point, normal);
    lo = std::min(lo, h);
    hi = std::max(hi, h);
  }
  return lo <= kEps && hi >= -kEps;
}

bool PolyStraddlesPlane(const poly3D* poly, DVector point, DVector normal) {
  return poly && Straddles(poly->wvertices, poly->nvertices, point, normal);
}

bool PolyStraddlesPlane(const work_poly3D* poly, DVector point, DVector normal) {
  return poly && Straddles(poly->wvertices, poly->nvertices, point, normal);
}

bool PolyPenetratesPlane(const poly3D* poly, DVector point, DVector normal) {
  return poly && Penetrates(poly->wvertices, poly->nvertices, point, normal);
}

bool PolyPenetratesPlane(const work_poly3D* poly, DVector point, DVector normal) {
  return poly && Penetrates(poly->wvertices, poly->nvertices, point, normal);
}

bool SphereTouchesBox(DVector centre, double radius, const poseInfo* box) {
  const DVector t = box->orientation.Transpose() * (centre - box->position);
  double excess = 0.0;
  for (int axis = 0; axis < 3; ++axis) {
    const double h = box->size[axis];
    if (t[axis] < -h) {
      excess += (t[axis] + h) * (t[axis] + h);
    } else if (t[axis] > h) {
      excess += (t[axis] - h) * (t[axis] - h);
    }
  }
  return excess <= radius * radius;
}

bool BoxesOverlap(const poseInfo* a, const poseInfo* b) { return BoxesOverlapSized(a, a->size, b); }

bool BoxesOverlapSized(const poseInfo* a, const DVector& size_a, const poseInfo* b) {
  return cv::BoxesOverlapSized(cv::BoxPairAxes(*a, *b), size_a, b->size);
}

namespace cv {

bool BoxesOverlapSized(const BoxPairAxes& x, const DVector& size_a, const DVector& size_b) {
  const DVector& sa = size_a;
  const DVector& sb = size_b;
  const auto& m = x.abs_cosine;
  // The short forms below take each box's axes as square to each other and
  // of unit length; a body's may stray from that by up to kOrthoSlack in
  // their products before they are squared up again. An axis that the
  // short form finds within that much of parting the boxes is measured in
  // full, on the axes as they are.
  constexpr double kOrthoSlack = 3e-4;
  const double slack = kOrthoSlack * (sa.x + sa.y + sa.z + sb.x + sb.y + sb.z);
  auto parts = [&](const DVector& l) {
    return ProjectedRadius(x.a, sa, l) + ProjectedRadius(x.b, sb, l) < std::fabs(DotProduct(x.t, l));
  };
  for (int i = 0; i < 3; ++i) {
    const double gap = std::fabs(x.along_a[i]) - (sa[i] + m[i][0] * sb.x + m[i][1] * sb.y + m[i][2] * sb.z);
    if (gap > slack || (gap > -slack && parts(x.a[i]))) return false;
  }
  for (int j = 0; j < 3; ++j) {
    const double gap = std::fabs(x.along_b[j]) - (sb[j] + m[0][j] * sa.x + m[1][j] * sa.y + m[2][j] * sa.z);
    if (gap > slack || (gap > -slack && parts(x.b[j]))) return false;
  }
  // An edge of each, measured unscaled: the slack scaled alike. The gap is
  // the overlap turned, so each test reads the overlap.
  double overlap[3][3];
  x.EdgeOverlaps(sa, sb, overlap);
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) {
#pragma GCC unroll 3
    for (int j = 0; j < 3; ++j) {
      const double o = overlap[i][j];
      if (o < -slack || (o < slack && parts(CrossProduct(x.a[i], x.b[j])))) return false;
    }
  }
  return true;
}

namespace {

// BoxPairAxes's fields from the two poses, in a plain form and an AVX2 form
// (see wide_lanes.h).
[[gnu::always_inline]] inline void FillAxesNarrow(BoxPairAxes& x, const poseInfo& pa, const poseInfo& pb) {
  x.t = pb.position - pa.position;
  for (int i = 0; i < 3; ++i) {
    x.a[i] = GetMatrixColumn(pa.orientation, i);
    x.b[i] = GetMatrixColumn(pb.orientation, i);
  }
  // The products two at a time: b's axes 0 and 1 (a's for along_a) side by
  // side, component by component, each lane summing x, y, z in turn as
  // DotProduct does; axis 2 alone. Column i of an orientation is d[3i..3i+2].
  const double* oa = pa.orientation.d;
  const double* ob = pb.orientation.d;
  auto axes01 = [](const double* o, int k) { return _mm_set_pd(o[3 + k], o[k]); };
  auto dot01 = [](__m128d x01, __m128d y01, __m128d z01, const DVector& v) {
    return _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_set1_pd(v.x), x01), _mm_mul_pd(_mm_set1_pd(v.y), y01)),
                      _mm_mul_pd(_mm_set1_pd(v.z), z01));
  };
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d bx = axes01(ob, 0), by = axes01(ob, 1), bz = axes01(ob, 2);
  for (int i = 0; i < 3; ++i) {
    const __m128d c = dot01(bx, by, bz, x.a[i]);
    _mm_storeu_pd(&x.cosine[i][0], c);
    _mm_storeu_pd(&x.abs_cosine[i][0], _mm_andnot_pd(sign, c));
    x.cosine[i][2] = DotProduct(x.a[i], x.b[2]);
    x.abs_cosine[i][2] = std::fabs(x.cosine[i][2]);
  }
  _mm_storeu_pd(&x.along_a[0], dot01(axes01(oa, 0), axes01(oa, 1), axes01(oa, 2), x.t));
  _mm_storeu_pd(&x.along_b[0], dot01(bx, by, bz, x.t));
  x.along_a[2] = DotProduct(x.t, x.a[2]);
  x.along_b[2] = DotProduct(x.t, x.b[2]);
}

// The same products three at a time on four lanes: lane j of row i sums
// a[i]'s and b[j]'s x, y and z products in turn, as DotProduct does. A row
// is stored whole, its lane 3 landing on the next field's first element,
// which a later store writes over; the last field's three are stored alone.
__attribute__((target("avx2"))) void FillAxesWide(BoxPairAxes& x, const poseInfo& pa, const poseInfo& pb) {
  static_assert(sizeof(DVector) == 3 * sizeof(double));
  const double* oa = pa.orientation.d;
  const double* ob = pb.orientation.d;
  std::memcpy(&x.a[0].x, oa, 9 * sizeof(double));
  std::memcpy(&x.b[0].x, ob, 9 * sizeof(double));
  x.t = pb.position - pa.position;
  // Component k of the three axes of a and of b, across the lanes.
  const __m256d ax = _mm256_set_pd(0.0, oa[6], oa[3], oa[0]);
  const __m256d ay = _mm256_set_pd(0.0, oa[7], oa[4], oa[1]);
  const __m256d az = _mm256_set_pd(0.0, oa[8], oa[5], oa[2]);
  const __m256d bx = _mm256_set_pd(0.0, ob[6], ob[3], ob[0]);
  const __m256d by = _mm256_set_pd(0.0, ob[7], ob[4], ob[1]);
  const __m256d bz = _mm256_set_pd(0.0, ob[8], ob[5], ob[2]);
  __m256d c[3];
  for (int i = 0; i < 3; ++i) {
    c[i] = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(oa[3 * i]), bx),
                                       _mm256_mul_pd(_mm256_set1_pd(oa[3 * i + 1]), by)),
                         _mm256_mul_pd(_mm256_set1_pd(oa[3 * i + 2]), bz));
  }
  for (int i = 0; i < 3; ++i) _mm256_storeu_pd(&x.cosine[i][0], c[i]);
  const __m256d sign = _mm256_set1_pd(-0.0);
  for (int i = 0; i < 3; ++i) _mm256_storeu_pd(&x.abs_cosine[i][0], _mm256_andnot_pd(sign, c[i]));
  const __m256d tx = _mm256_set1_pd(x.t.x), ty = _mm256_set1_pd(x.t.y), tz = _mm256_set1_pd(x.t.z);
  const __m256d along_a =
      _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(tx, ax), _mm256_mul_pd(ty, ay)), _mm256_mul_pd(tz, az));
  const __m256d along_b =
      _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(tx, bx), _mm256_mul_pd(ty, by)), _mm256_mul_pd(tz, bz));
  _mm256_storeu_pd(&x.along_a[0], along_a);
  _mm_storeu_pd(&x.along_b[0], _mm256_castpd256_pd128(along_b));
  _mm_store_sd(&x.along_b[2], _mm256_extractf128_pd(along_b, 1));
}

// Read once when the library loads (see wide_lanes.h).
const bool g_wide_axes = (__builtin_cpu_init(), WideLanes());

}  // namespace

BoxPairAxes::BoxPairAxes(const poseInfo& pa, const poseInfo& pb) {
  if (g_wide_axes) {
    FillAxesWide(*this, pa, pb);
  } else {
    FillAxesNarrow(*this, pa, pb);
  }
}

namespace {

// EdgeOverlaps in an AVX2 form: row i's three pairs on four lanes, each lane
// summed in EdgeReach's order. A row of the axes' tables is loaded whole
// (its lane 3 the next field's first element, unused) and turned for the
// lanes that read it in another order.
__attribute__((target("avx2"))) void EdgeOverlapsWide(const BoxPairAxes& x, const DVector& ha, const DVector& hb,
                                                      double overlap[3][3]) {
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d hb1 = _mm256_set_pd(0.0, hb.x, hb.z, hb.y);  // hb[j1] for j = 0, 1, 2
  const __m256d hb2 = _mm256_set_pd(0.0, hb.y, hb.x, hb.z);  // hb[j2]
  const double h[3] = {ha.x, ha.y, ha.z};
  __m256d rows[3];
  for (int i = 0; i < 3; ++i) {
    const int i1 = i == 2 ? 0 : i + 1, i2 = i1 == 2 ? 0 : i1 + 1;
    const __m256d own = _mm256_loadu_pd(&x.abs_cosine[i][0]);
    const __m256d own_j2 = _mm256_permute4x64_pd(own, 0xD2);  // abs_cosine[i][j2]
    const __m256d own_j1 = _mm256_permute4x64_pd(own, 0xC9);  // abs_cosine[i][j1]
    const __m256d reach = _mm256_add_pd(
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(h[i1]), _mm256_loadu_pd(&x.abs_cosine[i2][0])),
                                    _mm256_mul_pd(_mm256_set1_pd(h[i2]), _mm256_loadu_pd(&x.abs_cosine[i1][0]))),
                      _mm256_mul_pd(hb1, own_j2)),
        _mm256_mul_pd(hb2, own_j1));
    const __m256d offset = _mm256_andnot_pd(
        sign, _mm256_sub_pd(_mm256_mul_pd(_mm256_set1_pd(x.along_a[i2]), _mm256_loadu_pd(&x.cosine[i1][0])),
                            _mm256_mul_pd(_mm256_set1_pd(x.along_a[i1]), _mm256_loadu_pd(&x.cosine[i2][0]))));
    rows[i] = _mm256_sub_pd(reach, offset);
  }
  // The rows in order, each one's lane 3 written over by the next; the last
  // row's three alone.
  _mm256_storeu_pd(&overlap[0][0], rows[0]);
  _mm256_storeu_pd(&overlap[1][0], rows[1]);
  _mm_storeu_pd(&overlap[2][0], _mm256_castpd256_pd128(rows[2]));
  _mm_store_sd(&overlap[2][2], _mm256_extractf128_pd(rows[2], 1));
}

}  // namespace

void BoxPairAxes::EdgeOverlaps(const DVector& ha, const DVector& hb, double overlap[3][3]) const {
  if (g_wide_axes) {
    EdgeOverlapsWide(*this, ha, hb, overlap);
    return;
  }
  // Row i holds the pairs j = 0 and 1 side by side (j = 2 alone), each lane
  // summed in EdgeReach's order.
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d hb1 = _mm_set_pd(hb[2], hb[1]);  // hb[j1] for j = 0, 1
  const __m128d hb2 = _mm_set_pd(hb[0], hb[2]);  // hb[j2]
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) {
    const int i1 = i == 2 ? 0 : i + 1, i2 = i1 == 2 ? 0 : i1 + 1;
    const __m128d reach = _mm_add_pd(
        _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_set1_pd(ha[i1]), _mm_loadu_pd(&abs_cosine[i2][0])),
                              _mm_mul_pd(_mm_set1_pd(ha[i2]), _mm_loadu_pd(&abs_cosine[i1][0]))),
                   _mm_mul_pd(hb1, _mm_set_pd(abs_cosine[i][0], abs_cosine[i][2]))),
        _mm_mul_pd(hb2, _mm_loadu_pd(&abs_cosine[i][1])));
    const __m128d offset =
        _mm_andnot_pd(sign, _mm_sub_pd(_mm_mul_pd(_mm_set1_pd(along_a[i2]), _mm_loadu_pd(&cosine[i1][0])),
                                       _mm_mul_pd(_mm_set1_pd(along_a[i1]), _mm_loadu_pd(&cosine[i2][0]))));
    _mm_storeu_pd(&overlap[i][0], _mm_sub_pd(reach, offset));
    overlap[i][2] = EdgeReach(i, 2, ha, hb) - EdgeOffset(i, 2);
  }
}

bool BoxEdgeContact(const poseInfo* a, const poseInfo* b, double face_depth, DVector* point, DVector* normal,
                    double* depth) {
  if (!a || !b) return false;
  return BoxEdgeContact(a, b, BoxPairAxes(*a, *b), face_depth, point, normal, depth);
}

bool BoxEdgeContact(const poseInfo* a, const poseInfo* b, const BoxPairAxes& axes, double face_depth,
                    DVector* point, DVector* normal, double* depth) {
  if (!a || !b) return false;
  const DVector& t = axes.t;
  const DVector* ca = axes.a;
  const DVector* cb = axes.b;
  // A face keeps the contact unless an edge pair overlaps by clearly less:
  // near a tie the face's patch is the steadier support.
  constexpr double kEdgePreference = 0.95;
  const double face_overlap = -face_depth;
  double best = face_overlap * kEdgePreference - kEps;
  int bi = -1, bj = -1;
  DVector axis;
  // Each edge pair's overlap is its unscaled one over its axis's length,
  // at most 1: one not below the best (or below 0, when the best is)
  // cannot beat the best, and its length is never found.
  double overlaps[3][3];
  axes.EdgeOverlaps(a->size, b->size, overlaps);
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) {
#pragma GCC unroll 3
    for (int j = 0; j < 3; ++j) {
      const double unscaled = overlaps[i][j];
      if (!(unscaled < Fmax(best, 0.0))) continue;
      const DVector c = CrossProduct(ca[i], cb[j]);
      const double length = c.Modulo();
      // Nearly parallel edges: a face of each is then nearly parallel as well.
      if (length < 1e-6) continue;
      const double overlap = unscaled / length;
      if (overlap < best) {
        best = overlap;
        bi = i;
        bj = j;
        const DVector l = c / length;
        axis = DotProduct(t, l) < 0.0 ? -l : l;  // from a towards b
      }
    }
  }
  if (bi < 0) return false;
  // The winner's overlap measured in full, on the axes as they are.
  best = ProjectedRadius(ca, a->size, axis) + ProjectedRadius(cb, b->size, axis) - std::fabs(DotProduct(t, axis));
  // The edge of a furthest along the axis and the edge of b furthest against it.
  DVector pa = a->position, pb = b->position;
  for (int k = 0; k < 3; ++k) {
    if (k != bi) pa += ca[k] * (DotProduct(ca[k], axis) > 0.0 ? a->size[k] : -a->size[k]);
    if (k != bj) pb += cb[k] * (DotProduct(cb[k], axis) > 0.0 ? -b->size[k] : b->size[k]);
  }
  // Nearest points of the two edge lines, each kept on its edge.
  const DVector ua = ca[bi], ub = cb[bj];
  const DVector r = pb - pa;
  const double uaub = DotProduct(ua, ub);
  const double den = 1.0 - uaub * uaub;
  double sa = 0.0, sb = 0.0;
  if (den > 1e-12) {
    sa = (DotProduct(ua, r) - uaub * DotProduct(ub, r)) / den;
    sb = (uaub * DotProduct(ua, r) - DotProduct(ub, r)) / den;
  }
  sa = Fmax(-a->size[bi], Fmin(a->size[bi], sa));
  sb = Fmax(-b->size[bj], Fmin(b->size[bj], sb));
  if (point) *point = (pa + ua * sa + pb + ub * sb) * 0.5;
  if (normal) *normal = -axis;
  if (depth) *depth = -best;
  return true;
}

}  // namespace cv
