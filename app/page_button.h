#pragma once
// A button of a node page's row of buttons: its picture (or, without one,
// its text), its tooltip, and where the row runs out, its place after the
// others.

#include <QBoxLayout>
#include <QIcon>

#include <algorithm>
#include <QToolButton>

#include "icons.h"

namespace cv::desktop {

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
  return button;
}

}  // namespace cv::desktop
