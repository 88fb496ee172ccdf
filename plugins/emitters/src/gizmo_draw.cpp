// Gizmo outlines through the current pen.

#include "emitters/gizmo_draw.h"

#include <cmath>

namespace cv {
namespace {

// Draws gizmo outlines by sending vertices to one replaceable pen. SetGizmoPen stores a pointer in
// Slot, and the drawing functions ask CurrentGizmoPen for it; while the slot is empty they get the
// OpenGL pen if CV_GIZMOS_GL is defined, otherwise a pen that discards everything. Each figure
// ends the strip or line list it begins, so figures can follow one another on the same pen.
class NullPen : public GizmoPen {
 public:
  void PushMatrix() override {}
  void PopMatrix() override {}
  void MultMatrix(const float*) override {}
  void Translate(float, float, float) override {}
  void BeginLineStrip() override {}
  void BeginLines() override {}
  void Vertex(float, float, float) override {}
  void End() override {}
};

GizmoPen*& Slot() {
  static GizmoPen* pen = nullptr;
  return pen;
}

}  // namespace

#ifdef CV_GIZMOS_GL
GizmoPen& OpenGLPen();  // gl_pen.cpp
GizmoPen& DefaultPen() { return OpenGLPen(); }
#else
GizmoPen& DefaultPen() {
  static NullPen pen;
  return pen;
}
#endif

GizmoPen& CurrentGizmoPen() { return Slot() ? *Slot() : DefaultPen(); }

// Passing null brings the default pen back. The returned pointer may itself be null, and handing
// it back later restores the earlier state. The slot only borrows the pen, so the pen must outlive
// its stay there.
GizmoPen* SetGizmoPen(GizmoPen* pen) {
  GizmoPen* previous = Slot();
  Slot() = pen;
  return previous;
}

void DrawLineLoop(const Vector* points, int count) {
  GizmoPen& pen = CurrentGizmoPen();
  pen.BeginLineStrip();
  // Goes one step past the last point to close the strip: 4 points give indices 0, 1, 2, 3, 0. The
  // count test keeps a count of 0 away from the modulo.
  for (int i = 0; i <= count && count > 0; ++i) {
    const Vector& p = points[i % count];
    pen.Vertex(p.x, p.y, p.z);
  }
  pen.End();
}

void DrawSegment(const Vector& a, const Vector& b) {
  GizmoPen& pen = CurrentGizmoPen();
  pen.BeginLines();
  pen.Vertex(a.x, a.y, a.z);
  pen.Vertex(b.x, b.y, b.z);
  pen.End();
}

}  // namespace cv

namespace {

enum class Plane { XZ, XY, YZ };

void DrawEllipse(Plane plane, const Vector& centre, float a, float b) {
  // 2*pi/29: the 30th point lands back on the first and closes the outline.
  constexpr float kStep = 0.21666157f;
  cv::GizmoPen& pen = cv::CurrentGizmoPen();
  pen.PushMatrix();
  pen.Translate(centre.x, centre.y, centre.z);
  pen.BeginLineStrip();
  for (int k = 0; k < 30; ++k) {
    const float t = static_cast<float>(k) * kStep;
    const float u = std::cos(t) * a;
    const float v = std::sin(t) * b;
    switch (plane) {
      case Plane::XZ: pen.Vertex(u, 0.0f, v); break;
      case Plane::XY: pen.Vertex(u, v, 0.0f); break;
      case Plane::YZ: pen.Vertex(0.0f, u, v); break;
    }
  }
  pen.End();
  pen.PopMatrix();
}

}  // namespace

void DrawEllipseXZ(Vector centre, float a, float b) { DrawEllipse(Plane::XZ, centre, a, b); }
void DrawEllipseXY(Vector centre, float a, float b) { DrawEllipse(Plane::XY, centre, a, b); }
void DrawEllipseYZ(Vector centre, float a, float b) { DrawEllipse(Plane::YZ, centre, a, b); }

void DrawDirectionArrow() {
  const Vector base[4] = {{0.05f, -1.0f, 0.05f}, {-0.05f, -1.0f, 0.05f}, {-0.05f, -1.0f, -0.05f}, {0.05f, -1.0f, -0.05f}};
  const Vector tip(0.0f, -1.2f, 0.0f);
  cv::DrawLineLoop(base, 4);
  cv::GizmoPen& pen = cv::CurrentGizmoPen();
  pen.BeginLines();
  for (const Vector& corner : base) {
    pen.Vertex(corner.x, corner.y, corner.z);
    pen.Vertex(tip.x, tip.y, tip.z);
  }
  // Lines take their vertices in pairs, so the shaft needs both its ends here, after the four
  // corner-to-tip pairs.
  pen.Vertex(0.0f, 0.0f, 0.0f);
  pen.Vertex(tip.x, tip.y, tip.z);
  pen.End();
}
