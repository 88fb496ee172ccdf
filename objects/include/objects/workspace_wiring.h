#pragma once

namespace cv {

// Gives the scene file reader and writer the objects' hooks (node records,
// factories, platform preset and scene scale, set-up after reading). The
// program calls it once at start-up.
void WireObjectsIntoWorkspace();

}  // namespace cv
