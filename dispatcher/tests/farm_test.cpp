// Farm runs end to end with the real main program: the dispatcher's
// command-line run through a stand-in ssh that runs the worker's command on
// this machine, and the example scripts that run frame ranges under a farm
// scheduler. The project lies under a path with ':' in it, as any path may.

#include "test_util.h"
#include "platform/spawn.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

struct Result {
  int rc = -1;
  std::string output;
};

// Runs `command` with sh in `folder`, no display, standard error with the
// output.
Result Shell(const std::string& folder, const std::string& command) {
  const std::string line = "cd '" + folder + "' && unset DISPLAY WAYLAND_DISPLAY && " + command + " 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  Result r;
  if (!pipe) return r;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.output.append(buffer, n);
  const int status = pclose(pipe);
  r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The first line of `text` that begins with `start`, without it.
std::string LineAfter(const std::string& text, const std::string& start) {
  const std::size_t at = text.rfind(start, 0) == 0 ? 0 : text.find("\n" + start);
  if (at == std::string::npos) return "(no line begins with \"" + start + "\")";
  const std::size_t from = at == 0 ? start.size() : at + 1 + start.size();
  return text.substr(from, text.find('\n', from) - from);
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> MeshNames(int first, int last) {
  std::vector<std::string> out;
  for (int f = first; f <= last; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "dam%05d.bin", f);
    out.push_back(name);
  }
  return out;
}

// The small example (frames 0 to 6), simulated once for the suite under a
// folder with ':' in its name; each test meshes a copy of it.
class Farm : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    simulated_ = new dt::TempDir;
    const fs::path project = fs::path(simulated_->path()) / "shot:01";
    fs::create_directories(project);
    fs::copy_file(CV_SMALL_EXAMPLE, project / "dam.cvn");
    const Result r = Shell(project.string(), "XDG_CONFIG_HOME='" + simulated_->path() + "/config' '" CV_CORVANE_PROGRAM
                                             "' -auto dam.cvn");
    simulate_status_ = r.rc;
    simulate_output_ = r.output;
    fs::remove_all(project / "meshes");
  }
  static void TearDownTestSuite() {
    delete simulated_;
    simulated_ = nullptr;
  }

  void SetUp() override {
    ASSERT_EQ(simulate_status_, 0) << simulate_output_;
    project_ = fs::path(dir_.path()) / "farm:a" / "shot:01";
    fs::create_directories(project_.parent_path());
    fs::copy(fs::path(simulated_->path()) / "shot:01", project_, fs::copy_options::recursive);
    scene_ = (project_ / "dam.cvn").string();
    fs::create_directories(dir_.path() + "/bin");
    fs::create_symlink(CV_FAKE_WORKER_DIR "/ssh", dir_.path() + "/bin/ssh");
  }

  // The dispatcher in the scratch folder, the stand-in ssh first on PATH.
  Result Dispatcher(const std::string& args, const std::string& env = "") {
    return Shell(dir_.path(), "PATH='" + dir_.path() + "/bin':\"$PATH\" CV_FAKE_SSH_LOG=calls.log XDG_CONFIG_HOME='" + dir_.path() + "/config' " +
                                  env + " '" CV_DISPATCHER "' " + args);
  }
  // Two workers whose main program is the real one.
  void AddWorkers() {
    for (const char* host : {"render1", "render2"}) {
      ASSERT_EQ(Dispatcher(std::string("add ") + host).rc, 0);
      ASSERT_EQ(Dispatcher(std::string("path ") + host + " '" CV_CORVANE_PROGRAM "'").rc, 0);
    }
  }

  static dt::TempDir* simulated_;
  static int simulate_status_;
  static std::string simulate_output_;
  dt::TempDir dir_;
  fs::path project_;
  std::string scene_;
};

dt::TempDir* Farm::simulated_ = nullptr;
int Farm::simulate_status_ = -1;
std::string Farm::simulate_output_;

// Both workers mesh their ranges (0-2 and 3-6) through the stand-in ssh; the
// progress counts every mesh file, however soon it was written, and the run
// ends by itself, successfully.
TEST_F(Farm, DispatcherRunMeshesEveryFrameAndEnds) {
  AddWorkers();
  const Result r = Dispatcher("run '" + scene_ + "'");
  EXPECT_EQ(r.rc, 0) << r.output;
  EXPECT_EQ(Names(project_ / "meshes"), MeshNames(0, 6));
  EXPECT_NE(r.output.find("Waiting  3/3"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Waiting  4/4"), std::string::npos) << r.output;
  for (const std::string& name : Names(project_)) EXPECT_EQ(name.find(".run"), std::string::npos) << name;
}

// Workers whose login shell is tcsh mesh a project under a path with '!'
// and a line end in it, as a path may hold any character.
TEST_F(Farm, AnyPathReachesWorkersWhoseLoginShellIsTcsh) {
  const fs::path odd = fs::path(dir_.path()) / "take!2\nnight" / "shot:01";
  fs::create_directories(odd.parent_path());
  fs::rename(project_, odd);
  project_ = odd;
  AddWorkers();
  const Result r = Dispatcher("run '" + (odd / "dam.cvn").string() + "'", "CV_FAKE_LOGIN_SHELL=tcsh");
  EXPECT_EQ(r.rc, 0) << r.output;
  EXPECT_EQ(Names(odd / "meshes"), MeshNames(0, 6));
}

// A worker whose ssh cannot reach its host, or whose main program fails,
// is marked failed with the reason its run gave last; the frames it did not
// mesh are left for another run, and the run fails.
TEST_F(Farm, AFailedWorkerIsSeenWithItsReasonAndFailsTheRun) {
  AddWorkers();
  Result r = Dispatcher("run '" + scene_ + "'", "CV_FAKE_UNREACHABLE_HOSTS=render2");
  EXPECT_EQ(r.rc, 1) << r.output;
  EXPECT_EQ(LineAfter(r.output, "render2 failed: "), "ssh: connect to host render2 port 22: Connection refused")
      << r.output;
  EXPECT_NE(r.output.find("render2              Yes Failed   0/4"), std::string::npos) << r.output;
  EXPECT_EQ(Names(project_ / "meshes"), MeshNames(0, 2));

  // The main program on render2 fails at frame 4, whose particles are gone.
  fs::remove(project_ / "particles" / "Dam00004.bin");
  r = Dispatcher("run '" + scene_ + "' --yes");
  EXPECT_EQ(r.rc, 1) << r.output;
  // The main program's last log line, after its time.
  EXPECT_TRUE(LineAfter(r.output, "render2 failed: ")
                  .ends_with("] > Batch run failed: Frame 4 refused: its particle file " +
                             (project_ / "particles" / "Dam00004.bin").string() + " cannot be read"))
      << r.output;
  EXPECT_NE(r.output.find("render2              Yes Failed   1/4"), std::string::npos) << r.output;
  EXPECT_EQ(Names(project_ / "meshes"), MeshNames(0, 3));
}

// Stopped while its ssh is still connecting (no run started, no marker
// written), a worker's run never goes on: nothing is meshed afterwards.
TEST_F(Farm, StopBeforeTheMarkerEndsTheRemoteRun) {
  AddWorkers();
  // The dispatcher stopped as a script stops it, with a signal.
  std::vector<std::string> env = {"PATH=" + dir_.path() + "/bin:" + std::getenv("PATH"),
                                  "XDG_CONFIG_HOME=" + dir_.path() + "/config", "CV_FAKE_SSH_LOG=calls.log",
                                  "CV_FAKE_SSH_DELAY=6"};
  cv::SpawnOptions options;
  options.search_path = false;
  options.clear_env = true;
  options.set_env = env;
  options.working_dir = dir_.path();
  options.stdout_file = "output.log";
  options.stderr_file = "output.log";
  const pid_t pid = cv::Spawn({CV_DISPATCHER, "run", scene_}, options);
  ASSERT_GT(pid, 0);
  // Both clients are started (a second apart) and still connecting.
  for (int i = 0; i < 1000 && dt::ReadCalls(dir_.path() + "/calls.log").size() < 2; ++i) usleep(10000);
  EXPECT_EQ(dt::ReadCalls(dir_.path() + "/calls.log").size(), 2u);
  ::kill(pid, SIGTERM);
  EXPECT_EQ(cv::WaitChild(pid), 1);
  const auto calls = dt::ReadCalls(dir_.path() + "/calls.log");
  ASSERT_EQ(calls.size(), 6u);  // two launches, then two kills by task id for each
  for (std::size_t i = 2; i < calls.size(); ++i) EXPECT_NE(calls[i][5].find(" kill -1 "), std::string::npos);
  sleep(7);  // past the connection's delay
  EXPECT_TRUE(Names(project_ / "meshes").empty());
  for (const std::string& name : Names(project_)) EXPECT_EQ(name.find(".run"), std::string::npos) << name;
}

// Slips of a farm job's command line fail the job with the reason as its
// last log line, before anything is touched: no marker, no mesh, no log of
// a run that went on with something else than was asked.
TEST(FarmCommandLine, SlipsFailWithTheReasonLast) {
  dt::TempDir dir;
  const std::string scene = dir.path() + "/shot/dam.cvn";
  fs::create_directories(dir.path() + "/shot");
  fs::copy_file(CV_SMALL_EXAMPLE, scene);
  const struct {
    const char* args;
    const char* reason;
  } slips[] = {
      {"-auto -mseh -play 0 1", "Unknown option -mseh on the command line"},
      {"-auto -tid 3 -mesh -play 0 x", "The last frame after -play 'x' is not a whole number"},
      {"-auto -mesh -play 0 1e1", "The last frame after -play '1e1' is not a whole number"},
      {"-auto -mesh -play 0 99999999999999999999",
       "The last frame after -play '99999999999999999999' is past the largest one, 2147483647"},
      {"-auto -mesh -play 4294967297 4294967298",
       "The first frame after -play '4294967297' is past the largest one, 2147483647"},
      {"-auto -tid 1x -mesh -play 0 1", "The task number after -tid '1x' is not a whole number"},
      {"-auto -mesh -play -1 2", "Unknown option -1 on the command line"},
      {"-auto -mesh -play 2 1", "Invalid range of frames to play when using the -play command line option."},
  };
  for (const auto& slip : slips) {
    const Result r = Shell(dir.path(), "XDG_CONFIG_HOME='" + dir.path() + "/config' timeout 20 '" CV_CORVANE_PROGRAM
                                       "' " + std::string(slip.args) + " '" + scene + "'");
    EXPECT_EQ(r.rc, 1) << slip.args << "\n" << r.output;
    std::string last = r.output;
    while (!last.empty() && last.back() == '\n') last.pop_back();
    last = last.substr(last.rfind('\n') + 1);
    EXPECT_TRUE(last.ends_with(std::string("Batch run failed: ") + slip.reason)) << slip.args << "\n" << r.output;
    EXPECT_EQ(Names(dir.path() + "/shot"), std::vector<std::string>{"dam.cvn"}) << slip.args;
  }
}

// The example scripts of the manual: ranges of frames, one corvane run each.
TEST_F(Farm, ExampleScriptsMeshEveryFrameOnceAndReportAFailingRange) {
  const std::string env = "CORVANE='" CV_CORVANE_PROGRAM "' XDG_CONFIG_HOME='" + dir_.path() + "/config' ";
  // The plain loop: ranges of three frames; each frame is gone to (and
  // meshed) by one run only.
  Result r = Shell(dir_.path(), env + "'" CV_FARM_EXAMPLES "/mesh-ranges.sh' '" + scene_ + "' 0 6 3");
  EXPECT_EQ(r.rc, 0) << r.output;
  EXPECT_EQ(r.output, "frames 0-2: done\nframes 3-5: done\nframes 6-6: done\n");
  EXPECT_EQ(Names(project_ / "meshes"), MeshNames(0, 6));
  std::map<int, int> shown;
  for (const std::string& log : Names(project_ / "farm-logs")) {
    std::ifstream in(project_ / "farm-logs" / log);
    for (std::string line; std::getline(in, line);) {
      int frame = 0, of = 0;
      const std::size_t at = line.find("> Frame ");
      if (at != std::string::npos && std::sscanf(line.c_str() + at, "> Frame %d of %d", &frame, &of) == 2)
        ++shown[frame];
    }
  }
  EXPECT_EQ(shown, (std::map<int, int>{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}));

  // A range that cannot be meshed is named with its reason; the others are
  // meshed all the same, and the script fails.
  fs::remove_all(project_ / "meshes");
  fs::remove(project_ / "particles" / "Dam00004.bin");
  r = Shell(dir_.path(), env + "'" CV_FARM_EXAMPLES "/mesh-ranges.sh' '" + scene_ + "' 0 6 3");
  EXPECT_EQ(r.rc, 1) << r.output;
  EXPECT_TRUE(LineAfter(r.output, "frames 3-5: failed (exit 1): ")
                  .ends_with("] > Batch run failed: Frame 4 refused: its particle file " +
                             (project_ / "particles" / "Dam00004.bin").string() + " cannot be read"))
      << r.output;
  EXPECT_EQ(Names(project_ / "meshes"), (std::vector<std::string>{"dam00000.bin", "dam00001.bin", "dam00002.bin",
                                                                  "dam00003.bin", "dam00006.bin"}));

  // Slips in the numbers are refused at once by both scripts, before any
  // run: nothing is meshed, and the reason is the last line.
  fs::remove_all(project_ / "meshes");
  const std::string scripts[] = {env + "timeout 20 '" CV_FARM_EXAMPLES "/mesh-ranges.sh'",
                                 "SLURM_ARRAY_TASK_ID=0 " + env + "timeout 20 '" CV_FARM_EXAMPLES "/mesh-array.sbatch'"};
  const struct {
    const char* args;
    const char* says;
  } slips[] = {
      {"abc 6 2", "the first frame 'abc' is not a whole number"},
      {"0 6x 2", "the last frame '6x' is not a whole number"},
      {"0 6 0", "the frames per task must be at least 1, not 0"},
      {"0 6 -2", "the frames per task '-2' is not a whole number"},
      {"6 0 2", "the last frame 0 is below the first frame 6"},
      // Past what the shell's arithmetic and corvane's frame numbers hold.
      {"0 99999999999999999999 2", "the last frame '99999999999999999999' is past the largest, 2147483647"},
      {"0 4294967297 2", "the last frame '4294967297' is past the largest, 2147483647"},
      {"0 6 0004294967296", "the frames per task '0004294967296' is past the largest, 2147483647"},
  };
  for (const std::string& script : scripts) {
    for (const auto& slip : slips) {
      r = Shell(dir_.path(), script + " '" + scene_ + "' " + slip.args);
      EXPECT_EQ(r.rc, 1) << script << " " << slip.args << "\n" << r.output;
      EXPECT_TRUE(r.output.ends_with(std::string(": ") + slip.says + "\n")) << script << " " << slip.args << "\n"
                                                                             << r.output;
      EXPECT_FALSE(fs::exists(project_ / "meshes")) << script << " " << slip.args;
    }
  }
  // An array job submitted without --array.
  r = Shell(dir_.path(), "SLURM_ARRAY_TASK_ID= " + env + "timeout 20 '" CV_FARM_EXAMPLES "/mesh-array.sbatch' '" +
                             scene_ + "' 0 6 3");
  EXPECT_EQ(r.rc, 1) << r.output;
  EXPECT_TRUE(r.output.ends_with(": the array task number '' is not a whole number\n")) << r.output;
  // Numbers with leading zeros are decimal (the shell's arithmetic would
  // take 010 for eight); the frames asked have particle files.
  for (const char* frame : {"00010", "00011", "00012"})
    fs::copy_file(project_ / "particles" / "Dam00000.bin", project_ / "particles" / ("Dam" + std::string(frame) + ".bin"));
  const std::string echo = "CORVANE=echo LOG_DIR='" + dir_.path() + "/echo-logs' ";
  r = Shell(dir_.path(), echo + "'" CV_FARM_EXAMPLES "/mesh-ranges.sh' '" + scene_ + "' 010 012 02");
  EXPECT_EQ(r.output, "frames 10-11: done\nframes 12-12: done\n");
  r = Shell(dir_.path(), "SLURM_ARRAY_TASK_ID=1 " + echo + "'" CV_FARM_EXAMPLES "/mesh-array.sbatch' '" + scene_ +
                             "' 010 012 02");
  EXPECT_EQ(r.output, "-auto -mesh -play 12 12 " + scene_ + "\n");
  // Frames past the particle files (frames 0-12 now, 4 missing) are refused
  // before any run, by both scripts; so is a scene without particle files.
  const std::string particles = (project_ / "particles").string();
  for (const std::string& script : scripts) {
    for (const auto& [args, end] : {std::pair{"0 2147483647 1", "2147483647"}, {"13 20 2", "13"}}) {
      r = Shell(dir_.path(), script + " '" + scene_ + "' " + args);
      EXPECT_EQ(r.rc, 1) << script << " " << args << "\n" << r.output;
      EXPECT_TRUE(r.output.ends_with(" reach past the scene's particle files: none for frame " + std::string(end) +
                                     " in " + particles + "\n"))
          << script << " " << args << "\n" << r.output;
      EXPECT_FALSE(fs::exists(project_ / "meshes")) << script << " " << args;
    }
    r = Shell(dir_.path(), script + " '" + dir_.path() + "/elsewhere/dam.cvn' 0 6 3");
    EXPECT_EQ(r.rc, 1) << r.output;
    EXPECT_TRUE(r.output.ends_with(": no particle files of the scene in " + dir_.path() + "/elsewhere/particles\n"))
        << r.output;
  }
  for (const char* frame : {"00010", "00011", "00012"})
    fs::remove(project_ / "particles" / ("Dam" + std::string(frame) + ".bin"));
  // Frames from 100000 on are named with six digits and more: a range of
  // them is run when their files are there, and refused at the first frame
  // without one.
  for (const char* frame : {"99999", "100000", "100001"})
    fs::copy_file(project_ / "particles" / "Dam00000.bin", project_ / "particles" / ("Dam" + std::string(frame) + ".bin"));
  r = Shell(dir_.path(), echo + "'" CV_FARM_EXAMPLES "/mesh-ranges.sh' '" + scene_ + "' 99999 100001 2");
  EXPECT_EQ(r.output, "frames 99999-100000: done\nframes 100001-100001: done\n");
  r = Shell(dir_.path(), "SLURM_ARRAY_TASK_ID=1 " + echo + "'" CV_FARM_EXAMPLES "/mesh-array.sbatch' '" + scene_ +
                             "' 99999 100001 2");
  EXPECT_EQ(r.output, "-auto -mesh -play 100001 100001 " + scene_ + "\n");
  for (const std::string& script : scripts) {
    r = Shell(dir_.path(), script + " '" + scene_ + "' 100000 100002 1");
    EXPECT_EQ(r.rc, 1) << script << "\n" << r.output;
    EXPECT_TRUE(r.output.ends_with(": none for frame 100002 in " + particles + "\n")) << script << "\n" << r.output;
  }
  // Beside frame 99999's file, Dam100013.bin is frame 100013, no file of
  // frame 13 (its name ends in 00013.bin); without it, a prefix ending in a
  // digit keeps its own frames: Dam200000.bin is "Dam2" at frame 0, no
  // frame 200000 of "Dam".
  fs::copy_file(project_ / "particles" / "Dam00000.bin", project_ / "particles" / "Dam100013.bin");
  for (const std::string& script : scripts) {
    r = Shell(dir_.path(), script + " '" + scene_ + "' 13 13 1");
    EXPECT_EQ(r.rc, 1) << script << "\n" << r.output;
    EXPECT_TRUE(r.output.ends_with(": none for frame 13 in " + particles + "\n")) << script << "\n" << r.output;
  }
  fs::remove(project_ / "particles" / "Dam100013.bin");
  for (const char* frame : {"99999", "100000", "100001"})
    fs::remove(project_ / "particles" / ("Dam" + std::string(frame) + ".bin"));
  fs::copy_file(project_ / "particles" / "Dam00000.bin", project_ / "particles" / "Dam200000.bin");
  for (const std::string& script : scripts) {
    r = Shell(dir_.path(), script + " '" + scene_ + "' 200000 200000 1");
    EXPECT_EQ(r.rc, 1) << script << "\n" << r.output;
    EXPECT_TRUE(r.output.ends_with(": none for frame 200000 in " + particles + "\n")) << script << "\n" << r.output;
  }
  fs::remove(project_ / "particles" / "Dam200000.bin");
  // A scene named with a leading '-' is a name, not an option: corvane is
  // given it as a path, and the logs go beside it.
  fs::copy_file(scene_, project_ / "-dam.cvn");
  r = Shell(project_.string(), echo + "LOG_DIR= '" CV_FARM_EXAMPLES "/mesh-ranges.sh' -dam.cvn 0 2 3");
  EXPECT_EQ(r.rc, 0) << r.output;
  EXPECT_EQ(dt::ReadText((project_ / "farm-logs" / "frames-0-2.log").string()), "-auto -mesh -play 0 2 ./-dam.cvn\n");
  r = Shell(project_.string(), "SLURM_ARRAY_TASK_ID=0 " + echo + "'" CV_FARM_EXAMPLES "/mesh-array.sbatch' -dam.cvn 0 2 3");
  EXPECT_EQ(r.output, "-auto -mesh -play 0 2 ./-dam.cvn\n");
  fs::remove_all(project_ / "farm-logs");
  fs::remove(project_ / "-dam.cvn");
  // A project folder whose name ends in a line end is that folder (the
  // shell's $(...) drops a name's last line ends): its particle files are
  // found and the logs go inside it, not into the folder of the name without.
  const fs::path odd = project_.parent_path() / "shot\n";
  fs::copy(project_, odd, fs::copy_options::recursive);
  const std::string odd_scene = (odd / "dam.cvn").string();
  r = Shell(dir_.path(), "CORVANE=echo LOG_DIR= '" CV_FARM_EXAMPLES "/mesh-ranges.sh' '" + odd_scene + "' 0 2 3");
  EXPECT_EQ(r.rc, 0) << r.output;
  EXPECT_EQ(dt::ReadText((odd / "farm-logs" / "frames-0-2.log").string()), "-auto -mesh -play 0 2 " + odd_scene + "\n");
  EXPECT_FALSE(fs::exists(project_.parent_path() / "shot" / "farm-logs"));
  r = Shell(dir_.path(), "SLURM_ARRAY_TASK_ID=0 CORVANE=echo '" CV_FARM_EXAMPLES "/mesh-array.sbatch' '" + odd_scene +
                             "' 0 2 3");
  EXPECT_EQ(r.output, "-auto -mesh -play 0 2 " + odd_scene + "\n");
  fs::remove_all(odd);

  // The Slurm array script, its tasks run here as Slurm would run them.
  fs::remove_all(project_ / "meshes");
  r = Shell(dir_.path(), "for t in 0 1 2; do SLURM_ARRAY_TASK_ID=$t " + env + "'" CV_FARM_EXAMPLES
                         "/mesh-array.sbatch' '" + scene_ + "' 0 6 3 || echo \"task $t failed\"; done");
  EXPECT_NE(r.output.find("task 1 failed"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("task 0 failed"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("task 2 failed"), std::string::npos) << r.output;
  EXPECT_EQ(Names(project_ / "meshes"), (std::vector<std::string>{"dam00000.bin", "dam00001.bin", "dam00002.bin",
                                                                  "dam00003.bin", "dam00006.bin"}));
}

}  // namespace
