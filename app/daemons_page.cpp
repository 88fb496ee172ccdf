/*
 * Builds the daemons page in one go: the constructor adds the class combo box, two toolbar buttons
 * and a "Daemon" section to the node page it is given, and keeps only the combo pointer. The
 * object is a child of that page, so it is deleted with it.
 */
#include "daemons_page.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "class_combo.h"
#include "node_page.h"
#include "page_button.h"
#include "panel_sections.h"
#include "scene/daemon.h"
#include "scene/plugin_host.h"
#include "qt_host.h"

namespace cv::desktop {

DaemonsPage::DaemonsPage(NodePage* page) : QObject(page) {
  combo_ = new ClassComboBox(daemon_class_combo, false, false, [](int id) { CreateDaemonOfClass(id); },
                             page->top_area());
  combo_->setObjectName("daemon_classes");
  page->top_area()->layout()->addWidget(combo_);

  QToolButton* all = AddPageButton(page->toolbar_area(), "daemons_select_all", "All", "Select all daemons", false,
                                   PictureIcon(Picture::SelectAll));
  QToolButton* remove = AddPageButton(page->toolbar_area(), "daemons_delete", "Del", "Delete the selected daemons",
                                      false, PictureIcon(Picture::Delete));
  // SceneEdit wraps both actions; this object is the connections' context, so they end with it.
  connect(all, &QToolButton::clicked, this, SceneEdit([] { SelectAllDaemons(); }));
  connect(remove, &QToolButton::clicked, this, SceneEdit([] { DeleteSelectedDaemons(); }));

  page->sections()->AddSection("Daemon", nullptr, true);
  page->sections()->Layout(true);
}

}  // namespace cv::desktop
