#include "number_field.h"

#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

#include "host/numfields.h"
#include "shell/main_commands.h"
#include "shell/preferences.h"

namespace cv::desktop {

TextFieldBehaviour::TextFieldBehaviour(QWidget* main_window) : QObject(main_window), main_window_(main_window) {
  qApp->installEventFilter(this);
}

int WrapScrubCursor(const QWidget* widget, const QPoint& global) {
  const QScreen* s = widget->screen();
  if (!s) return global.y();
  const QRect g = s->geometry();
  int y = global.y();
  if (y <= g.top())
    y = g.bottom() - 1;
  else if (y >= g.bottom())
    y = g.top() + 1;
  if (y != global.y()) QCursor::setPos(global.x(), y);
  return y;
}

bool TextFieldBehaviour::ScrubbedText(const QString& text, int pixels_up, bool whole_numbers, float step,
                                      QString* out) {
  const QByteArray bytes = text.left(9).toLatin1();
  double v = std::strtod(bytes.constData(), nullptr);
  if (v == 0.0 && !TextIsZero(bytes.constData())) return false;
  v += static_cast<double>(pixels_up) * (whole_numbers ? 1.0 : static_cast<double>(step));
  char written[64];
  if (whole_numbers)
    std::snprintf(written, sizeof written, "%d", static_cast<int>(v));
  else
    std::snprintf(written, sizeof written, "%5.*f", FloatDecimals(), v);
  *out = QString::fromLatin1(written);
  return true;
}

// Fields of every window of the program and its plug-ins except the file
// dialogs; the parameter lists' own editor has its own keys and drag.
bool TextFieldBehaviour::Handles(const QLineEdit* field) const {
  return superedit && field && field->objectName() != "param_editor" &&
         !qobject_cast<const QFileDialog*>(field->window());
}

// Where the focus goes to apply a field: the main window for its own fields,
// a dialog's own window for the dialog's (which keeps it in front).
QWidget* TextFieldBehaviour::FocusHome(const QLineEdit* field) const {
  return field->window() == main_window_ ? main_window_ : field->window();
}

bool TextFieldBehaviour::eventFilter(QObject* watched, QEvent* event) {
  auto* field = qobject_cast<QLineEdit*>(watched);
  if (!field || !Handles(field)) return QObject::eventFilter(watched, event);
  // Dialogs keep their own keys and menus; every field scrubs.
  const bool main_field = field->window() == main_window_;
  switch (event->type()) {
    case QEvent::ContextMenu: return main_field;
    case QEvent::KeyPress: {
      if (!main_field) break;
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // The field applies its text on the key as usual; then the focus goes.
        QPointer<QWidget> w = main_window_;
        QMetaObject::invokeMethod(
            main_window_, [w] { if (w) w->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
        break;
      }
      if (key == Qt::Key_Escape) {
        // Leaving the field applies it, as any loss of the focus does.
        emit field->editingFinished();
        main_window_->setFocus(Qt::OtherFocusReason);
        return true;
      }
      break;
    }
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::RightButton) break;
      if (!prefs.scrubbing || field->property("no_scrub").toBool()) return true;
      dragged_ = field;
      moved_ = false;
      last_y_ = mouse->globalPosition().toPoint().y();
      whole_ = qobject_cast<const QIntValidator*>(field->validator()) != nullptr;
      step_ = prefs.drag_step;
      return true;
    }
    case QEvent::MouseMove: {
      if (dragged_ != field) break;
      const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
      if (global.y() == last_y_) return true;
      QString text;
      field->setFocus(Qt::MouseFocusReason);
      if (!ScrubbedText(field->text(), last_y_ - global.y(), whole_, step_, &text)) return true;
      moved_ = true;
      last_y_ = global.y();
      field->setText(text);
      if (MainCommandHooksOf().mark_modified) MainCommandHooksOf().mark_modified();
      // Leaving the field applies it.
      FocusHome(field)->setFocus(Qt::OtherFocusReason);
      last_y_ = WrapScrubCursor(field, global);
      return true;
    }
    case QEvent::MouseButtonRelease: {
      if (dragged_ != field || static_cast<QMouseEvent*>(event)->button() != Qt::RightButton) break;
      if (moved_) {
        field->setFocus(Qt::MouseFocusReason);
        FocusHome(field)->setFocus(Qt::OtherFocusReason);
      }
      if (prefs.auto_select) {
        field->setFocus(Qt::MouseFocusReason);
        field->selectAll();
      }
      dragged_ = nullptr;
      return true;
    }
    default: break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace cv::desktop
