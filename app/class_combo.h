#pragma once
// A class combo box of the node panel (emitters, daemons, tools): the
// entries of a class list of the plug-in host, drawn as the lists of the
// program draw them; choosing an entry hands its class id on and the box
// goes back to its first entry (the tools box keeps the chosen tool).

#include <QComboBox>
#include <functional>

struct ClassCombo;

namespace cv::desktop {

class ClassComboBox final : public QComboBox {
  Q_OBJECT
 public:
  // `emitters`: the colours of the emitters box; `keep`: the chosen entry
  // stays shown.
  ClassComboBox(ClassCombo& model, bool emitters, bool keep, std::function<void(int class_id)> chosen,
                QWidget* parent);
  // The entries again from the model.
  void Refill();
  // Every class combo box of the program again (the host's classes changed).
  static void RefillAll();

 private:
  ClassCombo& model_;
  bool emitters_;
};

}  // namespace cv::desktop
