#pragma once
// The dispatcher's main window: its menu, status bar and run timer around
// the one document and its worker list. It is also what the document asks
// when it needs a file, an answer or a refreshed view.

#include "dispatcher/document.h"
#include "dispatcher/views.h"

#include <QMainWindow>
#include <QTimer>

#include <map>
#include <memory>

class CCVMeshDispatcherView;
class QAction;

class CMainFrame : public QMainWindow, public DispatcherUi {
 public:
  // Makes the document, which reads the workers file of the current folder.
  CMainFrame();
  // Ends the document, which writes the workers file back.
  ~CMainFrame() override;

  CCVMeshDispatcherDoc& document() { return *doc_; }
  CCVMeshDispatcherView* view() const { return view_; }
  QAction* action(cv::DispatcherCommand command) const { return actions_.at(command); }
  bool run_timer_active() const { return timer_.isActive(); }

  // Enables each command by the document's state.
  void UpdateCommandUi();

  // What the document asks.
  std::optional<std::string> ChooseSceneFile() override;
  bool AskRange(int& first, int& last) override;
  bool AskYesNo(const std::string& question) override;
  void Inform(const std::string& text) override;
  void Warn(const std::string& text) override;
  void RefreshViews(CCVMeshDispatcherDoc& doc) override;
  void SetRunTimer(bool running) override;
  void TitleChanged(const std::string& title) override;
  void WorkerFailed(const Worker& worker) override;

 protected:
  // The end of the program: the workers file is written, and a failure to
  // write it is shown.
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateMenus();
  QAction* AddCommand(QMenu* menu, cv::DispatcherCommand command, const char* text,
                      const char* prompt, const QKeySequence& key = {});
  // Runs a document command, then brings the commands' states up to date.
  template <typename Command>
  void Run(Command command);
  void OnProcessWorkers();
  void EditWorker(const QString& tid_text);
  void OnAbout();

  std::unique_ptr<CCVMeshDispatcherDoc> doc_;
  CCVMeshDispatcherView* view_;
  QTimer timer_;
  std::map<cv::DispatcherCommand, QAction*> actions_;
  int refreshes_ = 0;  // views refreshed by the document so far
};
