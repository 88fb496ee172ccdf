#include "solidsim/polyhedron_overlap.h"

#include <cmath>

#include "solidsim/box_overlap.h"
#include "solidsim/geometry_queries.h"
#include "solidsim/limits.h"
#include "solidsim/narrow_phase_seam.h"
#include "solidsim/shape_util.h"

namespace cv {

bool AllClearlyOutside(const poly3D* poly, DVector point, DVector normal) {
  for (int i = 0; i < poly->nvertices; ++i)
    if (DirectionAlong(poly->wvertices[i] - point, normal) < kTolerance) return false;
  return true;
}

BoxOutline::BoxOutline() {
  poly.faces = faces;
  poly.vertices = vertices;
  poly.wvertices = wvertices;
}

}  // namespace cv

namespace {

// The world polygon of face g of x's partner tested against polyhedron x.
bool FaceHits(poly3D* x, const poly3D* owner, const poly_face& g) {
  static DVector polygon[kMaxFaceVertices];
  const int n = cv::FacePolygon16(g, owner->wvertices, polygon);
  return PolygonPolyhedronOverlap(x, polygon, n, g.wnormal);
}

// Some face of `faces_of` separates it from every world vertex of `vertices_of`.
bool FaceSeparates(const poly3D* faces_of, const poly3D* vertices_of) {
  for (int f = 0; f < faces_of->nfaces; ++f) {
    const poly_face& face = faces_of->faces[f];
    if (cv::AllClearlyOutside(vertices_of, faces_of->wvertices[face.vertex[0]], face.wnormal)) return true;
  }
  return false;
}

// Some world vertex of `x` lies inside every face plane of `faces_of`: x
// reaches into it (a thin slab sunk into a block meets none of its faces).
bool VertexInside(const poly3D* x, const poly3D* faces_of) {
  if (faces_of->nfaces <= 0) return false;
  for (int i = 0; i < x->nvertices; ++i) {
    bool inside = true;
    for (int f = 0; f < faces_of->nfaces && inside; ++f) {
      const poly_face& face = faces_of->faces[f];
      inside = DotProduct(x->wvertices[i] - faces_of->wvertices[face.vertex[0]], face.wnormal) <= cv::kTolerance;
    }
    if (inside) return true;
  }
  return false;
}

bool AnyFaceHits(poly3D* x, const poly3D* faces_of) {
  if (VertexInside(x, faces_of)) return true;
  for (int g = 0; g < faces_of->nfaces; ++g)
    if (FaceHits(x, faces_of, faces_of->faces[g])) return true;
  return false;
}

// Step 2 of the set test; reversed pieces are exempt from separation only
// when asked.
bool PiecesOverlap(poly3D* p, poly3D_set* s, bool reversed_exempt) {
  for (int i = 0; i < s->npolys; ++i) {
    poly3D* q = &s->polys[i];
    if (FaceSeparates(q, p) && !(reversed_exempt && q->reversed)) continue;
    if (AnyFaceHits(p, q)) return true;
  }
  return false;
}

}  // namespace

bool PolyhedraOverlap(poly3D* a, poly3D* b) {
  if (!a || !b) return false;
  if (FaceSeparates(a, b)) return false;
  return AnyFaceHits(a, b);
}

bool PolyhedronSetOverlap(poly3D* p, poly3D_set* s) {
  if (!p || !s) return false;
  if (!s->reversed) {
    if (s->npolys <= 0) return false;
    for (int f = 0; f < p->nfaces; ++f) {
      const poly_face& face = p->faces[f];
      const DVector point = p->wvertices[face.vertex[0]];
      bool all_outside = true;
      for (int i = 0; i < s->npolys && all_outside; ++i)
        all_outside = cv::AllClearlyOutside(&s->polys[i], point, face.wnormal);
      if (all_outside) return false;
    }
  }
  return PiecesOverlap(p, s, true);
}

bool PolyhedronPiecesOverlap(poly3D* p, poly3D_set* s) {
  if (!p || !s) return false;
  return PiecesOverlap(p, s, false);
}

bool FacesOverlapBody(poly3D* a, poly3D* b) {
  if (!a || !b) return false;
  return AnyFaceHits(a, b);
}

bool SetsOverlap(poly3D_set* s1, poly3D_set* s2) {
  if (!s1 || !s2) return false;
  for (int i = 0; i < s2->npolys; ++i) {
    const poly3D* q = &s2->polys[i];
    for (int g = 0; g < q->nfaces; ++g)
      for (int j = 0; j < s1->npolys; ++j)
        if (FaceHits(&s1->polys[j], q, q->faces[g])) return true;
  }
  return false;
}

bool BoxPolygonOverlap(poseInfo* box, DVector* polygon, int count, DVector normal) {
  if (!box || !polygon || count <= 0) return false;
  if (count > kMaxFaceVertices) count = kMaxFaceVertices;
  static cv::BoxOutline outline;
  poly3D* p = &outline.poly;
  BoxPoseToPoly3D(box, p);
  // Resting exactly on the plane counts: the extraction leaves pairs so.
  if (!PolyReachesPlane(p, polygon[0], normal)) return false;
  for (int k = 1; k <= count; ++k) {
    const DVector& from = polygon[k - 1];
    const DVector& to = polygon[k % count];
    const DVector& next = polygon[(k + 1) % count];
    DVector m = Normaliza(CrossProduct(to - from, normal));
    if (DotProduct(next - to, m) > cv::kTolerance) m = -m;
    if (!PolyPenetratesPlane(p, to, m)) return false;
  }
  // A polygon with a corner inside the box (a tile sunk into a block's top)
  // meets none of its faces.
  for (int k = 0; k < count; ++k) {
    const DVector d = polygon[k] - box->position;
    bool inside = true;
    for (int axis = 0; axis < 3 && inside; ++axis)
      inside = std::abs(DotProduct(d, GetMatrixColumn(box->orientation, axis))) <= box->size[axis] + cv::kTolerance;
    if (inside) return true;
  }
  static DVector face[kMaxFaceVertices];
  for (int g = 0; g < p->nfaces; ++g) {
    const int n = cv::FacePolygon16(p->faces[g], p->wvertices, face);
    if (ConvexPolygonsOverlap(polygon, static_cast<short>(count), normal, face, static_cast<short>(n),
                              p->faces[g].wnormal, nullptr))
      return true;
  }
  return false;
}

double CylinderBoxOverlap(poseInfo* cylinder_box, poseInfo* box) {
  if (!cylinder_box || !box) return cv::kLargestFloat;
  static cv::BoxOutline outline;
  BoxPoseToPoly3D(box, &outline.poly);
  return AlignCylinderToPolyhedron(cylinder_box, &outline.poly);
}
