#pragma once
// The scene's wave surface as the rest of the engine sees it: whether the
// scene has one, and how deep a point lies below it.

#include "cvmath/cvmath.h"

namespace cv {

// A wave-surface node is in the scene.
bool SceneHasWaveSurface();
// The depth of a point below the wave surface at its nearest surface vertex
// (negative above it); false when no surface vertex lies there.
bool WaveSurfaceDepth(const Vector& point, float* depth);

}  // namespace cv
