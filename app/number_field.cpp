#include "number_field.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFileDialog>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QAbstractButton>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "curve_menu.h"
#include "fluid/run_control.h"
#include "param_panel.h"
#include "host/numfields.h"
#include "scene/anifloat.h"
#include "shell/main_commands.h"
#include "shell/preferences.h"

namespace cv::desktop {

namespace {

// The text field last given the focus, while it is being typed into.
QPointer<QLineEdit>& Typing() {
  static QPointer<QLineEdit> field;
  return field;
}

std::atomic<bool> typed_pending{false};

}  // namespace

bool TypedTextPending() { return typed_pending.load(); }
void TypedTextLanded() { typed_pending = false; }

void LandTypedText() {
  QLineEdit* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  if (!field) field = Typing();
  if (field) LandField(field);
}

void LandField(QLineEdit* field) {
  if (auto* panel = qobject_cast<ParamPanel*>(field->parentWidget()); panel && panel->editor() == field) {
    panel->LandTyped();
    return;
  }
  // What the user typed and the field has not taken yet.
  if (!field->isModified() || field->isReadOnly()) return;
  field->setModified(false);
  emit field->editingFinished();
}

TextFieldBehaviour::TextFieldBehaviour(QWidget* main_window) : QObject(main_window), main_window_(main_window) {
  qApp->installEventFilter(this);
}

// A menu item chosen (by a click or a key), a shortcut, a button pressed, a
// window closed: the roads by which a command comes, wherever the focus is.
bool TextFieldBehaviour::StartsCommand(QObject* watched, QEvent* event) const {
  switch (event->type()) {
    case QEvent::Shortcut:
    case QEvent::Close: return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
      // A click in the field being typed into is typing.
      if (watched == Typing()) return false;
      if (qobject_cast<QMenu*>(watched) || qobject_cast<QMenuBar*>(watched) ||
          qobject_cast<QAbstractButton*>(watched))
        return true;
      if (event->type() != QEvent::MouseButtonPress) return false;
      // A press on a widget that takes no focus (the timeline, the curve
      // graph) leaves the field in its place, with no focus change that
      // would apply it: it acts at once (a frame change, a key picked), so
      // what is typed lands first, at the frame and on the key it was typed
      // for. The views are windows of their own, likewise.
      if (auto* widget = qobject_cast<QWidget*>(watched)) return !(widget->focusPolicy() & Qt::ClickFocus);
      return qobject_cast<QWindow*>(watched) && !watched->inherits("QWidgetWindow");
    }
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      return qobject_cast<QMenu*>(watched) &&
             (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space);
    }
    default: return false;
  }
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
  if ((v == 0.0 && !TextIsZero(bytes.constData())) || !FiniteFloat(v)) return false;
  v += static_cast<double>(pixels_up) * (whole_numbers ? 1.0 : static_cast<double>(step));
  char written[64];
  if (whole_numbers)
    std::snprintf(written, sizeof written, "%d", static_cast<int>(v));
  else
    std::snprintf(written, sizeof written, "%5.*f", FloatDecimals(), v);
  *out = QString::fromLatin1(written);
  return true;
}

bool TextFieldBehaviour::InMainWindow(const QLineEdit* field) const { return field->window() == main_window_; }

// Fields of the main window itself (the panels, the control bar, the
// toolbar); the parameter lists' own editor has its own keys and drag.
bool TextFieldBehaviour::Handles(const QLineEdit* field) const {
  return InMainWindow(field) && field->objectName() != "param_editor";
}

// Fields of every window of the program and its plug-ins but the file
// dialogs scrub, unless marked "no_scrub" (or a parameter list's edit box).
bool TextFieldBehaviour::Scrubs(const QLineEdit* field) const {
  return prefs.scrubbing && field->objectName() != "param_editor" && !field->property("no_scrub").toBool() &&
         !qobject_cast<const QFileDialog*>(field->window());
}

// Where the focus goes to apply a field: the main window for its own fields,
// a dialog's own window for the dialog's (which keeps it in front).
QWidget* TextFieldBehaviour::FocusHome(const QLineEdit* field) const {
  return InMainWindow(field) ? main_window_ : field->window();
}

bool TextFieldBehaviour::eventFilter(QObject* watched, QEvent* event) {
  if (StartsCommand(watched, event)) LandTypedText();
  auto* field = qobject_cast<QLineEdit*>(watched);
  // A playback's steps land what was typed before it began, at the frame it
  // began at. What is typed while it plays is one value typed over many
  // frames: a step would land it half typed (each keystroke a key at another
  // frame); it lands as a whole, by Return or by the road that stops it.
  if (field && !flag_play &&
      (event->type() == QEvent::KeyPress || event->type() == QEvent::InputMethod ||
       event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::Drop))
    typed_pending = true;
  if (field && event->type() == QEvent::FocusIn) Typing() = field;
  if (field && event->type() == QEvent::FocusOut && Typing() == field) {
    // A menu or another window taking the focus leaves the field being
    // typed into; any other leaving applies it (the field's own work).
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) Typing() = nullptr;
  }
  if (!field || !superedit) return QObject::eventFilter(watched, event);
  const bool handled = Handles(field);
  switch (event->type()) {
    case QEvent::ContextMenu: {
      // A right click on a field of the main window opens the menu on the
      // release, when it did not drag.
      const auto* request = static_cast<QContextMenuEvent*>(event);
      const bool mouse = request->reason() == QContextMenuEvent::Mouse;
      if (mouse && (InMainWindow(field) || pressed_ == field)) return true;
      ANIFloat* record = FieldCurve(field);
      if (!record && !InMainWindow(field)) break;  // a dialog's field keeps its own menu
      ExecCurveMenu(field, record, mouse ? request->globalPos() : field->mapToGlobal(field->rect().center()));
      return true;
    }
    case QEvent::MouseButtonDblClick:
      if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
      if (const ANIFloat* record = FieldCurve(field)) {
        // After the click is through (the field selects its word as usual).
        const uint32_t key = record->key;
        QMetaObject::invokeMethod(qApp, [key] { OpenCurve(FindANIByKey(key)); }, Qt::QueuedConnection);
      }
      break;
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // A read-only field (the status line) keeps its own clicks.
      if (mouse->button() != Qt::RightButton || field->isReadOnly()) break;
      const bool scrubs = Scrubs(field);
      // A dialog's field that does not scrub keeps the platform's right click.
      if (!scrubs && !InMainWindow(field)) break;
      pressed_ = field;
      moved_ = false;
      if (scrubs) {
        dragged_ = field;
        last_y_ = mouse->globalPosition().toPoint().y();
        whole_ = qobject_cast<const QIntValidator*>(field->validator()) != nullptr;
        step_ = prefs.drag_step;
      }
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (pressed_ != field || mouse->button() != Qt::RightButton) break;
      EndScrub(field);
      pressed_ = nullptr;
      if (!moved_) {
        const QPoint at = mouse->globalPosition().toPoint();
        ANIFloat* record = FieldCurve(field);
        if (record || InMainWindow(field)) {
          ExecCurveMenu(field, record, at);
        } else {
          // A click that did not drag a dialog's field: its own menu.
          std::unique_ptr<QMenu> menu(field->createStandardContextMenu());
          menu->exec(at);
        }
      }
      moved_ = false;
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
      // Leaving the field applies it. A window the window system has not
      // made active (yet) gets no focus events: the field is applied here
      // then, or it would show a value the scene does not have.
      const bool focus_events = field->isActiveWindow();
      FocusHome(field)->setFocus(Qt::OtherFocusReason);
      if (!focus_events) emit field->editingFinished();
      last_y_ = WrapScrubCursor(field, global);
      return true;
    }
    default: break;
  }
  if (!handled) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::KeyPress: {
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
    default: break;
  }
  return QObject::eventFilter(watched, event);
}

void TextFieldBehaviour::EndScrub(QLineEdit* field) {
  if (dragged_ != field) return;
  dragged_ = nullptr;
  if (moved_) {
    field->setFocus(Qt::MouseFocusReason);
    FocusHome(field)->setFocus(Qt::OtherFocusReason);
  }
  if (prefs.auto_select) {
    field->setFocus(Qt::MouseFocusReason);
    field->selectAll();
  }
}

}  // namespace cv::desktop
