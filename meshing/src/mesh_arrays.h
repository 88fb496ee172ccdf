#pragma once
// Raw array helpers of the mesh's work arrays. The arrays are plain malloc
// blocks because a self-meshing emitter writes them directly and the
// display side adopts them by pointer.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace cv::mesh {

template <class T>
T* Zeroed(int32_t n) {
  return static_cast<T*>(std::calloc(static_cast<size_t>(std::max(n, 1)), sizeof(T)));
}

// Reallocates to `to` entries; entries from `from` on are zeroed. On a
// refusal the old block stays (the caller's capacity keeps writes inside it).
template <class T>
void Resize(T*& p, int32_t from, int32_t to) {
  if (!p) from = 0;
  T* q = static_cast<T*>(std::realloc(p, static_cast<size_t>(std::max(to, 1)) * sizeof(T)));
  if (!q) return;
  if (to > from) std::memset(static_cast<void*>(q + from), 0, static_cast<size_t>(to - from) * sizeof(T));
  p = q;
}

template <class T>
void Release(T*& p) {
  std::free(p);
  p = nullptr;
}

}  // namespace cv::mesh
