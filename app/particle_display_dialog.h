#pragma once
// "Particle visualization": how the particles of a fluid are drawn: point
// size, velocity arrows and their length, the colour property with its two
// colours and the value range the colours span (automatic, or the user's
// MIN and MAX). What the fields show is the fluid pages model's
// (ParticleDisplayOf); every change repaints the viewports. "Particle
// tooltip" is the viewports' option of describing particles in their tooltip.

#include <QDialog>

struct Fluido;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace cv::desktop {

class ParticleDisplayDialog final : public QDialog {
  Q_OBJECT
 public:
  explicit ParticleDisplayDialog(QWidget* parent);
  void ShowFor(Fluido& fluid);
  // The fields again from the fluid.
  void Refresh();

  QComboBox* colour_property() const { return mode_; }
  QCheckBox* particle_tooltip() const { return tooltip_; }
  QLineEdit* min_field() const { return min_; }
  QLineEdit* max_field() const { return max_; }
  QLineEdit* point_size_field() const { return point_size_; }

 private:
  void Changed();
  void ChooseColour(bool second);

  Fluido* fluid_ = nullptr;
  QCheckBox* automatic_;
  QLineEdit* min_;
  QLineEdit* max_;
  QPushButton* update_;
  QLineEdit* point_size_;
  QLineEdit* arrow_length_;
  QPushButton* colour_a_;
  QPushButton* colour_b_;
  QComboBox* mode_;
  QCheckBox* arrows_;
  QCheckBox* tooltip_;
};

}  // namespace cv::desktop
