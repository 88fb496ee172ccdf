// Contacts of polyhedra with flat faces: the face that separates least picks
// a reference and an incident face, the penetration is shared by how far
// each body moved, and the incident face clipped against the reference face
// gives at most two points.
#include <algorithm>
#include <cmath>

#include "solidsim/box_overlap.h"
#include "solidsim/contact_polygon.h"
#include "solidsim/geometry_queries.h"
#include "solidsim/limits.h"
#include "solidsim/narrow_phase.h"
#include "solidsim/pending_contacts.h"
#include "solidsim/polygon_clip.h"

namespace {

constexpr double kEps = cv::kTolerance;
constexpr double kFar = cv::kLargestFloat;

// One side of a pair: faces over world vertices.
struct Side {
  const poly_face* faces = nullptr;
  int nfaces = 0;
  const DVector* w = nullptr;
  int nverts = 0;
};

// How the drivers differ in their margins and candidate tests.
struct DriverRules {
  double face_margin_a = 0.0;    // a face of A must separate by more than this to replace
  double vertex_margin_a = 0.0;  // a vertex of B must be deeper by more than this
  double vertex_margin_b = 0.0;  // a vertex of A under B's faces
  double take_margin_a = 0.0;    // pairs with A as reference: deeper by more than this
  bool coplanar_by_direction = false;
  bool b_is_polygon = false;     // B's only face is the polygon: no corner test
  bool strict_side_choice = true;  // B replaces A when |dA| > |dB| (else by more than eps)
  bool box_face_first = false;   // the A face goes first to the normal choice
};

int FaceCorners(const poly_face& f, const DVector* w, DVector* out) {
  return cv::FacePolygon16(f, w, out);
}

// The face of `ref` whose plane leaves the vertices of `other` least below.
int LeastSeparatingFace(const Side& ref, const Side& other, double face_margin,
                        double vertex_margin, DVector* deepest_vertex) {
  double best = -kFar;
  int chosen = -1;
  for (int f = 0; f < ref.nfaces; ++f) {
    const DVector& q = ref.w[ref.faces[f].vertex[0]];
    const DVector& n = ref.faces[f].wnormal;
    double m = kFar;
    DVector v;
    for (int i = 0; i < other.nverts; ++i) {
      const double h = DotProduct(other.w[i] - q, n);
      if (m - h > vertex_margin) {
        m = h;
        v = other.w[i];
      }
    }
    if (other.nverts > 0 && m - best > face_margin) {
      best = m;
      chosen = f;
      *deepest_vertex = v;
    }
  }
  return chosen;
}

struct FacePair {
  int ref = -1;
  int inc = -1;
  double depth = kFar;
  DVector point;
};

bool InPlaneByDirection(const DVector& p, const DVector& q, const DVector& n) {
  return std::fabs(DotProduct(Normaliza(p - q), n)) < kEps;
}

bool HasCorner(const poly_face& g, const DVector* w, const DVector& p) {
  for (int k = 0; k < g.nvertices && k < kMaxFaceVertices; ++k)
    if (cv::SamePoint(w[g.vertex[k]], p)) return true;
  return false;
}

// Reference faces of `ref` in the plane of face r, against incident faces
// of `inc` accepted by `incident_ok`: the shallowest incident face, the more
// opposed normals breaking near ties.
template <class IncidentOk>
FacePair BestPair(const Side& ref, int r, const Side& inc, bool by_direction, double take_margin,
                  IncidentOk incident_ok) {
  FacePair pair;
  double c = kFar;
  const poly_face& rf = ref.faces[r];
  const DVector& rq = ref.w[rf.vertex[0]];
  DVector fp[kMaxFaceVertices], gp[kMaxFaceVertices];
  for (int f2 = 0; f2 < ref.nfaces; ++f2) {
    const poly_face& ff = ref.faces[f2];
    const DVector& fq = ref.w[ff.vertex[0]];
    const bool in_plane = by_direction ? InPlaneByDirection(fq, rq, rf.wnormal)
                                       : std::fabs(DotProduct(fq - rq, rf.wnormal)) < kEps;
    if (!in_plane || std::fabs(DotProduct(rf.wnormal, ff.wnormal)) <= 1.0 - kEps) continue;
    const int nf = FaceCorners(ff, ref.w, fp);
    for (int g = 0; g < inc.nfaces; ++g) {
      const poly_face& gf = inc.faces[g];
      if (!incident_ok(gf)) continue;
      const int ng = FaceCorners(gf, inc.w, gp);
      DVector x;
      const double d = FacePenetrationDepth(gp, ng, gf.wnormal, fp, nf, ff.wnormal, &x);
      const double product = DotProduct(ff.wnormal, gf.wnormal);
      if (d < pair.depth - take_margin || (d < pair.depth + kEps && product < c)) {
        pair.depth = d;
        pair.point = x;
        pair.ref = f2;
        pair.inc = g;
        c = product;
      }
    }
  }
  return pair;
}

// Moves a polygon by an offset in place.
void Shift(DVector* p, int n, const DVector& by) {
  for (int i = 0; i < n; ++i) p[i] += by;
}

bool RunDriver(const Side& a, const Side& b, const DriverRules& rules, double mA, double mB,
               DVector* points, int* count, DVector* normal_out, double* depth_out) {
  // Pairs with A as the reference side.
  FacePair pa;
  DVector vA;
  const int rA = LeastSeparatingFace(a, b, rules.face_margin_a, rules.vertex_margin_a, &vA);
  if (rA >= 0) {
    pa = BestPair(a, rA, b, rules.coplanar_by_direction, rules.take_margin_a,
                  [&](const poly_face& g) { return rules.b_is_polygon || HasCorner(g, b.w, vA); });
  }
  // Pairs with B as the reference side.
  FacePair pb;
  DVector vB;
  const int rB = LeastSeparatingFace(b, a, 0.0, rules.vertex_margin_b, &vB);
  if (rB >= 0) {
    pb = BestPair(b, rB, a, rules.coplanar_by_direction, kEps, [&](const poly_face& g) {
      if (HasCorner(g, a.w, vB)) return true;
      return rules.b_is_polygon &&
             InPlaneByDirection(vB, a.w[g.vertex[0]], g.wnormal);
    });
  }
  const bool have_a = pa.ref >= 0;
  const bool have_b = pb.ref >= 0;
  if (!have_a && !have_b) return false;
  bool a_is_ref = have_a;
  if (have_a && have_b) {
    const double diff = std::fabs(pa.depth) - std::fabs(pb.depth);
    a_is_ref = !(rules.strict_side_choice ? diff > 0.0 : diff > kEps);
  }
  const Side& ref = a_is_ref ? a : b;
  const Side& inc = a_is_ref ? b : a;
  const FacePair& pair = a_is_ref ? pa : pb;
  const poly_face& rf = ref.faces[pair.ref];
  const poly_face& gf = inc.faces[pair.inc];
  DVector n = rf.wnormal;
  double d = pair.depth;
  DVector point = pair.point;

  static DVector inc_poly[kMaxFaceVertices], ref_poly[kMaxFaceVertices];
  const int ni = FaceCorners(gf, inc.w, inc_poly);
  const int nr = FaceCorners(rf, ref.w, ref_poly);
  Shift(inc_poly, ni, n * -d);
  // The face of A goes first for the box-against-polygon driver, else the
  // incident face: code 1 then names the second polygon, code 2 the first.
  const bool ref_first = rules.box_face_first && a_is_ref;
  const DVector* first = ref_first ? ref_poly : inc_poly;
  const int nfirst = ref_first ? nr : ni;
  const DVector nfirst_normal = ref_first ? rf.wnormal : gf.wnormal;
  const DVector* second = ref_first ? inc_poly : ref_poly;
  const int nsecond = ref_first ? ni : nr;
  const DVector nsecond_normal = ref_first ? gf.wnormal : rf.wnormal;
  const int code = SelectContactNormal(n, point, d, first, nfirst, nfirst_normal, second, nsecond,
                                       nsecond_normal, &n, &d);
  *depth_out = d;

  // The penetration is shared in proportion to how far each body moved.
  const double m_ref = a_is_ref ? mA : mB;
  const double m_inc = a_is_ref ? mB : mA;
  const double h = (mA + mB > kEps) ? -d / (mA + mB) : 0.0;
  const DVector ref_offset = m_ref > kEps ? n * (-h * m_ref) : DVector(0, 0, 0);
  const DVector inc_offset = m_inc > kEps ? n * (h * m_inc) : DVector(0, 0, 0);
  FaceCorners(gf, inc.w, inc_poly);
  FaceCorners(rf, ref.w, ref_poly);
  Shift(inc_poly, ni, inc_offset);
  Shift(ref_poly, nr, ref_offset);

  static DVector set[kMaxFaceVertices], sorted[kMaxFaceVertices], clipped[kMaxClipPoints];
  int nclipped = 0;
  if (code == 1 || code == 2) {
    const DVector* maker = code == 1 ? second : first;
    const int nmaker = code == 1 ? nsecond : nfirst;
    const DVector maker_normal = code == 1 ? nsecond_normal : nfirst_normal;
    const DVector* other = code == 1 ? first : second;
    const int nother = code == 1 ? nfirst : nsecond;
    const bool whole = std::fabs(std::fabs(DotProduct(maker_normal, n)) - 1.0) < kEps;
    // The deepest point lies on the incident face: after the push it is
    // where the faces touch, so it moves with the incident face before the
    // touching corners are picked by their height along the normal.
    const DVector touch = point + inc_offset;
    int nset = 0;
    for (int i = 0; i < nmaker; ++i)
      if (whole || std::fabs(DotProduct(maker[i] - touch, n)) < kEps) set[nset++] = maker[i];
    if (nset > 0) {
      int nsorted = 0;
      ContactPolygon(set, nset, n, sorted, &nsorted);
      nclipped = ClipFacePolygons(other, nother, n, sorted, nsorted, clipped);
    }
  }
  if (a_is_ref) {
    point = point - n * d;
    n = -n;
  }
  *normal_out = n;
  if (nclipped == 0) {
    points[0] = point;
    *count = 1;
  } else if (nclipped <= 2) {
    std::copy(clipped, clipped + nclipped, points);
    *count = nclipped;
  } else {
    // Two points that keep the patch's extent: the means of two overlapping
    // halves of the clipped polygon.
    const int k = nclipped / 2 + 1;
    DVector s0(0, 0, 0), s1(0, 0, 0);
    for (int i = 0; i < k; ++i) {
      s0 += clipped[i];
      s1 += clipped[(k - 1 + i) % nclipped];
    }
    points[0] = s0 / static_cast<double>(k);
    points[1] = s1 / static_cast<double>(k);
    *count = 2;
  }
  return true;
}

Side BoxSide(const work_poly3D& p) { return Side{p.faces, p.nfaces, p.wvertices, p.nvertices}; }

}  // namespace

bool BoxBoxContacts(poseInfo* a, poseInfo* b, DVector dA, DVector dB, DVector* points, int* count,
                    DVector* normal, double* depth) {
  static work_poly3D pa, pb;
  BoxToPolyhedron(a, &pa);
  BoxToPolyhedron(b, &pb);
  const DriverRules rules;
  return RunDriver(BoxSide(pa), BoxSide(pb), rules, dA.Modulo(), dB.Modulo(), points, count,
                   normal, depth);
}

bool BoxPolygonContacts(poseInfo* a, void*, DVector* polygon, int polygon_count,
                        DVector polygon_normal, DVector dA, DVector dB, DVector* points, int* count,
                        DVector* normal, double* depth) {
  if (!polygon || polygon_count <= 0) return false;
  static work_poly3D pa;
  BoxToPolyhedron(a, &pa);
  static poly_face face;
  face.nvertices = std::min(polygon_count, kMaxFaceVertices);
  for (int i = 0; i < face.nvertices; ++i) face.vertex[i] = i;
  face.wnormal = polygon_normal;
  face.normal = polygon_normal;
  const Side b{&face, 1, polygon, face.nvertices};
  DriverRules rules;
  rules.face_margin_a = kEps;
  rules.vertex_margin_b = kEps;
  rules.take_margin_a = kEps;
  rules.coplanar_by_direction = true;
  rules.b_is_polygon = true;
  rules.strict_side_choice = false;
  rules.box_face_first = true;
  return RunDriver(BoxSide(pa), b, rules, dA.Modulo(), dB.Modulo(), points, count, normal, depth);
}
