#pragma once
// The settings page of the node panel: the messages window and main graphic
// window switches, then a stack of six collapsible sections ("Image output",
// "Simulation", "Body dynamics", "Scene backup", "Interface", "Memory")
// whose items change the run's settings through their section's callback.
// The page owns the automatic backup timer, so it lives as long as the main
// window; the node panel shows it on its settings tab.

#include <QWidget>

#include <map>
#include <memory>
#include <vector>

class Nodo;
class QCheckBox;
class QPushButton;
class QScrollArea;
class QTimer;

namespace cv::desktop {
class SectionStack;
}

namespace cv::desktop {

class OptionsPage final : public QWidget {
  Q_OBJECT
 public:
  explicit OptionsPage(QWidget* parent = nullptr);
  ~OptionsPage() override;

  // Shows every value in its item and the time-step block of the current
  // mode (fixed substeps, or the adaptive range).
  void Refresh();
  // The backup timer's period; 0 stops it.
  void SetBackupTimer(int milliseconds);

  // The item of an id ("item_<id>"), null when the page has none.
  QWidget* item(int id) const;
  // Expands or collapses a section by its title.
  void SetSectionExpanded(const QString& title, bool expanded);
  // The box follows the messages window however it is shown or hidden.
  void FollowMessageWindow(QWidget* window);
  QCheckBox* message_window_box() const { return messages_box_; }
  QCheckBox* graphics_box() const { return graphics_box_; }
  QTimer* backup_timer() const { return backup_timer_; }

 signals:
  // The "Show message window" box was switched by the user.
  void MessageWindowSwitched(bool shown);
  // A value the viewports draw changed.
  void ViewportsChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  struct Section;
  using Callback = bool (*)(int, void*, Nodo*);

  Section* AddSection(const QString& title);
  // A labelled item row; returns the item.
  QWidget* AddRow(Section* s, int id, const QString& label, QWidget* item);
  void AddInt(Section* s, int id, const QString& label, long long min, long long max, Callback cb);
  void AddFloat(Section* s, int id, const QString& label, Callback cb);
  void AddBool(Section* s, int id, const QString& label, Callback cb);
  void AddChoice(Section* s, int id, const QString& label, const std::vector<std::pair<QString, int>>& entries,
                 Callback cb);
  void AddButton(Section* s, int id, const QString& label, Callback cb);
  void AddPicker(Section* s, int id, const QString& label, Callback cb);
  void ConnectButton(QPushButton* button, int id, Callback cb);
  void ShowRow(int id, bool shown);

  SectionStack* stack_ = nullptr;
  std::vector<std::unique_ptr<Section>> sections_;
  std::map<int, QWidget*> items_;
  std::map<int, QWidget*> labels_;
  QCheckBox* messages_box_ = nullptr;
  QCheckBox* graphics_box_ = nullptr;
  QTimer* backup_timer_ = nullptr;
  QWidget* message_window_ = nullptr;
  bool filling_ = false;
  int drag_y_ = 0;
};

}  // namespace cv::desktop
