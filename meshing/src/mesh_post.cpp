// The passes that turn the raw polygonised mesh into the mesh shown and
// written: distances for the level of detail, normals, smoothing, projection
// onto the surface, curvature, subdivision, edge-collapse optimisation,
// clipping of faces and of new vertices, and the texture image.

#include <algorithm>
#include <climits>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "fluid/fluido.h"
#include "fluid/parallel_runs.h"
#include "fluid/sim_globals.h"
#include "meshing/malla.h"
#include "meshing/poligonizador.h"
#include "mesh_arrays.h"
#include "objects/body.h"
#include "objects/wave_surface.h"
#include "scene/view_settings.h"
#include "scene/creador.h"

using cv::mesh::Release;
using cv::mesh::Resize;

namespace {

constexpr float kRadToDegF = 57.2957763671875f;
constexpr double kRadToDeg = 57.29577951307855;
// The walk onto the surface gives up after this many steps of one vertex.
constexpr int kMaxProjectionSteps = 10000;

// The workers a mesh's passes share out among.
int BuildThreads() { return std::clamp(num_threads, 1, kMaxPartitions); }

// The order of the corners fixes the side. For (0,0,0), (1,0,0), (0,1,0) the product is (0,-1,0) ^
// (-1,0,0) = (0,0,-1), opposite to the usual right-hand normal; field walks and clipping depend on
// that sign.
Vector FaceNormal(const Vector& v0, const Vector& v1, const Vector& v2) { return Normaliza((v0 - v2) ^ (v0 - v1)); }

// Sum of the three corner angles of a triangle measured in the planes normal
// to each corner's direction, minus pi.
template <class V, class T>
T CornerExcess(const V p[3], const V n[3]) {
  T sum = 0;
  for (int c = 0; c < 3; ++c) {
    const V e1 = p[(c + 1) % 3] - p[c], e2 = p[(c + 2) % 3] - p[c];
    // Both edges are turned into directions perpendicular to the corner's own direction, so the
    // angle between t1 and t2 is the corner angle as seen along it.
    V t1 = n[c] ^ e1, t2 = n[c] ^ e2;
    t1.Normaliza();
    t2.Normaliza();
    // Rounding can push the length of the product slightly above 1, where asin has no value, hence
    // the cap.
    T a = std::asin(std::min<T>((t1 ^ t2).Modulo(), T(1)));
    // asin gives at most a right angle; a negative dot product marks an obtuse corner, so 120
    // degrees, first read as 60, becomes 180 - 60.
    if (t1 * t2 < 0) a = T(M_PI) - a;
    sum += a;
  }
  return sum - T(M_PI);
}

// Entries take their new numbers from map; those without one (-1, or beyond
// it) leave the list.
void Renumber(MeshListEntry*& head, const std::vector<int32_t>& map) {
  // Walks the links themselves rather than the entries, so removing the head needs no case of its
  // own. On a removal the position stays, as the link already leads to the next entry.
  for (MeshListEntry** at = &head; *at;) {
    // A negative index becomes a huge unsigned number and thus falls beyond the map, which removes
    // the entry.
    const size_t i = static_cast<size_t>((*at)->index);
    const int32_t to = i < map.size() ? map[i] : -1;
    if (to < 0) {
      MeshListEntry* e = *at;
      *at = e->next;
      delete e;
    } else {
      (*at)->index = to;
      at = &(*at)->next;
    }
  }
}

bool CameraEye(Vector* eye) {
  Vector dir;
  return cv::ActiveViewEye(eye, &dir);
}

}  // namespace

float ViewAngleExcess(const Vector& camera, const Vector& v0, const Vector& v1, const Vector& v2) {
  const Vector p[3] = {v0, v1, v2};
  // With the directions to the eye as corner directions, the excess is the solid angle the
  // triangle fills, in radians. An eye at the origin and corners on the three axes give three
  // right angles: 270 - 180 = 90 degrees, or pi/2.
  const Vector n[3] = {camera - v0, camera - v1, camera - v2};
  return CornerExcess<Vector, float>(p, n);
}

void Malla::ParticleDistances(const Vector& point) {
  // Distances are compared squared and rooted once at the end. Without particles nearest keeps its
  // start, so nearest_particle becomes 1000, which is also its upper limit.
  float nearest = 1.0e6f, farthest = -1.0e6f;
  for (int i = 0; i < ref_count; ++i) {
    // Only an emitter may be cast to Creador below; other referenced nodes are passed over.
    if (refs[i]->type != NT_EMITTER) continue;
    const Fluido* f = static_cast<Creador*>(refs[i])->fluid;
    for (const Particula* p = f ? f->First() : nullptr; p; p = p->next) {
      const float d2 = (p->position - point).CuadModulo();
      nearest = std::min(nearest, d2);
      farthest = std::max(farthest, d2);
    }
  }
  nearest_particle = std::sqrt(nearest);
  // Without particles the farthest distance has no root; it is 0 then.
  farthest_particle = farthest >= 0.0f ? std::sqrt(farthest) : 0.0f;
}

void Malla::FilterMesh(int steps) {
  if (!vertex_neighbours || !vertices) return;
  for (int s = 0; s < steps; ++s) {
    for (int32_t v = 0; v < nv; ++v) {
      // Locked vertices hold their place, and one without neighbours is skipped because the mean
      // would divide by zero.
      if ((locked && locked[v]) || !vertex_neighbours[v]) continue;
      Vector sum;
      int n = 0;
      for (const MeshListEntry* e = vertex_neighbours[v]; e; e = e->next, ++n) sum = sum + vertices[e->index];
      // Each step goes one sixteenth of the way to the neighbours' mean: a mean 1.6 away moves the
      // vertex by 0.1. Positions change in place, so later vertices of the same step already see
      // the moved ones.
      Vector d = (sum / static_cast<float>(n) - vertices[v]) * 0.0625f;
      // Method 1 takes out the part along the vertex normal, so the vertex slides sideways and the
      // shape shrinks less. This needs unit normals computed beforehand; they are not renewed
      // between steps.
      if (filter_method == 1) d = d - vertex_normals[v] * (vertex_normals[v] * d);
      vertices[v] = vertices[v] + d;
    }
  }
}

void Malla::CalculaNormales() {
  if (!faces || !face_normals) return;
  // Each face on its own: shared out among the workers.
  cv::ParallelWalk(static_cast<std::size_t>(std::max(nf, 0)), BuildThreads(), [this](int, std::size_t from, std::size_t to) {
    for (std::size_t f = from; f < to; ++f) {
      const MeshTriangle& t = faces[f];
      face_normals[f] = FaceNormal(vertices[t.v[0]], vertices[t.v[1]], vertices[t.v[2]]);
    }
  });
}

void Malla::CalculaNormalesVertices() {
  if (!vertex_normals || !faces) return;
  const std::size_t n = static_cast<std::size_t>(std::max(nv, 0)), m = static_cast<std::size_t>(std::max(nf, 0));
  const int threads = BuildThreads();
  const int runs = cv::WalkRuns(std::max(n, m), threads);
  // Short meshes take the plain walk. It needs face_normals to be current, so CalculaNormales has
  // to run first. Unit normals are summed, so a small face weighs as much as a large one.
  if (runs == 1) {
    std::fill(vertex_normals, vertex_normals + n, Vector());
    for (std::size_t f = 0; f < m; ++f)
      for (int32_t v : faces[f].v) vertex_normals[v] = vertex_normals[v] + face_normals[f];
    for (std::size_t v = 0; v < n; ++v) vertex_normals[v].Normaliza();
    return;
  }
  // Each run owns a range of vertices and adds to them the normals of the
  // faces that use them, face by face in the faces' order: every sum in the
  // same order as one walk of the faces. A run looks only at the faces that
  // may use its range: from the first whose corners reach up to it (by the
  // highest corner of the faces so far) to the last whose corners reach
  // down to it (by the lowest corner of the faces from there on). A mesh
  // swept slab by slab numbers its vertices in the faces' order, so the
  // runs' faces hardly overlap.
  std::vector<int32_t> up(m), down(m);
  int32_t high = INT32_MIN;
  for (std::size_t f = 0; f < m; ++f) {
    const MeshTriangle& t = faces[f];
    high = std::max({high, t.v[0], t.v[1], t.v[2]});
    up[f] = high;
  }
  int32_t low = INT32_MAX;
  for (std::size_t f = m; f-- > 0;) {
    const MeshTriangle& t = faces[f];
    low = std::min({low, t.v[0], t.v[1], t.v[2]});
    down[f] = low;
  }
  cv::ParallelRuns(n, runs, threads, [&](int, std::size_t from, std::size_t to) {
    if (from == to) return;
    const auto lo = static_cast<int32_t>(from), hi = static_cast<int32_t>(to);
    std::fill(vertex_normals + from, vertex_normals + to, Vector());
    // Both up and down are non-decreasing, which allows the binary searches. Faces (0,1,2),
    // (1,2,3), (3,4,5) give up 2,3,5 and down 0,1,3: the range 3 to 5 starts at face 1 and ends
    // after face 2, while the range 0 to 2 takes faces 0 and 1. Face 1 is visited by both runs,
    // and each adds to its own vertices only.
    const std::size_t first = static_cast<std::size_t>(std::lower_bound(up.begin(), up.end(), lo) - up.begin());
    const std::size_t end = static_cast<std::size_t>(std::lower_bound(down.begin(), down.end(), hi) - down.begin());
    for (std::size_t f = first; f < end; ++f)
      for (int32_t v : faces[f].v)
        if (v >= lo && v < hi) vertex_normals[v] = vertex_normals[v] + face_normals[f];
    for (std::size_t v = from; v < to; ++v) vertex_normals[v].Normaliza();
  });
}

void Malla::CalculaNormalesField() {
  // Takes the normals from the field instead of the faces, so it needs the polygoniser but no face
  // normals. Each call writes one vertex of its own, which is what allows the parallel walk.
  if (!poligonizador || !vertex_normals) return;
  poligonizador->ForEachInParallel(static_cast<std::size_t>(std::max(nv, 0)), [this](std::size_t v, float* slots) {
    vertex_normals[v] = poligonizador->GradientWith(slots, vertices[v]);
  });
}

void Malla::ProjectToSurface() {
  if (!poligonizador) return;
  // Each vertex walks on its own: the vertices are shared out among threads.
  poligonizador->ForEachInParallel(static_cast<std::size_t>(std::max(nv, 0)), [this](std::size_t v, float* slots) {
    auto f = [&](const Vector& p) {
      return poligonizador->EvaluateWith(slots, nullptr, p, nullptr, nullptr, nullptr, nullptr, 1);
    };
    const Vector n = vertex_normals[v];
    // Without a normal there is no direction to walk in, so the vertex stays.
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) return;
    Vector p = vertices[v];
    float f0 = f(p);
    if (f0 == 0.0f) return;  // already on the surface
    // With a unit normal one step is a twentieth of the polygon size the mesh was built with.
    Vector d = n * (built_polygon_size * 0.05f);
    // A positive field value walks against the normal and a negative one along it.
    if (f0 > 0.0f) d = d * -1.0f;
    p = p + d;
    float f1 = f(p);
    // A step that lands exactly on the surface stops there.
    if (f1 != 0.0f && std::fabs(f1 - f0) >= 1.1920929e-7f) {
      // Goes on only if the first step brought the value nearer to zero. The loop ends at a change
      // of sign, at exactly zero, or when the value stops shrinking.
      if (std::fabs(f0) > std::fabs(f1)) {
        for (int step = 0; step < kMaxProjectionSteps && (f0 > 0.0f) == (f1 > 0.0f) && f1 != 0.0f; ++step) {
          f0 = f1;
          p = p + d;
          f1 = f(p);
          if (!(std::fabs(f0) > std::fabs(f1))) break;
        }
      }
      // The last step crossed the surface, so it is partly taken back in proportion to the two
      // values. With f0 = 0.3 and f1 = -0.1 the vertex returns by 0.1 / 0.4, a quarter of the
      // step.
      if ((f0 > 0.0f && f1 < 0.0f) || (f0 < 0.0f && f1 > 0.0f))
        p = p - d * (std::fabs(f1) / (std::fabs(f0) + std::fabs(f1)));
    }
    vertices[v] = p;
  });
}

void Malla::CalculaCurvatura() {
  Resize(face_curvature, 0, face_capacity);
  max_curvature = 0.0f;
  for (int32_t f = 0; f < nf; ++f) {
    // Worked out in doubles, since the result is a small difference between an angle sum and pi.
    // Three equal normals perpendicular to the face give 0, and so a flat patch has no curvature.
    DVector p[3], n[3];
    for (int c = 0; c < 3; ++c) {
      p[c] = DVector(vertices[faces[f].v[c]]);
      n[c] = DVector(vertex_normals[faces[f].v[c]]);
    }
    face_curvature[f] = static_cast<float>(CornerExcess<DVector, double>(p, n));
    max_curvature = std::max(max_curvature, face_curvature[f]);
  }
}

void Malla::EnsureRemovedMarks() {
  // The marks must cover face_capacity before they are indexed, so Subdivide calls this again
  // after each added face.
  if (removed_capacity_ >= face_capacity && removed) return;
  Resize(removed, removed ? removed_capacity_ : 0, face_capacity);
  removed_capacity_ = face_capacity;
}

void Malla::CompactFaces() {
  // Rounds up to the next whole block and leaves room even when nf is an exact multiple: with a
  // block of 100, both 200 and 250 faces get 300.
  const int32_t cap = (nf / kMeshBlock + 1) * kMeshBlock;
  // Old face number to new one, with -1 for a removed face, which makes Renumber drop it from the
  // vertices' lists.
  std::vector<int32_t> map(static_cast<size_t>(nf), -1);
  auto* kept = static_cast<MeshTriangle*>(std::calloc(static_cast<size_t>(cap), sizeof(MeshTriangle)));
  // Nothing has been changed yet, so on failure the faces and their marks stay as they were.
  if (!kept) return;
  int32_t n = 0;
  for (int32_t f = 0; f < nf; ++f) {
    if (removed && removed[f]) continue;
    map[f] = n;
    kept[n++] = faces[f];
  }
  std::free(faces);
  faces = kept;
  // Normals are not moved along with their faces; they have to be computed again before use.
  Resize(face_normals, 0, cap);
  face_capacity = cap;
  if (vertex_faces) {
    for (int32_t v = 0; v < nv; ++v) {
      if (collapsed && collapsed[v]) continue;
      Renumber(vertex_faces[v], map);
    }
  }
  nf = n;
  // The marks count by the old numbers and mean nothing for the compacted faces.
  Release(removed);
  removed_capacity_ = 0;
}

int Malla::Subdivide() {
  if (!vertex_faces) return 0;
  EnsureRemovedMarks();
  Vector eye;
  const bool have_eye = CameraEye(&eye);
  // Faces added during the pass lie beyond this count and are not split again in the same pass.
  const int32_t existing = nf;
  int split = 0;
  auto mid_colour = [this](int32_t a, int32_t b) {
    const Vector c = (vertex_colours[a] + vertex_colours[b]) * 0.5f;
    return std::vector<float>{c.x, c.y, c.z};
  };
  auto add_face = [this](int32_t a, int32_t b, int32_t c) {
    AddFace(a, b, c);
    EnsureRemovedMarks();
  };
  // Taking the face off its corners' lists hides it from later neighbour searches. Its slot stays
  // until CompactFaces, so the face numbers in use remain valid throughout the pass.
  auto remove_face = [this](int32_t f) {
    for (int32_t v : faces[f].v) RemoveIncidentFace(v, f);
    removed[f] = 1;
  };
  for (int32_t f = 0; f < existing; ++f) {
    if (removed[f]) continue;
    const int32_t v0 = faces[f].v[0], v1 = faces[f].v[1], v2 = faces[f].v[2];
    bool do_split;
    // Mode 1 splits where the curvature exceeds 2 degrees. Otherwise the view angle in degrees is
    // held against the threshold, and without an active view nothing is split.
    if (optimise_mode == 1) {
      do_split = face_curvature && face_curvature[f] * kRadToDegF > 2.0f;
    } else {
      do_split = have_eye &&
                 ViewAngleExcess(eye, vertices[v0], vertices[v1], vertices[v2]) * kRadToDeg > subdivision_threshold;
    }
    if (!do_split) continue;
    struct Neighbour {
      int32_t face, a, b, apex, edge;
    };
    std::vector<Neighbour> found;
    const int32_t edges[3][2] = {{v0, v1}, {v2, v0}, {v1, v2}};
    for (int e = 0; e < 3; ++e) {
      const int32_t a = edges[e][0], b = edges[e][1];
      // A neighbour across the edge is a face around a that also uses b; its remaining corner
      // becomes the apex.
      for (const MeshListEntry* x = vertex_faces[a]; x; x = x->next) {
        const int32_t g = x->index;
        if (g == f || removed[g]) continue;
        const MeshTriangle& t = faces[g];
        bool has_b = false;
        int32_t apex = -1;
        for (int32_t w : t.v) {
          if (w == b) has_b = true;
          else if (w != a) apex = w;
        }
        if (!has_b || apex < 0) continue;
        // A face that shares two edges with f would turn up twice, and only its first edge is
        // kept.
        bool seen = false;
        for (const Neighbour& n : found) seen = seen || n.face == g;
        if (!seen) found.push_back({g, a, b, apex, e});
      }
    }
    int32_t m[3];
    const int32_t ends[3][2] = {{v0, v1}, {v1, v2}, {v2, v0}};  // m01, m12, m20
    for (int e = 0; e < 3; ++e) {
      const Vector pos = (vertices[ends[e][0]] + vertices[ends[e][1]]) * 0.5f;
      m[e] = AddVertex(pos, mid_colour(ends[e][0], ends[e][1]).data());
    }
    // Out of memory the build has failed: stop before a face names a lost vertex.
    if (m[0] < 0 || m[1] < 0 || m[2] < 0) break;
    const int32_t m01 = m[0], m12 = m[1], m20 = m[2];
    // Removal waits until all three midpoints exist, so a failed AddVertex leaves the face whole.
    // The four new faces keep the winding of the old one.
    remove_face(f);
    add_face(m01, m12, m20);
    add_face(v0, m01, m20);
    add_face(v1, m12, m01);
    add_face(v2, m20, m12);
    ++split;
    // The neighbour search lists the edges as 01, 20, 12, while the midpoints were made as 01, 12,
    // 20; this table brings them together.
    const int32_t edge_mid[3] = {m01, m20, m12};
    // Each neighbour has to take up the new midpoint on the shared edge, or the mesh would have a
    // crack there.
    for (const Neighbour& n : found) {
      if (removed[n.face]) continue;
      remove_face(n.face);
      const int32_t a = n.a, b = n.b, L = n.apex, mm = edge_mid[n.edge];
      // A long neighbour is cut in four around its centre, others in two. With a shared edge of
      // length 1, an apex 1.5 from the midpoint gives four faces, while an equilateral one at 0.87
      // gives two.
      if ((vertices[L] - vertices[mm]).Modulo() > (vertices[a] - vertices[b]).Modulo()) {
        const Vector pos = (vertices[a] + vertices[b] + vertices[L]) / 3.0f;
        const Vector c = (vertex_colours[a] + vertex_colours[b] + vertex_colours[L]) / 3.0f;
        const float colour[3] = {c.x, c.y, c.z};
        const int32_t K = AddVertex(pos, colour);
        if (K < 0) break;
        add_face(L, K, a);
        add_face(L, b, K);
        add_face(mm, K, b);
        add_face(mm, a, K);
      } else {
        add_face(L, mm, a);
        add_face(L, b, mm);
      }
    }
  }
  CompactFaces();
  // Counts the faces chosen for splitting, without the neighbours cut along with them.
  return split;
}

bool Malla::Optimize(float threshold) {
  if (!vertex_faces || !vertex_neighbours || !valence) return false;
  EnsureRemovedMarks();
  Resize(collapsed, 0, vertex_capacity);
  std::vector<uint8_t> touched(static_cast<size_t>(nv), 0);
  Vector eye;
  const bool have_eye = CameraEye(&eye);
  bool removed_any = false;
  auto is_locked = [this](int32_t v) { return locked && locked[v]; };
  bool stop = false;
  // Vertices with few neighbours go first, from three upwards, so the simplest surroundings are
  // collapsed before the denser ones.
  for (int32_t j = 3; j <= max_valence && !stop; ++j) {
    for (int32_t i = 0; i < nv; ++i) {
      // A stop leaves the loops between two collapses, and the compaction below still runs, so
      // faces and lists agree with each other.
      if (cv::MeshBuildStopped(*this)) {
        stop = true;
        break;
      }
      if (touched[i] || valence[i] != j || is_locked(i) || collapsed[i]) continue;
      const MeshListEntry* first = vertex_neighbours[i];
      if (!first || !first->next) continue;
      const int32_t a = first->index, b = first->next->index;
      bool candidate = false;
      if (optimise_mode == 1) {
        // The plane through i and its first two neighbours is compared with the planes those two
        // form with each further neighbour. The largest tilt, in radians, must stay below the
        // threshold; on flat ground it is 0 and the vertex may go.
        const Vector ref = Normaliza((vertices[i] - vertices[a]) ^ (vertices[i] - vertices[b]));
        float largest = 0.0f;
        for (const MeshListEntry* c = first->next->next; c; c = c->next) {
          const Vector nc = Normaliza((vertices[c->index] - vertices[a]) ^ (vertices[c->index] - vertices[b]));
          largest = std::max(largest, std::asin(std::min((nc ^ ref).Modulo(), 1.0f)));
          if (largest > threshold) break;
        }
        candidate = largest < threshold;
      } else if (optimise_mode == 2) {
        candidate = have_eye && (vertices[i] - eye).Modulo() > threshold;
      }
      if (!candidate) continue;
      // The vertex merges into its nearest neighbour that is not locked; if all are locked, the
      // second neighbour serves.
      int32_t t = b;
      float best = 1.0e10f;
      for (const MeshListEntry* n = first; n; n = n->next) {
        if (is_locked(n->index)) continue;
        const float d = (vertices[n->index] - vertices[i]).Modulo();
        if (d < best) {
          best = d;
          t = n->index;
        }
      }
      for (const MeshListEntry* e = vertex_faces[i]; e; e = e->next) {
        const int32_t f = e->index;
        if (removed[f]) continue;
        MeshTriangle& tri = faces[f];
        if (tri.v[0] == t || tri.v[1] == t || tri.v[2] == t) {
          removed[f] = 1;
          removed_any = true;
          // The list of i is the one being walked, so it is left out here and freed as a whole
          // further down.
          for (int32_t w : tri.v)
            if (w != i) RemoveIncidentFace(w, f);
        } else {
          for (int32_t& w : tri.v)
            if (w == i) w = t;
        }
      }
      // Follows the loop above, so that the faces still in use already name t instead of i when
      // they are handed over.
      MoveIncidentFaces(i, t);
      for (const MeshListEntry* n = vertex_neighbours[i]; n; n = n->next) {
        if (n->index == t) {
          RemoveNeighbour(t, i);
          for (const MeshListEntry* o = vertex_neighbours[i]; o; o = o->next)
            if (o->index != t) AddNeighbour(t, o->index);
        } else {
          RemoveNeighbour(n->index, i);
          AddNeighbour(n->index, t);
        }
      }
      collapsed[i] = 1;
      // Both ends and all neighbours of t rest for the remainder of the pass, as their
      // surroundings have just changed.
      touched[static_cast<size_t>(t)] = touched[static_cast<size_t>(i)] = 1;
      for (const MeshListEntry* n = vertex_neighbours[t]; n; n = n->next) touched[static_cast<size_t>(n->index)] = 1;
      for (MeshListEntry** lists : {vertex_neighbours, vertex_faces}) {
        for (MeshListEntry* e = lists[i]; e;) {
          MeshListEntry* next = e->next;
          delete e;
          e = next;
        }
        lists[i] = nullptr;
      }
      valence[i] = 0;
    }
  }
  // Faces are compacted here, but collapsed vertices keep their slots until CompactVertices runs.
  CompactFaces();
  return removed_any;
}

void Malla::CompactVertices() {
  if (!collapsed) return;
  const int32_t cap = (nv / kMeshBlock + 1) * kMeshBlock;
  std::vector<int32_t> map(static_cast<size_t>(nv), -1);
  int32_t n = 0;
  for (int32_t v = 0; v < nv; ++v)
    if (!collapsed[v]) map[static_cast<size_t>(v)] = n++;
  auto compact = [&](auto*& array) {
    if (!array) return;
    using T = std::remove_reference_t<decltype(*array)>;
    auto* out = static_cast<T*>(std::calloc(static_cast<size_t>(cap), sizeof(T)));
    if (!out) return;
    // For the two list arrays this moves the heads, and the entries change hands without being
    // copied. Collapsed vertices lose nothing, as Optimize has already freed their lists.
    for (int32_t v = 0; v < nv; ++v)
      if (map[static_cast<size_t>(v)] >= 0) out[map[static_cast<size_t>(v)]] = array[v];
    std::free(array);
    array = out;
  };
  compact(vertices);
  compact(vertex_colours);
  compact(vertex_neighbours);
  compact(vertex_faces);
  compact(valence);
  compact(locked);
  std::free(vertex_normals);
  // The normals start from zero and have to be computed again, unlike the arrays carried over
  // above.
  vertex_normals = static_cast<Vector*>(std::calloc(static_cast<size_t>(cap), sizeof(Vector)));
  for (int32_t v = 0; v < n; ++v) {
    if (!vertex_neighbours) break;
    // Only the neighbour lists hold vertex numbers; the entries of vertex_faces are face numbers,
    // which do not change here.
    Renumber(vertex_neighbours[v], map);
  }
  for (int32_t f = 0; f < nf; ++f)
    for (int32_t& w : faces[f].v) w = std::max(0, map[static_cast<size_t>(w)]);
  nv = n;
  vertex_capacity = cap;
  Release(collapsed);
}

void Malla::ClipFaces() {
  if (!camera_clipping && !seaform_clipping) return;
  Vector dir;
  const bool camera = camera_clipping && cv::ImportedCameraDirection(&dir);
  const bool sea = seaform_clipping && cv::SceneHasWaveSurface();
  int32_t kept = 0;
  for (int32_t f = 0; f < nf; ++f) {
    bool drop = camera && face_normals[f] * dir > 0.1f;
    if (!drop && sea) {
      float depth = 0.0f;
      // Just the first corner decides for the whole face. It is dropped when no depth can be given
      // there or when the depth exceeds 0.1.
      drop = !cv::WaveSurfaceDepth(vertices[faces[f].v[0]], &depth) || depth > 0.1f;
    }
    if (drop) continue;
    // Kept faces move down in place with their normals. kept is never greater than f, so no face
    // is overwritten before it has been read.
    faces[kept] = faces[f];
    face_normals[kept] = face_normals[f];
    ++kept;
  }
  nf = kept;
}

bool Malla::ClipBoxVertex(Vector& position, int32_t& mark) {
  if (!clip_box) return true;
  // Reads the box anew for each vertex. ClipToBox alone relies on the limits stored last, so
  // TakeClipBox must have run before it.
  TakeClipBox();
  return ClipToBox(position, mark);
}

void Malla::TakeClipBox() {
  if (!clip_box) return;
  // A rigid body's pose, or a scene-data file's, is where it stands.
  if (!clip_box->dynamics && clip_box->source != OS_SD && clip_box->PlacedByKeys()) {
    // A body placed by keys is taken at clip_time, which may differ from the pose stored in its
    // world corners.
    const Matrix world = clip_box->WorldAt(clip_time);
    clip_min = world * clip_box->bbox_min.local;
    clip_max = world * clip_box->bbox_max.local;
  } else {
    clip_min = clip_box->bbox_min.world;
    clip_max = clip_box->bbox_max.world;
  }
}

bool Malla::ClipToBox(Vector& position, int32_t& mark) const {
  if (!clip_box) return true;
  const float s = built_polygon_size;
  // A vertex more than one polygon size outside on any axis is refused; nearer ones may still be
  // pulled onto the box below.
  for (int a = 0; a < 3; ++a)
    if (position[a] < clip_min[a] - s || position[a] > clip_max[a] + s) return false;
  bool inside = true;
  for (int a = 0; a < 3; ++a)
    if (position[a] < clip_min[a] || position[a] > clip_max[a]) inside = false;
  if (inside) {
    // The mark is needed only when smoothing or optimising may follow. It goes to vertices within
    // 0.95 of a polygon size of a wall.
    if (optimise_mode != 0 || filter_method > 0)
      for (int a = 0; a < 3; ++a)
        if (position[a] - clip_min[a] < 0.95f * s || clip_max[a] - position[a] < 0.95f * s) mark = -2;
    for (int a = 0; a < 3; ++a) {
      // With a size of 1 and the wall at 0, a vertex at 0.1 is put onto the wall; one at 0.5 stays
      // where it is.
      if (position[a] - clip_min[a] < 0.15f * s) position[a] = clip_min[a];
      else if (clip_max[a] - position[a] < 0.15f * s) position[a] = clip_max[a];
    }
    return true;
  }
  bool set = false;
  for (int a = 0; a < 3; ++a) {
    // Outside but within one size, each axis close to a wall snaps to it: with size 1 and the wall
    // at 0, -0.4 becomes 0. The vertex is then marked in every mode.
    if (std::fabs(position[a] - clip_min[a]) <= s) {
      position[a] = clip_min[a];
      set = true;
    } else if (std::fabs(position[a] - clip_max[a]) <= s) {
      position[a] = clip_max[a];
      set = true;
    }
  }
  if (set) mark = -2;
  return set;
}

bool Malla::LoadTexture(const char* path) {
  // A null path becomes an empty one, which fails the extension test below.
  const std::string file = path ? path : "";
  if (!PathFits(file.c_str(), sizeof texture_path)) return false;
  std::string lower = file;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The last three letters are compared in lower case, so "Wood.TGA" passes as tga.
  const std::string ext = lower.size() >= 3 ? lower.substr(lower.size() - 3) : "";
  if (ext != "tga" && ext != "jpg" && ext != "bmp") return false;
  if (!cv::Meshing().read_texture_image) return false;
  int w = 0, h = 0;
  uint8_t* pixels = cv::Meshing().read_texture_image(file.c_str(), &w, &h);
  // Nothing on the mesh has been touched up to here, so each failure leaves the earlier texture as
  // it was.
  if (!pixels) return false;
  std::snprintf(texture_path, sizeof texture_path, "%s", file.c_str());
  texture_state = 18;
  image_width = w;
  image_height = h;
  image_pixels = pixels;
  // The pixels are on the mesh during this call only and are released straight after it, whereas
  // the path and the size remain.
  if (cv::Meshing().texture_to_viewports) cv::Meshing().texture_to_viewports(this);
  Release(image_pixels);
  return true;
}

void Malla::ClearTexture() {
  texture_path[0] = '\0';
  texture_state = 0;
  image_width = image_height = 0;
  Release(image_pixels);
  // Called once the path, size and pixels are cleared but while texture_name still holds its old
  // value, which is reset afterwards.
  if (cv::Meshing().texture_to_viewports) cv::Meshing().texture_to_viewports(this);
  texture_name = 0;
}
