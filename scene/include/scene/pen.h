#pragma once
// The program's pen: how nodes and plug-ins draw into a viewport. The engine
// and the plug-ins link no graphics API; they draw through the one pen the
// program installs at start-up (OpenGL into the context current on the
// calling viewport thread). Until one is installed, and in programs that
// draw nothing, the pen is silent: every entry does nothing.
//
// The pen keeps no state of its own between calls, so every viewport thread
// draws through the same pen at once; what a call changes (colour, matrix,
// stipple) is the state of the caller's own context.

#include <cstdint>

#include "cvmath/cvmath.h"

class GLView;

namespace cv {

enum class PenShape : int32_t {
  Points,
  Lines,
  LineStrip,
  LineLoop,
  Triangles,
  TriangleStrip,
  TriangleFan,
  Quads,
  QuadStrip,
  Polygon,
};

class Pen {
 public:
  virtual ~Pen();

  // ---- matrices (the current modelview) ----
  virtual void PushMatrix() {}
  virtual void PopMatrix() {}
  // Multiplies the current matrix by m (column-major, as Matrix::e).
  virtual void MultMatrix(const float* m) { (void)m; }
  virtual void Translate(float x, float y, float z) { (void)x, (void)y, (void)z; }
  virtual void Rotate(float degrees, float x, float y, float z) { (void)degrees, (void)x, (void)y, (void)z; }

  // ---- primitives: points, lines and filled shapes ----
  virtual void Begin(PenShape shape) { (void)shape; }
  virtual void Vertex(float x, float y, float z) { (void)x, (void)y, (void)z; }
  virtual void Normal(float x, float y, float z) { (void)x, (void)y, (void)z; }
  virtual void End() {}
  // A cone along the local +Z from z = 0 to z = height (base radius at 0).
  virtual void Cone(float base, float top, float height, int slices, int stacks) {
    (void)base, (void)top, (void)height, (void)slices, (void)stacks;
  }
  // A disc (a ring when inner > 0) in the local z = 0 plane, facing +Z, or
  // -Z when `inward`.
  virtual void Disk(float inner, float outer, int slices, int loops, bool inward) {
    (void)inner, (void)outer, (void)slices, (void)loops, (void)inward;
  }

  // ---- drawing state ----
  virtual void Color(float r, float g, float b, float a = 1.0f) { (void)r, (void)g, (void)b, (void)a; }
  // Line stipple on with factor and pattern, or off.
  virtual void Stipple(bool on, int factor, uint16_t pattern) { (void)on, (void)factor, (void)pattern; }
  virtual void LineWidth(float width) { (void)width; }
  virtual void PointSize(float size) { (void)size; }
  // Both sides of filled shapes drawn as outlines (true) or filled.
  virtual void PolygonMode(bool lines) { (void)lines; }
  // The viewport's lighting on or off; nothing when it already is.
  virtual void Lighting(GLView* view, bool on) { (void)view, (void)on; }

  // ---- text, in the program's font ----
  virtual void RasterPos(float x, float y, float z) { (void)x, (void)y, (void)z; }
  // Text at the raster position.
  virtual void Print(const char* text) { (void)text; }

  // ---- picking: what is drawn next is named `name` (an id or index, never
  // an address); outside a pick the name is ignored ----
  virtual void LoadName(uint32_t name) { (void)name; }

  // Conveniences over the entries above.
  void BeginLines() { Begin(PenShape::Lines); }
  void BeginLineStrip() { Begin(PenShape::LineStrip); }
  void Vertex(const Vector& v) { Vertex(v.x, v.y, v.z); }
  void Normal(const Vector& n) { Normal(n.x, n.y, n.z); }
  void Color(const Vector& c, float a = 1.0f) { Color(c.x, c.y, c.z, a); }
};

// The pen nodes and plug-ins draw with.
Pen& CurrentPen();
// Installs the program's pen (null restores the silent one); returns the
// previous one. Install before any viewport draws.
Pen* SetPen(Pen* pen);

// Shapes every node kind draws, through the current pen.
// A closed outline of points in the current matrix.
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
