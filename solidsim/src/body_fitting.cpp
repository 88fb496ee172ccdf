#include "solidsim/body_fitting.h"

#include <cfloat>
#include <cmath>
#include <numbers>
#include <vector>

#include "solidsim/limits.h"
#include "solidsim/mass_properties.h"
#include "solidsim/orientation.h"
#include "solidsim/shape_util.h"

namespace {

constexpr double kEps = cv::kTolerance;

// (1/n) sum of d d^T over the vertices, d = displace(v - c).
template <class Displace>
DMatrix3 Covariance(const poly3D* poly, const DVector& c, Displace displace) {
  DMatrix3 sum;
  sum.SetZero();
  for (int i = 0; i < poly->nvertices; ++i) {
    const DVector d = displace(poly->vertices[i] - c);
    for (unsigned r = 0; r < 3; ++r) {
      for (unsigned k = 0; k < 3; ++k) sum(r, k) += d[r] * d[k];
    }
  }
  const double inv_n = 1.0 / static_cast<double>(poly->nvertices);
  return sum * inv_n;
}

// The face normal most nearly perpendicular to m among faces 1 onwards
// (the first exactly perpendicular one wins).
DVector PerpendicularFaceNormal(const poly3D* poly, const DVector& m) {
  DVector e;
  double best = cv::kLargestFloat;
  for (int f = 1; f < poly->nfaces; ++f) {
    const DVector& n = poly->faces[f].normal;
    const double w = std::fabs(DotProduct(m, n));
    if (w < kEps) return n;
    if (w < best) {
      best = w;
      e = n;
    }
  }
  return e;
}

// The area of the box across the unit vector h whose sides run along e
// (made square to h) and h x e: the product of the vertices' spans.
double AreaAcross(const poly3D* poly, const DVector& h, const DVector& e) {
  const DVector u = Normaliza(e - h * DotProduct(e, h));
  const DVector w = CrossProduct(h, u);
  double lo_u = cv::kLargestFloat, hi_u = -cv::kLargestFloat, lo_w = cv::kLargestFloat, hi_w = -cv::kLargestFloat;
  for (int i = 0; i < poly->nvertices; ++i) {
    const double a = DotProduct(poly->vertices[i], u), b = DotProduct(poly->vertices[i], w);
    lo_u = std::fmin(lo_u, a);
    hi_u = std::fmax(hi_u, a);
    lo_w = std::fmin(lo_w, b);
    hi_w = std::fmax(hi_w, b);
  }
  return (hi_u - lo_u) * (hi_w - lo_w);
}

// A direction perpendicular to h taken from the mesh itself: a face normal
// or the in-plane direction across an edge. Of those square to h within
// `slack` (the data's own precision), the one whose box across h is the
// smallest: a flat square's diagonal edge, or a turned prism's cap
// diagonal, would turn the box by 45 degrees and double its area. Face
// normals are tried before edges, and of two boxes as small the first is
// kept. With none square to h, the edge direction most nearly so.
DVector SteeringDirection(const poly3D* poly, const DVector& h, double slack) {
  constexpr int kMostTried = 32;
  DVector tried[kMostTried];
  int ntried = 0;
  DVector best;
  double best_area = cv::kLargestFloat;
  auto consider = [&](const DVector& e) {
    if (!(std::fabs(DotProduct(e, h)) < slack) || ntried >= kMostTried) return;
    // The same direction (either way along it) is measured once.
    for (int k = 0; k < ntried; ++k) {
      if (std::fabs(DotProduct(tried[k], e)) > 1.0 - 1e-9) return;
    }
    tried[ntried++] = e;
    const double area = AreaAcross(poly, h, e);
    if (area < best_area * (1.0 - 1e-9)) {
      best_area = area;
      best = e;
    }
  };
  for (int f = 0; f < poly->nfaces; ++f) consider(poly->faces[f].normal);
  const bool any_face = ntried > 0;
  double nearest = cv::kLargestFloat;
  DVector fallback;
  for (int f = 0; f < poly->nfaces; ++f) {
    const poly_face& face = poly->faces[f];
    const int k = face.nvertices;
    for (int j = 0; j < k; ++j) {
      const DVector edge = poly->vertices[face.vertex[(j + 1) % k]] - poly->vertices[face.vertex[j]];
      const DVector across = Normaliza(CrossProduct(edge, face.normal));
      const double w = std::fabs(DotProduct(across, h));
      if (w < nearest) {
        nearest = w;
        fallback = across;
      }
      // A face normal square to h already follows the mesh: edges are tried
      // only where none is (a flat mesh, whose normals all lie along h).
      if (!any_face) consider(across);
    }
  }
  if (ntried == 0) return fallback;
  // One square to h only within the slack is made square to it: the
  // stretch along it must leave h where it is.
  if (std::fabs(DotProduct(best, h)) >= kEps) best = Normaliza(best - h * DotProduct(best, h));
  return best;
}

// Any unit vector perpendicular to the unit vector m.
DVector AnyPerpendicular(const DVector& m) {
  const DVector helper = std::fabs(m.x) < 0.9 ? DVector(1, 0, 0) : DVector(0, 1, 0);
  return Normaliza(CrossProduct(m, helper));
}

}  // namespace

void FitBoundingSphere(poly3D* poly, DVector& centre, double& radius) {
  centre = VertexBoundsCentre(poly);
  double r2 = 0.0;
  for (int i = 0; poly && i < poly->nvertices; ++i) {
    const double d2 = (poly->vertices[i] - centre).CuadModulo();
    if (d2 > r2) r2 = d2;
  }
  radius = std::sqrt(r2);
}

void FitPrincipalBox(poly3D* poly, poseInfo& pose) {
  if (!poly || poly->nvertices <= 0) return;
  const DVector c = VertexBoundsCentre(poly);
  DMatrix3 axes = Covariance(poly, c, [](const DVector& d) { return d; });
  double l[3];
  SymmetricEigen3(axes, l);

  // Equal variances leave the axes free: steer them by the mesh itself.
  // Variances count as equal within the tolerance, relative or absolute,
  // and within what the vertices' own precision spreads them by: a model
  // written with six significant digits rounds each coordinate by up to
  // 5e-6 of its size, which moves a variance by up to some 1e-5 of the
  // cloud's reach times the coordinates' size (above the tolerance for a
  // turned cube).
  double reach = 0.0, size = 0.0;
  for (int i = 0; i < poly->nvertices; ++i) {
    reach = std::fmax(reach, (poly->vertices[i] - c).Modulo());
    size = std::fmax(size, poly->vertices[i].Modulo());
  }
  const double spread = 1e-4 * reach * size;
  auto equal = [spread](double lo, double hi) {
    const double d = std::fabs(hi - lo);
    return d < kEps || (lo > 0.0 && d < kEps * lo) || d < spread;
  };
  bool all_equal = false;
  int distinct = -1;  // the one axis that is unique when two variances agree
  if (equal(l[0], l[1])) {
    all_equal = equal(l[0], l[2]);
    if (!all_equal) distinct = 2;
  } else if (equal(l[1], l[2])) {
    distinct = 0;
  }
  // A face normal square to an axis within the vertices' precision.
  // (Some 0.6 degrees at most: a face further from square is no steer.)
  const double slack = std::fmax(kEps, std::fmin(0.01, reach > 0.0 ? 10.0 * spread / (reach * reach) : 0.0));
  // The axes steered by the mesh: along one face normal and, less, the face
  // normal most nearly perpendicular to it (all three variances alike), or
  // along the direction across the one distinct axis that boxes the mesh
  // tightest.
  const DMatrix3 principal = axes;
  auto steered = [&](bool all, int unique, double within) {
    DMatrix3 a = principal;
    double spread_out[3];
    if (all) {
      const DVector m = poly->nfaces > 0 ? poly->faces[0].normal : DVector();
      const DVector e = PerpendicularFaceNormal(poly, m);
      a = Covariance(poly, c, [&](const DVector& d) {
        return d + m * (10.0 * DotProduct(d, m)) + e * (5.0 * DotProduct(d, e));
      });
    } else {
      const DVector e = SteeringDirection(poly, GetMatrixColumn(principal, unique), within);
      a = Covariance(poly, c, [&](const DVector& d) { return d + e * (10.0 * DotProduct(d, e)); });
    }
    SymmetricEigen3(a, spread_out);
    return a;
  };
  const auto half_sizes = [poly, &c](const DMatrix3& a) {
    DVector half;
    for (int k = 0; k < 3; ++k) {
      const DVector axis = GetMatrixColumn(a, k);
      for (int i = 0; i < poly->nvertices; ++i) half[k] = std::fmax(half[k], std::fabs(DotProduct(poly->vertices[i] - c, axis)));
    }
    return half;
  };
  if (all_equal || distinct >= 0) axes = steered(all_equal, distinct, slack);
  // Variances a few per cent apart may be alike but for a coarser file's
  // rounding (a turned cube written with four digits): the covariance's
  // axes then follow the rounding, and the box across them is up to a third
  // too large. The mesh's own steer, a face square to an axis within 0.6
  // degrees, is taken where it boxes the mesh tighter (by the box's surface,
  // which a flat mesh's box has too).
  auto close = [&equal](double lo, double hi) { return equal(lo, hi) || std::fabs(hi - lo) < 0.05 * std::fabs(hi); };
  const bool low_pair = close(l[0], l[1]), high_pair = close(l[1], l[2]);
  if (low_pair || high_pair) {
    const DMatrix3 steer = steered(low_pair && high_pair, low_pair ? 2 : 0, 0.01);
    auto surface = [](const DVector& h) { return h.x * h.y + h.y * h.z + h.z * h.x; };
    if (surface(half_sizes(steer)) < surface(half_sizes(axes)) * (1.0 - 1e-9)) axes = steer;
  }

  const DVector half = half_sizes(axes);
  pose.orientation = axes;
  pose.position = c;
  pose.size = half;
}

void FitCylinder(poly3D* poly, poseInfo& pose) {
  if (!poly || poly->nvertices < 3) return;
  const int n = poly->nvertices;
  std::vector<DVector> projected(n);
  double best_volume = DBL_MAX;
  DVector axis, cross, centre;
  double diameter = 0.0, height = 0.0;

  for (int f = 0; f < poly->nfaces; ++f) {
    const poly_face& face = poly->faces[f];
    if (face.nvertices < 1) continue;
    const DVector p0 = poly->vertices[face.vertex[0]];
    const DVector m = face.normal;
    double lo = 0.0, hi = 0.0;
    DVector mean;
    for (int i = 0; i < n; ++i) {
      const DVector& v = poly->vertices[i];
      const double t = -DotProduct(v - p0, m);
      projected[i] = v + m * t;
      if (t < lo) lo = t;
      if (t > hi) hi = t;
      mean += projected[i];
    }
    mean = mean / n;
    double r2 = -cv::kLargestFloat;
    for (int i = 0; i < n; ++i) {
      const double d2 = (projected[i] - mean).CuadModulo();
      if (d2 > r2) r2 = d2;
    }
    const double h = hi - lo;
    const double volume = std::numbers::pi * r2 * h;
    if (volume < best_volume) {
      best_volume = volume;
      axis = m;
      // The cylinder is symmetric about its axis: any unit direction across
      // it serves, taken from the face plane when two projections differ.
      cross = Normaliza(projected[n - 2] - projected[0]);
      if (cross.CuadModulo() == 0.0) cross = AnyPerpendicular(m);
      diameter = 2.0 * std::sqrt(r2);
      height = h;
      centre = mean - m * ((lo + hi) / 2.0);
    }
  }
  if (best_volume == DBL_MAX) return;

  cross.Adjust(kEps);
  axis.Adjust(kEps);
  DVector first = CrossProduct(cross, axis);
  first.Adjust(kEps);
  DMatrix3 o;
  SetMatrixColumn(o, 0, first.x, first.y, first.z);
  SetMatrixColumn(o, 1, cross.x, cross.y, cross.z);
  SetMatrixColumn(o, 2, axis.x, axis.y, axis.z);
  pose.orientation = o;
  pose.size = DVector(diameter / 2.0, diameter / 2.0, height / 2.0);
  pose.position = centre;
}
