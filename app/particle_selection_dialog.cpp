/*
 * Shows the model's particle groups and turns clicks into commands for it. A control goes through
 * Command to the model's callback, which decides; the hooks that Install fills let the model
 * refresh the list or the panel, hide the dialog or repaint the views. A refused command puts the
 * panel back to the model's state. A single dialog is kept in a file-level pointer, made on the
 * first Show, which needs Install to have run and returns null otherwise.
 */
#include "particle_selection_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "curve_menu.h"
#include "fluid/particle_group.h"
#include "host/host.h"
#include "host/scene_lock.h"
#include "scene/anifloat.h"

namespace cv::desktop {

namespace {

// Bare pointers: the dialog is the owner's child and dies with it, so the owner's destroyed signal
// clears both and empties the hooks.
QWidget* g_owner = nullptr;
ParticleSelectionDialog* g_dialog = nullptr;

// A refused edit leaves the model as it was: the controls show it again.
// Groups select and remove particles the viewports draw.
void Command(int item, void* value = nullptr) {
  SceneChange change;
  if (!ParticleSelectionCallback(item, value, nullptr) && g_dialog) g_dialog->UpdatePanel();
}

}  // namespace

void ParticleSelectionDialog::Install(QWidget* owner) {
  g_owner = owner;
  ParticleGroupUiHooks& hooks = ParticleGroupUi();
  hooks.update_list = [] {
    if (g_dialog) g_dialog->UpdateList();
  };
  hooks.update_panel = [] {
    if (g_dialog) g_dialog->UpdatePanel();
  };
  hooks.repaint = [] { ForceGLView(); };
  hooks.hide_dialog = [] {
    if (g_dialog) g_dialog->hide();
  };
  QObject::connect(owner, &QObject::destroyed, [] {
    g_dialog = nullptr;
    g_owner = nullptr;
    ParticleGroupUi() = ParticleGroupUiHooks();
  });
}

ParticleSelectionDialog* ParticleSelectionDialog::Instance() { return g_dialog; }

ParticleSelectionDialog* ParticleSelectionDialog::Show() {
  if (!g_dialog) {
    if (!g_owner) return nullptr;
    g_dialog = new ParticleSelectionDialog(g_owner);
  }
  // Filled again on every Show, as the dialog is kept while hidden; raise() brings forward one
  // that lies behind other windows.
  g_dialog->UpdateList();
  g_dialog->UpdatePanel();
  g_dialog->show();
  g_dialog->raise();
  return g_dialog;
}

ParticleSelectionDialog::ParticleSelectionDialog(QWidget* owner) : QDialog(owner, Qt::Tool) {
  setObjectName("particle_selection");
  setWindowTitle("Particle selection");
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  auto* section = new QGroupBox("Selection", this);
  auto* form = new QFormLayout(section);
  add_ = new QPushButton("Add group", section);
  selection_ = new QComboBox(section);
  selection_->setObjectName("group_selection");
  follow_ = new QCheckBox(section);
  link_ = new QPushButton("-", section);
  link_->setEnabled(false);
  delete_ = new QPushButton("Del group", section);
  remove_ = new QPushButton("Remove particles", section);
  // Enter must not add, delete or remove anything by way of an auto-default button.
  for (QPushButton* b : {add_, link_, delete_, remove_}) b->setAutoDefault(false);
  form->addRow(add_);
  form->addRow("Selection", selection_);
  form->addRow("Freeze/Follow", follow_);
  form->addRow("Link to", link_);
  form->addRow(delete_);
  form->addRow(remove_);
  layout->addWidget(section);
  layout->addStretch(1);

  connect(add_, &QPushButton::clicked, this, [] { Command(PS_ADD_GROUP); });
  connect(delete_, &QPushButton::clicked, this, [] { Command(PS_DEL_GROUP); });
  connect(remove_, &QPushButton::clicked, this, [] { Command(PS_REMOVE_PARTICLES); });
  connect(selection_, &QComboBox::activated, this, [this](int index) {
    // The item data is the address of the group, put there by UpdateList. The command takes the
    // address of this pointer, not the pointer itself, and it is valid just for the call.
    auto* chosen = static_cast<ParticleGroup*>(selection_->itemData(index).value<void*>());
    Command(PS_SELECTION, &chosen);
  });
  connect(follow_, &QCheckBox::clicked, this, [](bool on) { Command(PS_FOLLOW, &on); });
  // "Freeze/Follow" is animatable: the curve menu of the current group's.
  follow_->setContextMenuPolicy(Qt::CustomContextMenu);
  // With no current group there is no value to animate and no menu. The curve is looked up by the
  // address of the group's follow field.
  connect(follow_, &QCheckBox::customContextMenuRequested, this, [this](const QPoint& at) {
    if (current_group) ExecCurveMenu(follow_, FindANI(&current_group->follow), follow_->mapToGlobal(at));
  });
  UpdateList();
  UpdatePanel();
}

// Builds the rows afresh from the linked list, since they hold bare group pointers and must not
// outlast a deleted group. Adding to an empty box makes the first row current, so UpdatePanel
// follows to select the model's group.
void ParticleSelectionDialog::UpdateList() {
  selection_->clear();
  for (ParticleGroup* g = particle_groups; g; g = g->next)
    selection_->addItem(QString::fromLatin1(g->name), QVariant::fromValue<void*>(g));
  UpdatePanel();
}

// Selects the current group's row, or none (-1) when there is no group, and then greys and unticks
// the box. These setters do not emit clicked or activated, so no command goes back to the model.
void ParticleSelectionDialog::UpdatePanel() {
  const int at = selection_->findData(QVariant::fromValue<void*>(current_group));
  selection_->setCurrentIndex(current_group ? at : -1);
  follow_->setEnabled(current_group != nullptr);
  follow_->setChecked(current_group && current_group->follow);
}

// The hide_dialog hook calls hide(), which sends no close event, so Closed is not emitted on that
// path.
void ParticleSelectionDialog::closeEvent(QCloseEvent* event) {
  QDialog::closeEvent(event);
  emit Closed();
}

}  // namespace cv::desktop
