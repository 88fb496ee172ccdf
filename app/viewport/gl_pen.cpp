// The program's pen and the wave library's draw sink over OpenGL 1.1.

#include "gl_pen.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "gl_view.h"
#include "raster_font.h"

namespace cv::viewport {

namespace {

// Forwards the drawing calls of two abstract interfaces, the engine's Pen and the wave library's
// SfDrawSink, to OpenGL and GLU in the context current on the calling thread. Neither class has
// fields, so one shared instance of each serves all threads, and GL itself holds the state.
// Callers must therefore balance their pushes and pops, and keep Vertex and Normal calls for a
// shape between Begin and End. Cones and discs come from shared GLU quadrics that are configured
// once and then only read.
GLenum ModeOf(PenShape shape) {
  switch (shape) {
    case PenShape::Points: return GL_POINTS;
    case PenShape::Lines: return GL_LINES;
    case PenShape::LineStrip: return GL_LINE_STRIP;
    case PenShape::LineLoop: return GL_LINE_LOOP;
    case PenShape::Triangles: return GL_TRIANGLES;
    case PenShape::TriangleStrip: return GL_TRIANGLE_STRIP;
    case PenShape::TriangleFan: return GL_TRIANGLE_FAN;
    case PenShape::Quads: return GL_QUADS;
    case PenShape::QuadStrip: return GL_QUAD_STRIP;
    case PenShape::Polygon: return GL_POLYGON;
  }
  // Reached only by a value outside the enumeration, which is drawn as points.
  return GL_POINTS;
}

class GLPen final : public Pen {
 public:
  void PushMatrix() override { glPushMatrix(); }
  void PopMatrix() override { glPopMatrix(); }
  // Takes sixteen floats in OpenGL's column-major order and multiplies the current matrix on the
  // right.
  void MultMatrix(const float* m) override { glMultMatrixf(m); }
  void Translate(float x, float y, float z) override { glTranslatef(x, y, z); }
  void Rotate(float degrees, float x, float y, float z) override { glRotatef(degrees, x, y, z); }
  void Begin(PenShape shape) override { glBegin(ModeOf(shape)); }
  void Vertex(float x, float y, float z) override { glVertex3f(x, y, z); }
  void Normal(float x, float y, float z) override { glNormal3f(x, y, z); }
  void End() override { glEnd(); }
  // The cone starts at z = 0 with radius base and runs along +z to height, so callers turn the
  // matrix first to point it elsewhere.
  void Cone(float base, float top, float height, int slices, int stacks) override {
    gluCylinder(ConeQuadric(), base, top, height, slices, stacks);
  }
  void Disk(float inner, float outer, int slices, int loops, bool inward) override {
    gluDisk(DiskQuadric(inward), inner, outer, slices, loops);
  }
  void Color(float r, float g, float b, float a) override { glColor4f(r, g, b, a); }
  void Stipple(bool on, int factor, uint16_t pattern) override {
    if (on) {
      // GL clamps the factor to 1 to 256; each bit of the pattern covers that many pixels,
      // starting from the lowest bit.
      glLineStipple(factor, pattern);
      glEnable(GL_LINE_STIPPLE);
    } else {
      glDisable(GL_LINE_STIPPLE);
    }
  }
  void LineWidth(float width) override { glLineWidth(width); }
  void PointSize(float size) override { glPointSize(size); }
  void PolygonMode(bool lines) override { glPolygonMode(GL_FRONT_AND_BACK, lines ? GL_LINE : GL_FILL); }
  void Lighting(GLView* view, bool on) override {
    // SwitchLuz reads the view's lighting flag, so without a view the request is ignored.
    if (view) SwitchLuz(view, on);
  }
  void RasterPos(float x, float y, float z) override { glRasterPos3f(x, y, z); }
  void Print(const char* text) override { GLPrint(text); }
  void LoadName(uint32_t name) override { glLoadName(name); }
};

GLenum SurfaceModeOf(SfPrimitive primitive) {
  switch (primitive) {
    case SfPrimitive::Points: return GL_POINTS;
    case SfPrimitive::Lines: return GL_LINES;
    case SfPrimitive::LineLoop: return GL_LINE_LOOP;
    case SfPrimitive::Triangles: return GL_TRIANGLES;
    case SfPrimitive::Quads: return GL_QUADS;
  }
  return GL_POINTS;
}

class GLSurfaceSink final : public SfDrawSink {
 public:
  // Saves the current colour along with the rest of the current-state group, such as the normal
  // and edge flag. Each call needs a matching PopAttrib.
  void PushColourAttrib() override { glPushAttrib(GL_CURRENT_BIT); }
  void PopAttrib() override { glPopAttrib(); }
  void Colour(float r, float g, float b, float a) override { glColor4f(r, g, b, a); }
  void PolygonMode(bool lines) override { glPolygonMode(GL_FRONT_AND_BACK, lines ? GL_LINE : GL_FILL); }
  // Marks whether the edges that start at the following vertices are boundary edges; it shows only
  // when polygons are drawn as lines or points.
  void EdgeFlag(bool on) override { glEdgeFlag(on ? GL_TRUE : GL_FALSE); }
  void LineWidth(float width) override { glLineWidth(width); }
  void PointSize(float size) override { glPointSize(size); }
  void PushMatrix() override { glPushMatrix(); }
  void MultMatrix(const double m[16]) override { glMultMatrixd(m); }
  void PopMatrix() override { glPopMatrix(); }
  void Begin(SfPrimitive primitive) override { glBegin(SurfaceModeOf(primitive)); }
  void End() override { glEnd(); }
  void Normal(const DVector& n) override { glNormal3d(n.x, n.y, n.z); }
  void Vertex(const DVector& p) override { glVertex3d(p.x, p.y, p.z); }
  void Vertex(float x, float y, float z) override { glVertex3f(x, y, z); }
};

}  // namespace

Pen& ProgramPen() {
  static GLPen pen;
  return pen;
}

SfDrawSink& SurfaceSink() {
  static GLSurfaceSink sink;
  return sink;
}

GLUquadric* ConeQuadric() {
  // Created on first use and kept for the life of the program. Changing its settings would affect
  // the cones of every thread.
  static GLUquadric* quadric = gluNewQuadric();
  return quadric;
}

// Two quadrics, each set once, so every viewport thread draws with them at once.
GLUquadric* DiskQuadric(bool inward) {
  static GLUquadric* outward_quadric = gluNewQuadric();
  // The lambda sets the orientation within the static's initialisation, so no thread can get the
  // quadric before it is turned inward.
  static GLUquadric* inward_quadric = [] {
    GLUquadric* q = gluNewQuadric();
    gluQuadricOrientation(q, GLU_INSIDE);
    return q;
  }();
  return inward ? inward_quadric : outward_quadric;
}

}  // namespace cv::viewport
