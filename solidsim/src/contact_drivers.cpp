// Contacts of polyhedra with flat faces: the face that separates least picks
// a reference and an incident face, the penetration is shared by how far
// each body moved, and the incident face clipped against the reference face
// gives the points of the patch, at most four. Boxes, single polygons and
// sets of convex pieces all run the same search; they differ in which faces
// may serve, which vertices are measured and the margins a later candidate
// must beat.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "min_max.h"
#include "solidsim/box_overlap.h"
#include "solidsim/contact_polygon.h"
#include "solidsim/convex_hull.h"
#include "solidsim/geometry_queries.h"
#include "solidsim/limits.h"
#include "solidsim/narrow_phase.h"
#include "solidsim/pending_contacts.h"
#include "solidsim/polygon_clip.h"
#include "solidsim/shape_util.h"
#include "wide_lanes.h"

namespace {

constexpr double kEps = cv::kTolerance;
constexpr double kFar = cv::kLargestFloat;

// How far the lowest (or, with highest, the highest) of the n points lies
// above the plane through origin with the given normal.
double HeightAbove(const DVector* p, int n, const DVector& origin, const DVector& normal, bool highest = false) {
  double h = highest ? -kFar : kFar;
  for (int k = 0; k < n; ++k) {
    const double x = DotProduct(p[k] - origin, normal);
    h = highest ? std::fmax(h, x) : std::fmin(h, x);
  }
  return h;
}

// Whether a face of a polyhedron meets a polygon it rests on: the two
// overlap, or they lie into each other, turned against each other, one over
// the other. A face sunk into a floor is past the floor's plane, where the
// plain overlap test sees the two apart; left out, the patch would come from
// the side faces alone, one edge in the floor, and the impact of that edge
// would tip the body. So is a polygon (a movable plane) sunk into a large
// face, or lying a fraction of a degree off it across its plane, which the
// overlap test takes as parallel and apart: left out, the pair would have
// no contact, and the plane would fall through the body.
bool FaceMeetsPolygon(const DVector* face, int nface, const DVector& face_normal, const DVector* polygon,
                      int npolygon, const DVector& polygon_normal) {
  if (ConvexPolygonsOverlap(face, static_cast<short>(nface), face_normal, polygon, static_cast<short>(npolygon),
                            polygon_normal, nullptr))
    return true;
  const double turned = DotProduct(face_normal, polygon_normal);
  if (nface <= 0 || npolygon <= 0 || turned > -kEps) return false;
  // Past each other's planes: a face wholly past the polygon's, or (the two
  // facing each other, within some 60 degrees) each reaching past the
  // other's.
  // The face's plane is taken through its corner farthest along its
  // normal: a face read from a file lies off its own normal by the
  // rounding, and through another corner a face landing flat with one edge
  // a hair into the floor and the other a hair above it (a block far out,
  // turned in its file) counted as lying clear of the floor, which then
  // met only the side faces' bottom edge.
  int front = 0;
  for (int k = 1; k < nface; ++k)
    if (DotProduct(face[k] - face[front], face_normal) > 0.0) front = k;
  const bool face_sunk = HeightAbove(face, nface, polygon[0], polygon_normal, true) <= kEps;
  const bool into_each_other = turned < -0.5 && HeightAbove(face, nface, polygon[0], polygon_normal) <= kEps &&
                               HeightAbove(polygon, npolygon, face[front], face_normal) <= kEps;
  if (!face_sunk && !into_each_other) return false;
  return cv::OverlapAlong(face, nface, polygon, npolygon, polygon_normal);
}

struct FaceRef {
  const poly_face* face = nullptr;
  const DVector* w = nullptr;  // world vertices the face indexes
};

int Corners(const FaceRef& f, DVector* out) { return cv::FacePolygon16(*f.face, f.w, out); }
const DVector& FirstCorner(const FaceRef& f) { return f.w[f.face->vertex[0]]; }

// Which of the other side's faces offer their corners to a face of this side.
enum class Offer {
  kAll,          // every vertex (a box or a polygon)
  kOverlapping,  // pieces reaching below the face, faces meeting it (FaceMeetsPolygon)
  kClipping,     // pieces reaching below the face, faces that clip into its prism
};

// One side of a pair: either one face list over one vertex array (a box or
// a polygon), or the pieces of a set (reference faces from the selected
// pieces, offered vertices from all of them).
struct Side {
  const poly_face* faces = nullptr;
  int nfaces = 0;
  const DVector* w = nullptr;
  int nverts = 0;
  poly3D_set* set = nullptr;
  Offer offer = Offer::kAll;
  // A polygon side measures a face only when it overlaps that face.
  bool polygon = false;

  template <class Fn>
  void ForEachFace(Fn fn) const {
    if (!set) {
      for (int f = 0; f < nfaces; ++f) fn(FaceRef{&faces[f], w});
      return;
    }
    for (int i = 0; i < set->nselected; ++i) {
      const poly3D* piece = set->selected[i];
      for (int f = 0; f < piece->nfaces; ++f) fn(FaceRef{&piece->faces[f], piece->wvertices});
    }
  }

  // The vertices this side offers to face f of the other side.
  template <class Fn>
  void ForEachOffered(const FaceRef& f, Fn fn) const {
    static DVector fp[kMaxFaceVertices], gp[kMaxFaceVertices];
    if (!set) {
      if (polygon) {
        const int nf = Corners(f, fp);
        if (!FaceMeetsPolygon(fp, nf, f.face->wnormal, w, nverts, faces[0].wnormal)) return;
      }
      for (int i = 0; i < nverts; ++i) fn(w[i]);
      return;
    }
    const DVector& q = FirstCorner(f);
    const DVector& n = f.face->wnormal;
    const int nf = Corners(f, fp);
    for (int i = 0; i < set->npolys; ++i) {
      const poly3D& piece = set->polys[i];
      if (DotProduct(piece.wcenter - q, n) >= piece.wradius - kEps) continue;
      for (int g = 0; g < piece.nfaces; ++g) {
        const FaceRef gr{&piece.faces[g], piece.wvertices};
        const int ng = Corners(gr, gp);
        const bool offers =
            offer == Offer::kClipping
                ? ClipPolygonByPolygon(gp, static_cast<short>(ng), gr.face->wnormal, fp,
                                       static_cast<short>(nf), n, nullptr)
                : FaceMeetsPolygon(gp, ng, gr.face->wnormal, fp, nf, n);
        if (!offers) continue;
        for (int k = 0; k < ng; ++k) fn(gp[k]);
      }
    }
  }
};

// Extra test an incident face must pass besides touching the deepest vertex.
enum class IncidentCheck { kNone, kOverlapsPolygon, kClipsIntoReference };

struct DriverRules {
  double face_margin = 0.0;      // a face must separate by more than this to replace
  double vertex_margin_a = 0.0;  // a vertex under A's faces must be deeper by more than this
  double vertex_margin_b = 0.0;  // a vertex under B's faces
  double take_margin_a = 0.0;    // A as reference: a pair must be deeper by more than this
  bool coplanar_by_direction = false;
  bool incident_in_plane = false;  // the deepest vertex may lie in the incident face's plane
  bool b_is_polygon = false;       // B's only face is the polygon: every pair stands
  IncidentCheck incident_check = IncidentCheck::kNone;
  const DVector* polygon = nullptr;  // for kOverlapsPolygon
  int polygon_count = 0;
  DVector polygon_normal;
  bool strict_side_choice = true;  // B replaces A when |dA| > |dB| (else by more than eps)
  bool b_stays = false;            // B cannot move: of two faces lying flat, B's is the reference
  bool a_face_first = false;       // A's face goes first to the normal choice
  bool shift_back = false;         // clipped points return by the point set's push
};

// The face of `ref` whose plane leaves the vertices offered by `other` least
// below it; deepest receives that vertex.
bool LeastSeparatingFace(const Side& ref, const Side& other, double face_margin, double vertex_margin,
                         FaceRef* chosen, DVector* deepest) {
  double best = -kFar;
  bool found = false;
  if (!ref.set && !other.set && !other.polygon) {
    // Every vertex against every face: the same search as below as one
    // plain loop, whose running minimum stays in registers.
    for (int f = 0; f < ref.nfaces; ++f) {
      const DVector& q = ref.w[ref.faces[f].vertex[0]];
      const DVector& n = ref.faces[f].wnormal;
      double m = kFar;
      int at = -1;
      for (int i = 0; i < other.nverts; ++i) {
        const double h = DotProduct(other.w[i] - q, n);
        if (m - h > vertex_margin) {
          m = h;
          at = i;
        }
      }
      if (at >= 0 && m - best > face_margin) {
        best = m;
        *chosen = FaceRef{&ref.faces[f], ref.w};
        *deepest = other.w[at];
        found = true;
      }
    }
    return found;
  }
  ref.ForEachFace([&](const FaceRef& f) {
    const DVector& q = FirstCorner(f);
    const DVector& n = f.face->wnormal;
    double m = kFar;
    bool any = false;
    DVector v;
    other.ForEachOffered(f, [&](const DVector& p) {
      const double h = DotProduct(p - q, n);
      if (m - h > vertex_margin) {
        m = h;
        v = p;
        any = true;
      }
    });
    if (any && m - best > face_margin) {
      best = m;
      *chosen = f;
      *deepest = v;
      found = true;
    }
  });
  return found;
}

struct FacePair {
  FaceRef ref, inc;
  bool found = false;
  double depth = kFar;
  DVector point;
};

bool InPlaneByDirection(const DVector& p, const DVector& q, const DVector& n) {
  return std::fabs(cv::DirectionAlong(p - q, n)) < kEps;
}

// The longest edge of polygon p.
double LongestEdge(const DVector* p, int n) {
  double l = 0.0;
  for (int i = 0; i < n; ++i) l = std::fmax(l, (p[(i + 1) % n] - p[i]).CuadModulo());
  return std::sqrt(l);
}

// How far off the plane of a face with the given corners another face of its
// piece may lie and still be part of one flat side with it: a thousandth of
// the face's size. A file's corners, written with six digits, leave the two
// triangles of a crate's side a hundredth of a millimetre apart.
double FlatSideReach(const DVector* corners, int n) { return std::fmax(kEps, cv::kFlatRise * LongestEdge(corners, n)); }

// Whether `face`, of f's piece and facing f's way, lies with every corner
// within `reach` of f's plane: the two are one flat side.
bool OnFlatSideOf(const FaceRef& f, const poly_face& face, double reach) {
  const DVector& p0 = FirstCorner(f);
  const DVector& normal = f.face->wnormal;
  if (DotProduct(face.wnormal, normal) <= 0.0) return false;
  for (int k = 0; k < face.nvertices && k < kMaxFaceVertices; ++k)
    if (std::fabs(DotProduct(f.w[face.vertex[k]] - p0, normal)) > reach) return false;
  return true;
}

bool HasCorner(const FaceRef& g, const DVector& p) {
  for (int k = 0; k < g.face->nvertices && k < kMaxFaceVertices; ++k)
    if (cv::SamePoint(g.w[g.face->vertex[k]], p)) return true;
  return false;
}

// Faces of `ref` in the plane of face r against the faces of `inc` that
// touch the deepest vertex p: the shallowest incident face, the more
// opposed normals breaking near ties.
FacePair BestPair(const Side& ref, const FaceRef& r, const Side& inc, const DVector& p, const DriverRules& rules,
                  bool ref_is_a) {
  FacePair pair;
  double c = kFar;
  const double take_margin = ref_is_a ? rules.take_margin_a : kEps;
  static DVector fp[kMaxFaceVertices], gp[kMaxFaceVertices];
  const DVector& rq = FirstCorner(r);
  const DVector& rn = r.face->wnormal;
  double flat_reach = -1.0;  // of r's flat side, measured when first asked
  ref.ForEachFace([&](const FaceRef& f2) {
    if (std::fabs(DotProduct(rn, f2.face->wnormal)) <= 1.0 - kEps) return;
    const DVector& fq = FirstCorner(f2);
    bool in_plane = rules.coplanar_by_direction ? InPlaneByDirection(fq, rq, rn)
                                                : std::fabs(DotProduct(fq - rq, rn)) < kEps;
    // The other triangles of r's flat side are reference faces with it, as
    // they are one outline in the patch: taken by a hundredth of a
    // millimetre alone, a crate set into the edge of the one under it by a
    // tilt was measured on the one triangle of its side where the two barely
    // met, and tipped unopposed about their diagonal into the other.
    if (!in_plane && ref.set && f2.w == r.w) {
      if (flat_reach < 0.0) flat_reach = FlatSideReach(fp, Corners(r, fp));
      in_plane = OnFlatSideOf(r, *f2.face, flat_reach);
    }
    if (!in_plane) return;
    const int nf = Corners(f2, fp);
    // Every incident face is clipped to this face's edge planes.
    DVector edges[kMaxFaceVertices];
    for (int i = 0; i < nf; ++i) edges[i] = cv::OutwardEdgeNormal(fp, nf, i, f2.face->wnormal);
    inc.ForEachFace([&](const FaceRef& g) {
      const bool polygon_side = rules.b_is_polygon && ref_is_a;
      if (!polygon_side) {
        const bool touches =
            HasCorner(g, p) || (rules.incident_in_plane && InPlaneByDirection(p, FirstCorner(g), g.face->wnormal));
        if (!touches) return;
      }
      const int ng = Corners(g, gp);
      if (!polygon_side) {
        if (rules.incident_check == IncidentCheck::kClipsIntoReference &&
            !ClipPolygonByPolygon(gp, static_cast<short>(ng), g.face->wnormal, fp, static_cast<short>(nf),
                                  f2.face->wnormal, nullptr))
          return;
        if (rules.incident_check == IncidentCheck::kOverlapsPolygon &&
            !FaceMeetsPolygon(gp, ng, g.face->wnormal, rules.polygon, rules.polygon_count, rules.polygon_normal))
          return;
      }
      DVector x;
      const double d = cv::FacePenetrationDepth(gp, ng, g.face->wnormal, fp, nf, f2.face->wnormal, edges, &x);
      const double product = DotProduct(f2.face->wnormal, g.face->wnormal);
      if (d < pair.depth - take_margin || (d < pair.depth + kEps && product < c)) {
        pair.depth = d;
        pair.point = x;
        pair.ref = f2;
        pair.inc = g;
        pair.found = true;
        c = product;
      }
    });
  });
  return pair;
}

// A face resting on a face needs contacts that span the patch in both
// directions: with only two, the pair could turn freely about the line
// through them, and the solver would pump energy into that turn.
constexpr int kMaxPatchContacts = 4;

// At most `room` (2 or more) of the n points of a convex patch, chosen to
// keep its extent: all of them when they fit; else the two farthest apart
// and, with room for four, the farthest from their line on either side.
// With `values`, each point's value goes along with it into `values_out`.
int SpanningPoints(const DVector* p, int n, const DVector& normal, int room, DVector* out,
                   const double* values = nullptr, double* values_out = nullptr) {
  if (n <= room) {
    std::copy(p, p + n, out);
    if (values) std::copy(values, values + n, values_out);
    return n;
  }
  int a = 0, b = 0;
  double widest = -1.0;
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      const double d = (p[i] - p[j]).CuadModulo();
      if (d > widest) {
        widest = d;
        a = i;
        b = j;
      }
    }
  }
  int chosen[4] = {a, b, 0, 0};
  int k = 2;
  if (room >= 4) {
    // Signed distance from the line a-b within the patch's plane.
    const DVector across = CrossProduct(normal, p[b] - p[a]);
    int lo = a, hi = a;
    double dlo = 0.0, dhi = 0.0;
    for (int i = 0; i < n; ++i) {
      const double d = DotProduct(p[i] - p[a], across);
      if (d < dlo) {
        dlo = d;
        lo = i;
      }
      if (d > dhi) {
        dhi = d;
        hi = i;
      }
    }
    if (hi != a) chosen[k++] = hi;
    if (lo != a) chosen[k++] = lo;
  }
  for (int i = 0; i < k; ++i) {
    out[i] = p[chosen[i]];
    if (values) values_out[i] = values[chosen[i]];
  }
  return k;
}

// The corners of face f and of every other face of its piece in f's plane:
// a hull splits a flat face of more than 16 corners into coplanar pieces,
// and one piece alone would carry only part of the face's contact patch.
// Written into out (16 at most, f's own corners when it has no such
// neighbour): the outline of them all, evenly thinned when longer.
int CoplanarOutline(const Side& side, const FaceRef& f, DVector* out) {
  const int own = Corners(f, out);
  if (!side.set) return own;
  constexpr int room = 8 * kMaxFaceVertices;
  static DVector gathered[room], outline[room];
  int n = 0;
  for (int k = 0; k < own; ++k) gathered[n++] = out[k];
  const DVector& normal = f.face->wnormal;
  // In the plane within a thousandth of the face's size, as a face lying
  // flat. Held to a fixed hundredth of a millimetre, a crate met the one
  // under it with one triangle of its side, on three points, and tipped
  // where its centre lay a millimetre beyond their diagonal.
  const double off_plane = FlatSideReach(out, own);
  for (int i = 0; i < side.set->npolys; ++i) {
    const poly3D& piece = side.set->polys[i];
    if (piece.wvertices != f.w) continue;
    for (int g = 0; g < piece.nfaces; ++g) {
      const poly_face& face = piece.faces[g];
      if (&face == f.face || DotProduct(face.wnormal, normal) < 1.0 - cv::kNearlyParallel) continue;
      if (!OnFlatSideOf(f, face, off_plane)) continue;
      for (int k = 0; k < face.nvertices && k < kMaxFaceVertices; ++k) {
        const DVector& v = f.w[face.vertex[k]];
        bool known = false;
        for (int j = 0; j < n && !known; ++j) known = cv::SamePoint(gathered[j], v);
        if (!known && n < room) gathered[n++] = v;
      }
    }
  }
  if (n == own) return own;
  int h = 0;
  FacePolygon(gathered, n, normal, outline, room, &h);
  if (h <= kMaxFaceVertices) {
    std::copy(outline, outline + h, out);
    return h;
  }
  for (int k = 0; k < kMaxFaceVertices; ++k) out[k] = outline[k * h / kMaxFaceVertices];
  return kMaxFaceVertices;
}

void Shift(DVector* p, int n, const DVector& by) {
  for (int i = 0; i < n; ++i) p[i] += by;
}

// Whether every corner of `inner`, seen along the unit normal n of the
// convex polygon `outer`, lies within it (by the tolerance at most outside
// an edge).
bool LiesWithin(const DVector* inner, int ninner, const DVector* outer, int nouter, const DVector& n) {
  if (nouter < 3 || ninner < 1) return false;
  for (int i = 0; i < nouter; ++i) {
    const DVector out = cv::OutwardEdgeNormal(outer, nouter, i, n);
    for (int k = 0; k < ninner; ++k)
      if (DotProduct(inner[k] - outer[i], out) > kEps) return false;
  }
  return true;
}

// Of two faces lying flat on each other, which one holds the other within
// its outline: 1 a's face holds b's, -1 b's holds a's, 0 neither (or each
// the other: faces of one outline).
int FlatFaceHolding(const Side& a, const FaceRef& fa, const Side& b, const FaceRef& fb) {
  static DVector pa[kMaxFaceVertices], pb[kMaxFaceVertices];
  const int na = CoplanarOutline(a, fa, pa);
  const int nb = CoplanarOutline(b, fb, pb);
  const bool a_holds = LiesWithin(pb, nb, pa, na, fa.face->wnormal);
  const bool b_holds = LiesWithin(pa, na, pb, nb, fb.face->wnormal);
  return a_holds == b_holds ? 0 : (a_holds ? 1 : -1);
}

// room: how many points the caller can take (kMaxPatchContacts is always
// enough). gaps, when given, takes each point's gap (as BoxFaceContacts).
bool RunDriver(const Side& a, const Side& b, const DriverRules& rules, double mA, double mB, int room,
               DVector* points, int* count, DVector* normal_out, double* depth_out, double* gaps = nullptr) {
  FacePair pa, pb;
  FaceRef r;
  DVector v;
  if (LeastSeparatingFace(a, b, rules.face_margin, rules.vertex_margin_a, &r, &v))
    pa = BestPair(a, r, b, v, rules, true);
  if (LeastSeparatingFace(b, a, rules.face_margin, rules.vertex_margin_b, &r, &v))
    pb = BestPair(b, r, a, v, rules, false);
  if (!pa.found && !pb.found) return false;
  bool a_is_ref = pa.found;
  // The normal of a larger face that holds the reference face lying flat
  // on it, null when the reference face's own serves.
  const DVector* held_by = nullptr;
  if (pa.found && pb.found) {
    const double diff = std::fabs(pa.depth) - std::fabs(pb.depth);
    a_is_ref = !(rules.strict_side_choice ? diff > 0.0 : diff > kEps);
    // A face lying flat on one that stays put slides along that one (as
    // BoxFaceContacts takes it): its own face may lean by up to the angle
    // counted as flat, and a body moving along it rose off a slope.
    const bool flat =
        std::fabs(DotProduct(pa.ref.face->wnormal, pb.ref.face->wnormal)) > 1.0 - cv::kNearlyParallel;
    if (flat && rules.b_stays) {
      a_is_ref = false;
    } else if (flat) {
      // So does a small face lying within a larger one, whatever the larger
      // one's body weighs or does: the small face's corners are what touch
      // the larger face, and its own normal may lean by up to the angle
      // counted as flat (a centimetre hull from a file's rounded corners,
      // by a few milliradians). Along the small face's normal, a gram hull
      // on a heavy plate slid along its own leaning face, rising off the
      // plate or pressed along the slide by its own normal, some tenth
      // short of (or beyond) where Coulomb's friction takes it. The patch
      // stays the small face's (its corners, as it lies): only the normal
      // is the larger face's.
      const int holder = FlatFaceHolding(a, pa.ref, b, pb.ref);
      if (holder != 0 && (holder > 0) != a_is_ref) held_by = &(holder > 0 ? pa : pb).ref.face->wnormal;
    }
  }
  const FacePair& pair = a_is_ref ? pa : pb;
  DVector n = pair.ref.face->wnormal;
  double d = pair.depth;
  DVector point = pair.point;

  static DVector inc_poly[kMaxFaceVertices], ref_poly[kMaxFaceVertices];
  const Side& inc_side = a_is_ref ? b : a;
  const Side& ref_side = a_is_ref ? a : b;
  const int ni = CoplanarOutline(inc_side, pair.inc, inc_poly);
  const int nr = CoplanarOutline(ref_side, pair.ref, ref_poly);
  Shift(inc_poly, ni, n * -d);
  // The face of A goes first for the drivers against a polygon, else the
  // incident face: code 1 then names the second polygon, code 2 the first.
  const bool ref_first = rules.a_face_first && a_is_ref;
  DVector* first = ref_first ? ref_poly : inc_poly;
  const int nfirst = ref_first ? nr : ni;
  const DVector nfirst_normal = (ref_first ? pair.ref : pair.inc).face->wnormal;
  DVector* second = ref_first ? inc_poly : ref_poly;
  const int nsecond = ref_first ? ni : nr;
  const DVector nsecond_normal = (ref_first ? pair.inc : pair.ref).face->wnormal;
  const int code = SelectContactNormal(n, point, d, first, nfirst, nfirst_normal, second, nsecond,
                                       nsecond_normal, &n, &d);
  *depth_out = d;

  // The penetration is shared in proportion to how far each body moved.
  const double m_ref = a_is_ref ? mA : mB;
  const double m_inc = a_is_ref ? mB : mA;
  const double h = (mA + mB > kEps) ? -d / (mA + mB) : 0.0;
  const DVector ref_offset = m_ref > kEps ? n * (-h * m_ref) : DVector(0, 0, 0);
  const DVector inc_offset = m_inc > kEps ? n * (h * m_inc) : DVector(0, 0, 0);
  CoplanarOutline(inc_side, pair.inc, inc_poly);
  CoplanarOutline(ref_side, pair.ref, ref_poly);
  Shift(inc_poly, ni, inc_offset);
  Shift(ref_poly, nr, ref_offset);

  static DVector set[kMaxFaceVertices], sorted[kMaxFaceVertices], clipped[kMaxClipPoints];
  static double rise[kMaxClipPoints];
  int nclipped = 0;
  // A face lying down: the faces all but parallel, or more than an edge of
  // the one within the touching margin.
  bool face_down = false;
  double length = 0.0;
  if (code == 1 || code == 2) {
    const bool second_makes = code == 1;
    const DVector* maker = second_makes ? second : first;
    const int nmaker = second_makes ? nsecond : nfirst;
    const DVector maker_normal = second_makes ? nsecond_normal : nfirst_normal;
    const DVector* other = second_makes ? first : second;
    const int nother = second_makes ? nfirst : nsecond;
    const bool whole = std::fabs(std::fabs(DotProduct(maker_normal, n)) - 1.0) < cv::kNearlyParallel;
    const double margin = cv::TouchMargin(maker, nmaker, other, nother);
    // The deepest point lies on the incident face: after the push it is
    // where the faces touch, so it moves with the incident face before the
    // touching corners are picked by their height along the normal.
    const DVector touch = point + inc_offset;
    // A face leaning by more than some 2 degrees off the normal takes the
    // corners within the margin of the lowest of them as well: leaning
    // down past the other's rim, it has corners below the touch, and
    // measured from the touch alone it counted as lying flat at twice the
    // angle (a block resting across another's corner slept 2.5 degrees off
    // its face, held by a corner 14 mm clear of it). Within those 2 degrees
    // a face lying across two faces of a floor (a mesh floor's triangles)
    // keeps the corners it has over the neighbouring one.
    constexpr double kLeaningCos = 0.99939;
    const bool leans = std::fabs(DotProduct(maker_normal, n)) < kLeaningCos;
    double lowest = kFar;
    for (int i = 0; i < nmaker && leans; ++i) {
      const double h = DotProduct(maker[i] - touch, n);
      if (std::fabs(h) < margin) lowest = std::fmin(lowest, h);
    }
    int nset = 0;
    for (int i = 0; i < nmaker; ++i) {
      const double h = DotProduct(maker[i] - touch, n);
      if (whole || (std::fabs(h) < margin && (!leans || h - lowest < margin))) set[nset++] = maker[i];
    }
    face_down = whole || nset > 2;
    length = std::fmin(LongestEdge(maker, nmaker), LongestEdge(other, nother));
    if (nset > 0) {
      int nsorted = 0;
      ContactPolygon(set, nset, n, sorted, &nsorted);
      nclipped = ClipFacePolygons(other, nother, n, sorted, nsorted, clipped);
      if (rules.shift_back) {
        const bool maker_is_ref = (maker == ref_poly);
        Shift(clipped, nclipped, -(maker_is_ref ? ref_offset : inc_offset));
      }
    }
  }
  // Of a face lying down, how far the incident face stands clear of the
  // reference face over each point (of faces wholly clear, beyond the
  // nearest point): measured between the two faces' planes along n, where
  // the pushes have not moved them.
  const double ref_cos = DotProduct(n, pair.ref.face->wnormal), inc_cos = DotProduct(n, pair.inc.face->wnormal);
  const bool gapped = gaps && face_down && nclipped > 0 && std::fabs(ref_cos) > 0.5 && std::fabs(inc_cos) > 0.5;
  if (gapped) {
    const DVector& r0 = FirstCorner(pair.ref);
    const DVector& i0 = FirstCorner(pair.inc);
    double nearest = kFar;
    for (int k = 0; k < nclipped; ++k) {
      const DVector& p = clipped[k];
      rise[k] = DotProduct(i0 - p, pair.inc.face->wnormal) / inc_cos -
                DotProduct(r0 - p, pair.ref.face->wnormal) / ref_cos;
      nearest = std::fmin(nearest, rise[k]);
    }
    for (int k = 0; k < nclipped; ++k) rise[k] = cv::LeaningGap(rise[k], nearest, length);
  }
  if (a_is_ref) {
    point = point - n * d;
    n = -n;
  }
  *normal_out = held_by ? (DotProduct(*held_by, n) < 0.0 ? -*held_by : *held_by) : n;
  if (nclipped == 0) {
    points[0] = point;
    *count = 1;
    if (gaps) gaps[0] = 0.0;
    return true;
  }
  if (nclipped >= 2 && room < 2) return true;
  *count = SpanningPoints(clipped, nclipped, n, std::min(room, kMaxPatchContacts), points, gapped ? rise : nullptr,
                          gaps);
  if (gaps && !gapped) std::fill_n(gaps, *count, 0.0);
  return true;
}

Side BoxSide(const work_poly3D& p) {
  Side s;
  s.faces = p.faces;
  s.nfaces = p.nfaces;
  s.w = p.wvertices;
  s.nverts = p.nvertices;
  return s;
}

// The polygon as a one-face side.
Side PolygonSide(DVector* polygon, int count, DVector normal) {
  static poly_face face;
  face.nvertices = std::min(count, kMaxFaceVertices);
  for (int i = 0; i < face.nvertices; ++i) face.vertex[i] = i;
  face.wnormal = normal;
  face.normal = normal;
  Side s;
  s.faces = &face;
  s.nfaces = 1;
  s.w = polygon;
  s.nverts = face.nvertices;
  return s;
}

Side SetSide(poly3D_set* set, Offer offer) {
  Side s;
  s.set = set;
  s.offer = offer;
  return s;
}

// The margins shared by every driver but the box pair's.
DriverRules TolerantRules() {
  DriverRules rules;
  rules.face_margin = kEps;
  rules.vertex_margin_a = kEps;
  rules.vertex_margin_b = kEps;
  rules.take_margin_a = kEps;
  rules.coplanar_by_direction = true;
  rules.incident_in_plane = true;
  rules.strict_side_choice = false;
  return rules;
}

}  // namespace

bool BoxBoxContacts(poseInfo* a, poseInfo* b, DVector dA, DVector dB, DVector* points, int* count,
                    DVector* normal, double* depth) {
  static work_poly3D pa, pb;
  cv::BoxToWorldPolyhedron(a, &pa);
  cv::BoxToWorldPolyhedron(b, &pb);
  const DriverRules rules;
  return RunDriver(BoxSide(pa), BoxSide(pb), rules, dA.Modulo(), dB.Modulo(), kMaxPatchContacts, points, count,
                   normal, depth);
}

bool BoxPolygonContacts(poseInfo* a, void*, DVector* polygon, int polygon_count, DVector polygon_normal,
                        DVector dA, DVector dB, DVector* points, int* count, DVector* normal, double* depth) {
  if (!polygon || polygon_count <= 0) return false;
  static work_poly3D pa;
  cv::BoxToWorldPolyhedron(a, &pa);
  DriverRules rules = TolerantRules();
  // The box's vertex search over the polygon's corners keeps the first of equals.
  rules.vertex_margin_a = 0.0;
  rules.b_is_polygon = true;
  rules.a_face_first = true;
  return RunDriver(BoxSide(pa), PolygonSide(polygon, polygon_count, polygon_normal), rules, dA.Modulo(),
                   dB.Modulo(), kMaxPatchContacts, points, count, normal, depth);
}

namespace cv {

bool BoxOverPolygonContacts(const poseInfo& box, const DVector* polygon, int polygon_count, const DVector& n,
                            double moved, double polygon_moved, DVector* points, int* count, DVector* normal,
                            double* depth, double* gaps) {
  if (!polygon || polygon_count < 3 || polygon_count > kMaxFaceVertices) return false;
  const DVector& o = polygon[0];
  const double hc = DotProduct(box.position - o, n);
  if (!(hc > 0.0)) return false;
  const DVector axis[3] = {GetMatrixColumn(box.orientation, 0), GetMatrixColumn(box.orientation, 1),
                           GetMatrixColumn(box.orientation, 2)};
  double t[3], reach[3];
  for (int k = 0; k < 3; ++k) {
    t[k] = DotProduct(axis[k], n);
    reach[k] = box.size[k] * std::fabs(t[k]);
  }
  // The incident face: the one of the deepest corner's three faces turned
  // most against the polygon, across the axis most nearly along n.
  int g = 0;
  for (int k = 1; k < 3; ++k)
    if (std::fabs(t[k]) > std::fabs(t[g])) g = k;
  const int u = (g + 1) % 3, v = (g + 2) % 3;
  const double deepest = hc - reach[0] - reach[1] - reach[2];
  // Its corners in turn around the face, and their heights above the plane.
  const DVector centre = box.position - axis[g] * (t[g] > 0.0 ? box.size[g] : -box.size[g]);
  const double hf = hc - reach[g];
  const DVector du = axis[u] * box.size[u], dv = axis[v] * box.size[v];
  const double hu = box.size[u] * t[u], hv = box.size[v] * t[v];
  const DVector corner[4] = {centre + du + dv, centre - du + dv, centre - du - dv, centre + du - dv};
  const double face_length = 2.0 * Fmax(box.size[u], box.size[v]);
  const double height[4] = {hf + hu + hv, hf - hu + hv, hf - hu - hv, hf + hu - hv};
  // A face lying flat touches with all its corners; a tilted one with those
  // within the touching margin of the deepest.
  const bool whole = std::fabs(t[g]) > 1.0 - kNearlyParallel;
  const double margin = whole ? 0.0 : TouchMargin(corner, 4, polygon, polygon_count);
  // The polygon's outward edge normals, kept from the call before: a floor
  // meets box after box with the same corners, and the same corners and
  // normal, bit for bit, give the same edges.
  static_assert(sizeof(DVector) == 3 * sizeof(double), "compared as bytes");
  static DVector last_polygon[kMaxFaceVertices], last_normal, edge[kMaxFaceVertices];
  static int last_count = 0;
  if (polygon_count != last_count || std::memcmp(&last_normal, &n, sizeof(DVector)) != 0 ||
      std::memcmp(last_polygon, polygon, polygon_count * sizeof(DVector)) != 0) {
    for (int i = 0; i < polygon_count; ++i) edge[i] = OutwardEdgeNormal(polygon, polygon_count, i, n);
    std::copy(polygon, polygon + polygon_count, last_polygon);
    last_normal = n;
    last_count = polygon_count;
  }
  // More than an edge of the face touching: it lies down, and the corners
  // that stand clear may come down.
  int near = 0;
  for (int i = 0; i < 4; ++i) near += std::fabs(height[i] - deepest) < margin ? 1 : 0;
  const bool face_down = whole || near > 2;
  int k = 0;
  for (int i = 0; i < 4; ++i) {
    if (!whole && !(std::fabs(height[i] - deepest) < margin)) continue;
    // A touching corner past (or on) an edge of the polygon: the patch
    // needs the polygon's clip.
    for (int e = 0; e < polygon_count; ++e)
      if (!(DotProduct(corner[i] - polygon[e], edge[e]) < -kEps)) return false;
    if (gaps) gaps[k] = face_down ? ContactGap(height[i] - Fmax(deepest, 0.0), face_length) : 0.0;
    points[k++] = corner[i] - n * height[i];
  }
  *count = k;
  if (whole) {
    // A face lying flat is the reference itself: the depth is measured
    // across it (the deepest corner's height over its cosine), and its
    // corners, moved with the box's share of the push, are the points. The
    // normal is the polygon's, which stays put: the face may lean by up to
    // the angle counted as flat (a box fitted to a file's rounded vertices
    // leans by a few hundredths of a millimetre over its side), and a box
    // sliding along its own face rose off a slope, lost its contact and
    // its friction for a sub-step, and slid on too far.
    const DVector out = t[g] > 0.0 ? -axis[g] : axis[g];
    const double d = deepest / std::fabs(t[g]);
    const double h = moved + polygon_moved > kEps ? -d / (moved + polygon_moved) : 0.0;
    const DVector shift = moved > kEps ? out * (-h * moved) : DVector(0, 0, 0);
    for (int i = 0; i < 4; ++i) points[i] = corner[i] + shift;
    // Across the face, each corner stands clear of the polygon by its height
    // over the cosine (of a box wholly clear, beyond the deepest corner's).
    if (gaps)
      for (int i = 0; i < 4; ++i)
        gaps[i] = ContactGap((height[i] - Fmax(deepest, 0.0)) / std::fabs(t[g]), face_length);
    *normal = n;
    *depth = d;
    return true;
  }
  *normal = n;
  *depth = deepest;
  return k > 0;
}

}  // namespace cv

bool SetPolygonContacts(void*, poly3D_set* a, void*, DVector* polygon, int polygon_count, DVector polygon_normal,
                        DVector dA, DVector dB, DVector* points, double* depth, int* count, DVector* normal,
                        double* gaps, bool b_stays) {
  if (!a || !polygon || polygon_count <= 0) return false;
  DriverRules rules = TolerantRules();
  rules.b_stays = b_stays;
  rules.b_is_polygon = true;
  rules.a_face_first = true;
  rules.shift_back = true;
  rules.incident_check = IncidentCheck::kOverlapsPolygon;
  rules.polygon = polygon;
  rules.polygon_count = std::min(polygon_count, kMaxFaceVertices);
  rules.polygon_normal = polygon_normal;
  Side b = PolygonSide(polygon, polygon_count, polygon_normal);
  b.polygon = true;
  return RunDriver(SetSide(a, Offer::kOverlapping), b, rules, dA.Modulo(), dB.Modulo(), *count, points, count,
                   normal, depth, gaps);
}

bool SetSetContacts(void*, poly3D_set* a, void*, poly3D_set* b, DVector dA, DVector dB, DVector* points,
                    DVector* normal, int* count, double* depth, double* gaps, bool b_stays) {
  if (!a || !b) return false;
  DriverRules rules = TolerantRules();
  rules.incident_check = IncidentCheck::kClipsIntoReference;
  rules.b_stays = b_stays;
  return RunDriver(SetSide(a, Offer::kClipping), SetSide(b, Offer::kClipping), rules, dA.Modulo(), dB.Modulo(),
                   kMaxPatchContacts, points, count, normal, depth, gaps);
}

bool BoxPolygonContactPoint(poseInfo* box, double, void*, DVector polygon_normal, DVector* polygon,
                            int polygon_count, DVector dA, DVector dB, DVector* points, int* count,
                            DVector* normal, double* depth) {
  const bool result = BoxPolygonContacts(box, nullptr, polygon, static_cast<int16_t>(polygon_count),
                                         polygon_normal, dA, dB, points, count, normal, depth);
  if (result && *count > 1) {
    const unsigned n = static_cast<unsigned>(*count);
    DVector sum(0, 0, 0);
    for (unsigned i = 0; i < n; ++i) sum += points[i];
    points[0] = sum / static_cast<double>(n);
    *count = 1;
  }
  return result;
}

namespace {

// The axis after each (the third's is the first).
constexpr int kNextAxis[3] = {1, 2, 0};

// One side's candidate of a box pair: the box's face the other box reaches
// least beyond, the other box's face turned most against it, and that face
// clipped to the reference face's rectangle, in the reference face's frame
// (across it x, y and the height above it h).
struct BoxFacePair {
  struct Point {
    double x, y, h;
  };
  DVector n;       // the reference face's outward normal, towards the other box
  DVector centre;  // of the reference face
  DVector eu, ev;  // the reference face's axes
  Point local[4];      // the incident face's corners in the reference face's frame
  Point poly[8];
  int np = 0;
  double deepest = kFar;  // the lowest clipped point's height
  double most = 0.0;      // |cosine| between the two faces' normals
  double su = 0.0, sv = 0.0;  // the reference face's half sizes
  double margin = 0.0;    // how far above the lowest a point still touches
  double length = 0.0;    // the shorter of the two faces' longest edges
  int incident = 0;       // the other box's axis across its incident face

  // Reference box r (axes ar), the other box o; along[i] the offset from
  // r's centre to o's along ar[i], turn[i][j] the cosine between ar[i] and
  // o's axis j. The incident face is worked out in the reference face's
  // frame from these alone: Place finds it and its corners, Clip clips it
  // to the reference face.
  void Place(const poseInfo& r, const DVector ar[3], const poseInfo& o, const double along[3],
             const double turn[3][3], int face) {
    const double sn = along[face] < 0.0 ? -1.0 : 1.0;
    n = ar[face] * sn;
    const int u = kNextAxis[face], v = kNextAxis[u];
    eu = ar[u];
    ev = ar[v];
    centre = r.position + n * r.size[face];
    int g = 0;
    most = -1.0;
    for (int j = 0; j < 3; ++j) {
      const double c = std::fabs(turn[face][j]);
      if (c > most) {
        most = c;
        g = j;
      }
    }
    incident = g;
    // o's axis j in the frame is (turn[u][j], turn[v][j], sn turn[face][j]).
    const double sm = turn[face][g] * sn > 0.0 ? -1.0 : 1.0;  // the incident face's side, against n
    const int g1 = kNextAxis[g], g2 = kNextAxis[g1];
    const double dg = sm * o.size[g];
    // The reference face's centre lies along n from r's: its offsets in
    // the frame, exact for axes that are not quite square to each other.
    const double lift_u = sn * r.size[face] * DotProduct(ar[face], eu);
    const double lift_v = sn * r.size[face] * DotProduct(ar[face], ev);
    const double lift_h = r.size[face] * DotProduct(ar[face], ar[face]);
    const double x0 = along[u] + dg * turn[u][g] - lift_u, y0 = along[v] + dg * turn[v][g] - lift_v;
    const double h0 = sn * along[face] + dg * sn * turn[face][g] - lift_h;
    const double x1 = o.size[g1] * turn[u][g1], y1 = o.size[g1] * turn[v][g1], h1 = o.size[g1] * sn * turn[face][g1];
    const double x2 = o.size[g2] * turn[u][g2], y2 = o.size[g2] * turn[v][g2], h2 = o.size[g2] * sn * turn[face][g2];
    // Field by field: a whole Point copied from one just written would be
    // read back from memory before the writes have landed.
    local[0].x = poly[0].x = x0 + x1 + x2;
    local[0].y = poly[0].y = y0 + y1 + y2;
    local[0].h = poly[0].h = h0 + h1 + h2;
    local[1].x = poly[1].x = x0 - x1 + x2;
    local[1].y = poly[1].y = y0 - y1 + y2;
    local[1].h = poly[1].h = h0 - h1 + h2;
    local[2].x = poly[2].x = x0 - x1 - x2;
    local[2].y = poly[2].y = y0 - y1 - y2;
    local[2].h = poly[2].h = h0 - h1 - h2;
    local[3].x = poly[3].x = x0 + x1 - x2;
    local[3].y = poly[3].y = y0 + y1 - y2;
    local[3].h = poly[3].h = h0 + h1 - h2;
    su = r.size[u];
    sv = r.size[v];
    const double slope = std::sqrt(cv::kNearlyParallel * (2.0 - cv::kNearlyParallel));
    const double longest = cv::Fmin(2.0 * cv::Fmax(o.size[g1], o.size[g2]), 2.0 * cv::Fmax(su, sv));
    margin = cv::Fmax(kEps, slope * longest);
    length = longest;
  }
  void Clip() {
    np = ClipToFace(poly, 4);
    deepest = kFar;
    for (int k = 0; k < np; ++k) deepest = cv::Fmin(deepest, poly[k].h);
  }
  // The clipped face (placed, not clipped yet) surely reaches deeper than
  // `than`: some point of the incident face over the reference face lies
  // lower by more than the clip's rounding and the spread of the points it
  // takes as one. The points tried are where the lowest of the two faces'
  // corners and edges meet: the reference face's lowest corner under the
  // incident face's plane, and the crossings of the edges at each face's
  // lowest corner. The clipped face's lowest point is one of its corners,
  // and these are the corners it mostly has there.
  bool SurelyDeeperThan(double than) const {
    // The incident face as its centre and half edges, in the frame.
    const double cx = (local[0].x + local[2].x) * 0.5, cy = (local[0].y + local[2].y) * 0.5;
    const double ch = (local[0].h + local[2].h) * 0.5;
    const double ax = (local[0].x - local[1].x) * 0.5, ay = (local[0].y - local[1].y) * 0.5;
    const double ah = (local[0].h - local[1].h) * 0.5;
    const double bx = (local[0].x - local[3].x) * 0.5, by = (local[0].y - local[3].y) * 0.5;
    const double bh = (local[0].h - local[3].h) * 0.5;
    const double det = ax * by - bx * ay;
    // A face seen nearly edge on rises steeply across the frame: no point
    // of it is sure.
    if (!(std::fabs(det) > 1e-3 * (std::fabs(ax) + std::fabs(ay)) * (std::fabs(bx) + std::fabs(by)))) return false;
    constexpr double kClearly = 1e-7;
    const double below = than - kClearly;
    // The reference face's corner lowest under the incident face's plane:
    // the lowest point of all when the incident face covers it.
    const double gx = by * ah - ay * bh, gy = ax * bh - bx * ah;  // the plane's slope times det
    const double ru = (gx * det > 0.0) ? -su : su, rv = (gy * det > 0.0) ? -sv : sv;
    {
      const double dx = ru - cx, dy = rv - cy;
      const double s = (dx * by - bx * dy) / det, t = (ax * dy - dx * ay) / det;
      if (std::fabs(s) < 1.0 && std::fabs(t) < 1.0) return ch + s * ah + t * bh < below;
    }
    // The incident face's lowest corner (s0, t0) and its edges along a and
    // along b, crossed with the reference face's edges at its lowest corner.
    const double s0 = ah > 0.0 ? -1.0 : 1.0, t0 = bh > 0.0 ? -1.0 : 1.0;
    const double x0 = cx + s0 * ax + t0 * bx, y0 = cy + s0 * ay + t0 * by, h0 = ch + s0 * ah + t0 * bh;
    auto lower_on = [&](double ex, double ey, double eh) __attribute__((always_inline)) {
      // The edge from the lowest corner along twice (ex, ey, eh), crossed with
      // x = ru and y = rv.
      const double kx = (ru - x0) / (2.0 * ex), ky = (rv - y0) / (2.0 * ey);
      const bool on_x = kx > 0.0 && kx < 1.0 && std::fabs(y0 + 2.0 * ey * kx) < sv;
      const bool on_y = ky > 0.0 && ky < 1.0 && std::fabs(x0 + 2.0 * ex * ky) < su;
      return (on_x && h0 + 2.0 * eh * kx < below) || (on_y && h0 + 2.0 * eh * ky < below);
    };
    return lower_on(-s0 * ax, -s0 * ay, -s0 * ah) || lower_on(-t0 * bx, -t0 * by, -t0 * bh);
  }
  // Clips the n points of a polygon (or of a segment, or a single point)
  // in place to the reference face's rectangle; returns how many are left
  // (at most n + 4), a point repeated by the clip given once.
  int ClipToFace(Point (&p)[8], int n) const {
    // A single point stays, unmoved, when no edge has it beyond.
    if (n == 1) return p->x - su <= 0.0 && -p->x - su <= 0.0 && p->y - sv <= 0.0 && -p->y - sv <= 0.0 ? 1 : 0;
    // Each edge reads one buffer and writes the other.
    Point other[8];
    Point* in = p;
    Point* out = other;
    auto same = [](const Point& a, const Point& b) {
      return std::fabs(a.x - b.x) < 1e-9 && std::fabs(a.y - b.y) < 1e-9 && std::fabs(a.h - b.h) < 1e-9;
    };
    // Once an edge has passed over them, no two neighbours are the same:
    // only the first edge must look for repeats all along.
    bool distinct = false;
    // Made for each edge in place, its axis and side known.
    auto clip = [&]<bool along_x, bool upper>(double limit) __attribute__((always_inline)) {
      auto beyond = [&](const Point& q) {
        const double c = along_x ? q.x : q.y;
        return (upper ? c : -c) - limit;
      };
      // Each point's distance beyond the edge, found once.
      double d[8];
      bool all_inside = true;
      for (int k = 0; k < n; ++k) {
        d[k] = beyond(in[k]);
        all_inside &= d[k] <= 0.0;
      }
      if (all_inside) {
        // Nothing to cut: the points stay, a repeated one given once (the
        // last too, when it repeats the first).
        if (!distinct) {
          int kept = 0;
          for (int k = 0; k < n; ++k)
            if (kept == 0 || !same(in[k], in[kept - 1])) in[kept++] = in[k];
          n = kept;
          if (n > 1 && same(in[0], in[n - 1])) --n;
          distinct = true;
        }
        return;
      }
      // A segment's two ends are cut on its way there and back: a point the
      // same as the one before it is left out.
      int nc = 0;
      auto keep = [&](const Point& q) __attribute__((always_inline)) {
        if (nc == 0 || !same(q, out[nc - 1])) out[nc++] = q;
      };
      // Whether the last point kept is the previous point itself, with no
      // crossing after it: a point kept next to it was its neighbour before
      // the edge, and neighbours already differ once the repeats are gone.
      bool after_own = false;
      // Each side from a point to the next, the last back to the first: the
      // point if inside, then where the side crosses the edge.
      auto side = [&](const Point& a, const Point& b, double da, double db) __attribute__((always_inline)) {
        auto cross = [&]() __attribute__((always_inline)) {
          const double t = da / (da - db);
          keep({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.h + (b.h - a.h) * t});
        };
        if (da <= 0.0) {
          if (after_own && distinct) {
            out[nc++] = a;
          } else {
            const int before = nc;
            keep(a);
            after_own = nc > before;
          }
          if (da < 0.0 && db > 0.0) {
            cross();
            after_own = false;
          }
        } else {
          after_own = false;
          if (da > 0.0 && db < 0.0) cross();
        }
      };
      for (int k = 0; k + 1 < n; ++k) side(in[k], in[k + 1], d[k], d[k + 1]);
      side(in[n - 1], in[0], d[n - 1], d[0]);
      if (nc > 1 && same(out[0], out[nc - 1])) --nc;
      n = nc;
      std::swap(in, out);
      distinct = true;
    };
    clip.template operator()<true, true>(su);
    clip.template operator()<true, false>(su);
    clip.template operator()<false, true>(sv);
    clip.template operator()<false, false>(sv);
    // All eight copied whole: a fixed copy costs less than one of n points.
    if (in != p) std::memcpy(p, in, sizeof(other));
    return n;
  }
  Point Local(const DVector& p) const {
    const DVector d = p - centre;
    return {DotProduct(d, eu), DotProduct(d, ev), DotProduct(d, n)};
  }
  // Point p on the reference face moved by lift along n.
  DVector World(const Point& p, double lift) const { return centre + eu * p.x + ev * p.y + n * lift; }
};

}  // namespace

namespace cv {

// The search of BoxBoxContacts for two boxes, from their axes alone: for
// each box, the face its partner reaches least beyond, with the partner's
// face turned most against it clipped to its rectangle; the side whose
// clipped face lies shallower is the reference (the first box's on a tie),
// and of its clipped polygon the points that touch make the patch. No
// polyhedron is built and no face is searched twice.
bool BoxFaceContacts(const poseInfo* a, const poseInfo* b, DVector dA, DVector dB, DVector* points, int* count,
                     DVector* normal, double* depth) {
  if (!a || !b) return false;
  return BoxFaceContacts(a, b, BoxPairAxes(*a, *b), dA, dB, points, count, normal, depth);
}

bool BoxPairContacts(const poseInfo* a, const poseInfo* b, DVector dA, DVector dB, DVector* points, int* count,
                     DVector* normal, double* depth) {
  if (!a || !b) return false;
  return BoxPairContacts(a, b, BoxPairAxes(*a, *b), dA, dB, points, count, normal, depth);
}

bool BoxPairContacts(const poseInfo* a, const poseInfo* b, const BoxPairAxes& axes, DVector dA, DVector dB,
                     DVector* points, int* count, DVector* normal, double* depth, double* gaps, bool b_stays) {
  if (!a || !b || !points || !count || !normal || !depth) return false;
  if (!BoxFaceContacts(a, b, axes, dA, dB, points, count, normal, depth, gaps, b_stays)) return false;
  if (BoxEdgeContact(a, b, axes, *depth, &points[0], normal, depth)) {
    *count = 1;
    if (gaps) gaps[0] = 0.0;
  }
  return true;
}

namespace {

// BoxFaceContacts' search, built in a plain form and an AVX2 form (see
// wide_lanes.h): the same products and sums, fewer register copies.
[[gnu::always_inline]] inline bool FaceContactsBody(const poseInfo* a, const poseInfo* b, const BoxPairAxes& axes,
                                                    DVector dA, DVector dB, DVector* points, int* count,
                                                    DVector* normal, double* depth, double* gaps, bool b_stays) {
  const auto& cosines = axes.abs_cosine;  // |a's axis i . b's axis j|
  // Each box's face axis along which the boxes overlap least.
  int fa = -1, fb = -1;
  double least_a = kFar, least_b = kFar;
  for (int i = 0; i < 3; ++i) {
    const double reach = b->size.x * cosines[i][0] + b->size.y * cosines[i][1] + b->size.z * cosines[i][2];
    const double overlap = a->size[i] + reach - std::fabs(axes.along_a[i]);
    if (overlap < least_a) {
      least_a = overlap;
      fa = i;
    }
  }
  for (int j = 0; j < 3; ++j) {
    const double reach = a->size.x * cosines[0][j] + a->size.y * cosines[1][j] + a->size.z * cosines[2][j];
    const double overlap = b->size[j] + reach - std::fabs(axes.along_b[j]);
    if (overlap < least_b) {
      least_b = overlap;
      fb = j;
    }
  }
  if (fa < 0 || fb < 0) return false;  // not a number anywhere

  static BoxFacePair pa, pb;
  pa.Place(*a, axes.a, *b, axes.along_a, axes.cosine, fa);
  // A face of b lying flat in a's face, the face b's own search would take:
  // either face serves as the reference, and a's is kept (unless b stays
  // put: see below).
  const bool may_be_flat = pa.most > 1.0 - kNearlyParallel && pa.incident == fb;
  bool a_clipped = false;
  if (may_be_flat) {
    pa.Clip();
    a_clipped = true;
  }
  const bool flat = may_be_flat && pa.np > 0 && pa.deepest < 0.0;
  bool a_is_ref = pa.np > 0;
  if (flat && b_stays) {
    // A face lying flat on one that stays put (a floor, a slope) slides
    // along that one: the contact's normal is its face's. Taken from the
    // face lying on it, which may lean by up to the angle counted as flat
    // (a box fitted to rounded vertices leans by a few hundredths of a
    // millimetre over its side), a body sliding down a slope moved along
    // its own leaning face: it rose off the slope, lost its contact and its
    // friction for a sub-step, and slid on too far.
    double from_b[3], turn_b[3][3];
    for (int i = 0; i < 3; ++i) {
      from_b[i] = -axes.along_b[i];
      for (int j = 0; j < 3; ++j) turn_b[i][j] = axes.cosine[j][i];
    }
    pb.Place(*b, axes.b, *a, from_b, turn_b, fb);
    pb.Clip();
    if (pb.np > 0 && pb.deepest < 0.0) a_is_ref = false;
  } else if (!flat) {
    // b's side sees the offset the other way and the cosines transposed.
    double from_b[3], turn_b[3][3];
    for (int i = 0; i < 3; ++i) {
      from_b[i] = -axes.along_b[i];
      for (int j = 0; j < 3; ++j) turn_b[i][j] = axes.cosine[j][i];
    }
    pb.Place(*b, axes.b, *a, from_b, turn_b, fb);
    // Of two faces that both have the other's face over them, the one the
    // other reaches into least; but a face the other's clipped face clears
    // (its lowest point above the face) misses where the boxes meet, and
    // one reached into is taken over it: otherwise a deep pair would be
    // reported apart and never pushed out.
    // The side the faces' overlaps name is mostly the one taken: it is
    // clipped first, and when the other side's face surely reaches deeper
    // into its own, the first is the reference without the second's clip.
    const bool a_first = a_clipped || least_a <= least_b;
    BoxFacePair& first = a_first ? pa : pb;
    BoxFacePair& second = a_first ? pb : pa;
    if (!(a_first && a_clipped)) first.Clip();
    if (first.np > 0 && first.deepest < 0.0 && second.SurelyDeeperThan(first.deepest)) {
      a_is_ref = a_first;
    } else {
      second.Clip();
      a_is_ref = pa.np > 0;
      if (pa.np > 0 && pb.np > 0) {
        const bool a_reached = pa.deepest < 0.0, b_reached = pb.deepest < 0.0;
        a_is_ref = a_reached != b_reached ? a_reached : !(std::fabs(pa.deepest) > std::fabs(pb.deepest));
        // But where the boxes at most touch along the cleared face's axis
        // (they are apart, or a resting allowance deep), the reach into the
        // other face is no overlap: a box a hair above a much larger one
        // would reach metres into the large one's side.
        if (a_reached != b_reached) {
          const double clear_least = a_reached ? least_b : least_a;
          const double reached = a_reached ? pa.deepest : pb.deepest;
          if (clear_least < cv::kSinkAllowance && -reached > clear_least + cv::kSinkAllowance) a_is_ref = b_reached;
        }
      }
      if (pa.np == 0 && pb.np == 0) a_is_ref = least_a <= least_b;
    }
  }
  const BoxFacePair& pair = a_is_ref ? pa : pb;
  // The boxes overlap along the reference face's axis by this much at most:
  // no point of the one lies deeper in the other. A clip against a face
  // the pair does not meet at (a box just touching a much larger one) may
  // measure from the wrong face, metres deep.
  const double overlap = a_is_ref ? least_a : least_b;
  auto bounded = [overlap](double d) { return d < -overlap - kEps ? -overlap : d; };

  const double mA = dA.Modulo(), mB = dB.Modulo();
  const double m_ref = a_is_ref ? mA : mB;
  // The points lie on the reference face moved back by its share of the
  // penetration (shared in proportion to how far each body moved).
  auto lift = [&](double d) {
    const double share = (mA + mB > kEps) ? -d / (mA + mB) : 0.0;
    return m_ref > kEps ? -share * m_ref : 0.0;
  };
  *normal = a_is_ref ? -pair.n : pair.n;
  if (pair.np == 0) {
    // Nothing of the face over the reference face: its deepest corner.
    int k = 0;
    for (int i = 1; i < 4; ++i)
      if (pair.local[i].h < pair.local[k].h) k = i;
    const BoxFacePair::Point& p = pair.local[k];
    *depth = bounded(p.h);
    points[0] = pair.World(p, lift(*depth));
    *count = 1;
    if (gaps) gaps[0] = 0.0;
    return true;
  }
  // The points that touch: the incident face lying flat on the reference
  // face, else its corners as low as the lowest point within the rise of a
  // face tilted by the angle counted as flat, clipped to the reference face.
  *depth = bounded(pair.deepest);
  const double up = lift(*depth);
  BoxFacePair::Point set[8];
  int ns = 0;
  // A face lying within the margin of flat: more than an edge of it touches.
  bool face_down = true;
  if (pair.most > 1.0 - kNearlyParallel) {
    ns = pair.np;
    std::memcpy(set, pair.poly, sizeof(set));
  } else {
    for (const BoxFacePair::Point& c : pair.local) {
      if (c.h < pair.deepest + pair.margin) set[ns++] = c;
    }
    face_down = ns > 2;
    ns = pair.ClipToFace(set, ns);
  }
  if (ns == 0) {
    // No corner over the reference face: the deepest point of the clip.
    int k = 0;
    for (int i = 1; i < pair.np; ++i)
      if (pair.poly[i].h < pair.poly[k].h) k = i;
    points[0] = pair.World(pair.poly[k], up);
    *count = 1;
    if (gaps) gaps[0] = 0.0;
    return true;
  }
  DVector touching[8];
  int nt = 0;
  for (int k = 0; k < ns; ++k) touching[nt++] = pair.World(set[k], up);
  if (!gaps || !face_down) {
    *count = SpanningPoints(touching, nt, pair.n, kMaxPatchContacts, points);
    if (gaps) std::fill_n(gaps, *count, 0.0);
    return true;
  }
  // Of a face lying on the reference face, how far each point stands clear
  // of it (of a face wholly clear, beyond its lowest point): leaning a
  // little, the face touches at its lowest points only, and its raised ones
  // may come down by that much before they touch. (An edge resting on a
  // face touches along its length: let its ends come down by turns, boxes
  // leaning on each other's edges in a pile rocked on them for ever.)
  const double base = cv::Fmax(pair.deepest, 0.0);
  double rise[8];
  for (int k = 0; k < ns; ++k) rise[k] = ContactGap(set[k].h - base, pair.length);
  *count = SpanningPoints(touching, nt, pair.n, kMaxPatchContacts, points, rise, gaps);
  return true;
}

__attribute__((flatten)) bool FaceContactsNarrow(const poseInfo* a, const poseInfo* b, const BoxPairAxes& axes,
                                                 DVector dA, DVector dB, DVector* points, int* count,
                                                 DVector* normal, double* depth, double* gaps, bool b_stays) {
  return FaceContactsBody(a, b, axes, dA, dB, points, count, normal, depth, gaps, b_stays);
}
__attribute__((target("avx2"), flatten)) bool FaceContactsWide(const poseInfo* a, const poseInfo* b,
                                                               const BoxPairAxes& axes, DVector dA, DVector dB,
                                                               DVector* points, int* count, DVector* normal,
                                                               double* depth, double* gaps, bool b_stays) {
  return FaceContactsBody(a, b, axes, dA, dB, points, count, normal, depth, gaps, b_stays);
}

}  // namespace

bool BoxFaceContacts(const poseInfo* a, const poseInfo* b, const BoxPairAxes& axes, DVector dA, DVector dB,
                     DVector* points, int* count, DVector* normal, double* depth, double* gaps, bool b_stays) {
  if (!a || !b || !points || !count || !normal || !depth) return false;
  return WideLanes() ? FaceContactsWide(a, b, axes, dA, dB, points, count, normal, depth, gaps, b_stays)
                     : FaceContactsNarrow(a, b, axes, dA, dB, points, count, normal, depth, gaps, b_stays);
}

}  // namespace cv
