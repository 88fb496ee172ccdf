// The settings page, Export Central's pages, the scene-data import and
// update from the menu, the help mode and the shipped help texts, driven
// through the real program on a virtual display.

#include "fluid/fluido.h"
#include "meshing/malla.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QToolTip>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <sys/stat.h>
#include <utime.h>

#include <cmath>
#include <string>
#include <vector>

#include "program_driver.h"
#include "avi_options_dialog.h"
#include "control_bar.h"
#include "export_central_dialog.h"
#include "fluid/run_control.h"
#include "fluid/sim_settings.h"
#include "fluid/sim_thread.h"
#include "log_window.h"
#include "node_panel.h"
#include "objects/body.h"
#include "objects/scene_data.h"
#include "options_page.h"
#include "scene/creador.h"
#include "scene/nodo.h"
#include "scene/simulation_options.h"
#include "scene/workspace.h"
#include "sd_import_dialog.h"
#include "shell/main_commands.h"
#include "shell/preferences.h"
#include "shell/strings.h"
#include "sim_control.h"

using cv::desktop::MainWindow;
using cv::desktop::OptionsPage;
using namespace cv_test;

namespace {

// Types `text` into a field and ends the edit with Return.
void Type(QWidget* item, const QString& text) {
  auto* field = qobject_cast<QLineEdit*>(item);
  QVERIFY(field);
  field->setFocus();
  field->selectAll();
  QTest::keyClicks(field, text);
  QTest::keyClick(field, Qt::Key_Return);
}

void Choose(QWidget* item, int index) {
  auto* combo = qobject_cast<QComboBox*>(item);
  QVERIFY(combo);
  combo->setCurrentIndex(index);
  emit combo->activated(index);
}

QString Text(QWidget* item) { return qobject_cast<QLineEdit*>(item)->text(); }

bool LogHas(MainWindow& w, const char* text) {
  return w.log_window()->buffer().text().find(text) != std::string::npos;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A copy of the small example scene in a project folder of its own.
struct SceneCopy {
  QTemporaryDir project;
  QString scene;
  SceneCopy() : scene(project.path() + "/dam.cvn") { QFile::copy(CV_EXAMPLE_SCENE, scene); }
};

// Selects exactly the rows of `kinds` in Export Central's list.
void SelectRows(cv::desktop::ExportCentralDialog& dialog, const std::vector<cv::ExportRow::Kind>& kinds) {
  const std::vector<cv::ExportRow> rows = cv::ExportRows();
  dialog.list()->clearSelection();
  std::vector<bool> taken(kinds.size(), false);
  for (int k = 0; k < static_cast<int>(rows.size()); ++k)
    for (std::size_t i = 0; i < kinds.size(); ++i)
      if (!taken[i] && rows[k].kind == kinds[i]) {
        dialog.list()->topLevelItem(k)->setSelected(true);
        taken[i] = true;
        break;
      }
}

// The first row of a kind as the list shows it now.
cv::ExportRow FirstRow(cv::ExportRow::Kind kind) {
  for (const cv::ExportRow& row : cv::ExportRows())
    if (row.kind == kind) return row;
  return {kind, nullptr, false, {}, {}, {}};
}

}  // namespace

class DeskTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    cv_test::UseTestSettings(config_);
  }

  // The settings page: values typed into its items reach the run's settings
  // (with their ranges and guards), the time-step block follows the mode,
  // and what the scene file stores comes back into the page when the scene
  // is opened again. Its two boxes follow the messages window and Alt+D.
  void SettingsPageWritesTheSceneAndReadsItBack() {
    QTemporaryDir project;
    const QString scene = project.path() + "/options.cvn";
    RunProgram({}, [&](MainWindow& w) {
      // The page is the node panel's Settings tab.
      w.node_panel()->tabs()->setCurrentIndex(cv::desktop::NodePanel::kSettingsTab);
      OptionsPage* page = w.options_page();
      QTRY_VERIFY(page->isVisible());
      QCOMPARE(Text(page->item(SO_NUM_PROCESSORS)), QString::number(ProcessorCount()));

      const float inct_min_before = inct_min;
      Type(page->item(SO_FPS), "25");
      QCOMPARE(FPS, 25);
      QVERIFY(std::fabs(frame_length - 0.04f) < 1e-7f && std::fabs(inct_max - 0.04f) < 1e-7f);
      QCOMPARE(inct_min, inct_min_before);
      Type(page->item(SO_FRAME_END), "120");
      QCOMPARE(maxframes, 120);

      // Fixed steps: the substep count replaces the adaptive range.
      QVERIFY(page->item(SO_MIN_SUBSTEPS)->isVisible() && !page->item(SO_SUBSTEPS)->isVisible());
      Choose(page->item(SO_TIME_STEP), 1);
      QVERIFY(sim_options.timestep_fixed);
      QVERIFY(!page->item(SO_MIN_SUBSTEPS)->isVisible() && page->item(SO_SUBSTEPS)->isVisible());
      Type(page->item(SO_SUBSTEPS), "8");
      QCOMPARE(inct_min, frame_length / 8);
      QCOMPARE(inct_max, inct_min);

      // Ranges and guards: the cache is at least 10 MB, "Every #" 0 is
      // ignored, a number that is none keeps the value, and the automatic
      // backup needs a scene name.
      Type(page->item(SO_FILE_CACHE), "5");
      QCOMPARE(sim_options.file_cache_mb, 10);
      Type(page->item(SO_BACKUP_EVERY), "0");
      QCOMPARE(sim_options.backup_every, 10);
      Type(page->item(SO_BACKUP_EVERY), "4");
      QCOMPARE(sim_options.backup_every, 4);
      QTRY_COMPARE(page->backup_timer()->interval(), 4 * 60000);
      Type(page->item(SO_FRAME_END), "many");
      QCOMPARE(Text(page->item(SO_FRAME_END)), QString("120"));
      qobject_cast<QCheckBox*>(page->item(SO_AUTO_BACKUP))->click();
      QVERIFY(!sim_options.backup_on);
      QVERIFY(!qobject_cast<QCheckBox*>(page->item(SO_AUTO_BACKUP))->isChecked());
      QTRY_VERIFY(LogHas(w, "A project name must exist"));
      Choose(page->item(SO_DISPLAY_INFO), 2);
      QCOMPARE(display_info, 2);
      SaveScreenshot(*w.node_panel(), "settings_page");
      SaveScreenshot(w, "main_window_settings");

      // Saved with the scene, then defaults, then the scene again.
      QVERIFY(SaveWorkspace(scene.toUtf8().constData()));
      SimOptionsCallback(SO_DEFAULT, nullptr, nullptr);
      QTRY_COMPARE(Text(page->item(SO_FPS)), QString("30"));
      QVERIFY(cv::OpenScenePath(scene.toUtf8().constData(), false));
      QTRY_COMPARE(Text(page->item(SO_FPS)), QString("25"));
      QCOMPARE(Text(page->item(SO_FRAME_END)), QString("120"));
      QCOMPARE(Text(page->item(SO_SUBSTEPS)), QString("8"));
      QCOMPARE(Text(page->item(SO_BACKUP_EVERY)), QString("4"));
      QCOMPARE(Text(page->item(SO_FILE_CACHE)), QString("10"));
      QCOMPARE(qobject_cast<QComboBox*>(page->item(SO_TIME_STEP))->currentText(), QString("Fixed"));
      QCOMPARE(qobject_cast<QComboBox*>(page->item(SO_DISPLAY_INFO))->currentText(), QString("Selected"));
      // With a scene name the automatic backup may go on.
      qobject_cast<QCheckBox*>(page->item(SO_AUTO_BACKUP))->click();
      QVERIFY(sim_options.backup_on);
      // The page's timer writes the backups.
      QCOMPARE(page->backup_timer()->interval(), 4 * 60000);
      page->SetBackupTimer(1);
      const QString first = project.path() + "/options_backup_0.cvn";
      QTRY_VERIFY(QFile::exists(first));
      QTRY_VERIFY(LogHas(w, "Backup "));
      page->SetBackupTimer(0);
      sim_options.backup_on = false;

      // "Show message window" shows the log; closing the log unchecks it.
      page->message_window_box()->click();
      QVERIFY(w.log_window()->isVisible());
      w.log_window()->close();
      QVERIFY(!page->message_window_box()->isChecked());
      Command(w, 5393)->trigger();
      QVERIFY(page->message_window_box()->isChecked());
      w.log_window()->hide();
      // Alt+D and the box agree.
      Command(w, cv::kCmdToggleGraphics)->trigger();
      QVERIFY(!flag_graphics && !page->graphics_box()->isChecked());
      page->graphics_box()->click();
      QVERIFY(flag_graphics);
      SetSimDefaults();
      sim_options = SimulationOptions();
    });
  }

  // Export Central's pages: the selection's kind picks the page, whose boxes
  // switch the selected nodes' files; the emitter page names where files
  // go, the mesh page shows its Lightwave group only with a Lightwave
  // output, the texture page sets the format of the texture row.
  // Opening a scene puts what it was saved with in effect: the backup period
  // runs at once in minutes mode and not at all in frames mode, and the
  // control bar shows the time and the part of the frame it was saved at.
  void OpenedSceneIsInEffect() {
    QTemporaryDir project;
    RunOnScene([&](MainWindow& w) {
      OptionsPage* page = w.options_page();
      const std::string minutes = (project.path() + "/minutes.cvn").toStdString();
      const std::string frames = (project.path() + "/frames.cvn").toStdString();
      sim_options.backup_mode = 1;
      sim_options.backup_every = 1;
      frame = 6;
      tframe = 0.5f * frame_length;
      tuniversal = 6 * frame_length + tframe;
      QVERIFY(SaveWorkspace(minutes.c_str()));
      sim_options.backup_mode = 2;
      sim_options.backup_every = 3;
      QVERIFY(SaveWorkspace(frames.c_str()));
      page->SetBackupTimer(600000);

      QVERIFY(cv::OpenScenePath(minutes.c_str(), false));
      QTRY_COMPARE(page->backup_timer()->interval(), 60000);
      QVERIFY(page->backup_timer()->isActive());
      auto* time = w.control_bar()->findChild<QLabel*>("sim_time");
      QVERIFY(time);
      QTRY_VERIFY2(time->text().startsWith("Time: 0.22s"), qPrintable(time->text()));
      auto* progress = w.findChild<QProgressBar*>("run_progress");
      QVERIFY(progress);
      QTRY_COMPARE(progress->value(), 50);

      QVERIFY(cv::OpenScenePath(frames.c_str(), false));
      QTRY_VERIFY(!page->backup_timer()->isActive());
      sim_options.backup_mode = 1;
      sim_options.backup_every = 10;
    });
  }

  void ExportCentralPagesEditTheSelectedRows() {
    SceneCopy copy;
    RunProgram({copy.scene.toStdString()}, [&](MainWindow& w) {
      using cv::ExportPage;
      using cv::ExportRow;
      sim_options.save_image_seq = false;
      cv::desktop::ExportCentralDialog dialog(&w);
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog));
      dialog.findChild<QPushButton*>("export_none")->click();
      QCOMPARE(dialog.page(), ExportPage::kNone);

      SelectRows(dialog, {ExportRow::kEmitter});
      QCOMPARE(dialog.page(), ExportPage::kEmitter);
      QCOMPARE(dialog.pages()->currentIndex(), 1);
      Nodo* emitter = FirstRow(ExportRow::kEmitter).node;
      Fluido* fluid = static_cast<Creador*>(emitter)->fluid;
      fluid->file_prefix[0] = '\0';
      dialog.Refresh();
      QCOMPARE(dialog.pages()->toolTip(), QString("DEFAULT: %1/particles/%2").arg(scene_dir, emitter->name));
      dialog.fluid_box(cv::FluidOutput::kAscii)->click();
      QVERIFY(fluid->out_ascii && !fluid->out_binary);
      const ExportRow row = FirstRow(ExportRow::kEmitter);
      QVERIFY(row.checked);
      QCOMPARE(row.format, std::string("A"));
      QVERIFY(any_file_output);

      SelectRows(dialog, {ExportRow::kMesh});
      QCOMPARE(dialog.page(), ExportPage::kMesh);
      Malla* mesh = static_cast<Malla*>(FirstRow(ExportRow::kMesh).node);
      QVERIFY(!dialog.lightwave_group()->isVisibleTo(&dialog));
      dialog.mesh_box(OUT_LWOB)->click();
      QCOMPARE(int(mesh->outputs[OUT_LWOB]), 1);
      QCOMPARE(FirstRow(ExportRow::kMesh).format, std::string("L"));
      QVERIFY(dialog.lightwave_group()->isVisibleTo(&dialog));
      QCOMPARE(dialog.surface_field()->text(), QString("(default)"));
      SaveScreenshot(dialog, "export_central_mesh_page");
      dialog.findChild<QPushButton*>("export_surface_clear")->click();
      QCOMPARE(QString(mesh->surface_name), QString("Meshsurf"));

      // Mixed kinds and the dynamics row show no page.
      SelectRows(dialog, {ExportRow::kEmitter, ExportRow::kMesh});
      QCOMPARE(dialog.page(), ExportPage::kNone);
      SelectRows(dialog, {ExportRow::kDynamics});
      QCOMPARE(dialog.page(), ExportPage::kNone);

      SelectRows(dialog, {ExportRow::kTexture});
      QCOMPARE(dialog.page(), ExportPage::kTexture);
      QCOMPARE(dialog.texture_list()->count(), cv::kTextureFormatCount);
      dialog.texture_list()->setCurrentRow(13);
      QCOMPARE(texture_format, 13);
      QCOMPARE(FirstRow(ExportRow::kTexture).format, std::string("TGA"));
      // Unchecking a mesh's row clears all its files and shows its page;
      // checking it again switches its binary files on.
      const std::vector<ExportRow> rows = cv::ExportRows();
      QTreeWidgetItem* mesh_item = nullptr;
      for (int k = 0; k < int(rows.size()) && !mesh_item; ++k)
        if (rows[k].kind == ExportRow::kMesh) mesh_item = dialog.list()->topLevelItem(k);
      mesh_item->setCheckState(0, Qt::Unchecked);
      QCOMPARE(dialog.page(), ExportPage::kMesh);
      QVERIFY(!mesh->WritesFiles());
      QVERIFY(!dialog.lightwave_group()->isVisibleTo(&dialog));
      dialog.list()->clearSelection();
      for (int k = 0; k < int(rows.size()); ++k)
        if (rows[k].kind == ExportRow::kMesh) dialog.list()->topLevelItem(k)->setCheckState(0, Qt::Checked);
      QCOMPARE(dialog.page(), ExportPage::kMesh);
      QVERIFY(dialog.mesh_box(OUT_BIN)->isChecked());
      SaveScreenshot(dialog, "export_central");
    });
  }

  // File > Import > Import SD Scene: a ".sd" file brings its objects, whose
  // animation follows the import dialog; any other file is refused. Update
  // SD scene reads the file again only after it changed on disk.
  void SceneDataImportAndUpdateThroughTheMenu() {
    SceneCopy copy;
    RunProgram({copy.scene.toStdString()}, [&](MainWindow& w) {
      Iterator objects(NT_OBJECT);
      QVERIFY(!objects.IsDone());
      Body* source = static_cast<Body*>(objects.current);
      const QString sd_path = copy.project.path() + "/objects/moving.sd";
      QDir().mkpath(copy.project.path() + "/objects");
      {
        SDOBJ writer;
        QVERIFY(writer.Open(sd_path.toUtf8().constData(), "wb"));
        Body* list[1] = {source};
        writer.SaveHeader(list, 1);
        writer.SaveFrameData(0, list, 1);
        writer.SaveFrameData(1, list, 1);
        writer.WriteMaxFrame(1);
        writer.Close();
      }
      std::snprintf(source->name, sizeof source->name, "%s", "original");

      QString said;
      AnswerNextFileDialog(copy.scene);
      AnswerNextMessageBox(QMessageBox::Ok, &said);
      Command(w, cv::kCmdImportSD)->trigger();
      QCOMPARE(said, QString("Unknown file format"));
      QVERIFY(!SD_Exists());

      AnswerNextFileDialog(sd_path);
      OnNextModal<cv::desktop::SdImportDialog>([](cv::desktop::SdImportDialog* dialog) {
        QVERIFY(dialog->animation()->isChecked());
        dialog->animation()->setChecked(false);
        dialog->accept();
      });
      Command(w, cv::kCmdImportSD)->trigger();
      QVERIFY(SD_Exists());
      int imported = 0;
      for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next()) {
        auto* b = static_cast<Body*>(it.current);
        QVERIFY(!b->lock_animation);
        imported += b->source == OS_SD;
      }
      QCOMPARE(imported, 1);

      // Unchanged: nothing is read; changed on disk: read again.
      Command(w, cv::kCmdUpdateSD)->trigger();
      QVERIFY(!LogHas(w, "Replace SD"));
      struct stat st {};
      QCOMPARE(stat(sd_path.toUtf8().constData(), &st), 0);
      utimbuf later{st.st_atime + 100, st.st_mtime + 100};
      QCOMPARE(utime(sd_path.toUtf8().constData(), &later), 0);
      Command(w, cv::kCmdUpdateSD)->trigger();
      QTRY_VERIFY(LogHas(w, "Replace SD"));
      QVERIFY(SD_Exists());
      Command(w, cv::kCmdUpdateSD)->trigger();
      QCoreApplication::processEvents();
      QCOMPARE(Count(w.log_window()->buffer().text(), "Replace SD"), 1);

      // Deleting the scene-data object closes the file.
      ClearSelection();
      for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next())
        if (static_cast<Body*>(it.current)->source == OS_SD) {
          it.current->AddToSelection(true);
          selnodo = it.current;
          break;
        }
      Command(w, cv::kCmdDelete)->trigger();
      QVERIFY(!SD_Exists());
    });
  }

  // The movie writer's compression dialog: OK hands back the chosen
  // compressor and quality, Cancel refuses the movie and changes nothing.
  void MovieCompressionDialog() {
    RunProgram({}, [](MainWindow&) {
      cv::AviCompressorOptions options;
      OnNextModal<cv::desktop::AviOptionsDialog>([](cv::desktop::AviOptionsDialog* dialog) {
        QVERIFY(!dialog->quality()->isEnabled());  // uncompressed frames have no quality
        dialog->codec()->setCurrentIndex(1);
        QVERIFY(dialog->quality()->isEnabled());
        dialog->quality()->setValue(75);
        dialog->accept();
      });
      QVERIFY(cv::desktop::AskAviOptions(&options, nullptr));
      QCOMPARE(options.codec, cv::AviCodec::kMotionJPEG);
      QCOMPARE(options.quality, 75);
      OnNextModal<cv::desktop::AviOptionsDialog>([](cv::desktop::AviOptionsDialog* dialog) {
        dialog->codec()->setCurrentIndex(0);
        dialog->reject();
      });
      QVERIFY(!cv::desktop::AskAviOptions(&options, nullptr));
      QCOMPARE(options.codec, cv::AviCodec::kMotionJPEG);
    });
  }

  // The program's own string file: the tip of the day shows a real tip,
  // controls carry their tooltips (an id above 32767 too), and the help mode
  // shows the clicked control's help instead of pressing it.
  void ShippedHelpTextsTipsAndHelpMode() {
    RunProgram({}, [](MainWindow& w) {
      QVERIFY(string_count > 50);
      prefs.tip = 0;
      cv::desktop::TipDialog tips(&w);
      tips.show();
      QVERIFY(QTest::qWaitForWindowExposed(&tips));
      QVERIFY2(tips.tip()->toPlainText().startsWith("Press A to start or stop the simulation"),
               qPrintable(tips.tip()->toPlainText()));
      SaveScreenshot(tips, "tip_of_the_day");
      tips.findChild<QPushButton*>("tip_next")->click();
      QCOMPARE(tips.tip()->toPlainText(), QString(string_entries[FindStringEntry(198)].text));
      tips.close();
      for (int id : cv::kTipIds) QVERIFY2(FindStringEntry(id) >= 0, qPrintable(QString::number(id)));

      QCOMPARE(w.sim_control()->button(kStartStopButton)->toolTip(), QString("Start simulation"));
      QCOMPARE(w.options_page()->item(SO_COMPRESS)->toolTip(), cv::desktop::TooltipFor(SO_COMPRESS));
      QVERIFY(!cv::desktop::TooltipFor(SO_COMPRESS).isEmpty());
      // A control made after start-up gets its tooltip when it is asked for.
      auto* late = new QLabel("late", w.options_page());
      late->setObjectName(QString("late_%1").arg(SO_COMPRESS));
      late->show();
      QHelpEvent ask(QEvent::ToolTip, QPoint(2, 2), late->mapToGlobal(QPoint(2, 2)));
      QApplication::sendEvent(late, &ask);
      QTRY_COMPARE(QToolTip::text(), cv::desktop::TooltipFor(SO_COMPRESS));
      QToolTip::hideText();
      delete late;

      w.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&w));
      Command(w, cv::kCmdHelpMode)->trigger();
      QToolButton* start = w.sim_control()->button(kStartStopButton);
      QTest::mouseClick(start, Qt::LeftButton);
      QTRY_VERIFY(w.context_help()->isVisible());
      QCOMPARE(w.context_help()->title()->text(), QString("Start simulation"));
      QVERIFY(!sim_running);
      SaveScreenshot(*w.context_help(), "context_help");
      // The help toolbar's button starts the mode too; a toolbar button
      // answers with its own help.
      QToolButton* help_button = w.findChild<QToolButton*>(QString("toolbar_%1").arg(cv::kCmdHelpMode));
      QVERIFY(help_button);
      help_button->click();
      QTest::mouseClick(w.findChild<QToolButton*>("toolbar_5429"), Qt::LeftButton);
      QTRY_COMPARE(w.context_help()->title()->text(), QString("Export Central"));
    });
  }

 private:
  QTemporaryDir config_;
};

QTEST_MAIN(DeskTest)
#include "desk_test.moc"
