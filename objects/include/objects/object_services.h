#pragma once
// Start-up wiring of the objects' services (called once): scene-data files
// and the dynamics cache, the rigid-body set-up and the wet/dry map go into
// the hooks of the objects, the scene file, the simulation thread and run
// control.

namespace cv {
void WireObjectServices();
}  // namespace cv
