#pragma once
// "Preferences": the Environment, Controls and Layout pages over the one
// preferences record. CLOSE writes the settings file; Escape leaves it as
// it was (the changes stay in effect for this run).

#include <QDialog>

#include "cvmath/cvmath.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace cv::desktop {

// The colour chooser of the program: starts on `initial` (0 to 1 per
// component), fully opened, with the program's shared custom colours; false
// when cancelled.
bool InitChooseColor(QWidget* owner, Vector& color);

// The eight viewport layouts as miniatures; a click picks one.
class LayoutPicker final : public QWidget {
  Q_OBJECT
 public:
  explicit LayoutPicker(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {470, 90}; }
  // The layout whose miniature holds (x, y); 0 between them.
  static int LayoutAt(int x, int y);
  // The layout framed: the one in use until a click picks another.
  int chosen() const { return chosen_; }
  bool picked() const { return picked_; }

 signals:
  void LayoutChosen(int layout);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  int chosen_;
  bool picked_ = false;
};

class PreferencesDialog final : public QDialog {
  Q_OBJECT
 public:
  explicit PreferencesDialog(QWidget* parent = nullptr);

  QTabWidget* tabs() const { return tabs_; }
  QLineEdit* decimals_field() const { return decimals_; }
  QLineEdit* scale_field() const { return scale_; }
  QComboBox* platform_combo() const { return platform_; }
  QLineEdit* grid_squares_field() const { return grid_squares_; }
  QLineEdit* square_size_field() const { return square_size_; }
  LayoutPicker* layout_picker() const { return picker_; }
  // CLOSE: writes the settings file, lays the views out by a layout picked
  // (its splitters in the middle) and ends the dialog. Escape leaves the
  // layout as it was.
  void CloseAndWrite();

 signals:
  // A display option changed: the viewports repaint.
  void DisplayChanged();
  // The scene's platform or scale changed: what shows them follows at once.
  void SceneSettingsChanged();

 private:
  QWidget* EnvironmentPage();
  QWidget* ControlsPage();
  QWidget* LayoutPage();
  void SetColorButton(QPushButton* button, const Vector& color);

  QTabWidget* tabs_ = nullptr;
  QLineEdit* scenes_ = nullptr;
  QComboBox* platform_ = nullptr;
  QLineEdit* scale_ = nullptr;
  QLineEdit* decimals_ = nullptr;
  QLineEdit* grid_squares_ = nullptr;
  QLineEdit* square_size_ = nullptr;
  LayoutPicker* picker_ = nullptr;
};

}  // namespace cv::desktop
