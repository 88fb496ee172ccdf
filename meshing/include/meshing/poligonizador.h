#pragma once
// The polygoniser of one mesh build. The surface is the zero set of a field F
// that every particle of the linked fluids adds to with a compact kernel
// (F = sum - 1: positive inside the fluid). Only the cells the surface
// crosses are visited: a flood fill over crossed cell faces from the cells
// of the cluster seeds, so the mesh holds every piece of surface connected
// to a seed. The grid is cut across its longest axis into slabs of slices
// that are filled, given vertices and emitted on several threads; the
// slabs' borders are stitched so that a vertex on a border is shared. Every
// grid point carries at most one vertex, and vertices and faces come out in
// slice order, cell by cell in (i, j) order inside a slice, whatever the
// number of threads or slabs. The sweep evaluates F by small groups of grid
// points and edge midpoints, each group's particles gathered once.

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "cvmath/cvmath.h"
#include "fluid/voxel_grid.h"
#include "fluid/parallel_runs.h"

class Malla;
class MallaData;
class Creador;
class Nodo;
class Body;
struct Fluido;
struct Particula;

// One start point of the sweep: the lowest particle of a cluster and its box.
struct PolySeed {
  Particula* particle;
  Vector lo, hi;
  PolySeed* next;
};

struct PolySlab;

class Poligonizador {
 public:
  // Grid points along any axis of the fluids' box that a build may sweep: a
  // polygon size that asks for more (a typing slip of 1e-7, say) would sweep
  // billions of cells and overflow the grid's indices, and is refused.
  static constexpr int32_t kMaxGridCells = 65536;
  // Below this many items parallel work stays on the calling thread.
  static constexpr std::size_t kParallelBatch = 512;

  Poligonizador(Malla* mesh, bool on_build_thread);
  ~Poligonizador();
  Poligonizador(const Poligonizador&) = delete;
  Poligonizador& operator=(const Poligonizador&) = delete;

  void Sweep();
  // Slabs the sweep is cut into: 0 for four per thread (one on one thread).
  // The mesh does not depend on it; each slab is at least two slices thick.
  int slab_count = 0;
  Vector GridToWorld(int32_t i, int32_t j, int32_t k) const;

  // ---- the field ----
  float MinRadius() const;
  float Evaluate(const Vector& p, Vector* colour, float* weights, Vector* uvw, Vector* velocity, int mode);
  Vector Gradient(const Vector& p);
  void FindSeeds(bool on_build_thread);
  // Sets the range of a texture mode (2 speed, 3 pressure, 4 temperature).
  void SetTextureRange(int mode, float minimum, float inverse_span);

  // Calls work(x, sums) for x in [0, n), shared out among the build's
  // threads in fixed runs, each thread with its own evaluation scratch
  // (sums for EvaluateWith). Per-vertex work that reads only its own vertex
  // and the field comes out the same on any number of threads, whichever
  // thread computes which item.
  template <class Work>
  void ForEachInParallel(std::size_t n, Work&& work) const {
    std::vector<float> sums(static_cast<std::size_t>(emitters_ > 0 ? emitters_ : 1));
    if (n < kParallelBatch || threads_ < 2) {
      for (std::size_t x = 0; x < n; ++x) work(x, sums.data());
      return;
    }
    // Small pieces from a common counter: threads that start late take less.
    const std::size_t piece = std::max<std::size_t>(16, n / (static_cast<std::size_t>(threads_) * 8));
    std::atomic<std::size_t> next{0};
    cv::InParallel(threads_, [&](int) {
      std::vector<float> own(sums.size());
      for (std::size_t from; (from = next.fetch_add(piece)) < n;)
        for (std::size_t x = from, end = std::min(n, from + piece); x < end; ++x) work(x, own.data());
    });
  }
  // F and its gradient at p with the caller's scratch (thread-safe).
  Vector GradientWith(float* sums, const Vector& p) const;
  // Evaluate with the caller's scratch: sums (one per linked emitter) and
  // the gradient sum (null: none). Touches nothing else, so that several
  // threads may evaluate at once.
  float EvaluateWith(float* sums, Vector* gradient, const Vector& p, Vector* colour, float* weights, Vector* uvw,
                     Vector* velocity, int mode) const;

  // Points evaluated together: the sweep asks for F at grid points and edge
  // midpoints a few at a time, each group lying within a cell or two, and
  // the particles within reach of the group are gathered once for all of
  // them and added to every point of the group they reach.
  static constexpr int kGroupLanes = 8;
  // Scratch of one thread's group evaluations.
  struct GroupScratch {
    std::vector<float> slot_values;   // per linked emitter and point of the group
    std::vector<float> point_slots;   // per linked emitter, for one point
    std::vector<uint8_t> lanes[3];    // per cell along an axis: the points whose reach takes it in
    std::vector<float> gap2[3];       // per cell along an axis: its squared gap to the group
  };
  // F at n <= kGroupLanes points lying close together, and with colours
  // given the blended colour of each (the colour target of EvaluateWith).
  // Every point's particles are added in the order EvaluateWith adds them,
  // with the same arithmetic, so each value and colour is that of
  // EvaluateWith at the point, whichever points share its group.
  void EvaluateGroup(GroupScratch& scratch, const Vector* points, int n, float* values, Vector* colours) const;

  // Packs the linked particles by grid cell for evaluations in bulk (a sweep
  // does so while it runs), or goes back to reading the cells' chains. The
  // field is the same either way.
  void TakeFieldParticles();
  void DropFieldParticles();

  // Whether x is kept by the mesh's clipping objects, each as it stands at
  // the mesh's clip time.
  bool InsideClipObjects(const Vector& x) const;

  // ---- read by tests and the build driver ----
  int SweepAxis() const { return axis_; }
  int32_t FirstSlice() const { return first_; }
  int32_t LastSlice() const { return last_; }
  float CellSize() const { return cell_; }
  Vector Origin() const { return origin_; }
  Vector BoxMax() const { return box_max_; }
  const PolySeed* Seeds() const { return seeds_; }
  int SeedCount() const;
  // Pieces of surface a sweep along the axis reaches only by going back
  // down: in-slice pieces with no crossed face below them and no seed.
  int Backtracks() const { return backtracks_; }
  // The first slice of every slab of the last sweep but the lowest.
  const std::vector<int32_t>& SlabBorders() const { return borders_; }
  bool Usable() const { return !links_.empty(); }

 private:
  // A particle of a link's grid as a sweep reads the field: the particles
  // of a cell lie together, in the order of the cell's chain.
  struct FieldParticle {
    float x, y, z;     // its position
    uint32_t outside;  // excluded from the field
    const Particula* particle;
  };
  // A grid cell's particles among a link's packed ones.
  struct CellSpan {
    int32_t start, count;
  };
  struct Link {
    MallaData* data;
    Fluido* fluid;
    Creador* emitter;
    int slot;
    bool wave;  // the wave-surface emitter's particles
    // During a sweep, when the grid's slots answer for its cells: its
    // particles by slot (else empty, and the cells' chains are read), and
    // whether each lies in its cell (it may have moved since hashing).
    std::unique_ptr<FieldParticle[]> particles;
    std::vector<CellSpan> spans;  // by the cell's place in the grid (x, y, z), if the grid is small enough
    bool in_cells = false;
  };

  // Whether a grid of this cell size over the box's extent can be swept.
  bool GridHolds(const Vector& extent) const;
  // The farthest any linked particle's field reaches.
  float FieldReach() const;

  // Field.
  void PrepareLinks();
  bool LinkedToMesh(const Fluido* f) const;
  // The contribution of q (at `at`; own: one of the link's fluid's) at p.
  float Contribution(const Link& l, const Particula* q, const Vector& at, bool own, const Vector& p, float& slot,
                     float& S, Vector* gradient, Vector* uvw, Vector* velocity, int mode) const;
  // The row of the link's span table at cell (x, y), or null without one;
  // the packed particles of cell (x, y, z) (with the row, if any).
  static const CellSpan* SpanRow(const Link& l, int x, int y);
  static CellSpan SpanAt(const Link& l, const CellSpan* row, int x, int y, int z);
  // The gap along axis a from cell x of the link's grid, widened by the
  // slack a packed particle may lie beyond its cell, to [lo, hi].
  static float CellGap(const Link& l, int a, int x, float lo, float hi);
  // The grid cells of the link's fluid that an evaluation at p visits, per
  // axis from[a] to to[a] inclusive; false when there are none.
  bool CellsAround(const Link& l, const Vector& p, int from[3], int to[3]) const;
  // Normalises the per-emitter slots by W and fills the outputs given;
  // returns F from the sum of contributions S.
  float FinishEvaluation(float* sums, float S, float W, Vector* colour, float* weights, Vector* uvw,
                         Vector* velocity) const;


  // For the cluster search on the build thread: collects, on all threads,
  // the neighbour list of every particle of the linked fluids that is not
  // outside, into `lists` (one array per run), and lends each to its record.
  template <class Outside>
  void LendNeighbourLists(const Outside& outside, std::vector<Particula*>& lent,
                          std::vector<std::vector<Particula*>>& lists) const;

  // The sweep by slabs (poligonizador.cpp): grid points, the flood fill
  // of the crossed cells, and the seeds.
  int32_t Point(PolySlab& s, int32_t i, int32_t j, int32_t k);
  uint8_t Mask(PolySlab& s, int32_t cell);
  void Reach(PolySlab& s, int32_t i, int32_t j, int32_t k, uint32_t region);
  uint32_t NewRegion(PolySlab& s, bool from_seed);
  void StartAt(PolySlab& s, int32_t cell, bool from_seed);
  void Flood(PolySlab& s);
  void SeedSlab(PolySlab& s);
  void GuessStarts(PolySlab& s);
  void Explore(std::vector<std::unique_ptr<PolySlab>>& slabs);
  void KeepConnected(std::vector<std::unique_ptr<PolySlab>>& slabs);
  int CountBottoms(const PolySlab& s) const;
  template <class Work>
  void ForEachSlab(std::size_t n, Work&& work) const;
  bool Stopped() const;

  // Geometry of a slab (poly_faces.cpp): the vertices of its kept cells'
  // crossed edges, finished with the crossings credited from the slab
  // above; faces by the corner masks, numbered in the slab; and the mesh
  // arrays filled slab after slab.
  void SlabVertices(PolySlab& s);
  void FinishSlab(PolySlab& s, const PolySlab* above);
  void SlabFaces(PolySlab& s, PolySlab* below);
  void WriteMesh(std::vector<std::unique_ptr<PolySlab>>& slabs);
  bool WriteMeshInParallel(std::vector<std::unique_ptr<PolySlab>>& slabs);

  Malla* mesh_;
  bool on_build_thread_;
  float cell_ = 1.0f, inv_cell_ = 1.0f;
  int32_t first_ = -25, last_ = 0;
  int axis_ = 2, a1_ = 0, a2_ = 1;
  float min_radius_ = 1.0e6f;
  PolySeed* seeds_ = nullptr;
  Vector origin_, box_max_;
  int backtracks_ = 0;
  std::vector<int32_t> borders_;

  std::vector<Link> links_;
  // A clipping object as this build takes it: moved by keys, its geometry
  // placed where they put it at the clip time (else the object's own, empty
  // arrays), and its box.
  struct ClipShape {
    const Body* body;
    std::vector<Vector> positions, face_normals, vertex_normals;
    Vector lo, hi;
  };
  std::vector<ClipShape> clip_shapes_;
  void TakeClipObjects();
  int emitters_ = 0;  // linked emitters (slots in use)
  std::vector<Nodo*> slot_emitters_;
  float slots_[256] = {};
  bool gradient_on_ = false;
  Vector gradient_;
  float range_min_[5] = {};
  float range_inv_[5] = {};

  // Threads of the build: the simulation's worker count, at most kMaxPartitions.
  int threads_ = 1;
};

namespace cv {
// The triangles of a corner sign mask (0 to 255): returns their number and
// fills, per triangle corner, the two cube corners of its edge.
int FaceTableRow(int mask, uint8_t edges[4][3][2]);
}  // namespace cv
