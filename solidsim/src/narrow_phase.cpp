#include "solidsim/narrow_phase.h"

#include <algorithm>
#include <cmath>

#include "solidsim/box_overlap.h"
#include "solidsim/geometry_queries.h"
#include "solidsim/limits.h"
#include "solidsim/pending_contacts.h"
#include "solidsim/shape_util.h"

namespace {

constexpr double kEps = cv::kTolerance;
constexpr double kFar = cv::kLargestFloat;
using cv::kSplitRoom;

int Side(double h) { return h > kEps ? 1 : (h < -kEps ? -1 : 0); }

// The corner after corner i (0 <= i < count) of a polygon, without a division.
int Next(int i, int count) { return i + 1 < count ? i + 1 : 0; }

// First edge from start on whose corners lie on opposite sides of the plane
// (or whose end lies on it while its start does not), by plain height.
int FindPlaneCrossing(const DVector* p, int count, int start, const DVector& q, const DVector& n,
                      DVector* x, int* side) {
  // Each corner's height is found once: an edge's end is the next one's start.
  double hw = start < count ? DotProduct(p[start] - q, n) : 0.0;
  for (int d = start; d < count; ++d) {
    const DVector& v = p[d];
    const DVector& w = p[Next(d, count)];
    const double hv = hw;
    hw = DotProduct(w - q, n);
    const int sv = Side(hv);
    if (sv == 0) continue;
    const int sw = Side(hw);
    if (sw == 0) {
      *x = w;
      *side = sv;
      return d;
    }
    if (sv != sw) {
      const DVector e = w - v;
      *x = v + e * (-hv / DotProduct(e, n));
      *side = sv;
      return d;
    }
  }
  return -1;
}

void Append(DVector* out, int* count, const DVector& v) {
  if (*count < kSplitRoom) out[(*count)++] = v;
}

// PolygonAgainstPlaneDir for the clips' inner loops: sides by direction (a
// point at q is on the plane whatever the scale). A vertex on each side
// settles it: the rest are not looked at.
inline cv::PlaneSide AgainstPlane(const DVector& q, const DVector& n, const DVector* polygon, int count,
                                  const DVector& polygon_normal) {
  int below = 0, above = 0;
  const DVector at = q, along = n;
  const bool short_normal = along.CuadModulo() < 4.0;
  for (int i = 0; i < count; ++i) {
    const int s = Side(cv::DirectionAlong(polygon[i] - at, along, short_normal));
    below += s < 0;
    above += s > 0;
    if (below > 0 && above > 0) return cv::PlaneSide::kStraddles;
  }
  const int on = count - below - above;
  if (below > 0 && below + on == count) return cv::PlaneSide::kBehind;
  if (count > 0 && on == count && DotProduct(n, polygon_normal) > -kEps) return cv::PlaneSide::kBehind;
  return cv::PlaneSide::kOutside;
}

// Edge plane i of polygon b: through b[i + 1], normal pointing out of b.
// Visiting i = 0 .. n-1 walks the edges ending at corners 1, 2, .., n-1, 0.
DVector EdgePlanePoint(const DVector* b, int nb, int i) { return b[Next(i, nb)]; }

// SplitByPlane; without kAbove only the part below is made (positive may
// then be null), as a clip keeps no more.
template <bool kAbove>
bool SplitParts(const DVector* p, int count, const DVector& q, const DVector& n, DVector* negative,
                int* nnegative, DVector* positive, int* npositive) {
  DVector x1, x2;
  int s1 = 0, s2 = 0;
  const int u = FindPlaneCrossing(p, count, 0, q, n, &x1, &s1);
  if (u < 0) return false;
  const int v = FindPlaneCrossing(p, count, Next(u, count), q, n, &x2, &s2);
  if (v < 0 || s1 == s2) return false;
  // The corners after edge u lie below when u's start is above.
  const bool first_below = s1 > 0;
  if (kAbove || first_below) {
    DVector* first = first_below ? negative : positive;
    int* nfirst = first_below ? nnegative : npositive;
    *nfirst = 0;
    if (!cv::SamePoint(x1, p[Next(u, count)])) Append(first, nfirst, x1);
    for (int k = u + 1; k <= v; ++k) Append(first, nfirst, p[k]);
    Append(first, nfirst, x2);
  }
  if (kAbove || !first_below) {
    DVector* second = first_below ? positive : negative;
    int* nsecond = first_below ? npositive : nnegative;
    *nsecond = 0;
    if (!cv::SamePoint(x2, p[Next(v, count)])) Append(second, nsecond, x2);
    for (int k = Next(v, count);; k = Next(k, count)) {
      Append(second, nsecond, p[k]);
      if (k == u) break;
    }
    Append(second, nsecond, x1);
  }
  return true;
}

}  // namespace

namespace cv {

bool SplitByPlane(const DVector* p, int count, const DVector& q, const DVector& n, DVector* negative,
                  int* nnegative, DVector* positive, int* npositive) {
  return SplitParts<true>(p, count, q, n, negative, nnegative, positive, npositive);
}

PlaneSide PolygonAgainstPlaneDir(DVector q, DVector n, const DVector* polygon, int count, DVector polygon_normal) {
  return AgainstPlane(q, n, polygon, count, polygon_normal);
}

bool PolygonStraddlesPlaneDir(DVector q, DVector n, const DVector* polygon, int count) {
  return PolygonAgainstPlaneDir(q, n, polygon, count, DVector()) == PlaneSide::kStraddles;
}

bool PolygonBehindPlaneDir(DVector q, DVector n, const DVector* polygon, int count,
                           DVector polygon_normal) {
  return PolygonAgainstPlaneDir(q, n, polygon, count, polygon_normal) == PlaneSide::kBehind;
}

}  // namespace cv

bool FaceIsDegenerate(poly_face* face, DVector* vertices) {
  const int n = std::min(face->nvertices, kMaxFaceVertices);
  if (n <= 2) return true;
  for (int k = 0; k < n; ++k) {
    const DVector& a = vertices[face->vertex[k]];
    const DVector& b = vertices[face->vertex[(k + 1) % n]];
    for (int j = k + 2; j < n; ++j)
      if (!PointsCollinearAtTheirSize(a, b, vertices[face->vertex[j]])) return false;
  }
  return true;
}

double PointToPolygonDistance(DVector p, DVector* polygon, int n, DVector normal, DVector* offset,
                              bool* inside) {
  if (n <= 0 || !polygon) return 0.0;
  DVector off;
  bool in = false;
  double result;
  if (n == 2) {
    result = PointSegmentDistance2(p, polygon[0], polygon[1], &off);
  } else if (n == 1) {
    off = polygon[0] - p;
    result = off.CuadModulo();
  } else {
    int e = -1;
    in = PointInConvexPolygon(p, polygon, n, normal, &e);
    if (in) {
      const double d = DotProduct(p - polygon[0], normal);
      off = normal * DotProduct(polygon[0] - p, normal);
      result = d * d;
    } else {
      e = std::max(e, 0);
      result = PointSegmentDistance2(p, polygon[e], polygon[(e + 1) % n], &off);
    }
  }
  if (offset) *offset = off;
  if (inside) *inside = in;
  return result;
}

double SegmentPolygonDistance2(DVector p0, DVector p1, DVector* polygon, int n, DVector normal,
                               bool* through) {
  int e = -1;
  const bool crosses = SegmentCrossesPolygon(p0, p1, polygon, n, normal, &e);
  if (!crosses) {
    if (through) *through = false;
    const int k = std::max(e, 0);
    return SegmentsSquaredDistance(p0, p1, polygon[k], polygon[(k + 1) % n], nullptr);
  }
  if (through) *through = true;
  DVector x = p0, y = p1;
  if (e >= 0) {
    const DVector& a = polygon[e];
    const DVector m = CrossProduct(normal, polygon[(e + 1) % n] - a);
    double t = kFar;
    LinePlaneIntersection(p0, p1 - p0, a, m, &t);
    x = p0 + (p1 - p0) * t;
    y = PointBehindPlane(p0, a, m) ? p0 : p1;
  }
  const bool x_behind = PointBehindPlane(x, polygon[0], normal);
  const bool y_behind = PointBehindPlane(y, polygon[0], normal);
  if (x_behind != y_behind) return 0.0;
  const double hx = DotProduct(x - polygon[0], normal);
  const double hy = DotProduct(y - polygon[0], normal);
  return std::min(hx * hx, hy * hy);
}

bool SplitPolygon(DVector* polygon, int n, DVector /*normal*/, DVector q, DVector s, DVector* front,
                  int* nfront, DVector* back, int* nback) {
  if (!polygon || n <= 0) return false;
  n = std::min(n, kMaxFaceVertices);
  DVector neg[kSplitRoom], pos[kSplitRoom];
  int nneg = 0, npos = 0;
  if (!cv::SplitByPlane(polygon, n, q, s, neg, &nneg, pos, &npos)) return false;
  std::copy(pos, pos + npos, front);
  std::copy(neg, neg + nneg, back);
  *nfront = npos;
  *nback = nneg;
  return true;
}

namespace {

// Working polygon of a clip: the inner part of every straddled edge plane.
struct ClipWork {
  const DVector* poly = nullptr;  // the polygon given until the first cut
  int count = 0;
  // Each cut writes into the room the polygon is not in: nothing is copied.
  DVector room[2][kSplitRoom];
  int free_room = 0;

  void Load(const DVector* a, int na) {
    count = std::min(na, kMaxFaceVertices);
    poly = a;
    free_room = 0;
  }
  // True when the plane cut the polygon and its inner part was kept.
  bool Cut(const DVector& q, const DVector& s) {
    if (count <= 0) return false;
    DVector* inner = room[free_room];
    int nb = 0;
    if (!SplitParts<false>(poly, std::min(count, kMaxFaceVertices), q, s, inner, &nb, nullptr, nullptr)) return false;
    poly = inner;
    count = nb;
    free_room ^= 1;
    return true;
  }
};

}  // namespace

bool ClipPolygonByPolygon(DVector* a, short na, DVector nA, DVector* b, short nb, DVector nB,
                          bool* parallel_apart) {
  if (!a || !b) return false;
  bool apart = false;
  if (na > 0 && nb > 0 && CrossProduct(nA, nB).CuadModulo() < kEps &&
      std::fabs(DotProduct(a[0] - b[0], nB)) > kEps)
    apart = true;
  if (parallel_apart) *parallel_apart = apart;
  const int ca = std::min<int>(na, kMaxFaceVertices);
  const int cb = std::min<int>(nb, kMaxFaceVertices);
  for (int i = 0; i < cb; ++i) {
    const DVector q = EdgePlanePoint(b, cb, i);
    const DVector s = cv::OutwardEdgeNormal(b, cb, i, nB);
    bool some_inside = false;
    for (int j = 0; j < ca && !some_inside; ++j) some_inside = DotProduct(a[j] - q, s) < -kEps;
    if (!some_inside) return false;
  }
  static ClipWork work;
  work.Load(a, ca);
  for (int i = 0; i < cb; ++i) {
    const DVector q = EdgePlanePoint(b, cb, i);
    const DVector s = cv::OutwardEdgeNormal(b, cb, i, nB);
    const cv::PlaneSide side = AgainstPlane(q, s, work.poly, work.count, nA);
    if (side == cv::PlaneSide::kStraddles) {
      work.Cut(q, s);
    } else if (side == cv::PlaneSide::kOutside) {
      return false;
    }
  }
  return ca > 0;
}

namespace {

// edge_normal(i): the outward normal of b's edge plane i.
template <class EdgeNormal>
double PenetrationDepth(DVector* a, int na, DVector nA, DVector* b, int nb, DVector nB, EdgeNormal edge_normal,
                        DVector* deepest) {
  if (!a || !b || nb <= 0) return kFar;
  if (std::fabs(DotProduct(nA, nB)) < kEps)
    return DeepestEdgePointBelowFace(a, na, b, nb, nB, deepest);
  const int cb = std::min(nb, kMaxFaceVertices);
  static ClipWork work;
  static DVector cut[kSplitRoom];
  // The plane of the last cut: the polygon keeps its shape from that cut
  // until the next, so its points on the plane are gathered only when an
  // outside edge plane asks for them.
  bool was_cut = false;
  DVector cut_q, cut_s;
  work.Load(a, na);
  // The first of equally deep vertices wins: a later one must be deeper by
  // more than the tolerance.
  auto deepest_of = [&](const DVector* v, int n) {
    double result = kFar;
    for (int i = 0; i < n; ++i) {
      const double d = DotProduct(v[i] - b[0], nB);
      if (result - d > kEps) {
        result = d;
        *deepest = v[i];
      }
    }
    return result;
  };
  for (int i = 0; i < cb; ++i) {
    const DVector q = EdgePlanePoint(b, cb, i);
    const DVector s = edge_normal(i);
    const cv::PlaneSide side = AgainstPlane(q, s, work.poly, work.count, nA);
    if (side == cv::PlaneSide::kStraddles) {
      if (work.Cut(q, s)) {
        was_cut = true;
        cut_q = q;
        cut_s = s;
      }
    } else if (side == cv::PlaneSide::kOutside) {
      // Outside this edge plane: only the points already cut onto an edge
      // plane are known to lie within the prism.
      int ncut = 0;
      for (int k = 0; was_cut && k < work.count; ++k)
        if (std::fabs(cv::DirectionAlong(work.poly[k] - cut_q, cut_s)) < kEps) cut[ncut++] = work.poly[k];
      return ncut == 0 ? kFar : deepest_of(cut, ncut);
    }
  }
  return deepest_of(work.poly, work.count);
}

}  // namespace

double FacePenetrationDepth(DVector* a, int na, DVector nA, DVector* b, int nb, DVector nB,
                            DVector* deepest) {
  const int cb = std::min(nb, kMaxFaceVertices);
  return PenetrationDepth(
      a, na, nA, b, nb, nB, [&](int i) { return cv::OutwardEdgeNormal(b, cb, i, nB); }, deepest);
}

double cv::FacePenetrationDepth(DVector* a, int na, DVector nA, DVector* b, int nb, DVector nB,
                                const DVector* b_edge_normals, DVector* deepest) {
  return PenetrationDepth(
      a, na, nA, b, nb, nB, [b_edge_normals](int i) { return b_edge_normals[i]; }, deepest);
}

bool PolygonPairContact(void*, void*, DVector* q, int nq, DVector nQ, DVector* p, int np, DVector nP,
                        DVector, DVector, DVector* point, DVector* normal, int* count, double* depth) {
  if (!q || !p || nq <= 0 || np <= 0) return false;
  nq = std::min(nq, kMaxFaceVertices);
  np = std::min(np, kMaxFaceVertices);
  static DVector crossings[kMaxFaceVertices];
  double best = -kFar;
  DVector best_point;
  int which = 0;
  // Crossings of polygon x's edges with polygon y's plane, then the edge
  // planes of y against them: the shallowest reach of x into y's prism.
  auto edge_pass = [&](const DVector* x, int nx, const DVector& ny_point, const DVector& n_y,
                       const DVector* y, int ny, const DVector& n_x, bool negate, int kind) {
    int nc = 0;
    *count = 0;
    for (int i = 0; i < nx; ++i) {
      const DVector e = x[(i + 1) % nx] - x[i];
      const double den = DotProduct(e, n_y);
      if (std::fabs(den) < kEps) continue;
      const double t = DotProduct(ny_point - x[i], n_y) / den;
      if (t >= 0.0 && t <= 1.0 && nc < kMaxFaceVertices) {
        crossings[nc++] = x[i] + e * t;
        *count = nc;
      }
    }
    if (nc == 0) return;
    for (int i = 0; i < ny; ++i) {
      const DVector qk = EdgePlanePoint(y, ny, i);
      const DVector s = cv::OutwardEdgeNormal(y, ny, i, n_y);
      if (DotProduct(n_x, s) > kEps) continue;
      double m = kFar;
      int at = 0;
      for (int c = 0; c < nc; ++c) {
        const double h = DotProduct(crossings[c] - qk, s);
        if (h < m) {
          m = h;
          at = c;
        }
      }
      if (m > best) {
        best = m;
        *normal = negate ? -s : s;
        best_point = negate ? crossings[at] - s * m : crossings[at];
        which = kind;
      }
    }
  };
  edge_pass(p, np, q[0], nQ, q, nq, nP, true, 1);
  edge_pass(q, nq, p[0], nP, p, np, nQ, false, 2);
  DVector x;
  double d = FacePenetrationDepth(p, np, nP, q, nq, nQ, &x);
  if (d > best) {
    best = d;
    *normal = -nQ;
    best_point = x - nQ * d;
    which = 1;
  }
  d = FacePenetrationDepth(q, nq, nQ, p, np, nP, &x);
  if (d > best) {
    best = d;
    *normal = nP;
    best_point = x;
    which = 2;
  }
  if (best > kEps || which == 0) return false;
  *depth = best;
  *point = best_point;
  *count = 1;
  return true;
}

bool SphereBoxContact(DVector* c, double r, poseInfo* box, DVector, DVector, DVector* point,
                      DVector* normal, double* depth) {
  static work_poly3D poly;
  BoxToPolyhedron(box, &poly);
  const DVector centre = *c;
  double best = 99999.0;
  int f = -1;
  DVector n;
  for (int i = 0; i < poly.nfaces; ++i) {
    const DVector& ni = poly.faces[i].wnormal;
    const DVector& vi = poly.wvertices[poly.faces[i].vertex[0]];
    const double pi = DotProduct(vi - (centre - ni * r), ni);
    if (std::fabs(best) > std::fabs(pi)) {
      best = pi;
      n = ni;
      f = i;
    }
  }
  if (f < 0) return false;
  const poly_face& face = poly.faces[f];
  int k = -1;
  double penetration = best;
  if (!PointInFace(centre, &face, poly.wvertices, &k)) {
    DVector corner[kMaxFaceVertices];
    const int m = cv::FacePolygon16(face, poly.wvertices, corner);
    k = std::max(k, 0);
    auto C = [&](int i) { return corner[(k + i) % m]; };
    DVector mk = CrossProduct(C(2) - C(1), face.wnormal);
    if (DotProduct(C(3) - C(2), mk) > kEps) mk = -mk;
    // A centre outside two neighbouring edges lies over their shared corner;
    // the edge reported first may be the later of the two, so both
    // neighbours are looked at.
    DVector mp = CrossProduct(C(0) - C(m - 1), face.wnormal);
    if (DotProduct(C(1) - C(0), mp) > kEps) mp = -mp;
    DVector feature;
    if (DotProduct(centre - C(2), mk) > kEps) {
      feature = C(1);
    } else if (DotProduct(centre - C(0), mp) > kEps) {
      feature = C(0);
    } else {
      const DVector e = C(1) - C(0);
      feature = C(0) + e * (DotProduct(centre - C(0), e) / DotProduct(e, e));
    }
    n = Normaliza(centre - feature);
    penetration = DotProduct(feature - (centre - n * r), n);
  }
  *normal = n;
  *point = centre - n * r;
  *depth = -penetration;
  return true;
}
