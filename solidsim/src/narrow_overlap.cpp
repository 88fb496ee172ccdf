// Overlap tests of spheres, cylinders, polygons and convex polyhedra, the
// turning of a cylinder's box towards a polyhedron, and sphere contacts
// with polyhedra and piece sets.
#include <algorithm>
#include <cmath>

#include "solidsim/box_overlap.h"
#include "solidsim/contact_wrappers.h"
#include "solidsim/geometry_queries.h"
#include "solidsim/limits.h"
#include "solidsim/narrow_phase.h"
#include "solidsim/shape_util.h"
#include "solidsim/sphere_contacts.h"

namespace {

constexpr double kEps = cv::kTolerance;
constexpr double kFar = cv::kLargestFloat;

template <class Poly>
double FaceHeight(const Poly& m, int f, const DVector& p) {
  // Signed height of p over the face's plane, positive on the side its world normal points to. Any
  // corner would do as the plane's point; the first is used. The world vertices and normals must
  // be up to date.
  return DotProduct(p - m.wvertices[m.faces[f].vertex[0]], m.faces[f].wnormal);
}

// Some face plane has the whole sphere outside it.
bool SphereOutsideSomeFace(const poly3D& m, const DVector& c, double r) {
  // A sphere that just touches a plane from outside already counts as outside: with r = 1, a
  // centre at height 1 is rejected.
  for (int f = 0; f < m.nfaces; ++f)
    if (FaceHeight(m, f, c) >= r - kEps) return true;
  return false;
}

// Every vertex of `m` outside the plane of face f of `ref`, by direction.
bool AllOutsideFace(const poly3D& ref, int f, const poly3D& m) {
  // Sides are judged by direction from q, so the tolerance acts as an angle rather than a length.
  // A vertex on the plane is not outside, and one such vertex is enough to refuse the separation.
  const DVector& q = ref.wvertices[ref.faces[f].vertex[0]];
  const DVector& n = ref.faces[f].wnormal;
  for (int i = 0; i < m.nvertices; ++i)
    if (cv::DirectionAlong(m.wvertices[i] - q, n) < kEps) return false;
  return true;
}

// Only ref's planes are tried, so a caller has to ask in both orders. A false result does not
// prove overlap, since two solids can also be separated by a plane that belongs to no face.
bool SomeFaceSeparates(const poly3D& ref, const poly3D& m) {
  for (int f = 0; f < ref.nfaces; ++f)
    if (AllOutsideFace(ref, f, m)) return true;
  return false;
}

}  // namespace

bool SpherePolyhedronOverlap(DVector c, double r, poly3D* m) {
  if (!m || SphereOutsideSomeFace(*m, c, r)) return false;
  // Stays true only while no face plane has the centre above it, which is the case of a centre
  // inside the polyhedron.
  bool result = true;
  for (int f = 0; f < m->nfaces; ++f) {
    if (FaceHeight(*m, f, c) < kEps) continue;
    result = false;
    int e = -1;
    // The early rejection has already bounded the centre's height over this plane below r, so a
    // centre that projects into the face means contact.
    if (PointInFace(c, &m->faces[f], m->wvertices, &e)) return true;
    const poly_face& face = m->faces[f];
    // The edge index stays -1 when none was reported; edge 0 is then measured instead of indexing
    // before the array.
    e = std::max(e, 0);
    const DVector& a = m->wvertices[face.vertex[e]];
    const DVector& b = m->wvertices[face.vertex[(e + 1) % face.nvertices]];
    if (PointSegmentDistance2(c, a, b, nullptr) <= r * r) return true;
  }
  return result;
}

// The answer comes from the faces alone; unlike SpherePolyhedronOverlap, there is no case for a
// centre enclosed by them.
bool SphereMeshFacesOverlap(DVector c, double r, poly3D* m) {
  if (!m) return false;
  DVector polygon[kMaxFaceVertices];
  for (int f = 0; f < m->nfaces; ++f) {
    const int n = cv::FacePolygon16(m->faces[f], m->wvertices, polygon);
    if (SphereTouchesPolygon(c, r, polygon, n, m->faces[f].wnormal)) return true;
  }
  return false;
}

bool SphereSetOverlap(DVector c, double r, poly3D_set* s) {
  if (!s) return false;
  for (int i = 0; i < s->npolys; ++i) {
    const poly3D& piece = s->polys[i];
    // The quick rejection by face planes is used only for pieces not marked reversed; a reversed
    // piece goes straight to its face tests.
    if (!piece.reversed && SphereOutsideSomeFace(piece, c, r)) continue;
    for (int f = 0; f < piece.nfaces; ++f)
      if (SphereTouchesFace(c, r, &piece.faces[f], piece.wvertices)) return true;
  }
  return false;
}

// Replaces each cylinder by its box, turned about the direction in which the two come closest, and
// lets the box test decide. size.z is the half length along the axis, the third column of the
// orientation. Both poses are turned in place, except when the first distance test returns early.
bool CylindersOverlap(poseInfo* A, double rA, poseInfo* B, double rB) {
  const DVector a = GetMatrixColumn(A->orientation, 2);
  const DVector b = GetMatrixColumn(B->orientation, 2);
  const DVector pa = A->position, pb = B->position;
  const double ha = A->size.z, hb = B->size.z;
  const double lines = LinesSquaredDistance(pa, a, pb, b);
  // The infinite axis lines are never farther apart than the cylinders' own axes, so this
  // rejection is exact. Distances are squared: radii 1 and 2 are apart once lines exceeds 9.
  if (lines > (rA + rB) * (rA + rB)) return false;
  DVector t;
  SegmentsSquaredDistance(pb + b * hb, pb - b * hb, pa + a * ha, pa - a * ha, &t);

  const bool b_thicker = rA <= rB;
  const poseInfo& thick = b_thicker ? *B : *A;
  const poseInfo& thin = b_thicker ? *A : *B;
  const double R = b_thicker ? rB : rA;
  const DVector kT = GetMatrixColumn(thick.orientation, 2);
  const DVector kS = GetMatrixColumn(thin.orientation, 2);
  const DVector pT = thick.position;
  const double hT = thick.size.z;
  const DVector s0 = thin.position + kS * thin.size.z;
  const DVector s1 = thin.position - kS * thin.size.z;
  // True when an end of the thin axis lies between the thick one's cap planes. With hT = 2, ends
  // at heights 5 and 1.5 qualify, while 5 and -5 do not. The direction t found above is then kept.
  const bool end_in = std::fabs(DotProduct(s0 - pT, kT)) < hT || std::fabs(DotProduct(s1 - pT, kT)) < hT;
  const double widest2 = std::max(rA * rA, rB * rB);
  if (!end_in && widest2 < lines) {
    // The thin cylinder passes beyond the thick one's rim: aim at the rim
    // of the nearer cap.
    const DVector o = Normaliza(CrossProduct(kT, t));
    // Since o is perpendicular to the thick axis, m is the radial direction, flipped if needed to
    // point to the thin cylinder's side.
    DVector m = CrossProduct(o, kT);
    if (DotProduct(m, thin.position - pT) < 0) m = -m;
    const DVector top = pT + kT * hT, bottom = pT - kT * hT;
    const DVector cap =
        PointSegmentDistance2(bottom, s0, s1, nullptr) < PointSegmentDistance2(top, s0, s1, nullptr) ? bottom : top;
    // The rim is stood in for by its tangent at m * R, a segment reaching R to either side, and t
    // becomes the direction between it and the thin axis.
    SegmentsSquaredDistance(cap + m * R - o * R, cap + m * R + o * R, s0, s1, &t);
  } else if (!end_in) {
    // The common perpendicular of the axes is the direction to face. It vanishes for parallel
    // axes, where the part of the centre offset across the axis is used: axis (0,0,1) and offset
    // (3,0,4) give (1,0,0).
    t = CrossProduct(a, b);
    if (t.CuadModulo() < kEps) {
      const DVector d = pb - pa;
      t = Normaliza(d - a * (DotProduct(d, a) / a.CuadModulo()));
    }
  }
  cv::TurnBoxTowards(*A, t);
  cv::TurnBoxTowards(*B, t);
  return BoxesOverlap(A, B);
}

// Turns the box of P to face the nearest part of m and returns the squared distance from the
// cylinder's axis segment to it. The radius plays no part. Without a mesh or faces the pose is
// left alone and kFar comes back.
double AlignCylinderToPolyhedron(poseInfo* P, poly3D* m) {
  if (!m) return kFar;
  const DVector a = GetMatrixColumn(P->orientation, 2);
  const DVector top = P->position + a * P->size.z;
  const DVector bottom = P->position - a * P->size.z;
  double best_through = kFar, best_other = kFar;
  int through_face = -1, other_face = -1;
  DVector polygon[kMaxFaceVertices];
  for (int f = 0; f < m->nfaces; ++f) {
    const int n = cv::FacePolygon16(m->faces[f], m->wvertices, polygon);
    bool through = false;
    const double d = SegmentPolygonDistance2(top, bottom, polygon, n, m->faces[f].wnormal, &through);
    // Faces the axis passes through are ranked apart from the others, because they give the
    // turning direction differently: by their normal instead of by an edge. Strict comparison
    // keeps the first of equal faces.
    if (through && d < best_through) {
      best_through = d;
      through_face = f;
    } else if (!through && d < best_other) {
      best_other = d;
      other_face = f;
    }
  }
  DVector direction;
  double result = kFar;
  // A tie goes to the crossed face. With squared distances 0.04 crossed and 0.01 not crossed, the
  // uncrossed face wins.
  if (through_face >= 0 && !(best_other < best_through)) {
    direction = m->faces[through_face].wnormal;
    result = best_through;
  } else if (other_face >= 0) {
    const int n = cv::FacePolygon16(m->faces[other_face], m->wvertices, polygon);
    // The nearest uncrossed face is searched again edge by edge, as the first pass kept its
    // distance but no direction.
    for (int k = 0; k < n; ++k) {
      DVector dir;
      const double d = SegmentsSquaredDistance(top, bottom, polygon[k], polygon[(k + 1) % n], &dir);
      if (d < result) {
        result = d;
        direction = dir;
      }
    }
  } else {
    return result;  // no face: nothing to turn towards
  }
  cv::TurnBoxTowards(*P, direction);
  return result;
}

double AlignCylinderToSet(poseInfo* P, poly3D_set* s) {
  double best = kFar;
  if (!s) return best;
  for (int i = 0; i < s->npolys; ++i) {
    // Each piece is tried on a copy, so a piece that is no nearer leaves P as it was. Distances 4,
    // 9, 1 turn P for the first piece and then for the third, whose try starts from the pose
    // already turned.
    poseInfo w = *P;
    const double x = AlignCylinderToPolyhedron(&w, &s->polys[i]);
    if (x < best) {
      best = x;
      *P = w;
    }
  }
  return best;
}

bool PolyhedronPairOverlap(poly3D* A, poly3D* B) {
  if (!A || !B) return false;
  // The plane tests come first because they can spare the pairwise face tests below, 36 of them
  // for two six-faced solids.
  if (SomeFaceSeparates(*B, *A) || SomeFaceSeparates(*A, *B)) return false;
  DVector fp[kMaxFaceVertices], gp[kMaxFaceVertices];
  for (int f = 0; f < B->nfaces; ++f) {
    const int nf = cv::FacePolygon16(B->faces[f], B->wvertices, fp);
    for (int g = 0; g < A->nfaces; ++g) {
      const int ng = cv::FacePolygon16(A->faces[g], A->wvertices, gp);
      if (ConvexPolygonsOverlap(fp, static_cast<short>(nf), B->faces[f].wnormal, gp, static_cast<short>(ng),
                                A->faces[g].wnormal, nullptr))
        return true;
    }
  }
  return false;
}

bool PolygonPolyhedronOverlap(poly3D* m, DVector* V, int n, DVector N) {
  if (!m || !V || n <= 0) return false;
  n = std::min(n, kMaxFaceVertices);
  // A pair pushed apart by the extraction lies exactly touching; counted
  // apart, it would find its contacts only every other step, and friction
  // would act half the time.
  if (!PolyReachesPlane(m, V[0], N)) return false;
  for (int k = 0; k < n; ++k) {
    // Corner k + 1 lies on the plane of edge k, so it serves as that plane's point. Failing to
    // penetrate one edge plane is enough to keep the polyhedron out of the polygon's prism.
    if (!PolyPenetratesPlane(m, V[(k + 1) % n], cv::OutwardEdgeNormal(V, n, k, N))) return false;
  }
  // A polygon with a corner inside every face plane of the polyhedron lies
  // within it (a small tile sunk into a large block) and meets no face.
  for (int k = 0; k < n; ++k) {
    // Starting from false for a mesh without faces keeps an empty loop from counting as
    // containment.
    bool inside = m->nfaces > 0;
    for (int g = 0; g < m->nfaces && inside; ++g)
      inside = DotProduct(V[k] - m->wvertices[m->faces[g].vertex[0]], m->faces[g].wnormal) <= cv::kTolerance;
    if (inside) return true;
  }
  DVector gp[kMaxFaceVertices];
  for (int g = 0; g < m->nfaces; ++g) {
    const int ng = cv::FacePolygon16(m->faces[g], m->wvertices, gp);
    if (ConvexPolygonsOverlap(V, static_cast<short>(n), N, gp, static_cast<short>(ng), m->faces[g].wnormal,
                              nullptr))
      return true;
  }
  return false;
}

// Wraps m as a set of one piece and passes it to SphereSetContact; the two unnamed vectors are
// ignored. The set is static, so calls must not overlap, and m->enabled is left at 1.
bool SpherePolyhedronContact(DVector* c, double r, poly3D* m, DVector, DVector, DVector* offset, DVector* point,
                             DVector* normal, double* depth) {
  static poly3D_set one;
  one.npolys = 1;
  one.nselected = 0;
  one.reversed = false;
  one.polys = m;
  m->enabled = 1;
  const bool result = SphereSetContact(c, r, &one, offset, point, normal, depth);
  // The static set outlives the call, so it must not keep pointing at the caller's mesh.
  one.polys = nullptr;
  return result;
}

// On entry *count is the room in the output arrays, on return the number of contacts written. Only
// the pieces listed in selected are tried, so the selection has to be made beforehand. A null set
// gives zero contacts.
bool SphereSetContacts(DVector* c, double r, DVector*, poly3D_set* s, DVector dB, DVector dA, DVector* points,
                       DVector* normals, double* depths, unsigned* count) {
  static DVector p[cv::kMaxPairContacts], n[cv::kMaxPairContacts];
  static double d[cv::kMaxPairContacts];
  int held = 0;
  DVector zero(0, 0, 0);
  for (int i = 0; s && i < s->nselected && held < cv::kMaxPairContacts; ++i) {
    poly3D* piece = s->selected[i];
    if (!SpherePolyhedronOverlap(*c, r, piece)) continue;
    // The slot is taken only on success; after a failure the next piece writes over it.
    if (SpherePolyhedronContact(c, r, piece, dB, dA, &zero, &p[held], &n[held], &d[held])) ++held;
  }
  const int kept = RemoveDuplicateContacts(p, n, d, held);
  // Duplicates go first, so they do not use up the caller's room: 6 contacts reduced to 5 with
  // room for 4 give 4.
  const unsigned out = std::min(static_cast<unsigned>(kept), *count);
  std::copy(p, p + out, points);
  std::copy(n, n + out, normals);
  std::copy(d, d + out, depths);
  *count = out;
  return out != 0;
}
