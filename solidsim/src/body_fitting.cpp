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

// A direction perpendicular to h taken from the mesh itself: a face normal
// when one qualifies, else the in-plane direction across the edge that runs
// most nearly along h.
DVector SteeringDirection(const poly3D* poly, const DVector& h) {
  bool none_qualifies = poly->nfaces > 0;
  for (int f = 0; f < poly->nfaces; ++f) {
    const double w = std::fabs(DotProduct(poly->faces[f].normal, h));
    if (w < kEps) return poly->faces[f].normal;
    none_qualifies = w > kEps;
  }
  DVector e;
  if (!none_qualifies) return e;
  double best = cv::kLargestFloat;
  for (int f = 0; f < poly->nfaces; ++f) {
    const poly_face& face = poly->faces[f];
    const int k = face.nvertices;
    for (int j = 0; j < k; ++j) {
      const DVector edge = poly->vertices[face.vertex[(j + 1) % k]] - poly->vertices[face.vertex[j]];
      const DVector across = Normaliza(CrossProduct(edge, face.normal));
      const double w = std::fabs(DotProduct(across, h));
      if (w < kEps) return across;
      if (w < best) {
        e = across;
        best = w;
      }
    }
  }
  return e;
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
  const double d01 = std::fabs(l[0] - l[1]);
  bool all_equal = false;
  int distinct = -1;  // the one axis that is unique when two variances agree
  if (d01 < kEps || d01 / l[0] < kEps) {
    all_equal = std::fabs(l[0] - l[2]) / l[0] < kEps;
    if (!all_equal) distinct = 2;
  } else if (std::fabs(l[1] - l[2]) / l[1] < kEps) {
    distinct = 0;
  }
  if (all_equal) {
    // Stretch the cloud along one face normal and, less, along the face
    // normal most nearly perpendicular to it.
    const DVector m = poly->nfaces > 0 ? poly->faces[0].normal : DVector();
    const DVector e = PerpendicularFaceNormal(poly, m);
    axes = Covariance(poly, c, [&](const DVector& d) {
      return d + m * (10.0 * DotProduct(d, m)) + e * (5.0 * DotProduct(d, e));
    });
    SymmetricEigen3(axes, l);
  } else if (distinct >= 0) {
    const DVector e = SteeringDirection(poly, GetMatrixColumn(axes, distinct));
    axes = Covariance(poly, c, [&](const DVector& d) { return d + e * (10.0 * DotProduct(d, e)); });
    SymmetricEigen3(axes, l);
  }

  DVector half;
  for (int k = 0; k < 3; ++k) {
    const DVector a = GetMatrixColumn(axes, k);
    for (int i = 0; i < poly->nvertices; ++i) {
      const double x = std::fabs(DotProduct(poly->vertices[i] - c, a));
      if (x > half[k]) half[k] = x;
    }
  }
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
