// Before Qt: the fluid has a member that Qt takes for one of its keywords.
#include "fluid/fluido.h"

#include <limits>

#include "particle_display_dialog.h"


#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include "fluid/fluid_pages.h"
#include "scene/creador.h"
#include "fluid/sim_settings.h"
#include "host/host.h"
#include "host/numfields.h"
#include "host/scene_lock.h"
#include "node_watch.h"
#include "preferences_dialog.h"
#include "scene/nodo.h"

namespace cv::desktop {

namespace {

// FormatFloat writes into the local buffer; the QString takes its own copy before the buffer goes.
QString Number(float v) {
  char text[64];
  return QString::fromLatin1(FormatFloat(v, text));
}

// A text that does not parse gives a message and `fallback`. Callers that pass the present value
// therefore store the same value again.
float FieldValue(const QLineEdit* field, float fallback) {
  double v = 0;
  if (cv::ParseNumber(field->text().toLatin1().constData(), &v)) return static_cast<float>(v);
  CVMessage("\\W\"%s\" is not a number; the value stays", field->text().trimmed().toUtf8().constData());
  return fallback;
}

// Components run from 0 to 1 and are truncated: 0.5 gives 127.5 and so 127.
void Paint(QPushButton* swatch, const Vector& c) {
  swatch->setStyleSheet(QString("background: rgb(%1,%2,%3);")
                            .arg(static_cast<int>(c.x * 255))
                            .arg(static_cast<int>(c.y * 255))
                            .arg(static_cast<int>(c.z * 255)));
}

}  // namespace

ParticleDisplayDialog::ParticleDisplayDialog(QWidget* parent) : QDialog(parent, Qt::Tool) {
  setObjectName("particle_display");
  setWindowTitle("Particle visualization");
  auto* form = new QFormLayout(this);
  automatic_ = new QCheckBox("Automatic MAX/MIN ranges", this);
  min_ = new QLineEdit(this);
  max_ = new QLineEdit(this);
  update_ = new QPushButton("Update", this);
  point_size_ = new QLineEdit(this);
  arrow_length_ = new QLineEdit(this);
  min_->setObjectName("display_min");
  max_->setObjectName("display_max");
  point_size_->setObjectName("point_size");
  arrow_length_->setObjectName("arrow_length");
  colour_a_ = new QPushButton(this);
  colour_b_ = new QPushButton(this);
  mode_ = new QComboBox(this);
  // The numbers are colour_mode codes, kept as item data because rows and codes differ: "Velocity
  // X" is row 1 but mode 7. Read the mode from the data, not from the row index.
  const std::pair<const char*, int> modes[] = {{"Velocity", 1},   {"Velocity X", 7}, {"Velocity Y", 8},
                                               {"Velocity Z", 9}, {"Pressure", 2},   {"Density", 6},
                                               {"Temperature", 5}, {"Constant", 3}};
  for (const auto& [text, mode] : modes) mode_->addItem(text, mode);
  arrows_ = new QCheckBox("Display arrows", this);
  tooltip_ = new QCheckBox("Particle tooltip", this);
  auto* close = new QPushButton("CLOSE", this);
  // Enter typed in a number field would otherwise press an auto-default button as well.
  for (QPushButton* b : {update_, colour_a_, colour_b_, close}) b->setAutoDefault(false);
  auto* swatches = new QHBoxLayout;
  swatches->addWidget(colour_a_);
  swatches->addWidget(colour_b_);
  form->addRow(automatic_);
  form->addRow("MIN:", min_);
  form->addRow("MAX:", max_);
  form->addRow(update_);
  form->addRow("Point size", point_size_);
  form->addRow("Arrow length", arrow_length_);
  form->addRow("Colors", swatches);
  form->addRow("Color property", mode_);
  form->addRow(arrows_);
  form->addRow(tooltip_);
  form->addRow(close);

  connect(close, &QPushButton::clicked, this, &QDialog::hide);
  // The viewports draw with these values: they change under the scene lock.
  connect(automatic_, &QCheckBox::clicked, this, [this](bool on) {
    SceneChange change;
    if (fluid_) fluid_->auto_range[RANGE_SPEED] = on;
    Changed();
  });
  for (QLineEdit* f : {min_, max_})
    connect(f, &QLineEdit::editingFinished, this, [this] {
      SceneChange change;
      if (fluid_) {
        // The values in force serve as fallbacks for each field on its own: a refused MIN keeps
        // the old minimum while a good MAX is still taken.
        const ParticleDisplayFields d = ParticleDisplayOf(*fluid_);
        SetDisplayRange(*fluid_, FieldValue(min_, d.min), FieldValue(max_, d.max));
      }
      Changed();
    });
  connect(update_, &QPushButton::clicked, this, [this] {
    SceneChange change;
    if (fluid_) {
      // Freezes the fluid's present speed limits as the user's MIN and MAX.
      fluid_->user_min[RANGE_SPEED] = fluid_->speed_min;
      fluid_->user_max[RANGE_SPEED] = fluid_->speed_max;
    }
    Changed();
  });
  connect(point_size_, &QLineEdit::editingFinished, this, [this] {
    SceneChange change;
    if (fluid_) fluid_->point_size = FieldValue(point_size_, fluid_->point_size);
    Changed();
  });
  connect(arrow_length_, &QLineEdit::editingFinished, this, [this] {
    SceneChange change;
    // A typed length shows the arrows; a text refused changes nothing.
    if (fluid_) {
      // NaN marks a refused text. The present length could not serve as the mark, because typing
      // that same length must still turn the arrows on.
      const float typed = FieldValue(arrow_length_, std::numeric_limits<float>::quiet_NaN());
      // NaN is unequal to itself, so this holds for a number and fails for a refused text.
      if (typed == typed) {
        fluid_->line_length = static_cast<float>(ClampToRange(typed, 0, 666));
        fluid_->velocity_lines = true;
      }
    }
    Changed();
  });
  connect(arrows_, &QCheckBox::clicked, this, [this](bool on) {
    SceneChange change;
    if (fluid_) fluid_->velocity_lines = on;
    Changed();
  });
  connect(tooltip_, &QCheckBox::clicked, this, [this](bool on) {
    SceneChange change;
    // This option is not a member of the fluid, so it can be changed even with no fluid shown.
    particle_info = on;
    Changed();
  });
  connect(mode_, &QComboBox::activated, this, [this](int index) {
    SceneChange change;
    // Without a fluid there is no mode to set and nothing to show again.
    if (!fluid_) return;
    fluid_->colour_mode = mode_->itemData(index).toInt();
    if (selnodo) selnodo->SetParameterBlock();
    Changed();
  });
  connect(colour_a_, &QPushButton::clicked, this, [this] { ChooseColour(false); });
  connect(colour_b_, &QPushButton::clicked, this, [this] { ChooseColour(true); });
  // The emitter hides its particle dialogs when it is deleted.
  connect(&NodeWatch::Of(), &NodeWatch::NodeDeleted, this, [this](Nodo* node) {
    // Deleting some other node leaves the dialog as it is. For its own emitter the pointer is
    // cleared before hiding, since hiding may take the focus from a field and run its
    // editingFinished handler, which tests fluid_.
    if (!fluid_ || fluid_->emitter != node) return;
    fluid_ = nullptr;
    hide();
  });
}

// Keeps a bare pointer, which stays in use until the emitter's deletion is reported or another
// call switches the dialog to a different fluid.
void ParticleDisplayDialog::ShowFor(Fluido& fluid) {
  fluid_ = &fluid;
  Refresh();
  show();
  raise();
}

// Fills the controls from the fluid. The handlers listen to clicked, activated and
// editingFinished, which setChecked, setCurrentIndex and setText do not emit, so a refresh never
// starts an edit. Connecting toggled or textChanged instead would make it loop back.
void ParticleDisplayDialog::Refresh() {
  if (!fluid_) return;
  const ParticleDisplayFields d = ParticleDisplayOf(*fluid_);
  automatic_->setChecked(fluid_->auto_range[RANGE_SPEED]);
  min_->setText(Number(d.min));
  max_->setText(Number(d.max));
  // The casts give the initializer list a single element type; the three controls of the user's
  // range are enabled or greyed together.
  for (QWidget* w : {static_cast<QWidget*>(min_), static_cast<QWidget*>(max_), static_cast<QWidget*>(update_)})
    w->setEnabled(d.range_enabled);
  point_size_->setText(Number(d.point_size));
  arrow_length_->setText(Number(d.arrow_length));
  arrows_->setChecked(d.display_arrows);
  tooltip_->setChecked(d.particle_tooltip);
  colour_a_->setVisible(d.swatches_shown);
  colour_b_->setVisible(d.swatches_shown);
  Paint(colour_a_, fluid_->colour_a);
  Paint(colour_b_, fluid_->colour_b);
  // A mode that is not offered, such as 4, is not found; findData then gives -1 and the box goes
  // blank.
  mode_->setCurrentIndex(mode_->findData(fluid_->colour_mode));
}

// The user chooses on a copy, so no scene change is held while the dialog waits, and a cancelled
// choice writes nothing to the fluid.
void ParticleDisplayDialog::ChooseColour(bool second) {
  if (!fluid_) return;
  Vector chosen = second ? fluid_->colour_b : fluid_->colour_a;
  if (InitChooseColor(this, chosen)) {
    SceneChange change;
    // The colour dialog's event loop may have seen the emitter go.
    if (fluid_) (second ? fluid_->colour_b : fluid_->colour_a) = chosen;
  }
  Changed();
}

// Refreshing first puts the stored value back in the field, so a refused text disappears; the
// views are then asked to repaint.
void ParticleDisplayDialog::Changed() {
  Refresh();
  ForceGLView();
}

}  // namespace cv::desktop
