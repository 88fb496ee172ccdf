#pragma once
// Outlines that show emitters, daemons (and object gizmos) in the viewports.
// They are drawn through a pen so that the viewport layer chooses how lines
// reach the screen; the default pen issues plain OpenGL 1.1 calls into
// whatever context is current on the calling viewport thread.

#include <cstdint>

#include "cvmath/cvmath.h"

namespace cv {

class GizmoPen {
 public:
  virtual ~GizmoPen() = default;
  virtual void PushMatrix() = 0;
  virtual void PopMatrix() = 0;
  // Multiplies the current matrix by m (column-major, as Matrix::e).
  virtual void MultMatrix(const float* m) = 0;
  virtual void Translate(float x, float y, float z) = 0;
  virtual void BeginLineStrip() = 0;
  virtual void BeginLines() = 0;
  virtual void Vertex(float x, float y, float z) = 0;
  virtual void End() = 0;
  // Drawing state some glyphs change; a pen that only records lines may
  // leave them alone.
  virtual void Color(float r, float g, float b) { (void)r, (void)g, (void)b; }
  // Line stipple on with factor and pattern, or off.
  virtual void Stipple(bool on, int factor, uint16_t pattern) { (void)on, (void)factor, (void)pattern; }
  virtual void RasterPos(float x, float y, float z) { (void)x, (void)y, (void)z; }
  // Text at the raster position, in the viewport's font.
  virtual void Print(const char* text) { (void)text; }
};

// The pen the drawing routines use: the OpenGL pen when the build has
// OpenGL, otherwise one that draws nothing.
GizmoPen& CurrentGizmoPen();
// Replaces the pen (null restores the default); returns the previous one.
GizmoPen* SetGizmoPen(GizmoPen* pen);

// Draws a closed outline of points in the current matrix.
void DrawLineLoop(const Vector* points, int count);
// One segment from a to b.
void DrawSegment(const Vector& a, const Vector& b);

}  // namespace cv

// Ellipse outlines of 30 points around `centre`, the last closing the loop:
// in the XZ plane (a along X, b along Z), XY (a along X, b along Y) and YZ
// (a along Y, b along Z).
void DrawEllipseXZ(Vector centre, float a, float b);
void DrawEllipseXY(Vector centre, float a, float b);
void DrawEllipseYZ(Vector centre, float a, float b);
// The arrow along the local -Y axis that shows where an emitter emits.
void DrawDirectionArrow();
