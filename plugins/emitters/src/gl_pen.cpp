// The default pen: OpenGL 1.1 immediate mode in the calling thread's context.

#include <GL/gl.h>

#include "emitters/gizmo_draw.h"

namespace cv {
namespace {

class GLPen : public GizmoPen {
 public:
  void PushMatrix() override { glPushMatrix(); }
  void PopMatrix() override { glPopMatrix(); }
  void MultMatrix(const float* m) override { glMultMatrixf(m); }
  void Translate(float x, float y, float z) override { glTranslatef(x, y, z); }
  void BeginLineStrip() override { glBegin(GL_LINE_STRIP); }
  void BeginLines() override { glBegin(GL_LINES); }
  void Vertex(float x, float y, float z) override { glVertex3f(x, y, z); }
  void End() override { glEnd(); }
};

}  // namespace

GizmoPen& OpenGLPen() {
  static GLPen pen;
  return pen;
}

}  // namespace cv
