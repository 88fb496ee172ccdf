/*
 * Draws push buttons with a flat face and a one-pixel bevel, and holds free-standing line edits to
 * one fixed height. Qt calls the overrides: polish prepares a widget once, sizeFromContents and
 * pixelMetric give a field its height and frame, and drawControl paints the buttons. What they do
 * not handle goes to the base style.
 */
#include "flat_style.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>

namespace cv::desktop {

namespace {

const QColor kFace(197, 197, 197), kHotFace(210, 210, 210), kOnFace(255, 255, 0);
const QColor kLight(225, 225, 225), kDark(127, 127, 127);

// A text field of its own: not the editor inside a combo box or spin box,
// which their owners size.
bool IsOwnField(const QWidget* widget) {
  // A null widget fails the cast and counts as no field, so the style calls that pass no widget
  // fall through to the base.
  const auto* field = qobject_cast<const QLineEdit*>(widget);
  if (!field) return false;
  const QWidget* parent = field->parentWidget();
  return !qobject_cast<const QComboBox*>(parent) && !qobject_cast<const QAbstractSpinBox*>(parent);
}

void DrawButtonFace(const QStyleOption& option, QPainter* painter) {
  const QStyle::State s = option.state;
  const bool pressed = s & QStyle::State_Sunken;
  const bool hot = (s & QStyle::State_MouseOver) && (s & QStyle::State_Enabled) && !pressed;
  const QRect r = option.rect;
  painter->save();
  // Hot wins over switched on, so a switched-on button loses its highlight under the mouse and
  // regains it while pressed.
  painter->fillRect(r.adjusted(1, 1, -1, -1), hot ? kHotFace : (s & QStyle::State_On) ? kOnFace : kFace);
  painter->setPen(pressed ? kDark : kLight);
  painter->drawLine(r.topLeft(), r.topRight());
  painter->drawLine(r.topLeft(), r.bottomLeft());
  painter->setPen(pressed ? kLight : kDark);
  // Drawn after the top and left lines, so the shared bottom-left and top-right corners take this
  // colour.
  painter->drawLine(r.bottomLeft(), r.bottomRight());
  painter->drawLine(r.topRight(), r.bottomRight());
  painter->restore();
}

}  // namespace

FlatStyle::FlatStyle() : QProxyStyle() { setObjectName("flat_style"); }

void FlatStyle::polish(QWidget* widget) {
  QProxyStyle::polish(widget);
  // Without hover tracking the button would not be repainted as the mouse enters and leaves.
  if (qobject_cast<QPushButton*>(widget)) widget->setAttribute(Qt::WA_Hover, true);
  // With a height of 15, a font taller than 13 pixels is replaced by one of 11.
  if (IsOwnField(widget) && widget->fontMetrics().height() > kFieldHeight - 2) {
    // Lines of the field's font fit inside its frame.
    QFont font = widget->font();
    font.setPixelSize(kFieldHeight - 4);
    widget->setFont(font);
  }
}

void FlatStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const {
  const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
  if (element == CE_PushButton && button && qobject_cast<const QPushButton*>(widget)) {
    DrawButtonFace(*button, painter);
    QStyleOptionButton label = *button;
    // A disabled button keeps the palette's own caption colour.
    if (label.state & State_Enabled) label.palette.setColor(QPalette::ButtonText, Qt::black);
    // Only the label is passed on, so the base style adds no bevel or focus frame.
    proxy()->drawControl(CE_PushButtonLabel, &label, painter, widget);
    return;
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

int FlatStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  if (metric == PM_DefaultFrameWidth && IsOwnField(widget)) return 1;
  return QProxyStyle::pixelMetric(metric, option, widget);
}

QSize FlatStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                  const QWidget* widget) const {
  QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
  if (type == CT_LineEdit && IsOwnField(widget)) s.setHeight(kFieldHeight);
  return s;
}

void InstallFlatStyle() {
  // A second call would otherwise replace the running style. The application owns the one it is
  // given.
  if (qobject_cast<FlatStyle*>(QApplication::style())) return;
  QApplication::setStyle(new FlatStyle);
}

}  // namespace cv::desktop
