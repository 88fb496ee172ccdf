// Cursors of the edit modes and of particle deletion; those without a
// standard shape are drawn here.

#include "mode_cursors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "fluid/particle_deletion.h"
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

QCursor DeletionCursor() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The cross-hair, its hot spot at the centre, black on a white rim.
  for (const auto& [colour, width] : {std::pair{QColor(Qt::white), 3.5}, std::pair{QColor(Qt::black), 1.5}}) {
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(16, 3), QPointF(16, 13));
    p.drawLine(QPointF(16, 19), QPointF(16, 29));
    p.drawLine(QPointF(3, 16), QPointF(13, 16));
    p.drawLine(QPointF(19, 16), QPointF(29, 16));
  }
  // The X in the lower right quarter.
  for (const auto& [colour, width] : {std::pair{QColor(Qt::white), 4.5}, std::pair{QColor(220, 0, 0), 2.5}}) {
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(21, 21), QPointF(29, 29));
    p.drawLine(QPointF(29, 21), QPointF(21, 29));
  }
  p.end();
  return QCursor(pixmap, 16, 16);
}

QCursor ViewCursor() {
  return particle_selection == kParticleDeletion ? DeletionCursor() : ModeCursor(transform_tool);
}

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
