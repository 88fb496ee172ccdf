#include "solidsim/geometry_queries.h"

#include <algorithm>
#include <cmath>

#include "solidsim/limits.h"
#include "solidsim/shape_util.h"

namespace {

constexpr double kEps = cv::kTolerance;

DMatrix3 FromColumns(const DVector& c0, const DVector& c1, const DVector& c2) {
  return DMatrix3(c0.x, c1.x, c2.x, c0.y, c1.y, c2.y, c0.z, c1.z, c2.z);
}

// Cramer's rule for x c0 + y c1 + z c2 = rhs, given the determinant of the
// column matrix (the caller has checked it is not near zero).
DVector SolveColumns(const DVector& c0, const DVector& c1, const DVector& c2, const DVector& rhs,
                     double det) {
  return DVector(FromColumns(rhs, c1, c2).Det() / det, FromColumns(c0, rhs, c2).Det() / det,
                 FromColumns(c0, c1, rhs).Det() / det);
}

bool InUnit(double u) { return u >= 0.0 && u <= 1.0; }

int Next(int i, int count) { return (i + 1) % count; }

// Edge of a polygon whose line lies nearest to point s; on a near tie the
// edge that runs more across the other face's normal wins.
int NearestEdge(const DVector& s, const DVector* poly, int n, const DVector& other_normal) {
  double best = cv::kLargestFloat;
  int chosen = 0;
  for (int i = 0; i < n; ++i) {
    const DVector& a = poly[i];
    const DVector& b = poly[Next(i, n)];
    const double d = PointSegmentDistance2(s, a, b, nullptr);
    bool take = d < best - kEps;
    if (!take && std::fabs(d - best) <= kEps) {
      const DVector& prev = poly[(i + n - 1) % n];
      take = std::fabs(DotProduct(Normaliza(a - prev), other_normal)) >
             std::fabs(DotProduct(Normaliza(b - a), other_normal));
    }
    if (take) {
      best = d;
      chosen = i;
    }
  }
  return chosen;
}

}  // namespace

namespace cv {

DVector OutwardEdgeNormal(const DVector* polygon, int count, int i, DVector n) {
  // One division for the three corners.
  const int ia = i % count;
  const int ib = ia + 1 < count ? ia + 1 : 0;
  const int ic = ib + 1 < count ? ib + 1 : 0;
  const DVector& a = polygon[ia];
  const DVector& b = polygon[ib];
  const DVector& c = polygon[ic];
  DVector m = Normaliza(CrossProduct(b - a, n));
  if (DotProduct(c - b, m) > kEps) m = -m;
  return m;
}

int FacePolygon16(const poly_face& face, const DVector* vertices, DVector* out) {
  const int n = std::clamp(face.nvertices, 0, kMaxFaceVertices);
  for (int k = 0; k < n; ++k) out[k] = vertices[face.vertex[k]];
  return n;
}

}  // namespace cv

int RemoveDuplicateContacts(DVector* points, DVector* normals, double* depths, int count, double* gaps) {
  // Points apart across their normal are told apart at the contacts' own
  // spread (as far as a metre): the corners of a body of a few millimetres
  // are separate contacts, not one.
  double spread2 = 0.0;
  for (int i = 0; i < count; ++i)
    for (int j = i + 1; j < count; ++j) spread2 = std::max(spread2, (points[i] - points[j]).CuadModulo());
  const double apart2 = kEps * std::min(spread2, 1.0);
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    bool duplicated = false;
    for (int j = i + 1; j < count && !duplicated; ++j) {
      if (cv::SamePoint(points[i], points[j])) {
        duplicated = true;
      } else if (cv::SamePoint(normals[i], normals[j])) {
        const DVector diff = points[i] - points[j];
        const DVector across = diff - normals[i] * DotProduct(diff, normals[i]);
        duplicated = across.CuadModulo() < apart2;
      }
      if (duplicated && gaps) gaps[j] = std::min(gaps[j], gaps[i]);
    }
    if (duplicated) continue;
    points[kept] = points[i];
    normals[kept] = normals[i];
    depths[kept] = depths[i];
    if (gaps) gaps[kept] = gaps[i];
    ++kept;
  }
  return kept;
}

int FindVertex(double x, double y, double z, const DVector* vertices, int count) {
  if (!vertices) return 0;
  const DVector p(x, y, z);
  for (int i = 0; i < count; ++i) {
    if (cv::SamePoint(vertices[i], p)) return i + 1;
  }
  return 0;
}

namespace {

// Whether the three points lie on one line: two of them closer than the
// square root of `coincide2`, or the turn at p1 too slight to tell.
bool CollinearWithin(DVector p0, DVector p1, DVector p2, double coincide2) {
  if ((p0 - p1).CuadModulo() < coincide2 || (p1 - p2).CuadModulo() < coincide2) return true;
  const DVector a = Normaliza(p0 - p1);
  const DVector b = Normaliza(p1 - p2);
  if (CrossProduct(a, b).CuadModulo() >= kEps) return false;
  return CrossProduct(Normaliza(p0 - p2), Normaliza(p2 - p1)).CuadModulo() < kEps;
}

}  // namespace

bool PointsCollinear(DVector p0, DVector p1, DVector p2) { return CollinearWithin(p0, p1, p2, kEps); }

bool PointsCollinearAtTheirSize(DVector p0, DVector p1, DVector p2) {
  const double span2 = std::max({(p0 - p1).CuadModulo(), (p1 - p2).CuadModulo(), (p2 - p0).CuadModulo()});
  const double coincide2 = kEps * std::min(span2, 1.0);
  if ((p2 - p0).CuadModulo() < coincide2) return true;
  return CollinearWithin(p0, p1, p2, coincide2);
}

double LinesSquaredDistance(DVector p, DVector d, DVector q, DVector e) {
  const DVector w = q - p;
  const DVector c = CrossProduct(d, e);
  const double cc = c.CuadModulo();
  if (cc < kEps) {
    const DVector across = w - d * (DotProduct(w, d) / d.CuadModulo());
    const double a2 = across.CuadModulo();
    return a2 < kEps ? 0.0 : a2;
  }
  const double det = FromColumns(d, e, c).Det();
  if (std::fabs(det) > kEps) {
    const DVector stk = SolveColumns(d, e, c, w + c, det);
    if (std::fabs(stk.z - 1.0) < kEps) return 0.0;
  }
  const double wc = DotProduct(w, c);
  return wc * wc / cc;
}

double LinePlaneIntersection(DVector p, DVector d, DVector q, DVector n, double* t) {
  if (t) *t = cv::kLargestFloat;
  const double h = DotProduct(p - q, n);
  const double g = DotProduct(d, n);
  if (std::fabs(g) < kEps) return std::fabs(h) < kEps ? 0.0 : std::fabs(h);
  if (t) *t = -h / g;
  return 0.0;
}

double PointSegmentDistance2(DVector p, DVector a, DVector b, DVector* offset) {
  const DVector e = b - a;
  const double ee = e.CuadModulo();
  // A degenerate segment is its one point rather than a division by zero.
  const double u = ee > 0.0 ? DotProduct(p - a, e) / ee : 0.0;
  DVector closest;
  if (u < 0.0) {
    closest = a;
  } else if (u > 1.0) {
    closest = b;
  } else {
    closest = a + e * u;
  }
  const DVector o = closest - p;
  if (offset) *offset = o;
  return o.CuadModulo();
}

double SegmentsSquaredDistance(DVector a, DVector b, DVector c, DVector d, DVector* direction) {
  const DVector e1 = b - a;
  const DVector e2 = d - c;
  const DVector w = c - a;
  const double lines = LinesSquaredDistance(a, e1, c, e2);
  DVector dir;
  double result = lines;
  const DVector cross = CrossProduct(e1, e2);

  if (cross.CuadModulo() >= kEps) {
    dir = Normaliza(cross);
    const double det = FromColumns(e1, -e2, -dir).Det();
    if (std::fabs(det) > kEps) {
      const DVector stk = SolveColumns(e1, -e2, -dir, w, det);
      const bool s_in = InUnit(stk.x);
      const bool t_in = InUnit(stk.y);
      const DVector p_end = stk.x < 0.0 ? a : b;
      const DVector q_end = stk.y < 0.0 ? c : d;
      if (!s_in && t_in) {
        result = PointSegmentDistance2(p_end, c, d, &dir);
      } else if (s_in && !t_in) {
        result = PointSegmentDistance2(q_end, a, b, &dir);
      } else if (!s_in && !t_in) {
        DVector o1, o2;
        const double d1 = PointSegmentDistance2(p_end, c, d, &o1);
        const double d2 = PointSegmentDistance2(q_end, a, b, &o2);
        if (d2 < d1) {
          result = d2;
          dir = o2;
        } else {
          result = d1;
          dir = o1;
        }
      }
    }
  } else {
    const DVector o = lines <= kEps ? DVector() : w - e1 * (DotProduct(w, e1) / e1.CuadModulo());
    // Parameters of the other segment's ends along the longer one, measured
    // by projection so that they hold in any orientation and on either side.
    const bool cd_reference = e2.CuadModulo() > e1.CuadModulo();
    const DVector start = cd_reference ? c : a;
    const DVector along = cd_reference ? e2 : e1;
    const DVector end0 = cd_reference ? a : c;
    const DVector end1 = cd_reference ? b : d;
    const double len2 = along.CuadModulo();
    const double t0 = len2 > 0.0 ? DotProduct(end0 - start, along) / len2 : 0.0;
    const double t1 = len2 > 0.0 ? DotProduct(end1 - start, along) / len2 : 0.0;
    if (std::max(t0, t1) > 0.0 && std::min(t0, t1) < 1.0) {
      dir = o;
      result = lines;
    } else {
      const DVector pairs[4] = {c - a, c - b, d - a, d - b};
      double best = pairs[0].CuadModulo();
      for (const DVector& p : pairs) best = std::min(best, p.CuadModulo());
      for (const DVector& p : pairs) {
        if (p.CuadModulo() == best) dir = p;
      }
      result = best;
    }
  }
  if (direction) *direction = dir;
  return result;
}

bool SegmentCrossesPolygon(DVector p0, DVector p1, const DVector* polygon, int count, DVector n,
                           int* edge) {
  int outside_edge = -1;
  if (edge) *edge = -1;
  if (!polygon || count <= 0) return false;
  const DVector s = p1 - p0;
  for (int i = 0; i < count; ++i) {
    const DVector& vi = polygon[i];
    const DVector& vn = polygon[Next(i, count)];
    const DVector m = cv::OutwardEdgeNormal(polygon, count, i, n);
    const double h0 = DotProduct(p0 - vn, m);
    const double h1 = DotProduct(p1 - vn, m);
    if (h0 >= -kEps || h1 >= -kEps) {
      outside_edge = i;
      if (edge) *edge = i;
      if (h0 * h1 > kEps) return false;
      const DVector e = vn - vi;
      const DVector g = Normaliza(e - s * (DotProduct(e, s) / s.CuadModulo()));
      if (DotProduct(vn - p0, g) * DotProduct(vi - p0, g) < kEps) return true;
    }
  }
  return outside_edge == -1;
}

bool PointInConvexPolygon(DVector p, const DVector* polygon, int count, DVector n, int* edge) {
  if (edge) *edge = -1;
  if (!polygon || count <= 0) return false;
  for (int i = 0; i < count; ++i) {
    const DVector m = cv::OutwardEdgeNormal(polygon, count, i, n);
    if (cv::DirectionAlong(p - polygon[Next(i, count)], m) >= kEps) {
      if (edge) *edge = i;
      return false;
    }
  }
  return true;
}

bool PointInFace(DVector p, const poly_face* face, const DVector* vertices, int* edge) {
  if (edge) *edge = -1;
  if (!face || !vertices) return false;
  DVector polygon[kMaxFaceVertices];
  const int n = cv::FacePolygon16(*face, vertices, polygon);
  return PointInConvexPolygon(p, polygon, n, face->wnormal, edge);
}

bool ConvexPolygonsOverlap(const DVector* a, short na, DVector nA, const DVector* b, short nb,
                           DVector nB, unsigned char* parallel) {
  if (parallel) *parallel = 0;
  if (!a || !b || na <= 0 || nb <= 0) return false;
  const bool flat = CrossProduct(nA, nB).CuadModulo() < kEps;
  if (parallel && flat) *parallel = 1;
  // Each polygon against the other's plane. Polygons within a fraction of
  // a degree of each other's planes are parallel for the test below, yet
  // may lie across each other (a tile settling into a large face): they
  // meet where each reaches both sides of the other's plane, or lies in it.
  auto all_one_side = [](const DVector* poly, int n, const DVector& origin, const DVector& normal) {
    double lo = cv::kLargestFloat, hi = -cv::kLargestFloat;
    for (int k = 0; k < n; ++k) {
      const double h = DotProduct(poly[k] - origin, normal);
      lo = std::min(lo, h);
      hi = std::max(hi, h);
    }
    return hi < -kEps || lo > kEps;
  };
  if (all_one_side(b, nb, a[0], nA) || all_one_side(a, na, b[0], nB)) return false;
  // In one plane every cross product of two edges lies along the normal:
  // those axes cannot part the two, and rounding alone would decide whether
  // polygons that touch meet. The lines across the edges decide.
  if (flat) return cv::OverlapAlong(a, na, b, nb, nA);

  auto interval = [](const DVector* poly, int n, const DVector& origin, const DVector& axis,
                     double& lo, double& hi) {
    lo = cv::kLargestFloat;
    hi = -cv::kLargestFloat;
    for (int k = 0; k < n; ++k) {
      const double x = DotProduct(axis, poly[k] - origin);
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
  };
  for (int i = 0; i < na; ++i) {
    const DVector ea = a[Next(i, na)] - a[i];
    for (int j = 0; j < nb; ++j) {
      const DVector axis = CrossProduct(ea, b[Next(j, nb)] - b[j]);
      double alo, ahi, blo, bhi;
      interval(a, na, a[0], axis, alo, ahi);
      interval(b, nb, a[0], axis, blo, bhi);
      if (alo > bhi || ahi < blo) return false;
    }
  }
  return true;
}

double DeepestEdgePointBelowFace(const DVector* a, int na, const DVector* b, int nb, DVector nB,
                                 DVector* point) {
  double best = cv::kLargestFloat;
  if (!a || !b || na <= 0 || nb <= 0) return best;
  auto height = [&](const DVector& p) { return DotProduct(p - b[0], nB); };
  auto offer = [&](const DVector& p) {
    const double h = height(p);
    if (h < best) {
      best = h;
      if (point) *point = p;
    }
  };
  for (int f = 0; f < na; ++f) {
    const DVector& from = a[f];
    const DVector& to = a[Next(f, na)];
    int crossed = -1;
    if (!SegmentCrossesPolygon(from, to, b, nb, nB, &crossed)) continue;
    if (crossed == -1) {
      offer(from);
      offer(to);
      continue;
    }
    const DVector ends[2] = {from, to};
    for (DVector e : ends) {
      if (height(e) >= kEps) continue;
      int k = -1;
      if (!PointInConvexPolygon(e, b, nb, nB, &k)) {
        // Where the edge leaves the face through edge k.
        const DVector m = cv::OutwardEdgeNormal(b, nb, k, nB);
        const double g = DotProduct(to - from, m);
        if (std::fabs(g) <= kEps) break;
        const double u = std::clamp(DotProduct(b[k] - from, m) / g, 0.0, 1.0);
        e = from + (to - from) * u;
      }
      offer(e);
    }
  }
  return best;
}

namespace {

// Inlined, as the lambda it was: the contact normal's choice runs for most
// pairs of a pile in every sub-step.
[[gnu::always_inline]] inline double LongestEdgeOf(const DVector* p, int n) {
  double l = 0.0;
  for (int i = 0; i < n; ++i) l = std::fmax(l, (p[Next(i, n)] - p[i]).CuadModulo());
  return std::sqrt(l);
}

// The margin of two polygons whose longest edges are la and lb.
[[gnu::always_inline]] inline double MarginOf(double la, double lb) {
  // sin of the angle whose 1 - cos is kNearlyParallel.
  const double slope = std::sqrt(cv::kNearlyParallel * (2.0 - cv::kNearlyParallel));
  return std::fmax(kEps, slope * std::fmin(la, lb));
}

}  // namespace

double cv::TouchMargin(const DVector* a, int na, const DVector* b, int nb) {
  return MarginOf(LongestEdgeOf(a, na), LongestEdgeOf(b, nb));
}

int SelectContactNormal(DVector r, DVector s, double /*unused*/, const DVector* a, int na,
                        DVector nA, const DVector* b, int nb, DVector nB, DVector* normal,
                        double* depth) {
  DVector chosen;
  int code = 0;
  if (std::fabs(DotProduct(nA, nB)) > 1.0 - cv::kNearlyParallel) {
    if (DotProduct(nA, r) > kEps) {
      chosen = nA;
      code = 1;
    } else {
      chosen = nB;
      code = 2;
    }
    if (normal) *normal = chosen;
    return code;
  }

  // A corner touches the other face when it lies within the margin of the
  // face's plane and no farther from the face than the face reaches (half
  // its outline, at most n times its longest edge over 2): a floor's far
  // corner that happens to lie near the plane of a slightly leaning face
  // some metres away touches nothing, and counted, it turned the contact's
  // normal to the face's own and made a patch of the face's raised side.
  const double la = LongestEdgeOf(a, na), lb = LongestEdgeOf(b, nb);
  const double margin = MarginOf(la, lb);
  const double reach_a = 0.5 * na * la + margin, reach_b = 0.5 * nb * lb + margin;
  int ga = 0, gb = 0;
  for (int i = 0; i < na; ++i)
    ga += std::fabs(DotProduct(a[i] - b[0], nB)) < margin && (a[i] - b[0]).CuadModulo() < reach_b * reach_b;
  for (int j = 0; j < nb; ++j)
    gb += std::fabs(DotProduct(b[j] - a[0], nA)) < margin && (b[j] - a[0]).CuadModulo() < reach_a * reach_a;
  if (ga != 0 || gb != 0) {
    if (ga < gb) {
      code = 1;
    } else if (gb < ga) {
      code = 2;
    } else {
      code = std::fabs(DotProduct(nB, r)) < std::fabs(DotProduct(nA, r)) ? 1 : 2;
    }
    chosen = code == 1 ? nA : nB;
    if (DotProduct(chosen, r) < kEps) chosen = -chosen;
    // The depth was measured along r. Turned to the face whose plane holds
    // the other's corners, the two part once that plane has moved past them,
    // which it does by the depth's share along its own normal.
    if (const double along = DotProduct(r, chosen); depth && along < 1.0 - cv::kNearlyParallel) *depth *= along;
    if (normal) *normal = chosen;
    return code;
  }

  // Edge against edge: the edges of each face nearest to the reference point.
  const DVector sa = s - nA * DotProduct(s - a[0], nA);
  const DVector sb = s - nB * DotProduct(s - b[0], nB);
  const int ia = NearestEdge(sa, a, na, nB);
  const int jb = NearestEdge(sb, b, nb, nA);
  const DVector edge_b = b[jb] - b[Next(jb, nb)];
  chosen = CrossProduct(edge_b, a[ia] - a[Next(ia, na)]);
  if (chosen.CuadModulo() < kEps) {
    if (DotProduct(nA, nB) < kEps) {
      chosen = nA;
      code = 1;
    } else {
      chosen = Normaliza(CrossProduct(nA, edge_b));
    }
  } else {
    chosen = Normaliza(chosen);
  }
  if (DotProduct(chosen, r) < kEps) chosen = -chosen;
  if (depth) *depth = DotProduct(r, chosen) * *depth;
  if (normal) *normal = chosen;
  return code;
}

namespace cv {

bool OverlapAlong(const DVector* a, int na, const DVector* b, int nb, DVector n) {
  if (!a || !b || na <= 0 || nb <= 0) return false;
  auto parted_by_edges_of = [&n](const DVector* p, int np, const DVector* q, int nq) {
    for (int i = 0; i < np; ++i) {
      const DVector axis = CrossProduct(p[Next(i, np)] - p[i], n);
      double plo = kLargestFloat, phi = -kLargestFloat, qlo = kLargestFloat, qhi = -kLargestFloat;
      for (int k = 0; k < np; ++k) {
        const double x = DotProduct(p[k] - p[i], axis);
        plo = std::min(plo, x);
        phi = std::max(phi, x);
      }
      for (int k = 0; k < nq; ++k) {
        const double x = DotProduct(q[k] - p[i], axis);
        qlo = std::min(qlo, x);
        qhi = std::max(qhi, x);
      }
      // The axis is as long as the edge: the tolerance is a distance.
      const double reach = kTolerance * std::sqrt(axis.CuadModulo());
      if (qlo > phi + reach || qhi < plo - reach) return true;
    }
    return false;
  };
  return !parted_by_edges_of(a, na, b, nb) && !parted_by_edges_of(b, nb, a, na);
}

}  // namespace cv
