// Drives the real program: start-up with its main window, the host services
// carried to the GUI thread, the control bar, the timeline and the messages
// window. Runs on a virtual display.

#include <QApplication>
#include <QRegularExpression>
#include <QCheckBox>
#include <QDir>
#include <QComboBox>
#include <QTabWidget>
#include <clocale>
#include <QProgressBar>
#include <QTreeWidget>
#include <QLabel>
#include <QFileDialog>
#include <QMenu>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "context_help_window.h"
#include "control_bar.h"
#include "notify_options_dialog.h"
#include "export_central_dialog.h"
#include "scene/simulation_options.h"
#include "shell/main_commands.h"
#include "shell/strings.h"
#include "sim_control.h"
#include "fluid/sim_thread.h"
#include "preferences_dialog.h"
#include "objects/platform.h"
#include "shell/preferences.h"
#include "host/numfields.h"
#include "project_dialog.h"
#include "scene_info_dialog.h"
#include "splash_window.h"
#include "shell/scene_summary.h"
#include "http_test_server.h"
#include "update_check_dialog.h"
#include "desktop.h"
#include "fluid/run_control.h"
#include "host/host.h"
#include "log_window.h"
#include "main_window.h"
#include "qt_host.h"
#include "scene/timeline.h"
#include "scene/nodo.h"
#include "scene/workspace.h"
#include "shell/main_commands.h"
#include "shell/projects.h"
#include "shell/undo.h"
#include "shell/control_bar.h"
#include "timeline.h"

#include "program_driver.h"
#include "seed_projects.h"

using cv::desktop::MainWindow;
using namespace cv_test;

class DesktopTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(config_.isValid());
    // The preferences are read from and written to a folder of the test's own.
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    // The update check at start-up asks a server of the test's own, which
    // names this very version: the dialog closes by itself.
    server_ = std::make_unique<cv_test::HttpTestServer>("2.5.42\r\n");
    qputenv("CORVANE_UPDATE_URL", QByteArray::fromStdString(server_->url()));
  }

  // From the Tools menu the dialog stays open and shows what the server
  // says: another version offers DOWNLOAD; the same version (with a carriage
  // return) is up to date; no server at all closes the dialog and logs it.
  void UpdateCheckFromTheMenu() {
    RunProgram({}, [](MainWindow& w) {
      struct Case {
        std::string body;
        bool server;
        const char* shown;
        bool download;
      } cases[] = {
          {"2.5.43\n", true, "THERE IS A NEW VERSION 2.5.43 AVAILABLE", true},
          {"2.5.42\r", true, "CORVANE IS UP TO DATE", false},
          {"<html>", true, "NO UPGRADE INFORMATION AVAILABLE", false},
      };
      for (const Case& c : cases) {
        cv_test::HttpTestServer server(c.body);
        cv::desktop::UpdateCheckDialog dialog(&w, false, server.url());
        dialog.show();
        QTRY_VERIFY(dialog.message()->text() != "Checking...");
        QVERIFY2(dialog.message()->text().startsWith(c.shown), qPrintable(dialog.message()->text()));
        QCOMPARE(dialog.download_button()->isVisible(), c.download);
        QVERIFY(dialog.isVisible());
        if (c.download) SaveScreenshot(dialog, "update_check");
        dialog.reject();
      }
      cv::desktop::UpdateCheckDialog lost(&w, false, cv_test::HttpTestServer::DeadUrl());
      lost.show();
      QTRY_VERIFY(!lost.isVisible());
      QTRY_VERIFY(w.log_window()->buffer().text().find("Could not retrieve data from Brevant web site") !=
                  std::string::npos);
      // Closing while the server stalls cancels the check at once.
      cv_test::HttpTestServer silent("", true);
      cv::desktop::UpdateCheckDialog waiting(&w, false, silent.url());
      waiting.show();
      waiting.reject();
      QVERIFY(!waiting.isVisible());
    });
  }

  // Which road the command line takes, with and without a display.
  void RoadFollowsTheCommandLineAndTheDisplay() {
    using cv::desktop::Road;
    struct Case {
      const char* line;
      bool display;
      Road road;
    } cases[] = {
        {"", true, Road::Desktop},
        {"", false, Road::NeedsDisplay},
        {"scene.cvn", false, Road::NeedsDisplay},
        {"-auto scene.cvn", false, Road::Headless},
        {"-auto scene.cvn", true, Road::Headless},
        {"-auto -play 1 5 scene.cvn", false, Road::Headless},
        {"-help", false, Road::Headless},
        {"-play 9 2 scene.cvn", false, Road::Headless},  // refused with its message
        {"-play 1 5 scene.cvn", false, Road::NeedsDisplay},
    };
    for (const Case& c : cases)
      QCOMPARE(cv::desktop::ChooseRoad(cv::ParseCommandLine(c.line), c.display), c.road);
  }

  // The real program with no display at all: the window road says what it
  // needs and fails; the batch road's usage box still works.
  void WithoutADisplayTheWindowIsRefused() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"}) env.remove(name);
    env.insert("XDG_CONFIG_HOME", config_.path());
    struct Case {
      QStringList args;
      int code;
      const char* says;
    } cases[] = {
        {{}, 1, "needs a display"},
        {{"-help"}, 0, "Usage: CORVANE"},
    };
    for (const Case& c : cases) {
      QProcess program;
      program.setProcessEnvironment(env);
      program.start(CV_CORVANE_PROGRAM, c.args);
      QVERIFY(program.waitForFinished(30000));
      QCOMPARE(program.exitStatus(), QProcess::NormalExit);
      QCOMPARE(program.exitCode(), c.code);
      QVERIFY2(program.readAllStandardError().contains(c.says), c.says);
    }
  }

  // With a display the program opens its main window: the title names the
  // version, the place of the viewports is there, log lines reach the status
  // line in their kind's colour and the messages window; closing the window
  // ends the program with 0.
  void TheMainWindowOpensAndShowsTheLog() {
    const int code = RunProgram({}, [](MainWindow& w) {
      QVERIFY(QTest::qWaitForWindowExposed(&w, cv_test::kWaitMs));
      QCOMPARE(w.windowTitle(), QString("Corvane 2.5.42"));
      QVERIFY(w.viewport_area()->isVisible());
      QVERIFY(w.viewport_area()->width() > w.width() / 2);

      CVMessage("\\W%s failed", "Load");
      QTRY_COMPARE(w.control_bar()->status_line()->text(), QString("Load failed"));
      QVERIFY(w.control_bar()->status_line()->styleSheet().contains("rgb(255,80,80)"));
      const QString log = w.log_window()->log_field()->toPlainText();
      QVERIFY2(log.endsWith("] > Load failed"), qPrintable(log));

      // A click on the status line shows the messages window; another hides it.
      QTest::mouseClick(w.control_bar()->status_line(), Qt::LeftButton);
      QVERIFY(w.log_window()->isVisible());
      QTest::mouseClick(w.control_bar()->status_line(), Qt::LeftButton);
      QVERIFY(!w.log_window()->isVisible());
      SaveScreenshot(w, "main_window");
    });
    QCOMPARE(code, 0);
  }

  // Log lines from many threads at once arrive whole, each thread's in its
  // own order; a question from another thread is answered while the GUI
  // thread itself waits for that thread.
  void OtherThreadsLogAndAskWithoutDeadlock() {
    RunProgram({}, [](MainWindow& w) {
      std::vector<std::thread> writers;
      for (int t = 0; t < 4; ++t)
        writers.emplace_back([t] {
          for (int i = 0; i < 50; ++i) CVMessage("thread %d line %d", t, i);
        });
      cv::desktop::GuiServeWhile([&] {
        for (std::thread& writer : writers) writer.join();
      });
      QTRY_VERIFY(w.log_window()->buffer().text().find("thread 3 line 49") != std::string::npos ||
                  w.log_window()->buffer().text().find("thread 0 line 49") != std::string::npos);
      QCoreApplication::processEvents();
      const std::string log = w.log_window()->buffer().text();
      for (int t = 0; t < 4; ++t) {
        std::size_t at = 0;
        for (int i = 0; i < 50; ++i) {
          const std::string line = "thread " + std::to_string(t) + " line " + std::to_string(i) + "\r\n";
          at = log.find(line, at);
          QVERIFY2(at != std::string::npos, line.c_str());
        }
      }

      for (QMessageBox::StandardButton press : {QMessageBox::Yes, QMessageBox::No}) {
        std::atomic<int> agreed{-1};
        QString asked;
        AnswerNextMessageBox(press, &asked);
        std::thread asker([&] { agreed = cv::AskYesNo("Proceed?") ? 1 : 0; });
        cv::desktop::GuiServeWhile([&] { asker.join(); });
        QCOMPARE(asked, QString("Proceed?"));
        QCOMPARE(agreed.load(), press == QMessageBox::Yes ? 1 : 0);
      }
      // Three buttons: the answer names the one pressed.
      AnswerNextMessageBox(QMessageBox::Cancel);
      QCOMPARE(CVMessageBox("Save changes?", "Corvane", kIconQuestion | kButtonsYesNoCancel), int(kAnswerCancel));
    });
  }

  // The frame buttons and keys move through the frames and stop at both
  // ends; the timeline goes to the frame under a click.
  void FrameButtonsKeysAndTimeline() {
    RunProgram({}, [](MainWindow& w) {
      QVERIFY(QTest::qWaitForWindowExposed(&w, cv_test::kWaitMs));
      maxframes = 10;
      frame = 0;
      auto press = [&](int id) { w.control_bar()->frame_button(id)->click(); };
      press(cv::kPreviousFrameButton);
      QCOMPARE(frame, 0);
      press(cv::kNextFrameButton);
      press(cv::kNextFrameButton);
      QCOMPARE(frame, 2);
      press(cv::kLastFrameButton);  // nothing simulated: the last frame
      QCOMPARE(frame, 10);
      press(cv::kNextFrameButton);
      QCOMPARE(frame, 10);
      QTest::keyClick(&w, Qt::Key_Left);
      QCOMPARE(frame, 9);
      QTest::keyClick(&w, Qt::Key_Down);
      QCOMPARE(frame, 0);
      QTest::keyClick(&w, Qt::Key_Up);
      QCOMPARE(frame, 10);

      cv::desktop::Timeline* ruler = w.timeline();
      const int x = cv::TimelineX(4, ruler->width(), maxframes);
      QTest::mouseClick(ruler, Qt::LeftButton, {}, QPoint(x + 1, ruler->height() / 2));
      QCOMPARE(frame, 4);
      QTest::mouseClick(ruler, Qt::LeftButton, {}, QPoint(0, ruler->height() / 2));
      QCOMPARE(frame, 0);
    });
  }

  // The bundled scene opened through File > Open, then again through the
  // recent scenes after agreeing to drop the loaded one; cancelling the
  // dialog changes nothing, and declining to drop the scene keeps it.
  void OpenSceneThroughTheFileMenuAndTheRecentList() {
    QTemporaryDir project;
    const QString scene = project.path() + "/dam.cvn";
    QVERIFY(QFile::copy(CV_EXAMPLE_SCENE, scene));
    cv::RecentSceneList().Clear();
    RunProgram({}, [&](MainWindow& w) {
      AnswerNextFileDialog(QString());
      Command(w, cv::kCmdOpenProject)->trigger();
      QCOMPARE(QString(scene_file), QString());

      AnswerNextFileDialog(scene);
      Command(w, cv::kCmdOpenProject)->trigger();
      QCOMPARE(QString(scene_file), scene);
      QCOMPARE(w.windowTitle(), QString("Corvane 2.5.42 - [%1]").arg(scene));
      QVERIFY2(GetNumberOfSelected() >= 0 && cv::RecentSceneList().at(0) == scene.toStdString(), "remembered");
      QCOMPARE(cv::RecentSceneList().paths().size(), std::size_t(1));

      // The recent item: a scene just opened is not modified, so it opens
      // again at once; once changed, the user is asked first and Cancel
      // keeps everything as it is.
      QVERIFY(!cv::RunHooks().scene_modified());
      w.RebuildRecentMenu();
      QCOMPARE(w.recent_menu()->actions().first()->text(), scene);
      w.recent_menu()->actions().first()->trigger();
      QCOMPARE(QString(scene_file), scene);
      Iterator any(NT_DAEMON);  // daemons make copies of themselves
      QVERIFY(!any.IsDone());
      selnodo = any.current;
      Command(w, cv::kCmdClone)->trigger();
      QVERIFY(cv::RunHooks().scene_modified());
      w.RebuildRecentMenu();
      frame = 3;
      AnswerNextMessageBox(QMessageBox::Cancel);
      w.recent_menu()->actions().first()->trigger();
      QCOMPARE(frame, 3);
      QString asked;
      AnswerNextMessageBox(QMessageBox::Discard, &asked);
      w.recent_menu()->actions().first()->trigger();
      QCOMPARE(asked, QString("The scene has unsaved changes. Save them?"));
      QCOMPARE(frame, 0);
      QCOMPARE(QString(scene_file), scene);
      QCOMPARE(cv::RecentSceneList().paths().size(), std::size_t(1));
      SaveScreenshot(w, "scene_open");

      // Save As writes the scene where the user says; a saved scene no
      // longer counts as modified, so New drops it without a question.
      const QString copy = QFileInfo(scene).path() + "/copy.cvn";
      AnswerNextFileDialog(copy);
      Command(w, cv::kCmdSaveAs)->trigger();
      QVERIFY(QFileInfo(copy).isFile());
      QCOMPARE(cv::RecentSceneList().paths().back(), copy.toStdString());
      QVERIFY(!cv::RunHooks().scene_modified());
    });
    cv::RecentSceneList().Clear();
  }

  // Ctrl+Z and Ctrl+Y walk the history of transforms recorded as the
  // viewports record them; deleting a node with Del drops it from its steps
  // and the rest of the history still works.
  void UndoAndRedoThroughTheEditMenu() {
    RunProgram({}, [](MainWindow& w) {
      w.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&w, cv_test::kWaitMs));
      Nodo* nodes[2];
      for (Nodo*& n : nodes) {
        n = new Nodo;
        n->type = NT_DAEMON;
        n->AttachToList();
      }
      cv::Undo().UndoTransformStep(false, 2, nodes, 2);
      for (Nodo* n : nodes) n->position = Vector(5, 0, 0);
      cv::Undo().UndoTransformStep(true, 2, nodes, 2);

      QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
      QCOMPARE(nodes[1]->position, Vector(0, 0, 0));
      QTest::keyClick(&w, Qt::Key_Y, Qt::ControlModifier);
      QCOMPARE(nodes[1]->position, Vector(5, 0, 0));

      ClearSelection();
      nodes[0]->AddToSelection(true);
      selnodo = nodes[0];
      QTest::keyClick(&w, Qt::Key_Delete);
      std::vector<Nodo*> left;
      for (Iterator it(NT_ALL); !it.IsDone(); it.Next()) left.push_back(it.current);
      QCOMPARE(left, std::vector<Nodo*>{nodes[1]});
      QCOMPARE(cv::Undo().step(0)->nodes.size(), std::size_t(1));
      QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
      QCOMPARE(nodes[1]->position, Vector(0, 0, 0));
    });
    QCOMPARE(cv::Undo().size(), std::size_t(0));  // closing the program empties the history
  }

  // The scene summary lists the bundled scene's nodes emitters first and
  // keeps an edited description even when cancelled; About shows the
  // version and ends with a click; the progress monitor fills the bar and
  // shows the busy cursor until the operation ends.
  void SummaryAboutAndMonitor() {
    QTemporaryDir project;
    const QString scene = project.path() + "/dam.cvn";
    QVERIFY(QFile::copy(CV_EXAMPLE_SCENE, scene));
    RunProgram({scene.toStdString()}, [](MainWindow& w) {
      QVERIFY(QTest::qWaitForWindowExposed(&w, cv_test::kWaitMs));
      {
        cv::desktop::SceneInfoDialog info(&w);
        const std::vector<cv::SummaryRow> rows = cv::SceneSummaryRows();
        QVERIFY(!rows.empty());
        QCOMPARE(info.list()->topLevelItemCount(), int(rows.size()));
        QCOMPARE(rows.front().type, int(NT_EMITTER));
        QVERIFY2(info.list()->topLevelItem(0)->text(1).contains(" particles] d="),
                 qPrintable(info.list()->topLevelItem(0)->text(1)));
        // Emitters, daemons, objects, meshes.
        auto rank = [](int type) { return type == NT_EMITTER ? 0 : type == NT_DAEMON ? 1 : type == NT_OBJECT ? 2 : 3; };
        for (std::size_t i = 1; i < rows.size(); ++i) QVERIFY(rank(rows[i - 1].type) <= rank(rows[i].type));
        info.show();
        SaveScreenshot(info, "scene_info");
        info.description()->setPlainText("Dam break, first take");
        info.reject();
        QCOMPARE(QString::fromStdString(cv::SceneDescription()), QString("Dam break, first take"));
      }
      {
        cv::desktop::SplashWindow about(&w, cv::desktop::SplashWindow::Mode::About);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about, cv_test::kWaitMs));
        QCOMPARE(about.title()->text(), QString("Corvane 2.5.42"));
        QVERIFY(about.about()->isVisible());
        QTest::mouseClick(&about, Qt::LeftButton);
        QVERIFY(!about.isVisible());
      }
      InitMonitor("Building");
      UpdateMonitor(50);
      QTRY_COMPARE(w.control_bar()->findChild<QProgressBar*>("progress")->value(), 50);
      QVERIFY(QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor);
      ClearMonitor();
      QTRY_VERIFY(!QApplication::overrideCursor());
    });
  }

  // The project dialog: a recent scene whose file has gone is dropped; a
  // name and a location make the full path; creating makes the project
  // folder with its five output folders; no name is refused.
  void ProjectDialogCreatesAProject() {
    QTemporaryDir location;
    cv::RecentSceneList().Clear();
    cv::AddRecentScene((location.path() + "/gone/gone.cvn").toUtf8().constData());
    RunProgram({}, [&](MainWindow& w) {
      cv::desktop::ProjectDialog dialog(&w);
      QCOMPARE(dialog.recent_list()->topLevelItemCount(), 0);
      QVERIFY(cv::RecentSceneList().paths().empty());

      QString said;
      AnswerNextMessageBox(QMessageBox::Ok, &said);
      dialog.name_field()->clear();
      dialog.CreateProject();
      QCOMPARE(said, QString("You must enter a project name"));

      dialog.location_field()->setText(location.path());
      dialog.name_field()->setFocus();
      QTest::keyClicks(dialog.name_field(), "Wave");
      QCOMPARE(dialog.full_path_field()->text(), location.path() + "/Wave/Wave.cvn");
      dialog.CreateProject();
      QCOMPARE(dialog.result(), 1);
      QCOMPARE(QString(scene_dir), location.path() + "/Wave");
      for (const char* sub : {"particles", "meshes", "objects", "preview", "images"})
        QVERIFY2(QFileInfo(location.path() + "/Wave/" + sub).isDir(), sub);
      QTRY_COMPARE(w.windowTitle(), QString("Corvane 2.5.42 - [%1/Wave/Wave.cvn]").arg(location.path()));
    });
  }

  // Preferences typed into the dialog under a comma-decimal locale are
  // written by CLOSE in the "C" notation and read back; out-of-range
  // decimals are clamped; Escape writes nothing.
  void PreferencesWrittenAndReadBack() {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // where installed; the program puts "C" back
    RunProgram({}, [](MainWindow& w) {
      QCOMPARE(std::string(std::setlocale(LC_NUMERIC, nullptr)), std::string("C"));
      {
        cv::desktop::PreferencesDialog dialog(&w);
        dialog.show();
        auto type = [&](QLineEdit* field, const char* text) {
          dialog.tabs()->setCurrentWidget(field->parentWidget());
          field->setFocus();
          field->selectAll();
          QTest::keyClicks(field, text);
          QTest::keyClick(field, Qt::Key_Return);
        };
        type(dialog.scale_field(), "2.5");
        type(dialog.decimals_field(), "9");
        type(dialog.square_size_field(), "0.25");
        QCOMPARE(dialog.decimals_field()->text(), QString("6"));
        dialog.platform_combo()->setCurrentIndex(3);
        emit dialog.platform_combo()->activated(3);
        dialog.CloseAndWrite();
      }
      QFile file(QString::fromStdString(cv::PreferencesFile()));
      QVERIFY(file.open(QIODevice::ReadOnly));
      const QByteArray text = file.readAll();
      QVERIFY2(text.contains("Scale scene=2.500000"), text.constData());
      QVERIFY(text.contains("Grid size=0.250000"));
      QVERIFY(text.contains("Decimal=6"));
      QVERIFY(text.contains("Platform=4"));

      scale_scene = 1.0f;
      prefs.decimals = 3;
      ReadPreferences();
      QCOMPARE(scale_scene, 2.5f);
      QCOMPARE(prefs.decimals, 6);
      QCOMPARE(prefs.grid_size, 0.25f);
      {
        cv::desktop::PreferencesDialog dialog(&w);
        dialog.show();
        dialog.decimals_field()->setText("2");
        emit dialog.decimals_field()->editingFinished();
        dialog.reject();
      }
      QFile again(QString::fromStdString(cv::PreferencesFile()));
      again.open(QIODevice::ReadOnly);
      QVERIFY(again.readAll().contains("Decimal=6"));
      // Between two miniatures nothing is picked.
      QCOMPARE(cv::desktop::LayoutPicker::LayoutAt(62, 50), 0);
      QCOMPARE(cv::desktop::LayoutPicker::LayoutAt(80, 50), 2);
      QCOMPARE(cv::desktop::LayoutPicker::LayoutAt(60, 75), 0);

      prefs = Preferences();
      cv::SetFloatDecimals(prefs.decimals);
      scale_scene = 1.0f;
      preset = 1;
      SetPlatform(1);
    });
    QLocale::setDefault(previous);
    std::setlocale(LC_NUMERIC, "C");
  }

  // The scenes of the seeded property test (every node class, its node
  // transforms and rigid-body values keyed, saved at frame 0 and run by a
  // fresh batch process), opened by the program one after the other: Start
  // runs each to its last frame, and the files each run writes are its batch
  // run's, byte for byte; the second scene runs as it runs in a fresh
  // process, whatever the first left behind.
  void SavedSceneOfEveryClassRunsAsInTheBatch() {
    namespace fs = std::filesystem;
    QTemporaryDir base;
    const fs::path root(base.path().toStdString());
    const char* seeds[] = {"1", "2"};
    // Both seeds built and run side by side.
    QString failed;
    const std::vector<fs::path> desks =
        cv_test::SeedProjects(root, "property", "Seeds/ScenePropertyTest.*", {seeds[0], seeds[1]}, &failed);
    QVERIFY2(!desks.empty(), qPrintable(failed));
    RunProgram({(desks[0] / "scene.cvn").string()}, [&desks](MainWindow& w) {
      QVERIFY(QTest::qWaitForWindowExposed(&w, cv_test::kWaitMs));
      for (size_t k = 0; k < desks.size(); ++k) {
        if (k > 0) QVERIFY(cv::OpenScenePath((desks[k] / "scene.cvn").c_str(), false));
        QCOMPARE(frame, 0);
        w.sim_control()->button(kStartStopButton)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!sim_active, 120000);
        QCOMPARE(frame, maxframes);
      }
    });
    for (size_t k = 0; k < desks.size(); ++k)
      for (const char* sub : {"particles", "objects", "meshes", "images"}) {
        const auto batch = cv_test::FilesIn(root / (std::string("property") + seeds[k]) / "batch" / sub);
        const auto desktop = cv_test::FilesIn(desks[k] / sub);
        QCOMPARE(desktop.size(), batch.size());
        for (size_t i = 0; i < batch.size(); ++i) {
          QCOMPARE(desktop[i].first, batch[i].first);
          QVERIFY2(desktop[i].second == batch[i].second, (std::string(seeds[k]) + ": " + batch[i].first).c_str());
        }
      }
  }

  // The bundled scene given on the command line: Start runs frames, the
  // file commands are disabled meanwhile, Stop ends the run, Reset (after
  // its question) goes back to frame 0.
  void RunStopAndReset() {
    QTemporaryDir project;
    const QString scene = project.path() + "/dam.cvn";
    QVERIFY(QFile::copy(CV_EXAMPLE_SCENE, scene));
    RunProgram({scene.toStdString()}, [](MainWindow& w) {
      QVERIFY(QTest::qWaitForWindowExposed(&w, cv_test::kWaitMs));
      cv::desktop::SimControl* control = w.sim_control();
      QCOMPARE(frame, 0);
      control->button(kStartStopButton)->click();
      QVERIFY(sim_running);
      QTRY_VERIFY(!Command(w, cv::kCmdOpenProject)->isEnabled());
      QTRY_VERIFY_WITH_TIMEOUT(frame >= 2 || !sim_running, 120000);
      if (sim_running) control->button(kStartStopButton)->click();
      QTRY_VERIFY_WITH_TIMEOUT(!sim_active, 120000);
      QTRY_VERIFY(Command(w, cv::kCmdOpenProject)->isEnabled());
      QVERIFY(frame >= 2);
      QTRY_COMPARE(control->frame_field()->text(), QString::number(frame));
      SaveScreenshot(w, "after_run");

      QString asked;
      AnswerNextMessageBox(QMessageBox::Yes, &asked);
      control->button(kResetButton)->click();
      QCOMPARE(asked, QString("All the data will be reset. Are you sure?"));
      QCOMPARE(frame, 0);
      QTRY_COMPARE(control->frame_field()->text(), QString("0"));
    });
  }

  // The control bar's fields: typing 2.5 into the first in move mode moves
  // both selected nodes to it; the second spinner in rotate mode turns every
  // selected node by a tenth; the fields show the mode's vector.
  void TransformFieldsAndSpinners() {
    RunProgram({}, [](MainWindow& w) {
      QVERIFY(QTest::qWaitForWindowExposed(&w, cv_test::kWaitMs));
      Nodo* nodes[2];
      for (Nodo*& n : nodes) {
        n = new Nodo;
        n->type = NT_DAEMON;
        n->AttachToList();
        n->AddToSelection(true);
      }
      selnodo = nodes[1];
      w.UpdatePanels();  // the fields are enabled only with a selection
      w.RunCommand(cv::kCmdMoveMode);
      QLineEdit* x = w.control_bar()->field(cv::kTransformField);
      QCOMPARE(x->text().trimmed(), QString("0.0"));
      x->setFocus();
      x->selectAll();
      QTest::keyClicks(x, "2.5");
      QTest::keyClick(x, Qt::Key_Return);
      for (Nodo* n : nodes) QCOMPARE(n->position[AX], 2.5f);

      w.RunCommand(cv::kCmdRotateMode);
      w.control_bar()->findChild<QToolButton*>("spin_Y_up")->click();
      for (Nodo* n : nodes) QVERIFY(std::abs(n->rotation[AY] - 0.1f) < 1e-6f);
      QCOMPARE(w.control_bar()->field(cv::kTransformField + 1)->text().toFloat(), 0.1f);
      w.RunCommand(cv::kCmdSelectMode);
      DeleteNodos(NT_ALL);
      ClearSelection();
    });
  }

  // Help texts from a string file: F1 shows the context help window, which
  // then answers help requests (an unknown id gets the fallback); the tip of
  // the day walks the tip sequence; tooltips are cut to 80 characters.
  void ContextHelpTipsAndTooltips() {
    QTemporaryDir strings;
    QFile file(strings.path() + "/help.i");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("100\n@Speed\nFast\nmoving\n216\n@Tip\nUse the timeline.\n300\n@Long\n");
    file.write(QByteArray(120, 'w') + "\n");
    file.close();
    // Loaded once the program is up: start-up reads the program's own file.
    RunProgram({}, [&file](MainWindow& w) {
      QVERIFY(LoadStringFile(file.fileName().toUtf8().constData()));
      w.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&w, cv_test::kWaitMs));
      cv::desktop::ContextHelpWindow* help = w.context_help();
      ShowContextHelp(100);  // hidden: nothing happens
      QCoreApplication::processEvents();
      QVERIFY(!help->isVisible());
      QTest::keyClick(&w, Qt::Key_F1);
      QVERIFY(help->isVisible());
      ShowContextHelp(100);
      QTRY_COMPARE(help->title()->text(), QString("Speed"));
      QCOMPARE(help->text()->toPlainText(), QString("Fastmoving"));
      ShowContextHelp(999);
      QTRY_COMPARE(help->text()->toPlainText(), QString("No help available for this item"));
      help->hide();

      prefs.tip = 12;
      cv::desktop::TipDialog tips(&w);
      QCOMPARE(tips.tip()->toPlainText(), QString("Use the timeline."));
      QCOMPARE(prefs.tip, 0);
      QCOMPARE(cv::desktop::TooltipFor(300).size(), 80);
    });
    string_count = 0;
  }

  // Export Central over the bundled scene: a row's box switches the binary
  // output, NONE clears all, Mesh BIN sets every mesh's; Scan finds the
  // particle files already written and offers the simulated range.
  void ExportCentralRows() {
    QTemporaryDir project;
    const QString scene = project.path() + "/dam.cvn";
    QVERIFY(QFile::copy(CV_EXAMPLE_SCENE, scene));
    RunProgram({scene.toStdString()}, [&](MainWindow& w) {
      sim_options.save_image_seq = false;  // previews are output too; only the nodes' count here
      cv::desktop::ExportCentralDialog dialog(&w);
      const std::vector<cv::ExportRow> rows = cv::ExportRows();
      QVERIFY(rows.size() >= 2);
      QCOMPARE(dialog.list()->topLevelItemCount(), int(rows.size()));
      QCOMPARE(rows[0].kind, cv::ExportRow::kEmitter);
      QVERIFY(rows[0].path.ends_with("/particles"));
      dialog.findChild<QPushButton*>("export_none")->click();
      for (const cv::ExportRow& row : cv::ExportRows()) QVERIFY(!row.checked);
      QVERIFY(!any_file_output);
      dialog.list()->topLevelItem(0)->setCheckState(0, Qt::Checked);
      QCOMPARE(cv::ExportRows()[0].format, std::string("B"));
      QVERIFY(any_file_output);
      dialog.findChild<QPushButton*>("export_mesh_bin")->click();
      for (const cv::ExportRow& row : cv::ExportRows())
        if (row.kind == cv::ExportRow::kMesh) QVERIFY(row.checked && row.format == "B");

      QDir(QString(scene_dir)).mkpath("particles");
      QFile bin(QString(scene_dir) + "/particles/" + QString::fromStdString(rows[0].name) + "00003.bin");
      QVERIFY(bin.open(QIODevice::WriteOnly));
      bin.close();
      AnswerNextMessageBox(QMessageBox::Yes);
      dialog.findChild<QPushButton*>("export_scan")->click();
      QCOMPARE(last_output_frame, 3);
    });
  }

  // Notify options: Cancel stores nothing, OK stores every field; a frame
  // step that is no number keeps the old one, a negative one becomes 0.
  void NotifyOptionsStoreOnOk() {
    RunProgram({}, [](MainWindow& w) {
      sim_options.notify_every = 5;
      sim_options.smtp_server[0] = '\0';
      {
        cv::desktop::NotifyOptionsDialog dialog(&w);
        dialog.server()->setText("mail.farm");
        dialog.reject();
      }
      QCOMPARE(QString(sim_options.smtp_server), QString());
      cv::desktop::NotifyOptionsDialog dialog(&w);
      dialog.server()->setText("mail.farm");
      dialog.address()->setText("td@studio");
      dialog.attach()->setChecked(true);
      dialog.every()->setText("ten");
      dialog.quality()->setText("-3");
      dialog.accept();
      QCOMPARE(QString(sim_options.smtp_server), QString("mail.farm"));
      QCOMPARE(QString(sim_options.mail_address), QString("td@studio"));
      QVERIFY(sim_options.attach_screenshot);
      QCOMPARE(sim_options.notify_every, 5);
      QCOMPARE(sim_options.snapshot_quality, 0);
      sim_options = SimulationOptions();
    });
  }

  // The messages window: a full log starts again with the line that did not
  // fit; Clear leaves one time-stamped empty line; Ctrl+Enter runs the
  // commands ended by ";" and keeps the text after the last one.
  void MessagesWindowLimitClearAndConsole() {
    RunProgram({}, [](MainWindow& w) {
      cv::desktop::LogWindow* log = w.log_window();
      const std::string line = std::string(98, 'x') + "\r\n";
      for (int i = 0; i < 301; ++i) log->AppendLine(line);
      QCOMPARE(log->log_field()->blockCount(), 1);
      QCOMPARE(log->buffer().text(), line);

      log->findChild<QAction*>("log_clear")->trigger();
      QTRY_VERIFY(log->buffer().text().size() > 0);
      QVERIFY2(QRegularExpression("^\\[\\d\\d:\\d\\d\\] > \\r\\n$")
                   .match(QString::fromStdString(log->buffer().text()))
                   .hasMatch(),
               log->buffer().text().c_str());

      log->show();
      log->input_field()->setPlainText("help; help");
      log->input_field()->setFocus();
      QTest::keyClick(log->input_field(), Qt::Key_Return, Qt::ControlModifier);
      const std::string listing = "help [command] for more information";
      QTRY_VERIFY(log->buffer().text().find(listing) != std::string::npos);
      const std::string text = log->buffer().text();
      QCOMPARE(text.find(listing), text.rfind(listing));  // once: the second has no ";"
      QCOMPARE(log->input_field()->toPlainText(), QString("help; help"));
    });
  }

 private:
  QTemporaryDir config_;
  std::unique_ptr<cv_test::HttpTestServer> server_;
};

QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"
