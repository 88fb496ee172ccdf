// The desktop program's viewports: four views drawing the bundled example on
// their own threads, probed in their GL framebuffers; view commands, mouse
// navigation, layouts and ZoomAll through the real main window. Runs on a
// virtual display.

#include "fluid/fluido.h"
#include "fluid/sim_settings.h"
#include "fluid/sim_thread.h"
#include "imaging/targa.h"
#include "scene/timeline.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <QAction>
#include <QCheckBox>
#include <QProcess>
#include <QApplication>
#include <QColorDialog>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>
#include <QToolTip>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop.h"
#include "program_driver.h"
#include "view_probe.h"
#include "control_bar.h"
#include "fluid/run_control.h"
#include "main_window.h"
#include "mode_cursors.h"
#include "node_list.h"
#include "node_panel.h"
#include "meshing/malla.h"
#include "objects/body.h"
#include "objects/dynamics_setup.h"
#include "particle_display_dialog.h"
#include "solidsim/rigid_body.h"
#include "sim_control.h"
#include "project_dialog.h"

#include "scene/creador.h"
#include "scene/nodo.h"
#include "scene/paramblock.h"
#include "scene/view_settings.h"
#include "scene/workspace.h"
#include "shell/main_commands.h"
#include "host/scene_lock.h"
#include "qt_host.h"
#include "splash_window.h"
#include "viewport/picking.h"
#include "viewport/view_projection.h"
#include "viewport/zoom.h"
#include "viewport_area.h"
#include "viewport_window.h"

using cv::desktop::MainWindow;
using cv::viewport::ViewportArea;
using cv::viewport::ViewportWindow;
using cv_test::Capture;
using cv_test::Dam;
using cv_test::FluidCentre;
using cv_test::SaveRootWindow;
using cv_test::WaitDrawn;
using cv_test::WherePut;

namespace {

// Runs the program on the small example and calls `drive` once it is up;
// dialogs that start-up may show (the tip of the day) are closed.
// On `scene`, or on a copy of the example of its own when none is given.
bool RunOnExample(const std::function<void(MainWindow&)>& drive, const QString& scene = QString()) {
  if (scene.isEmpty()) return cv_test::RunOnSceneCopy(drive) == 0;
  return cv_test::RunProgram({scene.toStdString()}, drive) == 0;
}

// Saves a picture under CV_SCREENSHOT_DIR when it is set.
void SaveShot(const QImage& image, const char* name) {
  const QByteArray folder = qgetenv("CV_SCREENSHOT_DIR");
  if (!folder.isEmpty()) image.save(QString::fromUtf8(folder) + "/" + name + ".png");
}

bool Near(QRgb a, const Vector& c, int tolerance = 40) {
  return std::abs(qRed(a) - static_cast<int>(c.x * 255.0f)) <= tolerance &&
         std::abs(qGreen(a) - static_cast<int>(c.y * 255.0f)) <= tolerance &&
         std::abs(qBlue(a) - static_cast<int>(c.z * 255.0f)) <= tolerance;
}

// Pixels of the colour within `radius` of a point.
int CountNear(const QImage& image, QPoint at, const Vector& colour, int radius) {
  int n = 0;
  for (int y = at.y() - radius; y <= at.y() + radius; ++y)
    for (int x = at.x() - radius; x <= at.x() + radius; ++x)
      if (image.rect().contains(x, y) && Near(image.pixel(x, y), colour)) ++n;
  return n;
}

// A point of the dam's water in the top view well away from the move
// gizmo's lines (along +x and +z from the dam's pivot) and from its pivot.
QPoint DamOffTheGizmo(ViewportWindow& top) {
  const Vector g = Dam()->matrix.GetTranslation() + Dam()->pivot;
  const float arm = view_settings.cameras[top.index()].top_size * 0.6f * 0.52f;
  auto off_arm = [](float along, float across, float length) {
    const float t = std::clamp(along, 0.0f, length);
    return std::hypot(along - t, across);
  };
  const Particula* best = nullptr;
  float best_distance = -1.0f;
  for (const Particula* p = Dam()->fluid->First(); p; p = p->next) {
    const float dx = p->position.x - g.x, dz = p->position.z - g.z;
    const float d = std::min(off_arm(dx, dz, arm), off_arm(dz, dx, arm));
    if (d > best_distance) best_distance = d, best = p;
  }
  return best ? WherePut(top, best->position) : QPoint(-1, -1);
}

// Waits, serving the GUI thread meanwhile, until the view's thread has
// handled every input event sent to it so far.
bool Settled(ViewportWindow& v) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  v.Post([done](GLView&) { *done = true; });
  return QTest::qWaitFor([&] { return done->load(); }, cv_test::kWaitMs);
}


// Share of pixels of two pictures of one size that differ by more than a
// little in some channel (a JPEG's blur stays below it).
double DifferentShare(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return 1.0;
  long long differ = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > 40 || std::abs(qGreen(p) - qGreen(q)) > 40 ||
          std::abs(qBlue(p) - qBlue(q)) > 40)
        ++differ;
    }
  return static_cast<double>(differ) / (a.width() * a.height());
}

// What the screen shows of view i, in the view's own pixels.
QImage OnScreen(ViewportArea& area, int i) {
  QWidget* container = area.frame(i)->container();
  const QPoint at = container->mapToGlobal(QPoint(0, 0));
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, at.x(), at.y(), container->width(), container->height())
      .toImage()
      .convertToFormat(QImage::Format_RGB888);
}

// Once the views are shown and have drawn all they were asked to, the
// screen shows the picture each draws now: nothing left stale for a later
// drawing to mend. Nothing is drawn before the screen is read.
void ExpectScreenCurrent(ViewportArea& area, std::initializer_list<int> views, const char* name) {
  auto quiet = [&] {
    for (int i : views) {
      const ViewportWindow& v = *area.view(i);
      if (!v.isExposed() || v.frames_drawn() == 0 || v.paint_pending()) return false;
    }
    return true;
  };
  QVERIFY(QTest::qWaitFor(quiet, cv_test::kWaitMs));
  QTest::qWait(500);  // the events of the last drawings are served
  QVERIFY(QTest::qWaitFor(quiet, cv_test::kWaitMs));
  for (int i : views) {
    const QImage shown = OnScreen(area, i);
    const QImage drawn = Capture(*area.view(i)).convertToFormat(QImage::Format_RGB888);
    SaveShot(shown, qPrintable(QString("%1_view%2_left").arg(name).arg(i)));
    SaveShot(drawn, qPrintable(QString("%1_view%2_left_drawn").arg(name).arg(i)));
    QVERIFY2(DifferentShare(drawn, shown) < 0.01,
             qPrintable(QString("%1: view %2 was left with a stale picture").arg(name).arg(i)));
  }
}

// Views 0 to 3 are the perspective, top, front and side views, and each
// shows on screen the picture it draws now, at its whole size.
void CheckStartUpViews(ViewportArea& area, const char* name) {
  // No tooltip of a node under the pointer covers a view meanwhile.
  QCursor::setPos(QPoint(0, 0));
  QToolTip::hideText();
  // What start-up left on the screen, before anything draws again.
  ExpectScreenCurrent(area, {0, 1, 2, 3}, name);
  if (QTest::currentTestFailed()) return;
  QVERIFY(WaitDrawn(area));
  static const int32_t kinds[4] = {VK_PERSPECTIVE, VK_TOP, VK_FRONT, VK_SIDE};
  static const char* const titles[4] = {"persp", "top", "front", "side"};
  for (int i = 0; i < 4; ++i) {
    QCOMPARE(view_settings.cameras[i].kind, kinds[i]);
    QTRY_COMPARE(area.frame(i)->windowTitle(), QString(titles[i]));
  }
  // A picture on its way to the screen is waited for; one that stays stale
  // fails.
  for (int i = 0; i < 4; ++i) {
    ViewportWindow& v = *area.view(i);
    QString seen;
    auto current = [&] {
      QToolTip::hideText();
      const QImage drawn = Capture(v).convertToFormat(QImage::Format_RGB888);
      QTest::qWait(50);
      const QImage shown = OnScreen(area, i);
      SaveShot(shown, qPrintable(QString("%1_view%2").arg(name).arg(i)));
      SaveShot(drawn, qPrintable(QString("%1_view%2_drawn").arg(name).arg(i)));
      const double share = DifferentShare(drawn, shown);
      seen = QString("drawn %1x%2, shown %3x%4, %5 of the pixels differ")
                 .arg(drawn.width())
                 .arg(drawn.height())
                 .arg(shown.width())
                 .arg(shown.height())
                 .arg(share);
      return share < 0.01;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(current(),
                              qPrintable(QString("%1: view %2 shows a stale picture (%3)").arg(name).arg(i).arg(seen)),
                              30000);
  }
}
}  // namespace

class ViewwinTest : public QObject {
  Q_OBJECT

 private slots:
  // The four views draw the example; each finds the water where its camera puts it.
  void FourViewsDrawTheExample() {
    QVERIFY(RunOnExample([](MainWindow& w) {
      ViewportArea& area = *w.viewports();
      QTRY_VERIFY(area.view(0)->frames_drawn() > 0);
      QVERIFY(WaitDrawn(area));
      SaveShot(QGuiApplication::primaryScreen()->grabWindow(w.winId()).toImage(), "viewports");
      const Vector water = Dam()->DisplayColor();
      const Vector centre = FluidCentre();
      for (int i = 0; i < 4; ++i) {
        ViewportWindow& v = *area.view(i);
        QVERIFY(area.IsOpen(i));
        const QImage image = Capture(v);
        QVERIFY2(!image.isNull(), "capture failed or GL error");
        SaveShot(image, qPrintable(QString("view%1").arg(i)));
        const QPoint at = WherePut(v, centre);
        QVERIFY2(CountNear(image, at, water, 2) > 0,
                 qPrintable(QString("view %1: no water at %2,%3").arg(i).arg(at.x()).arg(at.y())));
      }
    }));
  }


  // A job the GUI thread waits for may itself ask the GUI thread for
  // something (a pick that refreshes the panels): the GUI answers while it
  // waits instead of both waiting for ever.
  void AViewJobMayAskTheGuiThread() {
    QVERIFY(RunOnExample([](MainWindow& w) {
      ViewportWindow& v = *w.viewports()->view(0);
      QTRY_VERIFY(v.frames_drawn() > 0);
      bool answered = false;
      v.Run([&](GLView&) { cv::desktop::GuiSend([&] { answered = true; }); });
      QVERIFY(answered);
    }));
  }

  // Waiting for the scene, the GUI thread answers the thread that holds it
  // and waits for the answer, and nothing else: a posted request (a panel
  // refresh) run there would cut into the edit that waits, holding no lock.
  // It runs afterwards, from the event loop.
  void AWaitForTheSceneAnswersOnlyWhoWaits() {
    QVERIFY(RunOnExample([](MainWindow&) {
      std::atomic<bool> held{false};
      bool posted = false, sent = false;  // written on the GUI thread
      std::thread holder([&] {
        cv::SceneChange change;
        cv::desktop::GuiPost([&] { posted = true; });
        held = true;
        cv::desktop::GuiSend([&] { sent = true; });
      });
      while (!held) std::this_thread::yield();
      bool sent_in_wait, posted_in_wait;
      {
        cv::SceneChange change;
        sent_in_wait = sent;
        posted_in_wait = posted;
      }
      holder.join();
      QVERIFY(sent_in_wait);
      QVERIFY(!posted_in_wait);
      QTRY_VERIFY(posted);
    }));
  }

  // A thread that holds the scene and shows a message (a playback's scale
  // key refused) waits for the answer before it lets go. Meanwhile the box's
  // own event loop repaints the panels and serves what was posted (a
  // selection's panel refresh): both read the scene, and neither may wait for
  // the holder, nor the holder for them.
  void AMessageFromTheSceneHolderLeavesTheWindowsWorking() {
    QVERIFY(RunOnExample([](MainWindow& w) {
      std::atomic<bool> answered{false};
      bool posted_read = false, painted = false;  // written on the GUI thread
      int ticks = 0;
      QTimer box_user;
      QObject::connect(&box_user, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        if (++ticks == 1) {
          cv::desktop::GuiPost([&] {
            cv::SceneReading reading;
            posted_read = true;
          });
          w.repaint();
          cv::SceneReading reading;
          painted = true;
        } else if (ticks > 20) {
          box->button(QMessageBox::Ok)->click();
        }
      });
      box_user.start(5);
      std::thread holder([&] {
        cv::SceneChange change;
        CVMessageBox("Held", "Corvane", kIconWarning);
        answered = true;
      });
      QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);
      holder.join();
      QVERIFY(painted);
      // What was posted waited for the answer and ran after it.
      QTRY_VERIFY(posted_read);
    }));
  }

  // While the simulation runs, its frames are drawn and the GUI thread keeps
  // serving its events.
  void ARunRedrawsTheViews() {
    QTemporaryDir project;
    const QString scene = project.path() + "/dam.cvn";
    QVERIFY(QFile::copy(CV_EXAMPLE_SCENE, scene));
    QVERIFY(RunOnExample([&scene](MainWindow& w) {
      ViewportArea& area = *w.viewports();
      QTRY_VERIFY(area.view(0)->frames_drawn() > 0);
      const int drawn = area.view(0)->frames_drawn();
      int ticks = 0;
      QTimer ticker;
      QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
      ticker.start(5);
      w.sim_control()->button(kStartStopButton)->click();
      // Drawn again and again while the run goes on.
      QTRY_VERIFY_WITH_TIMEOUT(area.view(0)->frames_drawn() > drawn + 2 || !sim_active, 120000);
      QVERIFY(area.view(0)->frames_drawn() > drawn + 2);
      QTRY_VERIFY_WITH_TIMEOUT(frame >= 2 || !sim_running, 120000);
      if (sim_running) w.sim_control()->button(kStartStopButton)->click();
      QTRY_VERIFY_WITH_TIMEOUT(!sim_active, 120000);
      QVERIFY(frame >= 2);
      QVERIFY(ticks > 5);
      QVERIFY(WaitDrawn(area));
      SaveShot(QGuiApplication::primaryScreen()->grabWindow(w.winId()).toImage(), "after_run");
      // The example writes a JPEG of every frame: the active view's picture.
      const QImage preview(QFileInfo(scene).path() + "/preview/im00001.jpg");
      QCOMPARE(preview.size(), QSize(area.view(0)->view().width, area.view(0)->view().height));
      SaveShot(preview, "preview_frame");
    }, scene));
  }

  // Edits from the panels and the menus during a run wait for their turn and
  // go through; one that asks for something (the node colour) lets go of the
  // scene while its dialog is open: the run goes on and the views draw. At
  // the end the simulation thread is gone before the viewports stop.
  void EditsDuringARun() {
    auto simulation_gone_first = std::make_shared<std::atomic<int>>(-1);
    QVERIFY(RunOnExample([simulation_gone_first](MainWindow& w) {
      ViewportArea& area = *w.viewports();
      QTRY_VERIFY(area.view(0)->frames_drawn() > 0);
      w.sim_control()->button(kStartStopButton)->click();
      QTRY_VERIFY_WITH_TIMEOUT(frame >= 1 || !sim_active, 120000);
      QVERIFY(sim_running);
      w.node_panel()->list_of_kind(NT_EMITTER)->ClickRow(0);
      QVERIFY(Dam()->IsSelected());
      const uint8_t mode = Dam()->extra_byte;
      for (int i = 0; i < 4; ++i) w.RunCommand(cv::kCmdCycleDisplay);
      QCOMPARE(Dam()->extra_byte, mode);

      bool went_on = false;
      cv_test::OnNextModal<QColorDialog>([&](QColorDialog* dialog) {
        const int at_open = frame, drawn_at_open = area.view(0)->frames_drawn();
        QTRY_VERIFY_WITH_TIMEOUT((frame > at_open || !sim_active) && area.view(0)->frames_drawn() > drawn_at_open,
                                 120000);
        went_on = true;
        dialog->setCurrentColor(QColor(255, 0, 0));
        dialog->accept();
      });
      ParamBlock* block = cv::StandardParamBlock(NT_EMITTER);
      QCOMPARE(block->ClickValue(block->FindItem(cv::kItemColor)), ParamClick::Applied);
      QVERIFY(went_on);
      QCOMPARE(Dam()->color, Vector(1.0f, 0.0f, 0.0f));
      if (sim_running) w.sim_control()->button(kStartStopButton)->click();
      QTRY_VERIFY_WITH_TIMEOUT(!sim_active, 120000);
      QVERIFY(cv::SimThread().Exists());
      if (QThread* viewport = area.view(0)->render_thread())
        QObject::connect(viewport, &QThread::finished, viewport,
                         [simulation_gone_first] { *simulation_gone_first = cv::SimThread().Exists() ? 0 : 1; },
                         Qt::DirectConnection);
    }));
    QVERIFY(*simulation_gone_first != 0);
  }

  // A view kind from the View menu changes the picture; a left drag orbits
  // the perspective camera one degree per pixel; a key changes the kind of
  // the view last clicked.
  void ViewKindsAndOrbit() {
    QVERIFY(RunOnExample([](MainWindow& w) {
      ViewportArea& area = *w.viewports();
      ViewportWindow& v1 = *area.view(1);
      QTRY_VERIFY(v1.frames_drawn() > 0);
      QTest::mouseClick(&v1, Qt::LeftButton, {}, QPoint(10, 10));
      QTRY_COMPARE(area.active(), 1);
      const QImage before = Capture(v1);
      QCOMPARE(view_settings.cameras[1].kind, static_cast<int32_t>(VK_TOP));
      QVERIFY(CountNear(before, WherePut(v1, FluidCentre()), Dam()->DisplayColor(), 2) > 0);
      SaveShot(before, "top");
      w.findChild<QAction*>("command_5009")->trigger();  // Front View
      QTRY_COMPARE(view_settings.cameras[1].kind, static_cast<int32_t>(VK_FRONT));
      QVERIFY(WaitDrawn(area));
      const QImage front = Capture(v1);
      QVERIFY(!front.isNull());
      QVERIFY(front != before);
      SaveShot(front, "front");
      QVERIFY(CountNear(front, WherePut(v1, FluidCentre()), Dam()->DisplayColor(), 2) > 0);

      // Key 3, typed after the click: the side view of the active viewport.
      // The click handed the keyboard to the main window; the window system
      // says so a moment later.
      QVERIFY(QTest::qWaitForWindowActive(&w, cv_test::kWaitMs));
      QTRY_VERIFY(QGuiApplication::focusWindow() != nullptr);
      QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_3);
      QTRY_COMPARE(view_settings.cameras[1].kind, static_cast<int32_t>(VK_SIDE));
      // Keys that reach the viewport's own window go to the main window.
      QTest::keyClick(&v1, Qt::Key_2);
      QTRY_COMPARE(view_settings.cameras[1].kind, static_cast<int32_t>(VK_TOP));

      ViewportWindow& v0 = *area.view(0);
      QTest::mouseClick(&v0, Qt::LeftButton, {}, QPoint(10, 10));
      QTRY_COMPARE(area.active(), 0);
      ViewCamera& cam = view_settings.cameras[0];
      const int elevation = cam.elevation, azimuth = cam.azimuth;
      QTest::mousePress(&v0, Qt::LeftButton, {}, QPoint(100, 100));
      QTest::mouseMove(&v0, QPoint(130, 110));
      QTest::mouseMove(&v0, QPoint(160, 120));
      QTest::mouseRelease(&v0, Qt::LeftButton, {}, QPoint(160, 120));
      QTRY_COMPARE(cam.azimuth, azimuth + 60);
      QTRY_COMPARE(cam.elevation, elevation + 20);
      QVERIFY(WaitDrawn(area));
      QVERIFY(CountNear(Capture(v0), WherePut(v0, FluidCentre()), Dam()->DisplayColor(), 2) > 0);

      // Ctrl + left drag pans: eye and target move together.
      const Vector target = cam.target, eye = cam.eye;
      QTest::mousePress(&v0, Qt::LeftButton, Qt::ControlModifier, QPoint(100, 100));
      QTest::mouseEvent(QTest::MouseMove, &v0, Qt::NoButton, Qt::ControlModifier, QPoint(120, 100));
      QTest::mouseRelease(&v0, Qt::LeftButton, Qt::ControlModifier, QPoint(120, 100));
      QTRY_VERIFY((cam.target - target).Modulo() > 0.01f);
      QVERIFY(std::fabs((cam.eye - eye).Modulo() - (cam.target - target).Modulo()) < 1e-3f);
      QCOMPARE(cam.azimuth, azimuth + 60);
      // A right drag down by 10 pixels on the active view moves away.
      const float distance = cam.distance;
      QTest::mousePress(&v0, Qt::RightButton, {}, QPoint(100, 100));
      QTest::mouseMove(&v0, QPoint(100, 110));
      QTest::mouseRelease(&v0, Qt::RightButton, {}, QPoint(100, 110));
      QTRY_VERIFY(std::fabs(cam.distance - distance * 1.1f) < 1e-4f);
    }));
  }

  // "New Viewport" opens floating views 5 to 9, each drawing the scene and
  // captioned with its kind once drawn; a sixth is refused with a message.
  void NewViewportsUpToFive() {
    QVERIFY(RunOnExample([](MainWindow& w) {
      ViewportArea& area = *w.viewports();
      QAction* open = w.findChild<QAction*>("command_40127");
      for (int slot = 5; slot < 10; ++slot) {
        open->trigger();
        QVERIFY(area.view(slot) && area.IsOpen(slot));
        QCOMPARE(area.frame(slot)->windowTitle(), QString("Corvane viewport"));
        // A busy machine: the view's thread gets to draw only once its
        // window is shown at its size (unless it drew while the window
        // showed). That drawing fills the view, and is what the screen keeps.
        auto busy = std::make_shared<std::atomic<bool>>(true);
        area.view(slot)->Post([busy](GLView&) {
          while (busy->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        QTest::qWait(500);
        *busy = false;
        ExpectScreenCurrent(area, {slot}, "new_viewport");
        if (QTest::currentTestFailed()) return;
        QTRY_VERIFY(area.view(slot)->frames_drawn() > 0);
        QTRY_COMPARE(area.frame(slot)->windowTitle(), QString("persp"));
      }
      // The caption follows the view's kind.
      area.Activate(7);
      w.RunCommand(cv::viewport::kCmdTopView);
      QTRY_COMPARE(area.frame(7)->windowTitle(), QString("top"));
      w.RunCommand(cv::viewport::kCmdCameraView);
      QTRY_COMPARE(area.frame(7)->windowTitle(), QString("camera"));
      QVERIFY(!area.view(4));
      QString said;
      QTimer answer;
      QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          said = box->text();
          box->accept();
        }
      });
      answer.start(10);
      open->trigger();
      QCOMPARE(said, QString("No more graphic windows can be created"));
      // A floating view draws as the laid-out ones do.
      ViewportWindow& v5 = *area.view(5);
      QVERIFY(WaitDrawn(area));
      const QImage image = Capture(v5);
      QVERIFY(!image.isNull());
      QVERIFY(CountNear(image, WherePut(v5, FluidCentre()), Dam()->DisplayColor(), 2) > 0);
    }));
  }

  // The background image chosen on the settings page fills the perspective
  // view behind the scene, leaves the orthographic views alone, goes with a
  // new scene and comes back with the scene file that names it.
  void BackgroundImageBehindThePerspectiveView() {
    QTemporaryDir folder;
    const QString image = folder.path() + "/sky.tga";
    TargaFile* t = CreateTarga(image.toUtf8().constData(), 8, 8, 3);
    QVERIFY(t);
    const unsigned char full[8] = {255, 255, 255, 255, 255, 255, 255, 255}, none[8] = {};
    for (int row = 0; row < 8; ++row) WriteTargaRow(t, full, none, none);
    QVERIFY(CloseTarga(t));
    const QString scene = folder.path() + "/dam.cvn";
    QVERIFY(QFile::copy(CV_EXAMPLE_SCENE, scene));
    QVERIFY(RunOnExample([&](MainWindow& w) {
      ViewportArea& area = *w.viewports();
      // The top right corner of a view, clear of the title and the tripod.
      auto red_corner = [&](int i) {
        if (!WaitDrawn(area)) return false;
        const QImage shot = Capture(*area.view(i));
        return !shot.isNull() && Near(shot.pixel(shot.width() - 4, 3), Vector(1.0f, 0.0f, 0.0f), 8);
      };
      QCOMPARE(area.view(0)->view().camera->kind, VK_PERSPECTIVE);
      QVERIFY(!red_corner(0));
      cv_test::AnswerNextFileDialog(image);
      InterfaceCallback(SO_SCREEN_TEXTURE, nullptr, nullptr);
      QCOMPARE(QString::fromUtf8(view_settings.screen_texture), image);
      QVERIFY(red_corner(0));
      SaveShot(QGuiApplication::primaryScreen()->grabWindow(w.winId()).toImage(), "background");
      for (int i = 1; i < 4; ++i) QVERIFY2(!red_corner(i), qPrintable(QString("view %1").arg(i)));
      QVERIFY(cv::SaveScene(false));
      QVERIFY(NewScene());
      QVERIFY(!red_corner(0));
      QVERIFY(cv::OpenScenePath(scene.toUtf8().constData(), false));
      QVERIFY(red_corner(0));
    }, scene));
  }

  // A click on the water in the top view selects the dam; Center Selected
  // and Follow Selected put the view's centre on it; the fast display turns
  // every node into a box and back.
  void ClickSelectsAndCentres() {
    QVERIFY(RunOnExample([](MainWindow& w) {
      ViewportArea& area = *w.viewports();
      ViewportWindow& v1 = *area.view(1);
      QTRY_VERIFY(v1.frames_drawn() > 0);
      w.RunCommand(cv::viewport::kCmdFollowSelected);
      QVERIFY(!follow_selection);  // nothing selected: it stays off
      const QPoint at = WherePut(v1, FluidCentre());
      // The cursor resting on the water names the emitter.
      QTest::mouseMove(&v1, at);
      QTRY_COMPARE(QToolTip::text(), QString("Dam"));
      QTest::mouseClick(&v1, Qt::LeftButton, {}, at);
      QTRY_COMPARE(selnodo, static_cast<Nodo*>(Dam()));
      ViewCamera& cam = view_settings.cameras[1];
      w.RunCommand(cv::viewport::kCmdCenterSelected);
      QTRY_COMPARE(cam.top_centre.x, Dam()->position.x);
      QCOMPARE(cam.top_centre.z, Dam()->position.z);
      cam.top_centre = Vector();
      w.RunCommand(cv::viewport::kCmdFollowSelected);
      QVERIFY(follow_selection);
      QTRY_COMPARE(cam.top_centre.x, Dam()->position.x);
      // A click on empty space clears the selection.
      QTest::mouseClick(&v1, Qt::LeftButton, {}, QPoint(5, v1.height() - 5));
      QTRY_VERIFY(!selnodo);

      std::vector<int> modes;
      for (Iterator it(NT_ALL); !it.IsDone(); it.Next()) modes.push_back(it.current->extra_byte);
      area.SetFastDisplay(true);
      for (Iterator it(NT_ALL); !it.IsDone(); it.Next()) QCOMPARE(int(it.current->extra_byte), 1);
      area.SetFastDisplay(false);
      int k = 0;
      for (Iterator it(NT_ALL); !it.IsDone(); it.Next()) QCOMPARE(int(it.current->extra_byte), modes[k++]);
    }));
  }

  // W shows the active view alone and brings the four back; "Zoom All" from
  // the viewport menu fits every open view to the scene.
  void OneViewAndZoomAll() {
    QVERIFY(RunOnExample([](MainWindow& w) {
      ViewportArea& area = *w.viewports();
      ViewportWindow& v2 = *area.view(2);
      QTRY_VERIFY(v2.frames_drawn() > 0);
      QTest::mouseClick(&v2, Qt::LeftButton, {}, QPoint(10, 10));
      QTRY_COMPARE(area.active(), 2);
      w.RunCommand(cv::kCmdSingleLayout);
      QVERIFY(area.IsOpen(2));
      for (int i : {0, 1, 3}) QVERIFY(!area.IsOpen(i) && !area.frame(i)->isVisible());
      QCOMPARE(area.frame(2)->geometry(), area.rect());
      w.RunCommand(cv::kCmdSingleLayout);
      for (int i = 0; i < 4; ++i) QVERIFY(area.IsOpen(i));

      // The border of a view drags the splitters: 15 pixels wait for the
      // release, 25 move them at once.
      cv::viewport::ViewFrame* border = area.frame(0);
      const QPoint grip(1, border->height() / 2);
      const int x0 = view_settings.splitter_x;
      QTest::mousePress(border, Qt::LeftButton, {}, grip);
      QTest::mouseMove(border, grip + QPoint(15, 0));
      QCOMPARE(view_settings.splitter_x, x0);
      QTest::mouseRelease(border, Qt::LeftButton, {}, grip + QPoint(15, 0));
      QCOMPARE(view_settings.splitter_x, x0 + 15);
      QTest::mousePress(border, Qt::LeftButton, {}, grip);
      QTest::mouseMove(border, grip + QPoint(25, 0));
      QCOMPARE(view_settings.splitter_x, x0 + 40);
      QCOMPARE(area.frame(1)->x(), area.width() / 2 + x0 + 40);
      QTest::mouseRelease(border, Qt::LeftButton, {}, grip + QPoint(25, 0));
      area.ResetLayout();
      QCOMPARE(view_settings.splitter_x, 0);

      // Reading a scene lays the views out by its layout, the first one active.
      w.RunCommand(cv::kCmdSingleLayout);
      DeleteNodos(NT_ALL);
      QVERIFY(LoadWorkspace(CV_EXAMPLE_SCENE));
      QTRY_COMPARE(area.active(), 0);
      QCOMPARE(view_settings.layout_mode, 8);
      for (int i = 0; i < 4; ++i) QVERIFY(area.IsOpen(i) && area.frame(i)->isVisible());
      QTest::mouseClick(&v2, Qt::LeftButton, {}, QPoint(10, 10));
      QTRY_COMPARE(area.active(), 2);

      // A right click without moving on the active view opens its menu.
      bool chosen = false;
      QTimer chooser;
      QObject::connect(&chooser, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QAction* zoom = menu ? menu->findChild<QAction*>("viewport_command_333") : nullptr;
        if (!zoom || chosen) return;
        chosen = true;
        SaveShot(menu->grab().toImage(), "viewport_menu");
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(zoom).center());
      });
      chooser.start(10);
      QTest::mouseClick(&v2, Qt::RightButton, {}, QPoint(50, 50));
      QTRY_VERIFY(chosen);
      Vector centre, half;
      QVERIFY(cv::viewport::ZoomBox(centre, half, 0, nullptr, 0));
      for (int i = 0; i < 4; ++i) {
        const ViewCamera& cam = view_settings.cameras[i];
        QTRY_VERIFY(std::fabs(cam.distance - 2.0f * half.Modulo()) < 1e-4f);
        QCOMPARE(cam.target.x, centre.x);
        QCOMPARE(cam.top_size, std::max(half.x, half.z));
      }
      QVERIFY(WaitDrawn(area));
      // The scene's box lies in the picture: its centre in the middle.
      ViewportWindow& v0 = *area.view(0);
      const QImage image = Capture(v0);
      SaveShot(image, "zoom_all");
      const QPoint middle = WherePut(v0, centre);
      QVERIFY(std::abs(middle.x() - image.width() / 2) <= 1 && std::abs(middle.y() - image.height() / 2) <= 1);
      QVERIFY(CountNear(image, WherePut(v0, FluidCentre()), Dam()->DisplayColor(), 2) > 0);
    }));
  }

  // Each edit mode gives every view its cursor; Ctrl held in a transform
  // mode selects, with the arrow, and its release brings the mode's cursor
  // back.
  void ModeCursors() {
    QVERIFY(RunOnExample([](MainWindow& w) {
      ViewportArea& area = *w.viewports();
      const QImage rotate = cv::viewport::ModeCursor(cv::kToolRotate).pixmap().toImage();
      QVERIFY(!rotate.isNull());
      SaveShot(rotate.scaled(128, 128), "rotate_cursor");
      const struct {
        int command;
        Qt::CursorShape shape;
      } modes[] = {{cv::kCmdMoveMode, Qt::SizeAllCursor},
                   {cv::kCmdRotateMode, Qt::BitmapCursor},
                   {cv::kCmdScaleMode, Qt::SizeFDiagCursor},
                   {cv::kCmdSelectMode, Qt::ArrowCursor}};
      for (const auto& m : modes) {
        w.RunCommand(m.command);
        for (int i = 0; i < 4; ++i) {
          const QCursor cursor = area.view(i)->cursor();
          QCOMPARE(cursor.shape(), m.shape);
          if (m.shape == Qt::BitmapCursor) QCOMPARE(cursor.pixmap().toImage(), rotate);
        }
      }
      w.RunCommand(cv::kCmdMoveMode);
      QTest::keyPress(&w, Qt::Key_Control);
      QCOMPARE(transform_tool, int(cv::kToolSelect));
      QCOMPARE(area.view(0)->cursor().shape(), Qt::ArrowCursor);
      QTest::keyRelease(&w, Qt::Key_Control);
      QCOMPARE(transform_tool, int(cv::kToolMove));
      QCOMPARE(area.view(0)->cursor().shape(), Qt::SizeAllCursor);
      w.RunCommand(cv::kCmdSelectMode);
    }));
  }

  // "Wireframe back faces" from the viewport menu reaches every view's
  // drawing (what the views then draw is viewport_test's), and back.
  void WireBackFacesSwitch() {
    QVERIFY(RunOnExample([](MainWindow& w) {
      ViewportArea& area = *w.viewports();
      for (bool on : {true, false}) {
        w.RunCommand(cv::viewport::kCmdWireBackFaces);
        QCOMPARE(cv::viewport::wire_back_faces, on);
        QVERIFY(WaitDrawn(area));
        for (int i = 0; i < 4; ++i) {
          bool drawn_with = !on;
          area.view(i)->Run([&](GLView& view) { drawn_with = view.wire_back_faces; });
          QCOMPARE(drawn_with, on);
        }
        QMenu menu;
        area.FillViewportMenu(&menu);
        QAction* item = menu.findChild<QAction*>("viewport_command_381");
        QVERIFY(item && item->isChecked() == on);
      }
    }));
  }

  // With "Particle tooltip" on in the particle visualization dialog, the
  // tooltip over the selected dam describes the particle under the cursor.
  void ParticleTooltip() {
    QVERIFY(RunOnExample([](MainWindow& w) {
      ViewportWindow& v1 = *w.viewports()->view(1);
      QTRY_VERIFY(v1.frames_drawn() > 0);
      const QPoint at = WherePut(v1, FluidCentre());
      QTest::mouseClick(&v1, Qt::LeftButton, {}, at);
      QTRY_COMPARE(selnodo, static_cast<Nodo*>(Dam()));
      QTRY_COMPARE(selcrea, Dam());  // the panels follow the selection
      auto* vis = w.findChild<QToolButton*>("emitters_display");
      QVERIFY(vis);
      vis->click();
      auto* dialog = w.findChild<cv::desktop::ParticleDisplayDialog*>();
      QTRY_VERIFY(dialog && dialog->isVisible());
      QCheckBox* tooltip = dialog->particle_tooltip();
      QVERIFY(!tooltip->isChecked());
      QTest::mouseClick(tooltip, Qt::LeftButton, {}, QPoint(5, tooltip->height() / 2));
      QVERIFY(particle_info);
      QTest::mouseMove(&v1, at + QPoint(1, 0));
      QTRY_VERIFY(QToolTip::text().startsWith("Dam:\r\nID:"));
      const QString text = QToolTip::text();
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top->inherits("QTipLabel") && top->isVisible()) SaveShot(top->grab().toImage(), "particle_tooltip");
      QVERIFY2(text.contains("\r\nP(") && text.contains("\r\nV(") && text.contains("\r\nA("), qPrintable(text));
      // The particle named is one of the dam's, where the cursor is.
      const int id = text.section("ID:", 1).section("\r\n", 0, 0).toInt();
      const Particula* p = Dam()->fluid->First();
      while (p && p->id != id) p = p->next;
      QVERIFY(p);
      const QPoint seen = WherePut(v1, p->position);
      QVERIFY(std::abs(seen.x() - at.x()) <= 8 && std::abs(seen.y() - at.y()) <= 8);
      QTest::mouseClick(tooltip, Qt::LeftButton, {}, QPoint(5, tooltip->height() / 2));
      QVERIFY(!particle_info);
    }));
  }

  // In the transform modes a click on a node's body selects it and keeps it
  // (a second click too); a rotate drag that Ctrl interrupts stays one undo
  // step of its own mode; a move drag on empty space orbits on from where
  // the camera is.
  void TransformModeClicksAndDrags() {
    QVERIFY(RunOnExample([](MainWindow& w) {
      ViewportArea& area = *w.viewports();
      ViewportWindow& v1 = *area.view(1);
      QTRY_VERIFY(v1.frames_drawn() > 0);
      QTest::mouseClick(&v1, Qt::LeftButton, {}, QPoint(5, v1.height() - 5));
      QTRY_COMPARE(area.active(), 1);
      const QPoint body = DamOffTheGizmo(v1);
      const QPoint pivot = WherePut(v1, Dam()->matrix.GetTranslation() + Dam()->pivot);
      QVERIFY((body - pivot).manhattanLength() > 16);
      QTest::mouseClick(&v1, Qt::LeftButton, {}, body);  // select mode: the point is the dam's
      QTRY_COMPARE(selnodo, static_cast<Nodo*>(Dam()));
      QTest::mouseClick(&v1, Qt::LeftButton, {}, QPoint(5, v1.height() - 5));
      QTRY_VERIFY(!selnodo);

      for (int mode : {cv::kCmdMoveMode, cv::kCmdRotateMode, cv::kCmdScaleMode}) {
        w.RunCommand(mode);
        for (int click = 0; click < 2; ++click) {
          QTest::mouseClick(&v1, Qt::LeftButton, {}, body);
          // The view has picked; the GUI thread then makes the selection.
          QVERIFY(Settled(v1));
          QTRY_VERIFY(!cv::viewport::SelectionChangePending());
          QCOMPARE(selnodo, static_cast<Nodo*>(Dam()));
        }
      }

      // Rotate about y; Ctrl goes down mid-drag and is still held at the
      // button-up. Undo brings the start rotation back.
      w.RunCommand(cv::kCmdRotateMode);
      cv::flag_plane = 1;
      const Vector start = Dam()->rotation;
      QTest::mousePress(&v1, Qt::LeftButton, {}, body);
      // The moves count once the selection the press made has reached the
      // scene (the GUI thread makes it): a loaded machine may take a while.
      QVERIFY(Settled(v1));
      QTRY_VERIFY(!cv::viewport::SelectionChangePending());
      QTest::mouseMove(&v1, body + QPoint(0, 10));
      QTest::mouseMove(&v1, body + QPoint(0, 20));
      QVERIFY(Settled(v1));  // the drag has begun as a rotation
      QTest::keyPress(&w, Qt::Key_Control);
      QCOMPARE(transform_tool, int(cv::kToolSelect));
      QTest::mouseEvent(QTest::MouseMove, &v1, Qt::NoButton, Qt::ControlModifier, body + QPoint(0, 30));
      QTest::mouseRelease(&v1, Qt::LeftButton, Qt::ControlModifier, body + QPoint(0, 30));
      QVERIFY(Settled(v1));
      QTest::keyRelease(&w, Qt::Key_Control);
      QCOMPARE(transform_tool, int(cv::kToolRotate));
      QVERIFY((Dam()->rotation - start).Modulo() > 0.1f);
      cv_test::Command(w, cv::kCmdUndo)->trigger();
      QTRY_VERIFY((Dam()->rotation - start).Modulo() < 1e-5f);

      // Orbit the perspective view in select mode, then drag empty space in
      // move mode with nothing selected: the orbit goes on from the camera's
      // angles at the press.
      w.RunCommand(cv::kCmdSelectMode);
      ViewportWindow& v0 = *area.view(0);
      QTest::mouseClick(&v0, Qt::LeftButton, {}, QPoint(5, 5));
      QTRY_COMPARE(area.active(), 0);
      QTRY_VERIFY(!selnodo);
      ViewCamera& cam = view_settings.cameras[0];
      const int azimuth = cam.azimuth, elevation = cam.elevation;
      QTest::mousePress(&v0, Qt::LeftButton, {}, QPoint(100, 100));
      QTest::mouseMove(&v0, QPoint(130, 100));
      QTest::mouseRelease(&v0, Qt::LeftButton, {}, QPoint(130, 100));
      QTRY_COMPARE(cam.azimuth, azimuth + 30);
      w.RunCommand(cv::kCmdMoveMode);
      QTest::mousePress(&v0, Qt::LeftButton, {}, QPoint(5, 5));
      QTest::mouseMove(&v0, QPoint(15, 5));
      QTest::mouseRelease(&v0, Qt::LeftButton, {}, QPoint(15, 5));
      QVERIFY(Settled(v0));
      QCOMPARE(cam.azimuth, azimuth + 40);
      QCOMPARE(cam.elevation, elevation);
      QVERIFY(!selnodo);
      w.RunCommand(cv::kCmdSelectMode);
    }));
  }

  // A click on a node in a view shows its page in the node panel; a move
  // drag that starts on a node in the perspective view moves it on the
  // ground plane (the work plane the perspective view sets up).
  void ClickShowsThePageAndPerspectiveMovesOnTheGround() {
    QVERIFY(RunOnExample([](MainWindow& w) {
      using cv::desktop::NodePanel;
      ViewportArea& area = *w.viewports();
      ViewportWindow& v1 = *area.view(1);
      ViewportWindow& v0 = *area.view(0);
      QTRY_VERIFY(v1.frames_drawn() > 0 && v0.frames_drawn() > 0);
      w.node_panel()->tabs()->setCurrentIndex(NodePanel::kObjectsTab);
      QTest::mouseClick(&v1, Qt::LeftButton, {}, DamOffTheGizmo(v1));
      QTRY_COMPARE(selnodo, static_cast<Nodo*>(Dam()));
      QTRY_COMPARE(w.node_panel()->tabs()->currentIndex(), int(NodePanel::kFluidsTab));
      cv::desktop::NodeList* fluids = w.node_panel()->list_of_kind(NT_EMITTER);
      QTRY_VERIFY(fluids->item(fluids->FindNode(Dam()))->isSelected());

      QTest::mouseClick(&v0, Qt::LeftButton, {}, QPoint(5, 5));
      QTRY_VERIFY(!selnodo);
      QCOMPARE(cv::flag_plane.load(), 5);  // the x-z plane of the default platform
      w.RunCommand(cv::kCmdMoveMode);
      const Vector start = Dam()->position;
      const QPoint on = WherePut(v0, FluidCentre());
      QTest::mousePress(&v0, Qt::LeftButton, {}, on);
      // The GUI thread makes the selection the button-down picked, as it
      // would between a user's press and moves; the drag waits for it.
      QTRY_COMPARE(selnodo, static_cast<Nodo*>(Dam()));
      for (int step = 1; step <= 3; ++step) QTest::mouseMove(&v0, on + QPoint(0, 8 * step));
      QTest::mouseRelease(&v0, Qt::LeftButton, {}, on + QPoint(0, 24));
      QVERIFY(Settled(v0));
      QCOMPARE(selnodo, static_cast<Nodo*>(Dam()));
      QCOMPARE(Dam()->position.y, start.y);
      QVERIFY2(std::fabs(Dam()->position.z - start.z) > 0.01f, "a drag down the screen goes along the ground");
      // The control bar shows where the drag left the node (its fields are
      // refreshed on the GUI thread, not on the view's).
      QTRY_VERIFY(std::fabs(w.control_bar()->field(1542)->text().toFloat() - Dam()->position.z) < 1e-3f);
      w.RunCommand(cv::kCmdSelectMode);
    }));
  }

  // "Fast View" is a switch of the session's scene: File > New turns it off
  // and its check mark with it.
  void FastViewOffAfterNew() {
    QVERIFY(RunOnExample([](MainWindow& w) {
      QAction* fast = cv_test::Command(w, cv::viewport::kCmdFastView);
      QVERIFY(fast);
      fast->trigger();
      QVERIFY(cv::viewport::fast_view);
      QTRY_VERIFY(fast->isChecked());
      // "Save them?" when the scene counts as changed (Don't Save), then
      // the new project's dialog, cancelled.
      std::function<void(QDialog*)> answer = [&answer](QDialog* d) {
        if (auto* box = qobject_cast<QMessageBox*>(d)) {
          box->button(QMessageBox::Discard)->click();
          cv_test::OnNextModal<QDialog>(answer);
        } else {
          d->reject();
        }
      };
      cv_test::OnNextModal<QDialog>(answer);
      cv_test::Command(w, cv::kCmdNewProject)->trigger();
      QVERIFY(!cv::viewport::fast_view);
      QTRY_VERIFY(!fast->isChecked());
    }));
  }

  // Started with no scene or with one, the views are the perspective, top,
  // front and side views, every one showing its whole, current picture.
  void StartUpViewsByKind() {
    QVERIFY(cv_test::RunProgram({}, [](MainWindow& w) { CheckStartUpViews(*w.viewports(), "no_scene"); }) == 0);
    QVERIFY(RunOnExample([](MainWindow& w) {
      CheckStartUpViews(*w.viewports(), "with_scene");
      SaveRootWindow("startup_with_scene");
    }));
  }

  // Going through the cached frames shows each frame's own mesh, read from
  // the file the run wrote, and no mesh where the frame has none; a playback
  // writes the preview pictures of what it shows.
  void PlaybackShowsEachFramesOwnMesh() {
    QTemporaryDir project;
    const QString scene = project.path() + "/dam.cvn";
    QVERIFY(QFile::copy(CV_EXAMPLE_SCENE, scene));
    QVERIFY(RunOnExample([&](MainWindow& w) {
      ViewportArea& area = *w.viewports();
      Malla* mesh = static_cast<Malla*>(GetNode(NT_MESH, 0));
      QVERIFY(mesh);
      w.sim_control()->button(kStartStopButton)->click();
      QTRY_VERIFY_WITH_TIMEOUT(frame >= 3 || !sim_running, 120000);
      if (sim_running) w.sim_control()->button(kStartStopButton)->click();
      QTRY_VERIFY_WITH_TIMEOUT(!sim_active, 120000);
      const int last = frame;
      QVERIFY(last >= 3);
      auto number = [](int f) { return QString("%1").arg(f, 5, 10, QChar('0')); };
      const QString meshes = project.path() + "/meshes/";
      const QString previews = project.path() + "/preview/";
      for (int f = 1; f <= last; ++f) QVERIFY(QFile::exists(meshes + "dam" + number(f) + ".bin"));
      // The last frame loses its mesh; the previews go, to be written again.
      QVERIFY(QFile::remove(meshes + "dam" + number(last) + ".bin"));
      for (const QString& name : QDir(previews).entryList(QDir::Files)) QFile::remove(previews + name);

      auto button = [&w](int id) {
        auto* b = w.control_bar()->findChild<QAbstractButton*>(QString("frame_button_%1").arg(id));
        QVERIFY(b);
        b->click();
      };
      button(1590);  // first frame
      QTRY_COMPARE(frame, 0);
      button(1586);  // play
      QTRY_VERIFY_WITH_TIMEOUT(!flag_play, 60000);
      QCOMPARE(frame, last);
      QCOMPARE(mesh->ShownCounts(), std::make_pair(0, 0));
      QVERIFY(WaitDrawn(area));
      ViewportWindow& v = *area.view(0);
      const QImage without = Capture(v);
      const QImage preview3(previews + "im" + number(last) + ".jpg");
      SaveShot(preview3, "playback_preview3");
      QVERIFY(!preview3.isNull());
      QVERIFY2(DifferentShare(preview3.convertToFormat(QImage::Format_RGB888),
                              without.convertToFormat(QImage::Format_RGB888)) < 0.02,
               "the preview of a frame without a mesh shows one");

      button(1589);  // the frame before, with its mesh
      QTRY_COMPARE(frame, last - 1);
      QTRY_VERIFY(mesh->ShownCounts().second > 0);
      QVERIFY(WaitDrawn(area));
      const QImage with = Capture(v);
      SaveShot(with, "frame2_mesh");
      {
        cv::SceneChange change;
        mesh->show_mesh = 0;
      }
      const QImage hidden = Capture(v);
      {
        cv::SceneChange change;
        mesh->show_mesh = 1;
      }
      QVERIFY2(DifferentShare(with, hidden) > 0.002, "frame 2 draws no mesh");
      const QImage preview2(previews + "im" + number(last - 1) + ".jpg");
      QVERIFY2(DifferentShare(preview2.convertToFormat(QImage::Format_RGB888), with.convertToFormat(QImage::Format_RGB888)) <
                   DifferentShare(preview2.convertToFormat(QImage::Format_RGB888), hidden.convertToFormat(QImage::Format_RGB888)),
               "the preview of frame 2 lacks its mesh");
    }, scene));
  }

  // A selected dynamic object shows its rigid body: the pillar as a sphere,
  // seen from above as a circle of the sphere's radius about its centre.
  void RigidBodyOutline() {
    QVERIFY(RunOnExample([](MainWindow& w) {
      ViewportArea& area = *w.viewports();
      Body* pillar = nullptr;
      for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next())
        if (std::string(it.current->name) == "Pillar") pillar = static_cast<Body*>(it.current);
      QVERIFY(pillar);
      pillar->dynamics = true;
      pillar->dynamics_type = DT_SPHERE;
      QVERIFY(CreateRigidBody(pillar));
      pillar->AddToSelection(false);
      selnodo = pillar;
      w.RepaintViewports();
      QVERIFY(WaitDrawn(area));
      const double r = pillar->rigid->GetRadio();
      const DVector c = pillar->rigid->GetWCenter();
      ViewportWindow& v1 = *area.view(1);
      const QImage image = Capture(v1);
      SaveShot(image, "rigid_outline_top");
      SaveRootWindow("rigid_outline");
      const Vector green(0.1f, 1.0f, 0.1f);
      for (const DVector& d : {DVector(r, 0, 0), DVector(-r, 0, 0), DVector(0, 0, r), DVector(0, 0, -r)}) {
        const QPoint at = WherePut(v1, Vector(c + d));
        QVERIFY2(CountNear(image, at, green, 2) > 0, "the circle about the pillar");
      }
      pillar->RemFromSelection();
      selnodo = nullptr;
      QVERIFY(CountNear(Capture(v1), WherePut(v1, Vector(c + DVector(r, 0, 0))), green, 2) == 0);
    }));
  }

  // Each view switch of the toolbar shows or hides what its tooltip says, in
  // every view: the emitters' outlines, the axis tripods (in their corner),
  // the daemons' glyphs; the information lines (at the top) of the active view.
  void ViewSwitchesShowAndHide() {
    QVERIFY(RunOnExample([](MainWindow& w) {
      ViewportArea& area = *w.viewports();
      display_info = 1;
      {
        // The dam's outline lifted clear of its particles.
        cv::SceneChange change;
        Dam()->position.y += 1.5f;
        Dam()->UpdateStaticMatrix();
      }
      QVERIFY(WaitDrawn(area));
      struct Switch {
        int command;
        const char* name;
        // Where a change may show in a view of w x h pixels (empty: anywhere).
        QRect (*where)(int w, int h);
        bool active_only = false;
      };
      const Switch switches[] = {
          {cv::viewport::kCmdEmittersSwitch, "Emitters", nullptr},
          {cv::viewport::kCmdAxesSwitch, "Axes", [](int, int h) { return QRect(0, h - 70, 70, 70); }},
          {cv::viewport::kCmdDaemonsSwitch, "Daemons", nullptr},
          {cv::viewport::kCmdInfoSwitch, "Info", [](int w, int h) { return QRect(0, 0, w, h / 3); }, true},
      };
      for (const Switch& sw : switches) {
        std::vector<QImage> shown;
        for (int i = 0; i < 4; ++i) shown.push_back(Capture(*area.view(i)));
        cv_test::Command(w, sw.command)->trigger();
        QVERIFY(WaitDrawn(area));
        for (int i = 0; i < 4; ++i) {
          const QImage hidden = Capture(*area.view(i));
          SaveShot(hidden, qPrintable(QString("switch_%1_off_view%2").arg(sw.name).arg(i)));
          QVERIFY(!hidden.isNull() && hidden.size() == shown[i].size());
          const QRect allowed = sw.where ? sw.where(hidden.width(), hidden.height()) : hidden.rect();
          int changed = 0, outside = 0;
          for (int y = 0; y < hidden.height(); ++y)
            for (int x = 0; x < hidden.width(); ++x)
              if (hidden.pixel(x, y) != shown[i].pixel(x, y)) {
                ++changed;
                if (!allowed.contains(x, y)) ++outside;
              }
          const QString what = QString("%1 in view %2: %3 changed, %4 outside").arg(sw.name).arg(i).arg(changed).arg(outside);
          if (sw.active_only && i != area.active())
            QVERIFY2(changed == 0, qPrintable(what));
          else
            QVERIFY2(changed > 0 && outside == 0, qPrintable(what));
        }
        if (sw.command == cv::viewport::kCmdDaemonsSwitch) {
          // A hidden daemon is not picked where its glyph was.
          Nodo* gravity = GetNode(NT_DAEMON, 0);
          QVERIFY(gravity);
          ViewportWindow& top = *area.view(1);
          const QPoint at = WherePut(top, gravity->position);
          Nodo* picked = nullptr;
          top.Run([&](GLView& view) { picked = cv::viewport::PickAt(view, at.x(), at.y()); });
          QVERIFY(picked != gravity);
          cv_test::Command(w, sw.command)->trigger();
          top.Run([&](GLView& view) { picked = cv::viewport::PickAt(view, at.x(), at.y()); });
          QVERIFY(picked == gravity);
        } else {
          cv_test::Command(w, sw.command)->trigger();
        }
        QVERIFY(WaitDrawn(area));
        for (int i = 0; i < 4; ++i) QVERIFY2(Capture(*area.view(i)) == shown[i], sw.name);
      }
      display_info = 0;
    }));
  }
};

QTEST_MAIN(ViewwinTest)
#include "viewwin_test.moc"
