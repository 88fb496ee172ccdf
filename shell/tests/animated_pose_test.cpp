// Objects that move by themselves (their keys, a parent's keys, a
// scene-data file) stand where those put them at the clock's time, whatever
// road brought the scene there: a run's end or stop, a frame shown. The
// scene saved then is what a fresh process reading it holds: read and
// written again, it is the same file.

#include <string>

#include "fluid/sim_settings.h"
#include "objects/tests/sd_builder.h"
#include "saved_scene_util.h"
#include "shell/control_bar.h"
#include "shell/main_commands.h"

namespace {

using namespace savedscene;

enum class Kind { KeyedLockedBody, KeyedObject, OnKeyedParent, SceneData };

struct PoseCase {
  const char* name;
  Kind kind;
};

constexpr int kFrames = 4;

// Where the scene-data file below puts its object at frame `f`.
float DrivenX(float f) { return 0.3f * f + 0.4f; }

// A scene-data file of a triangle "sdbox" moving along X, imported as File >
// Import SD Scene does; the object, or null. Its frames end before the
// scene's: at the scene's last frame the object rests where the file leaves
// it.
Body* ImportDrivingFile(const fs::path& file) {
  sdtest::SdBuilder sd(5.0f, 1, {sdtest::Triangle("sdbox")});
  for (int f = 0; f < kFrames; ++f) {
    sdtest::SdPose pose;
    pose.translation = pose.position = Vector(DrivenX(float(f)), 2.5f, -2.0f);
    sd.Frame(f, {pose});
  }
  sd.Write(file.string(), kFrames - 1);
  if (!cv::ImportSDScene(file.c_str())) return nullptr;
  return static_cast<Body*>(GetNode("sdbox"));
}

class ReadAgain : public SavedScene {
 protected:
  // The scene saved now, read by a fresh process and written again.
  ::testing::AssertionResult SameWhenReadAgain(const std::string& what) {
    const fs::path check = dir_.path() / ("check-" + what);
    fs::create_directories(check / "objects");
    for (const auto& e : fs::directory_iterator(project_ / "objects"))
      if (e.path().extension() == ".obj") fs::copy_file(e.path(), check / "objects" / e.path().filename());
    if (!SaveWorkspace((check / "scene.cvn").c_str())) return ::testing::AssertionFailure() << what << ": not saved";
    const int status = ReadAndWriteAgain(check);
    if (status != 0)
      return ::testing::AssertionFailure() << what << ": not read again: " << shelltest::Slurp((check / "run.err").string());
    const std::vector<char> saved = Bytes(check / "scene.cvn"), again = Bytes(check / "again.cvn");
    if (saved == again) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < saved.size() && at < again.size() && saved[at] == again[at]) ++at;
    return ::testing::AssertionFailure() << what << ": read and written again, the file differs from byte " << at
                                         << " of " << saved.size();
  }
};

class AnimatedPose : public ReadAgain, public ::testing::WithParamInterface<PoseCase> {
 protected:
  // The scene of the case: the moving object, and a crate riding it where
  // it carries one. The object that moves, or null.
  Body* Build() {
    maxframes = kFrames;
    int32_t last = kFrames;
    SimOptionsCallback(SO_FRAME_END, &last, nullptr);
    Daemon* gravity = MakeDaemon(kGravityClass);
    if (!gravity) return nullptr;
    switch (GetParam().kind) {
      case Kind::KeyedLockedBody: {
        Body* platform = Import("platform", BoxObj(Vector(1, 0.3f, 0), Vector(0.8f, 0.1f, 0.8f)));
        if (!platform) return nullptr;
        KeyLinear(platform->ani[0], {{0, 0.0f}, {kFrames, 0.6f}});
        platform->lock_animation = true;
        MakeDynamic(platform, DT_BOX, 1.0f);
        Body* rider = Import("rider", BoxObj(Vector(1, 0.451f, 0), 0.2f));
        if (!rider) return nullptr;
        MakeDynamic(rider, DT_BOX, 1.0f);
        rider->AddRefNode(gravity);
        return platform;
      }
      case Kind::KeyedObject: {
        Body* wall = Import("wall", BoxObj(Vector(0, 0.5f, 0), Vector(0.1f, 1, 1)));
        if (!wall) return nullptr;
        KeyLinear(wall->ani[0], {{0, 0.0f}, {kFrames, 0.7f}});
        KeyLinear(wall->ani[4], {{0, 0.0f}, {kFrames, 30.0f}});
        return wall;
      }
      case Kind::OnKeyedParent: {
        Body* arm = Import("arm", BoxObj(Vector(0, 0.5f, 0), Vector(0.2f, 0.2f, 0.2f)));
        Body* hand = Import("hand", BoxObj(Vector(0.5f, 0.5f, 0), Vector(0.1f, 0.1f, 0.1f)));
        if (!arm || !hand) return nullptr;
        KeyLinear(arm->ani[0], {{0, 0.0f}, {kFrames, 0.5f}});
        KeyLinear(arm->ani[4], {{0, 0.0f}, {kFrames, 45.0f}});
        hand->SetLink(arm);
        return hand;
      }
      case Kind::SceneData: return ImportDrivingFile(dir_.path() / "drive.sd");
    }
    return nullptr;
  }

  // Where the object's keys (or its parent's) put it at the clock's time.
  static ::testing::AssertionResult WhereItsKeysPutIt(const Body& b) {
    const Matrix keyed = b.WorldAt(tuniversal);
    const Vector at = b.world.GetTranslation(), want = keyed.GetTranslation();
    if ((at - want).Modulo() <= 1e-5f) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << b.name << " stands at x " << at.x << " where its keys give " << want.x
                                         << " at t " << tuniversal;
  }
};

TEST_P(AnimatedPose, StandsWhereItIsDrivenAndIsTheFileReadAgain) {
  confirm_reset = 1;
  Body* moving = Build();
  ASSERT_TRUE(moving);
  const bool by_file = GetParam().kind == Kind::SceneData;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  const std::vector<char> at_start = Bytes(project_ / "scene.cvn");

  // Before any run: a later frame shown, then frame 0 again, is the start.
  GoToFrameNumber(1);
  if (!by_file) {
    EXPECT_TRUE(WhereItsKeysPutIt(*moving)) << "at frame 1";
  }
  EXPECT_TRUE(SameWhenReadAgain("frame1"));
  cv::PressFrameButton(cv::kPreviousFrameButton);
  ASSERT_EQ(frame, 0);
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  EXPECT_TRUE(Bytes(project_ / "scene.cvn") == at_start) << "the scene saved at frame 0 again differs";

  // A run to the end: the file's end for the file's object.
  RunToTheEnd();
  ASSERT_EQ(frame, kFrames);
  if (by_file) {
    EXPECT_NEAR(moving->position.x, DrivenX(float(kFrames - 1)), 1e-5f) << "at the run's end";
  } else {
    EXPECT_TRUE(WhereItsKeysPutIt(*moving)) << "at the run's end";
  }
  EXPECT_TRUE(SameWhenReadAgain("end"));

  // The last frame shown again, past the scene-data file's last frame.
  GoToFrameNumber(1);
  GoToFrameNumber(kFrames);
  if (by_file) {
    EXPECT_NEAR(moving->position.x, DrivenX(float(kFrames - 1)), 1e-5f) << "at the last frame shown";
  } else {
    EXPECT_TRUE(WhereItsKeysPutIt(*moving)) << "at the last frame shown";
  }

  // Back to a frame inside the run, Start, and a stop wherever it comes.
  GoToFrameNumber(1);
  if (!by_file) {
    EXPECT_TRUE(WhereItsKeysPutIt(*moving)) << "at frame 1 shown";
  }
  EXPECT_TRUE(SameWhenReadAgain("shown"));
  SimControlCommand(kStartStopButton);
  std::this_thread::sleep_for(std::chrono::milliseconds(15));
  if (sim_running) SimControlCommand(kStartStopButton);
  while (sim_active) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!by_file) {
    EXPECT_TRUE(WhereItsKeysPutIt(*moving)) << "at the stop, frame " << frame;
  }
  EXPECT_TRUE(SameWhenReadAgain("stopped"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, AnimatedPose,
                         ::testing::Values(PoseCase{"KeyedLockedBody", Kind::KeyedLockedBody},
                                           PoseCase{"KeyedObject", Kind::KeyedObject},
                                           PoseCase{"OnKeyedParent", Kind::OnKeyedParent},
                                           PoseCase{"SceneData", Kind::SceneData}),
                         [](const ::testing::TestParamInfo<PoseCase>& info) { return std::string(info.param.name); });

// An object a scene-data file drives, stopped part-way into a frame, stands
// where the file puts it then, and a fresh process reading the scene saved
// there places it alike: from the frame's records, not made again from the
// values its record holds (vertices and centre moved by the matrix differ in
// the last bits from the file's blend of them). So does one imported at a
// later frame, or read there (Revert, Open, the farm): a run from there goes
// on from that frame's records, not the file's first.
struct ReadCase {
  const char* name;
  int frame;
  bool revert;  // imported at frame 0 and read again at `frame`; else imported there
};

class SceneDataRead : public ReadAgain, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SceneDataRead, StoppedInsideAFrameItStandsWhereTheFilePutsIt) {
  int32_t last = kFrames;
  SimOptionsCallback(SO_FRAME_END, &last, nullptr);
  const int from = GetParam().frame;
  if (GetParam().revert) {
    ASSERT_TRUE(ImportDrivingFile(dir_.path() / "drive.sd"));
    GoToFrameNumber(from);
    ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
    cv::RunMainCommand(cv::kCmdRevert);
    ASSERT_EQ(frame, from);
  } else {
    if (from != 0) GoToFrameNumber(from);
    ASSERT_TRUE(ImportDrivingFile(dir_.path() / "drive.sd"));
  }
  auto* sd = static_cast<Body*>(GetNode("sdbox"));
  ASSERT_TRUE(sd);
  EXPECT_NEAR(sd->world.GetTranslation().x, DrivenX(float(from)), 1e-5f) << "at frame " << from;
  StopInsideAFrame();
  ASSERT_EQ(frame, from);
  ASSERT_GT(tframe, 0.0f);
  const float want = DrivenX(float(from) + tframe / frame_length);
  EXPECT_NEAR(sd->world.GetTranslation().x, want, 1e-5f) << "stopped at t " << tuniversal;
  EXPECT_NEAR(sd->position.x, want, 1e-5f) << "stopped at t " << tuniversal;
  EXPECT_TRUE(SameWhenReadAgain("stopped"));
}

INSTANTIATE_TEST_SUITE_P(Roads, SceneDataRead,
                         ::testing::Values(ReadCase{"ImportedAtFrame0", 0, false}, ReadCase{"ImportedAtFrame2", 2, false},
                                           ReadCase{"RevertedAtFrame2", 2, true}),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

using namespace savedscene;

// Frame End moved on between runs moves nothing that came before it: a
// keyed platform carrying a crate, and a crate thrown by a keyed wall, run
// to frame 30 with Frame End 30 and again from frame 0 with Frame End 60
// write frames 0 to 30 byte for byte alike, in the session and in a fresh
// farm run of each file. (Keys joined by straight lines: a smooth key at the
// old end takes its slope from the key a longer Frame End adds after it.)
TEST_F(SavedScene, FrameEndMovedOnLeavesTheFramesBeforeItAsTheyWere) {
  constexpr int kShort = 30, kLong = 60;
  auto frame_end = [](int32_t last) { SimOptionsCallback(SO_FRAME_END, &last, nullptr); };
  frame_end(kShort);
  Daemon* gravity = MakeDaemon(kGravityClass);
  Body* platform = Import("platform", BoxObj(Vector(1, 0.3f, 0), Vector(0.8f, 0.1f, 0.8f)));
  Body* rider = Import("rider", BoxObj(Vector(1, 0.451f, 0), 0.2f));
  Body* wall = Import("wall", BoxObj(Vector(-1, 0.5f, 0), Vector(0.1f, 1, 1)));
  Body* crate = Import("crate", BoxObj(Vector(-0.7f, 0.2f, 0), 0.3f));
  ASSERT_TRUE(gravity && platform && rider && wall && crate);
  KeyLinear(platform->ani[0], {{0, 0.0f}, {12, 0.35f}, {kShort, 0.6f}});
  platform->lock_animation = true;
  MakeDynamic(platform, DT_BOX, 1.0f);
  KeyLinear(wall->ani[0], {{0, 0.0f}, {10, 0.5f}, {kShort, 0.5f}});
  wall->lock_animation = true;
  MakeDynamic(wall, DT_BOX, 1.0f);
  for (Body* b : {rider, crate}) {
    MakeDynamic(b, DT_BOX, 1.0f);
    b->AddRefNode(gravity);
  }
  output_dynamics = true;
  UpdateOutputFlags();
  const fs::path cache = project_ / "objects" / "dynamics.sd";
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  const fs::path short_copy = dir_.path() / "short";
  ASSERT_EQ(RunSavedCopy(short_copy), 0) << shelltest::Slurp((short_copy / "run.err").string());
  RunToTheEnd();
  ASSERT_EQ(frame, kShort);
  const std::vector<char> short_run = Bytes(cache);

  frame_end(kLong);
  FrameFieldChanged(0);
  ASSERT_EQ(frame, 0);
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  fs::remove(project_ / "objects" / "dynamics.sd");
  const fs::path long_copy = dir_.path() / "long";
  ASSERT_EQ(RunSavedCopy(long_copy), 0) << shelltest::Slurp((long_copy / "run.err").string());
  {
    // The frames the first run cached are run over.
    struct Overwriting : shelltest::LogSpy {
      int MessageBox(const char* text, const char* caption, int style) override {
        LogSpy::MessageBox(text, caption, style);
        return kAnswerYes;
      }
    } answer;
    RunToTheEnd();
  }
  ASSERT_EQ(frame, kLong);
  EXPECT_TRUE(SameCachedFrames(Bytes(cache), short_run, 0, kShort)) << "the session";
  EXPECT_TRUE(SameCachedFrames(Bytes(short_copy / "objects" / "dynamics.sd"), short_run, 0, kShort)) << "farm, Frame End 30";
  EXPECT_TRUE(SameCachedFrames(Bytes(long_copy / "objects" / "dynamics.sd"), short_run, 0, kShort)) << "farm, Frame End 60";
}

}  // namespace
