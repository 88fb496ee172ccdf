// The broad phase's work pool: one array of slots handed out as a stack of
// double-ended slices, so a recursive split allocates nothing.
#pragma once

#include <new>

struct chunk_t {
  unsigned start = 0;  // first slot in the pool
  unsigned left = 0;   // slots used from the low end
  unsigned right = 0;  // slots used from the high end
  unsigned size = 0;   // slots reserved
};

template <class T>
class heap_t {
 public:
  heap_t() = default;
  ~heap_t() { Release(); }
  // Copies would share and double-free the arrays.
  heap_t(const heap_t&) = delete;
  heap_t& operator=(const heap_t&) = delete;

  bool Init(unsigned n) {
    Release();
    pool = new (std::nothrow) T[n]();
    chunks = new (std::nothrow) chunk_t[n];
    if (!pool || !chunks) {
      Release();
      return false;
    }
    capacity = n;
    chunk_count = 0;
    pair_tests = 0;
    return true;
  }

  // A new slice on top of the stack; null when the pool cannot hold it.
  chunk_t* CreateChunk(unsigned n) {
    if (!chunks) return nullptr;
    const unsigned start =
        chunk_count > 0 ? chunks[chunk_count - 1].start + chunks[chunk_count - 1].size : 0;
    if (n > capacity - start || static_cast<unsigned>(chunk_count) >= capacity) return nullptr;
    chunk_t* c = &chunks[chunk_count++];
    *c = chunk_t{start, 0, 0, n};
    return c;
  }

  bool AddL_element(chunk_t* c, T value) {
    if (!c || c->left >= c->size - c->right) return false;
    pool[c->start + c->left] = value;
    ++c->left;
    return true;
  }

  bool AddR_element(chunk_t* c, T value) {
    if (!c || c->right >= c->size - c->left) return false;
    pool[c->start + c->size - c->right - 1] = value;
    ++c->right;
    return true;
  }

  T* GetChunkArray(chunk_t* c, unsigned i) { return c ? pool + c->start + i : nullptr; }

  // Empties the slice; the top slice is also popped.
  void ClearChunk(chunk_t* c) {
    if (!c) return;
    c->left = 0;
    c->right = 0;
    if (chunk_count > 0 && c == &chunks[chunk_count - 1]) --chunk_count;
  }

  void ClearHeap() {
    chunk_count = 0;
    pair_tests = 0;
  }

  chunk_t* chunks = nullptr;
  int chunk_count = 0;
  T* pool = nullptr;
  unsigned capacity = 0;
  int pair_tests = 0;

 private:
  void Release() {
    delete[] pool;
    delete[] chunks;
    pool = nullptr;
    chunks = nullptr;
    capacity = 0;
    chunk_count = 0;
  }
};
