#pragma once
// The daemons page of the node panel: the class combo box above the daemons
// list (choosing a class makes a daemon of it), the buttons "select all" and
// "delete selected", and the "Daemon" section that the panel fills with the
// selected daemon's class page. The decisions are the daemon model's
// (scene/daemon.h).

#include <QObject>

namespace cv::desktop {

class ClassComboBox;
class NodePage;

class DaemonsPage final : public QObject {
  Q_OBJECT
 public:
  explicit DaemonsPage(NodePage* page);
  ClassComboBox* class_combo() const { return combo_; }

 private:
  ClassComboBox* combo_;
};

}  // namespace cv::desktop
