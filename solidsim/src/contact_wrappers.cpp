#include "solidsim/contact_wrappers.h"

#include <algorithm>

#include "solidsim/geometry_queries.h"
#include "solidsim/limits.h"
#include "solidsim/narrow_phase_seam.h"
#include "solidsim/polyhedron_overlap.h"
#include "solidsim/shape_util.h"

namespace cv {

void TurnBoxTowards(poseInfo& p, DVector d) {
  const DVector k = GetMatrixColumn(p.orientation, 2);
  DVector j = CrossProduct(k, d);
  if (j.CuadModulo() <= kTolerance) return;
  j = Normaliza(j);
  const DVector i = CrossProduct(j, k);
  SetMatrixColumn(p.orientation, 0, i.x, i.y, i.z);
  SetMatrixColumn(p.orientation, 1, j.x, j.y, j.z);
}

}  // namespace cv

namespace {

constexpr int kRoom = cv::kMaxPairContacts;

// A single polyhedron presented to the set drivers as a set of one piece.
struct OnePieceSet {
  poly3D* slot[1] = {};
  poly3D_set set;
  poly3D_set* Wrap(poly3D* poly) {
    poly->enabled = 1;
    slot[0] = poly;
    set.npolys = 1;
    set.nselected = 1;
    set.reversed = false;
    set.polys = poly;
    set.selected = slot;
    return &set;
  }
  void Clear() {
    set.polys = nullptr;
    set.selected = nullptr;
    slot[0] = nullptr;
  }
};

// Where a gatherer collects before duplicates are dropped.
struct Gathered {
  DVector points[kRoom];
  DVector normals[kRoom];
  double depths[kRoom] = {};
  double gaps[kRoom] = {};
  int total = 0;

  // Drops duplicates and copies out at most the caller's room; returns the
  // count written. With gaps_out, the gaps the items wrote go with them.
  unsigned CopyOut(DVector* points_out, DVector* normals_out, double* depths_out, unsigned* count,
                   double* gaps_out = nullptr) {
    const int m = RemoveDuplicateContacts(points, normals, depths, total, gaps_out ? gaps : nullptr);
    const unsigned n = std::min(static_cast<unsigned>(std::max(m, 0)), *count);
    std::copy_n(points, n, points_out);
    std::copy_n(normals, n, normals_out);
    std::copy_n(depths, n, depths_out);
    if (gaps_out) std::copy_n(gaps, n, gaps_out);
    *count = n;
    return n;
  }

  // The k contacts just written from `total` on share the first one's normal and depth.
  void ShareFirst(int k) {
    for (int i = 1; i < k; ++i) {
      normals[total + i] = normals[total];
      depths[total + i] = depths[total];
    }
  }
};

// The drivers leave points and count untouched when given room for fewer
// than two contacts, so a small room would hand back stale entries: they
// always run with full room here, and the caller gets as many as it has room for.
struct DriverOutput {
  DVector points[kRoom];
  double gaps[kRoom];
  DVector normal;
  double depth = 0.0;
  int count = 0;

  unsigned CopyOut(DVector* points_out, DVector* normals_out, double* depths_out, unsigned room,
                   double* gaps_out = nullptr) const {
    const unsigned n = std::min(static_cast<unsigned>(std::clamp(count, 0, kRoom)), room);
    std::copy_n(points, n, points_out);
    if (gaps_out) std::copy_n(gaps, n, gaps_out);
    for (unsigned i = 0; i < n; ++i) {
      normals_out[i] = normal;
      depths_out[i] = depth;
    }
    return n;
  }
};

bool ValidCount(const unsigned* count) { return count != nullptr; }

}  // namespace

bool CylinderPolygonOverlap(poseInfo* p, double r, DVector* polygon, int n, DVector normal) {
  if (!p || !polygon || n <= 0) return false;
  const DVector a = GetMatrixColumn(p->orientation, 2);
  const DVector pa = p->position;
  const double h = p->size.z;
  if (std::abs(DotProduct(normal, a)) < cv::kTolerance &&
      std::abs(DotProduct(pa - polygon[0], normal)) - r > cv::kTolerance)
    return false;
  const DVector bottom = pa - a * h, top = pa + a * h;
  bool through = false;
  SegmentPolygonDistance2(bottom, top, polygon, n, normal, &through);
  DVector direction = normal;
  if (!through) {
    double best = cv::kLargestFloat;
    for (int i = 0; i < n; ++i) {
      DVector d;
      const double dist = SegmentsSquaredDistance(bottom, top, polygon[i], polygon[(i + 1) % n], &d);
      if (dist < best) {
        best = dist;
        direction = d;
      }
    }
  }
  cv::TurnBoxTowards(*p, direction);
  return BoxPolygonOverlap(p, polygon, n, normal);
}

bool PolyPolygonContacts(poseInfo* a, poly3D* m, poseInfo* b, DVector* polygon, int n, DVector normal,
                         DVector dA, DVector dB, DVector* points, double* depths, unsigned* count,
                         DVector* normals, double* gaps, bool b_stays) {
  if (!a || !m || !polygon || !ValidCount(count)) return false;
  static OnePieceSet wrapper;
  static DriverOutput out;
  out.count = kRoom;
  const bool found = SetPolygonContacts(a, wrapper.Wrap(m), b, polygon, n, normal, dA, dB, out.points, &out.depth,
                                        &out.count, &out.normal, gaps ? out.gaps : nullptr, b_stays);
  wrapper.Clear();
  if (!found) return false;
  *count = out.CopyOut(points, normals, depths, *count, gaps);
  return true;
}

bool PolyPolyContacts(poseInfo* a, poly3D* ma, poseInfo* b, poly3D* mb, DVector dA, DVector dB, DVector* points,
                      DVector* normals, unsigned* count, double* depths, double* gaps, bool b_stays) {
  if (!ma || !mb || !ValidCount(count)) return false;
  static OnePieceSet wrap_a, wrap_b;
  static DriverOutput out;
  out.count = kRoom;
  const bool found = SetSetContacts(a, wrap_a.Wrap(ma), b, wrap_b.Wrap(mb), dA, dB, out.points, &out.normal,
                                    &out.count, &out.depth, gaps ? out.gaps : nullptr, b_stays);
  wrap_a.Clear();
  wrap_b.Clear();
  if (!found) return false;
  *count = out.CopyOut(points, normals, depths, *count, gaps);
  return true;
}

namespace {

// Runs one contact routine per item (face or piece) into the gatherer's
// buffers, each with the room left, until the buffers are full. With
// share_first the contacts of one item take its first contact's normal and
// depth. Each item is also handed where its points' gaps go; one that
// tells none leaves its points touching. Returns whether any item gave
// contacts.
template <class PerItem>
bool GatherItems(Gathered& g, int items, bool share_first, PerItem per_item) {
  g.total = 0;
  bool found = false;
  for (int i = 0; i < items && g.total < kRoom; ++i) {
    unsigned k = static_cast<unsigned>(kRoom - g.total);
    std::fill_n(g.gaps + g.total, k, 0.0);
    if (!per_item(i, g.points + g.total, g.normals + g.total, g.depths + g.total, &k, g.gaps + g.total)) continue;
    found = true;
    k = std::min(k, static_cast<unsigned>(kRoom - g.total));
    if (share_first) g.ShareFirst(static_cast<int>(k));
    g.total += static_cast<int>(k);
  }
  return found;
}

}  // namespace

bool PolyAgainstFacesContacts(poseInfo* a, poly3D* ma, poseInfo* b, poly3D* mb, DVector dA, DVector dB,
                              DVector* points, DVector* normals, double* depths, unsigned* count) {
  if (!ma || !mb || !ValidCount(count)) return false;
  static Gathered g;
  static DVector polygon[kMaxFaceVertices];
  const bool found =
      GatherItems(g, mb->nfaces, true, [&](int f, DVector* p, DVector* n, double* d, unsigned* k, double* /*gap*/) {
        const poly_face& face = mb->faces[f];
        const int corners = cv::FacePolygon16(face, mb->wvertices, polygon);
        return PolygonPolyhedronOverlap(ma, polygon, corners, face.wnormal) &&
               PolyPolygonContacts(a, ma, b, polygon, corners, face.wnormal, dA, dB, p, d, k, n);
      });
  g.CopyOut(points, normals, depths, count);
  return found;
}

bool PolySetContacts(poseInfo* a, poly3D* ma, poseInfo* b, poly3D_set* s, DVector dA, DVector dB,
                     DVector* points, DVector* normals, double* depths, unsigned* count, double* gaps,
                     bool b_stays) {
  if (!ma || !s || !ValidCount(count)) return false;
  static Gathered g;
  const bool found =
      GatherItems(g, s->nselected, true, [&](int i, DVector* p, DVector* n, double* d, unsigned* k, double* gap) {
        poly3D* piece = s->selected[i];
        return piece && PolyhedronPairOverlap(ma, piece) &&
               PolyPolyContacts(a, ma, b, piece, dA, dB, p, n, k, d, gaps ? gap : nullptr, b_stays);
      });
  g.CopyOut(points, normals, depths, count, gaps);
  return found;
}

namespace {

// Runs a per-piece gatherer over the selected pieces of sa; the result is
// whether any contact is copied out (with their gaps, where gaps is given).
template <class PerPiece>
bool GatherOverPieces(poly3D_set* sa, DVector* points, DVector* normals, double* depths, unsigned* count,
                      PerPiece per_piece, double* gaps = nullptr) {
  static Gathered g;
  GatherItems(g, sa->nselected, false, [&](int i, DVector* p, DVector* n, double* d, unsigned* k, double* gap) {
    poly3D* piece = sa->selected[i];
    return piece && per_piece(piece, p, n, d, k, gap);
  });
  return g.CopyOut(points, normals, depths, count, gaps) != 0;
}

}  // namespace

bool SetPairContacts(poseInfo* a, poly3D_set* sa, poseInfo* b, poly3D_set* sb, DVector dA, DVector dB,
                     DVector* points, DVector* normals, double* depths, unsigned* count, double* gaps,
                     bool b_stays) {
  if (!sa || !sb || !ValidCount(count)) return false;
  return GatherOverPieces(
      sa, points, normals, depths, count,
      [&](poly3D* piece, DVector* p, DVector* n, double* d, unsigned* k, double* gap) {
        return PolySetContacts(a, piece, b, sb, dA, dB, p, n, d, k, gaps ? gap : nullptr, b_stays);
      },
      gaps);
}

bool SetAgainstFacesContacts(poseInfo* a, poly3D_set* sa, poseInfo* b, poly3D* mb, DVector dA, DVector dB,
                             DVector* points, DVector* normals, double* depths, unsigned* count) {
  if (!sa || !mb || !ValidCount(count)) return false;
  return GatherOverPieces(sa, points, normals, depths, count,
                          [&](poly3D* piece, DVector* p, DVector* n, double* d, unsigned* k, double* /*gap*/) {
                            return PolyAgainstFacesContacts(a, piece, b, mb, dA, dB, p, n, d, k);
                          });
}
