/*
 * Builds the objects page in one pass: a table of commands becomes toolbar buttons, and a table of
 * parameter blocks becomes collapsible sections on the same NodePage. Clicks reach the command
 * functions through SceneEdit, while edits in a section go to the callback listed beside its
 * block. The object is a child of the page, so Qt deletes it together with the page it points to.
 */
#include "objects_page.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "node_page.h"
#include "page_button.h"
#include "objects/body.h"
#include "objects/objects_panel.h"
#include "objects/objects_panel_blocks.h"
#include "panel_sections.h"
#include "param_panel.h"
#include "scene/nodo.h"
#include "qt_host.h"

namespace cv::desktop {

ObjectsPage::ObjectsPage(NodePage* page) : QObject(page), page_(page) {
  struct Button {
    const char* name;
    const char* text;
    const char* tip;
    Picture picture;
    void (*run)();
  };
  // Captureless lambdas convert to plain function pointers. The reload entry reads selnodo at
  // click time, so it follows the current selection and passes null when nothing, or a node that
  // is not an object, is selected.
  static const Button kButtons[] = {
      {"select_all", "All", "Select all objects", Picture::SelectAll, [] { SelectAllObjects(); }},
      {"reload", "Reload", "Reload the object", Picture::Reload,
       [] { ReloadObjectCommand(selnodo && selnodo->type == NT_OBJECT ? static_cast<Body*>(selnodo) : nullptr); }},
      {"import", "Import", "Import an object", Picture::ImportObject, [] { ImportObjectCommand(); }},
      {"remove", "Del", "Remove the selected objects", Picture::Delete, [] { RemoveSelectedObjects(); }},
      {"remove_all", "Clear", "Remove all objects", Picture::Bin, [] { RemoveAllObjectsCommand(); }},
  };
  for (const Button& b : kButtons) {
    QToolButton* button = AddPageButton(page->toolbar_area(), qPrintable(QString("objects_%1").arg(b.name)), b.text,
                                        b.tip, false, PictureIcon(b.picture));
    connect(button, &QToolButton::clicked, this, SceneEdit(b.run));
  }

  ObjectPanelBlocks& blocks = ObjectPanel();
  struct Section {
    const char* title;
    ParamBlock* block;
    ParamCallback callback;
    bool expanded;
  };
  const Section sections[] = {
      {"Particle interaction", &blocks.particle, ParticleInteractionCallback, true},
      {"Rigid body", &blocks.rigid, RigidBodyPageCallback, false},
      {"Seaform", &blocks.seaform, SeaformPageCallback, false},
      {"Texture", &blocks.texture, TexturePageCallback, false},
      {"Display", &blocks.display, DisplayPageCallback, false},
  };
  SectionStack* stack = page->sections();
  for (const Section& s : sections)
    stack->AddSection(s.title, MakeParamPanel(s.block, s.callback, page->content()), s.expanded);
  stack->Layout(true);
}

// Needs the same "objects_" prefix as the constructor: "reload" finds "objects_reload". An unknown
// name gives null.
QToolButton* ObjectsPage::button(const char* name) const {
  return page_->findChild<QToolButton*>(QString("objects_%1").arg(name));
}

}  // namespace cv::desktop
