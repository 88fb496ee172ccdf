// How long two bodies can keep their velocities before they first touch.
#include <cmath>

#include "solidsim/geometry_queries.h"
#include "solidsim/limits.h"
#include "solidsim/mass_properties.h"
#include "solidsim/narrow_phase.h"
#include "solidsim/rigid_body.h"

namespace {

DVector Centroid(const DVector* p, int n) {
  DVector c(0, 0, 0);
  for (int i = 0; i < n; ++i) c += p[i];
  return n > 0 ? c / static_cast<double>(n) : c;
}

// Smallest squared distance from the corners of one face to the polygon of another.
double NearestCorner2(const DVector* from, int nfrom, DVector* to, int nto, DVector to_normal) {
  double best = cv::kLargestFloat;
  for (int i = 0; i < nfrom; ++i) {
    const double d = PointToPolygonDistance(from[i], to, nto, to_normal, nullptr, nullptr);
    if (d < best) best = d;
  }
  return best;
}

}  // namespace

// Every pair of overlapping faces, one of each body, that approach each
// other gives the time their nearest corners need to close the gap at the
// current relative speed; the earliest wins.
double rigid_body::EstimateNextCollindingPointWithBody(rigid_body* other, DVector& point) {
  double result = cv::kLargestFloat;
  poly3D* ma = GetMesh();
  poly3D* mb = other->GetMesh();
  const statusInfo& sa = status[1];
  const statusInfo& sb = other->status[1];
  if (ma) TransformaPoly3D(ma, sa.position, sa.orientation, scale);
  if (mb) TransformaPoly3D(mb, sb.position, sb.orientation, other->scale);
  if (!ma || !mb) return result;
  static DVector fa[kMaxFaceVertices], fb[kMaxFaceVertices];
  for (int i = 0; i < ma->nfaces; ++i) {
    const poly_face& a = ma->faces[i];
    const int na = cv::FacePolygon16(a, ma->wvertices, fa);
    const DVector ca = Centroid(fa, na);
    for (int j = 0; j < mb->nfaces; ++j) {
      const poly_face& b = mb->faces[j];
      const int nb = cv::FacePolygon16(b, mb->wvertices, fb);
      const DVector cb = Centroid(fb, nb);
      bool apart = false;
      if (!ClipPolygonByPolygon(fa, static_cast<short>(na), a.wnormal, fb, static_cast<short>(nb),
                                b.wnormal, &apart) &&
          !ClipPolygonByPolygon(fb, static_cast<short>(nb), b.wnormal, fa, static_cast<short>(na),
                                a.wnormal, &apart))
        continue;
      const DVector u = (sa.velocity + CrossProduct(sa.angular_velocity, ca - sa.position)) -
                        (sb.velocity + CrossProduct(sb.angular_velocity, cb - sb.position));
      // Only a face in front of the other's plane can run into it: a face
      // behind it is moving towards the plane from the body's inside.
      const double s = DotProduct(u, b.wnormal);
      if (s < -cv::kTolerance && DotProduct(ca - cb, b.wnormal) > -cv::kTolerance) {
        const double t = std::sqrt(NearestCorner2(fa, na, fb, nb, b.wnormal) / (s * s));
        if (t < result) {
          result = t;
          point = ca;
        }
      }
      const double s2 = DotProduct(-u, a.wnormal);
      if (s2 < -cv::kTolerance && DotProduct(cb - ca, a.wnormal) > -cv::kTolerance) {
        const double t = std::sqrt(NearestCorner2(fb, nb, fa, na, a.wnormal) / (s2 * s2));
        if (t < result) {
          result = t;
          point = cb;
        }
      }
    }
  }
  return result;
}
