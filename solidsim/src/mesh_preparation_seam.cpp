// Plain forms of the mesh preparation: a copy without degenerate faces and
// one convex piece per face. Correct, only slower to collide than merged
// faces and joined pieces; strong definitions elsewhere replace them.
#include <new>

#include "solidsim/geometry_queries.h"
#include "solidsim/limits.h"
#include "solidsim/mesh_preparation.h"
#include "solidsim/narrow_phase.h"

#define CV_WEAK __attribute__((weak))

namespace {

// The sides of a face's vertices against a plane by direction, as the
// convexity tests judge them.
bool FaceBehindPlaneLocal(DVector q, DVector n, const poly_face& f, const DVector* v) {
  int below = 0, on = 0;
  for (int k = 0; k < f.nvertices; ++k) {
    DVector d = v[f.vertex[k]] - q;
    d.Normaliza();
    const double h = DotProduct(d, n);
    if (h < -cv::kTolerance) ++below;
    else if (h <= cv::kTolerance) ++on;
  }
  if (below > 0 && below + on == f.nvertices) return true;
  return on == f.nvertices && DotProduct(n, f.normal) > -cv::kTolerance;
}

}  // namespace

CV_WEAK bool PolyhedronConvex(poly3D* poly) {
  if (!poly) return false;
  for (int j = 0; j < poly->nfaces; ++j)
    for (int l = j + 1; l < poly->nfaces; ++l) {
      const poly_face& a = poly->faces[j];
      const poly_face& b = poly->faces[l];
      if (!FaceBehindPlaneLocal(poly->vertices[a.vertex[0]], a.normal, b, poly->vertices) ||
          !FaceBehindPlaneLocal(poly->vertices[b.vertex[0]], b.normal, a, poly->vertices)) {
        poly->convex = false;
        return false;
      }
    }
  poly->convex = true;
  return true;
}

CV_WEAK poly3D* MergeMeshFaces(poly3D* m) {
  if (!m) return nullptr;
  poly3D* q = dlCreate_poly3D(m->nvertices, m->nfaces);
  if (!q) return nullptr;
  int kept = 0;
  for (int f = 0; f < m->nfaces; ++f)
    if (!FaceIsDegenerate(&m->faces[f], m->vertices)) q->faces[kept++] = m->faces[f];
  q->nfaces = kept;
  for (int i = 0; i < m->nvertices; ++i) q->vertices[i] = m->vertices[i];
  PolyhedronConvex(q);
  return q;
}

CV_WEAK poly3D_set* BuildConvexPieces(poly3D* m) {
  if (!m || m->nfaces <= 0) return nullptr;
  poly3D_set* set = new (std::nothrow) poly3D_set;
  if (!set) return nullptr;
  set->polys = new (std::nothrow) poly3D[m->nfaces];
  set->selected = new (std::nothrow) poly3D*[m->nfaces]();
  if (!set->polys || !set->selected) {
    cv::DestroyPieces(set);
    return nullptr;
  }
  for (int f = 0; f < m->nfaces; ++f) {
    const poly_face& face = m->faces[f];
    poly3D& piece = set->polys[set->npolys];
    const int n = face.nvertices;
    piece.faces = new (std::nothrow) poly_face[1];
    piece.vertices = new (std::nothrow) DVector[n];
    piece.wvertices = new (std::nothrow) DVector[n];
    // Counted at once, so that a failure frees this piece with the others.
    ++set->npolys;
    if (!piece.faces || !piece.vertices || !piece.wvertices) {
      cv::DestroyPieces(set);
      return nullptr;
    }
    piece.nfaces = 1;
    piece.nvertices = n;
    piece.faces[0] = face;
    DVector sum;
    for (int k = 0; k < n; ++k) {
      piece.vertices[k] = m->vertices[face.vertex[k]];
      piece.faces[0].vertex[k] = k;
      sum += piece.vertices[k];
    }
    piece.center = sum / static_cast<double>(n);
    for (int k = 0; k < n; ++k) {
      const double d = (piece.vertices[k] - piece.center).Modulo();
      if (d > piece.radius) piece.radius = d;
    }
  }
  return set;
}

namespace cv {

void DestroyPieces(poly3D_set* set) {
  if (!set) return;
  for (int i = 0; set->polys && i < set->npolys; ++i) {
    delete[] set->polys[i].faces;
    delete[] set->polys[i].vertices;
    delete[] set->polys[i].wvertices;
  }
  delete[] set->polys;
  delete[] set->selected;
  delete set;
}

}  // namespace cv
