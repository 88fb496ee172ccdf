// Captures of a view drawn offscreen (no display): preview images, movie
// frames and snapshots, checked byte by byte where the format is fixed.

#include <algorithm>
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fluid/notify.h"
#include "fluid/sim_settings.h"
#include "host/host.h"
#include "imaging/rgb_image.h"
#include "scene/daemon.h"
#include "scene/nodo.h"
#include "scene/simulation_options.h"
#include "scene/timeline.h"
#include "scene/workspace.h"
#include "viewport/capture.h"
#include "viewport/offscreen_context.h"

namespace {

namespace fs = std::filesystem;
using cv::viewport::OffscreenContext;

// Fills the lower half of a top view (world z below 0) in blue.
class LowerHalf : public Daemon {
 public:
  int GetLinkTypes() override { return 0; }
  void Display(GLView*) override {
    glColor3f(0.0f, 0.0f, 1.0f);
    glBegin(GL_QUADS);
    glVertex3f(-10.0f, 0.0f, -10.0f);
    glVertex3f(10.0f, 0.0f, -10.0f);
    glVertex3f(10.0f, 0.0f, 0.0f);
    glVertex3f(-10.0f, 0.0f, 0.0f);
    glEnd();
  }
};

// Chooses the movie file the test names; records the boxes.
class ChoosingHost : public cv::HostServices {
 public:
  ChoosingHost() { previous_ = cv::SetHostServices(this); }
  ~ChoosingHost() override { cv::SetHostServices(previous_); }
  int MessageBox(const char* text, const char*, int) override {
    boxes.emplace_back(text);
    return 0;
  }
  void ShowLog(cv::LogKind, const char* message, const char*) override { logs.emplace_back(message); }
  STR_File Graba(HWND, char kind) override {
    kinds.push_back(kind);
    STR_File f;
    f.path = path.empty() ? nullptr : path.data();
    return f;
  }
  std::string path;
  std::vector<int> kinds;
  std::vector<std::string> boxes;
  std::vector<std::string> logs;

 private:
  cv::HostServices* previous_ = nullptr;
};

std::vector<unsigned char> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t U32(const std::vector<unsigned char>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

class Capture : public ::testing::Test {
 protected:
  static constexpr int kWidth = 64, kHeight = 48;
  void SetUp() override {
    std::string error;
    context_ = OffscreenContext::Create(kWidth, kHeight, &error);
    ASSERT_TRUE(context_) << error;
    ASSERT_TRUE(context_->MakeCurrent());
    camera_.kind = VK_TOP;
    camera_.top_size = 2.0f;
    view_.camera = &camera_;
    view_.width = kWidth;
    view_.height = kHeight;
    view_.show_grid = false;
    view_.background = Vector(1.0f, 0.5f, 0.0f);
    glViewport(0, 0, kWidth, kHeight);
    (new LowerHalf)->AttachToList();
    dir_ = fs::temp_directory_path() / ("cv_capture_" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "preview");
    std::snprintf(scene_dir, sizeof scene_dir, "%s", dir_.c_str());
    saved_ = sim_options;
  }
  void TearDown() override {
    cv::viewport::CloseAVIOutput();
    sim_options = saved_;
    DeleteNodos(NT_ALL);
    scene_dir[0] = 0;
    fs::remove_all(dir_);
  }
  // Background at the top left, the blue half at the bottom left, rows top-down.
  static void ExpectTopDown(const unsigned char* rgb, int tolerance, const char* what) {
    const unsigned char* top = rgb;
    const unsigned char* bottom = rgb + (kHeight - 1) * kWidth * 3;
    EXPECT_NEAR(top[0], 255, tolerance) << what;
    EXPECT_NEAR(top[1], 127, tolerance) << what;
    EXPECT_NEAR(top[2], 0, tolerance) << what;
    EXPECT_NEAR(bottom[0], 0, tolerance) << what;
    EXPECT_NEAR(bottom[1], 0, tolerance) << what;
    EXPECT_NEAR(bottom[2], 255, tolerance) << what;
  }

  std::unique_ptr<OffscreenContext> context_;
  ViewCamera camera_;
  GLView view_;
  fs::path dir_;
  SimulationOptions saved_;
};

// A Targa frame: the run-length true-colour header of the view's size, rows
// bottom first; the blue half comes first.
TEST_F(Capture, TargaFrameHasTheHeaderAndBottomRowFirst) {
  sim_options.image_kind = cv::viewport::kOutputTarga;
  sim_options.sequence_dir[0] = 0;
  frame = 7;
  const std::string name = cv::viewport::FrameImagePath();
  EXPECT_EQ(name, dir_.string() + "/preview/im00007.tga");
  ASSERT_TRUE(cv::viewport::CaptureViewFrame(view_, name));
  const std::vector<unsigned char> b = FileBytes(name);
  const std::vector<unsigned char> header{0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, kWidth, 0, kHeight, 0, 24, 0};
  ASSERT_GT(b.size(), header.size());
  EXPECT_EQ(std::vector<unsigned char>(b.begin(), b.begin() + 18), header);
  // The first packet: a run of the whole bottom row in blue (stored B, G, R).
  EXPECT_EQ(b[18], 0x80 | (kWidth - 1));
  EXPECT_EQ(std::vector<unsigned char>(b.begin() + 19, b.begin() + 22), (std::vector<unsigned char>{255, 0, 0}));
  frame = 0;
}

// JPEG frames (quality 100) and the snapshot (its own quality, also while
// the output is Targa) are top-down JPEG files of the view's size.
TEST_F(Capture, JpegFrameAndSnapshotAreTopDown) {
  sim_options.image_kind = cv::viewport::kOutputJPEG;
  std::snprintf(sim_options.sequence_dir, sizeof sim_options.sequence_dir, "%s/", dir_.c_str());
  std::snprintf(sim_options.sequence_name, sizeof sim_options.sequence_name, "shot");
  frame = 12;
  const std::string name = cv::viewport::FrameImagePath();
  EXPECT_EQ(name, dir_.string() + "/shot00012.jpg");
  ASSERT_TRUE(cv::viewport::CaptureViewFrame(view_, name));
  sim_options.image_kind = cv::viewport::kOutputTarga;
  EXPECT_EQ(cv::viewport::SnapshotPath(), dir_.string() + "/preview/snapshot.jpg");
  ASSERT_TRUE(cv::viewport::CaptureSnapshot(view_, cv::viewport::SnapshotPath(), 60));
  for (const std::string& path : {name, cv::viewport::SnapshotPath()}) {
    const std::vector<unsigned char> b = FileBytes(path);
    ASSERT_GT(b.size(), 4u);
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_EQ(b[1], 0xD8);
    int w = 0, h = 0;
    unsigned char* rgb = nullptr;
    ASSERT_TRUE(LoadJPEG(path.c_str(), &w, &h, &rgb));
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
    ExpectTopDown(rgb, path == name ? 12 : 40, path.c_str());
    std::free(rgb);
  }
  EXPECT_LT(fs::file_size(cv::viewport::SnapshotPath()), fs::file_size(name)) << "the snapshot's lower quality";
  frame = 0;
}

// The first movie frame asks for the file and opens the movie at the view's
// size; the completed file holds both frames as bottom-up DIBs. An unknown
// output kind writes nothing.
TEST_F(Capture, MovieFramesGoToTheFileTheUserChose) {
  ChoosingHost host;
  host.path = (dir_ / "take.avi").string();
  sim_options.image_kind = cv::viewport::kOutputMovie;
  sim_options.save_image_seq = true;
  FPS = 25;
  ASSERT_TRUE(cv::viewport::CaptureViewFrame(view_, ""));
  ASSERT_TRUE(cv::viewport::CaptureViewFrame(view_, ""));
  EXPECT_EQ(host.kinds, std::vector<int>{cv::viewport::kOutputMovie}) << "asked once";
  EXPECT_EQ(cv::viewport::MoviePath(), host.path);
  ASSERT_TRUE(cv::viewport::CloseAVIOutput());
  EXPECT_FALSE(cv::viewport::MovieOpen());
  FPS = 30;

  const std::vector<unsigned char> b = FileBytes(host.path);
  ASSERT_GT(b.size(), 240u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(U32(b, 4), b.size() - 8);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 12), "AVI ");
  EXPECT_EQ(std::string(b.begin() + 24, b.begin() + 28), "avih");
  EXPECT_EQ(U32(b, 32), 40000u) << "microseconds per frame";
  EXPECT_EQ(U32(b, 48), 2u) << "frames";
  EXPECT_EQ(U32(b, 64), static_cast<uint32_t>(kWidth));
  EXPECT_EQ(U32(b, 68), static_cast<uint32_t>(kHeight));
  // The first frame's chunk: a DIB whose first row is the bottom one (blue, stored B, G, R).
  const std::string bytes(b.begin(), b.end());
  const std::size_t chunk = bytes.find("00db");
  ASSERT_NE(chunk, std::string::npos);
  EXPECT_EQ(U32(b, chunk + 4), static_cast<uint32_t>(kWidth * kHeight * 3));
  EXPECT_EQ(b[chunk + 8], 255);
  EXPECT_EQ(b[chunk + 9], 0);
  EXPECT_EQ(b[chunk + 10], 0);

  sim_options.image_kind = 7;
  EXPECT_FALSE(cv::viewport::CaptureViewFrame(view_, (dir_ / "x.jpg").string()));
  EXPECT_FALSE(fs::exists(dir_ / "x.jpg"));
}

// Declining the movie file turns the image output off and writes nothing;
// so does a file that cannot be made, after saying so.
TEST_F(Capture, DecliningTheMovieFileTurnsTheOutputOff) {
  ChoosingHost host;
  sim_options.image_kind = cv::viewport::kOutputMovie;
  for (const std::string& path : {std::string(), (dir_ / "missing" / "take.avi").string()}) {
    host.path = path;
    host.boxes.clear();
    sim_options.save_image_seq = true;
    EXPECT_FALSE(cv::viewport::CaptureViewFrame(view_, ""));
    EXPECT_FALSE(sim_options.save_image_seq);
    EXPECT_FALSE(cv::viewport::MovieOpen());
    EXPECT_EQ(host.boxes, path.empty() ? std::vector<std::string>{} : std::vector<std::string>{"AVI file error"});
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "only the preview folder";
}

GLView* active_view = nullptr;
bool RunOnActiveView(const std::function<void(GLView&)>& job) {
  if (!active_view) return false;
  job(*active_view);
  return true;
}

// The output settings' movie, the notification's snapshot and the frame
// request reach the active view through the runner the windows install.
TEST_F(Capture, HooksReachTheActiveView) {
  cv::viewport::InstallCaptureHooks(RunOnActiveView);
  active_view = &view_;
  const std::string movie = (dir_ / "run.avi").string();
  ASSERT_TRUE(cv::SettingsHooks().open_movie(movie.c_str()));
  EXPECT_EQ(cv::viewport::MoviePath(), movie);
  sim_options.image_kind = cv::viewport::kOutputMovie;
  EXPECT_TRUE(cv::viewport::SaveActiveViewFrame());
  cv::SettingsHooks().close_movie();
  EXPECT_FALSE(cv::viewport::MovieOpen());
  EXPECT_EQ(U32(FileBytes(movie), 48), 1u) << "one frame";

  // A movie that cannot be completed (its part file's name taken over while
  // it was written) is said in the log, not closed in silence.
  {
    ChoosingHost host;
    ASSERT_TRUE(cv::SettingsHooks().open_movie(movie.c_str()));
    EXPECT_TRUE(cv::viewport::SaveActiveViewFrame());
    fs::remove(movie + ".part");
    fs::create_directory(movie + ".part");
    cv::SettingsHooks().close_movie();
    EXPECT_FALSE(cv::viewport::MovieOpen());
    const bool said = std::any_of(host.logs.begin(), host.logs.end(), [&](const std::string& line) {
      return line.find("AVI file error: the movie " + movie +
                       " could not be completed: something else took its place while it was written") !=
             std::string::npos;
    });
    EXPECT_TRUE(said) << ::testing::PrintToString(host.logs);
    fs::remove_all(movie + ".part");
  }

  const std::string snapshot = cv::viewport::SnapshotPath();
  std::vector<std::uint8_t> jpeg;
  EXPECT_TRUE(cv::NotificationHooks().write_snapshot(snapshot.c_str(), 50, &jpeg));
  EXPECT_EQ(FileBytes(snapshot), jpeg) << "the bytes the mail carries are the file's";

  active_view = nullptr;
  EXPECT_FALSE(cv::SettingsHooks().open_movie(movie.c_str())) << "no active view";
  EXPECT_FALSE(cv::viewport::SaveActiveViewFrame());
  cv::viewport::InstallCaptureHooks(nullptr);
  cv::SettingsHooks() = {};
  cv::NotificationHooks() = {};
}

}  // namespace
