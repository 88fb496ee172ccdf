#include "dispatcher/views.h"
#include "test_util.h"

namespace {

using dt::FakeSsh;
using dt::ScriptedUi;
using dt::TempDir;
using dt::Touch;

// A split scene with three workers: render1 0..4, inactive idle, render2 5..9.
class DispatcherRun : public testing::Test {
 protected:
  DispatcherRun() : ssh(true), doc(&ui) {
    doc.launch_gap_ms = 0;
    for (const char* name : {"render1", "idle", "render2"}) {
      Worker& w = doc.workers.emplace_back();
      w.machine = name;
      w.active = std::string(name) != "idle";
    }
    scene = dir.path() + "/scene.cvn";
    for (int f = 0; f < 10; ++f) Touch(Name("particles", "fluid", f));
    doc.OpenScene(scene);
  }
  ~DispatcherRun() override {
    if (doc.working) doc.OnProcessStop();
    for (Worker& w : doc.workers) w.process().Terminate();
  }
  std::string Name(const char* sub, const char* stem, int frame) const {
    char n[32];
    std::snprintf(n, sizeof n, "%s%05d.bin", stem, frame);
    return dir.path() + "/" + sub + "/" + n;
  }
  // A mesh file written `later` seconds after the run started.
  void Mesh(int frame, int later = 5, const char* stem = "mesh") {
    Touch(Name("meshes", stem, frame), doc.start_time + later);
  }
  Worker& W(int i) { return *std::next(doc.workers.begin(), i); }

  FakeSsh ssh;
  TempDir dir;
  ScriptedUi ui;
  CCVMeshDispatcherDoc doc;
  std::string scene;
};

TEST_F(DispatcherRun, StartLaunchesActiveWorkersWithARange) {
  ASSERT_TRUE(doc.scene_open);
  doc.OnProcessStart();
  EXPECT_TRUE(doc.working);
  EXPECT_FALSE(doc.paused);
  EXPECT_EQ(ui.timer, std::vector<bool>{true});
  EXPECT_EQ(W(0).state, Working);
  EXPECT_EQ(W(1).state, Waiting);
  EXPECT_EQ(W(2).state, Working);
  auto calls = ssh.WaitForCalls(2);
  ASSERT_EQ(calls.size(), 2u);
  // The clients start one after the other but record themselves in any order.
  std::sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) { return a[4] < b[4]; });
  EXPECT_EQ(calls[0][4], "render1");
  EXPECT_EQ(calls[0][5], "'/opt/Brevant/Corvane 2/corvane' -auto -tid " + std::to_string(W(0).task_id) +
                             " -mesh -play 0 4 " + scene);
  EXPECT_EQ(calls[1][5].substr(calls[1][5].find("-play")), "-play 5 9 " + scene);
}

TEST_F(DispatcherRun, ProgressCountsLaterMeshFilesOfTheFirstStemWrittenSince) {
  doc.OnProcessStart();
  Mesh(0);
  Mesh(1);
  Mesh(2, -1);            // written before the run started: not counted
  Touch(Name("meshes", "mesh", 3));  // written at once, in the start's second
  Mesh(6);
  Mesh(7, 5, "other");    // another mesh's files
  Mesh(1, -60, "aaold");  // an older mesh's file, listed first: not the reference
  Touch(Name("meshes", "mesh", 8) + ".obj", doc.start_time + 5);  // other formats
  Touch(Name("meshes", "mesh", 4) + ".part", doc.start_time + 5);  // still being written
  doc.ScanProgress();
  EXPECT_EQ(W(0).done, 3);
  EXPECT_EQ(W(2).done, 1);
  const cv::WorkerRow row = cv::WorkerRowTexts(W(0));
  EXPECT_EQ(row[3], "3/5");
  EXPECT_EQ(row[4], "0--4");
}

// Mesh files of frames from 100000 on are counted for their frames, also
// in a folder without the files before them (where "mesh199998.bin" could
// be "mesh1" at 99998): once read as a frame being meshed, the stem reads
// every name one way, across 200000 as well; a prefix ending in digits
// ("mesh1" at frame 2) keeps its frames.
TEST_F(DispatcherRun, ProgressCountsFramesFrom100000OnAndPrefixesEndingInDigits) {
  doc.OnProcessStart();
  W(0).first = 199998;
  W(0).last = 199999;
  W(2).first = 200000;
  W(2).last = 200003;
  for (int f : {199998, 199999, 200000, 200001}) Mesh(f);
  doc.ScanProgress();
  EXPECT_EQ(W(0).done, 2);
  EXPECT_EQ(W(2).done, 2);
  std::filesystem::remove_all(dir.path() + "/meshes");
  W(0).first = 0;
  W(0).last = 4;
  W(2).first = 5;
  W(2).last = 9;
  for (int f : {2, 3, 6}) Mesh(f, 5, "mesh1");
  doc.ScanProgress();
  EXPECT_EQ(W(0).done, 2);
  EXPECT_EQ(W(2).done, 1);
}

// A worker is done once its run has ended having meshed its frames, not
// when files are counted in its range: those may be another worker's,
// numbered past their frames by the mesh's frame offset.
TEST_F(DispatcherRun, RunEndsWhenEveryRemoteRunHasEnded) {
  const std::string release = dir.path() + "/release";
  setenv("CV_FAKE_SSH_RELEASE", release.c_str(), 1);
  doc.OnProcessStart();
  ssh.WaitForCalls(2);
  for (int f = 0; f < 10; ++f) Mesh(f);  // every range counted, both runs going
  dt::WriteMarker(dir.path(), 31, W(0).task_id);
  doc.OnTick();
  EXPECT_TRUE(doc.working);
  EXPECT_EQ(W(0).state, Working);
  EXPECT_EQ(W(2).state, Working);
  EXPECT_EQ(W(0).done, 5);
  // render1's run ends: it is done, render2's goes on.
  Touch(release + ".render1");
  for (int i = 0; i < 200 && W(0).state == Working; ++i) {
    usleep(20000);
    doc.OnTick();
  }
  EXPECT_EQ(W(0).state, Waiting);
  EXPECT_EQ(W(0).FindMarker(), -1);
  EXPECT_EQ(W(2).state, Working);
  EXPECT_TRUE(doc.working);
  Touch(release + ".render2");
  for (int i = 0; i < 200 && doc.working; ++i) {
    usleep(20000);
    doc.OnTick();
  }
  EXPECT_FALSE(doc.working);
  EXPECT_EQ(W(2).state, Waiting);
  EXPECT_EQ(ui.timer, (std::vector<bool>{true, false}));
  EXPECT_EQ(ssh.Calls().size(), 2u);  // nothing was killed
  EXPECT_TRUE(cv::IsCommandEnabled(doc, cv::DispatcherCommand::Start));
  EXPECT_FALSE(doc.AnyWorkerFailed());
  unsetenv("CV_FAKE_SSH_RELEASE");
}

// Start after a run that finished, and after a Stop that found one worker
// done, meshes every range anew from its first frame: no worker is sent a
// range it has already passed (which the main program refuses).
TEST_F(DispatcherRun, StartAgainMeshesEveryRangeFromItsFirstFrame) {
  const std::string release = dir.path() + "/release";
  setenv("CV_FAKE_SSH_RELEASE", release.c_str(), 1);
  auto plays = [&](std::size_t from) {
    auto calls = ssh.WaitForCalls(from + 2);
    std::vector<std::string> out;
    for (std::size_t i = from; i < calls.size(); ++i)
      if (calls[i][5].find(" kill ") == std::string::npos)
        out.push_back(calls[i][4] + calls[i][5].substr(calls[i][5].find(" -play"), 10));
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> whole = {"render1 -play 0 4", "render2 -play 5 9"};
  doc.OnProcessStart();
  EXPECT_EQ(plays(0), whole);
  // render1's run ends having meshed its range; render2's is stopped. The
  // files are stamped later than the next Start, as by a file server whose
  // clock runs ahead.
  for (int f = 0; f < 7; ++f) Mesh(f, 60);
  Touch(release + ".render1");
  for (int i = 0; i < 200 && W(0).state == Working; ++i) {
    usleep(20000);
    doc.OnTick();
  }
  ASSERT_EQ(W(0).state, Waiting);
  doc.OnProcessStop();
  const std::size_t after_stop = ssh.Calls().size();
  doc.OnProcessStart();
  EXPECT_EQ(plays(after_stop), whole);
  EXPECT_EQ(W(0).done, 0);

  // Both runs end whole; Start once more starts both from their first frame.
  Touch(release + ".render2");
  for (int i = 0; i < 200 && doc.working; ++i) {
    usleep(20000);
    doc.OnTick();
  }
  ASSERT_FALSE(doc.working);
  EXPECT_FALSE(doc.AnyWorkerFailed());
  const std::size_t after_end = ssh.Calls().size();
  doc.OnProcessStart();
  EXPECT_EQ(plays(after_end), whole);
  unsetenv("CV_FAKE_SSH_RELEASE");
}

TEST_F(DispatcherRun, PauseKillsAndResumeGoesOnWhereTheCountStands) {
  doc.OnProcessStart();
  ssh.WaitForCalls(2);
  const int tid2 = W(2).task_id;
  dt::WriteMarker(dir.path(), 1001, W(0).task_id);
  dt::WriteMarker(dir.path(), 1002, tid2);
  for (int f = 0; f < 5; ++f) Mesh(f);  // render1 complete before the pause
  Mesh(5);
  Mesh(6);
  doc.OnProcessPause();
  EXPECT_TRUE(doc.paused);
  EXPECT_FALSE(doc.working);
  EXPECT_EQ(W(0).state, Paused);
  EXPECT_EQ(W(2).state, Paused);
  EXPECT_EQ(W(0).FindMarker(), -1);
  EXPECT_EQ(W(2).FindMarker(), -1);
  auto calls = ssh.Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[2][5], W(0).KillArgs(1001)[5]);
  EXPECT_EQ(calls[3][5], W(2).KillArgs(1002)[5]);
  EXPECT_EQ(W(2).done, 2);

  doc.OnProcessResume();
  EXPECT_TRUE(doc.working);
  EXPECT_FALSE(doc.paused);
  calls = ssh.WaitForCalls(5);
  ASSERT_EQ(calls.size(), 5u);  // render1 was finished: not relaunched
  EXPECT_EQ(calls[4][4], "render2");
  EXPECT_EQ(calls[4][5].substr(calls[4][5].find("-tid")),
            "-tid " + std::to_string(tid2) + " -mesh -play 7 9 " + scene);
  EXPECT_EQ(W(0).state, Paused);
  EXPECT_EQ(W(2).state, Working);
  dt::WriteMarker(dir.path(), 1003, tid2);
  doc.OnProcessStop();
  EXPECT_EQ(ssh.WaitForCalls(6).back()[5], W(2).KillArgs(1003)[5]);
  EXPECT_EQ(W(2).state, Waiting);
  EXPECT_FALSE(doc.working);
}

TEST_F(DispatcherRun, LaunchFailureStopsStartAtThatWorker) {
  W(2).machine = "bad host";
  doc.OnProcessStart();
  EXPECT_EQ(ui.messages, std::vector<std::string>{"Can't create remote process."});
  EXPECT_FALSE(doc.working);
  EXPECT_TRUE(ui.timer.empty());
  EXPECT_EQ(W(0).state, Working);
  EXPECT_EQ(W(2).state, Waiting);
  EXPECT_FALSE(cv::IsCommandEnabled(doc, cv::DispatcherCommand::Stop));
  W(0).Kill();
}

TEST_F(DispatcherRun, NoActiveWorkerWithRangeEndsAtTheFirstTick) {
  for (Worker& w : doc.workers) w.active = false;
  doc.OnProcessStart();
  EXPECT_TRUE(doc.working);
  doc.OnTick();
  EXPECT_FALSE(doc.working);
  doc.OnProcessStart();
  doc.workers.clear();  // an empty list ends the run too
  doc.OnTick();
  EXPECT_FALSE(doc.working);
  EXPECT_TRUE(ssh.Calls().empty());
}

TEST_F(DispatcherRun, ResetReturnsToNoScene) {
  W(0).program_path = "/edited";
  dt::WriteMarker(dir.path(), 12, W(0).task_id);
  doc.OnFileReset();
  EXPECT_FALSE(doc.scene_open);
  EXPECT_EQ(doc.title, "Untiled");
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/12_" + std::to_string(W(0).task_id) + ".run"));
  // The program path a worker was given is where its program is installed:
  // it stays.
  EXPECT_EQ(W(0).program_path, "/edited");
  for (const Worker& w : doc.workers) {
    EXPECT_FALSE(w.has_range);
    EXPECT_TRUE(w.scene_path.empty());
    EXPECT_EQ(cv::WorkerRowTexts(w)[3], "**/**");
  }
  EXPECT_TRUE(cv::IsCommandEnabled(doc, cv::DispatcherCommand::Workers));
}

}  // namespace
