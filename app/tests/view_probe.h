#pragma once
// Probes of the desktop viewports for window tests: the bundled example's
// dam and the centre of its particles, where a view's camera puts a world
// point, the whole screen saved (the GL windows included).

#include "fluid/fluido.h"
#include "scene/creador.h"
#include "scene/nodo.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QtTest>

#include <cmath>

#include "viewport/view_projection.h"
#include "viewport_area.h"
#include "viewport_window.h"

namespace cv_test {

// The bundled example's dam: its first emitter.
inline Creador* Dam() { return static_cast<Creador*>(GetNode(NT_EMITTER, 0)); }

// The centre of the dam's particles.
inline Vector FluidCentre() {
  Vector sum;
  int n = 0;
  for (Particula* p = Dam()->fluid->First(); p; p = p->next, ++n) sum = sum + p->position;
  return n ? sum / static_cast<float>(n) : sum;
}

// Saves the whole virtual screen (the GL windows included, which widget
// grabs do not see) as an X window dump under CV_SCREENSHOT_DIR when it is set.
inline void SaveRootWindow(const char* name) {
  const QByteArray folder = qgetenv("CV_SCREENSHOT_DIR");
  if (folder.isEmpty()) return;
  QTest::qWait(300);  // the windows that just opened paint first
  QProcess::execute("xwd", {"-root", "-silent", "-out", QString::fromUtf8(folder) + "/" + name + ".xwd"});
}

// The window point where the viewport's camera puts a world point, with the
// matrices its drawing uses.
inline QPoint WherePut(cv::viewport::ViewportWindow& v, const Vector& p) {
  QPoint at(-1, -1);
  v.Run([&](GLView& view) {
    view.camera->kind == VK_PERSPECTIVE ? cv::viewport::SetPerspective(view) : cv::viewport::SetProjection(view, 0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    if (view.camera->kind == VK_PERSPECTIVE) cv::viewport::ApplyLookAt(view);
    GLdouble model[16], projection[16];
    GLint viewport[4] = {0, 0, view.width, view.height};
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glPopMatrix();
    GLdouble x, y, z;
    if (gluProject(p.x, p.y, p.z, model, projection, viewport, &x, &y, &z))
      at = QPoint(static_cast<int>(std::lround(x)), view.height - 1 - static_cast<int>(std::lround(y)));
  });
  return at;
}

// Waits until every open viewport has drawn at least once more. A loaded
// machine can take seconds for a view's first frames (the software
// rasteriser compiles its shaders then): the wait is generous, and costs
// nothing when the views draw at once.
inline bool WaitDrawn(cv::viewport::ViewportArea& area) {
  for (int i = 0; i < cv::viewport::ViewportArea::kSlots; ++i) {
    cv::viewport::ViewportWindow* v = area.view(i);
    if (!v || !area.IsOpen(i)) continue;
    if (!v->PaintAndWait(20000)) return false;
  }
  return true;
}

// The view's framebuffer as drawn last (null on a GL error).
inline QImage Capture(cv::viewport::ViewportWindow& v) {
  unsigned error = 1;
  QImage image = v.Capture(&error);
  if (error != GL_NO_ERROR) qWarning("GL error 0x%04x", error);
  return error == GL_NO_ERROR ? image : QImage();
}

}  // namespace cv_test
