#pragma once
// What the text fields of the program get. In every window but the file
// dialogs: right-button scrubbing of the number a field holds. In the main
// window also Enter and Escape handing the focus back to the main window
// (which applies the field, as any loss of focus does), and no context menu
// but the curve menu of an animatable parameter (curve_menu.h: on a right
// click that did not drag, or the menu key; a double click opens the curve).
// Fields of other windows keep their keys and, unless they edit an
// animatable parameter, their menu (on a right click that did not drag).
// Installed once, for fields made later too.
//
// Scrubbing (with the "Num Drag" preference on and `superedit` set): moving
// the mouse up by n pixels adds n x "Drag step" (n x 1 in a field that takes
// whole numbers only: one with a QIntValidator), down subtracts it; after
// each move the field is applied by a focus round trip through its window
// (the main window, or the dialog the field is in); the cursor wraps
// between the screen's top and bottom rows. A field whose text is not a
// number is left alone; a field with the property "no_scrub" set to true
// never scrubs. With "Num Autosel" the text is selected at the end.

#include <QObject>
#include <QPointer>

#include "host/numfields.h"  // superedit

class QLineEdit;
class QPoint;
class QWidget;

namespace cv::desktop {

class TextFieldBehaviour final : public QObject {
  Q_OBJECT
 public:
  // Gives the behaviour to the text fields of `main_window`.
  explicit TextFieldBehaviour(QWidget* main_window);

  // The new text of a field after a scrub of `pixels_up` (negative: down);
  // false when the text is no number.
  static bool ScrubbedText(const QString& text, int pixels_up, bool whole_numbers, float step, QString* out);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool InMainWindow(const QLineEdit* field) const;
  bool Handles(const QLineEdit* field) const;
  bool Scrubs(const QLineEdit* field) const;
  QWidget* FocusHome(const QLineEdit* field) const;
  // The right button came up after a scrub of `field`.
  void EndScrub(QLineEdit* field);
  // `event` to `watched` starts a command (see LandTypedText).
  bool StartsCommand(QObject* watched, QEvent* event) const;

  QWidget* main_window_;
  QPointer<QLineEdit> pressed_;  // right button down on it
  QPointer<QLineEdit> dragged_;
  bool moved_ = false;
  int last_y_ = 0;
  float step_ = 0.0f;
  bool whole_ = false;
};

// What is typed lands before any command: the text field being typed into
// applies what it holds, as leaving it does. A field that gave way to a menu
// or another window (which does not apply it) still counts as being typed
// into. TextFieldBehaviour calls it before every menu item, shortcut, button
// and window close, and the main window's command dispatcher before each of
// its commands.
void LandTypedText();
// `field` applies what is typed in it, as leaving it does (a parameter
// list's box applies and closes).
void LandField(QLineEdit* field);
// A key, a paste or a drop went to a text field since TypedTextLanded was
// last called: something may be typed and not landed. Any thread.
bool TypedTextPending();
void TypedTextLanded();

// The endless drag of a scrub: a cursor that reached the top (bottom) row
// of `widget`'s screen moves to the other end. Returns the cursor's y after.
int WrapScrubCursor(const QWidget* widget, const QPoint& global);

}  // namespace cv::desktop
