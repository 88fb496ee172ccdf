#pragma once
// One slab of the polygoniser's sweep: the grid points it has touched, its
// flood fill and the crossings at its borders, its vertices and faces.
// Each slab is worked on by one thread at a time.

#include <array>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "meshing/malla.h"
#include "meshing/poligonizador.h"

// Vertex accumulator of a grid point.
struct PolyVertex {
  float offset[3];  // signed edge fractions per world axis; the position once finished
  Vector colour;
  int32_t count;
  int32_t out;      // -2 placed on the clipping box (locked), else -1
};

// A grid point a slab of the sweep has touched, and the cell whose upper
// corner it is (corners at i-1..i, j-1..j, k-1..k).
struct PolyPoint {
  enum State : uint8_t { REACHED = 1, MASKED = 2, SEED = 4, HAS_VERTEX = 8, FINISHED = 16 };
  int32_t i, j, k;
  float value;
  Vector colour;
  uint32_t region;  // the flood region that reached the cell
  int32_t corners;  // the cell's corner records in its slab, once masked
  uint8_t mask;     // corner signs of the cell: bit c set when corner c is inside
  uint8_t state;
  int32_t local;    // the vertex's number in its slab's faces, -1 unused there
  int32_t global;   // the vertex's mesh index, -1 not written
  PolyVertex vertex;

  // A point with F and its colour there, nothing else known yet.
  static PolyPoint At(int32_t i, int32_t j, int32_t k, float value, const Vector& colour) {
    PolyPoint p{};
    p.i = i;
    p.j = j;
    p.k = k;
    p.value = value;
    p.colour = colour;
    p.corners = -1;
    p.local = -1;
    p.global = -1;
    p.vertex.out = -1;
    return p;
  }
};

namespace cv::poly {

// Offsets of the cube corners from the upper corner (i, j, k) of a cell.
constexpr int kCorner[8][3] = {{-1, -1, -1}, {-1, 0, -1}, {0, 0, -1}, {0, -1, -1},
                               {-1, -1, 0},  {-1, 0, 0},  {0, 0, 0},  {0, -1, 0}};
// Side faces of a cell (as corner masks) and the step to the cell beyond each.
constexpr uint8_t kSideFaces[4] = {0x66, 0xCC, 0x99, 0x33};
constexpr int kSideStep[4][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
constexpr uint8_t kUpperFace = 0xF0, kLowerFace = 0x0F;

inline bool Crossed(uint8_t mask, uint8_t face) {
  const uint8_t m = mask & face;
  return m != 0 && m != face;
}

// A grid point as a key; the grid's indices stay well inside +-2^20.
constexpr int32_t kKeyBias = 1 << 20;
inline uint64_t Key(int32_t i, int32_t j, int32_t k) {
  return 1ull << 63 | static_cast<uint64_t>(static_cast<uint32_t>(i + kKeyBias)) << 42 |
         static_cast<uint64_t>(static_cast<uint32_t>(j + kKeyBias)) << 21 |
         static_cast<uint64_t>(static_cast<uint32_t>(k + kKeyBias));
}

// Open addressing from keys to record indices.
class PointMap {
 public:
  PointMap() { Rehash(1024); }
  // The index of key, or -1.
  int32_t Find(uint64_t key) const {
    for (std::size_t at = Home(key);; at = (at + 1) & mask_) {
      if (keys_[at] == key) return values_[at];
      if (keys_[at] == 0) return -1;
    }
  }
  // The index of key; a new key takes `next` (fresh is then true).
  int32_t Insert(uint64_t key, int32_t next, bool& fresh) {
    if ((used_ + 1) * 2 > keys_.size()) Rehash(keys_.size() * 2);
    std::size_t at = Home(key);
    for (; keys_[at] != 0; at = (at + 1) & mask_)
      if (keys_[at] == key) {
        fresh = false;
        return values_[at];
      }
    keys_[at] = key;
    values_[at] = next;
    ++used_;
    fresh = true;
    return next;
  }

 private:
  // The top bits of the product, which every bit of the key reaches.
  std::size_t Home(uint64_t key) const { return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_); }
  void Rehash(std::size_t size) {
    std::vector<uint64_t> keys(size, 0);
    std::vector<int32_t> values(size, 0);
    keys_.swap(keys);
    values_.swap(values);
    mask_ = size - 1;
    shift_ = 64 - std::countr_zero(size);
    used_ = 0;
    for (std::size_t n = 0; n < keys.size(); ++n) {
      if (keys[n] == 0) continue;
      std::size_t at = Home(keys[n]);
      while (keys_[at] != 0) at = (at + 1) & mask_;
      keys_[at] = keys[n];
      values_[at] = values[n];
      ++used_;
    }
  }
  std::vector<uint64_t> keys_;
  std::vector<int32_t> values_;
  std::size_t mask_ = 0, used_ = 0;
  int shift_ = 64;
};

// A crossed face from a cell of one slab into a cell of its neighbour, with
// the region of the flood that found it (slab << 32 | region).
struct Crossing {
  int32_t i, j, k;
  uint64_t region;
};

// The one crossing a cell on a slab's lowest slice may credit to a grid
// point of the slab below: the edge down from (i, j, k + 1).
struct BorderCredit {
  int32_t i, j, k;
  float value;    // F at the point, and its colour
  Vector colour;
  float offset;   // signed edge fraction along the sweep axis
  Vector near, far;  // the two colour terms, added in this order
};

// F and the colour at the grid points of a block of 2 x 2 x 2 points, lane
// (i & 1) | (j & 1) << 1 | (k & 1) << 2, evaluated together.
struct FieldBlock {
  float value[8];
  Vector colour[8];
};
inline int BlockLane(int32_t i, int32_t j, int32_t k) { return (i & 1) | (j & 1) << 1 | (k & 1) << 2; }

// A vertex a slab's faces use: its slab (0 this, -1 the one below) and record.
struct UsedVertex {
  int8_t below;
  int32_t point;
};

}  // namespace cv::poly

struct PolySlab {
  int index = 0;
  int32_t lo = 0, hi = 0;  // its cells lie on slices lo <= k < hi, their corners on lo - 1 .. hi - 1
  cv::poly::PointMap map;
  std::vector<PolyPoint> points;
  std::vector<std::array<int32_t, 8>> corners;  // of the masked cells (PolyPoint::corners)
  // The field at its grid points, by blocks (while the fill runs).
  cv::poly::PointMap block_map;
  std::vector<cv::poly::FieldBlock> blocks;
  Poligonizador::GroupScratch scratch;  // evaluation scratch

  // The flood fill.
  std::vector<int32_t> queue;
  std::vector<uint8_t> from_seed;  // per region
  std::vector<uint32_t> parent;    // per region: regions met inside the slab
  std::vector<std::pair<uint64_t, uint64_t>> joins;  // regions met across a border
  std::vector<cv::poly::Crossing> exits, entries;
  uint64_t first_region = 0;  // the global number of its region 0

  // Geometry.
  std::vector<int32_t> kept;  // kept cells by slice, then i, then j
  std::vector<cv::poly::BorderCredit> border;
  std::vector<cv::poly::UsedVertex> used;
  std::vector<MeshTriangle> faces;  // by `used` numbers
  int bottoms = 0;

  uint64_t Region(uint32_t r) const { return static_cast<uint64_t>(index) << 32 | r; }
  uint32_t Root(uint32_t r) {
    while (parent[r] != r) r = parent[r] = parent[parent[r]];
    return r;
  }
};
