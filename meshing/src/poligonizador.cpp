// The sweep of the polygoniser: slices, the flood fill inside a slice, the
// forward steps and the backtracking through extra slices when the surface
// bends back below the front.

#include "meshing/poligonizador.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cvmath/noise.h"
#include "fluid/fluido.h"
#include "fluid/sim_globals.h"
#include "meshing/malla.h"
#include "scene/creador.h"
#include "host/host.h"

namespace {

constexpr int kRecordsPerBlock = 1024;
constexpr float kNotComputed = 1.0e6f;
constexpr float kComputedLimit = 10000.0f;

// Side faces of a cell in the order they are followed.
constexpr uint8_t kSideFaces[4] = {0x66, 0xCC, 0x99, 0x33};
constexpr uint8_t kUpperFace = 0xF0, kLowerFace = 0x0F;

// A record from the free list, which grows by a block when empty.
template <class T>
T* TakeRecord(T*& free_list, std::vector<T*>& blocks) {
  if (!free_list) {
    auto* block = new T[kRecordsPerBlock];
    blocks.push_back(block);
    for (int n = 0; n < kRecordsPerBlock; ++n) {
      block[n].next = free_list;
      free_list = &block[n];
    }
  }
  T* r = free_list;
  free_list = r->next;
  return r;
}

bool Crossed(uint8_t mask, uint8_t face) {
  const uint8_t m = mask & face;
  return m != 0 && m != face;
}

}  // namespace

Poligonizador::Poligonizador(Malla* mesh, bool on_build_thread) : mesh_(mesh), on_build_thread_(on_build_thread) {
  PrepareLinks();
  const float m = MinRadius();
  min_radius_ = m;
  if (mesh_->polygon_size == 0.0f) {
    mesh_->polygon_size = m;
    mesh_->near_polygon_size = m;
    mesh_->far_polygon_size = m;
  }
  if (mesh_->reference_count == 0) {
    mesh_->built_polygon_size = mesh_->polygon_size;
    mesh_->reference_size = mesh_->polygon_size;
  } else {
    const int n = mesh_->reference_count;
    const int hi = static_cast<int>(90.0 * n), lo = static_cast<int>(1.36 * n);
    mesh_->reference_cells = static_cast<int32_t>((hi - lo) * mesh_->polygon_size * 0.01 + lo);
    mesh_->built_polygon_size = mesh_->polygon_size;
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
  if (!GridHolds(e)) {
    mesh_->FailBuild("the polygon size is too small for the extent of its fluids");
    links_.clear();
  } else {
    last_ = static_cast<int32_t>(e[axis_] * inv_cell_) + 25;
    FindSeeds(on_build_thread);
  }
  worker_.front = NewSlice(first_ + 2);
  worker_.middle = NewSlice(first_ + 1);
  worker_.back = NewSlice(first_);
  LinkRing();
  const Vector grow(m, m, m);
  mesh_->bbox_min = origin_ - grow;
  mesh_->bbox_max = box_max_ + grow;
}

bool Poligonizador::GridHolds(const Vector& extent) const {
  if (!(cell_ > 0.0f) || !std::isfinite(inv_cell_)) return false;
  for (int a = 0; a < 3; ++a)
    if (!(extent[a] * inv_cell_ <= static_cast<float>(kMaxGridCells))) return false;
  return true;
}

Poligonizador::~Poligonizador() {
  while (seeds_) {
    PolySeed* next = seeds_->next;
    delete seeds_;
    seeds_ = next;
  }
  for (PolySlice* s : {worker_.front, worker_.middle, worker_.back})
    if (s) FreeSlice(s);
  for (PolySlice* s : extra_slices_) FreeSlice(s);
  for (PolyPoint* b : point_blocks_) delete[] b;
  for (PolyCell* b : cell_blocks_) delete[] b;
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

// ---- slices, points and cell lists ----

PolySlice* Poligonizador::NewSlice(int32_t k) {
  auto* s = new PolySlice;
  std::memset(s->buckets, 0, sizeof s->buckets);
  s->above = s->below = nullptr;
  s->k = k;
  s->up = PolyList{};
  s->down = PolyList{};
  return s;
}

void Poligonizador::ClearSlice(PolySlice* s) {
  for (PolyPoint*& head : s->buckets) {
    while (head) {
      PolyPoint* next = head->next;
      head->next = free_points_;
      free_points_ = head;
      head = next;
    }
  }
  FreeList(s->up);
  FreeList(s->down);
}

void Poligonizador::FreeSlice(PolySlice* s) {
  ClearSlice(s);
  delete s;
}

PolyPoint* Poligonizador::Find(PolySlice* s, int32_t i, int32_t j) {
  const uint32_t h = static_cast<uint32_t>(std::min(i, j)) + static_cast<uint32_t>(std::max(i, j)) * 1000u;
  PolyPoint** at = &s->buckets[h % kPolyBuckets];
  for (; *at; at = &(*at)->next)
    if ((*at)->i == i && (*at)->j == j) return *at;
  PolyPoint* p = TakeRecord(free_points_, point_blocks_);
  std::memset(static_cast<void*>(p), 0, sizeof *p);
  p->i = i;
  p->j = j;
  p->k = s->k;
  p->value = kNotComputed;
  *at = p;
  return p;
}

void Poligonizador::Ensure(PolyPoint* p, int32_t k) {
  if (p->value <= kComputedLimit) return;
  if (!Predicted(p->i, p->j, k, p->value, p->colour))
    p->value = Evaluate(GridToWorld(p->i, p->j, k), p, nullptr, nullptr, nullptr, 1);
}

// ---- parallel evaluation ----

namespace {

uint64_t PackIJ(int32_t i, int32_t j) {
  return static_cast<uint64_t>(static_cast<uint32_t>(i)) << 32 | static_cast<uint32_t>(j);
}

}  // namespace

void Poligonizador::EvaluateMany(const std::vector<Vector>& at, std::vector<float>& values,
                                 std::vector<Vector>* colours) const {
  values.resize(at.size());
  if (colours) colours->resize(at.size());
  ForEachInParallel(at.size(), [&](std::size_t x, float* slots) {
    values[x] = EvaluateWith(slots, nullptr, at[x], colours ? &(*colours)[x] : nullptr, nullptr, nullptr, nullptr, 1);
  });
}

std::vector<uint64_t> Poligonizador::PredictionKeys(const PolySlice* from, int32_t k, std::vector<Vector>& at) {
  PredictedSlice& slot = predicted_[0].k < predicted_[1].k ? predicted_[0] : predicted_[1];
  slot.k = k;
  slot.values.clear();
  std::vector<uint64_t> keys;
  for (const PolyPoint* head : from->buckets)
    for (const PolyPoint* p = head; p; p = p->next) {
      if (p->value > kComputedLimit) continue;
      for (int32_t di = -1; di <= 1; ++di)
        for (int32_t dj = -1; dj <= 1; ++dj) {
          const uint64_t key = PackIJ(p->i + di, p->j + dj);
          if (!slot.values.emplace(key, Prediction{}).second) continue;
          keys.push_back(key);
          at.push_back(GridToWorld(p->i + di, p->j + dj, k));
        }
    }
  return keys;
}

void Poligonizador::StorePrediction(int32_t k, const std::vector<uint64_t>& keys, const float* values,
                                    const Vector* colours) {
  for (PredictedSlice& slot : predicted_) {
    if (slot.k != k) continue;
    for (std::size_t x = 0; x < keys.size(); ++x) slot.values[keys[x]] = Prediction{values[x], colours[x]};
  }
}

bool Poligonizador::Predicted(int32_t i, int32_t j, int32_t k, float& value, Vector& colour) const {
  for (const PredictedSlice& slot : predicted_) {
    if (slot.k != k) continue;
    const auto it = slot.values.find(PackIJ(i, j));
    if (it == slot.values.end()) return false;
    value = it->second.value;
    colour = it->second.colour;
    return true;
  }
  return false;
}

void Poligonizador::Append(PolyList& l, int32_t i, int32_t j) {
  PolyCell* c = TakeRecord(free_cells_, cell_blocks_);
  c->i = i;
  c->j = j;
  c->next = nullptr;
  if (l.tail) l.tail->next = c;
  else l.head = c;
  l.tail = c;
}

void Poligonizador::Concat(PolyList& to, PolyList& from) {
  if (from.Empty()) return;
  if (to.tail) to.tail->next = from.head;
  else to.head = from.head;
  to.tail = from.tail;
  from = PolyList{};
}

PolyCell* Poligonizador::Pop(PolyList& l) {
  PolyCell* c = l.head;
  if (!c) return nullptr;
  l.head = c->next;
  if (!l.head) l.tail = nullptr;
  return c;
}

void Poligonizador::FreeList(PolyList& l) {
  while (PolyCell* c = Pop(l)) {
    c->next = free_cells_;
    free_cells_ = c;
  }
}

void Poligonizador::LinkRing() {
  PolyWorker& w = worker_;
  w.front->below = w.middle;
  w.middle->below = w.back;
  w.back->below = w.front;
  w.front->above = w.back;
  w.middle->above = w.front;
  w.back->above = w.middle;
}

// ---- the sweep ----

void Poligonizador::CornerMask(int32_t i, int32_t j, PolySlice* below, PolySlice* above, PolyPoint* p) {
  if (!p->has_corners) {
    p->has_corners = true;
    PolyPoint** c = p->corners;
    c[6] = p;
    c[5] = Find(above, i - 1, j);
    Ensure(c[5], above->k);
    c[7] = Find(above, i, j - 1);
    Ensure(c[7], above->k);
    c[4] = Find(above, i - 1, j - 1);
    Ensure(c[4], above->k);
    c[2] = Find(below, i, j);
    Ensure(c[2], below->k);
    c[1] = Find(below, i - 1, j);
    Ensure(c[1], below->k);
    c[3] = Find(below, i, j - 1);
    Ensure(c[3], below->k);
    c[0] = Find(below, i - 1, j - 1);
    Ensure(c[0], below->k);
  }
  if (p->mask == 0)
    for (int c = 0; c < 8; ++c)
      if (p->corners[c]->value > 0.0f) p->mask |= static_cast<uint8_t>(1u << c);
}

void Poligonizador::AddSliceSeeds(PolySlice* s) {
  const float lo = static_cast<float>(s->k - 1) * cell_ + origin_[axis_];
  const float hi = static_cast<float>(s->k) * cell_ + origin_[axis_];
  for (const PolySeed* seed = seeds_; seed; seed = seed->next) {
    if (!(seed->lo[axis_] <= hi && seed->hi[axis_] >= lo)) continue;
    const Vector& x = seed->particle->position;
    const int32_t i = static_cast<int32_t>((x[a1_] - origin_[a1_]) * inv_cell_) + 1;
    const int32_t j = static_cast<int32_t>((x[a2_] - origin_[a2_]) * inv_cell_) + 1;
    PolyPoint* p = Find(s, i, j);
    Ensure(p, s->k);
    CornerMask(i, j, s->below, s, p);
    if (p->mask != 0 && p->mask != 255) Append(worker_.seeds, i, j);
  }
}

void Poligonizador::ProcessSlice(PolySlice* s) {
  PolyWorker& w = worker_;
  const bool normal = !w.reprocess;
  PolyList& queue = w.queue;
  if (normal) {
    Concat(queue, w.forward);
  } else if (!w.backtrack) {
    w.counter = 0;
    Concat(queue, w.backward);
  } else {
    if (s->above) Concat(queue, s->above->down);
    if (s->below) Concat(queue, s->below->up);
  }
  for (PolyCell* c = queue.head; c; c = c->next) {
    PolyPoint* p = Find(s, c->i, c->j);
    Ensure(p, s->k);
    p->state |= PolyPoint::ACTIVE;
  }
  if (normal) {
    AddSliceSeeds(s);
    Concat(queue, w.seeds);
  }
  while (PolyCell* cell = Pop(queue)) {
    const int32_t i = cell->i, j = cell->j;
    cell->next = free_cells_;
    free_cells_ = cell;
    PolyPoint* p = Find(s, i, j);
    if (p->state & PolyPoint::PROCESSED) continue;
    Ensure(p, s->k);
    if (!p->has_corners) CornerMask(i, j, s->below, s, p);
    const uint8_t mask = p->mask;
    for (uint8_t face : kSideFaces) {
      if (!Crossed(mask, face)) continue;
      int32_t ni = i, nj = j;
      PolyPoint* n;
      switch (face) {
        case 0x66: nj = j + 1; n = Find(s, ni, nj); Ensure(n, s->k); break;
        case 0xCC: ni = i + 1; n = Find(s, ni, nj); Ensure(n, s->k); break;
        case 0x99: nj = j - 1; n = p->corners[7]; break;
        default: ni = i - 1; n = p->corners[5]; break;
      }
      if (!(n->state & PolyPoint::ACTIVE)) {
        n->state |= PolyPoint::ACTIVE;
        Append(queue, ni, nj);
      }
    }
    if (Crossed(mask, kUpperFace)) {
      if (normal) {
        Append(w.forward, i, j);
      } else if (s->above) {
        PolyPoint* u = Find(s->above, i, j);
        Ensure(u, s->above->k);
        if (!(u->state & PolyPoint::ACTIVE)) {
          u->state |= PolyPoint::ACTIVE;
          Append(s->up, i, j);
        }
      } else {
        Append(s->up, i, j);
      }
    }
    if (Crossed(mask, kLowerFace)) {
      PolyPoint* d = p->corners[2];
      if (!(d->state & PolyPoint::ACTIVE)) {
        d->state |= PolyPoint::ACTIVE;
        ++w.counter;
        if (normal) {
          Append(w.backward, i, j);
        } else if (!w.backtrack) {
          Append(w.backward, i, j);
          Append(s->down, i, j);
        } else {
          Append(s->down, i, j);
        }
      }
    }
    if (!(p->state & PolyPoint::PROCESSED)) {
      deferred_.push_back(p);
      p->state |= PolyPoint::PROCESSED;
    }
  }
  // The vertices of the crossed edges, from F at their midpoints, evaluated
  // all at once. Nothing in the fill reads a vertex, so they may come last.
  // With several threads, the front slice's batch also takes the grid points
  // the next slice will likely need (see PredictionKeys).
  std::vector<Vector> at;
  for (const PolyPoint* p : deferred_) {
    Vector m[3];
    const int n = CrossedEdges(p, m);
    at.insert(at.end(), m, m + n);
  }
  const std::size_t midpoints = at.size();
  const bool predict = threads_ > 1 && normal && s == w.front;
  std::vector<uint64_t> keys;
  if (predict) keys = PredictionKeys(s, s->k + 1, at);
  std::vector<float> values;
  std::vector<Vector> colours;
  EvaluateMany(at, values, predict ? &colours : nullptr);
  if (predict) StorePrediction(s->k + 1, keys, values.data() + midpoints, colours.data() + midpoints);
  std::size_t next = 0;
  for (PolyPoint* p : deferred_) {
    Vector m[3];
    const int n = CrossedEdges(p, m);
    EdgeVertices(p, values.data() + next);
    next += static_cast<std::size_t>(n);
  }
  deferred_.clear();
}

void Poligonizador::StepForward() {
  PolyWorker& w = worker_;
  PolySlice* reused = w.back;
  ClearSlice(reused);
  reused->k = w.front->k + 1;
  w.back = w.middle;
  w.middle = w.front;
  w.front = reused;
  LinkRing();
  ProcessSlice(w.front);
  if (w.counter == 0) {
    FinishVertices(w.middle);
    EmitFaces(w.back);
    return;
  }
  ++backtracks_;
  w.reprocess = true;
  ProcessSlice(w.middle);
  FinishVertices(w.middle);
  if (w.counter == 0 && w.middle->up.Empty()) {
    FinishVertices(w.back);
  } else {
    w.backtrack = true;
    Backtrack(w.back);
    w.backtrack = false;
  }
  EmitFaces(w.back);
  w.reprocess = false;
}

void Poligonizador::Backtrack(PolySlice* s0) {
  PolyWorker& w = worker_;
  w.front->above = nullptr;
  s0->below = nullptr;
  FreeList(w.middle->down);
  w.middle->down = w.backward;
  w.backward = PolyList{};

  auto grow_below = [&](PolySlice* s) {
    PolySlice* t = NewSlice(s->k - 1);
    extra_slices_.push_back(t);
    s->below = t;
    t->above = s;
    return t;
  };
  PolySlice* s = s0;
  while (!s->above->down.Empty()) {
    PolySlice* t = grow_below(s);
    ProcessSlice(s);
    s = t;
  }
  PolySlice* lowest = s;
  for (;;) {
    for (PolySlice* r = w.front; r && r != lowest; r = r->below) ProcessSlice(r);
    while (!lowest->above->down.Empty()) {
      PolySlice* t = grow_below(lowest);
      ProcessSlice(lowest);
      lowest = t;
    }
    bool pending = false;
    for (PolySlice* r = w.middle; r; r = r->below)
      if (!r->up.Empty() || !r->down.Empty()) pending = true;
    if (!pending) break;
  }
  FinishVertices(lowest);
  for (PolySlice* r = lowest->above; r; r = r->above) {
    FinishVertices(r);
    if (r->below != s0) EmitFaces(r->below);
    if (r == w.middle) break;
  }
  Concat(w.forward, w.front->up);
  for (PolySlice* t : extra_slices_) FreeSlice(t);
  extra_slices_.clear();
  LinkRing();
}

bool Poligonizador::Stopped() const { return cv::MeshBuildStopped(*mesh_); }

void Poligonizador::Sweep() {
  if (mesh_->build_failed) return;
  PolyWorker& w = worker_;
  ProcessSlice(w.middle);
  ProcessSlice(w.front);
  FinishVertices(w.middle);
  EmitFaces(w.back);
  const int32_t span = last_ - first_;
  const int32_t every = span / 5;
  for (;;) {
    if (Stopped()) break;
    if (w.middle->k >= last_) break;
    if (every != 0 && w.middle->k % every == 0) UpdateMonitor((w.middle->k - first_) * 100 / span);
    StepForward();
  }
  UpdateMonitor(100);
  FinishVertices(w.front);
  EmitFaces(w.middle);
}
