#pragma once
// The node panel on the right of the main window: six tabs (Fluids, Objects,
// Daemons, Meshes, Settings, Tools), each one NodePage (node_page.h). The
// first three pages carry their node list and "Node" section; the others
// are empty pages for their builders. It brings every page in line with
// the selection (UpdatePanels), switches to a node's page (SelectNodePage)
// and writes the selection's summary into the context help window.

#include <QWidget>

#include <string>

class Nodo;
class QTabWidget;

namespace cv::desktop {

class ContextHelpWindow;
class NodeList;
class NodePage;

class NodePanel final : public QWidget {
  Q_OBJECT
 public:
  enum Tab { kFluidsTab = 0, kObjectsTab, kDaemonsTab, kMeshesTab, kSettingsTab, kToolsTab, kTabCount };

  explicit NodePanel(QWidget* parent = nullptr);
  ~NodePanel() override;

  QTabWidget* tabs() const { return tabs_; }
  NodePage* page(int tab) const;
  // The node list of a kind (NT_EMITTER, NT_OBJECT, NT_DAEMON), else null.
  NodeList* list_of_kind(int kind) const;

  // Switches to the tab of the node's kind (nothing for other kinds).
  void SelectNodePage(const Nodo* node);
  // Every page in line with the selection: lists, class pages, sections.
  void UpdatePanels();
  // Rows of every list again from the scene (nodes added or removed).
  void RefreshLists();
  // The Fluids page is disabled while a run goes.
  void EnableToolsPanel(bool enable);
  // The selection's summary in the context help window, when it shows.
  void ShowSelectionInfo(ContextHelpWindow* help);
  // A daemon or object (the page of `tab`) is being deleted: its row goes and
  // the sections that showed it close.
  void NodeGone(int tab, const Nodo* node);
  // A node is being deleted: every section whose rows show it hides, and
  // the pages follow the selection left.
  void HideSectionsOf(const Nodo* node);

 signals:
  // UpdatePanels ran: `selected` says whether there is a selected node.
  void SelectionShown(bool selected);

 private:
  QTabWidget* tabs_;
  NodePage* pages_[kTabCount] = {};
  QWidget* parking_;
};

// The selection's summary: per node its name, then its class description
// (daemons, emitters), "Verts: Faces: File:" (objects) or "Verts: Faces:"
// (meshes); at most 2047 characters.
std::string SelectionInfoText();

}  // namespace cv::desktop
