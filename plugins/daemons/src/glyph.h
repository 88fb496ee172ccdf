#pragma once
// The glyphs of the daemons, drawn through the program's pen (scene/pen.h)
// like every other node. The ellipses, segments and the direction arrow are
// the shared outlines; what follows are the outlines only daemons draw.

#include "cvmath/cvmath.h"
#include "scene/pen.h"

namespace cv::daemons {

// The twelve edges of an axis-aligned box.
void DrawWireBox(float x1, float y1, float z1, float x2, float y2, float z2);
// A small square around (x, z) at height y with its tip 0.2 further away
// from the origin along Y.
void DrawArrowHeadAt(float x, float y, float z);
// A line strip through `count` points (x, y, z triples).
void DrawStrip(const float (*points)[3], int count);
// The three ellipses of a sphere of radius r around the origin.
void DrawSphereRings(float r);

}  // namespace cv::daemons
