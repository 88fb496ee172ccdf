/*
 * Reduces a mesh in two ways: to fewer, merged faces, or to a set of convex pieces grown from
 * single faces. Both work in passes between two working stores, reading one and refilling the
 * other, and stop at the first pass that does not lower the count. The stores own their arrays and
 * free them on any return, so a result is copied into fresh memory before it is handed out. Piece
 * sets are released through cv::DestroyPieces.
 */
#include "solidsim/mesh_preparation.h"

#include <algorithm>
#include <new>
#include <utility>

#include "solidsim/mesh_faces.h"
#include "solidsim/narrow_phase.h"

// Each pair is tested both ways, since one face can lie behind the other's plane while the other
// pokes through its own. The answer is also stored in poly->convex; a mesh with fewer than two
// faces has no pair to fail and counts as convex.
bool PolyhedronConvex(poly3D* poly) {
  if (!poly) return false;
  for (int j = 0; j < poly->nfaces; ++j)
    for (int l = j + 1; l < poly->nfaces; ++l) {
      poly_face& a = poly->faces[j];
      poly_face& b = poly->faces[l];
      if (!FaceBehindPlane(poly->vertices[a.vertex[0]], a.normal, &b, poly->vertices) ||
          !FaceBehindPlane(poly->vertices[b.vertex[0]], b.normal, &a, poly->vertices)) {
        poly->convex = false;
        return false;
      }
    }
  poly->convex = true;
  return true;
}

namespace {

// A working mesh with room for a fixed number of faces and vertices.
struct WorkMesh {
  poly3D mesh;
  bool Allocate(int nfaces, int nvertices) {
    mesh.faces = new (std::nothrow) poly_face[std::max(nfaces, 1)];
    mesh.vertices = new (std::nothrow) DVector[std::max(nvertices, 1)];
    return mesh.faces && mesh.vertices;
  }
  ~WorkMesh() {
    delete[] mesh.faces;
    delete[] mesh.vertices;
  }
};

void FreePieceArrays(poly3D& piece) {
  delete[] piece.faces;
  delete[] piece.vertices;
  delete[] piece.wvertices;
  // Resetting the slot drops the freed pointers, so it can be refilled or cleared again without a
  // double delete.
  piece = poly3D();
}

// A working set of pieces with room for a fixed number of them.
struct WorkSet {
  poly3D_set set;
  bool Allocate(int room) {
    set.polys = new (std::nothrow) poly3D[std::max(room, 1)];
    return set.polys != nullptr;
  }
  void Clear() {
    for (int i = 0; i < set.npolys; ++i) FreePieceArrays(set.polys[i]);
    set.npolys = 0;
  }
  ~WorkSet() {
    Clear();
    delete[] set.polys;
  }
};

}  // namespace

poly3D* MergeMeshFaces(poly3D* m) {
  if (!m) return nullptr;
  WorkMesh w1, w2;
  if (!w1.Allocate(m->nfaces, m->nvertices) || !w2.Allocate(m->nfaces, m->nvertices)) return nullptr;
  // The input is copied first because the stores swap roles after a pass, and the caller's mesh
  // would otherwise be overwritten.
  std::copy(m->faces, m->faces + m->nfaces, w2.mesh.faces);
  std::copy(m->vertices, m->vertices + m->nvertices, w2.mesh.vertices);
  w2.mesh.nfaces = m->nfaces;
  w2.mesh.nvertices = m->nvertices;
  poly3D* from = &w2.mesh;
  poly3D* to = &w1.mesh;
  // Every vertex a pass adds is a position of m's vertices, shared by
  // position, so the working vertex arrays never outgrow m's count.
  for (;;) {
    to->nfaces = 0;
    to->nvertices = 0;
    for (int f = 0; f < from->nfaces; ++f) {
      poly_face* face = &from->faces[f];
      if (FaceIsDegenerate(face, from->vertices)) continue;
      if (MergeFaceIntoPoly(to, face, from->vertices)) continue;
      AppendFaceMerged(to, face, from->vertices);
    }
    // A pass from 12 faces to 6 earns another one; 6 to 6 ends the loop, with the result in to
    // rather than from.
    if (to->nfaces >= from->nfaces) break;
    std::swap(from, to);
  }
  poly3D* q = dlCreate_poly3D(to->nvertices, to->nfaces);
  if (!q) return nullptr;
  std::copy(to->faces, to->faces + to->nfaces, q->faces);
  std::copy(to->vertices, to->vertices + to->nvertices, q->vertices);
  PolyhedronConvex(q);
  return q;
}

poly3D_set* BuildConvexPieces(poly3D* m) {
  if (!m || m->nfaces <= 0) return nullptr;
  WorkSet l1, l2;
  if (!l1.Allocate(m->nfaces) || !l2.Allocate(m->nfaces)) return nullptr;
  for (int f = 0; f < m->nfaces; ++f) {
    const poly_face& face = m->faces[f];
    // Counted before its arrays exist, so that an early return lets the working set free whatever
    // was allocated.
    poly3D& piece = l1.set.polys[l1.set.npolys++];
    const int n = face.nvertices;
    piece.faces = new (std::nothrow) poly_face[1];
    piece.vertices = new (std::nothrow) DVector[std::max(n, 1)];
    if (!piece.faces || !piece.vertices) return nullptr;
    piece.nfaces = 1;
    piece.nvertices = n;
    piece.faces[0] = face;
    for (int k = 0; k < n; ++k) {
      piece.vertices[k] = m->vertices[face.vertex[k]];
      // The piece holds its own corners in face order, so a face on mesh vertices 7, 2, 9 is
      // renumbered 0, 1, 2.
      piece.faces[0].vertex[k] = k;
    }
  }
  WorkSet* source = &l1;
  WorkSet* target = &l2;
  for (;;) {
    // After a swap the target still holds an earlier pass's pieces, which must be freed before it
    // is refilled.
    target->Clear();
    for (int i = 0; i < source->set.npolys; ++i) {
      poly3D* piece = &source->set.polys[i];
      if (!MergeWithSet(piece, &target->set, 1)) {
        const int before = target->set.npolys;
        AppendPieceCopy(piece, &target->set);
        // An unchanged count is how a failed copy shows; going on would silently lose the piece.
        if (target->set.npolys == before) return nullptr;
      }
    }
    if (target->set.npolys >= source->set.npolys) break;
    std::swap(source, target);
  }
  const poly3D_set* to = &target->set;

  poly3D_set* set = new (std::nothrow) poly3D_set;
  if (!set) return nullptr;
  set->polys = new (std::nothrow) poly3D[to->npolys];
  set->selected = new (std::nothrow) poly3D*[to->npolys]();
  if (!set->polys || !set->selected) {
    cv::DestroyPieces(set);
    return nullptr;
  }
  for (int i = 0; i < to->npolys; ++i) {
    AppendPieceCopy(&to->polys[i], set);
    if (set->npolys != i + 1) {
      cv::DestroyPieces(set);
      return nullptr;
    }
    poly3D& piece = set->polys[i];
    DVector sum;
    for (int k = 0; k < piece.nvertices; ++k) sum += piece.vertices[k];
    // The centre is the mean of the corners and the radius the largest distance from it: corners
    // at 0 and 2 on one axis give centre 1 and distance 1.
    if (piece.nvertices > 0) piece.center = sum / static_cast<double>(piece.nvertices);
    for (int k = 0; k < piece.nvertices; ++k) {
      const double d = (piece.vertices[k] - piece.center).Modulo();
      if (d > piece.radius) piece.radius = d;
    }
  }
  return set;
}

namespace cv {

// Also takes a half-built set, with either array null. The entries of selected are not followed;
// only the array that holds them is freed.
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
