// The files a scene names live with its project: a project copied to
// another folder (a farm's disk) runs there as it ran where it was made,
// and a copy without such a file fails its batch run, naming the file.

#include <functional>

#include "fluid/fluid_pages.h"
#include "saved_scene_util.h"
#include "shell/control_bar.h"

namespace {

using namespace savedscene;

enum class Named { kMask, kSound, kSequence };

struct NamedFile {
  const char* what;
  int emitter_class;  // the emitter whose particles show the file's effect
  Named kind;
  const char* file;  // in the project; a sequence's prefix
};

constexpr int kFillAffectClass = 106, kFillObjectItem = 201;
constexpr int kBinaryLoaderClass = 109, kSequenceItem = 103, kOutputItem = 121, kSubdivisionsItem = 122;
constexpr int kNBinaryLoaderClass = 110, kAddSequenceItem = 157;

// The files of the project that the case names: the file, or every file of
// the sequence.
std::vector<fs::path> NamedFiles(const fs::path& project, const NamedFile& c) {
  if (c.kind != Named::kSequence) return {project / c.file};
  std::vector<fs::path> files;
  const fs::path prefix = project / c.file;
  for (const auto& e : fs::directory_iterator(prefix.parent_path()))
    if (e.path().filename().string().rfind(prefix.filename().string(), 0) == 0) files.push_back(e.path());
  return files;
}

TEST_F(SavedScene, FilesInTheProjectTravelWithACopiedProject) {
  const NamedFile cases[] = {
      {"Bitmap mask", kBitmapClass, Named::kMask, "maps/mask.tga"},
      {"Audio sound", kCircleClass, Named::kSound, "sounds/beat.wav"},
      {"Binary Loader sequence", kBinaryLoaderClass, Named::kSequence, "seq/drop"},
  };
  // A particle sequence of three files, `prefix`00000.bin on, as a run of a
  // Circle emitter writes them.
  auto write_sequence = [&](const fs::path& made, const fs::path& prefix) {
    ASSERT_TRUE(NewScene());
    fs::create_directories(made);
    std::snprintf(scene_dir, sizeof scene_dir, "%s", made.c_str());
    Creador* circle = cv::CreateEmitterOfClass(kCircleClass);
    ASSERT_TRUE(circle);
    circle->fluid->out_binary = true;
    maxframes = 2;
    RunToTheEnd();
    const auto files = FilesIn(made / "particles");
    ASSERT_EQ(files.size(), 3u);
    fs::create_directories(prefix.parent_path());
    for (std::size_t i = 0; i < files.size(); ++i) {
      char number[32];
      std::snprintf(number, sizeof number, "%05zu.bin", i);
      fs::copy_file(made / "particles" / files[i].first, prefix.string() + number);
    }
  };
  int n = 0;
  for (const NamedFile& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tag = std::to_string(n++);
    const fs::path file = project_ / c.file;
    if (c.kind == Named::kSequence) write_sequence(dir_.path() / "made", file);
    ASSERT_TRUE(NewScene());
    std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.c_str());
    fs::remove_all(project_ / "particles");
    fs::create_directories(file.parent_path());
    auto* emitter = static_cast<Creador*>(MakeNode(c.emitter_class));
    ASSERT_TRUE(emitter);
    emitter->fluid->out_binary = true;
    switch (c.kind) {
      case Named::kSound:
        emitter->fluid->Regenera();
        WriteWave(file, 8000);
        ASSERT_TRUE(SoundOn(emitter, file));
        break;
      case Named::kMask:
        WriteMask(file, 16);
        ASSERT_TRUE(GiveMask(emitter, file));
        break;
      case Named::kSequence: {
        // With an in-between frame, which it writes as a sequence of its own
        // in the project (when frames are played back).
        int32_t subdivisions = 1;
        const std::string output = (project_ / "out" / "between").string();
        fs::create_directories(project_ / "out");
        ASSERT_TRUE(emitter->descriptor->param_callback(kSequenceItem, const_cast<char*>(file.c_str()), emitter));
        ASSERT_TRUE(emitter->descriptor->param_callback(kSubdivisionsItem, &subdivisions, emitter));
        ASSERT_TRUE(emitter->descriptor->param_callback(kOutputItem, const_cast<char*>(output.c_str()), emitter));
        break;
      }
    }
    maxframes = 3;
    ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    const auto session = FilesIn(project_ / "particles");
    ASSERT_EQ(session.size(), 4u);
    EXPECT_GT(ParticleCount(session.back().second), 0);
    DeleteNodos(NT_ALL);

    // The project's copy, with the files where the project had them; the
    // project's own files are gone.
    const fs::path copy = dir_.path() / ("copy_" + tag);
    fs::create_directories((copy / c.file).parent_path());
    for (const fs::path& f : NamedFiles(project_, c)) fs::rename(f, copy / fs::relative(f, project_));
    ASSERT_EQ(RunSavedCopy(copy), 0) << shelltest::Slurp((copy / "run.err").string());
    EXPECT_TRUE(SameFiles(FilesIn(copy / "particles"), session));
    if (c.kind == Named::kSequence) {
      // The copy's scene, read: the sequence it writes stays in the
      // project, where a run of the copy writes it.
      ASSERT_TRUE(NewScene());
      ASSERT_TRUE(LoadWorkspace((copy / "scene.cvn").c_str())) << cv::WorkspaceReadFault();
      Nodo* loader = GetNode(NT_EMITTER, 0);
      ASSERT_TRUE(loader);
      loader->SetParameterBlock();
      ParamBlock* page = loader->descriptor->param_block;
      const ParamItem* written = page->Item(page->FindItem(kOutputItem));
      ASSERT_TRUE(written->value);
      EXPECT_STREQ(static_cast<const char*>(written->value), "out/between");
      DeleteNodos(NT_ALL);
    }

    // A copy without them: the run does not pretend.
    const fs::path bare = dir_.path() / ("bare_" + tag);
    EXPECT_EQ(RunSavedCopy(bare), 1);
    const std::string last = LastLine(shelltest::Slurp((bare / "run.err").string()));
    EXPECT_NE(last.find("Batch run failed"), std::string::npos) << last;
    EXPECT_NE(last.find((bare / c.file).string()), std::string::npos) << last;
  }
}

// An object imported from outside the project is named by its full path
// and not copied in: a copy of the project on another machine reads it from
// its objects folder when the user put it there, as the manual says, and a
// copy without it fails its batch run naming the file.
TEST_F(SavedScene, AnObjectFromOutsideTravelsWhenPutInTheObjectsFolder) {
  const std::string manual = shelltest::Slurp(CV_MANUAL_DIR "/scene.md");
  std::string words;  // the manual's lines are wrapped
  for (char c : manual) words += c == '\n' ? ' ' : c;
  EXPECT_NE(words.find("copies no object file into the project"), std::string::npos);
  EXPECT_NE(words.find("looked for by its file name in the project's `objects` folder"), std::string::npos);

  const fs::path elsewhere = dir_.path() / "elsewhere" / "crate.obj";
  fs::create_directories(elsewhere.parent_path());
  std::ofstream(elsewhere) << BoxObj(Vector(0, 1, 0), 1.0f);
  ImportObject(elsewhere.c_str());
  ASSERT_TRUE(selnodo && selnodo->type == NT_OBJECT);
  auto* crate = static_cast<Body*>(selnodo);
  const std::string name = crate->name;
  const int vertices = crate->nv;
  ASSERT_GT(vertices, 0);
  EXPECT_FALSE(fs::exists(project_ / "objects" / "crate.obj"));
  maxframes = 1;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  DeleteNodos(NT_ALL);
  // Another machine: the file is not where the scene names it.
  const fs::path moved = dir_.path() / "crate.obj";
  fs::rename(elsewhere, moved);

  const fs::path bare = dir_.path() / "bare";
  EXPECT_NE(RunSavedCopy(bare), 0);
  const std::string last = LastLine(shelltest::Slurp((bare / "run.err").string()));
  EXPECT_NE(last.find(elsewhere.string()), std::string::npos) << last;

  fs::copy_file(moved, project_ / "objects" / "crate.obj");
  const fs::path copy = dir_.path() / "copy";
  ASSERT_EQ(RunSavedCopy(copy), 0) << shelltest::Slurp((copy / "run.err").string());
  ASSERT_TRUE(NewScene());
  ASSERT_TRUE(LoadWorkspace((copy / "scene.cvn").c_str())) << cv::WorkspaceReadFault();
  crate = static_cast<Body*>(GetNode(name.c_str()));
  ASSERT_TRUE(crate);
  EXPECT_EQ(crate->nv, vertices);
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

// Two nodes whose files a run would write under one name: two meshes of
// one prefix on frame ranges apart (a run writes every mesh's files at every
// frame, empty outside its range), in each mesh format; two emitters of one
// export prefix, or of one name (the default prefix) as a scene file may
// hold them; two wet/dry objects of one name; and the files plug-ins name
// after their node against each other and against the program's own: the
// wave surface's foam mask and a wet/dry texture, its cache and the dynamics
// cache, two Fill-Affect shape caches; the preview pictures and a wet/dry
// texture. The desktop's Start refuses the run
// and a fresh batch run fails at once, both naming the two nodes, and
// nothing is written.
TEST_F(SavedScene, NodesThatWouldWriteOneFileAreRefusedOnStartAndInBatch) {
  struct Case {
    const char* what;
    std::function<std::vector<std::string>()> build;  // the two nodes' names
    const char* file;                                  // the file named
    const char* who = nullptr;  // how the message names the two, when of two kinds
  };
  // The wave surface, writing its caches with its binary particle files.
  auto wave = [this](const char* name, bool texture) {
    auto* surface = static_cast<Creador*>(MakeNode(kWaveSurfaceClass));
    std::snprintf(surface->name, sizeof surface->name, "%s", name);
    surface->fluid->out_binary = true;
    uint8_t on = texture ? 1 : 0;
    EXPECT_TRUE(surface->descriptor->param_callback(kCalculateTextureItem, &on, surface));
    return surface;
  };
  auto meshes = [this](int output) {
    return [this, output] {
      auto* emitter = static_cast<Creador*>(MakeNode(kCircleClass));
      emitter->fluid->Regenera();
      std::vector<std::string> names;
      for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdNew));
        EXPECT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdInsertAllFluids));
        Malla* m = cv::MeshPanel().mesh;
        std::snprintf(m->file_prefix, sizeof m->file_prefix, "%s", "dam");
        m->outputs[output] = 1;
        m->polygon_size = 0.05f;
        m->full_sequence = 0;
        m->begin_frame = i == 0 ? 0 : 3;
        m->end_frame = i == 0 ? 1 : 4;
        names.push_back(m->name);
      }
      return names;
    };
  };
  auto emitters = [this](bool one_name) {
    return [this, one_name] {
      std::vector<std::string> names;
      for (int i = 0; i < 2; ++i) {
        auto* e = static_cast<Creador*>(MakeNode(kCircleClass));
        e->fluid->Regenera();
        e->fluid->out_binary = true;
        if (one_name) std::snprintf(e->name, sizeof e->name, "%s", "Water");
        else std::snprintf(e->fluid->file_prefix, sizeof e->fluid->file_prefix, "%s", "Water");
        names.push_back(e->name);
      }
      return names;
    };
  };
  const Case cases[] = {
      {"binary meshes", meshes(OUT_BIN), "meshes/dam00000.bin"},
      {"OBJ meshes", meshes(OUT_OBJ), "meshes/dam00000.obj"},
      {"LWO2 meshes", meshes(OUT_LWO2), "meshes/dam000.lwo"},
      {"emitters of one prefix", emitters(false), "particles/Water00000.bin"},
      {"emitters of one name", emitters(true), "particles/Water00000.bin"},
      {"wet/dry objects of one name",
       [this] {
         std::vector<std::string> names;
         for (int i = 0; i < 2; ++i) {
           Body* b = Import("box", BoxObj(Vector(2.0f * i, 0, 0), 1.0f));
           std::snprintf(b->name, sizeof b->name, "%s", "box");  // as a scene file may hold them
           b->wet_dry = true;
           b->wet_resolution = 8;
           names.push_back(b->name);
         }
         output_textures = true;
         return names;
       },
       "images/box00000."},
      {"a foam mask and a wet/dry texture",
       [&, this] {
         wave("Sea", true);
         Body* b = Import("box", BoxObj(Vector(0, 0, 0), 1.0f));
         std::snprintf(b->name, sizeof b->name, "%s", "Sea");
         b->wet_dry = true;
         b->wet_resolution = 8;
         output_textures = true;
         texture_format = 13;  // TGA, as the foam mask is written
         return std::vector<std::string>{"Sea", "Sea"};
       },
       "images/Sea00000.tga", "Emitter \"Sea\" and object \"Sea\""},
      {"a wave cache and the dynamics cache",
       [&, this] {
         wave("dynamics", false);
         EXPECT_TRUE(FallingBox());
         output_dynamics = true;
         return std::vector<std::string>{"dynamics", "dynamics"};
       },
       "objects/dynamics.sd", "The dynamics cache and emitter \"dynamics\""},
      {"preview pictures and a wet/dry texture",
       [this] {
         Body* b = Import("box", BoxObj(Vector(0, 0, 0), 1.0f));
         std::snprintf(b->name, sizeof b->name, "%s", "box");
         b->wet_dry = true;
         b->wet_resolution = 8;
         output_textures = true;
         texture_format = 4;  // JPEG, as the preview pictures are written
         SimulationOptions& o = sim_options;
         o.save_image_seq = true;
         o.image_kind = 20;
         std::snprintf(o.sequence_dir, sizeof o.sequence_dir, "%s", "images");
         std::snprintf(o.sequence_name, sizeof o.sequence_name, "%s", "box");
         flag_graphics = true;  // the desktop draws them, as a batch run does
         return std::vector<std::string>{"box", "box"};
       },
       "images/box00000.jpg", "The preview pictures and object \"box\""},
      {"two Fill-Affect shape caches",
       [this] {
         struct Picker : shelltest::LogSpy {
           Nodo* pick = nullptr;
           Nodo* OpenSelectNodoWindow(HWND, Nodo*, int) override { return pick; }
         } picker;
         std::vector<std::string> names;
         for (int i = 0; i < 2; ++i) {
           picker.pick = Import("soft" + std::to_string(i), BoxObj(Vector(2.0f * i, 0, 0), 0.3f));
           auto* e = static_cast<Creador*>(MakeNode(kFillAffectClass));
           std::snprintf(e->name, sizeof e->name, "%s", "Soft");  // as a scene file may hold them
           std::snprintf(e->fluid->file_prefix, sizeof e->fluid->file_prefix, "soft%d_", i);
           e->fluid->out_binary = true;
           EXPECT_TRUE(e->descriptor->param_callback(kFillObjectItem, nullptr, e));
           names.push_back(e->name);
         }
         return names;
       },
       "particles/Soft.sd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(NewScene());
    std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.c_str());  // New points it at the default
    output_textures = false;
    output_dynamics = false;
    texture_format = 0;
    flag_graphics = false;
    fs::remove_all(project_);
    fs::create_directories(project_ / "objects");
    const std::vector<std::string> names = c.build();
    ASSERT_EQ(names.size(), 2u);
    maxframes = 4;
    ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
    SimControlCommand(kStartStopButton);
    EXPECT_FALSE(sim_active);
    EXPECT_EQ(frame, 0);
    for (const char* sub : {"meshes", "particles", "images"}) EXPECT_TRUE(FilesIn(project_ / sub).empty()) << sub;

    const fs::path batch = dir_.path() / "batch";
    fs::remove_all(batch);
    EXPECT_EQ(RunSavedCopy(batch), 1);
    const std::string last = LastLine(shelltest::Slurp((batch / "run.err").string()));
    EXPECT_NE(last.find("Batch run failed"), std::string::npos) << last;
    const bool both = c.who ? last.find(c.who) != std::string::npos
                            : last.find("\"" + names[0] + "\" and \"" + names[1] + "\"") != std::string::npos ||
                                  last.find("\"" + names[1] + "\" and \"" + names[0] + "\"") != std::string::npos;
    EXPECT_TRUE(both) << last;
    EXPECT_NE(last.find(c.file), std::string::npos) << last;
    for (const char* sub : {"meshes", "particles", "images"}) EXPECT_TRUE(FilesIn(batch / sub).empty()) << sub;
    EXPECT_FALSE(fs::exists(batch / c.file));
  }
  output_textures = false;
  output_dynamics = false;
  texture_format = 0;
  flag_graphics = false;
}

// No output takes the place of a file the scene reads an object from: a
// mesh of an earlier run imported as an object, with the mesh still writing
// OBJ files of that prefix. Start refuses the run and a batch run fails at
// once, both naming the mesh, the object and the file, which keeps its bytes.
TEST_F(SavedScene, AnOutputOverAFileAnObjectIsReadFromIsRefused) {
  fs::create_directories(project_ / "meshes");
  auto* emitter = static_cast<Creador*>(MakeNode(kCircleClass));
  ASSERT_TRUE(emitter);
  emitter->fluid->Regenera();
  ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdNew));
  ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdInsertAllFluids));
  Malla* mesh = cv::MeshPanel().mesh;
  std::snprintf(mesh->file_prefix, sizeof mesh->file_prefix, "%s", "dam");
  mesh->outputs[OUT_OBJ] = 1;
  mesh->polygon_size = 0.05f;
  const fs::path source = project_ / "meshes" / "dam00002.obj";
  const std::string box = BoxObj(Vector(0, -2, 0), 1.0f);
  std::ofstream(source) << box;
  ImportObject(source.c_str());
  ASSERT_TRUE(selnodo && selnodo->type == NT_OBJECT);
  const std::string object = selnodo->name;
  maxframes = 4;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));

  SimControlCommand(kStartStopButton);
  EXPECT_FALSE(sim_active);
  EXPECT_EQ(shelltest::Slurp(source.string()), box);
  EXPECT_EQ(FilesIn(project_ / "meshes").size(), 1u);

  EXPECT_EQ(RunCorvane(project_, {"-auto", (project_ / "scene.cvn").string()}), 1);
  const std::string last = LastLine(shelltest::Slurp((project_ / "run.err").string()));
  const std::string parts[] = {"Batch run failed", "Mesh \"" + std::string(mesh->name) + "\"", "meshes/dam00002.obj",
                               "object \"" + object + "\""};
  for (const std::string& part : parts)
    EXPECT_NE(last.find(part), std::string::npos) << part << " in: " << last;
  EXPECT_EQ(shelltest::Slurp(source.string()), box);
  EXPECT_EQ(FilesIn(project_ / "meshes").size(), 1u);

}

// A farm's meshing of the frames it plays writes those frames' files: a mesh
// of an earlier run imported as an object is refused there too, while a
// range that does not write the object's file runs.
TEST_F(SavedScene, MeshingPlayedFramesOverAFileAnObjectIsReadFromIsRefused) {
  auto* emitter = static_cast<Creador*>(MakeNode(kCircleClass));
  ASSERT_TRUE(emitter);
  emitter->fluid->Regenera();
  emitter->fluid->out_binary = true;
  ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdNew));
  ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdInsertAllFluids));
  Malla* mesh = cv::MeshPanel().mesh;
  std::snprintf(mesh->file_prefix, sizeof mesh->file_prefix, "%s", "dam");
  mesh->outputs[OUT_OBJ] = 1;
  mesh->polygon_size = 0.05f;
  maxframes = 4;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  ASSERT_EQ(RunCorvane(project_, {"-auto", (project_ / "scene.cvn").string()}), 0)
      << shelltest::Slurp((project_ / "run.err").string());
  const fs::path source = project_ / "meshes" / "dam00002.obj";
  const std::string box = BoxObj(Vector(0, -2, 0), 1.0f);
  std::ofstream(source) << box;
  ImportObject(source.c_str());
  ASSERT_TRUE(selnodo && selnodo->type == NT_OBJECT);
  const std::string object = selnodo->name;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));

  EXPECT_EQ(RunCorvane(project_, {"-auto", "-mesh", "-play", "0", "4", (project_ / "scene.cvn").string()}), 1);
  const std::string last = LastLine(shelltest::Slurp((project_ / "run.err").string()));
  const std::string parts[] = {"Batch run failed", "Mesh \"" + std::string(mesh->name) + "\"", "meshes/dam00002.obj",
                               "object \"" + object + "\""};
  for (const std::string& part : parts)
    EXPECT_NE(last.find(part), std::string::npos) << part << " in: " << last;
  EXPECT_EQ(shelltest::Slurp(source.string()), box);
  EXPECT_EQ(RunCorvane(project_, {"-auto", "-mesh", "-play", "3", "4", (project_ / "scene.cvn").string()}), 0)
      << shelltest::Slurp((project_ / "run.err").string());
  EXPECT_EQ(shelltest::Slurp(source.string()), box);

  // The desktop's meshing: building frame 2, or switching meshing on for
  // every frame played.
  frame = 2;
  EXPECT_FALSE(cv::MeshPanelCommand(cv::kMeshCmdBuild));
  EXPECT_FALSE(cv::MeshPanelCommand(cv::kMeshCmdBuildSwitch));
  EXPECT_FALSE(mesh_build_flag);
  frame = 0;
  EXPECT_EQ(shelltest::Slurp(source.string()), box);

  // A mesh built on frames 0 and 1 alone never writes frame 2's file when
  // played frames are meshed; a run writes every frame's, and stays refused.
  mesh->full_sequence = 0;
  mesh->begin_frame = 0;
  mesh->end_frame = 1;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  EXPECT_EQ(RunCorvane(project_, {"-auto", "-mesh", "-play", "0", "4", (project_ / "scene.cvn").string()}), 0)
      << shelltest::Slurp((project_ / "run.err").string());
  EXPECT_EQ(shelltest::Slurp(source.string()), box);
  EXPECT_EQ(RunCorvane(project_, {"-auto", (project_ / "scene.cvn").string()}), 1);
  EXPECT_NE(LastLine(shelltest::Slurp((project_ / "run.err").string())).find("meshes/dam00002.obj"),
            std::string::npos);
  EXPECT_EQ(shelltest::Slurp(source.string()), box);
}

// A Binary Loader with in-between frames writes its output sequence at
// every frame shown: never
// over the files a playback reads (another emitter's cached frames, or the
// sequence the loader plays itself). The batch playback fails at once
// naming the loader and the file, the window's playback is refused, and a
// frame looked at writes nothing there; an output of its own is written.
TEST_F(SavedScene, ALoaderNeverWritesItsOutputOverAFileThatIsPlayed) {
  auto* water = static_cast<Creador*>(MakeNode(kCircleClass));
  ASSERT_TRUE(water);
  std::snprintf(water->name, sizeof water->name, "%s", "Water");
  water->fluid->out_binary = true;
  maxframes = 2;
  RunToTheEnd();
  ASSERT_EQ(FilesIn(project_ / "particles").size(), 3u);
  fs::create_directories(project_ / "seq");
  for (int i = 0; i <= 2; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%05d.bin", i);
    fs::copy_file(project_ / "particles" / ("Water" + std::string(name)), project_ / "seq" / ("drop" + std::string(name)));
  }
  cv::PressFrameButton(cv::kFirstFrameButton);
  auto* loader = static_cast<Creador*>(MakeNode(kBinaryLoaderClass));
  ASSERT_TRUE(loader);
  const std::string sequence = (project_ / "seq" / "drop").string();
  ASSERT_TRUE(loader->descriptor->param_callback(kSequenceItem, const_cast<char*>(sequence.c_str()), loader));
  int32_t subdivisions = 1;  // in-between frames, which it writes
  ASSERT_TRUE(loader->descriptor->param_callback(kSubdivisionsItem, &subdivisions, loader));
  struct Case {
    const char* output;
    const char* file;  // the file named; none when the output is the loader's own
  };
  const Case cases[] = {{"particles/Water", "particles/Water00000.bin"},
                        {"seq/drop", "seq/drop00000.bin"},
                        {"out/between", nullptr}};
  fs::create_directories(project_ / "out");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string output = (project_ / c.output).string();
    ASSERT_TRUE(loader->descriptor->param_callback(kOutputItem, const_cast<char*>(output.c_str()), loader));
    ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
    const auto cached = FilesIn(project_ / "particles");
    const auto played = FilesIn(project_ / "seq");
    const int status = RunCorvane(project_, {"-auto", "-play", "0", "2", (project_ / "scene.cvn").string()});
    const std::string last = LastLine(shelltest::Slurp((project_ / "run.err").string()));
    {
      shelltest::LogSpy spy;
      TogglePlayback();
      JoinPlayback();
      GoToFrameNumber(1);
      GoToFrameNumber(0);
      if (c.file) {
        ASSERT_EQ(spy.boxes.size(), 1u);
        EXPECT_NE(spy.boxes[0].text.find(c.output), std::string::npos) << spy.boxes[0].text;
      }
    }
    EXPECT_TRUE(SameFiles(FilesIn(project_ / "particles"), cached));
    EXPECT_TRUE(SameFiles(FilesIn(project_ / "seq"), played));
    if (!c.file) {
      EXPECT_EQ(status, 0) << last;
      EXPECT_TRUE(fs::exists(project_ / "out" / "between00002.bin"));
      continue;
    }
    EXPECT_EQ(status, 1);
    for (const std::string& part : {std::string("Batch run failed"), std::string("\"") + loader->name + "\"",
                                   std::string(c.file)})
      EXPECT_NE(last.find(part), std::string::npos) << part << " in: " << last;
  }
}

// The files as a sequence `prefix`00000.bin on.
void WriteSequence(const std::vector<std::pair<std::string, std::vector<char>>>& files, const fs::path& prefix) {
  fs::create_directories(prefix.parent_path());
  for (std::size_t i = 0; i < files.size(); ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "%05zu.bin", i);
    std::ofstream(prefix.string() + number, std::ios::binary)
        .write(files[i].second.data(), static_cast<std::streamsize>(files[i].second.size()));
  }
}

// A Binary Loader whose output sequence is the one an N-Binary Loader plays
// (picked on its page): the playback on the farm fails naming the file,
// the window's is refused, a frame looked at writes nothing there, and the
// played files stay as they were.
TEST_F(SavedScene, ALoaderNeverWritesItsOutputOverASequenceAnotherLoaderPlays) {
  PickingHost picking;
  Creador* water = cv::CreateEmitterOfClass(kCircleClass);
  ASSERT_TRUE(water);
  water->fluid->out_binary = true;
  maxframes = 2;
  RunToTheEnd();
  const auto written = FilesIn(project_ / "particles");
  ASSERT_EQ(written.size(), 3u);
  for (const char* folder : {"seq", "own"}) WriteSequence(written, project_ / folder / "drop");
  ASSERT_TRUE(NewScene());
  std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.c_str());
  fs::remove_all(project_ / "particles");
  auto* many = static_cast<Creador*>(MakeNode(kNBinaryLoaderClass));
  auto* loader = static_cast<Creador*>(MakeNode(kBinaryLoaderClass));
  ASSERT_TRUE(many && loader);
  picking.path = (project_ / "seq" / "drop00000.bin").string();
  ASSERT_TRUE(many->descriptor->param_callback(kAddSequenceItem, nullptr, many));
  const std::string sequence = (project_ / "own" / "drop").string();
  ASSERT_TRUE(loader->descriptor->param_callback(kSequenceItem, const_cast<char*>(sequence.c_str()), loader));
  int32_t subdivisions = 1;
  ASSERT_TRUE(loader->descriptor->param_callback(kSubdivisionsItem, &subdivisions, loader));
  const std::string output = (project_ / "seq" / "drop").string();
  ASSERT_TRUE(loader->descriptor->param_callback(kOutputItem, const_cast<char*>(output.c_str()), loader));
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  const auto played = FilesIn(project_ / "seq");
  EXPECT_EQ(RunCorvane(project_, {"-auto", "-play", "0", "2", (project_ / "scene.cvn").string()}), 1);
  const std::string last = LastLine(shelltest::Slurp((project_ / "run.err").string()));
  EXPECT_NE(last.find("seq/drop00000.bin"), std::string::npos) << last;
  {
    shelltest::LogSpy spy;
    TogglePlayback();
    JoinPlayback();
    GoToFrameNumber(1);
    GoToFrameNumber(0);
    EXPECT_EQ(spy.boxes.size(), 1u) << "the window's playback refused";
  }
  EXPECT_TRUE(SameFiles(FilesIn(project_ / "seq"), played));
}

// Either loader picking an emitter's sequence, whose frame 0 holds no
// particle (nor a smoothing length), at frame 0: the loader's fluid keeps a
// resolution, the scene saved then is one a fresh process reads and runs,
// and it can still be saved after a run and |< (frame 0 made again).
TEST_F(SavedScene, ALoaderOnASequenceWhoseFirstFileIsEmptyKeepsAScene) {
  PickingHost picking;
  Creador* water = cv::CreateEmitterOfClass(kCircleClass);
  ASSERT_TRUE(water);
  water->fluid->out_binary = true;
  maxframes = 2;
  RunToTheEnd();
  const auto written = FilesIn(project_ / "particles");
  ASSERT_EQ(written.size(), 3u);
  ASSERT_EQ(ParticleCount(written[0].second), 0);
  WriteSequence(written, project_ / "seq" / "drop");
  const std::string first = (project_ / "seq" / "drop00000.bin").string();
  const std::string prefix = (project_ / "seq" / "drop").string();
  for (int cls : {kBinaryLoaderClass, kNBinaryLoaderClass}) {
    SCOPED_TRACE(cls == kBinaryLoaderClass ? "Binary Loader" : "N-Binary Loader");
    ASSERT_TRUE(NewScene());
    std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.c_str());
    fs::remove_all(project_ / "particles");
    auto* loader = static_cast<Creador*>(MakeNode(cls));
    ASSERT_TRUE(loader);
    loader->fluid->out_binary = true;
    picking.path = first;
    if (cls == kBinaryLoaderClass)
      ASSERT_TRUE(loader->descriptor->param_callback(kSequenceItem, const_cast<char*>(prefix.c_str()), loader));
    else
      ASSERT_TRUE(loader->descriptor->param_callback(kAddSequenceItem, nullptr, loader));
    EXPECT_GT(loader->fluid->resolution, 0.0);
    maxframes = 2;
    ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
    EXPECT_EQ(RunCorvane(project_, {"-auto", (project_ / "scene.cvn").string()}), 0)
        << LastLine(shelltest::Slurp((project_ / "run.err").string()));
    RunToTheEnd();
    cv::PressFrameButton(cv::kFirstFrameButton);
    EXPECT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str())) << "saved after a run and |<";
    EXPECT_GT(loader->fluid->resolution, 0.0);
    EXPECT_TRUE(std::isfinite(loader->fluid->h));
  }
}

// The same for objects driven by a scene-data file: the dynamics cache of an
// earlier run imported as a scene, with a dynamic object still writing the
// cache of that name. The run would write the frames the import reads.
TEST_F(SavedScene, TheDynamicsCacheOverAnImportedSceneDataFileIsRefused) {
  maxframes = 3;
  Body* box = FallingBox();
  ASSERT_TRUE(box);
  output_dynamics = true;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  const fs::path earlier = dir_.path() / "earlier";
  ASSERT_EQ(RunSavedCopy(earlier), 0) << shelltest::Slurp((earlier / "run.err").string());
  const fs::path source = project_ / "objects" / "dynamics.sd";
  fs::copy_file(earlier / "objects" / "dynamics.sd", source, fs::copy_options::overwrite_existing);
  const std::string cache = shelltest::Slurp(source.string());
  ASSERT_FALSE(cache.empty());
  // The imported scene's object is a new one beside the dynamic crate.
  std::snprintf(box->name, sizeof box->name, "%s", "crate");
  ImportObject(source.c_str());
  Body* driven = nullptr;
  for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next())
    if (static_cast<Body*>(it.current)->source == OS_SD) driven = static_cast<Body*>(it.current);
  ASSERT_TRUE(driven);
  const std::string object = driven->name;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));

  SimControlCommand(kStartStopButton);
  EXPECT_FALSE(sim_active);
  while (sim_active) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(shelltest::Slurp(source.string()), cache);

  EXPECT_EQ(RunCorvane(project_, {"-auto", (project_ / "scene.cvn").string()}), 1);
  const std::string last = LastLine(shelltest::Slurp((project_ / "run.err").string()));
  const std::string parts[] = {"Batch run failed", "dynamics cache", "objects/dynamics.sd",
                               "object \"" + object + "\""};
  for (const std::string& part : parts)
    EXPECT_NE(last.find(part), std::string::npos) << part << " in: " << last;
  EXPECT_EQ(shelltest::Slurp(source.string()), cache);
}

// An output folder may be a link to another folder of the project: two
// emitters of one export prefix, one writing through a link to the project
// folder itself, write the same files, and are refused as when both write
// into the project's particles folder by its own name.
TEST_F(SavedScene, OutputsMeetingThroughALinkedFolderAreRefused) {
  const char* names[2] = {"Water", "Foam"};
  for (const char* name : names) {
    auto* e = static_cast<Creador*>(MakeNode(kCircleClass));
    ASSERT_TRUE(e);
    std::snprintf(e->name, sizeof e->name, "%s", name);
    e->fluid->Regenera();
    e->fluid->out_binary = true;
    std::snprintf(e->fluid->file_prefix, sizeof e->fluid->file_prefix, "%s", "Water");
    if (name == names[1]) std::snprintf(e->fluid->output_folder, sizeof e->fluid->output_folder, "%s", "alias");
  }
  fs::create_directory_symlink(".", project_ / "alias");
  maxframes = 2;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  SimControlCommand(kStartStopButton);
  EXPECT_FALSE(sim_active);
  EXPECT_EQ(frame, 0);
  EXPECT_TRUE(FilesIn(project_ / "particles").empty());

  const fs::path batch = dir_.path() / "batch";
  fs::create_directories(batch);
  fs::create_directory_symlink(".", batch / "alias");
  EXPECT_EQ(RunSavedCopy(batch), 1);
  const std::string last = LastLine(shelltest::Slurp((batch / "run.err").string()));
  EXPECT_NE(last.find("Emitters \"Water\" and \"Foam\" would write the same files"), std::string::npos) << last;
  EXPECT_NE(last.find("particles/Water00000.bin"), std::string::npos) << last;
  EXPECT_TRUE(FilesIn(batch / "particles").empty());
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
