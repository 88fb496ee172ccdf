// The cluster search over a fluid's cell order: pairs joined on all threads
// into a union-find forest over the slots, then per cluster its first
// particle in list order and its lowest. Where two particles of a cluster
// share the lowest coordinate, the breadth-first walk decides which of them
// it names, so that cluster alone is walked, in the walk's own order.

#include "mesh_clusters.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "fluid/fluido.h"
#include "fluid/parallel_runs.h"

namespace cv {

namespace {

// A forest over [0, n) joined from several threads at once; the clusters it
// ends with do not depend on the order of the joins.
class Forest {
 public:
  explicit Forest(int32_t n) : parent_(new std::atomic<int32_t>[static_cast<std::size_t>(n)]) {
    for (int32_t i = 0; i < n; ++i) parent_[i].store(i, std::memory_order_relaxed);
  }
  int32_t Root(int32_t x) const {
    for (;;) {
      const int32_t p = parent_[x].load();
      if (p == x) return x;
      const int32_t g = parent_[p].load();
      if (g != p) {
        int32_t expected = p;
        parent_[x].compare_exchange_weak(expected, g);  // halves the path; losing the race is harmless
      }
      x = g;
    }
  }
  // Before any join: x's parent is p (p's own parent being p).
  void Set(int32_t x, int32_t p) { parent_[x].store(p, std::memory_order_relaxed); }
  void Join(int32_t a, int32_t b) {
    for (;;) {
      a = Root(a);
      b = Root(b);
      if (a == b) return;
      if (a > b) std::swap(a, b);
      int32_t expected = b;  // the larger root goes under the smaller while it is still a root
      if (parent_[b].compare_exchange_strong(expected, a)) return;
    }
  }

 private:
  std::unique_ptr<std::atomic<int32_t>[]> parent_;
};

void AtomicMin(std::atomic<int32_t>& at, int32_t v) {
  int32_t now = at.load();
  while (v < now && !at.compare_exchange_weak(now, v)) {
  }
}

void AtomicMin(std::atomic<float>& at, float v) {
  float now = at.load();
  while (v < now && !at.compare_exchange_weak(now, v)) {
  }
}

}  // namespace

bool ClustersOfCellOrder(Fluido& f, const MallaData& D, int axis, const std::function<bool(const Particula*)>& outside,
                         bool collect, int threads, std::vector<Cluster>& out) {
  out.clear();
  const std::vector<Particula*>* listed = f.HashedList();
  const VoxelGrid& g = f.voxels;
  if (!listed || !g.sized || f.count == 0) return false;
  const std::vector<Particula*>& all = *listed;
  const CellOrder& o = g.order;
  const int32_t n = o.slot_count;
  const int32_t cells = static_cast<int32_t>(o.cells.size());
  // Several runs per thread, taken by whichever thread is free.
  const int runs = WalkRuns(static_cast<std::size_t>(n), threads);

  // Only the fluid's own particles, and no neighbourhood cut short.
  std::atomic<bool> answerable{true};
  ParallelRuns(static_cast<std::size_t>(cells), runs, threads, [&](int, std::size_t from, std::size_t to) {
    for (std::size_t c = from; c < to; ++c) {
      const VoxelCell* cell = o.cells[c];
      int32_t around = 0;
      for (int x = cell->x - 1; x <= cell->x + 1; ++x)
        for (int y = cell->y - 1; y <= cell->y + 1; ++y)
          for (int z = cell->z - 1; z <= cell->z + 1; ++z)
            if (g.Contains(x, y, z))
              if (const VoxelCell* near = *g.GetCell(x, y, z)) around += near->count + near->extra_count;
      if (cell->extra_count > 0 || around > kMaxCandidates) {
        answerable.store(false);
        return;
      }
    }
  });
  if (!answerable.load()) return false;

  if (collect) InParallel(g.partition_count, g.workers, [&f](int k) { f.NeighbourSlots(k); });
  // The slots' partitions, for their lists (entries CellOrder::kRowLanes apart).
  int32_t part_end[kMaxPartitions] = {};
  for (int k = 0; k < kMaxPartitions; ++k)
    part_end[k] = o.first_cell[k + 1] < cells ? o.cells[o.first_cell[k + 1]]->slot : n;
  auto list_of = [&](int32_t s, int& count) {
    const int k = static_cast<int>(std::upper_bound(part_end, part_end + kMaxPartitions, s) - part_end);
    count = o.nbr_count[s];
    return o.nbr[k].data() + o.nbr_at[s];
  };

  // Who takes part, where each slot stands in the list, and every joined pair.
  std::vector<char> in(static_cast<std::size_t>(n));
  std::vector<int32_t> index_of(static_cast<std::size_t>(n), -1);
  ParallelRuns(all.size(), runs, threads, [&](int, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      if (o.slot_of[i] >= 0) index_of[o.slot_of[i]] = static_cast<int32_t>(i);
  });
  // The particles' places by slot, read together by the pair tests below.
  std::vector<Vector> at(static_cast<std::size_t>(n));
  ParallelRuns(static_cast<std::size_t>(n), runs, threads, [&](int, std::size_t from, std::size_t to) {
    for (std::size_t s = from; s < to; ++s) {
      const Particula* p = o.who[s];
      at[s] = p->position;
      in[s] = !outside(p);
      if (o.nbr_count[s] >= kMaxNeighbours || !std::isfinite(p->position[axis])) answerable.store(false);
    }
  });
  if (!answerable.load()) return false;
  // Each run joins the pairs inside its range of slots in a forest of its
  // own, with no atomics (neighbours lie mostly in nearby slots); the
  // shared forest takes the runs' trees and then the pairs between runs.
  Forest forest(n);
  std::vector<int32_t> own(static_cast<std::size_t>(n));
  std::vector<std::vector<std::pair<int32_t, int32_t>>> across(static_cast<std::size_t>(runs));
  auto own_root = [&own](int32_t x) {
    while (own[x] != x) x = own[x] = own[own[x]];
    return x;
  };
  ParallelRuns(static_cast<std::size_t>(n), runs, threads, [&](int run, std::size_t from, std::size_t to) {
    for (std::size_t s = from; s < to; ++s) own[s] = static_cast<int32_t>(s);
    for (int32_t s = static_cast<int32_t>(from); s < static_cast<int32_t>(to); ++s) {
      if (!in[s]) continue;
      int count;
      const int32_t* list = list_of(s, count);
      for (int j = 0; j < count; ++j) {
        const int32_t t = list[j * CellOrder::kRowLanes];
        // Each pair once: the lists name each other.
        if (!(t > s && in[t] && JoinedPair(D, at[s], at[t]))) continue;
        if (t >= static_cast<int32_t>(to)) {
          across[static_cast<std::size_t>(run)].emplace_back(s, t);
          continue;
        }
        const int32_t a = own_root(s), b = own_root(t);
        if (a != b) own[std::max(a, b)] = std::min(a, b);
      }
    }
  });
  ParallelRuns(static_cast<std::size_t>(n), runs, threads, [&](int, std::size_t from, std::size_t to) {
    for (std::size_t s = from; s < to; ++s) forest.Set(static_cast<int32_t>(s), own_root(static_cast<int32_t>(s)));
  });
  ParallelRuns(static_cast<std::size_t>(runs), runs, threads, [&](int run, std::size_t, std::size_t) {
    for (const auto& [s, t] : across[static_cast<std::size_t>(run)]) forest.Join(s, t);
  });

  // Per cluster (by its root): the first place in the list, the lowest
  // coordinate, and how many share it.
  std::vector<int32_t> root(static_cast<std::size_t>(n));
  std::unique_ptr<std::atomic<int32_t>[]> first(new std::atomic<int32_t>[static_cast<std::size_t>(n)]);
  std::unique_ptr<std::atomic<float>[]> low(new std::atomic<float>[static_cast<std::size_t>(n)]);
  std::unique_ptr<std::atomic<int32_t>[]> at_low(new std::atomic<int32_t>[static_cast<std::size_t>(n)]);
  ParallelRuns(static_cast<std::size_t>(n), runs, threads, [&](int, std::size_t from, std::size_t to) {
    for (std::size_t s = from; s < to; ++s) {
      root[s] = forest.Root(static_cast<int32_t>(s));
      first[s].store(INT32_MAX, std::memory_order_relaxed);
      low[s].store(INFINITY, std::memory_order_relaxed);
      at_low[s].store(0, std::memory_order_relaxed);
    }
  });
  ParallelRuns(static_cast<std::size_t>(n), runs, threads, [&](int, std::size_t from, std::size_t to) {
    for (std::size_t s = from; s < to; ++s) {
      if (!in[s]) continue;
      AtomicMin(first[root[s]], index_of[s]);
      AtomicMin(low[root[s]], at[s][axis]);
    }
  });
  std::vector<int32_t> lowest(static_cast<std::size_t>(n), -1);
  ParallelRuns(static_cast<std::size_t>(n), runs, threads, [&](int, std::size_t from, std::size_t to) {
    for (std::size_t s = from; s < to; ++s) {
      if (!in[s] || !(at[s][axis] == low[root[s]].load())) continue;
      if (at_low[root[s]].fetch_add(1) == 0) lowest[root[s]] = static_cast<int32_t>(s);
    }
  });

  // The clusters in list order; particles outside the grid stand alone.
  std::vector<char> visited;
  std::deque<int32_t> queue;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const int32_t s = o.slot_of[i];
    if (s < 0) {
      if (!outside(all[i])) out.push_back({static_cast<int32_t>(i), all[i]});
      continue;
    }
    const int32_t r = root[s];
    if (!in[s] || first[r].load() != static_cast<int32_t>(i)) continue;
    if (at_low[r].load() == 1) {
      out.push_back({static_cast<int32_t>(i), o.who[lowest[r]]});
      continue;
    }
    // A shared lowest coordinate: the walk from the first particle names the
    // one it reaches first.
    if (visited.empty()) visited.assign(static_cast<std::size_t>(n), 0);
    queue.assign(1, s);
    visited[s] = 1;
    int32_t low_slot = s;
    while (!queue.empty()) {
      const int32_t v = queue.front();
      queue.pop_front();
      int count;
      const int32_t* list = list_of(v, count);
      for (int j = 0; j < count; ++j) {
        const int32_t t = list[j * CellOrder::kRowLanes];
        if (!in[t] || !JoinedPair(D, at[v], at[t]) || visited[t]) continue;
        visited[t] = 1;
        queue.push_back(t);
        if (at[t][axis] < at[low_slot][axis]) low_slot = t;
      }
    }
    out.push_back({static_cast<int32_t>(i), o.who[low_slot]});
  }
  return true;
}

}  // namespace cv
