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
  void Color(float r, float g, float b) override { glColor3f(r, g, b); }
  void Stipple(bool on, int factor, uint16_t pattern) override {
    if (on) {
      glLineStipple(factor, pattern);
      glEnable(GL_LINE_STIPPLE);
    } else {
      glDisable(GL_LINE_STIPPLE);
    }
  }
  void RasterPos(float x, float y, float z) override { glRasterPos3f(x, y, z); }
  // Text needs the viewport's bitmap font, which the host does not offer
  // to plug-ins yet; labels stay out of the picture until it does.
};

}  // namespace

GizmoPen& OpenGLPen() {
  static GLPen pen;
  return pen;
}

}  // namespace cv
