#pragma once
// The particle deletion tool: shown while particles are picked for deletion
// ("Delete particles by selection" on the emitters panel). It names the
// emitter, shows how many of its particles are picked and deletes them;
// closing it ends the mode. The mode itself is the model's
// (fluid/particle_deletion.h).

#include <QDialog>

class QLabel;
class QPushButton;

namespace cv::desktop {

class MainWindow;

class ParticleDeletionWindow final : public QDialog {
  Q_OBJECT
 public:
  // Registers the window with the model; it is made when the mode first
  // goes on, over `main`.
  static void Install(MainWindow& main);
  static ParticleDeletionWindow* Instance();

  QLabel* picked() const { return picked_; }
  QPushButton* delete_button() const { return delete_; }

  void SetPicked(int count);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  explicit ParticleDeletionWindow(QWidget* owner);
  void ModeChanged(bool on);
  void DeletePicked();

  QLabel* emitter_ = nullptr;
  QLabel* picked_ = nullptr;
  QPushButton* delete_ = nullptr;
};

}  // namespace cv::desktop
