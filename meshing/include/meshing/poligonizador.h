#pragma once
// The polygoniser of one mesh build. The surface is the zero set of a field F
// that every particle of the linked fluids adds to with a compact kernel
// (F = sum - 1: positive inside the fluid). The grid is swept in slices along
// the longest axis of the fluids' box; inside a slice only the cells the
// surface crosses are visited, by a flood fill fed by the slice below and by
// the cluster seeds. Every grid point carries at most one vertex.

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "cvmath/cvmath.h"
#include "fluid/voxel_grid.h"
#include "fluid/parallel_runs.h"

class Malla;
class MallaData;
class Creador;
class Nodo;
struct Fluido;
struct Particula;

// Vertex accumulator of a grid point.
struct PolyVertex {
  float offset[3];  // signed edge fractions per world axis; the position once finished
  Vector colour;
  int32_t count;
  int32_t out;      // -1 not written, -2 placed on the clipping box, else the mesh index
};

// A grid point of a slice, and the cell whose upper corner it is.
struct PolyPoint {
  enum State : uint8_t { ACTIVE = 1, FINISHED = 2, EMITTED = 4, PROCESSED = 8 };
  int32_t i, j, k;
  float value;       // above 10,000: not computed yet
  Vector colour;
  bool has_vertex;
  bool has_corners;
  uint8_t mask;
  uint8_t state;
  PolyVertex vertex;
  PolyPoint* corners[8];
  PolyPoint* next;   // chain of its bucket
};

struct PolyCell {
  int32_t i, j;
  PolyCell* next;
};

// A singly linked list of cells with head and tail.
struct PolyList {
  PolyCell* head = nullptr;
  PolyCell* tail = nullptr;
  bool Empty() const { return head == nullptr; }
};

constexpr int kPolyBuckets = 1069;

struct PolySlice {
  PolyPoint* buckets[kPolyBuckets];
  PolySlice* above;
  PolySlice* below;
  int32_t k;
  PolyList up;    // cells the slice above must process
  PolyList down;  // cells the slice below must process
};

// One start point of the sweep: the lowest particle of a cluster and its box.
struct PolySeed {
  Particula* particle;
  Vector lo, hi;
  PolySeed* next;
};

struct PolyWorker {
  PolySlice* front = nullptr;
  PolySlice* middle = nullptr;
  PolySlice* back = nullptr;
  PolyList queue;
  PolyList seeds;
  PolyList forward;
  PolyList backward;
  int32_t counter = 0;
  bool reprocess = false;
  bool backtrack = false;
};

class Poligonizador {
 public:
  // Grid points along any axis of the fluids' box that a build may sweep: a
  // polygon size that asks for more (a typing slip of 1e-7, say) would sweep
  // billions of cells and overflow the grid's indices, and is refused.
  static constexpr int32_t kMaxGridCells = 65536;
  // Threads that evaluate the field: the simulation's worker count, at most kMaxPartitions.
  // Below this many items parallel work stays on the calling thread.
  static constexpr std::size_t kParallelBatch = 512;

  Poligonizador(Malla* mesh, bool on_build_thread);
  ~Poligonizador();
  Poligonizador(const Poligonizador&) = delete;
  Poligonizador& operator=(const Poligonizador&) = delete;

  void Sweep();
  Vector GridToWorld(int32_t i, int32_t j, int32_t k) const;

  // ---- the field ----
  float MinRadius() const;
  float Evaluate(const Vector& p, PolyPoint* colour_target, float* weights, Vector* uvw, Vector* velocity,
                 int mode);
  Vector Gradient(const Vector& p);
  void FindSeeds(bool on_build_thread);
  // Sets the range of a texture mode (2 speed, 3 pressure, 4 temperature).
  void SetTextureRange(int mode, float minimum, float inverse_span);

  // Calls work(x, slots) for x in [0, n), shared out among the build's
  // threads in fixed runs, each thread with its own evaluation scratch
  // (slots for EvaluateWith). Per-vertex work that reads only its own vertex
  // and the field comes out the same on any number of threads, whichever
  // thread computes which item.
  template <class Work>
  void ForEachInParallel(std::size_t n, Work&& work) const {
    std::vector<float> slots(static_cast<std::size_t>(emitters_ > 0 ? emitters_ : 1));
    if (n < kParallelBatch || threads_ < 2) {
      for (std::size_t x = 0; x < n; ++x) work(x, slots.data());
      return;
    }
    // Small pieces from a common counter: threads that start late take less.
    const std::size_t piece = std::max<std::size_t>(16, n / (static_cast<std::size_t>(threads_) * 8));
    std::atomic<std::size_t> next{0};
    cv::InParallel(threads_, [&](int) {
      std::vector<float> own(slots.size());
      for (std::size_t from; (from = next.fetch_add(piece)) < n;)
        for (std::size_t x = from, end = std::min(n, from + piece); x < end; ++x) work(x, own.data());
    });
  }
  // F and its gradient at p with the caller's scratch (thread-safe).
  Vector GradientWith(float* slots, const Vector& p) const;
  // Evaluate with the caller's scratch: slots (one per linked emitter) and
  // the gradient sum (null: none). Touches nothing else, so that several
  // threads may evaluate at once.
  float EvaluateWith(float* slots, Vector* gradient, const Vector& p, Vector* colour, float* weights, Vector* uvw,
                     Vector* velocity, int mode) const;

  // ---- geometry (per cell and per slice) ----
  void EdgeVertices(PolyPoint* p);
  // The same with F already known at the midpoints of p's crossed edges
  // (in the order of CrossedEdges).
  void EdgeVertices(PolyPoint* p, const float* midpoint_values);
  // Midpoints of the cell edges ending at p that the surface crosses.
  int CrossedEdges(const PolyPoint* p, Vector midpoints[3]) const;
  void FinishVertices(PolySlice* s);
  void EmitFaces(PolySlice* s);
  static bool InsideClipObjects(const Malla* mesh, const Vector& x);

  // ---- read by tests and the build driver ----
  int SweepAxis() const { return axis_; }
  int32_t FirstSlice() const { return first_; }
  int32_t LastSlice() const { return last_; }
  float CellSize() const { return cell_; }
  Vector Origin() const { return origin_; }
  Vector BoxMax() const { return box_max_; }
  const PolySeed* Seeds() const { return seeds_; }
  int SeedCount() const;
  // Re-process passes that found new surface below the front (counter > 0).
  int Backtracks() const { return backtracks_; }
  bool Usable() const { return !links_.empty(); }

 private:
  struct Link {
    MallaData* data;
    Fluido* fluid;
    Creador* emitter;
    int slot;
    bool wave;  // the wave-surface emitter's particles
  };

  // Whether a grid of this cell size over the box's extent can be swept.
  bool GridHolds(const Vector& extent) const;

  // Field.
  void PrepareLinks();
  bool LinkedToMesh(const Fluido* f) const;
  float Contribution(const Link& l, const Particula* q, const Vector& p, float& slot, float& S, Vector* gradient,
                     Vector* uvw, Vector* velocity, int mode) const;


  // For the cluster search on the build thread: collects, on all threads,
  // the neighbour list of every particle of the linked fluids that is not
  // outside, into `lists` (one array per run), and lends each to its record.
  template <class Outside>
  void LendNeighbourLists(const Outside& outside, std::vector<Particula*>& lent,
                          std::vector<std::vector<Particula*>>& lists) const;

  // Slices and lists.
  PolySlice* NewSlice(int32_t k);
  void ClearSlice(PolySlice* s);
  void FreeSlice(PolySlice* s);
  PolyPoint* Find(PolySlice* s, int32_t i, int32_t j);
  void Ensure(PolyPoint* p, int32_t k);
  void Append(PolyList& l, int32_t i, int32_t j);
  void Concat(PolyList& to, PolyList& from);
  void FreeList(PolyList& l);
  PolyCell* Pop(PolyList& l);
  void LinkRing();

  // Parallel evaluation. F at many points at once, shared out among the
  // threads in fixed runs: each value is the direct evaluation's, whoever
  // computes it, so the mesh does not depend on the number of threads.
  void EvaluateMany(const std::vector<Vector>& at, std::vector<float>& values, std::vector<Vector>* colours) const;
  // The grid points of slice k that its sweep will likely need (those around
  // the points of the slice below it, `from`), appended to `at`; their keys.
  // StorePrediction keeps F there for Ensure.
  std::vector<uint64_t> PredictionKeys(const PolySlice* from, int32_t k, std::vector<Vector>& at);
  void StorePrediction(int32_t k, const std::vector<uint64_t>& keys, const float* values, const Vector* colours);
  bool Predicted(int32_t i, int32_t j, int32_t k, float& value, Vector& colour) const;

  // Sweep.
  void CornerMask(int32_t i, int32_t j, PolySlice* below, PolySlice* above, PolyPoint* p);
  void AddSliceSeeds(PolySlice* s);
  void ProcessSlice(PolySlice* s);
  void StepForward();
  void Backtrack(PolySlice* s0);
  bool Stopped() const;

  Malla* mesh_;
  bool on_build_thread_;
  float cell_ = 1.0f, inv_cell_ = 1.0f;
  int32_t first_ = -25, last_ = 0;
  int axis_ = 2, a1_ = 0, a2_ = 1;
  float min_radius_ = 1.0e6f;
  PolySeed* seeds_ = nullptr;
  Vector origin_, box_max_;
  PolyWorker worker_;
  int backtracks_ = 0;

  std::vector<Link> links_;
  int emitters_ = 0;  // linked emitters (slots in use)
  std::vector<Nodo*> slot_emitters_;
  float slots_[256] = {};
  bool gradient_on_ = false;
  Vector gradient_;
  float range_min_[5] = {};
  float range_inv_[5] = {};

  // Parallel evaluation (see EvaluateMany); predictions of the two slices
  // last predicted, by packed (i, j).
  int threads_ = 1;
  struct Prediction {
    float value;
    Vector colour;
  };
  struct PredictedSlice {
    int32_t k = INT32_MIN;
    std::unordered_map<uint64_t, Prediction> values;
  };
  PredictedSlice predicted_[2];
  std::vector<PolyPoint*> deferred_;

  // Recycled records.
  PolyPoint* free_points_ = nullptr;
  PolyCell* free_cells_ = nullptr;
  std::vector<PolyPoint*> point_blocks_;
  std::vector<PolyCell*> cell_blocks_;
  std::vector<PolySlice*> extra_slices_;
};

namespace cv {
// The triangles of a corner sign mask (0 to 255): returns their number and
// fills, per triangle corner, the two cube corners of its edge.
int FaceTableRow(int mask, uint8_t edges[4][3][2]);
}  // namespace cv
