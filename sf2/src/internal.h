#pragma once
// Helpers shared by the library's sources; not part of its interface.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/safe_files.h"
#include "sf2/sf2.h"

// One lock over the surface's arrays and the wave list (SF_SurfaceLock):
// drawing holds it, and so does every entry point that steps, rebuilds,
// reallocates or frees them, so that a viewport never reads arrays a rebuild
// is freeing. Recursive: entry points call one another.
inline std::recursive_mutex& SurfaceMutex() { return SF_SurfaceLock(); }
using SurfaceGuard = std::lock_guard<std::recursive_mutex>;

namespace cv::sf {

// The largest side of the texture mask a scene block holds.
constexpr std::int32_t kMaxMaskSize = 8192;

// A wave that propagates from its creation (particle coupling, body wakes).
Wave* NewPropagatingWave(std::uint8_t kind, const char* name);

// Frees a vertex array together with each vertex's own neighbour arrays.
void FreeVertexArray(SurfaceVertex* v, int count);
// Appends a neighbour with its rest length, growing the vertex's arrays.
void AppendNeighbour(SurfaceVertex* v, SurfaceVertex* n, double restLength);

// After a rebuild of the surface: every wake wave drops its points and gets
// records and marks for the new vertex count; every wave of the list gets
// new records and maps its points again.
void RefitWavesToSurface();

// Run-length encoded true-colour Targa writer (mask images).
struct TargaWriter {
  std::FILE* file = nullptr;
  int width = 0;
  // Written beside the target and put in its place by CloseTarga.
  std::unique_ptr<cv::ReplacingFile> target;
};
bool OpenTarga(TargaWriter& t, const char* path, int width, int height);
void WriteTargaRow(TargaWriter& t, const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b);
// False when anything written was not written whole.
bool CloseTarga(TargaWriter& t);
// Packets of one row, for tests of the encoding: appended to out.
void EncodeTargaRow(std::vector<std::uint8_t>& out, const std::uint8_t* r, const std::uint8_t* g,
                    const std::uint8_t* b, int width);

// Makes room for n more records: grows by the array's step when the count
// after appending would reach the capacity.
template <class T>
void Reserve(GrowArray<T>& a, int n) {
  while (a.count + n >= a.capacity) {
    const int cap = a.capacity + a.growth;
    T* d = new T[cap]();
    for (int i = 0; i < a.count; ++i) d[i] = a.data[i];
    delete[] a.data;
    a.data = d;
    a.capacity = cap;
  }
}

}  // namespace cv::sf
