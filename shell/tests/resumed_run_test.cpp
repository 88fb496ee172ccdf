// A scene saved in the middle of a run is the run: a fresh batch process
// that continues it writes the frames the session went on to write, and
// the bodies move from the first frame on.

#include "saved_scene_util.h"

namespace {

using namespace savedscene;
constexpr int kAgeKillerClass = 22;
constexpr int kLifeTimeItem = 1;
constexpr double kG = 9.8;  // the Gravity daemon's default pull

// A frame's record in the dynamics cache, as the cache holds it.
std::vector<char> CachedFrame(const std::vector<char>& cache, int at) {
  int32_t header = 0, size = 0;
  if (cache.size() < cv::sd::kSizesOffset + 8) return {};
  std::memcpy(&header, cache.data() + cv::sd::kSizesOffset, 4);
  std::memcpy(&size, cache.data() + cv::sd::kSizesOffset + 4, 4);
  const size_t from = static_cast<size_t>(header) + static_cast<size_t>(at) * size;
  if (header <= 0 || size <= 0 || from + size > cache.size()) return {};
  return {cache.begin() + from, cache.begin() + from + size};
}

// A box under a Gravity daemon, alone in its scene (every step a whole
// frame): at frame 1 it fell as far as a body falls in a frame, in the
// session and in a fresh batch process.
TEST_F(SavedScene, ABodyFallsInTheFirstFrame) {
  Body* box = FallingBox();
  ASSERT_TRUE(box);
  output_dynamics = true;
  maxframes = 1;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  const float start_y = box->cg.y;
  RunToTheEnd();
  ASSERT_EQ(frame, 1);
  const double t = frame_length, fall = 0.5 * kG * t * t;
  EXPECT_NEAR(start_y - box->cg.y, fall, 0.25 * fall);
  EXPECT_NEAR(box->rigid->GetStatus(1)->velocity.y, -kG * t, 0.1 * kG * t);
  const std::vector<char> cache = Bytes(project_ / "objects" / "dynamics.sd");
  const fs::path batch = dir_.path() / "batch";
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  EXPECT_FALSE(CachedFrame(cache, 1).empty());
  EXPECT_TRUE(CachedFrame(Bytes(batch / "objects" / "dynamics.sd"), 1) == CachedFrame(cache, 1));
}

// Water under a Gravity daemon, thinned by an ~ Age killer that takes the
// particles alive at the save, and a box falling under the same daemon: the
// session runs to frame 1, then to frame 3, where the scene is saved, and
// on to frame 6. A fresh batch process continuing the saved scene writes
// the session's particle files and dynamics cache for frames 4 to 6, byte
// for byte.
TEST_F(SavedScene, ASceneSavedMidRunContinuesAsTheSessionWentOn) {
  Body* box = FallingBox();
  auto* water = static_cast<Creador*>(MakeNode(kCircleClass));
  Daemon* killer = MakeDaemon(kAgeKillerClass);
  ASSERT_TRUE(box && water && killer);
  Daemon* gravity = static_cast<Daemon*>(box->refs[0]);
  water->fluid->Regenera();
  water->fluid->out_binary = true;
  water->AddRefNode(gravity);
  water->AddRefNode(killer);
  ASSERT_TRUE(TypeOnPage(killer, kLifeTimeItem, "0.15"));
  output_dynamics = true;

  maxframes = 1;
  RunToTheEnd();
  ASSERT_EQ(frame, 1);
  maxframes = 3;
  RunToTheEnd();
  ASSERT_EQ(frame, 3);
  maxframes = 6;
  const float step = inct;
  ASSERT_GT(step, 0.0f);
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  const fs::path batch = dir_.path() / "batch";
  fs::create_directories(batch / "objects");
  fs::copy_file(project_ / "objects" / "dynamics.sd", batch / "objects" / "dynamics.sd");
  RunToTheEnd();
  ASSERT_EQ(frame, 6);
  ASSERT_GT(water->fluid->count, 0);

  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  const auto session = FilesIn(project_ / "particles");
  const auto continued = FilesIn(batch / "particles");
  ASSERT_EQ(session.size(), 7u);
  ASSERT_EQ(continued.size(), 3u);
  EXPECT_TRUE(SameFiles(continued, {session.begin() + 4, session.end()}));
  const std::vector<char> cache = Bytes(project_ / "objects" / "dynamics.sd");
  const std::vector<char> batch_cache = Bytes(batch / "objects" / "dynamics.sd");
  for (int f = 4; f <= 6; ++f) {
    const auto a = CachedFrame(batch_cache, f), b = CachedFrame(cache, f);
    EXPECT_FALSE(b.empty());
    EXPECT_TRUE(a == b) << "frame " << f;
  }
  // The step the next one starts from (emission at random rates and the
  // velocities of moving objects read it) comes back with the scene.
  ASSERT_TRUE(NewScene());
  ASSERT_EQ(inct, 0.0f);
  ASSERT_TRUE(LoadWorkspace((project_ / "scene.cvn").c_str()));
  EXPECT_EQ(inct, step);
}

// Bodies with no water, every step a whole frame or as long as their
// speed allows: a box falling free, and a box landing on a floor and coming
// to rest there. The session runs to frame 20, the scene is saved, and the
// session goes on to frame 40; a fresh batch process continuing the saved
// scene writes the session's dynamics cache for frames 21 to 40.
TEST_F(SavedScene, BodiesSavedMidRunGoOnAsInTheSession) {
  struct Case {
    const char* name;
    bool floor;
  };
  for (const Case& c : {Case{"falling", false}, Case{"landing", true}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(NewScene());
    project_ = dir_.path() / c.name;
    fs::create_directories(project_ / "objects");
    std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.c_str());
    Body* box = Import("box", BoxObj(Vector(0, 0.55f, 0), 0.5f));
    Daemon* gravity = MakeDaemon(kGravityClass);
    ASSERT_TRUE(box && gravity);
    MakeDynamic(box, DT_BOX, 1.0f);
    box->AddRefNode(gravity);
    if (c.floor) {
      Body* floor = Import("floor", BoxObj(Vector(0, -0.5f, 0), 1.0f));
      ASSERT_TRUE(floor);
      floor->lock_animation = true;
      MakeDynamic(floor, DT_BOX, 1.0f);
    }
    output_dynamics = true;
    maxframes = 20;
    RunToTheEnd();
    ASSERT_EQ(frame, 20);
    maxframes = 40;
    ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
    const fs::path batch = dir_.path() / (std::string("batch_") + c.name);
    fs::create_directories(batch / "objects");
    fs::copy_file(project_ / "objects" / "dynamics.sd", batch / "objects" / "dynamics.sd");
    RunToTheEnd();
    ASSERT_EQ(frame, 40);
    if (c.floor) EXPECT_NEAR(box->cg.y, 0.25f, 0.01f);
    ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
    const std::vector<char> cache = Bytes(project_ / "objects" / "dynamics.sd");
    const std::vector<char> batch_cache = Bytes(batch / "objects" / "dynamics.sd");
    for (int f = 21; f <= 40; ++f) {
      const auto want = CachedFrame(cache, f);
      ASSERT_FALSE(want.empty());
      ASSERT_TRUE(CachedFrame(batch_cache, f) == want) << "frame " << f;
    }
  }
}

}  // namespace
