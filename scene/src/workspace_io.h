#pragma once
// Field helpers shared by the scene file's own sections (header, cameras,
// links, options, views), all on the current chunk file.

#include <cstdint>

#include "chunkfile/le_io.h"
#include "cvmath/cvmath.h"
#include "scene/record_io.h"

namespace cv::ws {

using cv::GetVector;
using cv::PutVector;

// A byte 0 or 1.
inline void PutFlag(bool b) { PutU8(b ? 1 : 0); }

// Counts read from a file above this are taken for damage.
constexpr int32_t kMaxCount = 1 << 20;

inline bool CountOk(int32_t n) { return n >= 0 && n <= kMaxCount; }

}  // namespace cv::ws
