#pragma once
// The glyphs of the daemons, drawn through a small pen interface with the
// primitives of fixed-function OpenGL (matrix stack, lines and line strips,
// colours, line stipple, raster position and bitmap text). The library draws
// nothing by itself: the viewport side installs a pen that issues the GL
// calls; the default pen draws nothing, which is what runs without a display.

#include <cstdint>

#include "cvmath/cvmath.h"

namespace cv::daemons {

// Same values as GL_LINES and GL_LINE_STRIP, so a GL pen passes them on.
enum PenMode : int { kLines = 1, kLineStrip = 3 };

class Pen {
 public:
  virtual ~Pen() = default;
  virtual void PushMatrix() {}
  virtual void PopMatrix() {}
  // Column-major, as glMultMatrixf takes it.
  virtual void MultMatrix(const float* m) { (void)m; }
  virtual void Color(float r, float g, float b) { (void)r, (void)g, (void)b; }
  virtual void Begin(PenMode mode) { (void)mode; }
  virtual void Vertex(float x, float y, float z) { (void)x, (void)y, (void)z; }
  virtual void End() {}
  // On with factor and pattern, or off.
  virtual void Stipple(bool on, int factor, uint16_t pattern) { (void)on, (void)factor, (void)pattern; }
  virtual void RasterPos(float x, float y, float z) { (void)x, (void)y, (void)z; }
  virtual void Print(const char* text) { (void)text; }
};

// The pen the glyphs draw with; SetPen(nullptr) restores the silent one.
// Returns the previous pen.
Pen& CurrentPen();
Pen* SetPen(Pen* pen);

// ---- routines several glyphs share (current matrix, current colour) ----
// Closed ellipses of 30 vertices in one plane around a centre.
void DrawEllipseXZ(Pen& pen, float x, float y, float z, float a, float b);
void DrawEllipseXY(Pen& pen, float x, float y, float z, float a, float b);
void DrawEllipseYZ(Pen& pen, float x, float y, float z, float a, float b);
// The twelve edges of an axis-aligned box.
void DrawWireBox(Pen& pen, float x1, float y1, float z1, float x2, float y2, float z2);
// Arrow head at the end of a unit arrow along -Y.
void DrawDownArrowHead(Pen& pen);
// A small square around (x, z) at height y with its tip 0.2 further away
// from the origin along Y.
void DrawArrowHeadAt(Pen& pen, float x, float y, float z);
// One line, and a line strip through `count` points (x, y, z triples).
void DrawLine(Pen& pen, const Vector& a, const Vector& b);
void DrawStrip(Pen& pen, const float (*points)[3], int count);
// The three ellipses of a sphere of radius r around the origin.
void DrawSphereRings(Pen& pen, float r);

}  // namespace cv::daemons
