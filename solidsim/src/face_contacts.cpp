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

// Faces turned against each other by more than this cosine (within some
// 18 degrees of parallel) touch over a patch.
constexpr double kPatchCosine = 0.95;

// The patch where face q (normal nQ) and polygon p (normal nP, towards q's
// body) lie into each other, nearly parallel: q's corners behind p's plane
// over p, and p's corners behind q's plane over q, the latter taken onto
// q's face; each point's depth is how far it lies behind. The normal is
// nP. A point lying behind by more than half the polygon's longest edge
// belongs to some other part of the body (a face of it that the polygon
// lies under). Written at most room points; returns how many.
int PatchContacts(const DVector* q, int nq, const DVector& nQ, const DVector* p, int np, const DVector& nP,
                  DVector* points, DVector* normals, double* depths, int room) {
  double reach = 0.0;
  for (int k = 0; k < np; ++k) reach = std::fmax(reach, (p[(k + 1) % np] - p[k]).Modulo());
  reach *= 0.5;
  int n = 0;
  for (int k = 0; k < nq && n < room; ++k) {
    const double h = DotProduct(q[k] - p[0], nP);
    if (h > cv::kTolerance || h < -reach || !PointInConvexPolygon(q[k], p, np, nP, nullptr)) continue;
    points[n] = q[k];
    normals[n] = nP;
    depths[n++] = std::fmin(h, 0.0);
  }
  for (int k = 0; k < np && n < room; ++k) {
    const double h = DotProduct(p[k] - q[0], nQ);
    if (h > cv::kTolerance || h < -reach || !PointInConvexPolygon(p[k], q, nq, nQ, nullptr)) continue;
    points[n] = p[k] - nQ * h;
    normals[n] = nP;
    depths[n++] = std::fmin(h, 0.0);
  }
  return n;
}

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
    // A face lying on the polygon touches over a patch: one point alone
    // (or one per face pair) would let the two turn about it, and a body
    // rocked on its support and never came to rest. The patch is looked
    // for also where the two do not cross: a polygon may lie across two
    // faces, sunk wholly under one of them (a tile settling into a floor
    // made of triangles sank by the corner the other did not hold).
    if (DotProduct(polygon_normal, gf.wnormal) < -kPatchCosine) {
      const int k = PatchContacts(face, nf, gf.wnormal, polygon, np, polygon_normal, &g.points[held],
                                  &g.normals[held], &g.depths[held], kRoom - held);
      if (k > 0) {
        held += k;
        continue;
      }
    }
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
