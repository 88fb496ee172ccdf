#pragma once
// Small pieces every particle file writer shares.

#include "cvmath/cvmath.h"

struct Fluido;

namespace cv {

// The three components in the file axis order AX, AY, AZ, and back.
Vector ToFileAxes(const Vector& v);
Vector FromFileAxes(const float c[3]);

// The emitter's name, else the fluid's copy of it.
const char* EmitterName(const Fluido& f);

// The box "File write error: %s" (caption "Corvane", warning icon).
void WriteErrorBox(const char* path);

}  // namespace cv
