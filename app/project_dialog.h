#pragma once
// "Project management": the recent projects with their modification dates
// (a click opens one), another scene file, or a new project made from a name
// and a location. Ends with 1 when a project was opened or created.

#include <QDialog>

class QLineEdit;
class QTreeWidget;

namespace cv::desktop {

class ProjectDialog final : public QDialog {
  Q_OBJECT
 public:
  explicit ProjectDialog(QWidget* parent = nullptr);

  QLineEdit* name_field() const { return name_; }
  QLineEdit* location_field() const { return location_; }
  QLineEdit* full_path_field() const { return full_path_; }
  QTreeWidget* recent_list() const { return recent_; }

  void ChooseLocation();
  void ChooseFullPath();
  void CreateProject();
  void OpenProject();
  void OpenRecent(const QString& path);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowScenePath();

  QLineEdit* name_ = nullptr;
  QLineEdit* location_ = nullptr;
  QLineEdit* full_path_ = nullptr;
  QTreeWidget* recent_ = nullptr;
};

}  // namespace cv::desktop
