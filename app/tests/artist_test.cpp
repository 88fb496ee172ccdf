// The program as an artist meets it: the bundled example opened and run from
// the window, settings that hold, the modified mark, the manual and the help.
// Runs the real program on a virtual display.

#include "fluid/fluido.h"

#include <cstdlib>
#include <cstring>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QPlainTextEdit>
#include <QTextBrowser>
#include <QTimer>
#include <QToolTip>
#include <QTabBar>
#include <QScreen>
#include <QtTest>

#include <xcb/xcb.h>

#include <memory>
#include <set>
#include <string>

#include "control_bar.h"
#include "fluid/fluid_pages.h"
#include "fluid/run_control.h"
#include "host/numfields.h"
#include "host/scene_lock.h"
#include "manual_window.h"
#include "preferences_dialog.h"
#include "scene/daemon.h"
#include "scene/plugin_host.h"
#include "scene_tree_dialog.h"
#include "select_node_dialog.h"
#include "shell/strings.h"
#include "fluid/sim_settings.h"
#include "fluid/sim_thread.h"
#include "class_combo.h"
#include "main_toolbar.h"
#include "meshing/malla.h"
#include "meshing/mesh_panel.h"
#include "node_list.h"
#include "node_panel.h"
#include "node_page.h"
#include "options_page.h"
#include "scene/anifloat.h"
#include "scene/creador.h"
#include "scene/envelope.h"
#include "scene/simulation_options.h"
#include "scene/nodo.h"
#include <QToolButton>
#include <QTreeWidget>
#include "objects/body.h"
#include "objects/platform.h"
#include "program_driver.h"
#include "scene/timeline.h"
#include "scene/workspace.h"
#include "shell/main_commands.h"
#include "shell/undo.h"
#include "log_window.h"
#include "view_probe.h"
#include "platform/paths.h"
#include "shell/preferences.h"
#include "shell/projects.h"
#include "sim_control.h"

using namespace cv_test;

namespace {

// Every message box that opens while it lives: its text kept, answered with
// its default button (or closed).
class BoxWatcher {
 public:
  BoxWatcher() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      texts << box->text();
      if (QAbstractButton* b = box->button(QMessageBox::Ok)) b->click();
      else box->reject();
    });
    timer_.start(5);
  }
  QStringList texts;

 private:
  QTimer timer_;
};

bool SceneModified() { return cv::RunHooks().scene_modified && cv::RunHooks().scene_modified(); }

// The question that the next message box asks and the texts of its buttons;
// `answer` is pressed. A picture of it is kept under `picture` when given.
struct Asked {
  QString text;
  QStringList buttons;
};
void AnswerNextQuestion(Asked* asked, QMessageBox::StandardButton answer, const char* picture = nullptr) {
  OnNextModal<QMessageBox>([=](QMessageBox* box) {
    asked->text = box->text();
    for (QAbstractButton* b : box->buttons()) asked->buttons << b->text().remove('&');
    if (picture) {
      QTest::qWait(200);  // drawn on the screen first
      SaveRootWindow(picture);
      SaveScreenshot(*box, picture);
    }
    box->button(answer)->click();
  });
}

// Asks the window to close as a window manager's close box does: the
// window system's request, not the program's own close.
void CloseBox(QWidget& window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  QVERIFY(x11);
  xcb_connection_t* c = x11->connection();
  auto atom = [c](const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return a;
  };
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = static_cast<xcb_window_t>(window.winId());
  event.type = atom("WM_PROTOCOLS");
  event.data.data32[0] = atom("WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  xcb_flush(c);
}

// Types a line into the console and runs it (Ctrl+Return).
void Console(MainWindow& w, const char* line) {
  QPlainTextEdit* input = w.log_window()->input_field();
  input->setPlainText(QString::fromLatin1(line));
  QTest::keyClick(input, Qt::Key_Return, Qt::ControlModifier);
}

// Types into a field and leaves it with Return, as the user does.
void TypeField(QLineEdit* field, const char* text) {
  field->setFocus();
  field->selectAll();
  QTest::keyClicks(field, text);
  QTest::keyClick(field, Qt::Key_Return);
}

// A section of a node page opened; its parameter list (null when it does
// not show).
cv::desktop::ParamPanel* OpenSection(MainWindow& w, int tab, const char* title) {
  cv::desktop::NodePanel* panel = w.node_panel();
  panel->tabs()->setCurrentIndex(tab);
  cv::desktop::SectionStack* stack = panel->page(tab)->sections();
  const int at = stack->Find(title);
  if (at < 0) return nullptr;
  (void)QTest::qWaitFor([&] { return stack->header(at)->isVisible(); }, cv_test::kWaitMs);
  if (!stack->expanded(at)) QTest::mouseClick(stack->header(at), Qt::LeftButton);
  auto* params = qobject_cast<cv::desktop::ParamPanel*>(stack->page(at));
  if (params) (void)QTest::qWaitFor([params] { return params->isVisible(); }, cv_test::kWaitMs);
  return params && params->isVisible() ? params : nullptr;
}

// The keys of a curve as (frame, value) pairs.
QList<QPair<float, float>> Keys(const ANIFloat* a) {
  QList<QPair<float, float>> keys;
  if (a && a->envelope)
    for (const Pcontrol* k = a->envelope->First(); k; k = k->next) keys << qMakePair(k->time, k->value);
  return keys;
}

QStringList Files(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

// A box of side 2 around the origin, as a Wavefront object.
void WriteBox(const QString& path) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write("v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
          "f 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 4 8 5 1\n");
}

template <class T>
T* NodeNamed(int type, const char* prefix) {
  for (Iterator it(type); !it.IsDone(); it.Next())
    if (QString(it.current->name).startsWith(prefix)) return static_cast<T*>(it.current);
  return nullptr;
}

// Writes the user's settings file as a person would have left it.
bool WriteUserSettings(const char* text) {
  if (!cv::MakeFolders(cv::UserConfigFolder())) return false;
  QFile ini(QString::fromStdString(cv::PreferencesFile()));
  if (!ini.open(QIODevice::WriteOnly)) return false;
  return ini.write(text) == static_cast<qint64>(std::strlen(text));
}

}  // namespace

class ArtistTest : public QObject {
  Q_OBJECT
  QTemporaryDir config_, home_;

 private slots:
  void initTestCase() {
    UseTestSettings(config_);
    qputenv("HOME", home_.path().toUtf8());
  }
  void init() { QFile::remove(QString::fromStdString(cv::PreferencesFile())); }

  // The example opened through File > Open Project into a folder that has
  // none of its output folders: Start makes them, runs frames with no box and
  // writes the particle files. A scene just opened is not modified.
  void OpenedExampleRunsFromTheWindow() {
    QTemporaryDir project;
    const QString scene = project.path() + "/dam.cvn";
    QVERIFY(QFile::copy(CV_EXAMPLE_SCENE, scene));
    RunProgram({}, [&](MainWindow& w) {
      AnswerNextFileDialog(scene);
      Command(w, cv::kCmdOpenProject)->trigger();
      QCOMPARE(QString(scene_file), scene);
      QVERIFY(!SceneModified());
      BoxWatcher boxes;
      RunFramesUntilStopped(w, 3);
      QCOMPARE(boxes.texts, QStringList());
      QVERIFY(frame >= 3);
      const QStringList written = Files(project.path() + "/particles");
      QVERIFY2(written.size() >= 4, qPrintable(written.join(' ')));
      QVERIFY(QDir(project.path() + "/meshes").exists());
      SaveWindowPicture(w, "opened_example_ran");
    });
  }

  // A frame file that cannot be written stops the run at that frame with one
  // message naming the file.
  void WriteFailureStopsTheRunOnce() {
    QTemporaryDir project;
    const QString scene = project.path() + "/dam.cvn";
    QVERIFY(QFile::copy(CV_EXAMPLE_SCENE, scene));
    QFile blocker(project.path() + "/particles");
    QVERIFY(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
    blocker.close();
    RunProgram({scene.toStdString()}, [&](MainWindow& w) {
      BoxWatcher boxes;
      w.sim_control()->button(kStartStopButton)->click();
      QTRY_VERIFY_WITH_TIMEOUT(!sim_active, 120000);
      QTRY_COMPARE(boxes.texts.size(), 1);
      QVERIFY2(boxes.texts[0].startsWith("File write error: " + project.path() + "/particles/"),
               qPrintable(boxes.texts[0]));
      QVERIFY(!sim_running);
      QVERIFY(frame <= 1);
      QTest::qWait(200);
      QCOMPARE(boxes.texts.size(), 1);
    });
  }

  // Saving clears the modified mark: Open right after asks nothing. A
  // backup save does not count as saving the scene.
  void SaveClearsTheModifiedMark() {
    QTemporaryDir project;
    const QString scene = project.path() + "/dam.cvn";
    QVERIFY(QFile::copy(CV_EXAMPLE_SCENE, scene));
    RunProgram({scene.toStdString()}, [&](MainWindow& w) {
      QVERIFY(!SceneModified());
      Iterator it(NT_EMITTER);
      QVERIFY(!it.IsDone());
      selnodo = it.current;
      Command(w, cv::kCmdClone)->trigger();
      QVERIFY(SceneModified());
      QVERIFY(SaveBackup());
      QVERIFY(SceneModified());
      QCOMPARE(QString(scene_file), scene);
      Command(w, cv::kCmdSaveProject)->trigger();
      QVERIFY(!SceneModified());
      BoxWatcher boxes;
      Command(w, cv::kCmdRevert)->trigger();
      QCOMPARE(boxes.texts, QStringList());
      QCOMPARE(QString(scene_file), scene);
    });
  }

  // Start-up shows the scale and platform of the user's settings file in the
  // toolbar; a new scene's project folder is in the user's home.
  void SettingsShowAndNewScenesGoHome() {
    QVERIFY(WriteUserSettings("[corvane]\nScale scene=2.5\nPlatform=3\nSceneDir=default\n"));
    RunProgram({}, [&](MainWindow& w) {
      QCOMPARE(w.main_toolbar()->scale_field()->text(), QString("2.50"));
      QCOMPARE(w.main_toolbar()->platform_combo()->currentData().toInt(), 3);
      const QString scenes = home_.path() + "/Corvane/scenes";
      QCOMPARE(QString(scene_dir), scenes);
      OnNextModal<cv::desktop::ProjectDialog>([&](cv::desktop::ProjectDialog* dialog) {
        SaveScreenshot(*dialog, "new_project");
        QCOMPARE(dialog->location_field()->text(), scenes);
        dialog->reject();
      });
      Command(w, cv::kCmdNewProject)->trigger();
      QCOMPARE(QString(scene_dir), scenes);
    });
    scale_scene = 1.0f;
    preset = 1;
    SetPlatform(1);
  }

  // The language chosen in the Preferences (the user's file) is the one
  // start-up loads; what the program changes by itself (recent scenes) is
  // kept at exit with the rest of the file as it was.
  void SettingsHoldAcrossSessions() {
    QVERIFY(WriteUserSettings("[corvane]\nLanguage=2\nDecimal=4\nGrid dim=2147483647\n"));
    QTemporaryDir project;
    const QString scene = project.path() + "/dam.cvn";
    QVERIFY(QFile::copy(CV_EXAMPLE_SCENE, scene));
    RunProgram({}, [&](MainWindow& w) {
      QCOMPARE(prefs.language, 2);
      QCOMPARE(prefs.grid_squares, cv::kMaxGridSquares);
      AnswerNextFileDialog(scene);
      Command(w, cv::kCmdOpenProject)->trigger();
      QCOMPARE(QString(scene_file), scene);
    });
    QFile ini(QString::fromStdString(cv::PreferencesFile()));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(ini.readAll());
    ini.close();
    QVERIFY2(text.contains("Workspace0=" + scene + "\n"), qPrintable(text));
    QVERIFY(text.contains("Language=2\n"));
    QVERIFY(text.contains("Decimal=4\n"));
    prefs.language = 0;
    prefs.grid_squares = 100;
    cv::SetFloatDecimals(3);
  }

  // "nan" and "inf" are no numbers: the control bar's fields and the
  // parameter lists keep the value; the Preferences refuse a scale of 0 and
  // bring a grid too large to its bound.
  void NumbersStayFinite() {
    RunOnScene([](MainWindow& w) {
      Iterator it(NT_EMITTER);
      QVERIFY(!it.IsDone());
      Nodo* emitter = it.current;
      cv_test::ClickNode(w.node_panel(), emitter);
      QCOMPARE(selnodo, emitter);
      const float x = emitter->position[AX];
      QLineEdit* field = w.control_bar()->field(1540);
      for (const char* text : {"nan", "inf", "-inf", "1e60"}) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        w.setFocus();
        QCoreApplication::processEvents();
        QCOMPARE(emitter->position[AX], x);
      }
      cv::desktop::PreferencesDialog dialog(&w);
      QLineEdit* scale = dialog.scale_field();
      const float before = scale_scene;
      scale->setText("0");
      emit scale->editingFinished();
      QCOMPARE(scale_scene, before);
      scale->setText("nan");
      emit scale->editingFinished();
      QCOMPARE(scale_scene, before);
      QLineEdit* grid = dialog.grid_squares_field();
      grid->setText("2147483647");
      emit grid->editingFinished();
      QCOMPARE(prefs.grid_squares, cv::kMaxGridSquares);
      prefs.grid_squares = 100;
      dialog.reject();
    });
  }

  // Tools > Scene Tree opens the links dialog, but not during a run; command
  // 159 links every selected node to the node chosen.
  void SceneTreeAndLinkCommands() {
    RunOnScene([](MainWindow& w) {
      QAction* tree = Command(w, cv::kCmdSceneTree);
      QVERIFY(tree);
      bool opened = false;
      OnNextModal<cv::desktop::SceneTreeDialog>([&](cv::desktop::SceneTreeDialog* d) {
        opened = true;
        d->reject();
      });
      tree->trigger();
      QVERIFY(opened);

      Iterator emitters(NT_EMITTER), daemons(NT_DAEMON), objects(NT_OBJECT);
      QVERIFY(!emitters.IsDone() && !daemons.IsDone() && !objects.IsDone());
      Nodo* emitter = emitters.current;
      Nodo* daemon = daemons.current;
      Nodo* object = objects.current;
      {
        // The views draw the scene meanwhile: the test changes it as the
        // program does, under the change lock.
        cv::SceneChange change;
        ClearSelection();
        emitter->AddToSelection(true);
        daemon->AddToSelection(true);
        selnodo = emitter;
      }
      OnNextModal<cv::desktop::SelectNodeDialog>([object](cv::desktop::SelectNodeDialog* d) {
        for (int row = 0; row < d->list()->count(); ++row)
          if (d->list()->item(row)->text() == QString::fromUtf8(object->name)) d->list()->setCurrentRow(row);
        d->findChild<QPushButton*>("select_ok")->click();
      });
      w.RunCommand(cv::kCmdLinkSelected);
      QCOMPARE(emitter->link, object);
      QCOMPARE(daemon->link, object);
      cv::SceneChange change;
      emitter->SetLink(nullptr);  // an emitter linked anew refills its particles
      daemon->SetLink(nullptr);
    });
  }

  // Help > Contents shows the manual in a window of its own, its links
  // followed there; F1 never shows an empty box.
  void ManualAndContextHelp() {
    RunProgram({}, [](MainWindow& w) {
      Command(w, 40115)->trigger();
      auto* manual = w.findChild<cv::desktop::ManualWindow*>("manual_window");
      QVERIFY(manual);
      QVERIFY(QTest::qWaitForWindowExposed(manual, cv_test::kWaitMs));
      QTextBrowser* text = manual->browser();
      QVERIFY(text->source().toLocalFile().endsWith("docs/manual/index.md"));
      QVERIFY(text->toPlainText().contains("Corvane 2 user manual"));
      SaveScreenshot(*manual, "manual_index");
      emit text->anchorClicked(QUrl("running.md"));
      QVERIFY(text->source().toLocalFile().endsWith("docs/manual/running.md"));
      QVERIFY(text->toPlainText().contains("The cache"));
      SaveScreenshot(*manual, "manual_running");
      manual->close();

      ClearSelection();
      selnodo = nullptr;
      w.setFocus();
      Command(w, 382)->trigger();
      QVERIFY(w.context_help()->isVisible());
      QVERIFY(!w.context_help()->text()->toPlainText().isEmpty());
      SaveScreenshot(*w.context_help(), "context_help");
      w.context_help()->hide();
    });
  }

  // New empties the meshes tree and shows frame 0; reopening a scene saved
  // at a frame whose mesh was built shows that frame in the frame field and
  // the timeline, and the mesh drawn again.
  void SceneReplacedShowsTheNewScene() {
    QTemporaryDir project;
    const QString scene = project.path() + "/dam.cvn";
    QVERIFY(QFile::copy(CV_EXAMPLE_SCENE, scene));
    RunProgram({scene.toStdString()}, [&](MainWindow& w) {
      auto* mesh = NodeNamed<Malla>(NT_MESH, "DamMesh");
      QVERIFY(mesh);
      w.node_panel()->tabs()->setCurrentIndex(cv::desktop::NodePanel::kMeshesTab);
      auto* tree = w.node_panel()->findChild<QTreeWidget*>("mesh_tree");
      QVERIFY(tree);
      QTRY_COMPARE(tree->topLevelItemCount(), 1);
      QLineEdit* frame_field = w.sim_control()->frame_field();
      auto* status = w.control_bar()->findChild<QLineEdit*>("status_line");
      RunFramesUntilStopped(w, 2);
      const int ran = frame;  // a stop lets the frame under way end
      QVERIFY(ran >= 2);
      w.node_panel()->findChild<QToolButton*>(QString("mesh_command_%1").arg(cv::kMeshCmdBuild))->click();
      QTRY_VERIFY_WITH_TIMEOUT(mesh->display_nf > 0, 60000);
      QTRY_VERIFY_WITH_TIMEOUT(!mesh_thread_running, 60000);
      QVERIFY(mesh->FrameWritten());
      Command(w, cv::kCmdSaveProject)->trigger();

      OnNextModal<cv::desktop::ProjectDialog>([](cv::desktop::ProjectDialog* d) { d->reject(); });
      Command(w, cv::kCmdNewProject)->trigger();
      QTRY_COMPARE(tree->topLevelItemCount(), 0);
      QCOMPARE(frame_field->text(), QString("0"));
      QCOMPARE(status->text(), QString("-- New scene --"));
      QCOMPARE(last_output_frame, 0);

      AnswerNextFileDialog(scene);
      Command(w, cv::kCmdOpenProject)->trigger();
      QCOMPARE(QString(scene_file), scene);
      QTRY_COMPARE(tree->topLevelItemCount(), 1);
      QCOMPARE(frame, ran);
      QCOMPARE(frame_field->text(), QString::number(ran));
      QCOMPARE(last_output_frame, ran);
      mesh = NodeNamed<Malla>(NT_MESH, "DamMesh");
      QVERIFY(mesh);
      QTRY_VERIFY_WITH_TIMEOUT(mesh->display_nf > 0, 60000);
      QTRY_VERIFY_WITH_TIMEOUT(!mesh_thread_running, 60000);
      QVERIFY(!SceneModified());
      QTest::qWait(300);
      SaveWindowPicture(w, "reopened_with_mesh");
    });
  }

  // A mesh build whose file cannot be written names it in one box, shown
  // once the build holds no scene: what the box's window does meanwhile (a
  // pick, an edit) may take the scene without waiting for ever.
  void MeshBuildWriteFailureIsToldOutsideTheScene() {
    QTemporaryDir project;
    const QString scene = project.path() + "/dam.cvn";
    QVERIFY(QFile::copy(CV_EXAMPLE_SCENE, scene));
    RunProgram({scene.toStdString()}, [&](MainWindow& w) {
      RunFramesUntilStopped(w, 2);
      QVERIFY(QDir(project.path() + "/meshes").removeRecursively());
      QFile blocker(project.path() + "/meshes");
      QVERIFY(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
      blocker.close();
      QStringList texts;
      OnNextModal<QMessageBox>([&texts](QMessageBox* box) {
        { cv::SceneChange change; }
        texts << box->text();
        box->button(QMessageBox::Ok)->click();
      });
      w.node_panel()->tabs()->setCurrentIndex(cv::desktop::NodePanel::kMeshesTab);
      w.node_panel()->findChild<QToolButton*>(QString("mesh_command_%1").arg(cv::kMeshCmdBuild))->click();
      QTRY_VERIFY_WITH_TIMEOUT(!mesh_thread_running && !texts.isEmpty(), 60000);
      QCOMPARE(texts.size(), 1);
      QVERIFY2(texts[0].startsWith("File write error: " + project.path() + "/meshes/"), qPrintable(texts[0]));
    });
  }

  // Play with nothing cached: the button is Stop while the animation plays,
  // the status line says what keeps frames, a click stops it and the button
  // reads Play again.
  void PlaybackWithoutCache() {
    RunProgram({}, [&](MainWindow& w) {
      OnNextModal<cv::desktop::ProjectDialog>([](cv::desktop::ProjectDialog* d) { d->reject(); });
      Command(w, cv::kCmdNewProject)->trigger();
      ChooseClass(w, cv::desktop::NodePanel::kFluidsTab, "Sphere");
      QCOMPARE(last_output_frame, 0);
      auto* play = w.control_bar()->findChild<QAbstractButton*>("frame_button_1586");
      auto* status = w.control_bar()->findChild<QLineEdit*>("status_line");
      QCOMPARE(play->text(), QString("Play"));
      play->click();
      QVERIFY(flag_play);
      QCOMPARE(play->text(), QString("Stop"));
      QTRY_VERIFY(status->text().startsWith("Nothing cached: playback shows the animation only."));
      QTRY_VERIFY(frame > 2);
      SaveScreenshot(w, "playing_without_cache");
      play->click();
      QTRY_VERIFY_WITH_TIMEOUT(!flag_play, 30000);
      QTRY_COMPARE(play->text(), QString("Play"));
    });
  }

  // A path the scene file cannot hold is refused with a message, never cut:
  // an object under a folder path longer than its field is not imported.
  void LongPathsAreRefused() {
    QTemporaryDir root;
    QString folder = root.path();
    for (char c : {'a', 'b', 'c', 'd'}) folder += "/" + QString(64, QChar(c));
    QVERIFY(QDir().mkpath(folder));
    const QString box = folder + "/box.obj";
    WriteBox(box);
    RunOnScene([&](MainWindow& w) {
      const int objects = GetNumberOfNodes(NT_OBJECT);
      BoxWatcher boxes;
      AnswerNextFileDialog(box);
      w.node_panel()->findChild<QToolButton*>("objects_import")->click();
      QTRY_COMPARE(boxes.texts.size(), 1);
      QVERIFY2(boxes.texts[0].startsWith(QString("Path too long (%1 characters, at most 255)").arg(box.size())),
               qPrintable(boxes.texts[0]));
      QCOMPARE(GetNumberOfNodes(NT_OBJECT), objects);
    });
  }

  // Tooltips of controls at the window's right and bottom edges open whole
  // on the screen, their text uncut.
  void TooltipsStayOnScreen() {
    RunOnScene([&](MainWindow& w) {
      auto tip_at = [&](QWidget* target, QPoint local, const char* name) {
        QHelpEvent help(QEvent::ToolTip, local, target->mapToGlobal(local));
        QApplication::sendEvent(target, &help);
        QWidget* shown = nullptr;
        QTRY_VERIFY((shown = [] {
          for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("QTipLabel") && top->isVisible()) return top;
          return static_cast<QWidget*>(nullptr);
        }()) != nullptr);
        const QRect screen = shown->screen()->geometry();
        QVERIFY2(screen.contains(shown->geometry()), name);
        QVERIFY(!shown->property("text").toString().isEmpty());
        QVERIFY(shown->sizeHint().width() <= shown->width());
        if (const QByteArray folder = qgetenv("CV_SCREENSHOT_DIR"); !folder.isEmpty() && QTest::qWaitForWindowExposed(shown, cv_test::kWaitMs))
          shown->screen()->grabWindow(0).copy(shown->geometry().adjusted(-120, -40, 40, 40) & screen)
              .save(QString::fromUtf8(folder) + "/" + name + ".png");
        // Hidden, the tip label may be deleted: watch it through a guard.
        const QPointer<QWidget> label = shown;
        QToolTip::hideText();
        QTRY_VERIFY(!label || !label->isVisible());
      };
      QTabBar* bar = w.node_panel()->tabs()->tabBar();
      tip_at(bar, bar->tabRect(bar->count() - 1).center(), "tip_last_tab");
      auto* last_frame = w.control_bar()->findChild<QWidget*>("frame_button_1587");
      QVERIFY(last_frame);
      tip_at(last_frame, last_frame->rect().center(), "tip_last_frame_button");
      Iterator it(NT_EMITTER);
      cv_test::ClickNode(w.node_panel(), it.current);
      cv::desktop::ParamPanel* row_panel = nullptr;
      for (auto* panel : w.node_panel()->findChildren<cv::desktop::ParamPanel*>())
        if (!row_panel && panel->isVisible() && panel->block() && !panel->block()->items.empty()) row_panel = panel;
      QVERIFY(row_panel);
      tip_at(row_panel, QPoint(row_panel->width() - 2, row_panel->RowRect(0).center().y()), "tip_parameter_row");
    });
  }

  // A new user's walk through the real program: a new project under a long
  // path, an emitter, a Gravity daemon, an imported object and a mesh; values
  // typed; a run, playback of the cache, a mesh built, saved, quit (asked,
  // since something changed), and everything back at the next start.
  void NewUserWalk() {
    QTemporaryDir root;
    QString location = root.path();
    for (char c : {'a', 'b', 'c', 'd'}) location += "/" + QString(64, QChar(c));
    const QString scene = location + "/Walk/Walk.cvn";
    const QString box = root.path() + "/box.obj";
    WriteBox(box);
    int saved_frame = -1;
    RunProgram({}, [&](MainWindow& w) {
      QString shown;
      OnNextModal<cv::desktop::ProjectDialog>([&](cv::desktop::ProjectDialog* d) {
        d->location_field()->setText(location);
        d->name_field()->clear();
        QTest::keyClicks(d->name_field(), "Walk");
        shown = d->full_path_field()->text();
        SaveScreenshot(*d, "walk_1_project");
        AnswerNextMessageBox(QMessageBox::Yes);  // the scenes folder does not exist yet
        d->findChild<QPushButton*>("project_create")->click();
      });
      Command(w, cv::kCmdNewProject)->trigger();
      QCOMPARE(shown, scene);
      QCOMPARE(QString(scene_dir), location + "/Walk");
      QVERIFY(QDir(location + "/Walk/particles").exists());

      ChooseClass(w, cv::desktop::NodePanel::kFluidsTab, "Sphere");
      auto* emitter = NodeNamed<Creador>(NT_EMITTER, "Sphere");
      QVERIFY(emitter && emitter->fluid);
      ChooseClass(w, cv::desktop::NodePanel::kDaemonsTab, "Gravity");
      Nodo* gravity = NodeNamed<Nodo>(NT_DAEMON, "Gravity");
      QVERIFY(gravity);
      AnswerNextFileDialog(box);
      w.node_panel()->findChild<QToolButton*>("objects_import")->click();
      Nodo* object = NodeNamed<Nodo>(NT_OBJECT, "box");
      QVERIFY(object);
      w.node_panel()->findChild<QToolButton*>(QString("mesh_command_%1").arg(cv::kMeshCmdNew))->click();
      auto* mesh = NodeNamed<Malla>(NT_MESH, "Mesh");
      QVERIFY(mesh);
      OnNextModal<cv::desktop::SelectNodesDialog>(
          [](cv::desktop::SelectNodesDialog* d) { d->findChild<QPushButton*>("select_all")->click(); });
      w.node_panel()->findChild<QToolButton*>(QString("mesh_command_%1").arg(cv::kMeshCmdInsertFluids))->click();
      QCOMPARE(mesh->LinkedEmitterCount(), 1);
      SaveScreenshot(w, "walk_2_nodes");
      // The emitter falls under the daemon onto the object.
      emitter->AddRefNode(gravity);
      emitter->AddRefNode(object);

      // Typed values: the emitter two units up, three frames to run.
      cv_test::ClickNode(w.node_panel(), emitter);
      QLineEdit* y = w.control_bar()->field(1541);
      y->setFocus();
      y->selectAll();
      QTest::keyClicks(y, "2.5");
      QTest::keyClick(y, Qt::Key_Return);
      QCOMPARE(emitter->position.y, 2.5f);
      auto* frames = qobject_cast<QLineEdit*>(w.options_page()->item(SO_FRAME_END));
      QVERIFY(frames);
      frames->setFocus();
      frames->selectAll();
      QTest::keyClicks(frames, "3");
      QTest::keyClick(frames, Qt::Key_Return);
      QCOMPARE(maxframes, 3);
      emitter->fluid->out_binary = true;  // the cache, as Export Central's row sets it
      UpdateOutputFlags();

      {
        BoxWatcher boxes;
        RunFramesUntilStopped(w, 3);
        QCOMPARE(boxes.texts, QStringList());
      }
      QCOMPARE(frame, 3);
      QCOMPARE(last_output_frame, 3);
      QVERIFY(emitter->fluid->count > 0);
      SaveScreenshot(w, "walk_3_ran");

      QTest::keyClick(&w, Qt::Key_Down);
      QCOMPARE(frame, 0);
      w.control_bar()->findChild<QAbstractButton*>("frame_button_1586")->click();
      QTRY_VERIFY_WITH_TIMEOUT(!flag_play, 30000);
      QCOMPARE(frame, 3);
      SaveScreenshot(w, "walk_4_played");

      w.node_panel()->findChild<QToolButton*>(QString("mesh_command_%1").arg(cv::kMeshCmdBuild))->click();
      QTRY_VERIFY_WITH_TIMEOUT(mesh->nf > 0, 60000);
      SaveScreenshot(w, "walk_5_meshed");

      Command(w, cv::kCmdSaveProject)->trigger();
      QCOMPARE(QString(scene_file), scene);
      QVERIFY(QFile::exists(scene));
      saved_frame = frame;

      // A change after the save: quitting asks, and saves.
      Command(w, cv::kCmdClone)->trigger();
      QVERIFY(SceneModified());
      QString asked;
      OnNextModal<QMessageBox>([&](QMessageBox* b) {
        asked = b->text();
        b->button(QMessageBox::Save)->click();
      });
      Command(w, cv::kCmdExit)->trigger();
      QCOMPARE(asked, QString("The scene has unsaved changes. Save them?"));
    });

    RunProgram({scene.toStdString()}, [&](MainWindow& w) {
      QCOMPARE(QString(scene_file), scene);
      QCOMPARE(GetNumberOfNodes(NT_EMITTER), 2);
      QCOMPARE(GetNumberOfNodes(NT_DAEMON), 1);
      QCOMPARE(GetNumberOfNodes(NT_OBJECT), 1);
      QCOMPARE(GetNumberOfNodes(NT_MESH), 1);
      QCOMPARE(last_output_frame, 3);
      QCOMPARE(frame, saved_frame);
      QVERIFY(!SceneModified());
      SaveScreenshot(w, "walk_6_restarted");
    });
  }

  // Every road by which a scene changes marks it modified: File > Exit then
  // asks Save / Don't Save / Cancel, and Cancel keeps the program and the
  // scene. Save clears the mark and the status line says where it saved.
  void EveryChangeAsksBeforeExit() {
    QTemporaryDir project;
    const QString scene = project.path() + "/dam.cvn";
    QVERIFY(QFile::copy(CV_EXAMPLE_SCENE, scene));
    RunProgram({scene.toStdString()}, [&](MainWindow& w) {
      QVERIFY(!SceneModified());
      Nodo* pillar = GetNode("Pillar");
      QVERIFY(pillar);
      ClickNode(w.node_panel(), pillar);
      QVERIFY(!SceneModified());
      cv::desktop::ParamPanel* params = OpenObjectNodeSection(w);
      QVERIFY(params);
      QVERIFY(!SceneModified());
      const std::string console_line = std::string("setparam -n \"") + Dam()->name + "\" -p Viscosity -v 0.25;";
      cv::viewport::ViewportWindow& top = *w.viewports()->view(1);
      struct Road {
        const char* name;
        std::function<void()> edit;
      } roads[] = {
          {"typed parameter", [&] { TypeInto(params, cv::kTransformItemIds[0], "2.5"); }},
          {"undo", [&] { Command(w, cv::kCmdUndo)->trigger(); }},
          {"control bar", [&] {
             w.RunCommand(cv::kCmdMoveMode);
             TypeField(w.control_bar()->field(1540), "1.25");
             QCOMPARE(pillar->position[AX], 1.25f);
           }},
          {"scene tree link", [&] {
             OnNextModal<cv::desktop::SceneTreeDialog>([&](cv::desktop::SceneTreeDialog* d) {
               QTreeWidgetItem* root = d->RootOf(Dam());
               QTreeWidgetItem* tank = nullptr;
               for (int i = 0; root && i < root->childCount(); ++i)
                 if (root->child(i)->text(0) == "Tank") tank = root->child(i);
               QVERIFY(tank);
               d->tree()->setCurrentItem(tank);
               QTest::keyClick(d->tree(), Qt::Key_Delete);
               d->accept();
             });
             Command(w, cv::kCmdSceneTree)->trigger();
             QCOMPARE(Dam()->GetRefNodeIndex(GetNode("Tank")), -1);
           }},
          {"console setparam", [&] {
             Console(w, console_line.c_str());
             QTRY_VERIFY2(Dam()->fluid->viscosity == 0.25f, qPrintable(w.log_window()->log_field()->toPlainText().right(400)));
           }},
          {"settings", [&] {
             TypeField(qobject_cast<QLineEdit*>(w.options_page()->item(SO_FPS)), "24");
             QCOMPARE(FPS, 24);
           }},
          {"dragged node", [&] {
             QTRY_VERIFY(top.frames_drawn() > 0);
             const QPoint at = WherePut(top, FluidCentre());
             QTest::mouseClick(&top, Qt::LeftButton, {}, at);
             QTRY_COMPARE(selnodo, static_cast<Nodo*>(Dam()));
             QTRY_VERIFY(top.PaintAndWait(200));
             w.RunCommand(cv::kCmdMoveMode);
             const Vector before = Dam()->position;
             QTest::mousePress(&top, Qt::LeftButton, {}, at);
             QTest::mouseMove(&top, at + QPoint(15, 0));
             QTest::mouseMove(&top, at + QPoint(30, 0));
             QTest::mouseRelease(&top, Qt::LeftButton, {}, at + QPoint(30, 0));
             QTRY_VERIFY(!(Dam()->position == before));
             QTRY_VERIFY(top.PaintAndWait(200));
           }},
      };
      for (const Road& road : roads) {
        QVERIFY2(!SceneModified(), road.name);
        road.edit();
        QVERIFY2(SceneModified(), road.name);
        Asked asked;
        AnswerNextQuestion(&asked, QMessageBox::Cancel, road.name == roads[0].name ? "save_question" : nullptr);
        Command(w, cv::kCmdExit)->trigger();
        QCOMPARE(asked.text, QString("The scene has unsaved changes. Save them?"));
        QCOMPARE(asked.buttons.size(), 3);
        for (const char* button : {"Save", "Don't Save", "Cancel"})
          QVERIFY2(asked.buttons.contains(button), qPrintable(asked.buttons.join('|')));
        QVERIFY(w.isVisible());
        QVERIFY(SceneModified());
        Command(w, cv::kCmdSaveProject)->trigger();
        QVERIFY2(!SceneModified(), road.name);
        QTRY_VERIFY(w.log_window()->log_field()->toPlainText().trimmed().endsWith("Scene saved: " + scene));
      }
      // The window's close box asks the same question.
      roads[0].edit();
      bool asked_close = false;
      Asked asked;
      OnNextModal<QMessageBox>([&](QMessageBox* box) {
        asked_close = true;
        asked.text = box->text();
        box->button(QMessageBox::Cancel)->click();
      });
      CloseBox(w);
      QTRY_VERIFY(asked_close);
      QCOMPARE(asked.text, QString("The scene has unsaved changes. Save them?"));
      QVERIFY(w.isVisible());
      QVERIFY(SceneModified());
      Command(w, cv::kCmdSaveProject)->trigger();
      w.RunCommand(cv::kCmdSelectMode);
    });
  }

  // A modified scene is not dropped without the same question by New, Open
  // or a recent scene: Cancel keeps it, Don't Save lets it go. Exit during a
  // run asks whether to stop the run; No keeps it running.
  void ScenesGoOnlyWhenTheUserSays() {
    QTemporaryDir project;
    const QString scene = project.path() + "/dam.cvn";
    QVERIFY(QFile::copy(CV_EXAMPLE_SCENE, scene));
    cv::RecentSceneList().Clear();
    RunProgram({scene.toStdString()}, [&](MainWindow& w) {
      cv::AddRecentScene(scene.toUtf8().constData());
      w.RebuildRecentMenu();
      QAction* recent = w.recent_menu()->actions().first();
      struct Road {
        const char* name;
        QAction* command;
      } roads[] = {{"new", Command(w, cv::kCmdNewProject)},
                   {"open", Command(w, cv::kCmdOpenProject)},
                   {"recent", recent}};
      for (const Road& road : roads) {
        const int nodes = GetNumberOfNodes(NT_ALL);
        selnodo = Dam();
        Command(w, cv::kCmdClone)->trigger();  // a change: the dam cloned
        QVERIFY2(SceneModified(), road.name);
        const bool open = road.command == Command(w, cv::kCmdOpenProject);
        Asked asked;
        AnswerNextQuestion(&asked, QMessageBox::Cancel);
        if (open) AnswerNextFileDialog(scene);  // the file is chosen first
        road.command->trigger();
        QVERIFY2(asked.buttons.contains("Don't Save"), road.name);
        QVERIFY2(GetNumberOfNodes(NT_ALL) > nodes, road.name);  // kept
        QCOMPARE(QString(scene_file), scene);
        // Don't Save: the scene goes (and the file is as it was).
        AnswerNextQuestion(&asked, QMessageBox::Discard);
        if (open) AnswerNextFileDialog(scene);
        if (road.command == Command(w, cv::kCmdNewProject))
          OnNextModal<cv::desktop::ProjectDialog>([](cv::desktop::ProjectDialog* d) { d->reject(); });
        road.command->trigger();
        QVERIFY2(!SceneModified(), road.name);
        if (road.command != Command(w, cv::kCmdNewProject)) QCOMPARE(GetNumberOfNodes(NT_ALL), nodes);
        if (road.command == Command(w, cv::kCmdNewProject)) {
          QCOMPARE(GetNumberOfNodes(NT_ALL), 0);
          AnswerNextFileDialog(scene);
          Command(w, cv::kCmdOpenProject)->trigger();
        }
        QCOMPARE(QString(scene_file), scene);
      }

      // Exit during a run.
      w.sim_control()->button(kStartStopButton)->click();
      QTRY_VERIFY(sim_active);
      Asked asked;
      AnswerNextQuestion(&asked, QMessageBox::No, "exit_during_run");
      Command(w, cv::kCmdExit)->trigger();
      QCOMPARE(asked.text, QString("A simulation is running. Stop it and quit?"));
      QVERIFY(w.isVisible());
      QVERIFY(sim_active);
      if (sim_running) w.sim_control()->button(kStartStopButton)->click();
      QTRY_VERIFY_WITH_TIMEOUT(!sim_active, 120000);
    });
    cv::RecentSceneList().Clear();
  }

  // Lowering Frame End cuts the keys after it; the change is one undo step
  // that gives them back, and the scene saved after the undo holds them.
  void FrameEndChangeIsUndone() {
    QTemporaryDir project;
    const QString scene = project.path() + "/dam.cvn";
    QVERIFY(QFile::copy(CV_EXAMPLE_SCENE, scene));
    QList<QPair<float, float>> keys;
    int end = 0;
    RunProgram({scene.toStdString()}, [&](MainWindow& w) {
      Nodo* pillar = GetNode("Pillar");
      QVERIFY(pillar);
      ClickNode(w.node_panel(), pillar);
      w.RunCommand(cv::kCmdMoveMode);
      end = maxframes;
      const int late = end * 4 / 5;
      w.RunCommand(cv::kCmdKeyPosition);  // at frame 0
      TypeField(w.sim_control()->frame_field(), QByteArray::number(late).constData());
      QCOMPARE(frame, late);
      TypeField(w.control_bar()->field(1540), "3.5");
      w.RunCommand(cv::kCmdKeyPosition);
      const ANIFloat* x = FindANI(&pillar->position[AX]);
      keys = Keys(x);
      QVERIFY2(keys.size() >= 3 && keys.contains(qMakePair(float(late), 3.5f)), qPrintable(QString::number(keys.size())));

      QLineEdit* frame_end = qobject_cast<QLineEdit*>(w.options_page()->item(SO_FRAME_END));
      TypeField(frame_end, QByteArray::number(end / 2).constData());
      QCOMPARE(maxframes, end / 2);
      QCOMPARE(Keys(x).last().first, float(end / 2));
      QVERIFY(Keys(x).size() < keys.size());
      QVERIFY(SceneModified());

      Command(w, cv::kCmdUndo)->trigger();  // Ctrl+Z
      QCOMPARE(maxframes, end);
      QCOMPARE(Keys(x), keys);
      QCOMPARE(frame_end->text(), QString::number(end));
      Command(w, cv::kCmdRedo)->trigger();
      QCOMPARE(maxframes, end / 2);
      Command(w, cv::kCmdUndo)->trigger();
      QCOMPARE(Keys(x), keys);
      Command(w, cv::kCmdSaveProject)->trigger();
    });
    // Read back: the keys and the end came back whole.
    RunProgram({scene.toStdString()}, [&](MainWindow&) {
      QCOMPARE(maxframes, end);
      QCOMPARE(Keys(FindANI(&GetNode("Pillar")->position[AX])), keys);
    });
  }

  // Typed text that is no number, and numbers no value can be ("nan",
  // "inf", "1e39"), leave a bounded and an unbounded row as they were, and
  // the log says why.
  void TypedNumbersStayNumbers() {
    RunOnScene([](MainWindow& w) {
      auto* pillar = static_cast<Body*>(GetNode("Pillar"));
      QVERIFY(pillar);
      ClickNode(w.node_panel(), pillar);
      cv::desktop::ParamPanel* node = OpenObjectNodeSection(w);
      QVERIFY(node);
      cv::desktop::ParamPanel* interaction = OpenSection(w, cv::desktop::NodePanel::kObjectsTab, "Particle interaction");
      QVERIFY(interaction);
      const float x = pillar->position[AX], bounce = pillar->bounce;
      for (const char* text : {"nan", "inf", "1e39", "abc"}) {
        const int refused = w.log_window()->log_field()->toPlainText().count("the value stays");
        TypeInto(node, cv::kTransformItemIds[0], text);
        QCOMPARE(pillar->position[AX], x);
        TypeInto(interaction, 5343, text);  // "Bounce", 0 to 1
        QCOMPARE(pillar->bounce, bounce);
        QTRY_COMPARE(w.log_window()->log_field()->toPlainText().count("the value stays"), refused + 2);
      }
      QVERIFY(!SceneModified());
      // The control bar's field too: "abc" is not 0.
      w.RunCommand(cv::kCmdMoveMode);
      TypeField(w.control_bar()->field(1540), "abc");
      QCOMPARE(pillar->position[AX], x);
      QTRY_VERIFY(w.log_window()->log_field()->toPlainText().contains("\"abc\" is not a number"));
      w.RunCommand(cv::kCmdSelectMode);
    });
  }

  // A value typed or nudged in the control bar is one undo step that marks
  // the scene modified: Ctrl+Z in the field gives the old value back, Ctrl+Y
  // the new one again.
  void ControlBarEditsAreUndone() {
    RunOnScene([](MainWindow& w) {
      Nodo* pillar = GetNode("Pillar");
      QVERIFY(pillar);
      ClickNode(w.node_panel(), pillar);
      QVERIFY(!SceneModified());
      const Vector position = pillar->position, rotation = pillar->rotation;
      w.activateWindow();  // the window's keys reach it
      QVERIFY(QTest::qWaitForWindowActive(&w, cv_test::kWaitMs));
      w.RunCommand(cv::kCmdMoveMode);
      QLineEdit* x = w.control_bar()->field(1540);
      TypeField(x, "1.25");
      QCOMPARE(pillar->position[AX], 1.25f);
      QVERIFY(SceneModified());
      SaveWindowPicture(w, "control_bar_typed");
      QTest::keyClick(x, Qt::Key_Z, Qt::ControlModifier);
      QVERIFY(pillar->position == position);
      QCOMPARE(x->text().toFloat(), position[AX]);
      SaveWindowPicture(w, "control_bar_undone");
      QTest::keyClick(x, Qt::Key_Y, Qt::ControlModifier);
      QCOMPARE(pillar->position[AX], 1.25f);
      QCOMPARE(x->text().toFloat(), 1.25f);

      // Rotation typed, then nudged by a spinner: a step each.
      w.RunCommand(cv::kCmdRotateMode);
      QLineEdit* y = w.control_bar()->field(1541);
      TypeField(y, "30");
      QCOMPARE(pillar->rotation[AY], 30.0f);
      w.control_bar()->findChild<QToolButton*>("spin_Y_up")->click();
      QVERIFY(std::abs(pillar->rotation[AY] - 30.1f) < 1e-4f);
      QTest::keyClick(y, Qt::Key_Z, Qt::ControlModifier);
      QCOMPARE(pillar->rotation[AY], 30.0f);
      QTest::keyClick(y, Qt::Key_Z, Qt::ControlModifier);
      QVERIFY(pillar->rotation == rotation);
      QTest::keyClick(y, Qt::Key_Z, Qt::ControlModifier);
      QVERIFY(pillar->position == position);
      // While a value is being typed, Ctrl+Z takes back the typing only.
      y->setFocus();
      QTest::keyClicks(y, "7");
      QTest::keyClick(y, Qt::Key_Z, Qt::ControlModifier);
      QVERIFY(pillar->position == position && pillar->rotation == rotation);
      QTest::keyClick(y, Qt::Key_Return);
      QVERIFY(pillar->rotation == rotation);
      w.RunCommand(cv::kCmdSelectMode);
    });
  }

  // The timeline's cached frames are the project's files: Save As into
  // another folder, and Clean data folders, leave none cached. A failed save
  // says why; the next good one replaces the message.
  void CachedFramesAreTheProjects() {
    QTemporaryDir project, other;
    const QString scene = project.path() + "/dam.cvn";
    QVERIFY(QFile::copy(CV_EXAMPLE_SCENE, scene));
    RunProgram({scene.toStdString()}, [&](MainWindow& w) {
      Dam()->fluid->out_binary = true;
      UpdateOutputFlags();
      RunFramesUntilStopped(w, 2);
      QVERIFY(ShownLastOutputFrame() >= 2);
      // Into a folder that does not exist: the reason, in red.
      const QString nowhere = other.path() + "/missing/dam.cvn";
      AnswerNextFileDialog(nowhere);
      AnswerNextMessageBox(QMessageBox::Ok);
      Command(w, cv::kCmdSaveAs)->trigger();
      QLineEdit* status = w.control_bar()->status_line();
      const QString error = "Error writing workspace: " + nowhere + ": No such file or directory";
      QTRY_VERIFY2(status->text() == error, qPrintable(w.log_window()->log_field()->toPlainText().right(600)));
      QVERIFY(ShownLastOutputFrame() >= 2);  // nothing changed
      QCOMPARE(QString(scene_dir), project.path());
      // Into another project: its frames, none.
      const QString moved = other.path() + "/dam.cvn";
      AnswerNextFileDialog(moved);
      Command(w, cv::kCmdSaveAs)->trigger();
      QTRY_COMPARE(status->text(), "Scene saved: " + moved);
      QCOMPARE(ShownLastOutputFrame(), 0);
      QCOMPARE(QString(scene_dir), other.path());
      SaveScreenshot(w, "saved_as_elsewhere");
      // Back in the first project its cache shows again; cleaned, it is gone.
      AnswerNextFileDialog(project.path() + "/dam2.cvn");
      Command(w, cv::kCmdSaveAs)->trigger();
      QVERIFY(ShownLastOutputFrame() >= 2);
      AnswerNextMessageBox(QMessageBox::Yes);
      Command(w, cv::kCmdCleanDataFolders)->trigger();
      QCOMPARE(ShownLastOutputFrame(), 0);
    });
  }

  // What the window shows selected is what the commands act on: after the
  // page's Select All, and after a scene is opened whose file holds the
  // emitter selected but no selected emitter (a session before the kinds
  // followed the selection), File > Import of a particle file reads into
  // the emitter shown selected, and the daemons page's Select All gives the
  // daemon its page.
  void WhatLooksSelectedIsWhatCommandsActOn() {
    QTemporaryDir project;
    const QString scene = project.path() + "/dam.cvn";
    QVERIFY(QFile::copy(CV_EXAMPLE_SCENE, scene));
    RunProgram({}, [&](MainWindow& w) {
      using cv::desktop::NodePanel;
      auto open = [&] {
        AnswerNextFileDialog(scene);
        Command(w, cv::kCmdOpenProject)->trigger();
        QCOMPARE(QString(scene_file), scene);
        QTRY_VERIFY(w.node_panel()->list_of_kind(NT_EMITTER)->FindNode(GetNode("Dam")) >= 0);
      };
      auto shown_selected = [&](int kind) {
        cv::desktop::NodeList* list = w.node_panel()->list_of_kind(kind);
        QStringList rows;
        for (int row = 0; row < list->count(); ++row)
          if (list->item(row)->isSelected()) rows << list->item(row)->text();
        return rows;
      };
      // The toolbar's combo chooses the node as a user does.
      auto choose_in_combo = [&](const char* name) {
        QComboBox* combo = w.main_toolbar()->node_combo();
        const int row = combo->findText(name);
        QVERIFY(row >= 0);
        combo->setCurrentIndex(row);
        emit combo->activated(row);
      };
      // The import asks for its file (cancelled here) instead of refusing.
      auto import_asks_for_a_file = [&] {
        BoxWatcher boxes;
        bool asked = false;
        OnNextModal<QFileDialog>([&](QFileDialog* d) {
          asked = true;
          d->reject();
        });
        Command(w, cv::kCmdImportParticles)->trigger();
        QTRY_VERIFY(asked);
        QCOMPARE(boxes.texts, QStringList());
      };
      open();
      w.node_panel()->tabs()->setCurrentIndex(NodePanel::kFluidsTab);
      w.node_panel()->page(NodePanel::kFluidsTab)->findChild<QToolButton*>("emitters_select_all")->click();
      QTRY_COMPARE(shown_selected(NT_EMITTER), QStringList{"Dam"});
      QCOMPARE(static_cast<Nodo*>(selcrea), GetNode("Dam"));
      import_asks_for_a_file();
      w.node_panel()->tabs()->setCurrentIndex(NodePanel::kDaemonsTab);
      w.node_panel()->page(NodePanel::kDaemonsTab)->findChild<QToolButton*>("daemons_select_all")->click();
      QTRY_COMPARE(shown_selected(NT_DAEMON), QStringList{"Gravity"});
      QCOMPARE(static_cast<Nodo*>(seldaemon), GetNode("Gravity"));
      w.node_panel()->tabs()->setCurrentIndex(NodePanel::kObjectsTab);
      w.node_panel()->page(NodePanel::kObjectsTab)->findChild<QToolButton*>("objects_select_all")->click();
      QTRY_COMPARE(shown_selected(NT_OBJECT), (QStringList{"Tank", "Pillar"}));
      QCOMPARE(cv::SelectedOfKind(NT_OBJECT), selnodo);
      // A node chosen in the toolbar's combo is its kind's selected one too.
      for (const char* name : {"Tank", "Pillar"}) {
        choose_in_combo(name);
        QTRY_COMPARE(shown_selected(NT_OBJECT), QStringList{name});
        QCOMPARE(cv::SelectedOfKind(NT_OBJECT), GetNode(name));
      }

      // The emitter selected with no selected emitter, saved.
      w.node_panel()->tabs()->setCurrentIndex(NodePanel::kFluidsTab);
      w.node_panel()->page(NodePanel::kFluidsTab)->findChild<QToolButton*>("emitters_select_all")->click();
      QTRY_COMPARE(shown_selected(NT_EMITTER), QStringList{"Dam"});
      {
        cv::SceneChange change;
        cv::SelectOfKind(NT_EMITTER, nullptr);
      }
      Command(w, cv::kCmdSaveProject)->trigger();
      open();
      QTRY_COMPARE(shown_selected(NT_EMITTER), QStringList{"Dam"});
      QCOMPARE(static_cast<Nodo*>(selcrea), GetNode("Dam"));
      import_asks_for_a_file();
      SaveWindowPicture(w, "opened_selection");

      // A copy made by Clone is what looks selected, and what the commands
      // and the kind's page act on.
      for (const char* name : {"Dam", "Gravity"}) {
        choose_in_combo(name);
        Nodo* original = GetNode(name);
        Command(w, cv::kCmdClone)->trigger();
        QVERIFY(selnodo && selnodo != original);
        const int kind = static_cast<int>(original->type);
        QTRY_COMPARE(shown_selected(kind), QStringList{QString::fromUtf8(selnodo->name)});
        QCOMPARE(cv::SelectedOfKind(kind), selnodo);
      }
    });
  }
};

QTEST_MAIN(ArtistTest)
#include "artist_test.moc"
