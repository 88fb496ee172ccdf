// Texts drawn over a viewport's scene.

#include "view_text.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdio>

#include "fluid/fluido.h"
#include "scene/view_settings.h"
#include "gl_draw.h"
#include "host/host.h"
#include "host/numfields.h"
#include "meshing/malla.h"
#include "objects/body.h"
#include "raster_font.h"
#include "scene/creador.h"
#include "scene/nodo.h"
#include "scene/simulation_options.h"

namespace cv::viewport {

// Composes the texts shown over a scene and draws them in a small 2-D window. DrawTitle and
// DrawMessageOnly set the colour, enter the window, print their line and, for the active view, let
// DrawInfoOverlay list nodes below it. Each of those lines comes from InfoLine, which ends with
// TransformText for the current transform_tool.
std::string TransformText(const Nodo& node) {
  const char* letter;
  const Vector* v;
  switch (transform_tool) {
    case kToolMove: letter = "P", v = &node.position; break;
    case kToolRotate: letter = "R", v = &node.rotation; break;
    case kToolScale: letter = "S", v = &node.scale; break;
    default: return {};
  }
  // Each number has its own buffer because one snprintf call reads all three.
  char a[64], b[64], c[64], text[256];
  std::snprintf(text, sizeof text, "%sx:%s %sy:%s %sz:%s", letter, FormatFloat((*v)[AX], a), letter,
                FormatFloat((*v)[AY], b), letter, FormatFloat((*v)[AZ], c));
  return text;
}

std::string InfoLine(Nodo& node) {
  // A line that is too long is cut at 511 characters rather than overrunning.
  char text[512];
  switch (node.type) {
    case NT_EMITTER: {
      const Fluido* f = static_cast<Creador&>(node).fluid;
      std::snprintf(text, sizeof text, "%s PAR:%d ", node.name, f ? f->count : 0);
      break;
    }
    case NT_OBJECT: {
      const Body& b = static_cast<Body&>(node);
      std::snprintf(text, sizeof text, "%s V:%d F:%d ", node.name, b.nv, b.nf);
      break;
    }
    case NT_MESH: {
      const auto [vertices, faces] = static_cast<Malla&>(node).ShownCounts();
      std::snprintf(text, sizeof text, "%s V:%d F:%d ", node.name, vertices, faces);
      break;
    }
    default: std::snprintf(text, sizeof text, "%s ", node.name); break;
  }
  return text + TransformText(node);
}

void BeginTextWindow() {
  glMatrixMode(GL_PROJECTION);
  // GL guarantees a projection stack only two deep, so a text window must not be opened inside
  // another.
  glPushMatrix();
  glLoadIdentity();
  gluOrtho2D(-0.1, 1.4, -0.1, 1.4);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
}

void EndTextWindow() {
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
}

void DrawInfoOverlay(GLView& view, int mode) {
  if (mode == 0 || view.height <= 0) return;
  // The window is 1.5 units high, so a line takes 30 / 1.5 = 20 pixels at any height: for 400
  // pixels the step is 0.075.
  const float step = 30.0f / static_cast<float>(view.height);
  float y = 1.28f;
  for (int type : {NT_EMITTER, NT_OBJECT, NT_DAEMON, NT_MESH}) {
    for (Iterator it(type); !it.IsDone(); it.Next()) {
      if (mode != 1 && !it.current->IsSelected()) continue;
      // Once y falls below the window the raster position is invalid and GL draws no bitmaps
      // there, so a long list ends at the bottom edge.
      glRasterPos2f(-0.05f, y);
      GLPrint(view, InfoLine(*it.current).c_str());
      y -= step;
    }
  }
}

void DrawTitle(GLView& view) {
  // The colour has to be set before glRasterPos2f, which captures it for raster text.
  Colour(view.active ? Vector(0.0f, 0.9f, 0.0f) : Vector(0.8f, 0.8f, 0.8f));
  BeginTextWindow();
  glRasterPos2f(-0.05f, 1.35f);
  GLPrint(view, view.title.c_str());
  if (view.active && view_settings.display_switch4 != 0) DrawInfoOverlay(view, display_info);
  EndTextWindow();
}

void DrawMessageOnly(GLView& view, const char* text) {
  Colour(Vector(1.0f, 0.2f, 0.2f));
  BeginTextWindow();
  glRasterPos2f(-0.05f, 1.35f);
  GLPrint(view, text);
  if (view.active && view_settings.display_switch4 != 0) DrawInfoOverlay(view, display_info);
  EndTextWindow();
}

}  // namespace cv::viewport
