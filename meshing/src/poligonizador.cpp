// The sweep of the polygoniser by slabs: the grid points and cells a slab
// touches, the flood fill over crossed cell faces from the cluster seeds
// (helped by guessed starts where a slab begins), the regions of the fill
// joined across the slabs' borders, and the pieces of surface kept: those
// connected to a seed.

#include "meshing/poligonizador.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "cvmath/noise.h"
#include "fluid/fluido.h"
#include "fluid/sim_globals.h"
#include "meshing/malla.h"
#include "objects/body.h"
#include "poly_slab.h"
#include "scene/creador.h"
#include "host/host.h"

using cv::poly::Crossed;
using cv::poly::Key;

Poligonizador::Poligonizador(Malla* mesh, bool on_build_thread) : mesh_(mesh), on_build_thread_(on_build_thread) {
  PrepareLinks();
  const float m = MinRadius();
  min_radius_ = m;
  // No link to a fluid with particles leaves the "none" radius: it never
  // becomes the node's size, which every later build would keep.
  if (mesh_->BuildPolygonSize() == 0.0f && !links_.empty()) mesh_->build_choice = {true, true, m};
  const float size = mesh_->BuildPolygonSize();
  mesh_->built_polygon_size = size;
  if (mesh_->reference_count == 0) {
    mesh_->reference_size = size;
  } else {
    const int n = mesh_->reference_count;
    const int hi = static_cast<int>(90.0 * n), lo = static_cast<int>(1.36 * n);
    mesh_->reference_cells = static_cast<int32_t>((hi - lo) * size * 0.01 + lo);
  }
  cell_ = mesh_->built_polygon_size;
  inv_cell_ = 1.0f / cell_;
  threads_ = std::clamp(num_threads, 1, kMaxPartitions);
  // The noise table is built from the generator of the first thread that
  // asks: let that be this one, as when the field was evaluated here alone.
  for (const Link& l : links_)
    if (l.data->fractal_noise) Noise3(Vector());

  bool have_box = false;
  if (mesh_->ref_count > 0 && mesh_->refs[0]->type == NT_EMITTER) {
    const Fluido* f = static_cast<Creador*>(mesh_->refs[0])->fluid;
    if (f) {
      origin_ = f->box_min;
      box_max_ = f->box_max;
      have_box = true;
    }
  }
  for (const Link& l : links_) {
    if (!have_box) {
      origin_ = l.fluid->box_min;
      box_max_ = l.fluid->box_max;
      have_box = true;
    }
    for (int a = 0; a < 3; ++a) {
      origin_[a] = std::min(origin_[a], l.fluid->box_min[a]);
      box_max_[a] = std::max(box_max_[a], l.fluid->box_max[a]);
    }
  }
  const Vector e = box_max_ - origin_;
  if (e.x > e.y && e.x > e.z) {
    axis_ = 0, a1_ = 1, a2_ = 2;
  } else if (e.y > e.x && e.y > e.z) {
    axis_ = 1, a1_ = 2, a2_ = 0;
  } else {
    axis_ = 2, a1_ = 0, a2_ = 1;
  }
  first_ = -25;
  if (!(cell_ > 0.0f) || !std::isfinite(cell_)) {
    // Read from a file or typed as an expression: a size that is no
    // positive number says so, not that it is too small.
    mesh_->FailBuild("the polygon size is not a positive number");
    links_.clear();
  } else if (!GridHolds(e)) {
    mesh_->FailBuild("the polygon size is too small for the extent of its fluids");
    links_.clear();
  } else {
    last_ = static_cast<int32_t>(e[axis_] * inv_cell_) + 25;
    TakeClipObjects();
    FindSeeds(on_build_thread);
  }
  const Vector grow(m, m, m);
  mesh_->bbox_min = origin_ - grow;
  mesh_->bbox_max = box_max_ + grow;
}

bool Poligonizador::GridHolds(const Vector& extent) const {
  if (!(cell_ > 0.0f) || !std::isfinite(inv_cell_)) return false;
  // The surface lies within the field's reach of the particles.
  const float reach = FieldReach();
  for (int a = 0; a < 3; ++a)
    if (!((extent[a] + 2.0f * reach) * inv_cell_ <= static_cast<float>(kMaxGridCells))) return false;
  return true;
}

float Poligonizador::FieldReach() const {
  float reach = 0.0f;
  for (const Link& l : links_) reach = std::max(reach, l.data->field_radius);
  return reach;
}

Poligonizador::~Poligonizador() {
  while (seeds_) {
    PolySeed* next = seeds_->next;
    delete seeds_;
    seeds_ = next;
  }
}

int Poligonizador::SeedCount() const {
  int n = 0;
  for (const PolySeed* s = seeds_; s; s = s->next) ++n;
  return n;
}

Vector Poligonizador::GridToWorld(int32_t i, int32_t j, int32_t k) const {
  Vector p = origin_;
  p[a1_] += cell_ * static_cast<float>(i);
  p[a2_] += cell_ * static_cast<float>(j);
  p[axis_] += cell_ * static_cast<float>(k);
  return p;
}


// ---- grid points and the flood fill of one slab ----

int32_t Poligonizador::Point(PolySlab& s, int32_t i, int32_t j, int32_t k) {
  bool fresh = false;
  const int32_t at = s.map.Insert(Key(i, j, k), static_cast<int32_t>(s.points.size()), fresh);
  if (!fresh) return at;
  // F at the grid points comes by blocks of 2 x 2 x 2: the first point of a
  // block the slab needs has the whole block evaluated.
  const int32_t bi = i >> 1, bj = j >> 1, bk = k >> 1;
  const int32_t block = s.block_map.Insert(Key(bi, bj, bk), static_cast<int32_t>(s.blocks.size()), fresh);
  if (fresh) {
    Vector points[8];
    for (int lane = 0; lane < 8; ++lane)
      points[lane] = GridToWorld(2 * bi + (lane & 1), 2 * bj + (lane >> 1 & 1), 2 * bk + (lane >> 2));
    s.blocks.emplace_back();
    EvaluateGroup(s.scratch, points, 8, s.blocks.back().value, s.blocks.back().colour);
  }
  const cv::poly::FieldBlock& b = s.blocks[static_cast<std::size_t>(block)];
  const int lane = cv::poly::BlockLane(i, j, k);
  s.points.push_back(PolyPoint::At(i, j, k, b.value[lane], b.colour[lane]));
  return at;
}

uint8_t Poligonizador::Mask(PolySlab& s, int32_t cell) {
  if (s.points[static_cast<std::size_t>(cell)].state & PolyPoint::MASKED) return s.points[static_cast<std::size_t>(cell)].mask;
  const int32_t i = s.points[static_cast<std::size_t>(cell)].i, j = s.points[static_cast<std::size_t>(cell)].j,
                k = s.points[static_cast<std::size_t>(cell)].k;
  uint8_t mask = 0;
  std::array<int32_t, 8> corners;
  for (int c = 0; c < 8; ++c) {
    const auto& d = cv::poly::kCorner[c];
    corners[static_cast<std::size_t>(c)] = Point(s, i + d[0], j + d[1], k + d[2]);
    if (s.points[static_cast<std::size_t>(corners[static_cast<std::size_t>(c)])].value > 0.0f)
      mask |= static_cast<uint8_t>(1u << c);
  }
  PolyPoint& p = s.points[static_cast<std::size_t>(cell)];
  p.corners = static_cast<int32_t>(s.corners.size());
  s.corners.push_back(corners);
  p.mask = mask;
  p.state |= PolyPoint::MASKED;
  return mask;
}

uint32_t Poligonizador::NewRegion(PolySlab& s, bool from_seed) {
  const auto r = static_cast<uint32_t>(s.parent.size());
  s.parent.push_back(r);
  s.from_seed.push_back(from_seed ? 1 : 0);
  return r;
}

// A cell reached by the region: queued for the fill, or, reached before by
// another region, the two regions are one.
void Poligonizador::Reach(PolySlab& s, int32_t i, int32_t j, int32_t k, uint32_t region) {
  const int32_t cell = Point(s, i, j, k);
  PolyPoint& p = s.points[static_cast<std::size_t>(cell)];
  if (p.state & PolyPoint::REACHED) {
    const uint32_t a = s.Root(region), b = s.Root(p.region);
    if (a != b) s.parent[std::max(a, b)] = std::min(a, b);
    return;
  }
  p.state |= PolyPoint::REACHED;
  p.region = region;
  s.queue.push_back(cell);
}

// A crossed cell the fill starts from (a seed's, or a guess).
void Poligonizador::StartAt(PolySlab& s, int32_t cell, bool from_seed) {
  PolyPoint& p = s.points[static_cast<std::size_t>(cell)];
  if (from_seed) p.state |= PolyPoint::SEED;
  if (p.state & PolyPoint::REACHED) {
    if (from_seed) s.from_seed[p.region] = 1;
    return;
  }
  const uint32_t r = NewRegion(s, from_seed);
  Reach(s, p.i, p.j, p.k, r);
  Flood(s);
}

// Every cell connected to the queued ones through crossed faces inside the
// slab; the crossed faces on its borders are left as exits.
void Poligonizador::Flood(PolySlab& s) {
  while (!s.queue.empty()) {
    const int32_t cell = s.queue.back();
    s.queue.pop_back();
    const uint8_t mask = Mask(s, cell);
    const PolyPoint& p = s.points[static_cast<std::size_t>(cell)];
    const int32_t i = p.i, j = p.j, k = p.k;
    const uint32_t region = p.region;
    for (int f = 0; f < 4; ++f)
      if (Crossed(mask, cv::poly::kSideFaces[f]))
        Reach(s, i + cv::poly::kSideStep[f][0], j + cv::poly::kSideStep[f][1], k, region);
    if (Crossed(mask, cv::poly::kUpperFace)) {
      if (k + 1 < s.hi) Reach(s, i, j, k + 1, region);
      else if (k + 1 <= last_ + 1) s.exits.push_back({i, j, k + 1, s.Region(region)});
    }
    if (Crossed(mask, cv::poly::kLowerFace)) {
      if (k - 1 >= s.lo) Reach(s, i, j, k - 1, region);
      else if (s.index > 0) s.exits.push_back({i, j, k - 1, s.Region(region)});
    }
  }
}

// The cells of the cluster seeds on the slab's slices: on every slice the
// seed's reach overlaps, the cell around the seed, when the surface
// crosses it.
void Poligonizador::SeedSlab(PolySlab& s) {
  const int32_t from = std::max(s.lo, first_ + 1), to = std::min(s.hi - 1, last_ + 1);
  for (const PolySeed* seed = seeds_; seed; seed = seed->next) {
    const double below = (static_cast<double>(seed->lo[axis_]) - origin_[axis_]) / cell_;
    const double above = (static_cast<double>(seed->hi[axis_]) - origin_[axis_]) / cell_;
    const auto k0 = static_cast<int32_t>(std::max<double>(from, std::floor(below) - 1.0));
    const auto k1 = static_cast<int32_t>(std::min<double>(to, std::ceil(above) + 2.0));
    const Vector& x = seed->particle->position;
    const int32_t i = static_cast<int32_t>((x[a1_] - origin_[a1_]) * inv_cell_) + 1;
    const int32_t j = static_cast<int32_t>((x[a2_] - origin_[a2_]) * inv_cell_) + 1;
    for (int32_t k = k0; k <= k1; ++k) {
      const float lo = static_cast<float>(k - 1) * cell_ + origin_[axis_];
      const float hi = static_cast<float>(k) * cell_ + origin_[axis_];
      if (!(seed->lo[axis_] <= hi && seed->hi[axis_] >= lo)) continue;
      const int32_t cell = Point(s, i, j, k);
      const uint8_t mask = Mask(s, cell);
      if (mask != 0 && mask != 255) StartAt(s, cell, true);
    }
  }
}

// Guessed starts of a slab's fill, so that it need not wait for the slab
// below: from the particles of the grid's layer around the slab's lowest
// slice that lie farthest out along the cross axes, a walk outward along
// that slice to the first crossed cell. A guess only saves time: what it
// finds is kept only if it is connected to a seed.
void Poligonizador::GuessStarts(PolySlab& s) {
  if (s.index == 0) return;
  constexpr int kSteps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  const Particula* farthest[4] = {};
  float reach[4] = {};
  const float plane = origin_[axis_] + (static_cast<float>(s.lo) - 0.5f) * cell_;
  for (const Link& l : links_) {
    const VoxelGrid& g = l.fluid->voxels;
    const int n[3] = {g.nx, g.ny, g.nz};
    const float layer = (plane - l.fluid->box_min[axis_]) * l.data->inv_cell_size;
    if (!(layer >= 0.0f && layer < static_cast<float>(n[axis_]))) continue;
    int at[3];
    at[axis_] = static_cast<int>(layer);
    for (at[a1_] = 0; at[a1_] < n[a1_]; ++at[a1_])
      for (at[a2_] = 0; at[a2_] < n[a2_]; ++at[a2_]) {
        const VoxelCell* cell = *g.GetCell(at[0], at[1], at[2]);
        for (const Particula* q = cell ? cell->first : nullptr; q; q = q->next_in_cell) {
          if (q->flags & PF_OUTSIDE_MESH) continue;
          const float along[4] = {q->position[a1_], -q->position[a1_], q->position[a2_], -q->position[a2_]};
          for (int d = 0; d < 4; ++d)
            if (!farthest[d] || along[d] > reach[d]) {
              farthest[d] = q;
              reach[d] = along[d];
            }
        }
      }
  }
  const int32_t steps = static_cast<int32_t>(std::min(FieldReach() * inv_cell_, 1.0e6f)) + 3;
  for (int d = 0; d < 4; ++d) {
    if (!farthest[d]) continue;
    const Vector& x = farthest[d]->position;
    int32_t i = static_cast<int32_t>((x[a1_] - origin_[a1_]) * inv_cell_) + 1;
    int32_t j = static_cast<int32_t>((x[a2_] - origin_[a2_]) * inv_cell_) + 1;
    for (int32_t step = 0; step < steps; ++step, i += kSteps[d][0], j += kSteps[d][1]) {
      const int32_t cell = Point(s, i, j, s.lo);
      if (s.points[static_cast<std::size_t>(cell)].state & PolyPoint::REACHED) break;
      const uint8_t mask = Mask(s, cell);
      if (mask == 0) break;
      if (mask != 255) {
        StartAt(s, cell, false);
        break;
      }
    }
  }
}

template <class Work>
void Poligonizador::ForEachSlab(std::size_t n, Work&& work) const {
  if (n < 2 || threads_ < 2) {
    for (std::size_t x = 0; x < n; ++x) work(x);
    return;
  }
  std::atomic<std::size_t> next{0};
  cv::InParallel(static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(threads_), n)), [&](int) {
    for (std::size_t x; (x = next.fetch_add(1)) < n;) work(x);
  });
}

// The fill of every slab from its seeds and guessed starts, then rounds in which
// the crossings at the borders enter the neighbouring slabs, until no
// crossing reaches a cell not filled yet.
void Poligonizador::Explore(std::vector<std::unique_ptr<PolySlab>>& slabs) {
  ForEachSlab(slabs.size(), [&](std::size_t n) {
    SeedSlab(*slabs[n]);
    GuessStarts(*slabs[n]);
  });
  for (;;) {
    bool any = false;
    for (std::size_t n = 0; n < slabs.size(); ++n) {
      for (const cv::poly::Crossing& c : slabs[n]->exits) {
        slabs[c.k >= slabs[n]->hi ? n + 1 : n - 1]->entries.push_back(c);
        any = true;
      }
      slabs[n]->exits.clear();
    }
    if (!any || Stopped()) return;
    ForEachSlab(slabs.size(), [&](std::size_t n) {
      PolySlab& s = *slabs[n];
      for (const cv::poly::Crossing& c : s.entries) {
        const int32_t cell = Point(s, c.i, c.j, c.k);
        const PolyPoint& p = s.points[static_cast<std::size_t>(cell)];
        if (p.state & PolyPoint::REACHED) {
          s.joins.emplace_back(c.region, s.Region(s.Root(p.region)));
          continue;
        }
        const uint32_t r = NewRegion(s, false);
        s.joins.emplace_back(c.region, s.Region(r));
        Reach(s, c.i, c.j, c.k, r);
        Flood(s);
      }
      s.entries.clear();
    });
  }
}

// Regions joined inside and across slabs; the cells of regions connected to
// a seed are kept, in slice order and then by i and j.
void Poligonizador::KeepConnected(std::vector<std::unique_ptr<PolySlab>>& slabs) {
  uint64_t total = 0;
  for (auto& s : slabs) {
    s->first_region = total;
    total += s->parent.size();
  }
  std::vector<uint64_t> parent(total);
  for (uint64_t r = 0; r < total; ++r) parent[r] = r;
  auto root = [&](uint64_t r) {
    while (parent[r] != r) r = parent[r] = parent[parent[r]];
    return r;
  };
  auto join = [&](uint64_t a, uint64_t b) {
    a = root(a);
    b = root(b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  };
  auto global = [&](uint64_t region) { return slabs[region >> 32]->first_region + (region & 0xFFFFFFFFu); };
  for (auto& s : slabs) {
    for (uint32_t r = 0; r < s->parent.size(); ++r) join(s->first_region + r, s->first_region + s->Root(r));
    for (const auto& [a, b] : s->joins) join(global(a), global(b));
  }
  std::vector<uint8_t> seeded(total, 0);
  for (auto& s : slabs)
    for (uint32_t r = 0; r < s->from_seed.size(); ++r)
      if (s->from_seed[r]) seeded[root(s->first_region + r)] = 1;
  std::vector<uint8_t> keep(total);
  for (uint64_t r = 0; r < total; ++r) keep[r] = seeded[root(r)];
  ForEachSlab(slabs.size(), [&](std::size_t n) {
    PolySlab& s = *slabs[n];
    // By slice, then i, then j: the key with the slice foremost.
    std::vector<std::pair<uint64_t, int32_t>> order;
    for (std::size_t x = 0; x < s.points.size(); ++x) {
      const PolyPoint& p = s.points[x];
      if (!(p.state & PolyPoint::REACHED) || !keep[s.first_region + p.region]) continue;
      order.emplace_back(Key(p.k, p.i, p.j), static_cast<int32_t>(x));
    }
    std::sort(order.begin(), order.end());
    s.kept.reserve(order.size());
    for (const auto& o : order) s.kept.push_back(o.second);
  });
}

// In-slice pieces of the kept cells (joined through crossed side faces)
// that have no crossed face below and hold no seed cell.
int Poligonizador::CountBottoms(const PolySlab& s) const {
  const std::size_t n = s.kept.size();
  std::vector<int32_t> at(s.points.size(), -1);
  for (std::size_t x = 0; x < n; ++x) at[static_cast<std::size_t>(s.kept[x])] = static_cast<int32_t>(x);
  std::vector<int32_t> parent(n);
  for (std::size_t x = 0; x < n; ++x) parent[x] = static_cast<int32_t>(x);
  auto root = [&](int32_t x) {
    while (parent[static_cast<std::size_t>(x)] != x)
      x = parent[static_cast<std::size_t>(x)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(x)])];
    return x;
  };
  for (std::size_t x = 0; x < n; ++x) {
    const PolyPoint& p = s.points[static_cast<std::size_t>(s.kept[x])];
    for (int f = 0; f < 2; ++f) {
      if (!Crossed(p.mask, cv::poly::kSideFaces[f])) continue;
      const int32_t q = s.map.Find(Key(p.i + cv::poly::kSideStep[f][0], p.j + cv::poly::kSideStep[f][1], p.k));
      if (q < 0 || at[static_cast<std::size_t>(q)] < 0) continue;
      const int32_t a = root(static_cast<int32_t>(x)), b = root(at[static_cast<std::size_t>(q)]);
      if (a != b) parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
    }
  }
  std::vector<uint8_t> grounded(n, 0);
  for (std::size_t x = 0; x < n; ++x) {
    const PolyPoint& p = s.points[static_cast<std::size_t>(s.kept[x])];
    if (Crossed(p.mask, cv::poly::kLowerFace) || (p.state & PolyPoint::SEED))
      grounded[static_cast<std::size_t>(root(static_cast<int32_t>(x)))] = 1;
  }
  int bottoms = 0;
  for (std::size_t x = 0; x < n; ++x)
    if (root(static_cast<int32_t>(x)) == static_cast<int32_t>(x) && !grounded[x]) ++bottoms;
  return bottoms;
}

bool Poligonizador::Stopped() const { return cv::MeshBuildStopped(*mesh_); }

void Poligonizador::Sweep() {
  if (mesh_->build_failed || links_.empty()) return;
  // Slabs of about equal thickness over the slices of the particles' box;
  // the lowest reaches down without end (the fill may go below the first
  // slice) and the highest up to the last. One thread sweeps one slab.
  const int32_t a = first_ + 25, b = std::max(a + 1, last_ - 24);
  const int32_t wanted = slab_count > 0 ? slab_count : threads_ < 2 ? 1 : threads_ * 4;
  const int32_t count = std::clamp(wanted, 1, std::max(1, (b - a) / 2));
  std::vector<std::unique_ptr<PolySlab>> slabs;
  borders_.clear();
  for (int32_t n = 0; n < count; ++n) {
    auto s = std::make_unique<PolySlab>();
    s->index = n;
    s->lo = n == 0 ? -cv::poly::kKeyBias / 2 : a + (b - a) * n / count;
    s->hi = n + 1 == count ? last_ + 2 : a + (b - a) * (n + 1) / count;
    if (n > 0) borders_.push_back(s->lo);
    slabs.push_back(std::move(s));
  }
  TakeFieldParticles();
  struct Drop {
    Poligonizador* p;
    ~Drop() { p->DropFieldParticles(); }
  } drop{this};
  Explore(slabs);
  if (Stopped()) return;
  KeepConnected(slabs);
  UpdateMonitor(40);
  std::atomic<int> bottoms{0};
  ForEachSlab(slabs.size(), [&](std::size_t n) {
    SlabVertices(*slabs[n]);
    bottoms += CountBottoms(*slabs[n]);
  });
  backtracks_ = bottoms;
  if (Stopped()) return;
  mesh_->TakeClipBox();
  ForEachSlab(slabs.size(), [&](std::size_t n) { FinishSlab(*slabs[n], n + 1 < slabs.size() ? slabs[n + 1].get() : nullptr); });
  UpdateMonitor(70);
  ForEachSlab(slabs.size(), [&](std::size_t n) { SlabFaces(*slabs[n], n > 0 ? slabs[n - 1].get() : nullptr); });
  if (Stopped()) return;
  WriteMesh(slabs);
  UpdateMonitor(100);
}
