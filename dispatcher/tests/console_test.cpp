// The dispatcher's command-line form, run as a script runs it: no display,
// the worker list in the current folder, and a whole run on stand-ins of
// ssh and of the main program on the workers.

#include "dispatcher/document.h"
#include "test_util.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;

struct Result {
  int rc;
  std::string output;
  std::string LastLine() const {
    std::string text = output;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
  }
};

class DispatcherConsole : public testing::Test {
 protected:
  DispatcherConsole() {
    scene_ = dir_.path() + "/project/scene.cvn";
    dt::Touch(scene_);
    for (int f = 0; f < 4; ++f) dt::Touch(dir_.path() + "/project/particles/fluid0000" + std::to_string(f) + ".bin");
    fs::create_directories(dir_.path() + "/bin");
    fs::create_symlink(CV_FAKE_WORKER_DIR "/ssh", dir_.path() + "/bin/ssh");
  }

  // Starts the program in the scratch folder with no display; `during` runs
  // while it goes.
  // `shell` runs in the program's shell just before it.
  Result Run(const std::string& args, const std::function<void()>& during = [] {}, const std::string& shell = "") {
    const std::string command = "cd '" + dir_.path() + "' && " + shell + " env -u DISPLAY PATH='" + dir_.path() +
                                "/bin':\"$PATH\" CV_FAKE_SSH_LOG=calls.log CV_FAKE_GATE=gate "
                                "CV_FAKE_CORVANE=" CV_FAKE_WORKER_DIR "/corvane CV_FAKE_KILLED=killed '" CV_DISPATCHER
                                "' " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, ""};
    {
      std::lock_guard<std::mutex> hold(output_lock_);
      output_.clear();
    }
    // Read as it comes, so that `during` can wait for what the program says.
    std::thread reader([&] {
      char buffer[4096];
      for (ssize_t n; (n = ::read(fileno(pipe), buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        std::lock_guard<std::mutex> hold(output_lock_);
        output_.append(buffer, static_cast<std::size_t>(n));
      }
    });
    during();
    reader.join();
    Result r{0, OutputSoFar()};
    const int status = pclose(pipe);
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }

  // What the program running in Run has written so far.
  std::string OutputSoFar() {
    std::lock_guard<std::mutex> hold(output_lock_);
    return output_;
  }
  // Waits until the output so far satisfies `seen`; false after 30 seconds
  // without.
  bool WaitForOutput(const std::function<bool(const std::string&)>& seen) {
    for (int i = 0; i < 1500; ++i) {
      if (seen(OutputSoFar())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::vector<Worker> Workers() {
    CCVMeshDispatcherDoc doc;
    doc.ReadWorkers(dir_.path() + "/workers.cnf");
    return {doc.workers.begin(), doc.workers.end()};
  }

  dt::TempDir dir_;
  std::string scene_;
  std::mutex output_lock_;
  std::string output_;
};

TEST_F(DispatcherConsole, WorkersAreKeptInTheCurrentFolder) {
  EXPECT_EQ(Run("add render1").rc, 0);
  EXPECT_EQ(Run("add render2 inactive").rc, 0);
  EXPECT_EQ(Run("path render1 /usr/bin/corvane").rc, 0);
  EXPECT_EQ(Run("toggle render2").rc, 0);
  const Result bad = Run("add '-oProxyCommand=x'");
  EXPECT_EQ(bad.rc, 1);
  EXPECT_NE(bad.LastLine().find("is not a host name"), std::string::npos);
  EXPECT_EQ(Run("delete nobody").rc, 1);
  const Result nobody = Run("path nobody /x");
  EXPECT_EQ(nobody.rc, 1);
  EXPECT_EQ(nobody.LastLine(), "no worker 'nobody'");
  auto workers = Workers();
  ASSERT_EQ(workers.size(), 2u);
  EXPECT_EQ(workers[0].machine, "render1");
  EXPECT_EQ(workers[0].program_path, "/usr/bin/corvane");
  EXPECT_TRUE(workers[1].active);
  EXPECT_EQ(Run("delete render1").rc, 0);
  workers = Workers();
  ASSERT_EQ(workers.size(), 1u);
  EXPECT_EQ(workers[0].machine, "render2");
  const Result list = Run("list");
  EXPECT_EQ(list.rc, 0);
  EXPECT_EQ(list.output.rfind("render2", 0), 0u);
  EXPECT_EQ(Run("help").rc, 0);
}

// The disk fills up while the workers file is saved: the command says so and
// fails, and the previous file stays as it was.
TEST_F(DispatcherConsole, AWorkersFileThatCannotBeSavedIsReportedAndKept) {
  ASSERT_EQ(Run("add render1").rc, 0);
  const std::vector<uint8_t> before = dt::ReadBytes(dir_.path() + "/workers.cnf");
  // Every write past the file-size limit fails, as on a full disk (the
  // signal that would end the program is ignored, so the write reports it).
  for (const char* command : {"add render2", "toggle render1", "path render1 /usr/bin/corvane"}) {
    SCOPED_TRACE(command);
    const Result r = Run(command, [] {}, "trap '' XFSZ; ulimit -f 0;");
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.LastLine(), "The workers file " + dir_.path() + "/workers.cnf could not be written; it was left as it was.");
    EXPECT_EQ(dt::ReadBytes(dir_.path() + "/workers.cnf"), before);
    EXPECT_FALSE(fs::exists(dir_.path() + "/workers.cnf.part"));
  }
}

TEST_F(DispatcherConsole, ARunThatCannotMeshEverythingSaysWhyAndFails) {
  Run("add render1 inactive");
  Result r = Run("run '" + scene_ + "'");
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.LastLine(), "No active worker has frames to mesh.");
  r = Run("run '" + dir_.path() + "/elsewhere/scene.cvn'");
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.LastLine(), "No particles .bin files found for this project.");

  // A range that is no range is refused before the scene is opened: no
  // worker starts, no mesh is touched.
  Run("toggle render1");
  dt::Touch(dir_.path() + "/project/meshes/fluidmesh00000.bin");
  const struct {
    const char* args;
    const char* last_line;
  } refused[] = {
      {"--first 5 --last 2 --yes", "Range is not valid. (--first 5 --last 2)"},
      {"--first -1 --last 2 --yes", "Range is not valid. (--first not a frame number --last 2)"},
      {"--first 1 --yes", "Range is not valid. (--first 1 --last missing)"},
      {"--first 1 --last 2x --yes", "Range is not valid. (--first 1 --last not a frame number)"},
  };
  for (const auto& c : refused) {
    r = Run("run '" + scene_ + "' " + c.args);
    EXPECT_EQ(r.rc, 1) << c.args;
    EXPECT_EQ(r.LastLine(), c.last_line) << r.output;
    EXPECT_EQ(r.output.find("Range found"), std::string::npos) << r.output;
  }
  // A range past the frames the project holds would only be refused by the
  // workers: it is refused here, before any starts.
  r = Run("run '" + scene_ + "' --first 0 --last 99 --yes");
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.LastLine(), "Frames 0..99 asked for, but the project's particle files hold frames 0..3: nothing was run.");
  EXPECT_FALSE(fs::exists(dir_.path() + "/calls.log"));
  EXPECT_EQ(dt::ReadBytes(dir_.path() + "/project/meshes/fluidmesh00000.bin").size(), 1u);
}

TEST_F(DispatcherConsole, AWholeRunMeshesEveryFrameAndEnds) {
  // The program paths set for the workers hold for the run.
  Run("add render1");
  Run("add render2");
  Run("path render1 '" CV_FAKE_WORKER_DIR "/corvane'");
  Run("path render2 '" CV_FAKE_WORKER_DIR "/corvane'");
  const Result r = Run("run '" + scene_ + "'", [&] {
    // Mesh files count once the start second has passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    std::ofstream(dir_.path() + "/gate") << 9;
  });
  EXPECT_EQ(r.rc, 0) << r.output;
  const auto calls = dt::ReadCalls(dir_.path() + "/calls.log");
  ASSERT_EQ(calls.size(), 2u);  // two launches, no kill
  EXPECT_EQ(calls[1][4], "render2");
  EXPECT_EQ(calls[1][5].substr(calls[1][5].find(" -mesh")), " -mesh -play 2 3 " + scene_);
  for (int f = 0; f < 4; ++f)
    EXPECT_TRUE(fs::exists(dir_.path() + "/project/meshes/fluidmesh0000" + std::to_string(f) + ".bin")) << f;

  // Run again on the same project: every range is meshed again from its
  // first frame.
  const Result again = Run("run '" + scene_ + "' --yes");
  EXPECT_EQ(again.rc, 0) << again.output;
  auto relaunched = dt::ReadCalls(dir_.path() + "/calls.log");
  ASSERT_EQ(relaunched.size(), 4u);
  std::sort(relaunched.begin() + 2, relaunched.end(), [](const auto& a, const auto& b) { return a[4] < b[4]; });
  EXPECT_EQ(relaunched[2][5].substr(relaunched[2][5].find(" -mesh")), " -mesh -play 0 1 " + scene_);
  EXPECT_EQ(relaunched[3][5].substr(relaunched[3][5].find(" -mesh")), " -mesh -play 2 3 " + scene_);

  // A mesh whose files carry a frame offset, beside older files of another
  // name: the workers' runs ended whole, and so does the dispatcher's.
  fs::remove_all(dir_.path() + "/project/meshes");
  dt::Touch(dir_.path() + "/project/meshes/aaold00000.bin", 1000000000);
  const Result offset = Run("run '" + scene_ + "' --yes", [] {}, "CV_FAKE_FRAME_OFFSET=100 ");
  EXPECT_EQ(offset.rc, 0) << offset.output;
  EXPECT_TRUE(fs::exists(dir_.path() + "/project/meshes/fluidmesh00103.bin"));
}

// Frames from 100000 on are named with six digits and more, as the main
// program writes them: a range across 100000 is found, dealt out and
// counted done frame by frame, and the run ends whole.
TEST_F(DispatcherConsole, FramesFrom100000OnAreFoundDealtAndCounted) {
  for (const char* f : {"99998", "99999", "100000", "100001"})
    dt::Touch(dir_.path() + "/project/particles/fluid" + f + ".bin");
  Run("add render1");
  Run("add render2");
  Run("path render1 '" CV_FAKE_WORKER_DIR "/corvane'");
  Run("path render2 '" CV_FAKE_WORKER_DIR "/corvane'");
  Result r = Run("run '" + scene_ + "' --first 100002 --last 100002 --yes");
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.LastLine(),
            "Frames 100002..100002 asked for, but the project's particle files hold frames 0..100001: nothing was run.");
  r = Run("run '" + scene_ + "' --first 99998 --last 100001 --yes", [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    std::ofstream(dir_.path() + "/gate") << 200000;
  });
  EXPECT_EQ(r.rc, 0) << r.output;
  auto calls = dt::ReadCalls(dir_.path() + "/calls.log");
  ASSERT_EQ(calls.size(), 2u) << r.output;
  std::sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) { return a[4] < b[4]; });
  EXPECT_EQ(calls[0][5].substr(calls[0][5].find(" -mesh")), " -mesh -play 99998 99999 " + scene_);
  EXPECT_EQ(calls[1][5].substr(calls[1][5].find(" -mesh")), " -mesh -play 100000 100001 " + scene_);
  for (const char* f : {"99998", "99999", "100000", "100001"})
    EXPECT_TRUE(fs::exists(dir_.path() + "/project/meshes/fluidmesh" + f + ".bin")) << f;
  const std::string table = r.output.substr(r.output.rfind("render1 "));
  EXPECT_NE(table.find("render1              Yes Waiting  2/2"), std::string::npos) << r.output;
  EXPECT_NE(table.find("render2              Yes Waiting  2/2"), std::string::npos) << r.output;
}

// A mesh with a frame offset, and a second worker slower than the first:
// the first one's files are numbered into the second one's range, yet the
// run goes on until the second one's run has meshed its own frames, and the
// progress counts each file for its frame.
TEST_F(DispatcherConsole, WithAFrameOffsetTheRunEndsOnlyWhenEveryRangeIsDone) {
  Run("add render1");
  Run("add render2");
  Run("path render1 '" CV_FAKE_WORKER_DIR "/corvane'");
  Run("path render2 '" CV_FAKE_WORKER_DIR "/corvane'");
  const std::string ended = dir_.path() + "/ended";
  std::string waited;  // the output while render2 waited
  const Result r = Run(
      "run '" + scene_ + "'; s=$?; touch '" + ended + "'; exit $s",
      [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        std::ofstream(dir_.path() + "/gate") << 9;  // render1 meshes frames 0 and 1
        // The dispatcher has seen render1's files and its end, and ticked
        // once more after: it went on.
        EXPECT_TRUE(WaitForOutput([](const std::string& out) {
          const std::size_t done = out.find("render1              Yes Waiting  2/2");
          if (done == std::string::npos) return false;
          const std::size_t next = out.find("\nrender2 ", out.find("\nrender2 ", done) + 1);
          return next != std::string::npos && out.find('\n', next + 1) != std::string::npos;
        })) << OutputSoFar();
        EXPECT_FALSE(fs::exists(ended)) << "the run ended while render2 was still meshing";
        waited = OutputSoFar();
        std::ofstream(dir_.path() + "/gate.slow") << 9;
      },
      "CV_FAKE_FRAME_OFFSET=2 CV_FAKE_SLOW_HOSTS=render2 ");
  EXPECT_EQ(r.rc, 0) << r.output;
  for (int f = 2; f < 6; ++f)
    EXPECT_TRUE(fs::exists(dir_.path() + "/project/meshes/fluidmesh0000" + std::to_string(f) + ".bin")) << f;
  // The table as the run left it: each worker with its own two frames.
  const std::string table = r.output.substr(r.output.rfind("render1 "));
  EXPECT_NE(table.find("render1              Yes Waiting  2/2"), std::string::npos) << r.output;
  EXPECT_NE(table.find("render2              Yes Waiting  2/2"), std::string::npos) << r.output;
  // While render2 waited, render1's files were never counted as its frames
  // (once it meshes, its own two files count until its run has ended).
  EXPECT_EQ(waited.find("render2              Yes Working  2/2"), std::string::npos) << waited;
}

}  // namespace
