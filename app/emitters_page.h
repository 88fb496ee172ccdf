#pragma once
// The fluids page of the node panel: the emitter class combo box above the
// emitters list, the page's buttons, the selected emitter's "Fluid" section
// (the block of its fluid's type), its "Statistics" and its "Emitter" class
// page, the material name and description under them. The fluid pages
// model (fluid/fluid_pages.h) decides what each shows.

#include <QObject>

class QLabel;
class QToolButton;

namespace cv::desktop {

class ClassComboBox;
class FluidInfoDialog;
class NodePage;
class ParticleDisplayDialog;

class EmittersPage final : public QObject {
  Q_OBJECT
 public:
  explicit EmittersPage(NodePage* page);
  ~EmittersPage() override;

  ClassComboBox* class_combo() const { return combo_; }
  QToolButton* button(const char* name) const;
  QLabel* description() const { return description_; }
  ParticleDisplayDialog* display_dialog() const { return display_; }
  FluidInfoDialog* info_dialog() const { return info_; }
  // The sections and texts follow the emitter the model shows.
  void ShowFluid();

 private:
  NodePage* page_;
  ClassComboBox* combo_;
  QLabel* material_;
  QLabel* description_;
  FluidInfoDialog* info_;
  ParticleDisplayDialog* display_;
};

}  // namespace cv::desktop
