// Cursors of the edit modes; the one without a standard shape is drawn here.

#include "mode_cursors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "host/host.h"

namespace cv::viewport {

namespace {

// A three-quarter circle with an arrow head at its end, black on a white
// rim so that it shows on any background; the hot spot is its centre.
QCursor RotateCursor() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath arc;
  const QRectF circle(7, 7, 18, 18);
  arc.arcMoveTo(circle, 90);
  arc.arcTo(circle, 90, 270);
  QPainterPath head;
  head.moveTo(16, 2);
  head.lineTo(22, 7);
  head.lineTo(16, 12);
  head.closeSubpath();
  for (const auto& [colour, width] : {std::pair{QColor(Qt::white), 4.5}, std::pair{QColor(Qt::black), 2.0}}) {
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);
    p.setBrush(colour);
    p.drawPath(head);
  }
  p.end();
  return QCursor(pixmap, 16, 16);
}

}  // namespace

QCursor ModeCursor(int mode) {
  switch (mode) {
    case kToolMove: return QCursor(Qt::SizeAllCursor);
    // Drawn at each call: a pixmap must not outlive the application.
    case kToolRotate: return RotateCursor();
    case kToolScale: return QCursor(Qt::SizeFDiagCursor);
    default: return QCursor(Qt::ArrowCursor);
  }
}

}  // namespace cv::viewport
