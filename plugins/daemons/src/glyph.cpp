// The outlines only daemons draw, through the program's pen.

#include "glyph.h"

namespace cv::daemons {

// Turns corner points and radii into vertices for the pen that CurrentPen returns. Each outline
// ends its own Begin and End pair before another opens: the box finishes its strip in DrawStrip
// before starting its loose lines.
void DrawWireBox(float x1, float y1, float z1, float x2, float y2, float z2) {
  const float strip[10][3] = {{x1, y1, z1}, {x1, y2, z1}, {x2, y2, z1}, {x2, y1, z1}, {x1, y1, z1},
                              {x1, y1, z2}, {x1, y2, z2}, {x2, y2, z2}, {x2, y1, z2}, {x1, y1, z2}};
  DrawStrip(strip, 10);
  // The strip has drawn both faces and one joining edge, nine in all; these are the other three
  // edges along Z.
  const float lines[6][3] = {{x1, y2, z2}, {x1, y2, z1}, {x2, y2, z2}, {x2, y2, z1}, {x2, y1, z2}, {x2, y1, z1}};
  Pen& pen = CurrentPen();
  pen.BeginLines();
  for (const auto& p : lines) pen.Vertex(p[0], p[1], p[2]);
  pen.End();
}

void DrawArrowHeadAt(float x, float y, float z) {
  const Vector square[4] = {{x + 0.05f, y, z + 0.05f}, {x - 0.05f, y, z + 0.05f}, {x - 0.05f, y, z - 0.05f},
                            {x + 0.05f, y, z - 0.05f}};
  // A y of -1 puts the tip at -1.2; a y of 0 counts as positive and puts it at 0.2.
  const float tip_y = y < 0 ? y - 0.2f : y + 0.2f;
  DrawLineLoop(square, 4);
  Pen& pen = CurrentPen();
  pen.BeginLines();
  for (const Vector& corner : square) {
    pen.Vertex(corner.x, corner.y, corner.z);
    pen.Vertex(x, tip_y, z);
  }
  pen.End();
}

void DrawStrip(const float (*points)[3], int count) {
  Pen& pen = CurrentPen();
  pen.BeginLineStrip();
  for (int i = 0; i < count; ++i) pen.Vertex(points[i][0], points[i][1], points[i][2]);
  pen.End();
}

void DrawSphereRings(float r) {
  const Vector origin(0.0f, 0.0f, 0.0f);
  DrawEllipseXZ(origin, r, r);
  DrawEllipseXY(origin, r, r);
  DrawEllipseYZ(origin, r, r);
}

}  // namespace cv::daemons
