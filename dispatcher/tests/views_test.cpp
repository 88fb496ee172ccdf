#include "dispatcher/views.h"
#include "test_util.h"

#include <cerrno>
#include <sys/wait.h>

namespace {

using cv::DispatcherCommand;

TEST(DispatcherViews, CommandsFollowTheRunState) {
  using C = DispatcherCommand;
  const C all[] = {C::Open, C::Reset, C::Start, C::Stop, C::Resume, C::Pause, C::Workers, C::Options, C::Update};
  struct Case {
    const char* state;
    bool scene, working, paused, workers;
    // Commands missing from this list must be disabled; Options is in none of the lists, so it is
    // expected off in all five states.
    std::vector<C> enabled;
  } cases[] = {
      {"no scene, no workers", false, false, false, false, {C::Workers, C::Update}},
      {"no scene", false, false, false, true, {C::Open, C::Workers, C::Update}},
      {"ready", true, false, false, true, {C::Open, C::Reset, C::Start, C::Update}},
      {"working", true, true, false, true, {C::Stop, C::Pause, C::Update}},
      {"paused", true, false, true, true, {C::Resume, C::Update}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    CCVMeshDispatcherDoc doc;
    doc.scene_open = c.scene;
    doc.working = c.working;
    doc.paused = c.paused;
    if (c.workers) doc.workers.emplace_back();
    for (C cmd : all) {
      const bool expected = std::find(c.enabled.begin(), c.enabled.end(), cmd) != c.enabled.end();
      EXPECT_EQ(cv::IsCommandEnabled(doc, cmd), expected) << static_cast<int>(cmd);
    }
  }
}

TEST(DispatcherViews, WorkerRowTexts) {
  Worker w;
  w.machine = "r1";
  w.first = 3;
  w.last = 7;  // values but no range
  // Matches no named state, so the row must fall back to "Unknown".
  w.state = 9;
  cv::WorkerRow row = cv::WorkerRowTexts(w);
  EXPECT_EQ(row, (cv::WorkerRow{"r1", "No", "Unknown", "**/**", "**--**", "", Worker::kDefaultProgramPath,
                                std::to_string(w.task_id)}));
  w.has_range = true;
  w.scene_path = "/p/s.cvn";
  w.done = 2;
  w.active = true;
  w.state = Paused;
  row = cv::WorkerRowTexts(w);
  EXPECT_EQ(row[1], "Yes");
  EXPECT_EQ(row[2], "Paused");
  // The total counts both ends of the range: 7 - 3 + 1 = 5.
  EXPECT_EQ(row[3], "2/5");
  EXPECT_EQ(row[4], "3--7");
}

TEST(DispatcherViews, WorkersDialogActsOnTheFirstOfTwins) {
  CCVMeshDispatcherDoc doc;
  cv::AddWorker(doc, "twin", true);
  cv::AddWorker(doc, "solo", false);
  // Twins share a name, so the task id is kept to tell which one survives the deletion.
  const int second_twin = cv::AddWorker(doc, "twin", true).task_id;
  EXPECT_EQ(cv::WorkersDialogRows(doc),
            (std::vector<std::array<std::string, 2>>{{"twin", "Yes"}, {"solo", "No"}, {"twin", "Yes"}}));
  EXPECT_TRUE(cv::ToggleWorkerActive(doc, "twin"));
  EXPECT_FALSE(doc.workers.front().active);
  EXPECT_TRUE(doc.workers.back().active);
  EXPECT_FALSE(cv::ToggleWorkerActive(doc, "Twin"));  // case matters
  EXPECT_TRUE(cv::DeleteWorker(doc, "twin"));
  ASSERT_EQ(doc.workers.size(), 2u);
  EXPECT_EQ(doc.workers.back().task_id, second_twin);
  EXPECT_FALSE(cv::DeleteWorker(doc, "none"));
}

TEST(DispatcherViews, ADeletedWorkersClientIsStillReaped) {
  dt::FakeSsh ssh(false);
  CCVMeshDispatcherDoc doc;
  Worker& w = cv::AddWorker(doc, "render1", true);
  ASSERT_EQ(w.Launch(), 0);
  // Taken before the deletion, after which `w` must no longer be used.
  const pid_t client = w.process().pid();
  ASSERT_TRUE(cv::DeleteWorker(doc, "render1"));
  ssh.WaitForCalls(1);
  // Looks without reaping: the child is gone once nobody can wait for it.
  auto reaped = [client] {
    siginfo_t info{};
    // waitid returns 0 both while the child runs and while it is an unreaped zombie; only -1 with
    // ECHILD shows that it was reaped.
    return ::waitid(P_PID, client, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
  };
  // Reaping is retried because the client may still be running; 1000 rounds of 5 ms give it about
  // five seconds.
  for (int i = 0; i < 1000 && !reaped(); ++i) {
    cv::ReapAbandonedChildren();
    usleep(5000);
  }
  EXPECT_TRUE(reaped());
}

TEST(DispatcherViews, EditWorkerFromTheList) {
  CCVMeshDispatcherDoc doc;
  Worker& w = cv::AddWorker(doc, "r1", false);
  const std::string tid = std::to_string(w.task_id);
  auto edit = [](CCVMeshDispatcherDoc::WorkerProperties& p) {
    EXPECT_EQ(p.machine, "r1");
    p.program_path = "/usr/bin/corvane";
    p.first = 2;
    p.last = 4;
    p.active = true;
    return true;
  };
  doc.working = true;
  EXPECT_FALSE(cv::EditWorkerFromRow(doc, tid, edit));
  doc.working = false;
  EXPECT_FALSE(cv::EditWorkerFromRow(doc, "", edit));
  // The callback accepts 5..4, yet the edit is refused and the worker's own first frame stays 0.
  EXPECT_FALSE(cv::EditWorkerFromRow(doc, tid, [](auto& p) { p.first = 5; p.last = 4; return true; }));
  EXPECT_EQ(w.first, 0);
  EXPECT_TRUE(cv::EditWorkerFromRow(doc, tid, edit));
  EXPECT_EQ(w.program_path, "/usr/bin/corvane");
  EXPECT_EQ(w.first, 2);
  EXPECT_EQ(w.last, 4);
  EXPECT_TRUE(w.active);
  EXPECT_FALSE(w.has_range);  // untouched by the dialog
}

TEST(DispatcherViews, RangeCheckAndTitle) {
  EXPECT_TRUE(cv::IsValidRange(0, 0));
  EXPECT_TRUE(cv::IsValidRange(3, 9));
  EXPECT_FALSE(cv::IsValidRange(9, 3));
  // As unsigned, -1 becomes 4294967295, which is above 3.
  EXPECT_FALSE(cv::IsValidRange(-1, 3));  // taken unsigned
  EXPECT_STREQ(cv::kInvalidRangeText, "Range is not valid.");
  CCVMeshDispatcherDoc doc;
  EXPECT_EQ(cv::WindowTitle(doc), "CVMeshDispatch - CVMeshDispatcher");
}

}  // namespace
