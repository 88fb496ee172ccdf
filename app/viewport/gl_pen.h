#pragma once
// The program's drawing services for the engine and the plug-ins: the pen
// every node and plug-in draws through, and the wave library's draw sink,
// both OpenGL 1.1 in the context current on the calling viewport thread.

#include "scene/pen.h"
#include "sf2/draw.h"

struct GLUquadric;

namespace cv::viewport {

Pen& ProgramPen();
SfDrawSink& SurfaceSink();

// The one quadric of the program's cones (GLU quadrics hold no context state).
GLUquadric* ConeQuadric();
// The quadric of discs facing their +Z (or -Z when `inward`).
GLUquadric* DiskQuadric(bool inward);

}  // namespace cv::viewport
