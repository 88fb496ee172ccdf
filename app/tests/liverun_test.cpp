// The desktop program while a run or a playback goes on: every road to a
// command the run forbids refuses it (page buttons, the console, the menus),
// and the frame counter has one owner at a time.

// The engine's headers first: Qt's keywords would clash with their names.
#include "fluid/fluido.h"
#include "fluid/run_control.h"
#include "fluid/sim_settings.h"
#include "fluid/sim_thread.h"
#include "host/scene_lock.h"

#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>

#include <cstring>

#include "control_bar.h"
#include "log_window.h"
#include "meshing/malla.h"
#include "meshing/mesh_panel.h"
#include "program_driver.h"
#include "scene/creador.h"
#include "scene/nodo.h"
#include "scene/timeline.h"
#include "shell/control_bar.h"
#include "shell/main_commands.h"
#include "sim_control.h"

using cv::desktop::MainWindow;
using cv::desktop::NodePanel;
using namespace cv_test;

namespace {

Nodo* NodeNamed(const char* name) {
  for (Iterator it(NT_ALL); !it.IsDone(); it.Next())
    if (std::strcmp(it.current->name, name) == 0) return it.current;
  return nullptr;
}

QToolButton* PageButton(MainWindow& w, int tab, const QString& name) {
  w.node_panel()->tabs()->setCurrentIndex(tab);
  QCoreApplication::processEvents();
  return w.node_panel()->findChild<QToolButton*>(name);
}

// Types a line into the console and runs it (Ctrl+Return).
void Console(MainWindow& w, const char* line) {
  QPlainTextEdit* input = w.log_window()->input_field();
  input->setPlainText(QString::fromLatin1(line));
  QTest::keyClick(input, Qt::Key_Return, Qt::ControlModifier);
}

int RefusalsLogged(MainWindow& w) {
  return w.log_window()->log_field()->toPlainText().count("is not available while a simulation runs or plays back");
}

}  // namespace

class LiveRunTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    static QTemporaryDir config;
    UseTestSettings(config);
  }

  // During a run, the page buttons and the console refuse what the main
  // window's Delete refuses; after the run the same clicks work.
  void PagesAndConsoleRefuseDuringARun() {
    RunOnScene([](MainWindow& w) {
      Nodo* gravity = NodeNamed("Gravity");
      Nodo* tank = NodeNamed("Tank");
      auto* dam = static_cast<Creador*>(NodeNamed("Dam"));
      Malla* mesh = nullptr;
      for (Iterator it(NT_MESH); !it.IsDone(); it.Next()) mesh = static_cast<Malla*>(it.current);
      QVERIFY(gravity && tank && dam && dam->fluid && mesh);
      const float viscosity = dam->fluid->viscosity;
      w.log_window()->show();

      auto select = [](Nodo* node) {
        cv::SceneChange change;
        ClearSelection();
        node->AddToSelection(true);
        selnodo = node;
        if (node->type == NT_MESH) cv::SelectMeshTreeRow(static_cast<Malla*>(node));
      };
      auto every_road = [&] {
        select(gravity);
        PageButton(w, NodePanel::kDaemonsTab, "daemons_delete")->click();
        select(mesh);
        PageButton(w, NodePanel::kMeshesTab, QString("mesh_command_%1").arg(cv::kMeshCmdDelete))->click();
        select(tank);
        PageButton(w, NodePanel::kObjectsTab, "objects_remove")->click();
        Console(w, "create -id Gravity -n Second;");
        Console(w, "setparam -n Dam -p Viscosity -v 5;");
        Console(w, "load -f nowhere.cvn;");
      };

      w.sim_control()->button(kStartStopButton)->click();
      QTRY_VERIFY_WITH_TIMEOUT(sim_active, 20000);
      const int before = RefusalsLogged(w);
      every_road();
      QTRY_COMPARE_WITH_TIMEOUT(RefusalsLogged(w) - before, 6, 20000);
      QCOMPARE(NodeNamed("Gravity"), gravity);
      QCOMPARE(NodeNamed("Tank"), tank);
      QCOMPARE(NodeNamed(mesh->name), static_cast<Nodo*>(mesh));
      QVERIFY(!NodeNamed("Second"));
      QCOMPARE(dam->fluid->viscosity, viscosity);

      w.sim_control()->button(kStartStopButton)->click();
      QTRY_VERIFY_WITH_TIMEOUT(!sim_active, 120000);
      // The stop a run asks for itself comes posted (its last frame reached):
      // after a click on Stop it starts nothing (a question is answered Yes).
      QTimer yes;
      QObject::connect(&yes, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
          if (QAbstractButton* b = box->button(QMessageBox::Yes)) b->click();
      });
      yes.start(10);
      cv::Requests().ClickStartStop();
      QTest::qWait(200);
      yes.stop();
      QVERIFY(!sim_running);
      QTRY_VERIFY_WITH_TIMEOUT(!sim_active, 120000);
      Console(w, "setparam -n Dam -p Viscosity -v 5;");
      QCOMPARE(dam->fluid->viscosity, 5.0f);
      select(gravity);
      PageButton(w, NodePanel::kDaemonsTab, "daemons_delete")->click();
      QVERIFY(!NodeNamed("Gravity"));
      Console(w, "create -id Gravity -n Second;");
      QVERIFY(NodeNamed("Second"));
    });
  }

  // A playback's thread alone moves the frame counter: a frame button stops
  // it before going, and a new scene stops it before clearing.
  void FrameButtonsAndNewStopPlayback() {
    RunOnScene([](MainWindow& w) {
      play_loop = true;  // plays until told to stop
      // The frames to play: the scene's own particles past the cache.
      auto play = [&] {
        w.control_bar()->frame_button(cv::kPlayButton)->click();
        QTRY_VERIFY_WITH_TIMEOUT(flag_play && frame >= 2, 20000);
      };
      play();
      w.control_bar()->frame_button(cv::kFirstFrameButton)->click();
      QVERIFY(!flag_play);
      QCOMPARE(frame, 0);
      QTest::qWait(100);
      QCOMPARE(frame, 0);

      play();
      // "Save them?" when the scene counts as modified (Don't Save), then
      // the project dialog.
      QTimer answers;
      QObject::connect(&answers, &QTimer::timeout, [] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) box->button(QMessageBox::Discard)->click();
        else if (auto* dialog = qobject_cast<cv::desktop::ProjectDialog*>(modal)) dialog->reject();
      });
      answers.start(10);
      Command(w, cv::kCmdNewProject)->trigger();
      answers.stop();
      QVERIFY(!flag_play);
      QCOMPARE(frame, 0);
      QTest::qWait(100);
      QCOMPARE(frame, 0);
      play_loop = false;
    });
  }
};

QTEST_MAIN(LiveRunTest)
#include "liverun_test.moc"
