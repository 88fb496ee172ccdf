/*
 * Uses a widget's own address as its handle and keeps a set of the registered ones, so a lookup
 * only compares addresses.
 */
#include "window_handles.h"

#include <QObject>
#include <QWidget>

#include <unordered_set>

namespace cv::desktop {

namespace {
// GUI thread only, as are the widgets themselves.
std::unordered_set<QWidget*>& Registered() {
  static std::unordered_set<QWidget*> widgets;
  return widgets;
}
}  // namespace

HWND WindowHandle(QWidget* widget) {
  if (!widget) return nullptr;
  // Only the first insertion succeeds, so repeated calls add no second destroyed connection.
  if (Registered().insert(widget).second)
    QObject::connect(widget, &QObject::destroyed, [widget] { Registered().erase(widget); });
  return widget;
}

QWidget* WidgetOf(HWND handle) {
  auto* widget = static_cast<QWidget*>(handle);
  return handle && Registered().count(widget) ? widget : nullptr;
}

}  // namespace cv::desktop
