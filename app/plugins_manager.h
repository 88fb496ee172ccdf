#pragma once
// The plug-ins manager: the classes of every scanned plug-in library, the
// plug-ins folder, and a rescan of it. The rescan is refused while the scene
// holds emitters or daemons, whose nodes point into the loaded libraries.

#include <QDialog>

class QLineEdit;
class QTreeWidget;

namespace cv::desktop {

class PluginsManager final : public QDialog {
  Q_OBJECT
 public:
  explicit PluginsManager(QWidget* parent);

  QTreeWidget* list() const { return list_; }
  QLineEdit* folder_field() const { return folder_; }
  // Lists the scanned records' classes again.
  void FillList();
  // "Browse": a folder chosen by the user, then the rescan.
  void Browse();
  // The rescan from the folder field; false when refused or nothing found.
  bool Rescan();

 private:
  QTreeWidget* list_ = nullptr;
  QLineEdit* folder_ = nullptr;
};

}  // namespace cv::desktop
