// Contacts of shapes that need not be convex, gathered face by face: every
// face pair that meets gives its single contact, up to the pair buffer's 32.
#include <algorithm>

#include "solidsim/geometry_queries.h"
#include "solidsim/limits.h"
#include "solidsim/narrow_phase.h"
#include "solidsim/pending_contacts.h"

namespace {

constexpr int kRoom = cv::kMaxPairContacts;

// Scratch of one gathering.
struct Gathered {
  DVector points[kRoom];
  DVector normals[kRoom];
  double depths[kRoom];

  // Drops duplicates, then copies as many as the caller has room for.
  unsigned CopyOut(int held, DVector* points_out, DVector* normals_out, double* depths_out, unsigned* count) {
    const int kept = RemoveDuplicateContacts(points, normals, depths, held);
    const unsigned n = std::min(static_cast<unsigned>(kept), *count);
    std::copy(points, points + n, points_out);
    std::copy(normals, normals + n, normals_out);
    std::copy(depths, depths + n, depths_out);
    *count = n;
    return n;
  }
};

}  // namespace

bool FacePolyhedronContacts(void* p0, poly3D* b, void* p2, DVector* polygon, int polygon_count,
                            DVector polygon_normal, DVector dA, DVector dB, DVector* points, DVector* normals,
                            double* depths, unsigned* count) {
  static Gathered g;
  static DVector face[kMaxFaceVertices];
  int held = 0;
  const short np = static_cast<short>(std::min(polygon_count, kMaxFaceVertices));
  for (int f = 0; b && f < b->nfaces && held < kRoom; ++f) {
    const poly_face& gf = b->faces[f];
    if (DotProduct(polygon_normal, gf.wnormal) >= cv::kTolerance) continue;
    const int nf = cv::FacePolygon16(gf, b->wvertices, face);
    if (!ConvexPolygonsOverlap(polygon, np, polygon_normal, face, static_cast<short>(nf), gf.wnormal, nullptr))
      continue;
    int n = 0;
    if (PolygonPairContact(p0, p2, face, nf, gf.wnormal, polygon, np, polygon_normal, dA, dB, &g.points[held],
                           &g.normals[held], &n, &g.depths[held]))
      ++held;
  }
  return g.CopyOut(held, points, normals, depths, count) != 0;
}

bool PolyhedraFaceContacts(void* p0, poly3D* a, void* p2, poly3D* b, DVector dA, DVector dB, DVector* points,
                           DVector* normals, double* depths, unsigned* count) {
  if (!a || !b) return false;
  static Gathered g;
  static DVector face[kMaxFaceVertices];
  int total = 0;
  for (int f = 0; f < b->nfaces && total < kRoom; ++f) {
    const poly_face& gf = b->faces[f];
    const int nf = cv::FacePolygon16(gf, b->wvertices, face);
    if (!PolygonPolyhedronOverlap(a, face, nf, gf.wnormal)) continue;
    unsigned room = static_cast<unsigned>(kRoom - total);
    if (FacePolyhedronContacts(p0, a, p2, face, nf, gf.wnormal, dA, dB, &g.points[total], &g.normals[total],
                               &g.depths[total], &room))
      total += static_cast<int>(room);
  }
  return g.CopyOut(total, points, normals, depths, count) != 0;
}
