#pragma once
// "Particle selection": the particle groups picked in the viewports. Adds
// the pending picked group, chooses the current group, freezes it or lets it
// follow, deletes it, or removes its particles. The groups and every
// decision are the model's (fluid/particle_group.h); the dialog shows them.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace cv::desktop {

class ParticleSelectionDialog final : public QDialog {
  Q_OBJECT
 public:
  // Registers the dialog with the group model; the dialog is made on the
  // first Show, over `owner`.
  static void Install(QWidget* owner);
  static ParticleSelectionDialog* Show();
  static ParticleSelectionDialog* Instance();

  QPushButton* add_button() const { return add_; }
  QComboBox* selection() const { return selection_; }
  QCheckBox* follow() const { return follow_; }
  QPushButton* delete_button() const { return delete_; }
  QPushButton* remove_button() const { return remove_; }

  void UpdateList();
  void UpdatePanel();

 signals:
  // The dialog was closed: the viewports leave their particle-selection mode.
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  explicit ParticleSelectionDialog(QWidget* owner);

  QPushButton* add_ = nullptr;
  QComboBox* selection_ = nullptr;
  QCheckBox* follow_ = nullptr;
  QPushButton* link_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* remove_ = nullptr;
};

}  // namespace cv::desktop
