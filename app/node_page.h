#pragma once
// One page of the node panel, scrolled as a whole: from the top, a free area
// for the page's own controls (a class combo box), the list of the nodes of
// its kind, a row for its icon toolbar, then its stack of collapsible
// sections. The pages of emitters, objects and daemons start with a "Node"
// section (collapsed) holding the standard parameter list of their kind
// (position, rotation, scale, link, colour, id...); the builders of each
// kind's own panel add their sections after it:
//   NodePage* page = node_panel->page(NodePanel::kDaemonsTab);
//   page->top_area()->layout()->addWidget(class_combo);
//   page->toolbar_area()->layout()->addWidget(toolbar);
//   page->sections()->AddSection("Daemon", nullptr, true);
//   page->sections()->Layout(true);
// UpdatePanels (node_panel.h) fills and shows the "Emitter" and "Daemon"
// sections with the class page of the selected node and hides the sections
// the selection rules name; a page without a node of its kind selected
// scrolls back to its top.

#include <QScrollArea>

class ParamBlock;

namespace cv::desktop {

class NodeList;
class ParamPanel;
class SectionStack;

class NodePage final : public QScrollArea {
  Q_OBJECT
 public:
  // `kind`: NT_EMITTER, NT_OBJECT or NT_DAEMON for a page with a node list
  // and the "Node" section; 0 for a page of its builder's own.
  NodePage(int kind, QWidget* parent = nullptr);

  int kind() const { return kind_; }
  // The page's content widget: the parent to give to its controls.
  QWidget* content() const { return content_; }
  QWidget* top_area() const { return top_; }
  NodeList* node_list() const { return list_; }
  QWidget* toolbar_area() const { return toolbar_; }
  SectionStack* sections() const { return sections_; }
  // The "Node" section's parameter list (null without a kind).
  ParamPanel* node_params() const;
  ParamBlock* node_block() const { return node_block_; }

  // Back to the top (the page's kind is no longer selected).
  void ScrollHome();

 private:
  int kind_;
  QWidget* content_;
  QWidget* top_;
  NodeList* list_ = nullptr;
  QWidget* toolbar_;
  SectionStack* sections_;
  ParamBlock* node_block_ = nullptr;
};

}  // namespace cv::desktop
