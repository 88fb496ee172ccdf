/*
 * Lets the user pick a tool from a combo box and shows that tool's parameters in one section of
 * the node panel. The constructor adds the section with no page yet; each choice runs SelectTool
 * first and ShowTool second, which reads the shared `seltool` to find the block to show.
 */
#include "tools_page.h"

#include <QLayout>

#include "class_combo.h"
#include "node_page.h"
#include "panel_sections.h"
#include "param_panel.h"
#include "scene/cvtool.h"
#include "scene/descriptor.h"
#include "scene/plugin_host.h"

namespace cv::desktop {

ToolsPage::ToolsPage(NodePage* page) : QObject(page), page_(page) {
  combo_ = new ClassComboBox(tool_class_combo, false, true,
                             [this](int id) {
                               SelectTool(id);
                               ShowTool();
                             },
                             page->top_area());
  combo_->setObjectName("tool_classes");
  page->top_area()->layout()->addWidget(combo_);
  page->sections()->AddSection("Tool options", nullptr, true);
  page->sections()->Layout(true);
}

void ToolsPage::ShowTool() {
  if (!seltool) {  // a new scene drops the tool
    tool_class_combo.selected = 0;
    combo_->setCurrentIndex(0);
  }
  SectionStack* stack = page_->sections();
  ParamBlock* block = seltool && seltool->descriptor ? seltool->descriptor->param_block : nullptr;
  QWidget* panel = block ? ParamPanelOf(block) : nullptr;
  // A panel is made only when the block has none, so a panel that ParamPanelOf finds is reused.
  if (block && !panel) panel = MakeParamPanel(block, seltool->descriptor->param_callback, page_->content());
  stack->SetPage(0, panel);
  stack->Layout(true);
}

}  // namespace cv::desktop
