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

// A mesh numbering its Lightwave files past a thousand writes the files of
// a mesh whose prefix ends in that digit ("a" + 1000 + frame 1 and "a1" +
// frame 1 are both a1001.lwo): the desktop's Start, the mesh panel's Build
// and Auto, a batch run and a farm range all refuse the work with the same
// reason, naming both meshes and the file, and nothing is written.
TEST_F(SavedScene, MeshesWhoseFileNamesCoincideAreRefusedOnEveryRoad) {
  auto* emitter = static_cast<Creador*>(MakeNode(kCircleClass));
  ASSERT_TRUE(emitter);
  emitter->fluid->Regenera();
  Malla* meshes[2] = {};
  const char* prefixes[2] = {"a", "a1"};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdNew));
    ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdInsertAllFluids));
    meshes[i] = cv::MeshPanel().mesh;
    ASSERT_TRUE(meshes[i]);
    std::snprintf(meshes[i]->file_prefix, sizeof meshes[i]->file_prefix, "%s", prefixes[i]);
    meshes[i]->outputs[i == 0 ? OUT_LWO2 : OUT_LWOB] = 1;
    meshes[i]->polygon_size = 0.05f;
  }
  meshes[0]->frame_offset = 1000;
  maxframes = 2;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  const std::string names = std::string("Meshes \"") + meshes[0]->name + "\" and \"" + meshes[1]->name + "\"";
  auto says = [&](const std::string& text, const char* file) {
    return text.find(names) != std::string::npos && text.find(std::string("meshes/") + file) != std::string::npos;
  };
  {
    shelltest::LogSpy spy;
    SimControlCommand(kStartStopButton);
    EXPECT_FALSE(sim_active);
    EXPECT_FALSE(cv::MeshPanelCommand(cv::kMeshCmdBuild));
    EXPECT_FALSE(cv::MeshPanelCommand(cv::kMeshCmdBuildSwitch));
    EXPECT_FALSE(mesh_build_flag);
    ASSERT_EQ(spy.boxes.size(), 3u);
    for (const auto& box : spy.boxes) EXPECT_TRUE(says(box.text, "a1000.lwo")) << box.text;
  }
  cv::WaitMeshBuildThread();
  EXPECT_FALSE(fs::exists(project_ / "meshes") && !fs::is_empty(project_ / "meshes"));

  const fs::path batch = dir_.path() / "batch";
  EXPECT_EQ(RunSavedCopy(batch), 1);
  std::string last = LastLine(shelltest::Slurp((batch / "run.err").string()));
  EXPECT_NE(last.find("Batch run failed"), std::string::npos) << last;
  EXPECT_TRUE(says(last, "a1000.lwo")) << last;
  // A farm range from frame 1: the first name both would write is frame 1's.
  EXPECT_EQ(MeshRange(batch, "1", "2"), 1);
  last = LastLine(shelltest::Slurp((batch / "run.err").string()));
  EXPECT_TRUE(says(last, "a1001.lwo")) << last;
  EXPECT_TRUE(FilesIn(batch / "meshes").empty());

  // With a prefix of its own the second mesh's files are apart.
  std::snprintf(meshes[1]->file_prefix, sizeof meshes[1]->file_prefix, "%s", "b");
  RunToTheEnd();
  EXPECT_EQ(frame, 2);
  EXPECT_EQ(FilesIn(project_ / "meshes").size(), 6u);  // frames 0 to 2 of each
}

}  // namespace
