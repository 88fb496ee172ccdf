#include "timeline.h"

#include <climits>

#include <QMouseEvent>
#include <QPainter>

#include "fluid/run_control.h"
#include "fluid/sim_thread.h"
#include "objects/scene_data.h"
#include "scene/simulation_options.h"
#include "scene/workspace.h"
#include "shell/control_bar.h"

namespace cv::desktop {

namespace {
const QColor kTextColor(121, 126, 129);
const QColor kMarkerColor(173, 192, 205);
const QColor kSimulatedColor(255, 200, 200);
const QColor kSceneDataColor(245, 245, 0);
}  // namespace

Timeline::Timeline(QWidget* parent) : QWidget(parent) {
  setObjectName("timeline");
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(197, 197, 197));
  setPalette(p);
}

void Timeline::paintEvent(QPaintEvent*) {
  const int w = width(), h = height();
  if (w == 0) return;
  QPainter painter(this);
  const int last = maxframes;
  // A run moves both counters on its own thread meanwhile.
  const int simulated = ShownLastOutputFrame(), current = ShownFrame();
  if (any_file_output && simulated > 0) painter.fillRect(QRect(0, 0, TimelineX(simulated, w, last), h), kSimulatedColor);

  painter.setPen(kTextColor);
  const QFontMetrics metrics(painter.font());
  const int step = TimelineTickStep(last, w);
  int free_from = INT_MIN;  // where the last number drawn ends, and a gap
  for (long long f = 0; f <= last; f += step) {
    const int x = TimelineX(static_cast<int>(f), w, last);
    painter.drawLine(x, 0, x, 4);
    // Wide numbers on a short timeline would run into each other: a tick
    // whose number has no room keeps only its line.
    const QString number = QString::number(f);
    const int left = x - metrics.horizontalAdvance(number) / 2;
    if (left < free_from) continue;
    painter.drawText(left, 4 + metrics.ascent(), number);
    free_from = left + metrics.horizontalAdvance(number) + metrics.horizontalAdvance(' ');
  }
  const int sd_frames = sd_scene_open ? SD_GetNumFrames() : 0;
  if (sd_frames > 0) {
    const int x = TimelineX(sd_frames - 1, w, last);
    painter.setPen(kSceneDataColor);
    painter.drawLine(x, 0, x, h);
  }
  const int x = TimelineX(current, w, last);
  painter.setPen(kTextColor);
  painter.setBrush(kMarkerColor);
  painter.drawRect(x - 20, 0, 40, h - 1);
  painter.setPen(Qt::black);
  const QString number = QString::number(current);
  painter.drawText(x - metrics.horizontalAdvance(number) / 2, 2 + metrics.ascent(), number);
}

void Timeline::GoToFrameAt(int x) {
  // A run being stopped still ends its frame (clocks, counters, files).
  if (sim_running || sim_active) return;
  StopPlayback();  // its thread owns the frame counter while it plays
  const int target = TimelineFrameAt(x, width(), maxframes);
  if (target == ShownFrame()) return;
  GoToFrameNumber(target);
  update();
  emit FrameChosen();
}

void Timeline::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) GoToFrameAt(static_cast<int>(event->position().x()));
}

void Timeline::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() == Qt::LeftButton && event->position().x() >= 0)
    GoToFrameAt(static_cast<int>(event->position().x()));
}

}  // namespace cv::desktop
