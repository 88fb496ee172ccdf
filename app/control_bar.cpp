#include "control_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QToolButton>

#include "fluid/run_control.h"
#include "fluid/sim_thread.h"
#include "scene/timeline.h"
#include "shell/control_bar.h"

namespace cv::desktop {

QColor StatusColor(LogKind kind) {
  switch (kind) {
    case LogKind::Warning: return {255, 80, 80};
    case LogKind::Notice: return {216, 216, 164};
    default: return {147, 158, 170};
  }
}

ControlBar::ControlBar(QWidget* parent) : QWidget(parent) {
  setObjectName("control_bar");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(2, 1, 2, 1);
  row->setSpacing(3);

  time_ = new QLabel(QString::fromStdString(SimTimeText(0.0, 0.0, 0.0)), this);
  time_->setObjectName("sim_time");
  // As wide as a long run's text, so the fields after it stay where they are
  // while the time counts.
  time_->setFixedWidth(time_->fontMetrics().horizontalAdvance(
                           QString::fromStdString(SimTimeText(9999.99, 0.999999, 99 * 60 + 59.99))) + 8);
  row->addWidget(time_);
  static const char* const kAxes[3] = {"X", "Y", "Z"};
  for (int i = 0; i < 3; ++i) {
    fields_[i] = new QLineEdit(this);
    fields_[i]->setObjectName(QString("transform_%1").arg(kAxes[i]));
    fields_[i]->setFixedWidth(70);
    fields_[i]->setToolTip(QString("%1 of the selection").arg(kAxes[i]));
    connect(fields_[i], &QLineEdit::editingFinished, this, [this, i, field = fields_[i]] {
      // The field finishes again when it loses the focus after its text was
      // applied (by Return or a command): applied once more, it would key the
      // value at whatever frame a playback shows by then. Left as a refresh
      // showed it, its text is the value rounded for showing, no value typed.
      if (!field->isModified() && field->text() == settled_text_[i]) return;
      // Taken (the keys of the window apply again, and the refresh that
      // follows the change may show the node's value); only the component
      // typed changes.
      field->setModified(false);
      settled_text_[i] = field->text();
      TransformFieldsChanged(i);
    });
    // Typed over a playback, the text waits for its Return (or a road that
    // lands it) whatever frames the playback shows meanwhile.
    connect(fields_[i], &QLineEdit::textEdited, this,
            [this, i] { typed_frame_[i] = flag_play ? kTypedOverPlayback : ShownFrame(); });
    fields_[i]->installEventFilter(this);
    row->addWidget(fields_[i]);
    // The spinner: a tenth up or down in this component.
    for (const auto& [arrow, step] : {std::pair{Qt::UpArrow, 0.1f}, std::pair{Qt::DownArrow, -0.1f}}) {
      auto* spin = new QToolButton(this);
      spin->setObjectName(QString("spin_%1_%2").arg(kAxes[i], step > 0 ? "up" : "down"));
      spin->setArrowType(arrow);
      spin->setFixedSize(14, 11);
      connect(spin, &QToolButton::clicked, this, [i, delta = step] { SpinTransform(i, delta); });
      row->addWidget(spin);
    }
  }

  struct Button {
    int id;
    const char* text;
    const char* tip;
  };
  static const Button kButtons[] = {
      {kFirstFrameButton, "|<", "First frame"}, {kPreviousFrameButton, "<", "Previous frame"},
      {kPlayButton, "Play", "Play"},            {kNextFrameButton, ">", "Next frame"},
      {kLastFrameButton, ">|", "Last simulated frame"},
  };
  for (const Button& b : kButtons) row->addWidget(AddFrameButton(b.id, b.text, b.tip));

  progress_ = new QProgressBar(this);
  progress_->setObjectName("progress");
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  progress_->setFixedWidth(120);
  progress_->setStyleSheet(
      "QProgressBar { background: rgb(197,197,197); border: 1px solid gray; }"
      "QProgressBar::chunk { background: rgb(0,100,0); }");
  row->addWidget(progress_);

  particles_only_ = new QLabel("PARTICLES ONLY", this);
  particles_only_->setObjectName("particles_only_mark");
  particles_only_->setToolTip("Particles-only mode: frames stand still and nothing is written. "
                              "The Particles button turns it off");
  particles_only_->setStyleSheet("QLabel { background: rgb(255,200,0); color: black; padding: 0 4px; }");
  particles_only_->hide();
  row->addWidget(particles_only_);

  status_ = new QLineEdit(this);
  status_->setObjectName("status_line");
  status_->setReadOnly(true);
  status_->installEventFilter(this);
  ShowStatus(LogKind::Normal, QString());
  row->addWidget(status_, 1);
}

void ControlBar::ShowParticlesOnly(bool on) { particles_only_->setVisible(on); }

QToolButton* ControlBar::AddFrameButton(int id, const QString& text, const QString& tip) {
  auto* button = new QToolButton(this);
  button->setObjectName(QString("frame_button_%1").arg(id));
  button->setText(text);
  button->setToolTip(tip);
  button->setAutoRaise(true);
  connect(button, &QToolButton::clicked, this, [this, id] {
    if (window()) window()->setFocus();
    PressFrameButton(id);
    RefreshPlayButton();
    emit FrameChanged();
  });
  return button;
}

ANIFloat* ControlBar::FieldCurve(const QLineEdit* field) const {
  for (int i = 0; i < 3; ++i)
    if (field && field == fields_[i]) return TransformFieldCurve(i);
  return nullptr;
}

bool ControlBar::KeepsTypedText(const QLineEdit* field) const {
  for (int i = 0; i < 3; ++i)
    if (field == fields_[i])
      return typed_frame_[i] == ShownFrame() || typed_frame_[i] == kTypedOverPlayback || sim_active || sim_running;
  return false;
}

void ControlBar::ShowFieldText(QLineEdit* field, const QString& text) {
  if (field->isModified() && KeepsTypedText(field)) return;
  field->setText(text);
  for (int i = 0; i < 3; ++i)
    if (field == fields_[i]) settled_text_[i] = text;
}

QLineEdit* ControlBar::field(int control) const {
  const int i = control - kTransformField;
  return i >= 0 && i < 3 ? fields_[i] : nullptr;
}

QToolButton* ControlBar::frame_button(int id) const {
  return findChild<QToolButton*>(QString("frame_button_%1").arg(id));
}

void ControlBar::RefreshPlayButton() {
  if (QToolButton* play = frame_button(kPlayButton)) play->setText(flag_play ? "Stop" : "Play");
}

void ControlBar::ShowStatus(LogKind kind, const QString& message) {
  const QColor c = StatusColor(kind);
  status_->setStyleSheet(QString("QLineEdit { background: rgb(%1,%2,%3); }").arg(c.red()).arg(c.green()).arg(c.blue()));
  status_->setText(message);
  status_->setCursorPosition(0);
}

void ControlBar::ShowSimTime(const QString& text) { time_->setText(text); }

void ControlBar::ShowProgress(int percent) { progress_->setValue(std::clamp(percent, 0, 100)); }

namespace {

bool IsUndoKey(const QKeyEvent& key) {
  const QKeyCombination k = key.keyCombination();
  return key.matches(QKeySequence::Undo) || key.matches(QKeySequence::Redo) ||
         k == QKeyCombination(Qt::ControlModifier, Qt::Key_Z) || k == QKeyCombination(Qt::ControlModifier, Qt::Key_Y) ||
         k == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
}

}  // namespace

bool ControlBar::eventFilter(QObject* watched, QEvent* event) {
  // Ctrl+Z and Ctrl+Y in a field whose value has been taken undo and redo
  // the scene's edits, as everywhere in the window; while a value is being
  // typed they undo and redo the typing.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* field = qobject_cast<QLineEdit*>(watched);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (field && !field->isModified() && IsUndoKey(*key)) {
      event->ignore();
      return true;
    }
  }
  if (watched == status_ && event->type() == QEvent::MouseButtonPress) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton) {
      emit StatusLineClicked();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace cv::desktop
