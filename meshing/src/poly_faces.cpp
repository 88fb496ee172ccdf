// Geometry of the sweep: one vertex per grid point, accumulated from the
// crossings of the cell edges that end at it, finished (and clipped) per
// slab, and triangles per cell from a table indexed by the corner signs.

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "fluid/parallel_runs.h"
#include "meshing/malla.h"
#include "meshing/poligonizador.h"
#include "objects/body.h"
#include "poly_slab.h"

using cv::poly::Key;

namespace {

// Triangles of the corner sign masks 1 to 127; each triangle corner is the
// cube edge joining two corners. Masks 128 to 254 take the row of 255 - mask
// with the second and third corner exchanged.
const char* const kFaceRows[127] = {
    "03 01 04",  // 1
    "01 12 15",  // 2
    "12 15 04; 12 04 03",  // 3
    "12 23 26",  // 4
    "12 23 26; 01 04 03; 01 03 23; 01 23 12",  // 5
    "23 26 15; 23 15 01",  // 6
    "04 26 15; 04 03 26; 03 23 26",  // 7
    "23 03 37",  // 8
    "01 04 37; 01 37 23",  // 9
    "23 03 37; 12 15 01; 12 01 03; 12 03 23",  // 10
    "37 15 04; 37 23 15; 23 12 15",  // 11
    "03 37 26; 03 26 12",  // 12
    "26 04 37; 26 12 04; 12 01 04",  // 13
    "15 37 26; 15 01 37; 01 03 37",  // 14
    "04 37 15; 15 37 26",  // 15
    "45 47 04",  // 16
    "03 01 45; 03 45 47",  // 17
    "15 01 12; 45 47 04; 45 04 01; 45 01 15",  // 18
    "12 47 03; 12 15 47; 15 45 47",  // 19
    "26 12 23; 47 04 45",  // 20
    "45 47 03; 45 03 01; 26 12 23",  // 21
    "23 26 15; 23 15 01; 47 04 45",  // 22
    "03 26 45; 03 23 26; 26 15 45; 03 45 47",  // 23
    "03 37 23; 04 45 47; 04 47 37; 04 37 03",  // 24
    "45 23 01; 45 47 23; 47 37 23",  // 25
    "23 03 37; 15 01 12; 47 04 45",  // 26
    "23 12 37; 37 12 47; 12 15 47; 47 15 45",  // 27
    "26 12 03; 26 03 37; 45 47 04",  // 28
    "37 26 47; 26 01 47; 12 01 26; 01 45 47",  // 29
    "04 01 03; 47 15 45; 47 37 15; 15 37 26",  // 30
    "37 26 15; 37 15 47; 47 15 45",  // 31
    "56 45 15",  // 32
    "01 04 03; 15 56 45; 15 45 04; 15 04 01",  // 33
    "56 45 01; 56 01 12",  // 34
    "56 03 12; 56 45 03; 45 04 03",  // 35
    "26 12 23; 56 45 15; 56 15 12; 56 12 26",  // 36
    "03 01 04; 26 12 23; 45 15 56",  // 37
    "23 45 01; 23 26 45; 26 56 45",  // 38
    "03 23 04; 04 23 45; 23 26 45; 45 26 56",  // 39
    "37 23 03; 45 15 56",  // 40
    "37 23 01; 37 01 04; 56 45 15",  // 41
    "56 45 01; 56 01 12; 37 23 03",  // 42
    "04 37 45; 37 12 45; 23 12 37; 12 56 45",  // 43
    "03 37 26; 03 26 12; 45 15 56",  // 44
    "15 12 01; 45 26 56; 45 04 26; 26 04 37",  // 45
    "01 37 56; 01 03 37; 37 26 56; 01 56 45",  // 46
    "04 37 26; 04 26 45; 45 26 56",  // 47
    "47 04 15; 47 15 56",  // 48
    "03 56 47; 03 01 56; 01 15 56",  // 49
    "47 12 56; 47 04 12; 04 01 12",  // 50
    "56 47 12; 47 03 12",  // 51
    "47 04 15; 47 15 56; 23 26 12",  // 52
    "12 23 26; 01 15 56; 01 56 03; 56 47 03",  // 53
    "23 26 01; 01 26 47; 04 01 47; 47 26 56",  // 54
    "56 47 03; 56 03 26; 26 03 23",  // 55
    "15 56 47; 15 47 04; 23 03 37",  // 56
    "47 23 15; 47 37 23; 23 01 15; 47 15 56",  // 57
    "03 37 23; 04 01 12; 04 12 47; 12 56 47",  // 58
    "12 56 47; 12 47 23; 23 47 37",  // 59
    "12 03 15; 15 03 04; 26 56 37; 56 47 37",  // 60
    "37 56 47; 37 26 56; 01 15 12",  // 61
    "56 37 26; 56 47 37; 01 03 04",  // 62
    "56 37 26; 56 47 37",  // 63
    "67 56 26",  // 64
    "04 03 01; 56 26 67",  // 65
    "56 26 67; 15 01 12; 15 12 26; 15 26 56",  // 66
    "04 03 12; 04 12 15; 67 56 26",  // 67
    "12 23 67; 12 67 56",  // 68
    "67 56 12; 67 12 23; 04 03 01",  // 69
    "67 01 23; 67 56 01; 56 15 01",  // 70
    "15 04 56; 04 23 56; 03 23 04; 23 67 56",  // 71
    "37 23 03; 67 56 26; 67 26 23; 67 23 37",  // 72
    "01 04 37; 01 37 23; 56 26 67",  // 73
    "01 12 15; 37 23 03; 56 26 67",  // 74
    "26 23 12; 56 37 67; 56 15 37; 37 15 04",  // 75
    "03 56 12; 03 37 56; 37 67 56",  // 76
    "12 04 67; 12 01 04; 04 37 67; 12 67 56",  // 77
    "01 03 15; 15 03 56; 03 37 56; 56 37 67",  // 78
    "15 04 37; 15 37 56; 56 37 67",  // 79
    "45 47 04; 56 26 67; 56 67 47; 56 47 45",  // 80
    "03 01 45; 03 45 47; 26 67 56",  // 81
    "67 56 26; 04 45 47; 12 15 01",  // 82
    "56 26 67; 15 45 47; 15 47 12; 47 03 12",  // 83
    "12 23 67; 12 67 56; 04 45 47",  // 84
    "56 12 45; 45 12 01; 67 47 23; 47 03 23",  // 85
    "45 47 04; 56 15 01; 56 01 67; 01 23 67",  // 86
    "23 47 03; 23 67 47; 15 45 56",  // 87
    "45 47 04; 26 67 56; 03 37 23",  // 88
    "67 47 37; 26 45 56; 26 23 45; 45 23 01",  // 89
    "56 26 67; 45 47 04; 03 37 23; 01 12 15",  // 90
    "47 37 67; 15 45 56; 23 12 26",  // 91
    "47 37 67; 45 03 04; 45 56 03; 03 56 12",  // 92
    "01 56 12; 01 45 56; 37 67 47",  // 93
    "56 15 45; 37 67 47; 01 03 04",  // 94
    "56 15 45; 67 47 37; 67 45 47; 67 56 45",  // 95
    "45 15 26; 45 26 67",  // 96
    "26 67 45; 26 45 15; 03 01 04",  // 97
    "01 67 45; 01 12 67; 12 26 67",  // 98
    "03 26 45; 03 45 04; 45 26 67; 03 12 26",  // 99
    "45 23 67; 45 15 23; 15 12 23",  // 100
    "01 04 03; 15 12 23; 15 23 45; 23 67 45",  // 101
    "45 01 67; 01 23 67",  // 102
    "23 67 45; 23 45 03; 03 45 04",  // 103
    "45 15 26; 45 26 67; 03 37 23",  // 104
    "15 26 01; 01 26 23; 45 04 67; 04 37 67",  // 105
    "23 03 37; 12 26 67; 12 67 01; 67 45 01",  // 106
    "04 67 45; 04 37 67; 12 26 23",  // 107
    "45 15 67; 67 15 03; 37 67 03; 03 15 12",  // 108
    "67 04 37; 67 45 04; 12 01 15",  // 109
    "67 45 01; 67 01 37; 37 01 03",  // 110
    "67 04 37; 67 45 04",  // 111
    "26 04 15; 26 67 04; 67 47 04",  // 112
    "26 67 15; 15 67 03; 01 15 03; 03 67 47",  // 113
    "12 26 01; 26 67 01; 01 67 04; 67 47 04",  // 114
    "47 03 12; 47 12 67; 67 12 26",  // 115
    "23 47 15; 23 15 12; 15 47 04; 23 67 47",  // 116
    "47 23 67; 47 03 23; 15 12 01",  // 117
    "01 23 67; 01 67 04; 04 67 47",  // 118
    "47 23 67; 47 03 23",  // 119
    "37 23 03; 67 47 04; 67 04 26; 04 15 26",  // 120
    "15 23 01; 15 26 23; 47 37 67",  // 121
    "12 26 23; 04 01 03; 67 47 37",  // 122
    "23 12 26; 37 67 47; 37 26 67; 37 23 26",  // 123
    "12 04 15; 12 03 04; 67 47 37",  // 124
    "15 12 01; 67 47 37",  // 125
    "37 67 47; 03 04 01; 03 47 04; 03 37 47",  // 126
    "47 37 67",  // 127
};

struct FaceTable {
  // Per mask: triangle count and, per triangle corner, the two cube corners.
  uint8_t count[256] = {};
  uint8_t edge[256][4][3][2] = {};

  FaceTable() {
    for (int c = 1; c < 128; ++c) {
      const char* s = kFaceRows[c - 1];
      int t = 0, k = 0;
      for (; *s; ++s) {
        if (*s < '0' || *s > '7') continue;
        edge[c][t][k][0] = static_cast<uint8_t>(s[0] - '0');
        edge[c][t][k][1] = static_cast<uint8_t>(s[1] - '0');
        ++s;
        if (++k == 3) {
          k = 0;
          ++t;
        }
      }
      count[c] = static_cast<uint8_t>(t);
      const int r = 255 - c;
      count[r] = count[c];
      for (int i = 0; i < t; ++i) {
        for (int e = 0; e < 2; ++e) {
          edge[r][i][0][e] = edge[c][i][0][e];
          edge[r][i][1][e] = edge[c][i][2][e];
          edge[r][i][2][e] = edge[c][i][1][e];
        }
      }
    }
  }
};

const FaceTable& Table() {
  static const FaceTable table;
  return table;
}

// Whether x is outside one clipping object, by the nearest feature of its
// faces: `world`, `normal` and `face_normal` give its vertices' places and
// normals and its faces' normals.
template <class World, class Normal, class FaceNormal>
bool OutsideObject(const Body& b, const Vector& x, World world, Normal normal, FaceNormal face_normal) {
  float best = 1.0e9f;
  bool outside = false;
  for (int f = 0; f < b.nf; ++f) {
    const Face& face = b.faces[f];
    const Vector& n = face_normal(f);
    const Vector a = world(face.v[0]), bb = world(face.v[1]), c = world(face.v[2]);
    const float d = n * (a - x);
    const Vector q = x + n * d;
    // Drop the axis of the largest normal component.
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    const int drop = (ax >= ay && ax >= az) ? 0 : (ay >= ax && ay >= az) ? 1 : 2;
    const int u = drop == 0 ? 1 : 0, v = drop == 2 ? 1 : 2;
    const float e1u = bb[u] - a[u], e1v = bb[v] - a[v], e2u = c[u] - a[u], e2v = c[v] - a[v];
    const float qu = q[u] - a[u], qv = q[v] - a[v];
    const float det = e1u * e2v - e2u * e1v;
    bool inside = false;
    if (det != 0.0f) {
      const float s = (qu * e2v - e2u * qv) / det;
      const float t = (e1u * qv - qu * e1v) / det;
      inside = s >= 0.0f && t >= 0.0f && s + t <= 1.0f;
    }
    if (inside) {
      if (std::fabs(d) < best) {
        best = std::fabs(d);
        outside = d < 0.0f;
      }
      continue;
    }
    const Vertex* ends[3][2] = {{face.v[0], face.v[1]}, {face.v[1], face.v[2]}, {face.v[2], face.v[0]}};
    for (const auto& e : ends) {
      float s = 0.0f;
      Vector k;
      const float dist = minDist(x, world(e[0]), world(e[1]), true, &s, &k);
      if (dist < best) {
        best = dist;
        outside = (x - k) * (normal(e[0]) * (1.0f - s) + normal(e[1]) * s) > 0.0f;
      }
    }
  }
  return outside;
}

}  // namespace

void Poligonizador::TakeClipObjects() {
  clip_shapes_.clear();
  for (int o = 0; o < mesh_->clip_object_count; ++o) {
    const Body& b = *mesh_->clip_objects[o];
    ClipShape& s = clip_shapes_.emplace_back(ClipShape{&b, {}, {}, {}, b.bbox_min.world, b.bbox_max.world});
    // A rigid body's pose, or a scene-data file's, is where it stands.
    if (b.dynamics || b.source == OS_SD || !b.PlacedByKeys()) continue;
    const Matrix world = b.WorldAt(mesh_->clip_time);
    s.positions.resize(static_cast<std::size_t>(b.nv));
    s.vertex_normals.resize(static_cast<std::size_t>(b.nv));
    s.face_normals.resize(static_cast<std::size_t>(b.nf));
    b.WorldGeometryUnder(world, s.positions.data(), s.face_normals.data(), s.vertex_normals.data());
    s.lo = world * b.bbox_min.local;
    s.hi = world * b.bbox_max.local;
  }
}

bool Poligonizador::InsideClipObjects(const Vector& x) const {
  if (clip_shapes_.empty()) return true;
  const bool keep_inside_mode = mesh_->inout_clipping != 0;
  if (!keep_inside_mode) {
    bool in_some_box = false;
    for (const ClipShape& s : clip_shapes_) {
      const Vector &lo = s.lo, &hi = s.hi;
      if (!(x.x < lo.x || x.y < lo.y || x.z < lo.z || x.x > hi.x || x.y > hi.y || x.z > hi.z)) in_some_box = true;
    }
    if (!in_some_box) return false;
  }
  int outside_count = 0;
  for (const ClipShape& s : clip_shapes_) {
    const Body& b = *s.body;
    const bool own = s.positions.empty();
    const bool out = OutsideObject(
        b, x, [&](const Vertex* v) -> const Vector& { return own ? v->world : s.positions[v - b.vertices]; },
        [&](const Vertex* v) -> const Vector& { return own ? v->normal : s.vertex_normals[v - b.vertices]; },
        [&](int f) -> const Vector& { return own ? b.faces[f].normal : s.face_normals[f]; });
    if (keep_inside_mode && !out) return false;
    if (out) ++outside_count;
  }
  if (!keep_inside_mode && outside_count == static_cast<int>(clip_shapes_.size())) return false;
  return true;
}

namespace {

// The cell edges ending at a cell's upper corner: the corner at the edge's
// other end and the world axis the edge runs along (0: a1, 1: a2, 2: the
// sweep axis).
struct CellEdge {
  int corner;
  int axis;
};
constexpr CellEdge kCellEdges[3] = {{5, 0}, {7, 1}, {2, 2}};

// One crossing credited to a vertex: its edge fraction along an axis and
// the two colour terms, added in this order.
void Credit(PolyPoint& to, int axis, float offset, const Vector& near, const Vector& far) {
  if (!(to.state & PolyPoint::HAS_VERTEX)) {
    to.state |= PolyPoint::HAS_VERTEX;
    to.vertex = PolyVertex{{0.0f, 0.0f, 0.0f}, Vector(), 0, -1};
  }
  PolyVertex& v = to.vertex;
  v.offset[axis] += offset;
  v.colour = v.colour + near + far;
  ++v.count;
}

}  // namespace

// Each crossed edge owned by a kept cell puts a crossing on the grid point
// at its end nearer the surface (by F at the edge's midpoint), cell after
// cell in the slab's order. A crossing on the slice below the slab is
// handed to the slab below.
void Poligonizador::SlabVertices(PolySlab& s) {
  // F at the midpoints of the crossed edges, evaluated in groups: the
  // midpoints of the cells whose upper corners share a block of 4 x 4 x 2
  // grid points, up to a group's size each.
  std::vector<Vector> midpoints;
  std::vector<float> at_midpoint;
  {
    constexpr int kLanes = kGroupLanes;
    cv::poly::PointMap block_map;
    std::vector<int32_t> open;                       // per block: its group being filled
    std::vector<std::array<int32_t, kLanes>> groups;  // midpoint numbers
    std::vector<int> sizes;
    for (const int32_t cell : s.kept) {
      const PolyPoint& p = s.points[static_cast<std::size_t>(cell)];
      const bool p_inside = (p.mask >> 6) & 1;
      const Vector wp = GridToWorld(p.i, p.j, p.k);
      const std::array<int32_t, 8>& corner = s.corners[static_cast<std::size_t>(p.corners)];
      for (const CellEdge& e : kCellEdges) {
        if (((p.mask >> e.corner) & 1) == static_cast<int>(p_inside)) continue;
        const PolyPoint& other_end = s.points[static_cast<std::size_t>(corner[static_cast<std::size_t>(e.corner)])];
        bool fresh = false;
        const int32_t block = block_map.Insert(Key(p.i >> 2, p.j >> 2, p.k >> 1), static_cast<int32_t>(open.size()), fresh);
        if (fresh) open.push_back(-1);
        int32_t& g = open[static_cast<std::size_t>(block)];
        if (g < 0 || sizes[static_cast<std::size_t>(g)] == kLanes) {
          g = static_cast<int32_t>(groups.size());
          groups.emplace_back();
          sizes.push_back(0);
        }
        groups[static_cast<std::size_t>(g)][static_cast<std::size_t>(sizes[static_cast<std::size_t>(g)]++)] =
            static_cast<int32_t>(midpoints.size());
        midpoints.push_back((wp + GridToWorld(other_end.i, other_end.j, other_end.k)) * 0.5f);
      }
    }
    at_midpoint.resize(midpoints.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
      Vector points[kLanes];
      float values[kLanes];
      for (int e = 0; e < sizes[g]; ++e) points[e] = midpoints[static_cast<std::size_t>(groups[g][static_cast<std::size_t>(e)])];
      EvaluateGroup(s.scratch, points, sizes[g], values, nullptr);
      for (int e = 0; e < sizes[g]; ++e) at_midpoint[static_cast<std::size_t>(groups[g][static_cast<std::size_t>(e)])] = values[e];
    }
  }
  // Each crossing credited, cell after cell in the slab's order.
  const int world_axis[3] = {a1_, a2_, axis_};
  std::size_t next = 0;
  for (const int32_t cell : s.kept) {
    const PolyPoint& p = s.points[static_cast<std::size_t>(cell)];
    const bool p_inside = (p.mask >> 6) & 1;
    const std::array<int32_t, 8>& corner = s.corners[static_cast<std::size_t>(p.corners)];
    for (const CellEdge& e : kCellEdges) {
      if (((p.mask >> e.corner) & 1) == static_cast<int>(p_inside)) continue;
      const int32_t q = corner[static_cast<std::size_t>(e.corner)];
      const float t = at_midpoint[next++];
      int32_t to = cell, other = q;
      float sign = -1.0f;
      if ((t > 0.0f) == p_inside) {
        to = q;
        other = cell;
        sign = 1.0f;
      }
      const PolyPoint& target = s.points[static_cast<std::size_t>(to)];
      const float f = std::fabs(target.value);
      const float w = f / (std::fabs(t) + f);
      const Vector near = target.colour * (1.0f - w / 2.0f);
      const Vector far = s.points[static_cast<std::size_t>(other)].colour * (w / 2.0f);
      if (target.k < s.lo) {
        s.border.push_back({target.i, target.j, target.k, target.value, target.colour, sign * w, near, far});
        continue;
      }
      Credit(s.points[static_cast<std::size_t>(to)], world_axis[e.axis], sign * w, near, far);
    }
  }
}

// The crossings the slab above handed down, then every vertex on the
// slab's own slices: its position from the mean of its crossings, its
// colour, and the clipping.
void Poligonizador::FinishSlab(PolySlab& s, const PolySlab* above) {
  if (above) {
    for (const cv::poly::BorderCredit& c : above->border) {
      bool fresh = false;
      const int32_t at = s.map.Insert(Key(c.i, c.j, c.k), static_cast<int32_t>(s.points.size()), fresh);
      if (fresh) s.points.push_back(PolyPoint::At(c.i, c.j, c.k, c.value, c.colour));
      Credit(s.points[static_cast<std::size_t>(at)], axis_, c.offset, c.near, c.far);
    }
  }
  for (PolyPoint& p : s.points) {
    if (!(p.state & PolyPoint::HAS_VERTEX) || p.k < s.lo) continue;
    PolyVertex& v = p.vertex;
    const float c = 1.0f / static_cast<float>(v.count);
    float g[3];
    g[a1_] = static_cast<float>(p.i) + v.offset[a1_] * c * 0.5f;
    g[a2_] = static_cast<float>(p.j) + v.offset[a2_] * c * 0.5f;
    g[axis_] = static_cast<float>(p.k) + v.offset[axis_] * c * 0.5f;
    Vector pos = origin_ + Vector(g[0], g[1], g[2]) * cell_;
    v.colour = v.colour * c;
    bool keep = true;
    if (!clip_shapes_.empty() && !InsideClipObjects(pos)) keep = false;
    else if (mesh_->clip_box) keep = mesh_->ClipToBox(pos, v.out);
    if (keep) {
      v.offset[0] = pos.x;
      v.offset[1] = pos.y;
      v.offset[2] = pos.z;
    } else {
      p.state &= static_cast<uint8_t>(~PolyPoint::HAS_VERTEX);
    }
    p.state |= PolyPoint::FINISHED;
  }
}

// The triangles of the slab's kept cells, in its order, over the vertices
// they use numbered by first use in the slab. Each triangle corner lies on
// a cell edge and takes the vertex of the edge's end nearer the surface,
// else of the other end; a triangle missing a corner is left out.
void Poligonizador::SlabFaces(PolySlab& s, PolySlab* below) {
  const FaceTable& table = Table();
  for (const int32_t cell : s.kept) {
    const PolyPoint& p = s.points[static_cast<std::size_t>(cell)];
    const int mask = p.mask;
    if (table.count[mask] == 0) continue;
    const std::array<int32_t, 8>& own = s.corners[static_cast<std::size_t>(p.corners)];  // in this slab
    const PolyPoint* vertex_of[8];  // where each corner's vertex lies, if it has one
    int8_t in_below[8];
    int32_t owner_index[8];
    for (int c = 0; c < 8; ++c) {
      const auto& d = cv::poly::kCorner[c];
      in_below[c] = p.k + d[2] < s.lo ? 1 : 0;
      const PolySlab& owner = in_below[c] ? *below : s;
      owner_index[c] = in_below[c] ? owner.map.Find(Key(p.i + d[0], p.j + d[1], p.k + d[2])) : own[static_cast<std::size_t>(c)];
      const PolyPoint* x = owner_index[c] >= 0 ? &owner.points[static_cast<std::size_t>(owner_index[c])] : nullptr;
      vertex_of[c] = x && (x->state & PolyPoint::HAS_VERTEX) && (x->state & PolyPoint::FINISHED) ? x : nullptr;
    }
    for (int t = 0; t < table.count[mask]; ++t) {
      int32_t index[3];
      bool whole = true;
      for (int c = 0; c < 3; ++c) {
        const int a = table.edge[mask][t][c][0], b = table.edge[mask][t][c][1];
        const float fa = std::fabs(s.points[static_cast<std::size_t>(own[static_cast<std::size_t>(a)])].value);
        const float fb = std::fabs(s.points[static_cast<std::size_t>(own[static_cast<std::size_t>(b)])].value);
        const int near = fa < fb ? a : b;
        const int taken = vertex_of[near] ? near : (near == a ? b : a);
        if (!vertex_of[taken]) {
          whole = false;
          continue;
        }
        PolyPoint& mine = s.points[static_cast<std::size_t>(own[static_cast<std::size_t>(taken)])];
        if (mine.local < 0) {
          mine.local = static_cast<int32_t>(s.used.size());
          s.used.push_back({static_cast<int8_t>(in_below[taken] ? -1 : 0), owner_index[taken]});
        }
        index[c] = mine.local;
      }
      if (whole && index[0] != index[1] && index[1] != index[2] && index[0] != index[2])
        s.faces.push_back(MeshTriangle{{index[0], index[1], index[2]}});
    }
  }
}

// The slabs' vertices and faces into the mesh, slab after slab: a vertex
// gets its index where it is first used, so one on a slab border used by
// both slabs is written once, by the lower.
void Poligonizador::WriteMesh(std::vector<std::unique_ptr<PolySlab>>& slabs) {
  if (WriteMeshInParallel(slabs)) return;
  std::vector<int32_t> index;
  for (std::size_t n = 0; n < slabs.size(); ++n) {
    PolySlab& s = *slabs[n];
    index.assign(s.used.size(), -1);
    for (std::size_t u = 0; u < s.used.size(); ++u) {
      PolySlab& owner = s.used[u].below ? *slabs[n - 1] : s;
      PolyPoint& p = owner.points[static_cast<std::size_t>(s.used[u].point)];
      if (p.global < 0) {
        const PolyVertex& v = p.vertex;
        const float colour[3] = {v.colour.x, v.colour.y, v.colour.z};
        const int32_t added = mesh_->AddVertex(Vector(v.offset[0], v.offset[1], v.offset[2]), colour);
        if (added < 0) return;  // the build has failed
        p.global = added;
        if (mesh_->locked) mesh_->locked[added] = v.out == -2 ? 1 : 0;
      }
      index[u] = p.global;
    }
    for (const MeshTriangle& f : s.faces)
      mesh_->AddFace(index[static_cast<std::size_t>(f.v[0])], index[static_cast<std::size_t>(f.v[1])],
                     index[static_cast<std::size_t>(f.v[2])]);
  }
}

// The same numbers and arrays as WriteMesh, the slabs on all threads. The
// vertices a slab writes are its own used ones and those of the slab below
// it uses that the slab below does not use itself (else they are numbered
// there): counted per slab first, so each slab knows where its vertices and
// faces begin. Only where the faces leave no lists of neighbours behind
// (their order is the build's); false when not taken.
bool Poligonizador::WriteMeshInParallel(std::vector<std::unique_ptr<PolySlab>>& slabs) {
  if (threads_ < 2 || slabs.size() < 2 || mesh_->vertex_neighbours || mesh_->vertex_faces) return false;
  const std::size_t n = slabs.size();
  std::size_t faces = 0;
  for (const auto& s : slabs) faces += s->faces.size();
  if (faces < cv::kParallelItems) return false;
  // Slabs taken by whichever thread is free.
  auto each_slab = [&](auto&& work) {
    std::atomic<std::size_t> next{0};
    cv::InParallel(static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(threads_), n)), [&](int) {
      for (std::size_t x; (x = next.fetch_add(1)) < n;) work(x);
    });
  };
  // Per slab: the vertices it numbers; whether every vertex below it uses
  // lies on the slab below's own slices (else the walk decides).
  std::vector<int64_t> fresh(n, 0);
  std::atomic<bool> plain{true};
  each_slab([&](std::size_t x) {
    const PolySlab& s = *slabs[x];
    int64_t count = 0;
    for (const cv::poly::UsedVertex& u : s.used) {
      if (!u.below) {
        ++count;
        continue;
      }
      if (x == 0) {
        plain = false;
        break;
      }
      const PolySlab& below = *slabs[x - 1];
      const PolyPoint& p = below.points[static_cast<std::size_t>(u.point)];
      if (p.k < below.lo) plain = false;
      if (p.local < 0) ++count;
    }
    fresh[x] = count;
  });
  if (!plain) return false;
  std::vector<int64_t> first_vertex(n + 1), first_face(n + 1);
  first_vertex[0] = mesh_->nv;
  first_face[0] = mesh_->nf;
  for (std::size_t x = 0; x < n; ++x) {
    first_vertex[x + 1] = first_vertex[x] + fresh[x];
    first_face[x + 1] = first_face[x] + static_cast<int64_t>(slabs[x]->faces.size());
  }
  if (first_vertex[n] > INT32_MAX - 4 * kMeshBlock || first_face[n] > INT32_MAX - 4 * kMeshBlock ||
      !mesh_->MakeRoom(static_cast<int32_t>(first_vertex[n]), static_cast<int32_t>(first_face[n]))) {
    mesh_->FailBuild("the vertex arrays cannot grow");
    return true;
  }
  // The numbers first (a slab numbers points of the slab below that no one
  // else does), then the arrays.
  each_slab([&](std::size_t x) {
    PolySlab& s = *slabs[x];
    auto next = static_cast<int32_t>(first_vertex[x]);
    for (const cv::poly::UsedVertex& u : s.used) {
      PolyPoint& p = (u.below ? *slabs[x - 1] : s).points[static_cast<std::size_t>(u.point)];
      if (u.below && p.local >= 0) continue;
      const int32_t at = next++;
      p.global = at;
      const PolyVertex& v = p.vertex;
      mesh_->vertices[at] = Vector(v.offset[0], v.offset[1], v.offset[2]);
      mesh_->vertex_colours[at] = v.colour;
      if (mesh_->locked) mesh_->locked[at] = v.out == -2 ? 1 : 0;
    }
  });
  each_slab([&](std::size_t x) {
    PolySlab& s = *slabs[x];
    std::vector<int32_t> index(s.used.size());
    for (std::size_t u = 0; u < s.used.size(); ++u)
      index[u] = (s.used[u].below ? *slabs[x - 1] : s).points[static_cast<std::size_t>(s.used[u].point)].global;
    MeshTriangle* out = mesh_->faces + first_face[x];
    for (const MeshTriangle& f : s.faces)
      *out++ = MeshTriangle{{index[static_cast<std::size_t>(f.v[0])], index[static_cast<std::size_t>(f.v[1])],
                             index[static_cast<std::size_t>(f.v[2])]}};
  });
  mesh_->nv = static_cast<int32_t>(first_vertex[n]);
  mesh_->nf = static_cast<int32_t>(first_face[n]);
  return true;
}

namespace cv {

// For the tests: triangle count and edges of a mask.
int FaceTableRow(int mask, uint8_t edges[4][3][2]) {
  const FaceTable& t = Table();
  if (mask < 0 || mask > 255) return 0;
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 3; ++c)
      for (int e = 0; e < 2; ++e) edges[i][c][e] = t.edge[mask][i][c][e];
  return t.count[mask];
}

}  // namespace cv
