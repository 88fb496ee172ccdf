/*
 * Declares the records of a triangle hierarchy laid over the surface grid, and the block pools of
 * a bump allocator. A triangle points up to its parent, down to its children and across to its
 * edges, while its corners point at SurfaceVertex records. Each level keeps its triangles in a
 * linked list with a cursor and its edges in a hash table, and links to the levels before and
 * after it.
 */
#pragma once
// Local refinement of the surface grid along the path records, kept as a
// triangle hierarchy that also locates the surface vertex nearest to a point.

#include <cstddef>
#include <cstdint>

#include "cvmath/cvmath.h"

struct SurfaceVertex;
class SFMalla;
struct HyperLevel;

namespace cv::sfpool {
// Bump allocator with fixed 1 MB blocks; one pool is current at a time.
constexpr std::size_t kBlockSize = 1048576;
struct AllocBlock {
  AllocBlock* next = nullptr;
  char* base = nullptr;
  char* cursor = nullptr;
  char* end = nullptr;
};
struct AllocPool {
  AllocBlock* first = nullptr;
  AllocBlock* current = nullptr;
  char name[32] = {};
};
AllocPool* AllocInit(const char* name);
AllocBlock* AllocHdr();
void* Alloc(std::size_t size);
AllocPool* AllocSetPool(AllocPool* pool);
void AllocReset();
void AllocFree();
}  // namespace cv::sfpool

struct HyperTriangle;

// Neither this record nor HyperTriangle has member initialisers, so one placed on raw memory holds
// indeterminate pointers until they are assigned.
struct HyperEdge {
  HyperTriangle* adjacent[2];
  SurfaceVertex* midpoint;
  HyperEdge** halves;
  HyperEdge* nextInBucket;
  int a, b;
  void Init(int a_, int b_);
  void Split(HyperLevel* level);
  // An edge with a halves array whose first slot is still null counts as unsplit; the array
  // pointer must be tested first.
  bool IsSplit() const { return halves != nullptr && halves[0] != nullptr; }
};

struct HyperTriangle {
  SurfaceVertex** corner;
  HyperTriangle** children;
  HyperTriangle* parent;
  HyperEdge** edges;
  int faceIndex;
  std::uint8_t mark;
  void Init(SurfaceVertex* c0, SurfaceVertex* c1, SurfaceVertex* c2, HyperLevel* level);
  void Split4(HyperLevel* next);
  void AddToVertexLists(int levelNumber);
  bool Contains(const DVector& p) const;
  int NearestCorner(const DVector& p) const;
  int SplitEdgeCount() const;
};

struct HyperListNode {
  HyperListNode* next;
  HyperTriangle* triangle;
};

constexpr int kHyperBuckets = 1069;

struct HyperLevel {
  HyperListNode* head = nullptr;
  HyperListNode* tail = nullptr;
  HyperListNode* cursor = nullptr;
  // Zeroed by its initialiser, so an unused bucket is an empty chain; edges sharing a bucket are
  // chained through nextInBucket.
  HyperEdge* buckets[kHyperBuckets] = {};
  int index = 0;
  HyperLevel* nextLevel = nullptr;
  HyperLevel* previous = nullptr;
  SurfaceVertex** vertexTable = nullptr;
  int vertexTableSize = 0;
  int vertexCount = 0;
  int triangleCount = 0;
  int endIndex = 0;
  double spacing = 0.0;
  HyperTriangle*** vertexLists = nullptr;  // level 0: per base vertex
  int* vertexListSizes = nullptr;
  int vertexListCount = 0;

  HyperEdge* FindEdge(int a, int b);
  HyperTriangle* NextTriangle();
  void ClearEdges();
  void FreeList();
  void PushFront(HyperTriangle* t);
  void PushBack(HyperTriangle* t);
  int LocateVertex(const DVector& point, int baseIndex);
  ~HyperLevel();
};
