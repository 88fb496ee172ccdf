// Hypermesh: local refinement of the grid along the path records, and point
// location through the triangle hierarchy.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "internal.h"

// ---- block pool -------------------------------------------------------------

namespace cv::sfpool {

namespace {

// The pool that Alloc, AllocReset and AllocFree act on; switch it with AllocSetPool before calling
// them for another one.
AllocPool* g_current = nullptr;

// Ends the process, so callers of the pool functions never get a null pointer back and need not
// test for it.
[[noreturn]] void Fail(const char* text) {
  std::fprintf(stderr, "\n%s\n", text);
  std::exit(1);
}

}  // namespace

AllocBlock* AllocHdr() {
  auto* b = new (std::nothrow) AllocBlock;
  char* mem = new (std::nothrow) char[kBlockSize];
  if (!b || !mem) Fail("Out of memory in AllocHdr");
  b->base = b->cursor = mem;
  b->end = mem + kBlockSize;
  return b;
}

// The new pool also becomes the current one. A name too long for the field is cut short, and null
// becomes an empty name.
AllocPool* AllocInit(const char* name) {
  auto* p = new (std::nothrow) AllocPool;
  if (!p) Fail("Out of memory in AllocInit");
  g_current = p;
  p->first = p->current = AllocHdr();
  std::snprintf(p->name, sizeof p->name, "%s", name ? name : "");
  return p;
}

// Hands out memory by moving a cursor through the current block. Single requests cannot be freed,
// the memory is not cleared, and sizes round up to a multiple of 8, so 13 takes 16.
void* Alloc(std::size_t size) {
  if (!g_current) Fail("Alloc - current memory pool is not initialised");
  if (size > kBlockSize) Fail("Alloc - requested block is bigger than allowed block size");
  // Pointers live in these records: keep every request pointer-aligned.
  size = (size + 7) & ~static_cast<std::size_t>(7);
  AllocBlock* b = g_current->current;
  char* old = b->cursor;
  // The test is strict, so a request that would fill the block exactly moves on to the next one.
  if (static_cast<std::size_t>(b->end - old) > size) {
    b->cursor = old + size;
    return old;
  }
  // After a reset the chain still holds later blocks. They are reused before new memory is asked
  // for, and each is rewound here because AllocReset rewinds only the first.
  AllocBlock* n = b->next;
  if (n) {
    n->cursor = n->base;
  } else {
    n = AllocHdr();
    b->next = n;
  }
  g_current->current = n;
  n->cursor = n->base + size;
  return n->base;
}

AllocPool* AllocSetPool(AllocPool* pool) {
  AllocPool* old = g_current;
  g_current = pool;
  return old;
}

// Keeps the blocks but makes their space available again, so every pointer handed out earlier from
// this pool must be treated as dead.
void AllocReset() {
  if (!g_current) return;
  g_current->current = g_current->first;
  g_current->first->cursor = g_current->first->base;
}

// Clears only g_current; another variable that holds the same pool must be cleared by its owner,
// as FreeHyperMesh does.
void AllocFree() {
  if (!g_current) return;
  AllocBlock* b = g_current->first;
  while (b) {
    AllocBlock* n = b->next;
    delete[] b->base;
    delete b;
    b = n;
  }
  delete g_current;
  g_current = nullptr;
}

}  // namespace cv::sfpool

namespace {

using cv::sfpool::Alloc;

// Kept from one build to the next and reset each time; FreeHyperMesh releases it.
cv::sfpool::AllocPool* g_triangles = nullptr;  // the "ctriangulos" pool

template <class T>
T* PoolArray(int n) {
  // Elements start as zero bytes and no constructor or destructor runs, so a type used here must
  // be valid when all zero and own nothing that needs freeing.
  void* p = Alloc(sizeof(T) * static_cast<std::size_t>(n));
  std::memset(p, 0, sizeof(T) * static_cast<std::size_t>(n));
  return static_cast<T*>(p);
}

// The level being built over the surface; the build runs on one thread.
SFMalla* g_surface = nullptr;
HyperLevel* g_levels = nullptr;

// Turns a global index into a vertex by taking off the count of each level passed. With 100
// vertices in level 0, index 112 is entry 12 of level 1. A level above 0 needs its vertexTable
// filled first.
SurfaceVertex* Resolve(int global) {
  for (HyperLevel* l = g_levels; l; l = l->nextLevel) {
    if (global < l->vertexCount)
      return l->index == 0 ? &g_surface->vertices[global] : l->vertexTable[global];
    global -= l->vertexCount;
  }
  return nullptr;
}

// Replaces neighbour `from` of v by `to`, halving its rest length.
void ReplaceNeighbour(SurfaceVertex* v, SurfaceVertex* from, SurfaceVertex* to) {
  // Once replaced, `from` is no longer found. When both triangles on an edge split, the second
  // call therefore changes nothing and the rest length is halved only once.
  for (int i = 0; i < v->neighbourCount; ++i)
    if (v->neighbours[i] == from) {
      v->neighbours[i] = to;
      v->restLengths[i] *= 0.5;
    }
}

// A midpoint's neighbours: four of six slots when it has none yet, else the
// two further slots.
void MidpointNeighbours(SurfaceVertex* m, SurfaceVertex* a, SurfaceVertex* b, SurfaceVertex* p, SurfaceVertex* q,
                        double spacing) {
  if (!m->neighbours) {
    // Six slots are allocated although four are filled, so the triangle on the other side of the
    // edge can add its two without growing the lists.
    m->neighbours = new SurfaceVertex*[6]();
    m->restLengths = new double[6]();
    SurfaceVertex* list[4] = {a, b, p, q};
    for (int i = 0; i < 4; ++i) {
      m->neighbours[i] = list[i];
      m->restLengths[i] = spacing;
    }
    m->neighbourCount = 4;
  } else {
    if (m->neighbourCount != 4) {
      // Only a list of four has the two slots free; grow it like any other list.
      cv::sf::AppendNeighbour(m, p, spacing);
      cv::sf::AppendNeighbour(m, q, spacing);
      return;
    }
    m->neighbours[4] = p;
    m->neighbours[5] = q;
    m->restLengths[4] = m->restLengths[5] = spacing;
    m->neighbourCount = 6;
  }
}

}  // namespace

// ---- edges and triangles ----------------------------------------------------

void HyperEdge::Init(int a_, int b_) {
  adjacent[0] = adjacent[1] = nullptr;
  midpoint = nullptr;
  halves = nullptr;
  nextInBucket = nullptr;
  a = a_;
  b = b_;
}

// Finds the edge in either direction, or creates it. The bucket comes from the sum of the ends, so
// (3, 8) and (8, 3) share one chain, and a new edge goes on the end of that chain.
HyperEdge* HyperLevel::FindEdge(int a, int b) {
  const unsigned bucket = (static_cast<unsigned>(a) + static_cast<unsigned>(b)) % kHyperBuckets;
  HyperEdge** link = &buckets[bucket];
  for (; *link; link = &(*link)->nextInBucket)
    if (((*link)->a == a && (*link)->b == b) || ((*link)->a == b && (*link)->b == a)) return *link;
  HyperEdge* e = PoolArray<HyperEdge>(1);
  e->Init(a, b);
  *link = e;
  return e;
}

// L is the level being created, one below the edge's own. The midpoint lies halfway between the
// ends, and the two halves are entered in L's edge table for the child triangles to find.
void HyperEdge::Split(HyperLevel* L) {
  halves = PoolArray<HyperEdge*>(2);
  auto* M = new SurfaceVertex;
  // New vertices start as candidates for further refinement; the next pass keeps or clears this by
  // their distance to the path.
  M->refine = 1;
  M->isStatic = 0;
  M->position = (Resolve(a)->position + Resolve(b)->position) * 0.5;
  M->level = static_cast<std::uint16_t>(L->index);
  // Indices continue after all earlier levels: with endIndex 100 and two midpoints already made,
  // this one becomes 102.
  M->index = L->previous->endIndex + L->vertexCount;
  ++L->vertexCount;
  midpoint = M;
  halves[0] = L->FindEdge(M->index, a);
  halves[1] = L->FindEdge(M->index, b);
  // Marks the triangles on both sides, so the build later looks at the neighbour that now has a
  // split edge.
  for (HyperTriangle* t : adjacent)
    if (t) t->mark = 1;
}

// Registers the triangle with its three edges and lifts its corners to level L. Levels are built
// in rising order, so a vertex ends with the deepest level that uses it.
void HyperTriangle::Init(SurfaceVertex* c0, SurfaceVertex* c1, SurfaceVertex* c2, HyperLevel* L) {
  children = nullptr;
  mark = 0;
  parent = nullptr;
  corner = PoolArray<SurfaceVertex*>(3);
  edges = PoolArray<HyperEdge*>(3);
  corner[0] = c0;
  corner[1] = c1;
  corner[2] = c2;
  for (int e = 0; e < 3; ++e) {
    edges[e] = L->FindEdge(corner[e]->index, corner[(e + 1) % 3]->index);
    HyperEdge* E = edges[e];
    if (!E->adjacent[0])
      E->adjacent[0] = this;
    else if (!E->adjacent[1])
      E->adjacent[1] = this;
  }
  for (SurfaceVertex* c : {c0, c1, c2}) c->level = static_cast<std::uint16_t>(L->index);
  const SFMalla* s = g_surface;
  // On the last level, corners beyond hyperRadius become static. These are the ones refined only
  // because the falloff widened the radius.
  if (s->hyperFalloff > 0 && L->index == s->hyperLevels - 1)
    for (SurfaceVertex* c : {c0, c1, c2})
      if (c->isStatic == 0 && !s->NearPath(c, s->hyperRadius)) c->isStatic = 1;
}

int HyperTriangle::SplitEdgeCount() const {
  int n = 0;
  for (int e = 0; e < 3; ++e) n += edges[e]->IsSplit();
  return n;
}

// Splits a triangle into four. Edges already split by a neighbour are reused, so both sides share
// one midpoint and no duplicate vertex appears.
void HyperTriangle::Split4(HyperLevel* L) {
  for (int e = 0; e < 3; ++e)
    if (!edges[e]->IsSplit()) edges[e]->Split(L);
  SurfaceVertex *c0 = corner[0], *c1 = corner[1], *c2 = corner[2];
  SurfaceVertex *m01 = edges[0]->midpoint, *m12 = edges[1]->midpoint, *m20 = edges[2]->midpoint;
  cv::sfpool::AllocSetPool(g_triangles);
  children = PoolArray<HyperTriangle*>(4);
  // The middle triangle comes first, then one at each corner; all four keep the winding of the
  // parent.
  SurfaceVertex* kids[4][3] = {{m01, m12, m20}, {c0, m01, m20}, {m01, c1, m12}, {m12, c2, m20}};
  for (int k = 0; k < 4; ++k) {
    children[k] = PoolArray<HyperTriangle>(1);
    children[k]->Init(kids[k][0], kids[k][1], kids[k][2], L);
    children[k]->parent = this;
  }
  L->triangleCount += 4;
  // Both ends of each edge swap the far corner for the midpoint, which keeps the neighbour links
  // mutual.
  ReplaceNeighbour(c0, c1, m01);
  ReplaceNeighbour(c0, c2, m20);
  ReplaceNeighbour(c1, c2, m12);
  ReplaceNeighbour(c1, c0, m01);
  ReplaceNeighbour(c2, c0, m20);
  ReplaceNeighbour(c2, c1, m12);
  MidpointNeighbours(m01, c0, c1, m12, m20, L->spacing);
  MidpointNeighbours(m12, c1, c2, m01, m20, L->spacing);
  MidpointNeighbours(m20, c2, c0, m01, m12, L->spacing);
}

// Puts the triangle in the first free slot of each corner's level 0 list. One already listed is
// not added again, and a full list stays as it is.
void HyperTriangle::AddToVertexLists(int) {
  HyperLevel& L0 = g_levels[0];
  for (SurfaceVertex* c : {corner[0], corner[1], corner[2]}) {
    if (c->index < 0 || c->index >= L0.vertexListCount) continue;
    HyperTriangle** list = L0.vertexLists[c->index];
    const int n = L0.vertexListSizes[c->index];
    for (int i = 0; i < n; ++i) {
      if (list[i] == this) break;
      if (!list[i]) {
        list[i] = this;
        break;
      }
    }
  }
}

// Solves P = c0 + u * e1 + v * e2 in the XZ plane, ignoring height. For corners (0,0), (1,0),
// (0,1) and P (0.25, 0.5), u is 0.25 and v 0.5, which is inside. The small margins accept points
// on an edge, and a triangle with no area in XZ contains nothing, since the divisions give no
// finite result.
bool HyperTriangle::Contains(const DVector& P) const {
  const DVector& c0 = corner[0]->position;
  const double e1x = corner[1]->position.x - c0.x, e1z = corner[1]->position.z - c0.z;
  const double e2x = corner[2]->position.x - c0.x, e2z = corner[2]->position.z - c0.z;
  const double px = P.x - c0.x, pz = P.z - c0.z;
  const double D = e2z * e1x - e2x * e1z;
  const double u = (e2z * px - e2x * pz) / D;
  const double v = (e1x * pz - e1z * px) / D;
  return u > -1e-15 && v > -1e-15 && u + v < 1.000000000000001;
}

// Compares squared XZ distances, so no root is needed; on a tie the lower corner number wins.
int HyperTriangle::NearestCorner(const DVector& P) const {
  int best = 0;
  double bestD = 0;
  for (int c = 0; c < 3; ++c) {
    const double dx = corner[c]->position.x - P.x, dz = corner[c]->position.z - P.z;
    const double d = dx * dx + dz * dz;
    if (c == 0 || d < bestD) {
      best = c;
      bestD = d;
    }
  }
  return best;
}

// ---- levels -----------------------------------------------------------------

void HyperLevel::PushFront(HyperTriangle* t) {
  auto* n = new HyperListNode{head, t};
  head = n;
  if (!tail) tail = n;
}

void HyperLevel::PushBack(HyperTriangle* t) {
  auto* n = new HyperListNode{nullptr, t};
  if (tail)
    tail->next = n;
  else
    head = n;
  tail = n;
}

// Returns the triangle under the cursor and moves on, or null at the end. It does not rewind the
// cursor.
HyperTriangle* HyperLevel::NextTriangle() {
  if (!cursor) return nullptr;
  HyperTriangle* t = cursor->triangle;
  cursor = cursor->next;
  return t;
}

void HyperLevel::ClearEdges() {
  for (HyperEdge*& b : buckets) b = nullptr;
}

// Frees only the list nodes; the triangles they point to belong to the pool.
void HyperLevel::FreeList() {
  HyperListNode* n = head;
  while (n) {
    HyperListNode* next = n->next;
    delete n;
    n = next;
  }
  head = tail = cursor = nullptr;
}

// The lists inside vertexLists come from the pool, so only the outer array is deleted.
HyperLevel::~HyperLevel() {
  FreeList();
  delete[] vertexTable;
  delete[] vertexLists;
  delete[] vertexListSizes;
}

// Finds the vertex nearest to P, starting from the level 0 triangles around vertex b and going
// down through their children. Returns b itself when there are no lists, b is out of range or the
// search settles nothing.
int HyperLevel::LocateVertex(const DVector& P, int b) {
  if (!vertexLists || b < 0 || b >= vertexListCount) return b;
  auto clearChildren = [](HyperTriangle* t) {
    if (t->children)
      for (int c = 0; c < 4 && t->children[c]; ++c) t->children[c]->mark = 0;
  };
  HyperTriangle** list = vertexLists[b];
  const int slots = vertexListSizes[b];
  HyperTriangle* last = nullptr;
  bool lastContains = false;
  for (int s = 0; s < slots; ++s) {
    HyperTriangle* T0 = list[s];
    // An empty slot ends the list, and b is the answer when no triangle before it settled the
    // search.
    if (!T0) return b;
    last = T0;
    lastContains = T0->Contains(P);
    if (!lastContains) continue;
    HyperTriangle* T = T0;
    for (;;) {
      if (!T->children) {
        // Clears the marks along the whole way down, because the next search relies on finding
        // every child unmarked.
        for (HyperTriangle* a = T->parent; a; a = a->parent) clearChildren(a);
        return T->corner[T->NearestCorner(P)]->index;
      }
      HyperTriangle* next = nullptr;
      for (int c = 0; c < 4 && T->children[c]; ++c) {
        HyperTriangle* ch = T->children[c];
        // A marked child has been tried in this search, so after climbing back only the remaining
        // siblings are tested.
        if (ch->mark) continue;
        ch->mark = 1;
        if (ch->Contains(P)) {
          next = ch;
          break;
        }
      }
      if (next) {
        T = next;
        continue;
      }
      // No child here contains P: forget this branch and go on from the parent, or take the next
      // listed triangle when already at the top.
      clearChildren(T);
      if (!T->parent) break;
      T = T->parent;
    }
  }
  // P lies outside the last triangle tried, so that triangle's nearest corner is the best answer
  // left.
  if (last && !lastContains) return last->corner[last->NearestCorner(P)]->index;
  return b;
}

// ---- nearness to the path -----------------------------------------------------

double SFMalla::LevelSpacing(int level) const { return std::ldexp(cellSize, hyperLevels - 1 - level); }

bool SFMalla::NearPath(const SurfaceVertex* V, double r) const {
  // Vertices on all but the two finest levels get a wider radius, in proportion to their cell
  // size. With 4 levels this covers levels 0 and 1.
  if (V->level + 2 < hyperLevels) r += hyperGap * LevelSpacing(V->level);
  if (npath <= 0 || !vertices) return false;
  const double s0 = LevelSpacing(0);
  const double dx = std::fabs(V->position.x - vertices[0].position.x);
  // Keeps vertices near the first and last columns out of the refinement. Only the x distance from
  // vertex 0 is tested.
  if (dx < s0 || dx > (columns - 2) * s0) return false;
  auto nearXZ = [&](double x, double z) {
    const double ex = V->position.x - x, ez = V->position.z - z;
    return ex * ex + ez * ez < r * r;
  };
  // A single record is compared in three dimensions, while longer paths are measured in XZ only.
  if (npath == 1) return (V->position - (superpath[0].position - position)).CuadModulo() < r * r;
  for (int i = 0; i + 1 < npath; ++i) {
    // Subtracting the surface position brings the records into the frame of the vertices.
    const DVector A = superpath[i].position - position, B = superpath[i + 1].position - position;
    if (nearXZ(A.x, A.z) || nearXZ(B.x, B.z)) return true;
    // Without a link the stretch between the two records does not count, only the records
    // themselves.
    if (!superpath[i].link) continue;
    const double ex = B.x - A.x, ez = B.z - A.z;
    const double va = (V->position.x - A.x) * ex + (V->position.z - A.z) * ez;
    const double vb = (V->position.x - B.x) * ex + (V->position.z - B.z) * ez;
    // True when V projects between A and B, which also rules out a zero length. For A (0,0), B
    // (10,0), V (4,3) and r = 5, neither end is near enough, but t = 0.4 gives the foot (4,0) at
    // distance 3.
    if (va > 0 && !(vb > 0)) {
      const double t = va / (ex * ex + ez * ez);
      if (nearXZ(A.x + ex * t, A.z + ez * t)) return true;
    }
  }
  return false;
}

// ---- the build ----------------------------------------------------------------

void SFMalla::GenHyperMesh() {
  // Builds the levels from coarse to fine, splitting triangles near the path and closing the
  // seams, then flattens the leaves into new face and vertex arrays. Pointers into the old arrays
  // are invalid afterwards.
  if (!vertices || !faces || hyperLevels < 2) return;
  if (g_triangles) {
    // The reset ends the life of the previous build's triangles. Deleting the old levels
    // afterwards still works, as their destructors touch only heap memory.
    cv::sfpool::AllocSetPool(g_triangles);
    cv::sfpool::AllocReset();
  } else {
    g_triangles = cv::sfpool::AllocInit("ctriangulos");
  }
  delete[] levels;
  levelCount = hyperLevels;
  levels = new HyperLevel[levelCount];
  // Must be set before the first triangle is made, since triangle setup and Resolve read both.
  g_surface = this;
  g_levels = levels;
  for (int a = 0; a < levelCount; ++a) {
    levels[a].index = a;
    levels[a].previous = a > 0 ? &levels[a - 1] : nullptr;
    levels[a].nextLevel = a + 1 < levelCount ? &levels[a + 1] : nullptr;
    // Each level halves the spacing: cellSize 1 with 4 levels gives 8, 4, 2, 1.
    levels[a].spacing = LevelSpacing(a);
  }
  HyperLevel& L0 = levels[0];
  L0.vertexCount = vertexCount;
  L0.triangleCount = faceCount;
  L0.vertexListCount = vertexCount;
  L0.vertexLists = new HyperTriangle**[vertexCount];
  L0.vertexListSizes = new int[vertexCount];
  for (int i = 0; i < vertexCount; ++i) {
    // One slot per neighbour is enough for the triangles round a vertex; on the border there is
    // one triangle fewer, which leaves a null slot.
    L0.vertexListSizes[i] = vertices[i].neighbourCount;
    L0.vertexLists[i] = PoolArray<HyperTriangle*>(vertices[i].neighbourCount);
  }

  int total = 0;
  for (int O = 0; O + 1 < levelCount; ++O) {
    HyperLevel& L = levels[O];
    HyperLevel& Lnext = levels[O + 1];
    total += L.vertexCount;
    // Has to be set before any split in this pass, because new vertex indices start from it.
    L.endIndex = total;
    if (O == 0) {
      for (int f = 0; f < faceCount; ++f) {
        HyperTriangle* t = PoolArray<HyperTriangle>(1);
        t->Init(faces[f].corner[0], faces[f].corner[1], faces[f].corner[2], &L);
        t->faceIndex = f;
        L.PushFront(t);
        t->AddToVertexLists(0);
      }
      for (int i = 0; i < vertexCount; ++i) vertices[i].level = 0;
    }
    auto refine = [&](SurfaceVertex* v) {
      // Only vertices still flagged are tested again, so one that drops out stays out on later
      // passes.
      if (v->refine == 1) v->refine = NearPath(v, hyperRadius + hyperFalloff) ? 1 : 0;
    };
    for (int i = 0; i < vertexCount; ++i) refine(&vertices[i]);
    for (int k = 1; k <= O; ++k)
      for (int i = 0; i < levels[k].vertexTableSize; ++i) refine(levels[k].vertexTable[i]);

    auto split4 = [&](HyperTriangle* t) {
      t->Split4(&Lnext);
      // The parent is no longer a leaf; triangleCount counts leaves only, and the final face array
      // is sized from it.
      --L.triangleCount;
      for (int c = 0; c < 4; ++c) Lnext.PushFront(t->children[c]);
    };
    for (HyperListNode* n = L.head; n; n = n->next) {
      HyperTriangle* t = n->triangle;
      // A triangle marked by a neighbour's split is passed over even if a corner wants refining;
      // the loops below decide by its split edges.
      if (t->mark || t->children) continue;
      if (t->corner[0]->refine || t->corner[1]->refine || t->corner[2]->refine) split4(t);
    }
    // A split can give a neighbour its second split edge, so the scan repeats until nothing
    // changes. Each triangle splits once at most, so it ends.
    for (bool again = true; again;) {
      again = false;
      for (HyperListNode* n = L.head; n; n = n->next) {
        HyperTriangle* t = n->triangle;
        if (t->mark && !t->children && t->SplitEdgeCount() >= 2) {
          split4(t);
          again = true;
        }
      }
    }
    // Triangles left with one split edge are cut in two from the midpoint to the opposite corner,
    // so no midpoint is left hanging on an undivided side.
    for (HyperListNode* n = L.head; n; n = n->next) {
      HyperTriangle* t = n->triangle;
      if (!t->mark || t->children || t->SplitEdgeCount() != 1) continue;
      int e = 0;
      while (!t->edges[e]->IsSplit()) ++e;
      HyperEdge* E = t->edges[e];
      SurfaceVertex* M = E->midpoint;
      int y = 0;
      while (t->corner[y]->index == E->a || t->corner[y]->index == E->b) ++y;
      SurfaceVertex* Y = t->corner[y];
      SurfaceVertex* P1 = t->corner[(y + 1) % 3];
      SurfaceVertex* P2 = t->corner[(y + 2) % 3];
      cv::sfpool::AllocSetPool(g_triangles);
      // Only two of the four slots are used; the null after them is what stops the walks over
      // children.
      t->children = PoolArray<HyperTriangle*>(4);
      t->children[0] = PoolArray<HyperTriangle>(1);
      t->children[0]->Init(M, Y, P1, &Lnext);
      t->children[0]->parent = t;
      t->children[1] = PoolArray<HyperTriangle>(1);
      t->children[1]->Init(Y, M, P2, &Lnext);
      t->children[1]->parent = t;
      Lnext.PushBack(t->children[0]);
      Lnext.PushBack(t->children[1]);
      --L.triangleCount;
      Lnext.triangleCount += 2;
      const double dx = M->position.x - Y->position.x, dz = M->position.z - Y->position.z;
      const double d = std::sqrt(dx * dx + dz * dz);
      // A count of four means the lists still have their two spare slots, so Y can go in directly.
      if (M->neighbourCount == 4) {
        M->neighbours[4] = Y;
        M->restLengths[4] = d;
        M->neighbourCount = 5;
      } else {
        cv::sf::AppendNeighbour(M, Y, d);
      }
      cv::sf::AppendNeighbour(Y, M, d);
    }
    Lnext.vertexTableSize = Lnext.vertexCount;
    Lnext.vertexTable = new SurfaceVertex*[Lnext.vertexCount > 0 ? Lnext.vertexCount : 1]();
    // The index minus endIndex gives the place in the table, so the order of the buckets does not
    // matter. The next pass resolves vertices through this table.
    for (HyperEdge* bucket : L.buckets)
      for (HyperEdge* e = bucket; e; e = e->nextInBucket)
        if (e->IsSplit()) Lnext.vertexTable[e->midpoint->index - L.endIndex] = e->midpoint;
  }

  // Assembly: the leaves become the faces, the created vertices join the array.
  int faces2 = 0, verts2 = 0;
  for (int a = 0; a < levelCount; ++a) {
    faces2 += levels[a].triangleCount;
    verts2 += levels[a].vertexCount;
  }
  auto* newFaces = new SurfaceFace[faces2 > 0 ? faces2 : 1];
  int f = 0;
  for (int a = 0; a < levelCount; ++a)
    for (HyperListNode* n = levels[a].head; n; n = n->next) {
      HyperTriangle* t = n->triangle;
      if (t->children || f >= faces2) continue;
      for (int c = 0; c < 3; ++c) newFaces[f].corner[c] = t->corner[c];
      t->faceIndex = f++;
    }
  // Global indices become array positions. The neighbour lists are not duplicated: each copy takes
  // over the pointers of its original.
  auto* newVerts = new SurfaceVertex[verts2];
  for (int i = 0; i < vertexCount; ++i) newVerts[i] = vertices[i];
  for (int a = 1; a < levelCount; ++a)
    for (int i = 0; i < levels[a].vertexTableSize; ++i)
      if (SurfaceVertex* v = levels[a].vertexTable[i]) newVerts[v->index] = *v;
  // Reads the index from the old vertex, so every pointer has to be moved before the old vertices
  // are freed below.
  auto moved = [&](SurfaceVertex* v) { return &newVerts[v->index]; };
  for (int k = 0; k < f; ++k)
    for (auto& c : newFaces[k].corner) c = moved(c);
  for (int i = 0; i < verts2; ++i)
    for (int n = 0; n < newVerts[i].neighbourCount; ++n) newVerts[i].neighbours[n] = moved(newVerts[i].neighbours[n]);
  // Inner triangles are moved too, since point location walks the whole hierarchy after the build.
  for (int a = 0; a < levelCount; ++a)
    for (HyperListNode* n = levels[a].head; n; n = n->next)
      for (int c = 0; c < 3; ++c) n->triangle->corner[c] = moved(n->triangle->corner[c]);
  for (int i = 0; i < vertexCount; ++i) {
    // The new vertices own these lists now; clearing the pointers keeps the call below from
    // freeing them.
    vertices[i].neighbours = nullptr;
    vertices[i].restLengths = nullptr;
  }
  cv::sf::FreeVertexArray(vertices, vertexCount);
  delete[] faces;
  for (int a = 0; a < levelCount; ++a) {
    for (HyperEdge* bucket : levels[a].buckets)
      for (HyperEdge* e = bucket; e; e = e->nextInBucket)
        if (e->midpoint) {
          delete e->midpoint;  // its lists now belong to the copy
          e->midpoint = nullptr;
        }
    levels[a].ClearEdges();
    for (HyperListNode* n = levels[a].head; n; n = n->next) {
      // The edges are of no further use, but the triangles and their children stay for
      // LocateVertex, which needs all marks at zero.
      n->triangle->edges = nullptr;
      n->triangle->mark = 0;
    }
    delete[] levels[a].vertexTable;
    levels[a].vertexTable = nullptr;
    levels[a].vertexTableSize = 0;
  }
  vertices = newVerts;
  vertexCount = verts2;
  faces = newFaces;
  faceCount = f;
  // Records which vertex array the levels describe.
  levelsBuiltFor = vertices;
}

// With hyperLevels at 1, GenHyperMesh does nothing until the value is raised again. The mesh
// arrays themselves are not touched here.
void SFMalla::FreeHyperMesh() {
  hyperLevels = 1;
  ResetPaths();
  if (g_triangles) {
    // AllocFree works on the current pool, so this one has to be selected first.
    cv::sfpool::AllocSetPool(g_triangles);
    cv::sfpool::AllocFree();
    g_triangles = nullptr;
  }
  // The levels point into the freed pool: they go with it.
  delete[] levels;
  levels = nullptr;
  levelCount = 0;
  levelsBuiltFor = nullptr;
}
