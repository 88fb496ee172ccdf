// The saved scene is the session: a scene set up and run in one process,
// saved, and read by a fresh batch process ("corvane -auto"), runs there as
// it ran here, file for file.

#include "saved_scene_util.h"

namespace {

using namespace savedscene;
constexpr int kFrames = 8;

// A spinning box falls under a Gravity daemon: the fresh process reading
// the saved scene gives it its rigid body back, and its dynamics cache is
// the session's, byte for byte. Its centre of gravity falls with the body,
// and its corners move as a spinning body's do.
TEST_F(SavedScene, RigidBodiesRunInAFreshProcessAsInTheSession) {
  Body* box = Import("box", BoxObj(Vector(0, 3, 0), 1.0f));
  Daemon* gravity = MakeDaemon(kGravityClass);
  ASSERT_TRUE(box && gravity);
  MakeDynamic(box, DT_BOX, 2.0f);
  box->AddRefNode(gravity);
  box->initial_angular_velocity = box->angular_velocity = Vector(0, 2.0f, 0);
  ResetRigidBody(box);
  maxframes = kFrames;
  output_dynamics = true;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));

  const float start_y = box->cg.y;
  RunToTheEnd();
  ASSERT_EQ(frame, kFrames);
  const double t = kFrames * frame_length;
  const statusInfo& s = *box->rigid->GetStatus(1);
  // It fell under the daemon's pull: between g t^2 / 2 for one frame less
  // (the world moves behind the pull it is given) and for the whole run.
  const double fell = start_y - s.position.y, late = t - frame_length;
  EXPECT_GT(fell, 0.5 * 9.8 * late * late - 0.01);
  EXPECT_LT(fell, 0.5 * 9.8 * t * t + 0.01);
  EXPECT_NEAR(box->cg.y, s.position.y, 1e-5);
  for (int i = 0; i < box->nv; ++i) {
    const Vector arm = box->vertices[i].world - Vector(s.position);
    const Vector want = Vector(s.velocity) + CrossProduct(Vector(s.angular_velocity), arm);
    EXPECT_LT((box->vertices[i].velocity - want).Modulo(), 1e-3f) << "corner " << i;
  }
  const std::vector<char> session = Bytes(project_ / "objects" / "dynamics.sd");
  ASSERT_FALSE(session.empty());

  const fs::path batch = dir_.path() / "batch";
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  EXPECT_TRUE(Bytes(batch / "objects" / "dynamics.sd") == session);
}

// A sound drives the particles of an emitter: the fresh process finds the
// daemon's WAV file again and writes the session's particles; with the file
// gone, the batch run fails and says which file.
TEST_F(SavedScene, AudioDaemonKeepsItsSound) {
  auto* emitter = static_cast<Creador*>(MakeNode(kCircleClass));
  Daemon* audio = MakeDaemon(kAudioClass);
  ASSERT_TRUE(emitter && audio);
  emitter->fluid->Regenera();
  emitter->fluid->out_binary = true;
  emitter->AddRefNode(audio);
  const fs::path sound = dir_.path() / "sounds" / "beat.wav";
  fs::create_directories(sound.parent_path());
  WriteWave(sound, 8000);
  ASSERT_TRUE(audio->descriptor->param_callback(kAudioFileItem, const_cast<char*>(sound.c_str()), audio));
  float threshold = 20.0f, strength = 0.05f;
  ASSERT_TRUE(audio->descriptor->param_callback(kAudioThresholdItem, &threshold, audio));
  ASSERT_TRUE(audio->descriptor->param_callback(kAudioStrengthItem, &strength, audio));
  maxframes = 4;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  RunToTheEnd();
  ASSERT_EQ(frame, 4);
  const auto session = FilesIn(project_ / "particles");
  ASSERT_EQ(session.size(), 5u);

  const fs::path batch = dir_.path() / "batch";
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  EXPECT_TRUE(SameFiles(FilesIn(batch / "particles"), session));

  fs::remove(sound);
  const fs::path gone = dir_.path() / "gone";
  EXPECT_NE(RunSavedCopy(gone), 0);
  const std::string last = LastLine(shelltest::Slurp((gone / "run.err").string()));
  EXPECT_NE(last.find("Batch run failed"), std::string::npos) << last;
  EXPECT_NE(last.find(sound.string()), std::string::npos) << last;
}

// The wave surface's foam mask: "Calculate texture" is kept, the fresh
// process writes the session's mask images; a mask that cannot be written
// fails the run, naming the file.
TEST_F(SavedScene, WaveSurfaceKeepsItsTextureAndAMaskNotWrittenFailsTheRun) {
  auto* surface = static_cast<Creador*>(MakeNode(kWaveSurfaceClass));
  ASSERT_TRUE(surface);
  surface->fluid->out_binary = true;
  uint8_t on = 1;
  ASSERT_TRUE(surface->descriptor->param_callback(kCalculateTextureItem, &on, surface));
  maxframes = 3;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  RunToTheEnd();
  const auto session = FilesIn(project_ / "images");
  ASSERT_EQ(session.size(), 4u);

  const fs::path batch = dir_.path() / "batch";
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  EXPECT_TRUE(SameFiles(FilesIn(batch / "images"), session));

  // A folder where frame 2's mask goes: the image cannot take its place.
  const fs::path blocked = dir_.path() / "blocked";
  const std::string mask = session[2].first;
  fs::create_directories(blocked / "images" / mask);
  EXPECT_NE(RunSavedCopy(blocked), 0);
  const std::string last = LastLine(shelltest::Slurp((blocked / "run.err").string()));
  EXPECT_NE(last.find(mask), std::string::npos) << last;
}

// A Bitmap emitter's "Volume" fills its block of layers before the first
// step: a fresh process reading the scene fills it from the mask as the
// session did, and frame 0 holds the particles.
TEST_F(SavedScene, BitmapVolumeFillsFromTheFirstFrame) {
  auto* bitmap = static_cast<Creador*>(MakeNode(kBitmapClass));
  ASSERT_TRUE(bitmap);
  bitmap->fluid->out_binary = true;
  const fs::path mask = project_ / "mask.tga";
  WriteMask(mask, 16);
  ASSERT_TRUE(bitmap->descriptor->param_callback(kMaskItem, const_cast<char*>(mask.c_str()), bitmap));
  float volume = 0.2f;
  ASSERT_TRUE(bitmap->descriptor->param_callback(kVolumeItem, &volume, bitmap));
  maxframes = 2;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  RunToTheEnd();
  const auto session = FilesIn(project_ / "particles");
  ASSERT_EQ(session.size(), 3u);
  EXPECT_GT(ParticleCount(session[0].second), 0);

  const fs::path batch = dir_.path() / "batch";
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  EXPECT_TRUE(SameFiles(FilesIn(batch / "particles"), session));
}

}  // namespace
