// The files a scene names live with its project: a project copied to
// another folder (a farm's disk) runs there as it ran where it was made,
// and a copy without such a file fails its batch run, naming the file.

#include "saved_scene_util.h"

namespace {

using namespace savedscene;

struct NamedFile {
  const char* what;
  int emitter_class;  // the emitter whose particles show the file's effect
  bool audio;         // the Audio daemon's sound, else the Bitmap emitter's mask
  const char* file;   // in the project
};

TEST_F(SavedScene, FilesInTheProjectTravelWithACopiedProject) {
  const NamedFile cases[] = {
      {"Bitmap mask", kBitmapClass, false, "maps/mask.tga"},
      {"Audio sound", kCircleClass, true, "sounds/beat.wav"},
  };
  for (const NamedFile& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(NewScene());
    std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.c_str());
    fs::remove_all(project_ / "particles");
    const fs::path file = project_ / c.file;
    fs::create_directories(file.parent_path());
    auto* emitter = static_cast<Creador*>(MakeNode(c.emitter_class));
    ASSERT_TRUE(emitter);
    emitter->fluid->out_binary = true;
    if (c.audio) {
      emitter->fluid->Regenera();
      WriteWave(file, 8000);
      ASSERT_TRUE(SoundOn(emitter, file));
    } else {
      WriteMask(file, 16);
      ASSERT_TRUE(GiveMask(emitter, file));
    }
    maxframes = 3;
    ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    const auto session = FilesIn(project_ / "particles");
    ASSERT_EQ(session.size(), 4u);
    EXPECT_GT(ParticleCount(session.back().second), 0);
    const fs::path stored = project_ / "stored";
    fs::create_directories(stored);
    fs::copy_file(file, stored / "named", fs::copy_options::overwrite_existing);
    DeleteNodos(NT_ALL);

    // The project's copy, with the file where the project had it; the
    // project's own file is gone.
    const fs::path copy = dir_.path() / (std::string("copy_") + (c.audio ? "audio" : "bitmap"));
    fs::create_directories((copy / c.file).parent_path());
    fs::rename(file, copy / c.file);
    ASSERT_EQ(RunSavedCopy(copy), 0) << shelltest::Slurp((copy / "run.err").string());
    EXPECT_TRUE(SameFiles(FilesIn(copy / "particles"), session));

    // A copy without the file: the run does not pretend.
    const fs::path bare = dir_.path() / (std::string("bare_") + (c.audio ? "audio" : "bitmap"));
    EXPECT_EQ(RunSavedCopy(bare), 1);
    const std::string last = LastLine(shelltest::Slurp((bare / "run.err").string()));
    EXPECT_NE(last.find("Batch run failed"), std::string::npos) << last;
    EXPECT_NE(last.find((bare / c.file).string()), std::string::npos) << last;
    fs::rename(stored / "named", file);
  }
}

// Two meshes left with the default (empty) file prefix would write the same
// files: the desktop's Start refuses the run with a message naming both, a
// batch run fails at once naming them, and nothing is written; with their
// own prefixes both run.
TEST_F(SavedScene, TwoMeshesThatWouldWriteTheSameFilesAreRefused) {
  auto* emitter = static_cast<Creador*>(MakeNode(kCircleClass));
  ASSERT_TRUE(emitter);
  emitter->fluid->Regenera();
  Malla* meshes[2] = {};
  for (Malla*& mesh : meshes) {
    ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdNew));
    ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdInsertAllFluids));
    mesh = cv::MeshPanel().mesh;
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->file_prefix[0], '\0');
    mesh->outputs[OUT_BIN] = 1;
    mesh->polygon_size = 0.05f;
  }
  maxframes = 2;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  SimControlCommand(kStartStopButton);
  EXPECT_FALSE(sim_active);
  EXPECT_EQ(frame, 0);
  EXPECT_TRUE(FilesIn(project_ / "meshes").empty());

  const fs::path batch = dir_.path() / "batch";
  EXPECT_EQ(RunSavedCopy(batch), 1);
  const std::string last = LastLine(shelltest::Slurp((batch / "run.err").string()));
  EXPECT_NE(last.find("Batch run failed"), std::string::npos) << last;
  for (Malla* mesh : meshes) EXPECT_NE(last.find(mesh->name), std::string::npos) << last;
  EXPECT_TRUE(FilesIn(batch / "meshes").empty());

  std::snprintf(meshes[1]->file_prefix, sizeof meshes[1]->file_prefix, "%s", "second");
  RunToTheEnd();
  EXPECT_EQ(frame, 2);
  EXPECT_EQ(FilesIn(project_ / "meshes").size(), 6u);  // frames 0 to 2 of each
}

}  // namespace
