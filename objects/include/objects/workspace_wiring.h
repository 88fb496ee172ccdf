#pragma once

namespace cv {

// Gives the scene file reader and writer the objects' hooks (node records,
// factories, set-up after reading). The program calls it once at start-up;
// the platform preset and scene scale are shared from the start.
void WireObjectsIntoWorkspace();

}  // namespace cv
