#include "solidsim/mass_properties.h"

#include <utility>

#include "solidsim/limits.h"
#include "solidsim/shape_util.h"

namespace {

// The radius factor is the single-precision constant widened, not 1/sqrt(3):
// stored world radii depend on the exact value.
constexpr double kRadiusFactor = static_cast<double>(0.577f);

}  // namespace

void TransformaPoly3D(poly3D* poly, DVector position, DMatrix3 orientation, DVector scale) {
  if (!poly) return;
  for (int i = 0; i < poly->nvertices; ++i) {
    poly->wvertices[i] = orientation * ScaledBy(poly->vertices[i], scale) + position;
  }
  // Normals transform with the inverse scale.
  for (int f = 0; f < poly->nfaces; ++f) {
    poly_face& face = poly->faces[f];
    const DVector n(face.normal.x / scale.x, face.normal.y / scale.y, face.normal.z / scale.z);
    face.wnormal = Normaliza(orientation * n);
  }
  poly->wcenter = orientation * ScaledBy(poly->center, scale) + position;
  poly->wradius = scale.Modulo() * poly->radius * kRadiusFactor;
}

double TriangleCubeIntegral(double a, double b, double c) {
  return a * a * a / 2.0 + a * a * (b + c) / 2.0 + a * (b * b + b * c + c * c) / 4.0 +
         (b * b * b + b * b * c + b * c * c + c * c * c) / 20.0;
}

double TriangleSquareLinearIntegral(double a, double b, double c, double d, double e, double f) {
  return a * a * d / 2.0 + a * a * (e + f) / 6.0 + a * (b + c) * d / 3.0 + a * b * e / 6.0 +
         (a * b * f + a * c * e) / 12.0 + a * c * f / 6.0 + (b * b + b * c + c * c) * d / 12.0 +
         (b * b * e + c * c * f) / 20.0 + (b * b * f + c * c * e) / 60.0 + b * c * (e + f) / 30.0;
}

DMatrix3 PolyhedronInertia(poly3D* poly, double mass, DVector c, DVector s) {
  DMatrix3 acc;
  acc.SetZero();
  if (!poly || poly->nvertices <= 0) return acc;

  // The volume by the divergence theorem along each axis: one number for a
  // surface that closes, three that disagree for one that does not.
  double volume = 0.0, volume_y = 0.0, volume_z = 0.0;
  for (int fi = 0; fi < poly->nfaces; ++fi) {
    const poly_face& face = poly->faces[fi];
    if (face.nvertices < 3) continue;
    const DVector q0 = ScaledBy(poly->vertices[face.vertex[0]] - c, s);
    for (int k = 1; k + 1 < face.nvertices; ++k) {
      DVector e1 = ScaledBy(poly->vertices[face.vertex[k]] - c, s) - q0;
      DVector e2 = ScaledBy(poly->vertices[face.vertex[k + 1]] - c, s) - q0;
      DVector n = CrossProduct(e1, e2);
      // Every fan triangle must face the way its face does, whatever the winding.
      if (DotProduct(n, face.normal) < cv::kTolerance) {
        std::swap(e1, e2);
        n = -n;
      }
      volume += (q0.x / 2.0 + (e1.x + e2.x) / 6.0) * n.x;
      volume_y += (q0.y / 2.0 + (e1.y + e2.y) / 6.0) * n.y;
      volume_z += (q0.z / 2.0 + (e1.z + e2.z) / 6.0) * n.z;
      const double tx = TriangleCubeIntegral(q0.x, e1.x, e2.x);
      const double ty = TriangleCubeIntegral(q0.y, e1.y, e2.y);
      const double tz = TriangleCubeIntegral(q0.z, e1.z, e2.z);
      acc(0, 0) += ty * n.y + tz * n.z;
      acc(1, 1) += tx * n.x + tz * n.z;
      acc(2, 2) += tx * n.x + ty * n.y;
      acc(0, 1) += TriangleSquareLinearIntegral(q0.x, e1.x, e2.x, q0.y, e1.y, e2.y) * n.x;
      acc(0, 2) += TriangleSquareLinearIntegral(q0.z, e1.z, e2.z, q0.x, e1.x, e2.x) * n.z;
      acc(1, 2) += TriangleSquareLinearIntegral(q0.y, e1.y, e2.y, q0.z, e1.z, e2.z) * n.y;
    }
  }
  for (unsigned i = 0; i < 3; ++i) acc(i, i) *= 1.0 / 3.0;
  acc(0, 1) *= -0.5;
  acc(0, 2) *= -0.5;
  acc(1, 2) *= -0.5;
  acc(1, 0) = acc(0, 1);
  acc(2, 0) = acc(0, 2);
  acc(2, 1) = acc(1, 2);

  // A surface that does not close (a ramp of a slope and its back, a bowl)
  // encloses nothing: its sums are no body's inertia. Taken as one, an open
  // ramp's tensor was near singular or not positive, and the body landing
  // on a floor gained speed under gravity for good, held in place by the
  // push-out alone, until it flew off.
  const double spread = std::fmax(std::fabs(volume - volume_y), std::fabs(volume - volume_z));
  const bool closes = spread <= 1e-6 * (std::fabs(volume) + std::fabs(volume_y) + std::fabs(volume_z));
  if (closes && volume >= cv::kTolerance) return acc * (mass / volume);

  // No enclosed volume: equal point masses at the vertices.
  const double m = mass / poly->nvertices;
  DMatrix3 sum;
  sum.SetZero();
  for (int i = 0; i < poly->nvertices; ++i) {
    const DMatrix3 k = SkewSymmetric(ScaledBy(poly->vertices[i] - c, s));
    sum += k * k;
  }
  return sum * (-m);
}

DVector ScaledVertexCentroid(poly3D* poly, double sx, double sy, double sz) {
  DVector sum;
  if (!poly || poly->nvertices <= 0) return sum;
  const DVector s(sx, sy, sz);
  for (int i = 0; i < poly->nvertices; ++i) sum += ScaledBy(poly->vertices[i], s);
  return sum / poly->nvertices;
}

DVector VertexBoundsCentre(poly3D* poly) {
  if (!poly || poly->nvertices <= 0) return DVector();
  DVector lo = poly->vertices[0];
  DVector hi = poly->vertices[0];
  for (int i = 1; i < poly->nvertices; ++i) {
    const DVector& v = poly->vertices[i];
    for (int a = 0; a < 3; ++a) {
      if (v[a] < lo[a]) lo[a] = v[a];
      if (v[a] > hi[a]) hi[a] = v[a];
    }
  }
  return (lo + hi) * 0.5;
}
