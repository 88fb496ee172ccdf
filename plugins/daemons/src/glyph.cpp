// The shared glyph routines and the current pen.

#include "glyph.h"

#include <cmath>

namespace cv::daemons {

namespace {

Pen silent_pen;
Pen* current_pen = &silent_pen;

// 2 pi / 29: the 30th vertex of an ellipse meets the first.
constexpr float kEllipseStep = 0.21666157f;

enum class Plane { XZ, XY, YZ };

void DrawEllipse(Pen& pen, Plane plane, float x, float y, float z, float a, float b) {
  pen.Begin(kLineStrip);
  for (int k = 0; k < 30; ++k) {
    const float u = a * std::cos(k * kEllipseStep), v = b * std::sin(k * kEllipseStep);
    switch (plane) {
      case Plane::XZ: pen.Vertex(x + u, y, z + v); break;
      case Plane::XY: pen.Vertex(x + u, y + v, z); break;
      case Plane::YZ: pen.Vertex(x, y + u, z + v); break;
    }
  }
  pen.End();
}

// Square of half-size 0.05 in the XZ plane at height y around (x, z), and
// lines from its corners to the tip.
void DrawSquareHead(Pen& pen, float x, float y, float z, float tip_y) {
  const float c[5][2] = {{0.05f, 0.05f}, {-0.05f, 0.05f}, {-0.05f, -0.05f}, {0.05f, -0.05f}, {0.05f, 0.05f}};
  pen.Begin(kLineStrip);
  for (const auto& p : c) pen.Vertex(x + p[0], y, z + p[1]);
  pen.End();
  pen.Begin(kLines);
  for (int i = 0; i < 4; ++i) {
    pen.Vertex(x + c[i][0], y, z + c[i][1]);
    pen.Vertex(x, tip_y, z);
  }
  pen.End();
}

}  // namespace

Pen& CurrentPen() { return *current_pen; }

Pen* SetPen(Pen* pen) {
  Pen* previous = current_pen == &silent_pen ? nullptr : current_pen;
  current_pen = pen ? pen : &silent_pen;
  return previous;
}

void DrawEllipseXZ(Pen& pen, float x, float y, float z, float a, float b) { DrawEllipse(pen, Plane::XZ, x, y, z, a, b); }
void DrawEllipseXY(Pen& pen, float x, float y, float z, float a, float b) { DrawEllipse(pen, Plane::XY, x, y, z, a, b); }
void DrawEllipseYZ(Pen& pen, float x, float y, float z, float a, float b) { DrawEllipse(pen, Plane::YZ, x, y, z, a, b); }

void DrawWireBox(Pen& pen, float x1, float y1, float z1, float x2, float y2, float z2) {
  const float strip[10][3] = {{x1, y1, z1}, {x1, y2, z1}, {x2, y2, z1}, {x2, y1, z1}, {x1, y1, z1},
                              {x1, y1, z2}, {x1, y2, z2}, {x2, y2, z2}, {x2, y1, z2}, {x1, y1, z2}};
  DrawStrip(pen, strip, 10);
  const float lines[6][3] = {{x1, y2, z2}, {x1, y2, z1}, {x2, y2, z2}, {x2, y2, z1}, {x2, y1, z2}, {x2, y1, z1}};
  pen.Begin(kLines);
  for (const auto& p : lines) pen.Vertex(p[0], p[1], p[2]);
  pen.End();
}

void DrawDownArrowHead(Pen& pen) {
  DrawSquareHead(pen, 0.0f, -1.0f, 0.0f, -1.2f);
  DrawLine(pen, Vector(0, 0, 0), Vector(0, -1.2f, 0));
}

void DrawArrowHeadAt(Pen& pen, float x, float y, float z) {
  DrawSquareHead(pen, x, y, z, y < 0 ? y - 0.2f : y + 0.2f);
}

void DrawLine(Pen& pen, const Vector& a, const Vector& b) {
  pen.Begin(kLines);
  pen.Vertex(a.x, a.y, a.z);
  pen.Vertex(b.x, b.y, b.z);
  pen.End();
}

void DrawStrip(Pen& pen, const float (*points)[3], int count) {
  pen.Begin(kLineStrip);
  for (int i = 0; i < count; ++i) pen.Vertex(points[i][0], points[i][1], points[i][2]);
  pen.End();
}

void DrawSphereRings(Pen& pen, float r) {
  DrawEllipseXZ(pen, 0, 0, 0, r, r);
  DrawEllipseXY(pen, 0, 0, 0, r, r);
  DrawEllipseYZ(pen, 0, 0, 0, r, r);
}

}  // namespace cv::daemons
