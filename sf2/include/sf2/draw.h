#pragma once
// Drawing of the surface and the waterlines as immediate-mode primitives.
// The library links no graphics API: the host installs a sink that turns
// these calls into OpenGL calls on the viewport's own context.

#include "cvmath/cvmath.h"

enum class SfPrimitive { Points, Lines, LineLoop, Triangles, Quads };

class SfDrawSink {
 public:
  virtual ~SfDrawSink() = default;
  virtual void PushColourAttrib() = 0;  // save the current colour group
  virtual void PopAttrib() = 0;
  virtual void Colour(float r, float g, float b, float a) = 0;
  virtual void PolygonMode(bool lines) = 0;  // front and back faces
  virtual void EdgeFlag(bool on) = 0;
  virtual void LineWidth(float width) = 0;
  virtual void PointSize(float size) = 0;
  virtual void PushMatrix() = 0;
  virtual void MultMatrix(const double m[16]) = 0;  // column order, as stored
  virtual void PopMatrix() = 0;
  virtual void Begin(SfPrimitive primitive) = 0;
  virtual void End() = 0;
  virtual void Normal(const DVector& n) = 0;
  virtual void Vertex(const DVector& p) = 0;
  virtual void Vertex(float x, float y, float z) = 0;
};

// The sink every drawing call goes to; null (the default) draws nothing.
SfDrawSink* SF_SetDrawSink(SfDrawSink* sink);
SfDrawSink* SF_DrawSink();
