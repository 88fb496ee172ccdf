#pragma once
// The node selection dialogs: "Select element" picks one node, "Select
// elements" (titled by the kinds offered) picks a set. Both list the kinds
// of a type mask in the order emitters, daemons, objects, meshes, each kind
// in node-list order, with the kind's icon. They open to the left of the
// mouse cursor when there is room.

#include <QDialog>

#include <vector>

class Nodo;
class QListWidget;
class QPushButton;

namespace cv::desktop {

// The nodes of the mask's kinds in dialog order.
std::vector<Nodo*> NodesOfMask(int mask);
// The multiple dialog's title for a mask.
QString SelectNodesTitle(int mask);
// "Select element": OK gives the chosen node (the current one when nothing
// else was picked), "None" gives null, Cancel the current node.
class SelectNodeDialog final : public QDialog {
  Q_OBJECT
 public:
  SelectNodeDialog(QWidget* parent, Nodo* current, int mask);
  Nodo* chosen() const { return chosen_; }
  QListWidget* list() const { return list_; }
  // Runs the dialog: the node the caller gets.
  Nodo* Choose();

 private:
  QListWidget* list_;
  Nodo* current_;
  Nodo* chosen_;
  bool none_ = false;
};

// "Select elements": the nodes of `chosen` start selected; OK and "All"
// give the selected nodes in list order, "None" gives none; Cancel leaves
// `chosen` as it was (false). A non-empty candidates list is all it offers.
class SelectNodesDialog final : public QDialog {
  Q_OBJECT
 public:
  SelectNodesDialog(QWidget* parent, const std::vector<Nodo*>& chosen, int mask, const std::vector<Nodo*>& candidates);
  QListWidget* list() const { return list_; }
  QPushButton* none_button() const { return none_; }
  QPushButton* all_button() const { return all_; }
  // Runs the dialog; true with `chosen` replaced when the user answered.
  bool Choose(std::vector<Nodo*>& chosen);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::vector<Nodo*> Selected() const;

  QListWidget* list_;
  QPushButton* none_;
  QPushButton* all_;
  QPushButton* ok_;
  std::vector<Nodo*> result_;
};

}  // namespace cv::desktop
