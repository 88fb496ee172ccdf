// Before Qt: the fluid has a member that Qt takes for one of its keywords.
#include "fluid/fluido.h"

#include "fluid_info_dialog.h"


#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "fluid/fluid_pages.h"
#include "scene/creador.h"
#include "host/scene_lock.h"
#include "node_watch.h"

namespace cv::desktop {

FluidInfoDialog::FluidInfoDialog(QWidget* parent) : QDialog(parent, Qt::Tool) {
  setObjectName("fluid_info");
  setWindowTitle("Fluid info");
  auto* form = new QFormLayout(this);
  name_ = new QLineEdit(this);
  name_->setMaxLength(64);
  description_ = new QPlainTextEdit(this);
  form->addRow("Name", name_);
  form->addRow("Description", description_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  form->addRow(buttons);
  // Cancel only hides the window; the edited text is dropped when ShowFor next fills the fields.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    // With no fluid nothing is written, yet the dialog still hides and emits Applied.
    if (fluid_) {
      SceneChange change;
      // The temporary UTF-8 arrays live until the end of this statement, so their pointers hold
      // only during the call.
      ApplyFluidInfo(*fluid_, description_->toPlainText().toUtf8().constData(), name_->text().toUtf8().constData());
    }
    hide();
    emit Applied();
  });
  // The emitter hides its particle dialogs when it is deleted.
  connect(&NodeWatch::Of(), &NodeWatch::NodeDeleted, this, [this](Nodo* node) {
    // Clearing the pointer keeps a later OK from writing through it.
    if (!fluid_ || fluid_->emitter != node) return;
    fluid_ = nullptr;
    hide();
  });
}

// Keeps a pointer without owning the fluid. Calling it again while the dialog is open replaces any
// text not yet confirmed.
void FluidInfoDialog::ShowFor(Fluido& fluid) {
  fluid_ = &fluid;
  name_->setText(QString::fromUtf8(fluid.material_name));
  description_->setPlainText(QString::fromUtf8(fluid.material_description));
  show();
  raise();
}

}  // namespace cv::desktop
