#pragma once
// A button of a node page's row of buttons: its picture (or, without one,
// its text), its tooltip, and where the row runs out, its place after the
// others. Like the main toolbar's buttons, it acts on a release off the
// button too.

#include <QBoxLayout>
#include <QIcon>
#include <QMouseEvent>
#include <QToolButton>

#include <algorithm>

#include "icons.h"

namespace cv::desktop {

// A toolbar button sends its command wherever the press ends: a release off
// the button, which the platform does not count as a click, clicks it too
// (a toggle changes its state first).
class ClickOnAnyRelease final : public QObject {
 public:
  explicit ClickOnAnyRelease(QAbstractButton* button) : QObject(button), button_(button) {
    button->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    if (type == QEvent::MouseButtonPress) {
      armed_ = true;
      return false;
    }
    const bool off = armed_ && !button_->rect().contains(mouse->position().toPoint());
    armed_ = false;
    // The button's own handling of the release then finds it up already.
    if (off && button_->isEnabled()) button_->click();
    return false;
  }

 private:
  QAbstractButton* button_;
  bool armed_ = false;
};

inline QToolButton* AddPageButton(QWidget* row, const char* object_name, const QString& text, const QString& tip,
                                  bool checkable = false, const QIcon& picture = {}) {
  auto* button = new QToolButton(row);
  button->setObjectName(object_name);
  button->setText(text);
  button->setToolTip(tip);
  button->setCheckable(checkable);
  button->setAutoRaise(true);  // flat, so that a page's whole row fits its width
  button->setStyleSheet("QToolButton { padding: 1px 2px; border: 1px solid rgb(160,160,160); }"
                        "QToolButton:checked { background: rgb(200,200,230); }");
  if (picture.isNull()) {
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(text) + 10);
  } else {
    button->setIcon(picture);
    button->setIconSize(QSize(20, 20));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setFixedSize(28, 26);
  }
  // The page's column may squeeze a row without a height of its own.
  row->setMinimumHeight(std::max({row->minimumHeight(), button->sizeHint().height(), button->minimumHeight()}));
  auto* layout = static_cast<QBoxLayout*>(row->layout());
  layout->insertWidget(layout->count() - 1, button);  // before the row's closing stretch
  new ClickOnAnyRelease(button);
  return button;
}

}  // namespace cv::desktop
