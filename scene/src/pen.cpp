// The pen slot and the outlines every node kind draws through it.

#include "scene/pen.h"

#include <atomic>
#include <cmath>

namespace cv {
namespace {

// Draws wire outlines by sending vertices to whichever pen sits in one process-wide atomic slot.
// SetPen swaps the slot and CurrentPen reads it, falling back to a shared static pen while the
// slot is null, so drawing code needs no null test. The slot holds a bare pointer that nothing
// here deletes, so whoever installs a pen must keep it alive until it is swapped out.
Pen& SilentPen() {
  static Pen pen;
  return pen;
}

std::atomic<Pen*> g_pen{nullptr};

}  // namespace

Pen::~Pen() = default;

Pen& CurrentPen() {
  Pen* pen = g_pen.load(std::memory_order_acquire);
  return pen ? *pen : SilentPen();
}

// Returns the pen installed before, or null, so a caller can put it back.
Pen* SetPen(Pen* pen) { return g_pen.exchange(pen, std::memory_order_acq_rel); }

void DrawLineLoop(const Vector* points, int count) {
  Pen& pen = CurrentPen();
  pen.BeginLineStrip();
  // The index runs up to count and wraps: four points are sent as 0, 1, 2, 3, 0, which closes the
  // loop. The count > 0 test also keeps the modulo from dividing by zero.
  for (int i = 0; i <= count && count > 0; ++i) pen.Vertex(points[i % count]);
  pen.End();
}

void DrawSegment(const Vector& a, const Vector& b) {
  Pen& pen = CurrentPen();
  pen.BeginLines();
  pen.Vertex(a);
  pen.Vertex(b);
  pen.End();
}

}  // namespace cv

namespace {

enum class Plane { XZ, XY, YZ };

void DrawEllipse(Plane plane, const Vector& centre, float a, float b) {
  // 2*pi/29: the 30th point lands back on the first and closes the outline.
  constexpr float kStep = 0.21666157f;
  cv::Pen& pen = cv::CurrentPen();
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
  cv::Pen& pen = cv::CurrentPen();
  pen.BeginLines();
  for (const Vector& corner : base) {
    pen.Vertex(corner);
    pen.Vertex(tip);
  }
  pen.Vertex(0.0f, 0.0f, 0.0f);
  pen.Vertex(tip);
  pen.End();
}
