/*
 * Lists the scene's nodes with a line of information each, above an editable field for the scene
 * description. The constructor fills both once from SceneSummaryRows and SceneDescription, so the
 * rows are a snapshot taken on opening. The text goes back to the scene in done, whatever the
 * result code.
 */
#include "scene_info_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "icons.h"
#include "scene/nodo.h"
#include "shell/scene_summary.h"

namespace cv::desktop {

SceneInfoDialog::SceneInfoDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("scene_info_dialog");
  setWindowTitle("Scene info");
  resize(520, 420);
  auto* layout = new QVBoxLayout(this);
  list_ = new QTreeWidget(this);
  list_->setObjectName("scene_info_list");
  list_->setRootIsDecorated(false);
  list_->setColumnCount(2);
  list_->setHeaderLabels({"Element", "Information"});
  list_->header()->resizeSection(0, 140);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  for (const SummaryRow& row : SceneSummaryRows()) {
    auto* item = new QTreeWidgetItem(list_, {QString::fromUtf8(row.name.c_str()),
                                             QString::fromStdString(row.information)});
    item->setIcon(0, NodeKindIcon(row.type));
    // Makes the row of the selected node current, so the list opens on it.
    if (row.node == selnodo) list_->setCurrentItem(item);
  }
  // With the description's stretch of 1, the list gets about two thirds of the spare height.
  layout->addWidget(list_, 2);
  layout->addWidget(new QLabel("SCENE DESCRIPTION", this));
  description_ = new QPlainTextEdit(this);
  description_->setObjectName("scene_description");
  description_->setPlainText(QString::fromUtf8(SceneDescription().c_str()));
  layout->addWidget(description_, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

// OK, Cancel and the close box all keep the description.
void SceneInfoDialog::done(int result) {
  // accept() and reject() both end in done(), so saving here covers both button signals; the text
  // is read while the editor still exists.
  SetSceneDescription(description_->toPlainText().toUtf8().toStdString());
  QDialog::done(result);
}

}  // namespace cv::desktop
