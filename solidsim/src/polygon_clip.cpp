#include "solidsim/polygon_clip.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "solidsim/geometry_queries.h"
#include "solidsim/limits.h"

namespace {

constexpr double kEps = cv::kTolerance;
constexpr int kMaxPolygon = 16;
// Intermediate passes of the 2D clipper: far more than two 16-point convex
// polygons can produce.
constexpr int kClipBuffer = 1024;

bool Inside(const DVector& r, const DVector& s, const DVector& p) {
  return EdgeSide2D(r.x, r.y, s.x, s.y, p.x, p.y) >= -kEps;
}

bool Intersect(const DVector& a, const DVector& b, const DVector& r, const DVector& s, DVector& out) {
  double x = 0.0, y = 0.0;
  if (!IntersectLines2D(a.x, a.y, b.x, b.y, r.x, r.y, s.x, s.y, &x, &y)) return false;
  out = DVector(x, y, 0.0);
  return true;
}

// One Sutherland-Hodgman pass against the edge r -> s. Points equal to the
// last or the first point written are not repeated.
int ClipPass(const DVector* in, int n, const DVector& r, const DVector& s, DVector* out) {
  int count = 0;
  auto repeats = [&](const DVector& p) {
    return count > 0 && (cv::SamePoint(p, out[count - 1]) || cv::SamePoint(p, out[0]));
  };
  auto add = [&](const DVector& p) {
    if (count < kClipBuffer) out[count++] = p;
  };
  // Each point is tested once: it is the next edge's start.
  bool prev_in = n > 0 && Inside(r, s, in[n - 1]);
  for (int i = 0; i < n; ++i) {
    const DVector& prev = in[i > 0 ? i - 1 : n - 1];
    const DVector& cur = in[i];
    const bool cur_in = Inside(r, s, cur);
    DVector cut;
    if (prev_in && cur_in) {
      if (!repeats(cur)) add(cur);
    } else if (prev_in) {
      if (Intersect(prev, cur, r, s, cut) && !repeats(cut)) add(cut);
    } else if (cur_in) {
      if (Intersect(prev, cur, r, s, cut)) {
        add(cut);
        if (!cv::SamePoint(cur, cut)) add(cur);
      }
    }
    prev_in = cur_in;
  }
  return count;
}

// Drops every corner that lies on the line of its neighbours; when that
// lost the polygon's reach, the farthest dropped corner is put back. The
// line is taken from the last corner kept, not the previous input corner:
// otherwise both copies of a repeated corner would go and the polygon
// would lose a real corner.
int ReducePolygon(const DVector* in, int n, DVector* out) {
  int count = 1;
  out[0] = in[0];
  for (int w = 1; w < n; ++w) {
    if (!PointsCollinear(out[count - 1], in[w], in[(w + 1) % n])) out[count++] = in[w];
  }
  if (count < n) {
    double m1 = -cv::kLargestFloat, m2 = -cv::kLargestFloat;
    DVector f1;
    for (int w = 1; w < n; ++w) {
      const double d = (in[w] - out[0]).CuadModulo();
      if (d > m1) {
        m1 = d;
        f1 = in[w];
      }
    }
    for (int w = 1; w < count; ++w) m2 = std::max(m2, (out[w] - out[0]).CuadModulo());
    if (m1 - kEps > m2) {
      if (count == 2) {
        out[1] = f1;
      } else {
        out[count++] = f1;
      }
    }
  }
  return count;
}

// Reverses the polygon unless its first corner turns to the right
// (clockwise, interior on the right of every edge).
void MakeClockwise(DVector* p, int n) {
  if (n < 3) return;
  const DVector e = p[1] - p[0];
  const DVector right(e.y, -e.x, 0.0);
  if (DotProduct(p[2] - p[1], right) < kEps) std::reverse(p, p + n);
}

// The segment pq clipped by the clockwise polygon a.
int ClipSegment(const DVector* a, int na, DVector p, DVector q, DVector* out) {
  for (int k = 1; k <= na; ++k) {
    const DVector& r = a[k - 1];
    const DVector& s = a[k < na ? k : 0];
    const bool p_in = Inside(r, s, p);
    const bool q_in = Inside(r, s, q);
    if (!p_in && !q_in) return 0;
    // Ends outside this edge move onto it, along the segment.
    DVector np = p, nq = q;
    const bool parallel = (!p_in && !Intersect(r, s, p, q, np)) || (!q_in && !Intersect(r, s, p, q, nq));
    if (parallel) {
      if (k == 1) return 0;
      break;
    }
    p = np;
    q = nq;
    if (cv::SamePoint(p, q)) {
      out[0] = p;
      return 1;
    }
  }
  out[0] = p;
  out[1] = q;
  return 2;
}

// The polygon's mean corner and its largest squared distance from it.
DVector MeanCorner(const DVector* p, int n, double* reach) {
  DVector mean;
  for (int i = 0; i < n; ++i) mean += p[i];
  mean = mean / static_cast<double>(n);
  *reach = 0.0;
  for (int i = 0; i < n; ++i) *reach = std::max(*reach, (p[i] - mean).CuadModulo());
  return mean;
}

// Where the line along n through the smaller polygon's mean corner meets
// the plane of face a (a's first corner where the line runs along it).
DVector FrameOrigin(const DVector* a, int na, const DVector* b, int nb, const DVector& n) {
  double reach_a = 0.0, reach_b = 0.0;
  const DVector mean_a = MeanCorner(a, na, &reach_a);
  const DVector mean_b = MeanCorner(b, nb, &reach_b);
  const DVector at = reach_b < reach_a ? mean_b : mean_a;
  // The face's normal from all its corners (Newell's sums, about its mean
  // corner: far from the origin the corners' own products would round).
  DVector normal;
  for (int i = 0; i < na; ++i) {
    const DVector p = a[i] - mean_a, q = a[(i + 1) % na] - mean_a;
    normal += DVector((p.y - q.y) * (p.z + q.z), (p.z - q.z) * (p.x + q.x), (p.x - q.x) * (p.y + q.y));
  }
  const double along = DotProduct(normal, n);
  if (!(std::fabs(along) > 0.5 * normal.Modulo())) return a[0];
  return at - n * (DotProduct(at - mean_a, normal) / along);
}

}  // namespace

bool IntersectLines2D(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                      double dy, double* ox, double* oy) {
  const double ux = bx - ax, uy = by - ay;
  const double wx = dx - cx, wy = dy - cy;
  const double den = wy * ux - wx * uy;
  if (std::fabs(den) <= kEps) return false;
  const double t = (wx * (ay - cy) - wy * (ax - cx)) / den;
  if (ox) *ox = ax + t * ux;
  if (oy) *oy = ay + t * uy;
  return true;
}

int ClipConvexPolygon2D(const DVector* p, int np, const DVector* k, int nk, DVector* out) {
  if (!p || !k || !out || np <= 0 || nk <= 0) return 0;
  static DVector buffers[2][kClipBuffer];
  const int passes = nk == 2 ? 1 : nk;
  // Alternate between two buffers so that the last pass lands in buffer 0.
  int target = (passes % 2 == 1) ? 0 : 1;
  const DVector* in = p;
  int count = std::min(np, kClipBuffer);
  for (int e = 0; e < passes && count > 0; ++e) {
    const DVector& r = nk == 2 ? k[0] : k[(e + nk - 1) % nk];
    const DVector& s = nk == 2 ? k[1] : k[e % nk];
    count = ClipPass(in, count, r, s, buffers[target]);
    in = buffers[target];
    target ^= 1;
  }
  if (count > 0) {
    std::copy(in, in + count, out);
    return count;
  }
  // Nothing survived: the subject is either outside or degenerate inside.
  for (int e = 0; e < nk; ++e) {
    const DVector& r = k[(e + nk - 1) % nk];
    const DVector& s = k[e];
    if (EdgeSide2D(r.x, r.y, s.x, s.y, p[0].x, p[0].y) > 0.0) return 0;
  }
  std::copy(p, p + np, out);
  return np;
}

int ClipFacePolygons(const DVector* a, int na, DVector n, const DVector* b, int nb, DVector* out) {
  if (!a || !b || !out || nb <= 0) return 0;
  if (na < 3) {
    if (nb >= 2) return 0;
    out[0] = b[0];
    return 1;
  }
  na = std::min(na, kMaxPolygon);
  nb = std::min(nb, kMaxPolygon);

  DVector ra[kMaxPolygon + 1];
  DVector rb[kMaxPolygon + 1];
  const int nra = ReducePolygon(a, na, ra);
  int nrb = nb;
  if (nb >= 3) {
    nrb = ReducePolygon(b, nb, rb);
  } else {
    std::copy(b, b + nb, rb);
  }

  // Plane frame of the face: axes square to n, its origin on the face's
  // plane beside the smaller polygon. The points come back into the face's
  // plane as far as that plane lies square to n; a face leaning off n (a
  // floor met by a body's tilted face) leaves them off its plane by the lean
  // times their distance from the origin. Taken at the face's first corner,
  // metres from a small body's patch, that put the patch centimetres off
  // the face.
  DVector o = FrameOrigin(a, na, b, nb, n);
  DVector u = a[1] - a[0];
  u = u - n * DotProduct(u, n);
  DVector v;
  if (u.CuadModulo() > 0.0) {
    u = Normaliza(u);
    v = Normaliza(CrossProduct(u, n));
  } else {
    // A first edge along n (or none) gives no frame square to it.
    o = a[0];
    u = Normaliza(a[1] - a[0]);
    v = CrossProduct(u, n);
  }
  auto to_plane = [&](DVector& q) {
    const DVector d = q - o;
    q = DVector(DotProduct(u, d), DotProduct(v, d), 0.0);
  };
  for (int i = 0; i < nra; ++i) to_plane(ra[i]);
  for (int i = 0; i < nrb; ++i) to_plane(rb[i]);

  static DVector clipped[kClipBuffer];
  int count = 0;
  if (nrb == 1) {
    // A single corner touches the face only within its outline: one out
    // past the face's edge (a board's far corner hanging beside a table,
    // below its top) touches nothing there. A corner given alone is handed
    // back as given, off the face's plane or not.
    MakeClockwise(ra, nra);
    bool within = true;
    for (int k = 0; nra >= 3 && k < nra && within; ++k) within = Inside(ra[k], ra[(k + 1) % nra], rb[0]);
    if (!within) return 0;
    if (nb == 1) {
      out[0] = b[0];
      return 1;
    }
    clipped[count++] = rb[0];
  } else if (nrb == 2) {
    MakeClockwise(ra, nra);
    count = ClipSegment(ra, nra, rb[0], rb[1], clipped);
  } else {
    MakeClockwise(rb, nrb);
    if (nra >= 3) {
      const DVector cb = CrossProduct(rb[2] - rb[1], rb[1] - rb[0]);
      const DVector ca = CrossProduct(ra[2] - ra[1], ra[1] - ra[0]);
      if (DotProduct(ca, cb) > kEps) std::reverse(ra, ra + nra);
    }
    count = ClipConvexPolygon2D(ra, nra, rb, nrb, clipped);
  }

  count = std::min(count, kMaxClipPoints);
  for (int i = 0; i < count; ++i) out[i] = o + u * clipped[i].x + v * clipped[i].y;
  return count;
}
