/*
 * Builds the run controls and passes user input on to the simulation. A click goes through
 * SimControlCommand and a finished frame entry through FrameFieldChanged; the widget then shows
 * the resulting program state and emits Changed. It keeps no copy of the run state: Refresh reads
 * the globals each time, so it must be called after whatever changes them. ShowProgress and
 * ShowFrame bring in values from outside.
 */
#include "sim_control.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>

#include "fluid/run_control.h"
#include "fluid/sim_thread.h"
#include "qt_host.h"
#include "scene/simulation_options.h"
#include "scene/timeline.h"

namespace cv::desktop {

SimControl::SimControl(QWidget* parent) : QWidget(parent) {
  setObjectName("simulation_control");
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(4, 4, 4, 4);
  progress_ = new QProgressBar(this);
  progress_->setObjectName("run_progress");
  progress_->setRange(0, 100);
  progress_->setValue(0);
  grid->addWidget(progress_, 0, 0, 1, 4);
  grid->addWidget(AddButton(kParticlesOnlyButton, "Particles", "Start simulation (only particles)"), 1, 0);
  grid->addWidget(AddButton(kStartStopButton, "Start", "Start simulation"), 1, 1);
  grid->addWidget(AddButton(kResetButton, "Reset", "Reset simulation"), 1, 2);
  frame_field_ = new QLineEdit("0", this);
  frame_field_->setObjectName("frame_field");
  frame_field_->setFixedWidth(60);
  grid->addWidget(frame_field_, 1, 3);
  // Return or loss of focus ends an entry. Text that is no integer, such as "abc", changes no
  // frame: the field goes back to the shown frame, and Changed is still emitted.
  connect(frame_field_, &QLineEdit::editingFinished, this, [this] {
    bool ok = false;
    const int n = frame_field_->text().trimmed().toInt(&ok);
    // Taken: the frame change lands what else is typed, not this again.
    frame_field_->setModified(false);
    if (ok) FrameFieldChanged(n);
    frame_field_->setText(QString::number(ShownFrame()));
    emit Changed();
  });
  Refresh();
}

QToolButton* SimControl::AddButton(int id, const QString& text, const QString& tip) {
  auto* b = new QToolButton(this);
  // The id in the object name is how button() finds the widget again, so the two patterns must
  // stay equal.
  b->setObjectName(QString("sim_button_%1").arg(id));
  b->setText(text);
  b->setToolTip(tip);
  b->setMinimumWidth(56);
  if (id == kParticlesOnlyButton) {
    // Pressed in, in the colour of the word beside the status line.
    b->setCheckable(true);
    b->setStyleSheet("QToolButton:checked { background: rgb(255,200,0); border: 1px inset gray; }");
  }
  connect(b, &QToolButton::clicked, this, [this, id] {
    // A reset ends the simulation thread: the GUI keeps answering it meanwhile.
    if (id == kResetButton)
      GuiServeWhile([] { SimControlCommand(kResetButton); });
    else
      SimControlCommand(id);
    // A click toggles a checkable button by itself; Refresh then sets it from the actual mode,
    // whatever the command did.
    Refresh();
    emit Changed();
  });
  return b;
}

QToolButton* SimControl::button(int id) const { return findChild<QToolButton*>(QString("sim_button_%1").arg(id)); }

void SimControl::Refresh() {
  // A pending mesh stop keeps the word "Stop" although sim_running may already be false. The null
  // tests cover an id for which no button was added.
  if (QToolButton* start = button(kStartStopButton)) start->setText(sim_running || stop_pending_mesh ? "Stop" : "Start");
  if (QToolButton* particles = button(kParticlesOnlyButton)) {
    const bool only = !FullSimRequested();
    particles->setChecked(only);
    particles->setToolTip(only ? "Particles only is on: frames stand still and nothing is written. Click to turn it off"
                               : "Start simulation (only particles)");
  }
}

// Out-of-range values land on the bounds: 130 shows 100 and -5 shows 0. QProgressBar would
// otherwise ignore them.
void SimControl::ShowProgress(int percent) { progress_->setValue(std::clamp(percent, 0, 100)); }

void SimControl::ShowFrame(int frame_number) {
  // A field holding the focus shows the frame too, unless a number is being
  // typed into it.
  if (!frame_field_->hasFocus() || !frame_field_->isModified()) frame_field_->setText(QString::number(frame_number));
  Refresh();
}

}  // namespace cv::desktop
