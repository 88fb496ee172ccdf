#include "node_page.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>

#include "node_list.h"
#include "objects/objects_panel.h"
#include "panel_sections.h"
#include "param_panel.h"
#include "scene/nodo.h"
#include "scene/paramblock.h"
#include "shell/main_commands.h"
#include "window_handles.h"

namespace cv::desktop {

namespace {

// The node pages' items. "Link to" with several nodes selected is the main
// window's command that links them all to one node chosen once; the pages
// pass it each selected node of their kind in turn, and the first of them
// sends it. (Undo and Redo give each node its own former parent: a value.)
bool NodePageItem(int item, void* value, Nodo* node) {
  if (item == kItemLinkTo && !value && node && node->IsSelected() && mulnodo_count > 1) {
    int first = 0;
    while (first < mulnodo_count && mulnodo[first]->type != node->type) ++first;
    if (first < mulnodo_count && node == mulnodo[first]) RunMainCommand(kCmdLinkSelected);
    return true;
  }
  return ProcesaItemNodo(item, value, node);
}

}  // namespace

NodePage::NodePage(int kind, QWidget* parent) : QScrollArea(parent), kind_(kind) {
  setObjectName(QString("node_page_%1").arg(kind));
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  content_ = new QWidget;
  content_->setObjectName("node_page_content");
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(2, 5, 2, 2);
  column->setSpacing(2);

  top_ = new QWidget(content_);
  auto* top_layout = new QVBoxLayout(top_);
  top_layout->setContentsMargins(0, 0, 0, 0);
  column->addWidget(top_);
  if (kind) {
    list_ = new NodeList(kind, content_);
    column->addWidget(list_);
  }
  toolbar_ = new QWidget(content_);
  auto* toolbar_layout = new QHBoxLayout(toolbar_);
  toolbar_layout->setContentsMargins(0, 0, 0, 0);
  toolbar_layout->setSpacing(2);
  toolbar_layout->addStretch(1);
  column->addWidget(toolbar_);
  sections_ = new SectionStack(content_);
  column->addWidget(sections_, 1);
  setWidget(content_);
  WindowHandle(content_);

  node_block_ = kind ? StandardParamBlock(kind) : nullptr;
  if (node_block_)
    if (ParamPanel* params = MakeParamPanel(node_block_, NodePageItem, content_))
      sections_->AddSection("Node", params, false);
  sections_->Layout(true);
}

ParamPanel* NodePage::node_params() const { return ParamPanelOf(node_block_); }

void NodePage::ScrollHome() { verticalScrollBar()->setValue(0); }

}  // namespace cv::desktop
