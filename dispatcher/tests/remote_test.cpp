#include "dispatcher/remote.h"
#include "dispatcher/worker.h"
#include "platform/spawn.h"

#include <csignal>
#include "test_util.h"

namespace {

using dt::FakeSsh;
using dt::TempDir;
using Args = std::vector<std::string>;

TEST(DispatcherHostNames, OnlyPlainHostNamesAreAccepted) {
  for (const char* ok : {"render1", "node-2.farm.local", "fe80::1", "10.0.0.7", "a_b"})
    EXPECT_TRUE(cv::IsValidHostName(ok)) << ok;
  for (const char* bad : {"", "-oProxyCommand=x", "a b", "a;rm -rf /", "a$(id)", "user@host", "a`b`",
                          "h\nx", "a/b", "a'b", "a|b", "empty host"})
    EXPECT_FALSE(cv::IsValidHostName(bad)) << bad;
}

TEST(DispatcherRemoteShell, WordsAreQuotedForTheRemoteShell) {
  struct Case {
    const char* word;
    const char* quoted;
  } cases[] = {
      {"-auto", "-auto"},
      {"/opt/x/corvane", "/opt/x/corvane"},
      {"/opt/Brevant/Corvane 2/corvane", "'/opt/Brevant/Corvane 2/corvane'"},
      {"", "''"},
      {"it's", "'it'\\''s'"},
      {"$(reboot);x", "'$(reboot);x'"},
      {"a\nb", "'a\nb'"},
      {"X=/bin/sh", "'X=/bin/sh'"},
      {"~root", "'~root'"},
  };
  for (const Case& c : cases) EXPECT_EQ(cv::QuoteForRemoteShell(c.word), c.quoted);
}

// The remote command reaches the program word for word whatever the worker
// user's login shell: each word printed back through sh, bash and tcsh. A
// line without '!' or a control character is sent as it is, one with them
// as octal escapes.
TEST(DispatcherRemoteShell, EveryWordSurvivesEveryLoginShell) {
  const struct {
    std::vector<std::string> words;
    bool escaped;
  } cases[] = {
      {{"/net/my scene's.cvn", "$HOME", "`id`", "a\\b", "~root", "{a,b}", "*", "", "%", "x=1"}, false},
      {{"/proj/take!2", "night\nshot", "it's", "a\\!b", "tab\there", "$HOME"}, true},
  };
  dt::TempDir dir;
  for (const auto& c : cases) {
    std::vector<std::string> words = {"printf", "[%s]"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const std::string command = cv::RemoteShellArgs("render1", words)[5];
    SCOPED_TRACE(command);
    EXPECT_EQ(command.rfind("printf '\\", 0) == 0, c.escaped);
    std::string want;
    for (const std::string& w : c.words) want += "[" + w + "]";
    for (const char* shell : {"sh", "bash", "tcsh"}) {
      SCOPED_TRACE(shell);
      cv::SpawnOptions options;
      options.stdout_file = dir.path() + "/out";
      options.stderr_file = dir.path() + "/err";
      ASSERT_EQ(cv::RunProgram({shell, "-c", command}, options), 0) << dt::ReadText(dir.path() + "/err");
      EXPECT_EQ(dt::ReadText(dir.path() + "/out"), want);
    }
  }
}

TEST(DispatcherRemoteShell, LaunchSendsTheBatchCommandLine) {
  FakeSsh ssh(false);
  Worker w;
  w.machine = "render1";
  w.program_path = "/opt/Brevant/Corvane 2/corvane";
  w.scene_path = "/net/proj/my scene.cvn";
  w.first = 10;
  w.last = 19;
  w.done = 3;
  ASSERT_EQ(w.Launch(), 0);
  EXPECT_EQ(w.state, Working);
  ASSERT_TRUE(w.process().WaitFor(10000));
  const Args expected = {"ssh", "-o", "BatchMode=yes", "--", "render1",
                         "'/opt/Brevant/Corvane 2/corvane' -auto -tid " + std::to_string(w.task_id) +
                             " -mesh -play 13 19 '/net/proj/my scene.cvn'"};
  EXPECT_EQ(ssh.Calls(), std::vector<Args>{expected});
}

TEST(DispatcherRemoteShell, HostileHostNeverReachesTheClient) {
  FakeSsh ssh(false);
  Worker w;
  w.machine = "-oProxyCommand=touch /tmp/x";
  w.state = Paused;
  EXPECT_EQ(w.Launch(), Worker::kLaunchFailure);
  EXPECT_EQ(w.state, Paused);  // a failed launch leaves the state
  w.Kill();
  EXPECT_EQ(w.state, Waiting);
  EXPECT_TRUE(ssh.Calls().empty());
}

TEST(DispatcherRemoteShell, MissingClientIsALaunchFailure) {
  const std::string old = std::getenv("PATH");
  TempDir empty;
  setenv("PATH", empty.path().c_str(), 1);
  Worker w;
  w.machine = "render1";
  const int32_t rc = w.Launch();
  setenv("PATH", old.c_str(), 1);
  EXPECT_EQ(rc, Worker::kLaunchFailure);
  EXPECT_EQ(w.state, Waiting);
}

TEST(DispatcherMarkers, FoundByContentsAndDeleted) {
  TempDir dir;
  Worker w;
  w.scene_path = dir.path() + "/scene.cvn";
  EXPECT_EQ(w.FindMarker(), -1);
  dt::WriteMarker(dir.path(), 555, w.task_id + 1);  // another worker's
  dt::WriteMarker(dir.path(), 777, w.task_id);
  dt::Touch(dir.path() + "/9_" + std::to_string(w.task_id) + ".run");  // too short to be a marker
  EXPECT_EQ(w.FindMarker(), 777);
  w.DeleteMarker();
  EXPECT_EQ(w.FindMarker(), -1);
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/555_" + std::to_string(w.task_id + 1) + ".run"));
  Worker no_scene;  // no folder in its scene path: looks nowhere
  EXPECT_EQ(no_scene.FindMarker(), -1);
  no_scene.DeleteMarker();
}

TEST(DispatcherKill, SendsKillWithTheMarkerPidAndEndsTheLocalClient) {
  FakeSsh ssh(true);
  TempDir dir;
  Worker w;
  w.machine = "fe80::2";
  w.scene_path = dir.path() + "/scene.cvn";
  ASSERT_EQ(w.Launch(), 0);
  ssh.WaitForCalls(1);
  ASSERT_FALSE(w.process().Poll());  // the remote run goes on
  dt::WriteMarker(dir.path(), 4242, w.task_id);
  EXPECT_EQ(w.Kill(), 0);
  EXPECT_EQ(w.state, Waiting);
  EXPECT_FALSE(w.process().started());
  const auto calls = ssh.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], cv::RemoteShellArgs("fe80::2", w.KillCommand(4242)));
}

TEST(DispatcherKill, TheKillEndsOnlyTheRunThatWasStarted) {
  Worker w;
  const std::string tid = std::to_string(w.task_id), other = std::to_string(w.task_id + 1);
  // Stand-ins for runs on the worker: their arguments hold "-tid" and a task
  // id. Their output goes nowhere, so that no test runner waits on the sleep
  // a killed stand-in leaves behind.
  cv::SpawnOptions quiet;
  quiet.stdout_file = quiet.stderr_file = "/dev/null";
  const pid_t ours = cv::Spawn({"sh", "-c", "sleep 10; true", "-tid", tid}, quiet);
  const pid_t stranger = cv::Spawn({"sh", "-c", "sleep 10; true", "-tid", other}, quiet);
  ASSERT_GT(ours, 0);
  ASSERT_GT(stranger, 0);
  EXPECT_EQ(cv::RunProgram(w.KillCommand(ours)), 0);
  EXPECT_EQ(cv::WaitChild(ours), 128 + SIGTERM);
  EXPECT_NE(cv::RunProgram(w.KillCommand(stranger)), 0);  // a pid now another program's
  EXPECT_EQ(::kill(stranger, 0), 0);
  // By task id alone: only the run of that id.
  const pid_t again = cv::Spawn({"sh", "-c", "sleep 10; true", "-tid", tid}, quiet);
  ASSERT_GT(again, 0);
  EXPECT_EQ(cv::RunProgram(w.KillCommand(-1)), 0);
  EXPECT_EQ(cv::WaitChild(again), 128 + SIGTERM);
  EXPECT_NE(cv::RunProgram(w.KillCommand(-1)), 0);  // none left
  EXPECT_EQ(::kill(stranger, 0), 0);
  ::kill(stranger, SIGKILL);
  cv::WaitChild(stranger);
}

// Without a marker the run is killed by its task id, before its client is
// ended and again after (a run may have started from it meanwhile).
TEST(DispatcherKill, WithoutMarkerTheRunIsKilledByItsTaskId) {
  FakeSsh ssh(true);
  Worker w;
  w.machine = "render1";
  ASSERT_EQ(w.Launch(), 0);
  ssh.WaitForCalls(1);
  w.Kill();
  EXPECT_EQ(w.state, Waiting);
  const auto calls = ssh.Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1], cv::RemoteShellArgs("render1", w.KillCommand(-1)));
  EXPECT_EQ(calls[2], calls[1]);
  EXPECT_FALSE(w.process().started());
}

}  // namespace
