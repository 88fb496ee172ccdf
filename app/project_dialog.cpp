/*
 * Builds the window where a project is named and created, or an existing scene is opened from a
 * file dialog or the recent list. The name and location fields are the inputs, and the full path
 * is derived from them through ProjectScenePath. Choices leave the dialog through the globals
 * scene_file and scene_dir or through OpenScenePath, so callers read the result there and not from
 * the fields. A refused or cancelled step returns without calling done, which keeps the dialog
 * open for another try.
 */
#include "project_dialog.h"

#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <ctime>
#include <filesystem>

#include "fluid/run_control.h"
#include "host/host.h"
#include "scene/workspace.h"
#include "shell/main_commands.h"
#include "shell/projects.h"

namespace cv::desktop {

namespace {
// Real text in the field, not Qt's own placeholder, so code that reads the name must compare with
// it or it would pass for a project name.
constexpr const char* kPlaceholder = "<Type here>";
// The first focus of the name field in the program's run empties it.
bool first_name_focus = true;
}  // namespace

ProjectDialog::ProjectDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("project_dialog");
  setWindowTitle("Project management");
  auto* grid = new QGridLayout(this);

  grid->addWidget(new QLabel("Project name:", this), 0, 0);
  name_ = new QLineEdit(kPlaceholder, this);
  name_->setObjectName("project_name");
  // Focus changes of the field have no signal in QLineEdit, so the dialog watches its events in
  // eventFilter.
  name_->installEventFilter(this);
  grid->addWidget(name_, 0, 1, 1, 2);

  grid->addWidget(new QLabel("Location:", this), 1, 0);
  location_ = new QLineEdit(QString::fromUtf8(scene_dir), this);
  location_->setObjectName("project_location");
  location_->setReadOnly(true);
  grid->addWidget(location_, 1, 1);
  auto* browse_location = new QPushButton("...", this);
  browse_location->setObjectName("project_browse_location");
  grid->addWidget(browse_location, 1, 2);

  grid->addWidget(new QLabel("Full path:", this), 2, 0);
  full_path_ = new QLineEdit(this);
  full_path_->setObjectName("project_full_path");
  full_path_->setReadOnly(true);
  grid->addWidget(full_path_, 2, 1);
  auto* browse_path = new QPushButton("...", this);
  browse_path->setObjectName("project_browse_path");
  grid->addWidget(browse_path, 2, 2);

  auto* create = new QPushButton("CREATE A NEW PROJECT", this);
  create->setObjectName("project_create");
  auto* open = new QPushButton("OPEN A PROJECT", this);
  open->setObjectName("project_open");
  grid->addWidget(create, 3, 0, 1, 2);
  grid->addWidget(open, 3, 2);

  recent_ = new QTreeWidget(this);
  recent_->setObjectName("project_recent");
  recent_->setRootIsDecorated(false);
  recent_->setHeaderLabels({"Recent projects", "Modified"});
  recent_->header()->resizeSection(0, 200);
  recent_->setStyleSheet("QTreeWidget { background: rgb(197,197,225); color: rgb(25,25,255); }");
  recent_->setMinimumHeight(180);
  for (const RecentProjectRow& row : RecentProjectRows(static_cast<long long>(std::time(nullptr)))) {
    auto* item = new QTreeWidgetItem(recent_, {QString::fromUtf8(row.title.c_str()), QString::fromStdString(row.modified)});
    // The click handler reads the path back from column 0, whichever column was clicked; the title
    // alone would not identify the file.
    item->setData(0, Qt::UserRole, QString::fromUtf8(row.path.c_str()));
    item->setToolTip(0, QString::fromUtf8(row.path.c_str()));
  }
  grid->addWidget(recent_, 4, 0, 1, 3);

  // textEdited fires for typing only, so the setText in ChooseFullPath and the clear in
  // eventFilter do not run ShowScenePath.
  connect(name_, &QLineEdit::textEdited, this, [this] { ShowScenePath(); });
  connect(browse_location, &QPushButton::clicked, this, &ProjectDialog::ChooseLocation);
  connect(browse_path, &QPushButton::clicked, this, &ProjectDialog::ChooseFullPath);
  connect(create, &QPushButton::clicked, this, &ProjectDialog::CreateProject);
  connect(open, &QPushButton::clicked, this, &ProjectDialog::OpenProject);
  connect(recent_, &QTreeWidget::itemClicked, this,
          [this](QTreeWidgetItem* item) { OpenRecent(item->data(0, Qt::UserRole).toString()); });
  // Keeps the opening focus off the name field, where it would use up first_name_focus and wipe
  // the placeholder before the user went there.
  recent_->setFocus();
}

bool ProjectDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == name_ && event->type() == QEvent::FocusIn && first_name_focus) {
    first_name_focus = false;
    name_->clear();
  }
  // The event is passed on, so the field still takes the focus after being emptied.
  return QDialog::eventFilter(watched, event);
}

// The scene file of the project being named, once both parts are there.
void ProjectDialog::ShowScenePath() {
  const std::string name = name_->text().toStdString(), location = location_->text().toStdString();
  if (name.empty() || name == kPlaceholder || location.empty()) return;
  const std::string path = ProjectScenePath(location, name);
  // A path too long to hold is refused when the project is created.
  if (path.size() < kScenePathMax) std::snprintf(scene_file, sizeof scene_file, "%s", path.c_str());
  full_path_->setText(QString::fromUtf8(path.c_str()));
}

void ProjectDialog::ChooseLocation() {
  char folder[kMaxPath];
  std::snprintf(folder, sizeof folder, "%s", location_->text().toUtf8().constData());
  // SelectDir takes the buffer as the starting folder and writes the choice over it; when
  // cancelled in the Qt host it stays as it was, and the same location is set again.
  SelectDir(this, folder);
  location_->setText(QString::fromUtf8(folder));
  ShowScenePath();
}

void ProjectDialog::ChooseFullPath() {
  const STR_File chosen = Graba(this, 3);
  // A cancelled dialog gives a null or empty path; that and a path too long both leave everything
  // unchanged.
  if (!chosen.path || !chosen.path[0] || !PathFits(chosen.path, kScenePathMax)) return;
  const std::string path = chosen.path;
  std::string folder, file;
  SplitScenePath(path, &folder, &file);
  const std::size_t dot = file.rfind('.');
  location_->setText(QString::fromUtf8(folder.c_str()));
  // Only the last extension goes: "tank.v2.abc" becomes "tank.v2", and a file without a dot keeps
  // its whole name.
  name_->setText(QString::fromUtf8((dot == std::string::npos ? file : file.substr(0, dot)).c_str()));
  std::snprintf(scene_file, sizeof scene_file, "%s", path.c_str());
  std::snprintf(scene_dir, sizeof scene_dir, "%s", folder.c_str());
  // Called without a location or name, unlike in CreateProject, so scene_file and scene_dir are
  // filled first.
  CreateProjectFolders(nullptr, nullptr);
  UpdateTitle();
  done(1);
}

void ProjectDialog::CreateProject() {
  const std::string name = name_->text().toStdString(), location = location_->text().toStdString();
  const std::string path = ProjectScenePath(location, name);
  // The name becomes one folder: no separators, no "." or "..".
  if (name.empty() || name == kPlaceholder || path.empty()) {
    CVMessageBox("You must enter a project name", "Corvane", kIconWarning);
    return;
  }
  if (name.find_first_of("/\\") != std::string::npos || name == "." || name == "..") {
    CVMessageBox("A project name cannot hold \"/\" or be \".\" or \"..\"", "Corvane", kIconWarning);
    return;
  }
  if (!PathFits(path.c_str(), kScenePathMax)) return;
  const std::string parent = ProjectParentFolder(path);
  std::error_code error;
  // The error_code overload does not throw: a folder that cannot be examined counts as absent and
  // leads to the question.
  if (!std::filesystem::is_directory(parent, error)) {
    // Creating a folder loses nothing: Return answers Yes.
    if (!AskYesNoHarmless("Scenes folder doesn't exist. Create?")) return;
    // Makes every missing level of the path, not just the last, and resets the error left by the
    // check above.
    std::filesystem::create_directories(parent, error);
    if (error) {
      CVMessageBox("Couldn't create folder", "Corvane", kIconWarning);
      return;
    }
  }
  // Reached only after all the refusals above, with the length already tested against
  // kScenePathMax.
  std::snprintf(scene_file, sizeof scene_file, "%s", path.c_str());
  CreateProjectFolders(location.c_str(), name.c_str());
  UpdateTitle();
  done(1);
}

void ProjectDialog::OpenProject() {
  const STR_File chosen = Abre(this, 3);
  if (!chosen.path || !chosen.path[0]) return;
  // The path is copied because the Qt host returns it in buffers that its next open dialog fills
  // again. A scene that fails to open leaves the dialog up.
  if (OpenScenePath(std::string(chosen.path).c_str(), true)) done(1);
}

void ProjectDialog::OpenRecent(const QString& path) {
  if (OpenScenePath(path.toUtf8().constData(), true)) done(0);
}

}  // namespace cv::desktop
