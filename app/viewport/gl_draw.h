#pragma once
// Small immediate-mode helpers the drawing files share.

#include <GL/gl.h>

#include "cvmath/cvmath.h"

namespace cv::viewport {

inline void Vertex3(const Vector& v) { glVertex3f(v.x, v.y, v.z); }
inline void Normal3(const Vector& n) { glNormal3f(n.x, n.y, n.z); }
inline void Colour(const Vector& c, float alpha = 1.0f) { glColor4f(c.x, c.y, c.z, alpha); }

}  // namespace cv::viewport
