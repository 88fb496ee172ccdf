#pragma once
// The toolbar row along the top of the main window, from the left: the file
// group (new, open, save project, import SD scene), the scale and platform
// bar, the selection group (local axes, choose the selection from a list),
// the node combo box (every node of the scene; choosing one selects it) and
// the edit group (select / move / rotate / scale modes, X / Y / Z axis
// constraints, scene tree, Export Central). Toggle buttons show the state of
// the modes; tooltips come from the help entries of their command ids (cut
// to 80 characters), or the button's name without one.

#include <QWidget>

#include <map>

class Nodo;
class QComboBox;
class QLineEdit;
class QToolButton;

namespace cv::desktop {

// The scene scale as the scale fields show it: two decimals, or as many
// digits as a smaller scale needs (two decimals would show it as 0, which
// read back is a scale refused).
QString ScaleText(float scale);

class MainToolbar final : public QWidget {
  Q_OBJECT
 public:
  explicit MainToolbar(QWidget* parent = nullptr);

  // The button of a command id, null when none.
  QToolButton* button(int command) const;
  QComboBox* node_combo() const { return node_combo_; }
  QComboBox* platform_combo() const { return platform_; }
  QLineEdit* scale_field() const { return scale_; }

  // The combo's rows again from the scene's node list, the selection shown.
  void RefreshNodeCombo();
  // The node's row shows its name; the combo shows it when it is the
  // selected node (null: no node shown).
  void ShowNodeInCombo(const Nodo* node);
  // Toggles, platform, scale and combo state from the program's state.
  void Sync();
  // The tooltip of a control of the row.
  QString TooltipOf(const QWidget* control) const;

 signals:
  // A button was released: its command id and, for a toggle, its new state.
  void Command(int id, int state);
  // A node was chosen in the node combo (it is now the selection).
  void NodeChosen(Nodo* node);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QToolButton* AddButton(QWidget* group, int id, const QString& text, bool toggle);
  void ChooseNode(int row);
  void ScaleEdited();

  std::map<int, QToolButton*> buttons_;
  QComboBox* platform_;
  QLineEdit* scale_;
  QComboBox* node_combo_;
};

// The program's flat grey look on a window and its children: panel face
// (197, 197, 197), lists and fields (225, 225, 225), buttons lighter while
// hovered and sunken while on.
void SetFlatGreyLook(QWidget* window);

}  // namespace cv::desktop
