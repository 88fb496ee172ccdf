#include "solidsim/mesh_faces.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "solidsim/geometry_queries.h"
#include "solidsim/limits.h"
#include "solidsim/narrow_phase.h"

namespace {

constexpr double kEps = cv::kTolerance;

// A face's corners gathered in order (face records hold at most 16).
int FacePoints(const poly_face* f, const DVector* vertices, DVector* out) {
  const int n = std::min(f->nvertices, kMaxFaceVertices);
  for (int k = 0; k < n; ++k) out[k] = vertices[f->vertex[k]];
  return n;
}

bool Coincide(const DVector& a, const DVector& b) {
  return std::abs(a.x - b.x) <= kEps && std::abs(a.y - b.y) <= kEps && std::abs(a.z - b.z) <= kEps;
}

// Index of the vertex at p in the target, appended when absent. The caller
// sizes the array for every position it may add.
int ShareVertex(poly3D* target, const DVector& p) {
  const int found = FindVertex(p.x, p.y, p.z, target->vertices, target->nvertices);
  if (found > 0) return found - 1;
  target->vertices[target->nvertices] = p;
  return target->nvertices++;
}

// Moves count elements into a new array of room elements; false (old array
// kept) when memory runs out.
template <typename T>
bool Regrow(T*& array, int count, int room) {
  T* grown = new (std::nothrow) T[room > 0 ? room : 1];
  if (!grown) return false;
  for (int i = 0; i < count && i < room; ++i) grown[i] = array[i];
  delete[] array;
  array = grown;
  return true;
}

}  // namespace

bool PolygonStraddlesPlane(DVector q, DVector n, DVector* polygon, int count) {
  return cv::PolygonStraddlesPlaneDir(q, n, polygon, count);
}

bool PolygonBehindPlane(DVector q, DVector n, DVector* polygon, int count, DVector polygon_normal) {
  return cv::PolygonBehindPlaneDir(q, n, polygon, count, polygon_normal);
}

bool FaceBehindPlane(DVector q, DVector n, poly_face* face, DVector* vertices) {
  DVector p[kMaxFaceVertices];
  const int count = FacePoints(face, vertices, p);
  return cv::PolygonBehindPlaneDir(q, n, p, count, face->normal);
}

namespace {

// How far a corner may stand off a face's plane and still lie on it when
// pieces are joined. A file holds its vertices to six significant digits,
// and the world to single precision: a block placed some metres from the
// origin comes with faces bent by some hundredths of a millimetre, beyond
// the tolerance by direction across a face of decimetres. Held as concave
// there, a box fell apart into its four sides and two lone faces, a lone
// face seen flat on a wide floor met it nowhere, and the block landed on
// one edge of its sides, tumbling. The rounding is the file's, whatever the
// body's size: a fifth of a millimetre covers it some 20 m out (where a
// thousandth of their extent left cubes of 1 to 3 cm in three or four
// pieces, which tumbled down a slope or stopped on it), and leaves a wide
// floor's dips as dips.
constexpr double kRoundingSlack = 2e-4;

// FaceBehindPlane, a corner within `slack` of the plane counting as on it.
bool FaceBehindPlaneWithin(const DVector& q, const DVector& n, const poly_face* face, const DVector* vertices,
                           double slack) {
  DVector p[kMaxFaceVertices];
  const int count = FacePoints(face, vertices, p);
  int below = 0;
  for (int i = 0; i < count; ++i) {
    const DVector c = p[i] - q;
    const double h = DotProduct(c, n);
    const double band = std::max(kEps * c.Modulo() * n.Modulo(), slack * n.Modulo());
    if (h > band) return false;
    below += h < -band;
  }
  if (below > 0) return true;
  return count > 0 && DotProduct(n, face->normal) > -kEps;
}

}  // namespace

bool PolyhedraJointlyConvex(poly3D* a, poly3D* b) {
  const double slack = kRoundingSlack;
  for (int i = 0; i < a->nfaces; ++i) {
    poly_face& fa = a->faces[i];
    for (int d = 0; d < b->nfaces; ++d) {
      poly_face& fb = b->faces[d];
      if (!FaceBehindPlaneWithin(a->vertices[fa.vertex[0]], fa.normal, &fb, b->vertices, slack) ||
          !FaceBehindPlaneWithin(b->vertices[fb.vertex[0]], fb.normal, &fa, a->vertices, slack))
        return false;
    }
  }
  return true;
}

bool PolyHasEdge(double ax, double ay, double az, double bx, double by, double bz, poly3D* poly) {
  const DVector a(ax, ay, az), b(bx, by, bz);
  for (int f = 0; f < poly->nfaces; ++f) {
    const poly_face& face = poly->faces[f];
    const int n = face.nvertices;
    for (int k = 0; k < n; ++k) {
      const DVector& u = poly->vertices[face.vertex[k]];
      const DVector& w = poly->vertices[face.vertex[(k + 1) % n]];
      if ((Coincide(u, a) && Coincide(w, b)) || (Coincide(u, b) && Coincide(w, a))) return true;
    }
  }
  return false;
}

namespace {

// Whether c lies inside every edge of A's faces that B shares.
bool EdgesOfAHold(poly3D* a, poly3D* b, const DVector& c) {
  for (int f = 0; f < a->nfaces; ++f) {
    const poly_face& face = a->faces[f];
    const int n = face.nvertices;
    for (int k = 0; k < n; ++k) {
      const DVector& u = a->vertices[face.vertex[k]];
      const DVector& w = a->vertices[face.vertex[(k + 1) % n]];
      if (!PolyHasEdge(u.x, u.y, u.z, w.x, w.y, w.z, b)) continue;
      DVector m = Normaliza(CrossProduct(w - u, face.normal));
      const DVector& next = a->vertices[face.vertex[(k + 2) % n]];
      if (DotProduct(next - w, m) > kEps) m = -m;
      if (DotProduct(c - u, m) > kEps) return false;
    }
  }
  return true;
}

}  // namespace

bool SharedEdgesHoldCentroid(poly3D* a, poly3D* b) {
  DVector sum;
  for (int i = 0; i < a->nvertices; ++i) sum += a->vertices[i];
  for (int i = 0; i < b->nvertices; ++i) sum += b->vertices[i];
  const int total = a->nvertices + b->nvertices;
  if (total == 0) return true;
  const DVector c = sum / static_cast<double>(total);
  return EdgesOfAHold(a, b, c) && EdgesOfAHold(b, a, c);
}

bool FaceConvex(poly_face* face, DVector* vertices, int* edge) {
  const int n = face->nvertices;
  if (n <= 3) return true;
  for (int c = 0; c < n; ++c) {
    const DVector& v0 = vertices[face->vertex[c]];
    const DVector& v1 = vertices[face->vertex[(c + 1) % n]];
    const DVector m = Normaliza(CrossProduct(v1 - v0, face->normal));
    bool above = false, below = false;
    for (int k = 2; k < n; ++k) {
      const double h = DotProduct(vertices[face->vertex[(c + k) % n]] - v0, m);
      above |= h > kEps;
      below |= h < -kEps;
    }
    if (above && below) {
      if (edge) *edge = c;
      return false;
    }
  }
  return true;
}

bool SplitFace(poly_face* face, DVector* vertices, DVector q, DVector n, poly_face* negative,
               poly_face* positive, DVector* new_vertices) {
  DVector p[kMaxFaceVertices];
  const int count = FacePoints(face, vertices, p);
  DVector neg[cv::kSplitRoom], pos[cv::kSplitRoom];
  int nneg = 0, npos = 0;
  if (!cv::SplitByPlane(p, count, q, n, neg, &nneg, pos, &npos)) return false;
  // A convex face gains one corner when cut; a part beyond the record's
  // room would not fit its index array.
  if (nneg > kMaxFaceVertices || npos > kMaxFaceVertices) return false;
  int next = 0;
  negative->nvertices = nneg;
  negative->normal = face->normal;
  for (int k = 0; k < nneg; ++k) {
    new_vertices[next] = neg[k];
    negative->vertex[k] = next++;
  }
  positive->nvertices = npos;
  positive->normal = face->normal;
  for (int k = 0; k < npos; ++k) {
    new_vertices[next] = pos[k];
    positive->vertex[k] = next++;
  }
  return true;
}

void AppendPieceCopy(poly3D* src, poly3D_set* set) {
  poly3D& piece = set->polys[set->npolys];
  piece.convex = true;
  piece.nfaces = src->nfaces;
  piece.nvertices = src->nvertices;
  piece.faces = nullptr;
  piece.vertices = nullptr;
  piece.wvertices = nullptr;
  if (src->nvertices > 0) {
    piece.vertices = new (std::nothrow) DVector[src->nvertices];
    piece.wvertices = new (std::nothrow) DVector[src->nvertices];
    if (!piece.vertices || !piece.wvertices) {
      delete[] piece.vertices;
      delete[] piece.wvertices;
      piece.vertices = piece.wvertices = nullptr;
      return;
    }
    std::copy(src->vertices, src->vertices + src->nvertices, piece.vertices);
  }
  piece.faces = new (std::nothrow) poly_face[src->nfaces > 0 ? src->nfaces : 1];
  if (!piece.faces) {
    delete[] piece.vertices;
    delete[] piece.wvertices;
    piece.vertices = piece.wvertices = nullptr;
    return;
  }
  std::copy(src->faces, src->faces + src->nfaces, piece.faces);
  ++set->npolys;
}

void AppendFaceMerged(poly3D* target, poly_face* face, DVector* vertices) {
  poly_face& added = target->faces[target->nfaces++];
  added.nvertices = face->nvertices;
  added.normal = face->normal;
  for (int k = 0; k < face->nvertices; ++k) added.vertex[k] = ShareVertex(target, vertices[face->vertex[k]]);
}

bool MergeFaces(poly_face* a, DVector* a_vertices, poly_face* b, poly3D* target) {
  const int na = a->nvertices, nb = b->nvertices;
  // The merged outline holds every corner but the shared edge's ends once.
  if (na < 3 || nb < 3 || na + nb - 2 > kMaxFaceVertices) return false;
  const DVector* bv = target->vertices;
  auto A = [&](int i) -> const DVector& { return a_vertices[a->vertex[((i % na) + na) % na]]; };
  auto Bi = [&](int i) { return b->vertex[((i % nb) + nb) % nb]; };
  int c = -1, j = -1;
  bool same = false;
  for (int ci = 0; ci < na && c < 0; ++ci)
    for (int ji = 0; ji < nb; ++ji) {
      const DVector& a1 = A(ci);
      const DVector& a2 = A(ci + 1);
      const DVector& b1 = bv[Bi(ji)];
      const DVector& b2 = bv[Bi(ji + 1)];
      if ((Coincide(a1, b1) && Coincide(a2, b2)) || (Coincide(a2, b1) && Coincide(a1, b2))) {
        c = ci;
        j = ji;
        same = Coincide(a1, b1) && Coincide(a2, b2);
        break;
      }
    }
  if (c < 0) return false;

  const int kept_vertices = target->nvertices;
  poly_face merged;
  merged.normal = b->normal;
  auto Put = [&](int index) { merged.vertex[merged.nvertices++] = index; };
  for (int k = 2; k < nb; ++k) Put(Bi(j + k));
  const DVector a1 = A(c), a2 = A(c + 1);
  if (same) {
    if (!PointsCollinearAtTheirSize(bv[Bi(j - 1)], a1, A(c - 1))) Put(Bi(j));
    for (int k = 1; k <= na - 2; ++k) Put(ShareVertex(target, A(c - k)));
    if (!PointsCollinearAtTheirSize(target->vertices[Bi(j + 2)], a2, A(c + 2))) Put(Bi(j + 1));
  } else {
    if (!PointsCollinearAtTheirSize(bv[Bi(j - 1)], a2, A(c + 2))) Put(Bi(j));
    for (int k = 2; k <= na - 1; ++k) Put(ShareVertex(target, A(c + k)));
    if (!PointsCollinearAtTheirSize(target->vertices[Bi(j + 2)], a1, A(c - 1))) Put(Bi(j + 1));
  }
  if (FaceConvex(&merged, target->vertices, nullptr)) {
    b->nvertices = merged.nvertices;
    std::copy(merged.vertex, merged.vertex + merged.nvertices, b->vertex);
    return true;
  }
  target->nvertices = kept_vertices;
  return false;
}

bool MergeFaceIntoPoly(poly3D* target, poly_face* face, DVector* vertices) {
  for (int f = 0; f < target->nfaces; ++f) {
    poly_face& other = target->faces[f];
    if (1.0 - DotProduct(face->normal, other.normal) > kEps) continue;
    if (other.nvertices + face->nvertices - 2 > kMaxFaceVertices) continue;
    if (MergeFaces(face, vertices, &other, target)) return true;
  }
  return false;
}

bool MergeWithPiece(poly3D* p, poly3D* piece, int16_t centroid_check) {
  if (piece->nvertices <= 0) return false;
  bool touching = false;
  for (int i = 0; i < piece->nvertices && !touching; ++i)
    for (int j = 0; j < p->nvertices; ++j)
      if (Coincide(piece->vertices[i], p->vertices[j])) {
        touching = true;
        break;
      }
  if (!touching) return false;
  if (!PolyhedraJointlyConvex(p, piece)) return false;
  if (centroid_check == 1 && !SharedEdgesHoldCentroid(p, piece)) return false;

  if (!Regrow(piece->vertices, piece->nvertices, piece->nvertices + p->nvertices)) return false;
  if (!Regrow(piece->faces, piece->nfaces, piece->nfaces + p->nfaces)) return false;
  for (int f = 0; f < p->nfaces; ++f) AppendFaceMerged(piece, &p->faces[f], p->vertices);
  return Regrow(piece->vertices, piece->nvertices, piece->nvertices);
}

bool MergeWithSet(poly3D* p, poly3D_set* set, int16_t centroid_check) {
  for (int i = 0; i < set->npolys; ++i)
    if (MergeWithPiece(p, &set->polys[i], centroid_check)) return true;
  return false;
}
