// An artist's afternoon in the real program: playback and the run's
// pictures, New after a run, values typed one after another, the
// particles-only mode, the help pages and what a new scene starts from.
// Runs the real program on a virtual display.

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QLabel>
#include <QTextBrowser>
#include <QToolButton>

#include "control_bar.h"
#include "shell/control_bar.h"
#include "manual_window.h"
#include "objects/body.h"
#include "preferences_dialog.h"
#include "project_dialog.h"
#include "shell/export_central.h"
#include "shell/main_commands.h"
#include "shell/startup.h"
#include "scene/simulation_options.h"
#include "scene/workspace.h"
#include "fluid/fluido.h"
#include "fluid/run_control.h"
#include "fluid/sim_settings.h"
#include "fluid/sim_thread.h"
#include "log_window.h"
#include "node_page.h"
#include "node_panel.h"
#include "param_panel.h"
#include "panel_sections.h"
#include "program_driver.h"
#include "scene/creador.h"
#include "scene/nodo.h"
#include "scene/timeline.h"
#include "sim_control.h"
#include "view_probe.h"

using namespace cv_test;

class ArtDayTest : public QObject {
  Q_OBJECT
  QTemporaryDir config_, home_;

 private slots:
  void initTestCase() {
    UseTestSettings(config_);
    qputenv("HOME", home_.path().toUtf8());
  }

  // File > New after a run with every export switch on gives a scene that
  // runs as one made at start-up does: the same switches, the same frames
  // shaded as cached, the same folders made. First of the tests: the
  // program's start is this process's first.
  void NewStartsFromTheDefaults() {
    struct Fresh {
      bool dynamics, textures, any_output;
      QString cache_name;
      int texture_kind, cached;
      QStringList made;
    };
    // A sphere emitter added and two frames run in the scene as it is.
    auto run_new_scene = [](MainWindow& w) {
      Fresh f;
      const QStringList folders_before = QDir(scene_dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
      ChooseClass(w, cv::desktop::NodePanel::kFluidsTab, "Sphere");
      UpdateOutputFlags();
      f.dynamics = output_dynamics;
      f.textures = output_textures;
      f.cache_name = dynamics_cache_name;
      f.texture_kind = texture_format;
      f.any_output = any_file_output;
      RunFramesUntilStopped(w, 2);
      f.cached = ShownLastOutputFrame();
      for (const QString& d : QDir(scene_dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (!folders_before.contains(d)) f.made << d;
      return f;
    };
    Fresh fresh, renewed;
    QVERIFY(RunProgram({}, [&](MainWindow& w) { fresh = run_new_scene(w); }) == 0);
    RunOnScene([&](MainWindow& w) {
      // An emitter of an empty scene, every export on, run in a project.
      NewFromTheMenu(w);
      QTemporaryDir project;
      std::snprintf(scene_dir, sizeof scene_dir, "%s", project.path().toUtf8().constData());
      ChooseClass(w, cv::desktop::NodePanel::kFluidsTab, "Sphere");
      cv::SetAllExports(true);
      std::snprintf(dynamics_cache_name, sizeof dynamics_cache_name, "%s", "other");
      texture_format = 4;
      RunFramesUntilStopped(w, 2);
      NewFromTheMenu(w);
      renewed = run_new_scene(w);
    });
    QCOMPARE(renewed.dynamics, fresh.dynamics);
    QCOMPARE(renewed.textures, fresh.textures);
    QCOMPARE(renewed.cache_name, fresh.cache_name);
    QCOMPARE(renewed.texture_kind, fresh.texture_kind);
    QCOMPARE(renewed.any_output, fresh.any_output);
    QCOMPARE(renewed.cached, fresh.cached);
    QCOMPARE(renewed.made, fresh.made);
  }

  // Playback of a run that wrote its preview pictures leaves them as they
  // are (times and bytes) unless the user says to write them again.
  void PlaybackLeavesTheRunsPicturesAlone() {
    RunOnScene([](MainWindow& w) {
      Dam()->fluid->out_binary = true;
      sim_options.save_image_seq = true;
      play_loop = false;
      RunFramesUntilStopped(w, 2);
      QVERIFY(ShownLastOutputFrame() >= 2);
      const QString preview = QString(scene_dir) + "/preview";
      const QStringList pictures = QDir(preview).entryList(QDir::Files, QDir::Name);
      QVERIFY2(pictures.size() >= 2, qPrintable(pictures.join(' ')));
      auto state = [&] {
        QStringList seen;
        for (const QString& name : QDir(preview).entryList(QDir::Files, QDir::Name)) {
          QFile f(preview + "/" + name);
          if (!f.open(QIODevice::ReadOnly)) return QStringList{"unreadable " + name};
          seen << name + " " + QString::number(QFileInfo(f).lastModified().toMSecsSinceEpoch()) + " " +
                      QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex();
        }
        return seen;
      };
      const QStringList before = state();
      QTest::qWait(20);  // a picture written again would show a later time
      cv::desktop::ControlBar* bar = w.control_bar();
      bar->frame_button(cv::kFirstFrameButton)->click();
      QTRY_COMPARE(frame, 0);
      // Asked; the default keeps them.
      QString asked;
      OnNextModal<QMessageBox>([&asked](QMessageBox* box) {
        asked = box->text();
        SaveScreenshot(*box, "playback_question");
        box->button(QMessageBox::No)->click();
      });
      bar->frame_button(cv::kPlayButton)->click();
      QTRY_VERIFY(!flag_play && frame == ShownLastOutputFrame());
      QCOMPARE(state(), before);
      QVERIFY2(asked.contains("Save image seq?"), qPrintable(asked));
      // Without pictures there, playback writes them as the option says.
      for (const QString& name : pictures) QVERIFY(QFile::remove(preview + "/" + name));
      bar->frame_button(cv::kFirstFrameButton)->click();
      QTRY_COMPARE(frame, 0);
      bar->frame_button(cv::kPlayButton)->click();
      QTRY_VERIFY(!flag_play && frame == ShownLastOutputFrame());
      QVERIFY(QDir(preview).entryList(QDir::Files).size() >= 2);
      sim_options.save_image_seq = false;  // the program stays in this process
    });
  }

  // The Particles button shows its mode: pressed in, and a word beside the
  // status line; New ends the mode.
  void ParticlesOnlyModeShows() {
    RunOnScene([](MainWindow& w) {
      QToolButton* particles = w.sim_control()->button(kParticlesOnlyButton);
      QLabel* mark = w.control_bar()->particles_only_mark();
      QVERIFY(!particles->isChecked() && !mark->isVisible());
      particles->click();
      QVERIFY(!cv::FullSimRequested());
      QVERIFY(particles->isChecked());
      QTRY_VERIFY(mark->isVisible());
      SaveWindowPicture(w, "particles_only");
      particles->click();
      QVERIFY(cv::FullSimRequested() && !particles->isChecked() && !mark->isVisible());
      particles->click();
      QTRY_VERIFY(mark->isVisible());
      NewFromTheMenu(w);
      QVERIFY(cv::FullSimRequested());
      QTRY_VERIFY(!mark->isVisible() && !particles->isChecked());
    });
  }

  // Help > Key shortcuts and Release notes show in the program's own help
  // window, with no outside browser.
  void HelpPagesShowInTheProgram() {
    RunOnScene([](MainWindow& w) {
      struct Case {
        int id;
        const char* file;
        QString shows;
      };
      const Case cases[] = {{5586, "Shortcuts.html", "Front view"},
                            {5515, "Release Notes.html", QString("Corvane ") + cv::kVersionText}};
      for (const Case& c : cases) {
        Command(w, c.id)->trigger();
        auto* window = w.findChild<cv::desktop::ManualWindow*>("manual_window");
        QVERIFY(window);
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(window->browser()->source().fileName(), QString(c.file));
        QVERIFY2(window->browser()->toPlainText().contains(c.shows), c.file);
        if (c.id == 5586) SaveScreenshot(*window, "key_shortcuts");
      }
    });
  }

  // What the program keeps apart from the scene: New clears the last run's
  // times from the bar under the views; Save As moves the scene's project
  // but not the folder new projects go to (the Preferences' "Scenes:").
  void NewAndSaveAsKeepTheProgramsOwn() {
    RunOnScene([](MainWindow& w) {
      const std::string scenes_field = scene_cur;
      QTemporaryDir elsewhere;
      RunFramesUntilStopped(w, 2);
      auto* time = w.control_bar()->findChild<QLabel*>("sim_time");
      QVERIFY(time);
      QTRY_VERIFY(time->text() != QString::fromStdString(cv::SimTimeText(0.0, 0.0, 0.0)));
      AnswerNextFileDialog(elsewhere.path() + "/moved.cvn");
      Command(w, cv::kCmdSaveAs)->trigger();
      QTRY_COMPARE(QString(scene_dir), elsewhere.path());
      {
        cv::desktop::PreferencesDialog dialog(&w);
        auto* field = dialog.findChild<QLineEdit*>("pref_scenes");
        QVERIFY(field);
        QCOMPARE(field->text().toStdString(), scenes_field);
      }
      NewFromTheMenu(w);
      QTRY_COMPARE(time->text(), QString::fromStdString(cv::SimTimeText(0.0, 0.0, 0.0)));
    });
  }

  // Values typed into one list after another, quickly, all reach the scene,
  // whether the first is left with Return or by a click on the next field:
  // a change that resets the fluid (and asks) does not take the next one.
  void TypedValuesAllLand() {
    for (const bool by_return : {true, false}) {
      RunOnScene([by_return](MainWindow& w) {
        using cv::desktop::NodePanel;
        Creador* dam = Dam();
        QVERIFY(dam && dam->fluid);
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w, kWaitMs));
        ClickNode(w.node_panel(), dam);
        cv::desktop::ParamPanel* fluid = OpenedSectionWith(w, NodePanel::kFluidsTab, "Fluid", 160);
        QVERIFY(fluid);
        // The reset question and the fill's word answered as they come.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [] {
          if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->buttons().front()->click();
        });
        answer.start(20);
        QTest::mouseClick(fluid, Qt::LeftButton, {}, fluid->ValueRect(fluid->block()->FindItem(160)).center());
        QVERIFY(fluid->editor());
        fluid->editor()->selectAll();
        QTest::keyClicks(fluid->editor(), "9");
        if (by_return) QTest::keyClick(fluid->editor(), Qt::Key_Return);
        QTest::mouseClick(fluid, Qt::LeftButton, {}, fluid->ValueRect(fluid->block()->FindItem(164)).center());
        // The window steps aside and comes back meanwhile, as it does when
        // the window manager moves the activation after a box closed.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w, kWaitMs));
        QVERIFY(fluid->editor());
        QTRY_VERIFY(fluid->editor()->hasFocus());
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other, kWaitMs));
        QTest::qWait(300);
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w, kWaitMs));
        QLineEdit* next = fluid->editor();
        QVERIFY(next);
        next->selectAll();
        QTest::keyClicks(next, "2");
        QTest::keyClick(next, Qt::Key_Return);
        QTRY_COMPARE(dam->fluid->shown_resolution, 9.0);
        QTRY_COMPARE(dam->fluid->viscosity, 2.0f);
      });
    }
  }
};

QTEST_MAIN(ArtDayTest)
#include "artday_test.moc"
