// Deleting particles by selection in the real program: the emitters panel's
// button turns the mode on with its tool window and cursor, bands in a view
// pick and unpick the dam's particles, the tool deletes them; the Select
// mode command, a run start, a reset and closing the tool end the mode.
// Runs on a virtual display.

#include "fluid/fluido.h"
#include "fluid/particle_deletion.h"
#include "fluid/run_control.h"
#include "fluid/sim_thread.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <vector>

#include "log_window.h"
#include "main_window.h"
#include "mode_cursors.h"
#include "particle_deletion_window.h"
#include "program_driver.h"
#include "scene/creador.h"
#include "scene/nodo.h"
#include "shell/main_commands.h"
#include "sim_control.h"
#include "view_probe.h"
#include "viewport_area.h"

using cv::desktop::MainWindow;
using cv::desktop::ParticleDeletionWindow;
using cv::viewport::ViewportWindow;
using cv_test::Dam;
using cv_test::FluidCentre;
using cv_test::WherePut;

namespace {

QToolButton* DeleteButton(MainWindow& w) { return w.findChild<QToolButton*>("emitters_delete_particles"); }

// Drags a band in a view with Shift (and any other modifiers).
void Band(ViewportWindow& v, QPoint from, QPoint to, Qt::KeyboardModifiers more = {}) {
  const Qt::KeyboardModifiers held = Qt::ShiftModifier | more;
  QTest::mousePress(&v, Qt::LeftButton, held, from);
  QTest::mouseEvent(QTest::MouseMove, &v, Qt::NoButton, held, (from + to) / 2);
  QTest::mouseEvent(QTest::MouseMove, &v, Qt::NoButton, held, to);
  QTest::mouseRelease(&v, Qt::LeftButton, held, to);
}

std::vector<int32_t> Picked() {
  const Creador& e = *Dam();
  return std::vector<int32_t>(e.subsel, e.subsel + (e.subsel ? e.subsel_count : 0));
}

// Whether the viewport shows the particle deletion cursor.
bool ShowsDeletionCursor(ViewportWindow& v) {
  const QCursor c = v.cursor();
  return c.shape() == Qt::BitmapCursor && c.pixmap().toImage() == cv::viewport::DeletionCursor().pixmap().toImage();
}

// The mode is off and everything that showed it says so.
void ExpectModeOff(MainWindow& w) {
  QCOMPARE(particle_selection, 0);
  QCOMPARE(Dam()->subsel_mode, 0);
  QVERIFY(!DeleteButton(w)->isChecked());
  QTRY_VERIFY(!ParticleDeletionWindow::Instance() || !ParticleDeletionWindow::Instance()->isVisible());
  QVERIFY(!ShowsDeletionCursor(*w.viewports()->view(1)));
}

void SelectDam(MainWindow& w) {
  ViewportWindow& v1 = *w.viewports()->view(1);
  QTRY_VERIFY(v1.frames_drawn() > 0);
  QTest::mouseClick(&v1, Qt::LeftButton, {}, WherePut(v1, FluidCentre()));
  QTRY_COMPARE(selcrea, Dam());
  // The view has finished with the click (the panels it refreshed through
  // the GUI thread) once it draws again; only then may the GUI thread wait
  // for it.
  QTRY_VERIFY(v1.PaintAndWait(200));
}

void ModeOn(MainWindow& w) {
  DeleteButton(w)->click();
  QCOMPARE(particle_selection, cv::kParticleDeletion);
  QCOMPARE(Dam()->subsel_mode, 1);
  QVERIFY(DeleteButton(w)->isChecked());
  QTRY_VERIFY(ParticleDeletionWindow::Instance() && ParticleDeletionWindow::Instance()->isVisible());
  QVERIFY(ShowsDeletionCursor(*w.viewports()->view(1)));
}

}  // namespace

class DelModeTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { cv_test::UseTestSettings(config_); }

  // A band in the top view picks the dam's particles inside it, an Alt band
  // takes the left half back out, and "Delete picked" removes exactly the
  // picked ones from the fluid.
  void BandPicksAndDeletes() {
    QCOMPARE(cv_test::RunOnSceneCopy([](MainWindow& w) {
      SelectDam(w);
      ModeOn(w);
      ParticleDeletionWindow& tool = *ParticleDeletionWindow::Instance();
      QVERIFY(!tool.delete_button()->isEnabled());

      ViewportWindow& v1 = *w.viewports()->view(1);
      const QPoint c = WherePut(v1, FluidCentre());
      const QRect band(c - QPoint(15, 15), c + QPoint(15, 15));
      Band(v1, band.topLeft(), band.bottomRight());
      QTRY_VERIFY(!Picked().empty());
      QTRY_COMPARE(tool.picked()->text(), QString("%1 particles picked").arg(Picked().size()));
      QVERIFY(tool.delete_button()->isEnabled());
      // Every picked particle is drawn in the band (give or take its point).
      const auto seen_at = [&](int32_t id) {
        const Particula* p = Dam()->fluid->FindParticle_Brute(id);
        return p ? WherePut(v1, p->position) : QPoint(-1000, -1000);
      };
      for (int32_t id : Picked()) QVERIFY(band.adjusted(-4, -4, 4, 4).contains(seen_at(id)));
      QVERIFY(static_cast<int>(Picked().size()) < Dam()->fluid->count);

      // Alt: the particles of the left half leave the pick.
      const std::size_t whole = Picked().size();
      Band(v1, band.topLeft() - QPoint(10, 10), QPoint(c.x(), band.bottom() + 10), Qt::AltModifier);
      QTRY_VERIFY(Picked().size() < whole);
      QVERIFY(!Picked().empty());
      for (int32_t id : Picked()) QVERIFY(seen_at(id).x() >= c.x() - 4);
      QTRY_COMPARE(tool.picked()->text(), QString("%1 particles picked").arg(Picked().size()));
      cv_test::SaveRootWindow("particle_deletion");
      cv_test::SaveScreenshot(tool, "particle_deletion_tool");
      if (!qEnvironmentVariableIsEmpty("CV_SCREENSHOT_DIR"))
        v1.cursor().pixmap().save(qEnvironmentVariable("CV_SCREENSHOT_DIR") + "/particle_deletion_cursor.png");

      const std::vector<int32_t> picked = Picked();
      const int before = Dam()->fluid->count;
      tool.delete_button()->click();
      QCOMPARE(Dam()->fluid->count, before - static_cast<int>(picked.size()));
      int left = 0;
      for (Particula* p = Dam()->fluid->First(); p; p = p->next) ++left;
      QCOMPARE(left, Dam()->fluid->count);
      for (int32_t id : picked) QVERIFY(!Dam()->fluid->FindParticle_Brute(id));
      QVERIFY(Picked().empty());
      QCOMPARE(tool.picked()->text(), QString("0 particles picked"));
      QVERIFY(!tool.delete_button()->isEnabled());
      QCOMPARE(particle_selection, cv::kParticleDeletion);  // still picking

      // A second press of the panel button ends the mode.
      DeleteButton(w)->click();
      ExpectModeOff(w);
    }), 0);
  }

  // What else ends the mode: the Select mode command, a run start (the
  // button released while the run goes on), a reset, closing the tool.
  void WhatEndsTheMode() {
    QCOMPARE(cv_test::RunOnSceneCopy([](MainWindow& w) {
      SelectDam(w);
      const struct {
        const char* name;
        std::function<void()> end;
      } kEnders[] = {
          {"select mode", [&] { w.RunCommand(cv::kCmdSelectMode); }},
          {"run start",
           [&] {
             w.sim_control()->button(kStartStopButton)->click();
             QVERIFY(sim_running);
           }},
          {"reset",
           [&] {
             if (confirm_reset == 1) cv_test::AnswerNextMessageBox(QMessageBox::Yes);
             w.sim_control()->button(kResetButton)->click();
           }},
          {"closing the tool", [] { ParticleDeletionWindow::Instance()->close(); }},
      };
      for (const auto& ender : kEnders) {
        qInfo("%s", ender.name);
        ModeOn(w);
        ender.end();
        ExpectModeOff(w);
        if (sim_running) w.sim_control()->button(kStartStopButton)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!sim_active, 120000);
        QTRY_VERIFY(DeleteButton(w)->isEnabled());  // the panel is back after a run
        if (QTest::currentTestFailed()) return;
      }
    }), 0);
  }

  // Without an emitter the button says so and stays up.
  void NeedsAnEmitter() {
    QCOMPARE(cv_test::RunOnSceneCopy([](MainWindow& w) {
      ClearSelection();
      selcrea = nullptr;
      DeleteButton(w)->click();
      QVERIFY(!DeleteButton(w)->isChecked());
      QCOMPARE(particle_selection, 0);
      QTRY_VERIFY(w.log_window()->buffer().text().find("Select an emitter") != std::string::npos);
      QVERIFY(!ParticleDeletionWindow::Instance() || !ParticleDeletionWindow::Instance()->isVisible());
    }), 0);
  }

 private:
  QTemporaryDir config_;
};

QTEST_MAIN(DelModeTest)
#include "delmode_test.moc"
