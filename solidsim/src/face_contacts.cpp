// Contacts of shapes that need not be convex, gathered face by face: every
// face pair that meets gives its single contact, up to the pair buffer's 32.
#include <algorithm>
#include <cmath>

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
// nP, or with corner_normals the normal of the face a corner lies on: nP
// for q's corners, -nQ for p's. A corner pressed into a face is pushed out
// along that face's normal: a block tilted on one edge of its support,
// given its own leaning face's normal at its corners, was pushed sideways
// and held up by the other's tilt (two faces a few degrees apart are
// still a patch). A point lying behind by more than half the polygon's
// longest edge belongs to some other part of the body (a face of it that
// the polygon lies under). Written at most room points; returns how many.
int PatchContacts(const DVector* q, int nq, const DVector& nQ, const DVector* p, int np, const DVector& nP,
                  DVector* points, DVector* normals, double* depths, int room, bool corner_normals) {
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
    normals[n] = corner_normals ? -nQ : nP;
    depths[n++] = std::fmin(h, 0.0);
  }
  return n;
}

// How a gathered contact was found.
enum class Found : unsigned char {
  kPatch,     // a face lying on a face
  kFace,      // faces crossing, along one of the two faces' normals
  kEdgeEdge,  // faces crossing at their edges, along neither face's normal
};

// Contacts of polygon against polyhedron b, appended to g from held on
// (as many as fit), each with how it was found; corner_normals as for
// PatchContacts. Returns the new count.
int GatherFaceContacts(void* p0, poly3D* b, void* p2, DVector* polygon, int polygon_count, DVector polygon_normal,
                       DVector dA, DVector dB, Gathered& g, Found* found, int held, bool corner_normals) {
  static DVector face[kMaxFaceVertices];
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
                                  &g.normals[held], &g.depths[held], kRoom - held, corner_normals);
      if (k > 0) {
        std::fill_n(found + held, k, Found::kPatch);
        held += k;
        continue;
      }
    }
    if (!ConvexPolygonsOverlap(polygon, np, polygon_normal, face, static_cast<short>(nf), gf.wnormal, nullptr))
      continue;
    int n = 0;
    if (PolygonPairContact(p0, p2, face, nf, gf.wnormal, polygon, np, polygon_normal, dA, dB, &g.points[held],
                           &g.normals[held], &n, &g.depths[held])) {
      constexpr double kAlong = 1.0 - 1e-6;
      const DVector& normal = g.normals[held];
      const bool along_a_face = std::fabs(DotProduct(normal, gf.wnormal)) > kAlong ||
                                std::fabs(DotProduct(normal, polygon_normal)) > kAlong;
      found[held++] = along_a_face ? Found::kFace : Found::kEdgeEdge;
    }
  }
  return held;
}

// Drops the duplicates among the contacts from `first` on, as
// RemoveDuplicateContacts does, keeping each one's finding with it.
// Returns the new count.
int DropDuplicates(Gathered& g, Found* found, int first, int held) {
  int kept = first;
  for (int i = first; i < held; ++i) {
    bool duplicated = false;
    for (int j = i + 1; j < held && !duplicated; ++j) {
      if (cv::SamePoint(g.points[i], g.points[j])) {
        duplicated = true;
      } else if (cv::SamePoint(g.normals[i], g.normals[j])) {
        const DVector diff = g.points[i] - g.points[j];
        const DVector across = diff - g.normals[i] * DotProduct(diff, g.normals[i]);
        duplicated = across.CuadModulo() < cv::kTolerance;
      }
    }
    if (duplicated) continue;
    g.points[kept] = g.points[i];
    g.normals[kept] = g.normals[i];
    g.depths[kept] = g.depths[i];
    found[kept++] = found[i];
  }
  return kept;
}

// Two bodies whose faces lie on each other over a patch touch there along
// the patch's normal. Where the patch ends, at the rims of the two faces,
// the side faces of one body cross the face of the other, and the contact
// found there leans steeply off the patch's normal: along the two edges'
// cross product, or along the side face's normal, as deep as the one body
// reaches past the other's side. A block landing flat on a block of its own
// outline was thrown sideways by those rim contacts, and one lying across
// another's edge was pushed off it. A contact of crossing faces on the
// patch's plane, leaning by more than this cosine (some 25 degrees) off the
// patch's normal, is dropped: the patch's own corners hold the rim.
constexpr double kRimCosine = 0.9;

int DropRimEdges(Gathered& g, const Found* found, int held) {
  double deepest = 0.0;
  bool patched = false;
  for (int i = 0; i < held; ++i) {
    if (found[i] != Found::kPatch) continue;
    patched = true;
    deepest = std::fmin(deepest, g.depths[i]);
  }
  if (!patched) return held;
  // On the patch's plane: within its depth and a centimetre.
  const double band = 0.01 - deepest;
  int kept = 0;
  for (int i = 0; i < held; ++i) {
    bool rim = false;
    if (found[i] != Found::kPatch) {
      bool near_patch = false, leans_off_all = true;
      for (int j = 0; j < held; ++j) {
        if (found[j] != Found::kPatch) continue;
        if (DotProduct(g.normals[i], g.normals[j]) > kRimCosine) {
          leans_off_all = false;
          break;
        }
        near_patch = near_patch || std::fabs(DotProduct(g.points[i] - g.points[j], g.normals[j])) <= band;
      }
      rim = leans_off_all && near_patch;
    }
    if (rim) continue;
    g.points[kept] = g.points[i];
    g.normals[kept] = g.normals[i];
    g.depths[kept++] = g.depths[i];
  }
  return kept;
}

}  // namespace

bool FacePolyhedronContacts(void* p0, poly3D* b, void* p2, DVector* polygon, int polygon_count,
                            DVector polygon_normal, DVector dA, DVector dB, DVector* points, DVector* normals,
                            double* depths, unsigned* count) {
  static Gathered g;
  static Found found[kRoom];
  const int held = GatherFaceContacts(p0, b, p2, polygon, polygon_count, polygon_normal, dA, dB, g, found, 0, false);
  return g.CopyOut(held, points, normals, depths, count) != 0;
}

bool PolyhedraFaceContacts(void* p0, poly3D* a, void* p2, poly3D* b, DVector dA, DVector dB, DVector* points,
                           DVector* normals, double* depths, unsigned* count) {
  if (!a || !b) return false;
  static Gathered g;
  static Found found[kRoom];
  static DVector face[kMaxFaceVertices];
  int total = 0;
  for (int f = 0; f < b->nfaces && total < kRoom; ++f) {
    const poly_face& gf = b->faces[f];
    const int nf = cv::FacePolygon16(gf, b->wvertices, face);
    if (!PolygonPolyhedronOverlap(a, face, nf, gf.wnormal)) continue;
    // Each face's contacts without their duplicates, as they were when
    // every face's were gathered apart.
    total = DropDuplicates(g, found, total, GatherFaceContacts(p0, a, p2, face, nf, gf.wnormal, dA, dB, g, found, total, true));
  }
  total = DropRimEdges(g, found, total);
  return g.CopyOut(total, points, normals, depths, count) != 0;
}
