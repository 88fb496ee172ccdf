#include "icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <functional>

#include "scene/nodo.h"
#include "shell/main_commands.h"

namespace cv::desktop {

namespace {

const QColor kInk(60, 60, 60);

QIcon Drawn(int width, int height, const std::function<void(QPainter&)>& draw) {
  QPixmap pixmap(width, height);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kInk, 1.2));
  draw(p);
  p.end();
  return QIcon(pixmap);
}

// A straight arrow from `a` to `b` with a filled head.
void Arrow(QPainter& p, QPointF a, QPointF b, const QColor& colour, double head = 4.0) {
  p.save();
  p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
  const QPointF d = b - a;
  const double length = std::hypot(d.x(), d.y());
  if (length <= 0) {
    p.restore();
    return;
  }
  const QPointF u = d / length, n(-u.y(), u.x());
  p.drawLine(a, b - u * head * 0.8);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPolygon(QPolygonF({b, b - u * head + n * head * 0.6, b - u * head - n * head * 0.6}));
  p.restore();
}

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

void DrawToolbar(int id, QPainter& p) {
  switch (id) {
    case kCmdNewProject:  // a blank page with a folded corner
      p.setBrush(Qt::white);
      p.drawPolygon(QPolygonF({{6, 2}, {15, 2}, {19, 6}, {19, 22}, {6, 22}}));
      p.drawPolyline(QPolygonF({{15, 2}, {15, 6}, {19, 6}}));
      break;
    case kCmdOpenProject:  // an open folder
      p.setBrush(QColor(235, 200, 90));
      p.drawPolygon(QPolygonF({{2, 6}, {8, 6}, {10, 8}, {19, 8}, {19, 20}, {2, 20}}));
      p.setBrush(QColor(250, 225, 130));
      p.drawPolygon(QPolygonF({{5, 11}, {22, 11}, {19, 20}, {2, 20}}));
      break;
    case kCmdSaveProject:  // a disk
      p.setBrush(QColor(70, 100, 160));
      p.drawRoundedRect(QRectF(3, 3, 18, 18), 1.5, 1.5);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(6, 3, 12, 7));
      p.setBrush(QColor(200, 200, 200));
      p.drawRect(QRectF(7, 14, 10, 7));
      break;
    case kCmdImportSD:  // a film strip, imported: scene data
      p.setBrush(QColor(70, 70, 70));
      p.drawRect(QRectF(2, 4, 13, 16));
      p.setBrush(Qt::white);
      p.setPen(Qt::NoPen);
      for (int k = 0; k < 4; ++k) {
        p.drawRect(QRectF(3, 5.5 + 4 * k, 2, 2));
        p.drawRect(QRectF(12, 5.5 + 4 * k, 2, 2));
      }
      Arrow(p, {23, 12}, {15, 12}, QColor(0, 140, 0));
      break;
    case 191:  // local axes
      Arrow(p, {6, 18}, {21, 18}, QColor(200, 0, 0));
      Arrow(p, {6, 18}, {6, 3}, QColor(0, 150, 0));
      Arrow(p, {6, 18}, {15, 9}, QColor(0, 0, 210));
      break;
    case 186:  // the selection chosen from a list
      for (int k = 0; k < 4; ++k) {
        const double y = 5 + 5 * k;
        p.setBrush(k == 1 ? QColor(50, 110, 220) : kInk);
        p.drawEllipse(QPointF(5, y), 1.5, 1.5);
        p.drawLine(QPointF(9, y), QPointF(21, y));
      }
      break;
    case kCmdSelectMode:  // the pointer
      p.setBrush(Qt::white);
      p.drawPolygon(QPolygonF({{7, 2}, {7, 19}, {11, 15}, {14, 22}, {17, 21}, {14, 14}, {19, 14}}));
      break;
    case kCmdMoveMode:  // four ways
      for (const QPointF& to : {QPointF(12, 2), QPointF(12, 22), QPointF(2, 12), QPointF(22, 12)})
        Arrow(p, {12, 12}, to, kInk);
      break;
    case kCmdRotateMode: {  // round
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(kInk, 1.8));
      p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 280 * 16);
      const double a = 60.0 * M_PI / 180.0;
      const QPointF end(12 + 8 * std::cos(a), 12 - 8 * std::sin(a));
      Arrow(p, end + QPointF(-4, -2), end + QPointF(1, 0.5), kInk);
      break;
    }
    case kCmdScaleMode:  // a small box grown into a large one
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(3, 3, 18, 18));
      p.setBrush(QColor(180, 180, 180));
      p.drawRect(QRectF(3, 13, 8, 8));
      Arrow(p, {11, 13}, {20, 4}, kInk);
      break;
    case kCmdAxisX: Letter(p, "X", QColor(200, 0, 0), 16); break;
    case kCmdAxisY: Letter(p, "Y", QColor(0, 150, 0), 16); break;
    case kCmdAxisZ: Letter(p, "Z", QColor(0, 0, 210), 16); break;
    case 5382:  // the scene tree
      p.drawPolyline(QPolygonF({{5, 5}, {5, 18}, {12, 18}}));
      p.drawLine(QPointF(5, 11), QPointF(12, 11));
      p.setBrush(QColor(0, 0, 220));
      p.drawRect(QRectF(2, 2, 6, 5));
      p.setBrush(QColor(200, 0, 0));
      p.drawRect(QRectF(12, 9, 6, 5));
      p.setBrush(QColor(0, 160, 0));
      p.drawRect(QRectF(12, 16, 6, 5));
      break;
    case 5429:  // files going out
      p.setBrush(QColor(230, 230, 230));
      p.drawRect(QRectF(3, 5, 12, 15));
      Arrow(p, {9, 12}, {22, 12}, QColor(0, 140, 0));
      break;
    case kCmdHelpMode: Letter(p, "?", QColor(30, 70, 190), 18); break;
    default: break;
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

QIcon TabIcon(int tab) {
  switch (tab) {
    case 0:  // fluids: a drop
      return Drawn(22, 20, [](QPainter& p) {
        QPainterPath drop;
        drop.moveTo(11, 1);
        drop.cubicTo(11, 1, 4, 10, 4, 13);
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
        p.drawPolyline(QPolygonF({{6.5, 10}, {15.5, 10}, {11, 18}, {6.5, 10}}));
      });
    case 4:  // settings: sliders
      return Drawn(22, 20, [](QPainter& p) {
        const double knobs[3] = {6, 15, 10};
        for (int k = 0; k < 3; ++k) {
          const double y = 4 + 6 * k;
          p.drawLine(QPointF(2, y), QPointF(20, y));
          p.setBrush(QColor(230, 230, 230));
          p.drawRect(QRectF(knobs[k] - 2, y - 3, 4, 6));
        }
      });
    case 5:  // tools: a ruler
      return Drawn(22, 20, [](QPainter& p) {
        p.setBrush(QColor(235, 200, 90));
        p.translate(11, 10);
        p.rotate(-30);
        p.drawRect(QRectF(-10, -3.5, 20, 7));
        for (int k = -8; k <= 8; k += 2) p.drawLine(QPointF(k, -3.5), QPointF(k, k % 4 == 0 ? 0.5 : -1.0));
      });
    default: return {};
  }
}

QIcon ToolbarIcon(int id) {
  static constexpr int kDrawn[] = {kCmdNewProject, kCmdOpenProject, kCmdSaveProject, kCmdImportSD,        191,
                                   186,            kCmdSelectMode,  kCmdMoveMode,    kCmdRotateMode, kCmdScaleMode,
                                   kCmdAxisX,      kCmdAxisY,       kCmdAxisZ,       5382,         5429,
                                   kCmdHelpMode};
  if (std::find(std::begin(kDrawn), std::end(kDrawn), id) == std::end(kDrawn)) return {};
  return Drawn(kPicture, kPicture, [id](QPainter& p) { DrawToolbar(id, p); });
}

}  // namespace cv::desktop
