#pragma once
// The program's look of push buttons and text fields, one style for the
// whole process (installed once when the main window is made):
//   - push buttons are flat grey: the face (197, 197, 197) inside a one-pixel
//     frame, raised (light (225, 225, 225) top and left, dark (127, 127, 127)
//     bottom and right), sunken while pressed; the "hot" face (210, 210, 210)
//     while the mouse rests on the button and it is not pressed; a button
//     that is switched on (a sub-object mode button) shows the highlighted
//     face (255, 255, 0); the caption black, centred; no focus frame;
//   - a single-line text field is 15 pixels high, with a one-pixel frame and
//     a font whose lines fit it.
// Everything else is the platform style's.

#include <QProxyStyle>

namespace cv::desktop {

class FlatStyle final : public QProxyStyle {
  Q_OBJECT
 public:
  FlatStyle();

  static constexpr int kFieldHeight = 15;

  void polish(QWidget* widget) override;
  using QProxyStyle::polish;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;
};

// Makes FlatStyle the application's style, once.
void InstallFlatStyle();

}  // namespace cv::desktop
