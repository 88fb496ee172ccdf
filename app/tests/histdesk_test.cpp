// A scene saved after an artist's session (runs, rewinds, resets, edits,
// nodes added and deleted, undo and redo, another scene run between), opened
// in a fresh desktop program: Start runs it to its last frame, and the files
// the window writes are those of the session's next run and of a fresh
// "corvane -auto" of the file, byte for byte. The sessions are the seeded
// generated histories of the saved-scene property test, each built and run
// (session and batch) by that test in a process of its own.

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "fluid/run_control.h"
#include "fluid/sim_thread.h"
#include "program_driver.h"
#include "seed_projects.h"
#include "scene/simulation_options.h"
#include "scene/timeline.h"
#include "shell/control_bar.h"
#include "sim_control.h"

using cv::desktop::MainWindow;
using namespace cv_test;
namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file the two runs wrote that is not the same, and where it parts.
std::string Differences(const FolderFiles& desktop, const FolderFiles& batch) {
  std::string faults;
  size_t d = 0, b = 0;
  while (d < desktop.size() || b < batch.size()) {
    if (b == batch.size() || (d < desktop.size() && desktop[d].first < batch[b].first)) {
      faults += "\n  " + desktop[d++].first + ": written by the desktop only";
    } else if (d == desktop.size() || batch[b].first < desktop[d].first) {
      faults += "\n  " + batch[b++].first + ": not written by the desktop";
    } else {
      const std::string& x = desktop[d].second;
      const std::string& y = batch[b].second;
      if (x != y) {
        size_t at = 0;
        while (at < x.size() && at < y.size() && x[at] == y[at]) ++at;
        faults += "\n  " + batch[b].first + ": differs from byte " + std::to_string(at) + " (sizes " +
                  std::to_string(x.size()) + " desktop, " + std::to_string(y.size()) + " batch)";
      }
      ++d;
      ++b;
    }
  }
  return faults;
}

}  // namespace

class HistDeskTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { UseTestSettings(config_); }

  // Two seeds of the generated histories, both in CI's list of the property
  // test: 7 runs to frame 3, looks at a frame, is saved, has another scene
  // run between and goes back with |< from the last frame (the artist's
  // road: run, rewind, save, submit); 4 adds daemons, is stopped some
  // milliseconds into a run and saved where it stopped, reopened, and gets
  // one more daemon. Each saved scene is opened in a program of its own
  // from the command line, as a double click opens it.
  void SavedSceneAfterAHistoryRunsInTheWindowAsOnTheFarm() {
    QTemporaryDir base;
    const fs::path root(base.path().toStdString());
    const char* seeds[] = {"7", "4"};
    // Both sessions built, run and run again by a batch process side by side.
    QString failed;
    const std::vector<fs::path> desks = cv_test::SeedProjects(root, "history", "Seeds/SceneHistoryTest.*",
                                                              {seeds[0], seeds[1]}, &failed);
    QVERIFY2(!desks.empty(), qPrintable(failed));
    for (size_t k = 0; k < desks.size(); ++k) {
      const fs::path out = root / (std::string("history") + seeds[k]);
      const std::string made = Slurp(out / "made.txt");
      // A project as the farm gets it: the scene and its objects' files.
      const fs::path& desk = desks[k];
      int opened_at = -1;
      QVERIFY(RunProgram({(desk / "scene.cvn").string()},
                          [&](MainWindow& w) {
                            QVERIFY(QTest::qWaitForWindowExposed(&w, kWaitMs));
                            opened_at = frame;
                            QVERIFY(frame < maxframes);
                            // A scene saved after a run names the frames that run
                            // wrote: the window asks before writing over them, and
                            // the artist goes on.
                            QString asked;
                            if (frame < ShownLastOutputFrame()) AnswerNextMessageBox(QMessageBox::Yes, &asked);
                            w.sim_control()->button(kStartStopButton)->click();
                            QVERIFY2(asked.isEmpty() || asked.startsWith("The information from frame"),
                                     qPrintable(asked));
                            QTRY_VERIFY_WITH_TIMEOUT(!sim_active, 120000);
                            QCOMPARE(frame, maxframes);
                          }) != -1);
      QVERIFY2(opened_at >= 0, made.c_str());
      std::string faults;
      for (const char* sub : {"particles", "objects", "meshes", "images"}) {
        FolderFiles desktop = FilesIn(desk / sub);
        // The objects' own files were copied in, not written.
        if (std::string(sub) == "objects")
          std::erase_if(desktop, [](const auto& f) { return fs::path(f.first).extension() == ".obj"; });
        FolderFiles batch = FilesIn(out / "batch" / sub);
        if (std::string(sub) == "objects")
          std::erase_if(batch, [](const auto& f) { return fs::path(f.first).extension() == ".obj"; });
        faults += Differences(desktop, batch);
      }
      QVERIFY(!FilesIn(desk / "particles").empty());
      QVERIFY2(faults.empty(), ("saved at frame " + std::to_string(opened_at) + ", " + made +
                                "the desktop's run and the batch run part:" + faults)
                                   .c_str());
    }
  }

 private:
  QTemporaryDir config_;
};

QTEST_MAIN(HistDeskTest)
#include "histdesk_test.moc"
