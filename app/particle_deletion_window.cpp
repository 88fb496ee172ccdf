/*
 * Links the model's particle deletion mode to a small tool window. The model reports through two
 * hooks that Install fills, and both bring their work to the GUI thread before a widget is
 * touched. The window is made the first time the mode goes on; after that it is hidden and shown
 * again. Closing or rejecting it ends the mode, and its button deletes the picked particles inside
 * a scene change and then marks the scene.
 */
#include "particle_deletion_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "fluid/particle_deletion.h"
#include "host/scene_lock.h"
#include "host/scene_modified.h"
#include "main_window.h"
#include "qt_host.h"
#include "scene/creador.h"
#include "shell/main_commands.h"
#include "viewport/viewport_area.h"

namespace cv::desktop {

namespace {

// Guarded pointers turn null when Qt destroys the widget, so a job posted earlier can still test
// them when it runs.
QPointer<MainWindow> g_main;
QPointer<ParticleDeletionWindow> g_window;

// Runs on the GUI thread: at once when called there, else posted.
void OnGui(std::function<void()> job) {
  if (OnGuiThread())
    job();
  else
    GuiPost(std::move(job));
}

}  // namespace

void ParticleDeletionWindow::Install(MainWindow& main) {
  g_main = &main;
  ParticleDeletionUi& hooks = ParticleDeletionUiHooks();
  // The job carries just the flag and looks up the rest when it runs, as the main window may be
  // gone by then.
  hooks.mode_changed = [](bool on) {
    OnGui([on] {
      if (!g_main) return;
      if (!g_window && on) g_window = new ParticleDeletionWindow(g_main);
      if (g_window) g_window->ModeChanged(on);
      if (auto* button = g_main->findChild<QToolButton*>("emitters_delete_particles")) button->setChecked(on);
      if (g_main->viewports()) g_main->viewports()->ShowModeCursor();
    });
  };
  hooks.picked = [](int count) {
    OnGui([count] {
      if (g_window) g_window->SetPicked(count);
    });
  };
  // Empty hooks replace these, so the model no longer calls into a window system that is being
  // torn down.
  QObject::connect(&main, &QObject::destroyed, [] { ParticleDeletionUiHooks() = ParticleDeletionUi(); });
}

ParticleDeletionWindow* ParticleDeletionWindow::Instance() { return g_window; }

ParticleDeletionWindow::ParticleDeletionWindow(QWidget* owner) : QDialog(owner, Qt::Tool) {
  setObjectName("particle_deletion");
  setWindowTitle("Delete particles");
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  emitter_ = new QLabel(this);
  emitter_->setObjectName("deletion_emitter");
  picked_ = new QLabel(this);
  picked_->setObjectName("picked_count");
  auto* how = new QLabel(
      "Shift-drag a band in a view to pick particles;\n"
      "Ctrl adds to the pick, Alt takes from it.\n"
      "Deleted particles cannot be undone.",
      this);
  delete_ = new QPushButton("Delete picked", this);
  delete_->setObjectName("delete_picked");
  // Push buttons in a QDialog are auto-default, so Enter could press this one and delete for good.
  delete_->setAutoDefault(false);
  layout->addWidget(emitter_);
  layout->addWidget(picked_);
  layout->addWidget(how);
  layout->addWidget(delete_);
  connect(delete_, &QPushButton::clicked, this, [this] { DeletePicked(); });
  SetPicked(0);
}

void ParticleDeletionWindow::ModeChanged(bool on) {
  if (!on) {
    hide();
    return;
  }
  Creador* e = ParticleDeletionEmitter();
  emitter_->setText(QString("Emitter: %1").arg(QString::fromLatin1(e ? e->name : "")));
  // The count shown when the mode was last on is stale, so it starts again from zero with the
  // button disabled.
  SetPicked(0);
  show();
  raise();
}

void ParticleDeletionWindow::SetPicked(int count) {
  picked_->setText(count == 1 ? QString("1 particle picked") : QString("%1 particles picked").arg(count));
  delete_->setEnabled(count > 0);
}

void ParticleDeletionWindow::DeletePicked() {
  int removed = 0;
  {
    // The viewports draw the particles being removed.
    SceneChange change;
    removed = DeletePickedParticles();
  }
  // The particles are left out of the comparison of changes: a deletion marks.
  if (removed > 0) MarkSceneModified();
  SetPicked(0);
}

// QDialog's handler calls reject() on a visible dialog, so a close from the frame ends the mode
// there and then once more here; EndParticleDeletionMode has to bear a second call.
void ParticleDeletionWindow::closeEvent(QCloseEvent* event) {
  QDialog::closeEvent(event);
  EndParticleDeletionMode();
}

void ParticleDeletionWindow::reject() {
  QDialog::reject();
  EndParticleDeletionMode();
}

}  // namespace cv::desktop
