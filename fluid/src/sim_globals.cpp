#include "fluid/sim_globals.h"

#include <algorithm>
#include <thread>

#include "fluid/voxel_grid.h"

namespace {
int ProcessorCount() {
    const int n = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(n, 1, kMaxPartitions);
}
}  // namespace

int num_threads = ProcessorCount();
float inct = 0.0f;
