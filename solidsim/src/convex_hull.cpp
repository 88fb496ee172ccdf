#include "solidsim/convex_hull.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <vector>

#include "solidsim/geometry_queries.h"
#include "solidsim/limits.h"
#include "solidsim/list.h"

namespace {

constexpr double kEps = cv::kTolerance;

bool LowerLess(const DVector& p, const DVector& q) { return p.x < q.x || (p.x == q.x && p.y > q.y); }

// The turn k -> j -> i is to the right or straight.
bool TurnsRight(const DVector& i, const DVector& j, const DVector& k) {
  const double a = i.x - j.x, b = i.y - j.y, c = k.x - j.x, d = k.y - j.y;
  return a * d - b * c <= 0.0;
}

// In-place monotone chain over refs[0..m-1]: returns the index of the
// chain's last point, which is also the number of points before it.
template <class Less>
int Chain(const DVector* points, int* refs, int m, Less less) {
  if (m < 2) return 0;
  std::sort(refs, refs + m, [&](int p, int q) { return less(points[p], points[q]); });
  int s = 1;
  for (int i = 2; i < m; ++i) {
    int j = s;
    while (j >= 1 && TurnsRight(points[refs[i]], points[refs[j]], points[refs[j - 1]])) --j;
    s = j + 1;
    std::swap(refs[s], refs[i]);
  }
  return s;
}

bool Differs(const DVector& a, const DVector& b) { return !cv::SamePoint(a, b); }

bool PlaneCollinear(const DVector& a, const DVector& b, const DVector& c) {
  return PointsCollinear(DVector(a.x, a.y, 0.0), DVector(b.x, b.y, 0.0), DVector(c.x, c.y, 0.0));
}

// The hull under construction: arrays that grow one element at a time.
struct HullBuilder {
  std::vector<DVector> vertices;
  std::vector<poly_face> faces;

  int Find(const DVector& p) const {
    return FindVertex(p.x, p.y, p.z, vertices.data(), static_cast<int>(vertices.size())) - 1;
  }
  int FindOrAdd(const DVector& p) {
    const int found = Find(p);
    if (found >= 0) return found;
    vertices.push_back(p);
    return static_cast<int>(vertices.size()) - 1;
  }
};

// Detaches the first element of the open-edge list.
poly_edge* PopFront(List<poly_edge*>& list) {
  poly_edge* e = list.first().retrieve();
  list.remove(e);
  return e;
}

poly3D* ToPoly3D(const HullBuilder& hull, double inv_scale) {
  poly3D* out = new (std::nothrow) poly3D;
  if (!out) return nullptr;
  out->nvertices = static_cast<int>(hull.vertices.size());
  out->nfaces = static_cast<int>(hull.faces.size());
  out->vertices = new (std::nothrow) DVector[out->nvertices];
  out->faces = new (std::nothrow) poly_face[out->nfaces];
  if (!out->vertices || !out->faces) {
    dlDestroy(out);
    return nullptr;
  }
  for (int i = 0; i < out->nvertices; ++i) out->vertices[i] = hull.vertices[i] * inv_scale;
  std::copy(hull.faces.begin(), hull.faces.end(), out->faces);
  return out;
}

}  // namespace

void PolygonHullIndices(int count, const DVector* points, int* hull_count, short* indices) {
  *hull_count = 0;
  if (count <= 0 || !points) return;
  std::vector<int> refs;
  try {
    refs.resize(count + 1);
  } catch (const std::bad_alloc&) {
    return;
  }
  for (int i = 0; i < count; ++i) refs[i] = i;
  const int lower = Chain(points, refs.data(), count, LowerLess);
  refs[count] = refs[0];
  const int upper = Chain(points, refs.data() + lower, count - lower + 1,
                          [](const DVector& p, const DVector& q) { return LowerLess(q, p); });
  *hull_count = lower + upper;
  for (int i = 0; i < *hull_count; ++i) indices[i] = static_cast<short>(refs[i]);
}

void FacePolygon(const DVector* points, int count, DVector normal, DVector* out, int capacity,
                 int* out_count) {
  *out_count = 0;
  if (count <= 0 || !out || !points || capacity <= 0) return;
  if (count == 1) {
    out[0] = points[0];
    *out_count = 1;
    return;
  }
  if (count == 2) {
    if (capacity < 2) return;
    out[0] = points[0];
    *out_count = 1;
    if (Differs(points[0], points[1])) {
      out[1] = points[1];
      *out_count = 2;
    }
    return;
  }
  int first = -1;
  for (int i = 1; i < count && first < 0; ++i) {
    if (Differs(points[i], points[0])) first = i;
  }
  if (first < 0) {
    out[0] = points[0];
    *out_count = 1;
    return;
  }
  const DVector e1 = Normaliza(points[first] - points[0]);
  const DVector e2 = CrossProduct(e1, normal);
  const int n = std::min(count, capacity);
  std::vector<DVector> plane(n);
  std::vector<short> hull(n + 1);
  for (int i = 0; i < n; ++i) plane[i] = DVector(DotProduct(points[i], e1), DotProduct(points[i], e2), 0.0);
  int h = 0;
  PolygonHullIndices(n, plane.data(), &h, hull.data());

  // The outline's corners are the points themselves. Put back together
  // from their coordinates along e1, e2 and the normal (axes square to each
  // other only as far as the points' plane is square to the normal), they
  // came back moved by the lean times their distance from the origin: a
  // centimetre block a kilometre out, its face leaning a few milliradians
  // for its corners' rounding, had its contacts put some 0.4 m beside it.
  auto rebuild = [&](int k) { return points[hull[k]]; };
  if (h == 1) {
    out[0] = rebuild(0);
    *out_count = 1;
  } else if (h == 2) {
    out[0] = rebuild(1);
    out[1] = rebuild(0);
    *out_count = 2;
  } else if (h == 3) {
    if (PlaneCollinear(plane[hull[0]], plane[hull[1]], plane[hull[2]])) return;
    for (int k = 0; k < 3; ++k) out[k] = rebuild(k);
    *out_count = 3;
  } else {
    int written = 0;
    for (int k = 0; k < h; ++k) {
      const DVector& prev = plane[hull[(k + h - 1) % h]];
      const DVector& next = plane[hull[(k + 1) % h]];
      if (!PlaneCollinear(prev, plane[hull[k]], next)) out[written++] = rebuild(k);
    }
    *out_count = written;
  }
}

int FindEdge(int a, int b, const poly_edge* table, int count, bool reversed) {
  for (int i = 0; i < count; ++i) {
    const int from = reversed ? b : a;
    const int to = reversed ? a : b;
    if (table[i].from == from && table[i].to == to) return i;
  }
  return -1;
}

poly3D* BuildConvexHull(poly3D* input) {
  if (!input || input->nvertices <= 2 || !input->vertices) return nullptr;
  const int n = input->nvertices;
  try {
    // Scale so that the closest distinct vertices are at least 1 apart: the
    // absolute tolerance then stays below the mesh's finest detail.
    double dmin = cv::kLargestFloat;
    for (int i = 0; i < n; ++i) {
      for (int j = i + 1; j < n; ++j) {
        if (Differs(input->vertices[i], input->vertices[j]))
          dmin = std::min(dmin, (input->vertices[i] - input->vertices[j]).Modulo());
      }
    }
    const double scale = dmin < 1.0 ? 1.0 / dmin : 1.0;
    std::vector<DVector> work(n);
    for (int i = 0; i < n; ++i) work[i] = input->vertices[i] * scale;

    // The edge table stops growing at its room or at 16 edges per input face,
    // whichever comes first.
    const int room = 3 * n - 6;
    const int edge_limit = std::min(room, 16 * input->nfaces);
    const int face_limit = 4 * input->nfaces;
    std::vector<poly_edge> table(std::max(room, 0));
    int edges = 0;
    List<poly_edge*> open;
    std::vector<int> history;
    std::vector<DVector> candidates(n + 3);
    std::vector<DVector> polygon(n + 3);
    HullBuilder hull;

    // First hull edge: the vertex of largest x, and the one seen from it
    // most nearly across the x axis (nearest on a tie).
    int f = 0;
    for (int i = 1; i < n; ++i) {
      if (work[i].x > work[f].x + kEps) f = i;
    }
    int g = -1;
    double best_p = cv::kLargestFloat, best_d = cv::kLargestFloat;
    for (int i = 0; i < n; ++i) {
      if (!Differs(work[i], work[f])) continue;
      const double p = -Normaliza(work[i] - work[f]).x;
      const double d = (work[i] - work[f]).Modulo();
      if (p < best_p - kEps || (p < best_p + kEps && d < best_d)) {
        g = i;
        best_p = p;
        best_d = d;
      }
    }
    if (g < 0) return nullptr;  // every vertex in one place
    DVector q = work[f];
    DVector r = work[g];

    auto add_edge = [&](int a, int b) {
      if (edges >= edge_limit) return false;
      table[edges] = poly_edge{a, b};
      open.push_front(&table[edges]);
      ++edges;
      return true;
    };

    for (;;) {
      // Start plane through the edge and the first vertex off its line.
      DVector s, p;
      bool have_plane = false;
      for (int i = 0; i < n && !have_plane; ++i) {
        const DVector c = CrossProduct(q - r, work[i] - r);
        if (c.CuadModulo() > kEps) {
          p = Normaliza(c);
          s = work[i];
          have_plane = true;
        }
      }
      if (have_plane) {
        // Pivot about the edge until no vertex lies above the plane.
        history.clear();
        double best_score = cv::kLargestFloat;
        DVector best_s = s, best_pl = p;
        for (;;) {
          int found = -1;
          double largest = -cv::kLargestFloat;
          for (int i = 0; i < n; ++i) {
            if (PointsCollinear(q, r, work[i])) continue;
            const double x = DotProduct(Normaliza(work[i] - r), p);
            if (x > largest) {
              largest = x;
              found = i;
            }
          }
          if (found < 0 || largest <= kEps) break;
          if (std::find(history.begin(), history.end(), found) != history.end()) {
            s = best_s;
            p = best_pl;
            break;
          }
          history.push_back(found);
          if (best_score - kEps > largest) {
            best_score = largest;
            best_s = s;
            best_pl = p;
          }
          s = work[found];
          p = Normaliza(CrossProduct(q - r, s - r));
        }

        // Every vertex on the final plane is a corner candidate.
        int count = 0;
        candidates[count++] = q;
        candidates[count++] = r;
        candidates[count++] = s;
        for (int i = 0; i < n; ++i) {
          const DVector& v = work[i];
          if (Differs(v, r) && Differs(v, s) && Differs(v, q) && DotProduct(v - r, p) > -kEps)
            candidates[count++] = v;
        }
        int h = 0;
        FacePolygon(candidates.data(), count, p, polygon.data(), n, &h);

        if (h > 2) {
          int repeats = 0;
          for (int i = 0; i < h; ++i) {
            const int a = hull.Find(polygon[i]);
            const int b = hull.Find(polygon[(i + 1) % h]);
            if (a < 0 || b < 0) continue;
            const int back = FindEdge(a, b, table.data(), edges, true);
            if (back >= 0) {
              open.remove(&table[back]);
            } else if (FindEdge(a, b, table.data(), edges, false) >= 0) {
              ++repeats;
            } else if (!add_edge(a, b)) {
              break;
            }
          }
          if (repeats < 2) {
            std::vector<int> corners(h);
            for (int i = 0; i < h; ++i) corners[i] = hull.FindOrAdd(polygon[i]);
            // A face holds at most 16 corners: a larger polygon becomes a fan
            // of coplanar pieces sharing its first corner, so the hull stays
            // closed. The diagonals between pieces are inner edges: each is
            // met once in each direction and so never stays open.
            bool full = false;
            for (int first = 1; first + 1 < h && !full; first += kMaxFaceVertices - 2) {
              const int last = std::min(h - 1, first + kMaxFaceVertices - 2);
              poly_face face;
              face.normal = p;
              face.vertex[face.nvertices++] = corners[0];
              for (int i = first; i <= last; ++i) face.vertex[face.nvertices++] = corners[i];
              hull.faces.push_back(face);
              for (int k = 0; k < face.nvertices && !full; ++k) {
                const int a = face.vertex[k];
                const int b = face.vertex[(k + 1) % face.nvertices];
                const int back = FindEdge(a, b, table.data(), edges, true);
                if (back >= 0) {
                  open.remove(&table[back]);
                  continue;
                }
                if (FindEdge(a, b, table.data(), edges, false) >= 0) continue;
                full = !add_edge(a, b);
              }
            }
            if (static_cast<int>(hull.faces.size()) > face_limit) break;
          }
        }
      }
      if (open.isEmpty()) break;
      const poly_edge* next = PopFront(open);
      r = hull.vertices[next->from];
      q = hull.vertices[next->to];
    }
    return ToPoly3D(hull, 1.0 / scale);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
