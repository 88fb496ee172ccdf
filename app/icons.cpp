/*
 * Paints the program's icons with QPainter calls at run time instead of loading image files. Each
 * public function picks a picture from a colour, a node type, a tab index, a Picture or a command
 * id and hands a drawing function to Drawn, which supplies a transparent pixmap and a prepared
 * painter. Small helpers draw the shapes that several pictures share. An unknown tab or command
 * gives a null icon, while an unknown node type gets a grey arrow.
 */
#include "icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <utility>
#include <functional>

#include "scene/nodo.h"
#include "shell/main_commands.h"

namespace cv::desktop {

namespace {

const QColor kInk(60, 60, 60);

// The drawing runs before this returns, so callers may capture by reference. It starts with a thin
// dark pen and no brush, and since the painter is discarded afterwards, a drawing need not restore
// its state.
QIcon Drawn(int width, int height, const std::function<void(QPainter&)>& draw) {
  QPixmap pixmap(width, height);
  // A new pixmap has undefined contents, so it must be cleared before anything is painted.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kInk, 1.2));
  draw(p);
  // Painting has to be finished before the pixmap is copied into the icon.
  p.end();
  return QIcon(pixmap);
}

// A straight arrow from `a` to `b` with a filled head.
void Arrow(QPainter& p, QPointF a, QPointF b, const QColor& colour, double head = 4.0) {
  p.save();
  p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
  const QPointF d = b - a;
  const double length = std::hypot(d.x(), d.y());
  // Equal end points have no direction, and the division below would be by zero. The early return
  // still has to match the save above.
  if (length <= 0) {
    p.restore();
    return;
  }
  // u points along the arrow and n is u turned a quarter. From (6, 18) to (21, 18), u is (1, 0)
  // and n is (0, 1): the shaft ends at x = 17.8 and the head has its tip at (21, 18) and its base
  // corners at (17, 20.4) and (17, 15.6).
  const QPointF u = d / length, n(-u.y(), u.x());
  // The shaft stops short of the tip so that its round cap stays hidden under the head.
  p.drawLine(a, b - u * head * 0.8);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPolygon(QPolygonF({b, b - u * head + n * head * 0.6, b - u * head - n * head * 0.6}));
  p.restore();
}

// Centres the text on the whole picture. Font and pen stay changed afterwards, so the glyphs call
// it as their last step.
void Letter(QPainter& p, const QString& text, const QColor& colour, int pixels) {
  QFont font = p.font();
  font.setPixelSize(pixels);
  font.setBold(true);
  p.setFont(font);
  p.setPen(colour);
  p.drawText(QRectF(0, 0, p.device()->width(), p.device()->height()), Qt::AlignCenter, text);
}

// Toolbar pictures: 24 x 24, centred in the 32 x 30 cell by the button.
constexpr int kPicture = 24;

// A red cross in `r`.
void Cross(QPainter& p, const QRectF& r) {
  p.save();
  p.setPen(QPen(QColor(200, 0, 0), 2.6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(r.topLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomLeft());
  p.restore();
}

// A green plus centred on `c`.
void Plus(QPainter& p, QPointF c, const QColor& colour) {
  p.save();
  p.setPen(QPen(colour, 2.4));
  p.drawLine(c - QPointF(4, 0), c + QPointF(4, 0));
  p.drawLine(c - QPointF(0, 4), c + QPointF(0, 4));
  p.restore();
}

// A few particles.
void Dots(QPainter& p) {
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(50, 110, 220));
  for (const QPointF& c : {QPointF(8, 9), QPointF(14, 7), QPointF(11, 14), QPointF(17, 13), QPointF(7, 16)})
    p.drawEllipse(c, 2, 2);
  p.restore();
}

// A triangulated yellow surface in `r`.
void Mesh(QPainter& p, const QRectF& r) {
  p.save();
  p.setPen(QColor(120, 100, 0));
  p.setBrush(QColor(240, 215, 40));
  // In the rectangle (2, 6, 16, 16) the corners are (10, 6), (2, 22) and (18, 22). The midpoints
  // are then (6, 14), (14, 14) and (10, 22), and joining them cuts the surface into four
  // triangles.
  const QPointF top(r.center().x(), r.top()), left = r.bottomLeft(), right = r.bottomRight();
  p.drawPolygon(QPolygonF({top, right, left}));
  const QPointF a = (top + left) / 2, b = (top + right) / 2, c = (left + right) / 2;
  p.drawPolyline(QPolygonF({a, b, c, a}));
  p.restore();
}

// Coordinates are in the 24 x 24 picture, with y growing downwards. Later shapes cover earlier
// ones, so the order within a case matters. There is no default: a value without a case leaves the
// picture transparent.
void DrawGlyph(Picture g, QPainter& p) {
  switch (g) {
    case Picture::NewPage:  // a blank page with a folded corner
      p.setBrush(Qt::white);
      p.drawPolygon(QPolygonF({{6, 2}, {15, 2}, {19, 6}, {19, 22}, {6, 22}}));
      p.drawPolyline(QPolygonF({{15, 2}, {15, 6}, {19, 6}}));
      break;
    case Picture::Folder:  // an open folder
      p.setBrush(QColor(235, 200, 90));
      p.drawPolygon(QPolygonF({{2, 6}, {8, 6}, {10, 8}, {19, 8}, {19, 20}, {2, 20}}));
      p.setBrush(QColor(250, 225, 130));
      p.drawPolygon(QPolygonF({{5, 11}, {22, 11}, {19, 20}, {2, 20}}));
      break;
    case Picture::Disk:  // a disk
      p.setBrush(QColor(70, 100, 160));
      p.drawRoundedRect(QRectF(3, 3, 18, 18), 1.5, 1.5);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(6, 3, 12, 7));
      p.setBrush(QColor(200, 200, 200));
      p.drawRect(QRectF(7, 14, 10, 7));
      break;
    case Picture::ImportScene:  // a film strip, imported: scene data
      p.setBrush(QColor(70, 70, 70));
      p.drawRect(QRectF(2, 4, 13, 16));
      p.setBrush(Qt::white);
      p.setPen(Qt::NoPen);
      // Two columns of holes, with tops at 5.5, 9.5, 13.5 and 17.5; the last ends at 19.5, just
      // inside the strip's edge at 20.
      for (int k = 0; k < 4; ++k) {
        p.drawRect(QRectF(3, 5.5 + 4 * k, 2, 2));
        p.drawRect(QRectF(12, 5.5 + 4 * k, 2, 2));
      }
      // Arrow sets its own pen, so the missing outline chosen for the holes does not affect it.
      Arrow(p, {23, 12}, {15, 12}, QColor(0, 140, 0));
      break;
    case Picture::LocalAxes:  // local axes
      Arrow(p, {6, 18}, {21, 18}, QColor(200, 0, 0));
      Arrow(p, {6, 18}, {6, 3}, QColor(0, 150, 0));
      Arrow(p, {6, 18}, {15, 9}, QColor(0, 0, 210));
      break;
    case Picture::ChooseFromList:  // the selection chosen from a list
      for (int k = 0; k < 4; ++k) {
        // The entries lie at y = 5, 10, 15 and 20, and the second has the coloured dot.
        const double y = 5 + 5 * k;
        p.setBrush(k == 1 ? QColor(50, 110, 220) : kInk);
        p.drawEllipse(QPointF(5, y), 1.5, 1.5);
        p.drawLine(QPointF(9, y), QPointF(21, y));
      }
      break;
    case Picture::Pointer:  // the pointer
      p.setBrush(Qt::white);
      p.drawPolygon(QPolygonF({{7, 2}, {7, 19}, {11, 15}, {14, 22}, {17, 21}, {14, 14}, {19, 14}}));
      break;
    case Picture::Move:  // four ways
      for (const QPointF& to : {QPointF(12, 2), QPointF(12, 22), QPointF(2, 12), QPointF(22, 12)})
        Arrow(p, {12, 12}, to, kInk);
      break;
    case Picture::Rotate: {  // round
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(kInk, 1.8));
      // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock. This one
      // starts at 60 degrees and spans 280, which leaves a gap of 80 for the arrow head.
      p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 280 * 16);
      const double a = 60.0 * M_PI / 180.0;
      // The arc's starting point, about (16, 5.1). The sine is subtracted because y grows
      // downwards while the angle turns counter-clockwise.
      const QPointF end(12 + 8 * std::cos(a), 12 - 8 * std::sin(a));
      Arrow(p, end + QPointF(-4, -2), end + QPointF(1, 0.5), kInk);
      break;
    }
    case Picture::Scale:  // a small box grown into a large one
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(3, 3, 18, 18));
      p.setBrush(QColor(180, 180, 180));
      // Shares the large box's lower-left corner at (3, 21); the arrow runs from its opposite
      // corner towards the large box's upper right.
      p.drawRect(QRectF(3, 13, 8, 8));
      Arrow(p, {11, 13}, {20, 4}, kInk);
      break;
    case Picture::AxisX: Letter(p, "X", QColor(200, 0, 0), 16); break;
    case Picture::AxisY: Letter(p, "Y", QColor(0, 150, 0), 16); break;
    case Picture::AxisZ: Letter(p, "Z", QColor(0, 0, 210), 16); break;
    case Picture::SceneTree:  // the scene tree
      // The connecting lines come first so that the boxes cover their ends.
      p.drawPolyline(QPolygonF({{5, 5}, {5, 18}, {12, 18}}));
      p.drawLine(QPointF(5, 11), QPointF(12, 11));
      p.setBrush(QColor(0, 0, 220));
      p.drawRect(QRectF(2, 2, 6, 5));
      p.setBrush(QColor(200, 0, 0));
      p.drawRect(QRectF(12, 9, 6, 5));
      p.setBrush(QColor(0, 160, 0));
      p.drawRect(QRectF(12, 16, 6, 5));
      break;
    case Picture::Export:  // files going out
      p.setBrush(QColor(230, 230, 230));
      p.drawRect(QRectF(3, 5, 12, 15));
      Arrow(p, {9, 12}, {22, 12}, QColor(0, 140, 0));
      break;
    case Picture::Help: Letter(p, "?", QColor(30, 70, 190), 18); break;
    case Picture::SelectAll:  // every node in a dashed frame
      p.setBrush(QColor(50, 110, 220));
      // Bars 3.5 high at y = 5, 10 and 15, which leaves a gap of 1.5 between them.
      for (int k = 0; k < 3; ++k) p.drawRect(QRectF(7, 5 + 5 * k, 10, 3.5));
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(kInk, 1, Qt::DashLine));
      p.drawRect(QRectF(3, 2, 18, 20));
      break;
    case Picture::Info:
      p.setBrush(QColor(50, 110, 220));
      p.setPen(Qt::NoPen);
      p.drawEllipse(QRectF(3, 3, 18, 18));
      Letter(p, "i", Qt::white, 14);
      break;
    case Picture::Delete: Cross(p, QRectF(5, 5, 14, 14)); break;
    case Picture::ParticleGroup:  // particles caught in a loop
      Dots(p);
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(QColor(0, 140, 0), 1.4, Qt::DashLine));
      p.drawEllipse(QRectF(3, 4, 18, 16));
      break;
    case Picture::DeleteParticles:
      Dots(p);
      // Covers only the lower right, so that most of the particles stay visible.
      Cross(p, QRectF(11, 11, 10, 10));
      break;
    case Picture::Eye:
      p.setBrush(Qt::white);
      // Painted from the outside in, since each filled ellipse hides what lies beneath it.
      p.drawEllipse(QRectF(2, 7, 20, 10));
      p.setBrush(QColor(50, 110, 220));
      p.drawEllipse(QPointF(12, 12), 4, 4);
      p.setBrush(Qt::black);
      p.drawEllipse(QPointF(12, 12), 1.5, 1.5);
      break;
    case Picture::Reload: {
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(QColor(0, 140, 0), 1.8));
      // Runs from the top counter-clockwise round to three o'clock, leaving the upper-right
      // quarter open; the arrow's tip lies by the arc's start at (12, 4).
      p.drawArc(QRectF(4, 4, 16, 16), 90 * 16, 270 * 16);
      Arrow(p, {8, 4}, {13, 4}, QColor(0, 140, 0));
      break;
    }
    case Picture::ImportObject:  // a box coming in
      p.setBrush(QColor(90, 190, 90));
      p.drawRect(QRectF(10, 8, 11, 11));
      Arrow(p, {1, 13}, {10, 13}, QColor(0, 140, 0));
      break;
    case Picture::Bin:
      p.setBrush(QColor(220, 220, 220));
      p.drawPolygon(QPolygonF({{6, 7}, {18, 7}, {17, 22}, {7, 22}}));
      p.drawLine(QPointF(4, 5), QPointF(20, 5));
      p.drawLine(QPointF(10, 3), QPointF(14, 3));
      for (double x : {10.0, 12.0, 14.0}) p.drawLine(QPointF(x, 10), QPointF(x, 19));
      break;
    case Picture::NewMesh:
      Mesh(p, QRectF(2, 6, 16, 16));
      // The arms reach 4 each way, from 14 to 22 across and from 2 to 10 down, beside the slope of
      // the triangle.
      Plus(p, {18, 6}, QColor(0, 140, 0));
      break;
    case Picture::InsertFluids:
      Mesh(p, QRectF(6, 6, 16, 16));
      p.setBrush(QColor(60, 120, 230));
      p.setPen(QColor(20, 60, 160));
      p.drawEllipse(QRectF(2, 2, 8, 9));
      break;
    case Picture::Build:
      Mesh(p, QRectF(2, 4, 16, 16));
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 140, 0));
      p.drawPolygon(QPolygonF({{15, 12}, {23, 17}, {15, 22}}));
      break;
    case Picture::AutoBuild:
      Mesh(p, QRectF(2, 4, 16, 16));
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(QColor(0, 140, 0), 1.6));
      p.drawArc(QRectF(13, 13, 9, 9), 90 * 16, 270 * 16);
      break;
  }
}

}  // namespace

QIcon ArrowIcon(const QColor& colour) {
  return Drawn(11, 15, [&](QPainter& p) {
    p.setBrush(colour);
    p.setPen(colour.darker());
    p.drawPolygon(QPolygon({QPoint(1, 2), QPoint(10, 7), QPoint(1, 13)}));
  });
}

QIcon NodeKindIcon(int type) {
  switch (type) {
    case NT_OBJECT: return ArrowIcon(QColor(0, 160, 0));
    case NT_DAEMON: return ArrowIcon(QColor(200, 0, 0));
    case NT_EMITTER: return ArrowIcon(QColor(0, 0, 220));
    case NT_MESH: return ArrowIcon(QColor(220, 200, 0));
    default: return ArrowIcon(QColor(128, 128, 128));
  }
}

// The case numbers are tab positions, so they must change together with the order of the tabs.
QIcon TabIcon(int tab) {
  switch (tab) {
    case 0:  // fluids: a drop
      return Drawn(22, 20, [](QPainter& p) {
        QPainterPath drop;
        drop.moveTo(11, 1);
        drop.cubicTo(11, 1, 4, 10, 4, 13);
        // Starts at the left of the rectangle and sweeps 180 degrees counter-clockwise through the
        // bottom at y = 19 to the right side; arcTo joins the curve's end at (4, 13) to its start
        // at (4, 12.5) with a short line.
        drop.arcTo(QRectF(4, 6, 14, 13), 180, 180);
        drop.cubicTo(18, 10, 11, 1, 11, 1);
        p.setBrush(QColor(60, 120, 230));
        p.setPen(QColor(20, 60, 160));
        p.drawPath(drop);
      });
    case 1:  // objects: a box
      return Drawn(22, 20, [](QPainter& p) {
        p.setPen(QColor(0, 90, 0));
        p.setBrush(QColor(90, 190, 90));
        // The top, left and right faces meet at (11, 10) and get darker in that order, which gives
        // the box its depth.
        p.drawPolygon(QPolygonF({{3, 6}, {11, 2}, {19, 6}, {11, 10}}));
        p.setBrush(QColor(40, 150, 40));
        p.drawPolygon(QPolygonF({{3, 6}, {11, 10}, {11, 19}, {3, 15}}));
        p.setBrush(QColor(20, 120, 20));
        p.drawPolygon(QPolygonF({{19, 6}, {11, 10}, {11, 19}, {19, 15}}));
      });
    case 2:  // daemons: forces pulling down
      return Drawn(22, 20, [](QPainter& p) {
        for (double x : {5.0, 11.0, 17.0}) Arrow(p, {x, 2}, {x, 18}, QColor(200, 0, 0), 5.0);
      });
    case 3:  // meshes: a triangulated surface
      return Drawn(22, 20, [](QPainter& p) {
        p.setPen(QColor(120, 100, 0));
        p.setBrush(QColor(240, 215, 40));
        p.drawPolygon(QPolygonF({{11, 2}, {20, 18}, {2, 18}}));
        // The midpoints of the sides, for example (11, 2) and (2, 18) giving (6.5, 10); the first
        // is repeated to close the line.
        p.drawPolyline(QPolygonF({{6.5, 10}, {15.5, 10}, {11, 18}, {6.5, 10}}));
      });
    case 4:  // settings: sliders
      return Drawn(22, 20, [](QPainter& p) {
        const double knobs[3] = {6, 15, 10};
        for (int k = 0; k < 3; ++k) {
          // Tracks at y = 4, 10 and 16. A knob reaches 3 above and below its track, so the last
          // ends at 19 in a picture 20 high.
          const double y = 4 + 6 * k;
          p.drawLine(QPointF(2, y), QPointF(20, y));
          p.setBrush(QColor(230, 230, 230));
          p.drawRect(QRectF(knobs[k] - 2, y - 3, 4, 6));
        }
      });
    case 5:  // tools: a ruler
      return Drawn(22, 20, [](QPainter& p) {
        p.setBrush(QColor(235, 200, 90));
        // The origin moves to the picture's centre before the turn, so the ruler, drawn around (0,
        // 0), rotates about its own middle.
        p.translate(11, 10);
        p.rotate(-30);
        p.drawRect(QRectF(-10, -3.5, 20, 7));
        // Ticks stand at even places from -8 to 8; those divisible by 4 (-8, -4, 0, 4, 8) reach
        // down to 0.5 and the others to -1.
        for (int k = -8; k <= 8; k += 2) p.drawLine(QPointF(k, -3.5), QPointF(k, k % 4 == 0 ? 0.5 : -1.0));
      });
    default: return {};
  }
}

QIcon PictureIcon(Picture picture) {
  return Drawn(kPicture, kPicture, [picture](QPainter& p) { DrawGlyph(picture, p); });
}

QIcon ToolbarIcon(int id) {
  // Pairs each command with its picture. The search takes the first match, so a command listed
  // twice would show the earlier picture.
  static const std::pair<int, Picture> kPictures[] = {
      {kCmdNewProject, Picture::NewPage},   {kCmdOpenProject, Picture::Folder},      {kCmdSaveProject, Picture::Disk},
      {kCmdImportSD, Picture::ImportScene}, {191, Picture::LocalAxes},             {186, Picture::ChooseFromList},
      {kCmdSelectMode, Picture::Pointer},   {kCmdMoveMode, Picture::Move},         {kCmdRotateMode, Picture::Rotate},
      {kCmdScaleMode, Picture::Scale},      {kCmdAxisX, Picture::AxisX},           {kCmdAxisY, Picture::AxisY},
      {kCmdAxisZ, Picture::AxisZ},          {5382, Picture::SceneTree},            {5429, Picture::Export},
      {kCmdHelpMode, Picture::Help}};
  for (const auto& [command, picture] : kPictures)
    if (command == id) return PictureIcon(picture);
  return {};
}

}  // namespace cv::desktop
