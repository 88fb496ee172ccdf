#pragma once
// The strip along the bottom of the main window: the simulation time, the
// selection's transform fields, the frame buttons, the run's progress bar and
// the status line that shows every log message in its kind's colour. A click
// on the status line shows or hides the messages window.

#include <QWidget>

#include "curve_menu.h"
#include "host/host.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QToolButton;

namespace cv::desktop {

class ControlBar final : public QWidget, public AnimatableFieldOwner {
  Q_OBJECT
 public:
  explicit ControlBar(QWidget* parent = nullptr);

  void ShowStatus(LogKind kind, const QString& message);
  void ShowSimTime(const QString& text);
  void ShowProgress(int percent);
  // The word beside the status line while particles-only mode is on.
  void ShowParticlesOnly(bool on);
  QLabel* particles_only_mark() const { return particles_only_; }
  // The play button's look follows the playback state.
  void RefreshPlayButton();

  QLineEdit* status_line() const { return status_; }
  QToolButton* frame_button(int id) const;
  // Transform field 1540, 1541 or 1542; null for another id.
  QLineEdit* field(int control) const;
  // A transform field edits a channel of the selected node.
  ANIFloat* FieldCurve(const QLineEdit* field) const override;
  // A refresh of `field` keeps what is typed in it: the frame shown is the
  // one it was typed at, or a run moves the frames under it.
  bool KeepsTypedText(const QLineEdit* field) const;
  // A refresh of `field` to the scene's `text` (unless it keeps what is
  // typed in it).
  void ShowFieldText(QLineEdit* field, const QString& text);

 signals:
  void StatusLineClicked();
  // A frame button moved to another frame (or started/stopped playback).
  void FrameChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QToolButton* AddFrameButton(int id, const QString& text, const QString& tip);

  QLabel* time_ = nullptr;
  QLineEdit* fields_[3] = {};
  static constexpr int kTypedOverPlayback = -1;
  int typed_frame_[3] = {};  // the frame each field was last typed at
  // The text each field last showed of the scene or last applied: a field
  // left holding it, untouched, has nothing to apply.
  QString settled_text_[3];
  QProgressBar* progress_ = nullptr;
  QLineEdit* status_ = nullptr;
  QLabel* particles_only_ = nullptr;
};

// Background colour of the status line for a message kind.
QColor StatusColor(LogKind kind);

}  // namespace cv::desktop
