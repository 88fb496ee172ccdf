// The dispatcher's windows driven as a user drives them, under a display,
// with a stand-in ssh that plays the worker machines: it records every
// client's argument vector, runs the remote command through a shell as a
// worker would, and a stand-in main program there writes its task marker and
// the mesh files of its frames when the test lets it.

#include "main_frame.h"
#include "range_dialog.h"
#include "test_util.h"
#include "worker_dialog.h"
#include "worker_list_view.h"
#include "worker_properties_dialog.h"
#include "workers_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStatusBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <map>

namespace {

namespace fs = std::filesystem;
using C = cv::DispatcherCommand;
using Rows = std::vector<std::vector<std::string>>;
using Args = std::vector<std::string>;

// A double click on `row` as a user makes it: a click, then the second press.
void DoubleClickRow(QTableWidget* list, int row) {
  const QPoint at = list->visualItemRect(list->item(row, 0)).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

Rows TableRows(const QTableWidget* list) {
  Rows rows;
  for (int r = 0; r < list->rowCount(); ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < list->columnCount(); ++c)
      row.push_back(list->item(r, c) ? list->item(r, c)->text().toStdString() : "");
    rows.push_back(row);
  }
  return rows;
}

// Columns `cols` of every row.
Rows Columns(const QTableWidget* list, std::initializer_list<int> cols) {
  Rows rows;
  for (const auto& full : TableRows(list)) {
    std::vector<std::string> row;
    for (int c : cols) row.push_back(full[c]);
    rows.push_back(row);
  }
  return rows;
}

// The workers file as it must be: the count, then machine, active byte and
// program path of each worker.
std::vector<uint8_t> WorkersFileBytes(const std::vector<std::tuple<std::string, bool, std::string>>& ws) {
  std::vector<uint8_t> b;
  auto put32 = [&b](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto text = [&](const std::string& s) {
    put32(static_cast<uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  };
  put32(static_cast<uint32_t>(ws.size()));
  for (const auto& [machine, active, path] : ws) {
    text(machine);
    b.push_back(active ? 1 : 0);
    text(path);
  }
  return b;
}

// Waits for what the windows and the stand-in workers do: long enough for a
// loaded machine, and over as soon as it is done.
template <typename Done>
bool WaitUntil(Done done, int ms = 60000) {
  return QTest::qWaitFor(done, ms);
}

// Whether a stand-in run of task `tid` is going on this machine: a process
// whose arguments hold "-tid" and the task id.
bool RunGoing(int tid) {
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    std::ifstream in(it->path() / "cmdline", std::ios::binary);
    bool after_tid = false;
    for (std::string arg; std::getline(in, arg, '\0');) {
      if (after_tid && arg == std::to_string(tid)) return true;
      after_tid = arg == "-tid";
    }
  }
  return false;
}

class DispatcherWindows : public testing::Test {
 protected:
  DispatcherWindows() {
    old_cwd_ = fs::current_path();
    fs::current_path(dir_.path());  // the workers file lives in the current folder
    project_ = dir_.path() + "/my project";
    scene_ = project_ + "/scene.cvn";
    dt::Touch(scene_);
    for (int f = 0; f < 10; ++f) dt::Touch(project_ + "/particles/" + FrameName("fluid", f));

    // The worker side: ssh first on PATH, the main program in a folder with a blank.
    fs::create_directories(dir_.path() + "/bin");
    fs::create_symlink(CV_FAKE_WORKER_DIR "/ssh", dir_.path() + "/bin/ssh");
    program_ = dir_.path() + "/Corvane 2/corvane";
    fs::create_directories(dir_.path() + "/Corvane 2");
    fs::copy_file(CV_FAKE_WORKER_DIR "/corvane", program_);
    fs::permissions(program_, fs::perms::owner_all);
    old_path_ = std::getenv("PATH");
    setenv("PATH", (dir_.path() + "/bin:" + old_path_).c_str(), 1);
    setenv("CV_FAKE_SSH_LOG", (dir_.path() + "/calls.log").c_str(), 1);
    setenv("CV_FAKE_GATE", (dir_.path() + "/gate").c_str(), 1);
    setenv("CV_FAKE_CORVANE", program_.c_str(), 1);
    setenv("CV_FAKE_KILLED", (dir_.path() + "/killed").c_str(), 1);

    // A dialog that shows up with nobody to answer it fails the test
    // instead of hanging it. One being answered is not such a dialog, however
    // long its answer takes.
    watchdog_.setInterval(100);
    QObject::connect(&watchdog_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      const bool answering = std::count(in_hand_.begin(), in_hand_.end(), modal) > 0;
      unanswered_ = (modal && waiting_.empty() && !answering) ? unanswered_ + 1 : 0;
      if (unanswered_ > 100) {
        auto* box = dynamic_cast<QMessageBox*>(modal);
        ADD_FAILURE() << "unexpected dialog \"" << modal->windowTitle().toStdString() << "\" " << modal->metaObject()->className() << " "
                      << (box ? box->text().toStdString() : "");
        modal->close();
        unanswered_ = 0;
      }
    });
    watchdog_.start();
  }

  ~DispatcherWindows() override {
    if (frame_) {
      // No stand-in run outlives its test.
      for (Worker& w : frame_->document().workers)
        if (w.state == Working) w.Kill();
    }
    frame_.reset();
    EXPECT_TRUE(waiting_.empty()) << "a dialog the test waited for never showed";
    setenv("PATH", old_path_.c_str(), 1);
    for (const char* v :
         {"CV_FAKE_SSH_LOG", "CV_FAKE_GATE", "CV_FAKE_CORVANE", "CV_FAKE_KILLED", "CV_FAKE_SILENT_HOSTS",
          "CV_FAKE_UNREACHABLE_HOSTS"})
      unsetenv(v);
    fs::current_path(old_cwd_);
  }

  static std::string FrameName(const char* stem, int frame) {
    char n[64];
    std::snprintf(n, sizeof n, "%s%05d.bin", stem, frame);
    return n;
  }

  void WriteWorkersFile(const std::vector<std::pair<std::string, bool>>& workers) {
    std::vector<std::tuple<std::string, bool, std::string>> ws;
    for (const auto& [machine, active] : workers) ws.emplace_back(machine, active, Worker::kDefaultProgramPath);
    dt::WriteBytes(dir_.path() + "/workers.cnf", WorkersFileBytes(ws));
  }
  std::vector<uint8_t> WorkersFile() const { return dt::ReadBytes(dir_.path() + "/workers.cnf"); }

  // Starts the program's window as the program does.
  CMainFrame& OpenWindow() {
    frame_ = std::make_unique<CMainFrame>();
    frame_->show();
    frame_->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(frame_.get()));
    return *frame_;
  }
  // Ends it; the workers file is written.
  void CloseWindow() {
    frame_->close();
    frame_.reset();
  }
  // A key pressed in the main window, once it has the focus back from the
  // dialogs before.
  void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    frame_->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(frame_.get()));
    QTest::keyClick(frame_.get(), key, modifiers);
  }
  CCVMeshDispatcherDoc& Doc() { return frame_->document(); }
  QTableWidget* List() { return frame_->view(); }

  // Runs `answer` on the next modal dialog of type T as soon as it shows.
  // Answers wait their turn in the order they were set up; each has a timer
  // of its own, since a timer never fires inside its own handler and an
  // answer may open the next dialog while its own is still up.
  template <typename T>
  void WhenShown(std::function<void(T*)> answer) {
    const int turn = next_turn_++;
    waiting_.push_back(turn);
    auto* poll = new QTimer(&pollers_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    QObject::connect(poll, &QTimer::timeout, [this, poll, answer, deadline, turn] {
      const bool late = std::chrono::steady_clock::now() >= deadline;
      T* dialog = dynamic_cast<T*>(QApplication::activeModalWidget());
      // A dialog being answered is not the next one, though it still shows.
      if (dialog && std::count(in_hand_.begin(), in_hand_.end(), dialog)) dialog = nullptr;
      if (!late && (waiting_.front() != turn || !dialog)) return;
      poll->stop();
      poll->deleteLater();
      std::erase(waiting_, turn);
      if (late) return;
      in_hand_.push_back(dialog);
      EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
      answer(dialog);
      std::erase(in_hand_, dialog);
    });
    poll->start(20);
  }
  // A message box: checks its text, then presses `button`.
  void WhenAsked(const std::string& text, QMessageBox::StandardButton button = QMessageBox::Ok) {
    WhenShown<QMessageBox>([text, button](QMessageBox* box) {
      EXPECT_EQ(box->text().toStdString(), text);
      EXPECT_EQ(box->windowTitle(), "CVMeshDispatcher");
      if (QAbstractButton* b = box->button(button))
        QTest::mouseClick(b, Qt::LeftButton);
      else
        box->reject(), ADD_FAILURE() << "no such button";
    });
  }
  void WhenChoosingFile(const std::string& path) {
    WhenShown<QFileDialog>([path](QFileDialog* d) {
      // Put in the file name field whole (typed key by key, it opens the
      // completer, which then takes the Return), then Return.
      auto* name = d->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_TRUE(name);
      name->setText(QString::fromStdString(path));
      QTest::keyClick(name, Qt::Key_Return);
      EXPECT_FALSE(d->isVisible());
    });
  }
  static void Ok(QDialog* d) {
    for (QPushButton* b : d->findChildren<QPushButton*>())
      if (b->text() == "OK" || b->text() == "&OK") return QTest::mouseClick(b, Qt::LeftButton);
    ADD_FAILURE() << "no OK button";
  }
  static void Type(QLineEdit* field, const QString& text) {
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
  }
  // Double-clicks the row of the main list whose worker is `machine`.
  void DoubleClickWorker(const std::string& machine) {
    for (int r = 0; r < List()->rowCount(); ++r) {
      if (List()->item(r, 0)->text().toStdString() != machine) continue;
      DoubleClickRow(List(), r);
      return;
    }
    ADD_FAILURE() << "no row for " << machine;
  }
  // The Worker Properties of `machine` get `path` as program path.
  void SetProgramPath(const std::string& machine, const std::string& path) {
    WhenShown<CDlgWorkerPpy>([machine, path](CDlgWorkerPpy* d) {
      EXPECT_EQ(d->machine_label()->text().toStdString(), machine);
      Type(d->path_field(), QString::fromStdString(path));
      Ok(d);
    });
    DoubleClickWorker(machine);
  }

  // Each command's enabled state by its id (ids read better than enum
  // values in a failure).
  std::map<int, bool> Enabled() {
    frame_->UpdateCommandUi();
    std::map<int, bool> on;
    for (C c : kCommands) on[static_cast<int>(c)] = frame_->action(c)->isEnabled();
    return on;
  }
  static std::map<int, bool> Only(std::initializer_list<C> enabled) {
    std::map<int, bool> on;
    for (C c : kCommands) on[static_cast<int>(c)] = std::find(enabled.begin(), enabled.end(), c) != enabled.end();
    return on;
  }
  static constexpr C kCommands[] = {C::Open,   C::Reset, C::Start,   C::Stop,
                                    C::Resume, C::Pause, C::Workers, C::Options};

  std::vector<Args> Calls() const { return dt::ReadCalls(dir_.path() + "/calls.log"); }
  std::vector<Args> WaitForCalls(std::size_t n) const {
    WaitUntil([&] { return Calls().size() >= n; });
    return Calls();
  }
  // The stand-in main programs write mesh files of frames up to `frame`
  // (none for -1).
  void AllowFrames(int frame) {
    // Only files modified after the start second count: let it pass first.
    if (frame >= 0) WaitUntil([&] { return std::time(nullptr) > Doc().start_time; });
    std::ofstream(dir_.path() + "/gate") << frame;
  }
  // Process id in the task marker of `machine`, once it is written.
  int32_t MarkerPid(const std::string& machine) {
    for (Worker& w : Doc().workers) {
      if (w.machine != machine) continue;
      int32_t pid = -1;
      WaitUntil([&] { return (pid = w.FindMarker()) > 0; });
      return pid;
    }
    return -1;
  }
  std::string LaunchLine(int tid, int first, int last) const {
    return "'" + program_ + "' -auto -tid " + std::to_string(tid) + " -mesh -play " + std::to_string(first) +
           " " + std::to_string(last) + " '" + scene_ + "'";
  }
  int Tid(const std::string& machine) {
    for (const Worker& w : Doc().workers)
      if (w.machine == machine) return w.task_id;
    return -1;
  }
  static Args Ssh(const std::string& host, const std::string& command) {
    return {"ssh", "-o", "BatchMode=yes", "--", host, command};
  }
  // Task ids of the runs a kill on the worker ended, sorted.
  std::vector<int> Killed() const {
    std::vector<int> ids;
    std::ifstream in(dir_.path() + "/killed");
    for (int id; in >> id;) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // The client arguments of a kill of `pid` by the worker on `machine`.
  Args Kill(const std::string& machine, int pid) {
    for (const Worker& w : Doc().workers)
      if (w.machine == machine) return w.KillArgs(pid);
    return {};
  }
  // Saves a picture of `window` (the main window by default) when
  // CV_SCREENSHOT_DIR names a folder, to look at by eye.
  void Screenshot(const char* name, QWidget* window = nullptr) {
    if (const char* folder = std::getenv("CV_SCREENSHOT_DIR"))
      (window ? window : frame_.get())->grab().save(QString(folder) + "/" + name + ".png");
  }

  dt::TempDir dir_;
  std::string project_, scene_, program_;
  std::unique_ptr<CMainFrame> frame_;

 private:
  fs::path old_cwd_;
  std::string old_path_;
  QTimer watchdog_;
  QObject pollers_;  // parent of the waits for dialogs still to come
  std::deque<int> waiting_;  // turns of the answers still to give
  std::vector<QWidget*> in_hand_;  // dialogs being answered
  int next_turn_ = 0;
  int unanswered_ = 0;
};

TEST_F(DispatcherWindows, WorkersAreAddedEditedAndDeletedIntoTheWorkersFile) {
  OpenWindow();
  EXPECT_EQ(frame_->windowTitle(), "CVMeshDispatch - CVMeshDispatcher");
  EXPECT_EQ(Enabled(), Only({C::Workers}));  // no worker: nothing to open a scene for

  auto add = [this](const char* name, bool active) {
    WhenShown<CDlgWorker>([name, active](CDlgWorker* d) {
      EXPECT_TRUE(d->name_field()->text().isEmpty());
      EXPECT_TRUE(d->active_box()->isChecked());
      QTest::keyClicks(d->name_field(), name);
      if (!active) QTest::keyClick(d->active_box(), Qt::Key_Space);
      Ok(d);
    });
  };
  WhenShown<CDlgWorkers>([&](CDlgWorkers* d) {
    QTableWidget* list = d->list();
    add("render1", true);
    QTest::mouseClick(d->add_button(), Qt::LeftButton);
    add("render 2", false);  // a name with a blank is kept as it is
    QTest::mouseClick(d->add_button(), Qt::LeftButton);
    add("render1", true);
    QTest::mouseClick(d->add_button(), Qt::LeftButton);
    WhenShown<CDlgWorker>([](CDlgWorker* w) {
      QTest::keyClicks(w->name_field(), "cancelled");
      w->reject();
    });
    QTest::mouseClick(d->add_button(), Qt::LeftButton);
    EXPECT_EQ(TableRows(list), (Rows{{"render1", "Yes"}, {"render 2", "No"}, {"render1", "Yes"}}));
    Screenshot("dispatcher_workers", d);

    // Both twins' rows act on the first render1 in list order (the bottom row).
    list->selectRow(0);
    QTest::mouseClick(d->active_button(), Qt::LeftButton);
    EXPECT_EQ(TableRows(list), (Rows{{"render1", "Yes"}, {"render 2", "No"}, {"render1", "No"}}));
    list->selectRow(0);
    QTest::mouseClick(d->delete_button(), Qt::LeftButton);
    EXPECT_EQ(TableRows(list), (Rows{{"render1", "Yes"}, {"render 2", "No"}}));
    // Without a selection Active and Delete only refill.
    list->clearSelection();
    QTest::mouseClick(d->delete_button(), Qt::LeftButton);
    QTest::mouseClick(d->active_button(), Qt::LeftButton);
    EXPECT_EQ(list->rowCount(), 2);
    // A double click switches the worker too.
    DoubleClickRow(list, 1);
    EXPECT_EQ(TableRows(list), (Rows{{"render1", "Yes"}, {"render 2", "Yes"}}));
    Ok(d);
  });
  frame_->action(C::Workers)->trigger();
  EXPECT_EQ(Columns(List(), {0, 1, 2, 3, 4, 6}),
            (Rows{{"render 2", "Yes", "Waiting", "**/**", "**--**", Worker::kDefaultProgramPath},
                  {"render1", "Yes", "Waiting", "**/**", "**--**", Worker::kDefaultProgramPath}}));
  EXPECT_EQ(Enabled(), Only({C::Open, C::Workers}));

  // A worker's program path is edited in its properties from the main list.
  SetProgramPath("render1", "/usr/local/bin/corvane");
  EXPECT_EQ(List()->item(1, 6)->text(), "/usr/local/bin/corvane");
  CloseWindow();
  EXPECT_EQ(WorkersFile(), WorkersFileBytes({{"render 2", true, Worker::kDefaultProgramPath},
                                             {"render1", true, "/usr/local/bin/corvane"}}));

  // The next start reads them back; a deletion reaches the file at the end.
  OpenWindow();
  EXPECT_EQ(Columns(List(), {0, 6}), (Rows{{"render 2", Worker::kDefaultProgramPath},
                                           {"render1", "/usr/local/bin/corvane"}}));
  WhenShown<CDlgWorkers>([](CDlgWorkers* d) {
    d->list()->selectRow(1);  // "render 2", shown last first
    QTest::mouseClick(d->delete_button(), Qt::LeftButton);
    Ok(d);
  });
  frame_->action(C::Workers)->trigger();
  CloseWindow();
  EXPECT_EQ(WorkersFile(), WorkersFileBytes({{"render1", true, "/usr/local/bin/corvane"}}));
}

TEST_F(DispatcherWindows, WorkerPropertiesCheckTheirRange) {
  WriteWorkersFile({{"render1", true}});
  OpenWindow();
  struct Case {
    const char* first;
    const char* last;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {"3", "2", "Range is not valid."},
      {"", "2", "Please enter an integer."},
      {"99999999999", "2", "Please enter an integer."},
      {"4", "7", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + ".." + c.last);
    WhenShown<CDlgWorkerPpy>([&](CDlgWorkerPpy* d) {
      Type(d->first_field(), c.first);
      Type(d->last_field(), c.last);
      QTest::keyClick(d->active_box(), Qt::Key_Space);
      if (c.refusal) {
        WhenAsked(c.refusal);
        Ok(d);
        EXPECT_TRUE(d->isVisible());  // stays open
        d->reject();
      } else {
        Ok(d);
      }
    });
    DoubleClickWorker("render1");
  }
  Worker& w = Doc().workers.front();
  EXPECT_EQ(w.first, 4);
  EXPECT_EQ(w.last, 7);
  EXPECT_FALSE(w.active);
  EXPECT_EQ(TableRows(List())[0][4], "**--**");  // values, but the split gave no range

  // Fields take digits only as they are typed.
  WhenShown<CDlgWorkerPpy>([](CDlgWorkerPpy* d) {
    Type(d->first_field(), "-1x2");
    EXPECT_EQ(d->first_field()->text(), "12");
    d->reject();
  });
  DoubleClickWorker("render1");

  // "..." puts the chosen program in the path field; what was typed elsewhere stays.
  WhenShown<CDlgWorkerPpy>([&](CDlgWorkerPpy* d) {
    Type(d->last_field(), "9");
    WhenChoosingFile(program_);
    Screenshot("dispatcher_worker_properties", d);
    QTest::mouseClick(d->browse_button(), Qt::LeftButton);
    EXPECT_EQ(d->path_field()->text().toStdString(), program_);
    EXPECT_EQ(d->last_field()->text(), "9");
    Ok(d);
  });
  DoubleClickWorker("render1");
  EXPECT_EQ(w.program_path, program_);
  EXPECT_EQ(w.last, 9);
}

TEST_F(DispatcherWindows, OpenSplitsTheRangeAmongActiveWorkers) {
  // render1's program is installed where the user said; Open, Reset and the
  // end of the program keep that.
  const std::vector<std::tuple<std::string, bool, std::string>> workers = {
      {"render1", true, "/usr/local/bin/corvane"},
      {"idle", false, Worker::kDefaultProgramPath},
      {"render2", true, Worker::kDefaultProgramPath}};
  dt::WriteBytes(dir_.path() + "/workers.cnf", WorkersFileBytes(workers));
  dt::Touch(project_ + "/meshes/" + FrameName("fluidmesh", 0));
  OpenWindow();
  EXPECT_EQ(Enabled(), Only({C::Open, C::Workers}));

  // Mesh files are there: No aborts.
  WhenChoosingFile(scene_);
  WhenAsked("Mesh files were found. These files are going to be overwritten. Proceed?", QMessageBox::No);
  WhenAsked("Process aborted by user");
  frame_->action(C::Open)->trigger();
  EXPECT_FALSE(Doc().scene_open);

  // Yes, and Escape in Range Found keeps the range found: 0..9.
  WhenChoosingFile(scene_);
  WhenAsked("Mesh files were found. These files are going to be overwritten. Proceed?", QMessageBox::Yes);
  WhenShown<CDlgRange>([this](CDlgRange* d) {
    Screenshot("dispatcher_range", d);
    EXPECT_EQ(d->first_field()->text(), "0");
    EXPECT_EQ(d->last_field()->text(), "9");
    QTest::keyClick(d, Qt::Key_Escape);
  });
  Press(Qt::Key_O, Qt::ControlModifier);
  ASSERT_TRUE(Doc().scene_open);
  EXPECT_EQ(Columns(List(), {0, 2, 3, 4, 5}), (Rows{{"render1", "Waiting", "0/5", "0--4", scene_},
                                                    {"idle", "Waiting", "**/**", "**--**", ""},
                                                    {"render2", "Waiting", "0/5", "5--9", scene_}}));
  EXPECT_EQ(frame_->windowTitle().toStdString(), scene_ + " - CVMeshDispatcher");
  EXPECT_EQ(Enabled(), Only({C::Open, C::Reset, C::Start}));

  // Opened again with a range of the user's: refused until it is valid.
  WhenChoosingFile(scene_);
  WhenAsked("Mesh files were found. These files are going to be overwritten. Proceed?", QMessageBox::Yes);
  WhenShown<CDlgRange>([this](CDlgRange* d) {
    Type(d->first_field(), "9");
    Type(d->last_field(), "3");
    WhenAsked("Range is not valid.");
    Ok(d);
    EXPECT_TRUE(d->isVisible());
    Type(d->first_field(), "2");
    Type(d->last_field(), "9");
    Ok(d);
  });
  frame_->action(C::Open)->trigger();
  EXPECT_EQ(Columns(List(), {0, 3, 4}), (Rows{{"render1", "0/4", "2--5"},
                                              {"idle", "**/**", "**--**"},
                                              {"render2", "0/4", "6--9"}}));

  // Reset: back to no scene.
  Press(Qt::Key_R, Qt::ControlModifier);
  EXPECT_FALSE(Doc().scene_open);
  EXPECT_EQ(frame_->windowTitle(), "Untiled - CVMeshDispatcher");
  EXPECT_EQ(Columns(List(), {3, 4, 5}), (Rows(3, {"**/**", "**--**", ""})));
  EXPECT_EQ(Enabled(), Only({C::Open, C::Workers}));
  EXPECT_EQ(List()->item(0, 6)->text().toStdString(), "/usr/local/bin/corvane");
  CloseWindow();
  EXPECT_EQ(WorkersFile(), WorkersFileBytes(workers));
}

TEST_F(DispatcherWindows, RunsStartPauseResumeAndStopOnTheWorkers) {
  // 10 frames over three workers: 0..2, 3..5 and 6..9. render3 never writes
  // its task marker, so no kill may ever be sent to it.
  WriteWorkersFile({{"render1", true}, {"render2", true}, {"render3", true}});
  setenv("CV_FAKE_SILENT_HOSTS", "render3", 1);
  OpenWindow();
  Doc().launch_gap_ms = 20;
  WhenChoosingFile(scene_);
  WhenShown<CDlgRange>([](CDlgRange* d) { Ok(d); });
  frame_->action(C::Open)->trigger();
  for (const char* m : {"render1", "render2", "render3"}) SetProgramPath(m, program_);
  const int t1 = Tid("render1"), t2 = Tid("render2"), t3 = Tid("render3");

  // Clients started a moment apart may record themselves in any order.
  auto by_host = [](std::vector<Args> calls, std::size_t from, std::size_t to) {
    if (to <= calls.size())
      std::sort(calls.begin() + from, calls.begin() + to, [](const Args& a, const Args& b) { return a[4] < b[4]; });
    return calls;
  };
  Press(Qt::Key_F1);  // Start
  EXPECT_TRUE(Doc().working);
  EXPECT_TRUE(frame_->run_timer_active());
  EXPECT_EQ(Enabled(), Only({C::Stop, C::Pause}));
  EXPECT_EQ(by_host(WaitForCalls(3), 0, 3), (std::vector<Args>{Ssh("render1", LaunchLine(t1, 0, 2)),
                                                Ssh("render2", LaunchLine(t2, 3, 5)),
                                                Ssh("render3", LaunchLine(t3, 6, 9))}));
  int32_t pid1 = MarkerPid("render1"), pid2 = MarkerPid("render2");
  EXPECT_TRUE(WaitUntil([&] { return RunGoing(t3); }));  // render3's run writes no marker
  ASSERT_GT(pid1, 0);
  ASSERT_GT(pid2, 0);

  // Progress comes from the mesh files the workers write.
  AllowFrames(1);
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(project_ + "/meshes/" + FrameName("fluidmesh", 1)); }));
  Press(Qt::Key_F5);  // Update
  EXPECT_EQ(Columns(List(), {0, 2, 3, 4}), (Rows{{"render1", "Working", "2/3", "0--2"},
                                                 {"render2", "Working", "0/3", "3--5"},
                                                 {"render3", "Working", "0/4", "6--9"}}));
  Screenshot("dispatcher_working");

  // Pause: each run with a marker is killed by the pid in it; render3's,
  // which wrote none, by its task id, before and after its client ends.
  frame_->action(C::Pause)->trigger();
  EXPECT_EQ(Enabled(), Only({C::Resume}));
  EXPECT_FALSE(frame_->run_timer_active());
  auto calls = by_host(Calls(), 0, 3);
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[3], Kill("render1", pid1));
  EXPECT_EQ(calls[4], Kill("render2", pid2));
  EXPECT_EQ(calls[5], Kill("render3", -1));
  EXPECT_EQ(calls[6], Kill("render3", -1));
  // The kills really ended the three runs on their workers, and only those.
  EXPECT_TRUE(WaitUntil([&] { return Killed().size() >= 3; }));
  EXPECT_EQ(Killed(), (std::vector<int>{t1, t2, t3}));
  EXPECT_TRUE(WaitUntil([&] { return !RunGoing(t3); }));
  EXPECT_EQ(Columns(List(), {2, 3}), (Rows{{"Paused", "2/3"}, {"Paused", "0/3"}, {"Paused", "0/4"}}));
  for (Worker& w : Doc().workers) {
    EXPECT_EQ(w.FindMarker(), -1) << w.machine;  // markers are deleted
    EXPECT_FALSE(w.process().started()) << w.machine;
  }

  // Resume goes on at first frame + done, with the same task ids.
  Press(Qt::Key_F3);
  EXPECT_EQ(Enabled(), Only({C::Stop, C::Pause}));
  calls = by_host(WaitForCalls(10), 7, 10);
  ASSERT_EQ(calls.size(), 10u);
  EXPECT_EQ(calls[7], Ssh("render1", LaunchLine(t1, 2, 2)));
  EXPECT_EQ(calls[8], Ssh("render2", LaunchLine(t2, 3, 5)));
  EXPECT_EQ(calls[9], Ssh("render3", LaunchLine(t3, 6, 9)));
  EXPECT_TRUE(WaitUntil([&] { return RunGoing(t3); }));
  pid1 = MarkerPid("render1");
  pid2 = MarkerPid("render2");

  // Stop kills the runs again and returns to a split scene.
  frame_->action(C::Stop)->trigger();
  calls = Calls();
  ASSERT_EQ(calls.size(), 14u);
  EXPECT_EQ(calls[10], Kill("render1", pid1));
  EXPECT_EQ(calls[11], Kill("render2", pid2));
  EXPECT_EQ(calls[12], Kill("render3", -1));
  EXPECT_TRUE(WaitUntil([&] { return Killed().size() >= 6; }));
  EXPECT_EQ(Killed(), (std::vector<int>{t1, t1, t2, t2, t3, t3}));
  EXPECT_EQ(Enabled(), Only({C::Open, C::Reset, C::Start}));
  EXPECT_EQ(Columns(List(), {2}), (Rows(3, {"Waiting"})));

  // A run that is let finish ends by itself at a tick, with nothing killed.
  AllowFrames(-1);
  frame_->action(C::Start)->trigger();
  WaitForCalls(17);
  AllowFrames(9);
  EXPECT_TRUE(WaitUntil([&] { return !Doc().working; }));
  EXPECT_EQ(Columns(List(), {2, 3}), (Rows{{"Waiting", "3/3"}, {"Waiting", "3/3"}, {"Waiting", "4/4"}}));
  EXPECT_EQ(Calls().size(), 17u);
  EXPECT_FALSE(frame_->run_timer_active());
  EXPECT_EQ(Enabled(), Only({C::Open, C::Reset, C::Start}));

  // Start after the finished run, and after a Stop that found render1 done:
  // each time every worker starts again at its first frame, and nothing
  // fails.
  const std::vector<Args> whole = {Ssh("render1", LaunchLine(t1, 0, 2)), Ssh("render2", LaunchLine(t2, 3, 5)),
                                   Ssh("render3", LaunchLine(t3, 6, 9))};
  auto launches = [&](std::size_t from) {
    std::vector<Args> out;
    const std::vector<Args> all = WaitForCalls(from + 3);
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].back().find(" kill ") == std::string::npos) out.push_back(all[i]);
    return by_host(out, 0, out.size());
  };
  AllowFrames(-1);
  std::size_t from = Calls().size();
  frame_->action(C::Start)->trigger();
  EXPECT_EQ(launches(from), whole);
  AllowFrames(2);  // render1 meshes its range and ends; the others wait
  EXPECT_TRUE(WaitUntil([&] {
    for (const Worker& w : Doc().workers)
      if (w.machine == "render1") return w.finished && w.state == Waiting;
    return false;
  }));
  frame_->action(C::Stop)->trigger();
  EXPECT_TRUE(WaitUntil([&] { return !RunGoing(t3); }));
  from = Calls().size();
  frame_->action(C::Start)->trigger();
  EXPECT_EQ(launches(from), whole);
  AllowFrames(9);
  EXPECT_TRUE(WaitUntil([&] { return !Doc().working; }));
  EXPECT_FALSE(Doc().AnyWorkerFailed());
  EXPECT_EQ(Columns(List(), {2, 3}), (Rows{{"Waiting", "3/3"}, {"Waiting", "3/3"}, {"Waiting", "4/4"}}));
}

// A worker whose ssh cannot reach its machine is seen at once: its row says
// "Failed", the status bar says why, and the run ends when the others are
// done, its frames left for another run.
TEST_F(DispatcherWindows, AWorkerThatCannotBeReachedIsShownFailed) {
  WriteWorkersFile({{"render1", true}, {"render2", true}});
  setenv("CV_FAKE_UNREACHABLE_HOSTS", "render2", 1);
  OpenWindow();
  Doc().launch_gap_ms = 20;
  WhenChoosingFile(scene_);
  WhenShown<CDlgRange>([](CDlgRange* d) { Ok(d); });
  frame_->action(C::Open)->trigger();
  for (const char* m : {"render1", "render2"}) SetProgramPath(m, program_);
  AllowFrames(9);
  frame_->action(C::Start)->trigger();
  EXPECT_TRUE(WaitUntil([&] { return !Doc().working; }));
  EXPECT_EQ(Columns(List(), {0, 2, 3}), (Rows{{"render1", "Waiting", "5/5"}, {"render2", "Failed", "0/5"}}));
  EXPECT_EQ(frame_->statusBar()->currentMessage().toStdString(),
            "render2 failed: ssh: connect to host render2 port 22: Connection refused");
  EXPECT_EQ(Enabled(), Only({C::Open, C::Reset, C::Start}));
  Screenshot("dispatcher_failed");
}

TEST_F(DispatcherWindows, HostNamesAreCheckedBeforeAnyClientStarts) {
  WriteWorkersFile({{"render1", true}, {"-oProxyCommand=touch pwned", true}, {"render3", true}});
  OpenWindow();
  Doc().launch_gap_ms = 20;
  WhenChoosingFile(scene_);
  WhenShown<CDlgRange>([](CDlgRange* d) { Ok(d); });
  frame_->action(C::Open)->trigger();
  for (const char* m : {"render1", "render3"}) SetProgramPath(m, program_);

  WhenShown<QMessageBox>([](QMessageBox* box) {
    EXPECT_EQ(box->text(), "Can't create remote process.");
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    box->accept();
  });
  frame_->action(C::Start)->trigger();
  // Start ends at the refused worker: render1 runs, render3 is never started.
  EXPECT_EQ(WaitForCalls(1), (std::vector<Args>{Ssh("render1", LaunchLine(Tid("render1"), 0, 2))}));
  EXPECT_FALSE(Doc().working);
  EXPECT_FALSE(frame_->run_timer_active());
  EXPECT_EQ(Columns(List(), {2}), (Rows{{"Working"}, {"Waiting"}, {"Waiting"}}));
  EXPECT_GT(MarkerPid("render1"), 0);
  EXPECT_FALSE(fs::exists(dir_.path() + "/pwned"));
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);  // each test opens and closes its own windows
  return RUN_ALL_TESTS();
}
