// A project received from elsewhere (an archive keeps links) may hold links,
// pipes, folders and read-only files where a run's outputs go. A fresh batch
// run of such a project never writes or reads outside it, never waits on a
// pipe, and fails naming the file it could not write.

#include <sys/stat.h>

#include <functional>
#include <map>
#include <thread>

#include "objects/wet_dry.h"
#include "platform/tests/part_swapper.h"
#include "saved_scene_util.h"
#include "scene/simulation_options.h"

namespace savedscene {
namespace {

// Every kind of file a run writes, told by its path inside the project.
struct OutputKind {
  const char* what;
  std::function<bool(const std::string& relative)> is;
};

bool Starts(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
bool Ends(const std::string& s, const std::string& suffix) { return s.ends_with(suffix); }

// The files below `folder` (recursive; links and pipes too, folders not),
// relative to it.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (!e.is_directory() || e.is_symlink()) out.push_back(fs::relative(e.path(), folder).string());
  std::sort(out.begin(), out.end());
  return out;
}

class PlantedOutputs : public SavedScene {
 protected:
  // A scene that writes every kind of output: particles and their mesh, a
  // wave surface with its foam mask and cache, a falling box with the
  // dynamics cache and a wet/dry texture, a backup at every frame, and JPEG
  // previews ("scene.cvn") or a movie ("movie.cvn").
  void SaveScenes() {
    auto* water = static_cast<Creador*>(MakeNode(kCircleClass));
    auto* surface = static_cast<Creador*>(MakeNode(kWaveSurfaceClass));
    Body* box = FallingBox();
    ASSERT_TRUE(water && surface && box);
    water->fluid->Regenera();
    water->fluid->out_binary = true;
    surface->fluid->out_binary = true;
    uint8_t on = 1;
    ASSERT_TRUE(surface->descriptor->param_callback(kCalculateTextureItem, &on, surface));
    ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdNew));
    ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdInsertAllFluids));
    ASSERT_TRUE(cv::MeshPanel().mesh);
    cv::MeshPanel().mesh->outputs[OUT_BIN] = 1;
    cv::MeshPanel().mesh->polygon_size = 0.1f;
    output_dynamics = true;
    box->wet_dry = true;
    box->wet_resolution = 8;
    output_textures = true;
    SimulationOptions& o = sim_options;
    o.backup_on = true;
    o.backup_mode = 2;
    o.backup_every = 1;
    o.backup_files = 1;
    o.save_image_seq = true;
    o.image_kind = 20;
    maxframes = 2;
    ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
    o.image_kind = 12;
    std::snprintf(o.sequence_name, sizeof o.sequence_name, "%s", "movie");
    ASSERT_TRUE(SaveWorkspace((project_ / "movie.cvn").c_str()));
  }

  // The scenes and the objects' files in a project of its own.
  fs::path Copy(const std::string& name) const {
    const fs::path copy = dir_.path() / name;
    fs::create_directories(copy / "objects");
    for (const auto& e : fs::directory_iterator(project_ / "objects"))
      if (e.path().extension() == ".obj") fs::copy_file(e.path(), copy / "objects" / e.path().filename());
    for (const char* scene : {"scene.cvn", "movie.cvn"}) fs::copy_file(project_ / scene, copy / scene);
    return copy;
  }

  // A fresh batch run of the copy's scene, ended if it outlives the limit.
  static cv::ChildResult Run(const fs::path& copy, const std::string& scene, const std::string& log = "run") {
    cv::SpawnOptions options;
    options.stdout_file = (copy / (log + ".log")).string();
    options.stderr_file = (copy / (log + ".err")).string();
    options.time_limit_s = 120;
    return cv::RunChild({CV_CORVANE_PROGRAM, "-auto", (copy / scene).string()}, options);
  }
};

const OutputKind kOutputs[] = {
    {"particle file", [](const std::string& p) { return Starts(p, "particles/") && Ends(p, "00001.bin"); }},
    {"mesh file", [](const std::string& p) { return Starts(p, "meshes/") && Ends(p, "00001.bin"); }},
    {"preview image", [](const std::string& p) { return p == "preview/im00001.jpg"; }},
    {"movie", [](const std::string& p) { return p == "preview/movie.avi"; }},
    {"dynamics cache", [](const std::string& p) { return p == "objects/dynamics.sd"; }},
    {"wave cache", [](const std::string& p) { return Starts(p, "objects/") && Ends(p, ".sd") && p != "objects/dynamics.sd"; }},
    {"wave surface object", [](const std::string& p) { return Starts(p, "objects/") && Ends(p, ".lwo"); }},
    {"foam mask", [](const std::string& p) { return Starts(p, "images/") && Ends(p, "00001.tga"); }},
    {"texture image", [](const std::string& p) { return Starts(p, "images/box") && Ends(p, "00001.bmp"); }},
    {"backup", [](const std::string& p) { return p == "scene_backup_0.cvn"; }},
};

enum class Plant { kPipe, kFolder, kReadOnly };

TEST_F(PlantedOutputs, NothingPlantedLeadsARunOutOfItsProjectOrHoldsIt) {
  SaveScenes();
  // What a run of an untouched copy writes: one file of each kind named.
  const fs::path clean = Copy("clean");
  for (const char* scene : {"scene.cvn", "movie.cvn"}) {
    const cv::ChildResult r = Run(clean, scene);
    ASSERT_EQ(r.status, 0) << scene << ": " << shelltest::Slurp((clean / "run.err").string());
  }
  const std::vector<std::string> written = Listing(clean);
  std::map<std::string, std::string> file_of;  // kind -> the file planted on
  for (const OutputKind& kind : kOutputs) {
    for (const std::string& p : written)
      if (kind.is(p) && !file_of.count(kind.what)) file_of[kind.what] = p;
    ASSERT_TRUE(file_of.count(kind.what)) << "the run writes no " << kind.what << ": " << ::testing::PrintToString(written);
  }

  // Outside the projects: a file and a folder the plants lead to.
  const fs::path outside = dir_.path() / "outside";
  fs::create_directories(outside / "folder");
  const auto outside_before = [&] { return FilesIn(outside); };
  std::ofstream(outside / "victim", std::ios::binary) << "keep";
  const auto before = outside_before();

  struct Row {
    std::string name, scene;
    std::function<void(const fs::path& copy)> plant;
    std::function<void(const fs::path& copy, const cv::ChildResult& r)> check;
  };
  std::vector<Row> rows;
  // A link in place of every output: the run replaces each link with its
  // own file and goes on.
  rows.push_back({"links", "scene.cvn",
                  [&](const fs::path& copy) {
                    int n = 0;
                    for (const auto& [what, p] : file_of) {
                      fs::create_directories((copy / p).parent_path());
                      if (++n % 2)
                        fs::create_symlink(outside / "victim", copy / p);
                      else
                        fs::create_directory_symlink(outside / "folder", copy / p);
                    }
                  },
                  [&](const fs::path& copy, const cv::ChildResult& r) {
                    EXPECT_EQ(r.status, 0) << shelltest::Slurp((copy / "run.err").string());
                    for (const auto& [what, p] : file_of)
                      if (p != "preview/movie.avi") {
                        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(copy / p))) << what << " " << p;
                      }
                  }});
  rows.push_back({"movie link", "movie.cvn",
                  [&](const fs::path& copy) {
                    fs::create_directories(copy / "preview");
                    fs::create_symlink(outside / "victim", copy / "preview/movie.avi");
                  },
                  [&](const fs::path& copy, const cv::ChildResult& r) {
                    EXPECT_EQ(r.status, 0) << shelltest::Slurp((copy / "run.err").string());
                    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(copy / "preview/movie.avi")));
                  }});
  // Output folders that are links to a folder outside: nothing is written
  // there, and the run fails naming a file it could not write.
  rows.push_back({"folder links", "scene.cvn",
                  [&](const fs::path& copy) {
                    for (const char* sub : {"particles", "meshes", "preview", "images"}) {
                      fs::create_directories(outside / "folder" / sub);
                      fs::create_directory_symlink(outside / "folder" / sub, copy / sub);
                    }
                  },
                  [&](const fs::path& copy, const cv::ChildResult& r) {
                    EXPECT_EQ(r.status, 1);
                    const std::string last = LastLine(shelltest::Slurp((copy / "run.err").string()));
                    EXPECT_NE(last.find("not written: " + copy.string() + "/"), std::string::npos) << last;
                    EXPECT_NE(shelltest::Slurp((copy / "run.err").string()).find("its folder leads outside the project"),
                              std::string::npos);
                  }});
  // What stays the user's to place: an output folder linked to another
  // folder inside the project, and a project folder that is itself a link.
  rows.push_back({"folder linked inside", "scene.cvn",
                  [](const fs::path& copy) {
                    fs::create_directories(copy / "cache" / "particles");
                    fs::create_directory_symlink(copy / "cache" / "particles", copy / "particles");
                  },
                  [](const fs::path& copy, const cv::ChildResult& r) {
                    EXPECT_EQ(r.status, 0) << shelltest::Slurp((copy / "run.err").string());
                    EXPECT_EQ(FilesIn(copy / "cache" / "particles").size(), 6u);
                  }});
  rows.push_back({"project linked", "scene.cvn",
                  [](const fs::path& copy) {
                    fs::rename(copy, copy.string() + "_real");
                    fs::create_directory_symlink(copy.string() + "_real", copy);
                  },
                  [](const fs::path& copy, const cv::ChildResult& r) {
                    EXPECT_EQ(r.status, 0) << shelltest::Slurp((copy / "run.err").string());
                    EXPECT_EQ(FilesIn(copy.string() + "_real/particles").size(), 6u);
                  }});
  // Each kind of output with a pipe, a folder or a read-only file in its
  // place: the run fails at once, naming it, and leaves it as it was.
  int turn = 0;
  for (const auto& [what, p] : file_of) {
    const Plant plant = static_cast<Plant>(turn++ % 3);
    const std::string path = p;
    rows.push_back({std::string(what) + (plant == Plant::kPipe ? " pipe" : plant == Plant::kFolder ? " folder" : " read-only"),
                    path == "preview/movie.avi" ? "movie.cvn" : "scene.cvn",
                    [path, plant](const fs::path& copy) {
                      const fs::path at = copy / path;
                      fs::create_directories(at.parent_path());
                      if (plant == Plant::kPipe) {
                        ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
                      }
                      if (plant == Plant::kFolder) fs::create_directory(at);
                      if (plant == Plant::kReadOnly) {
                        std::ofstream(at, std::ios::binary) << "mine";
                        ::chmod(at.c_str(), 0444);
                      }
                    },
                    [path, plant](const fs::path& copy, const cv::ChildResult& r) {
                      EXPECT_EQ(r.status, 1);
                      const std::string last = LastLine(shelltest::Slurp((copy / "run.err").string()));
                      EXPECT_NE(last.find((copy / path).string()), std::string::npos) << last;
                      const char* why = plant == Plant::kPipe     ? "a named pipe, device or socket stands in its place"
                                        : plant == Plant::kFolder ? "a folder stands in its place"
                                                                  : "it is read-only";
                      if (path.find("backup") == std::string::npos) {
                        EXPECT_NE(shelltest::Slurp((copy / "run.err").string()).find(why), std::string::npos) << why;
                      }
                      const fs::file_status st = fs::symlink_status(copy / path);
                      switch (plant) {
                        case Plant::kPipe: EXPECT_TRUE(fs::is_fifo(st)); break;
                        case Plant::kFolder: EXPECT_TRUE(fs::is_directory(st)); break;
                        case Plant::kReadOnly: EXPECT_EQ(shelltest::Slurp((copy / path).string()), "mine"); break;
                      }
                    }});
  }

  // The rows run side by side, each in a copy of its own.
  std::vector<fs::path> copies;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    copies.push_back(Copy("row" + std::to_string(i)));
    rows[i].plant(copies.back());
  }
  std::vector<cv::ChildResult> results(rows.size());
  {
    std::vector<std::thread> runs;
    for (std::size_t i = 0; i < rows.size(); ++i)
      runs.emplace_back([&, i] { results[i] = Run(copies[i], rows[i].scene); });
    for (std::thread& t : runs) t.join();
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_FALSE(results[i].timed_out) << "the run waited";
    rows[i].check(copies[i], results[i]);
  }
  // Nothing outside was written, made or replaced.
  EXPECT_TRUE(SameFiles(outside_before(), before));
  EXPECT_EQ(Listing(outside), std::vector<std::string>{"victim"});
}

// A neighbour who may write the project folder takes part files' names over
// while batch runs write (links to a file and a folder outside, pipes,
// folders; and the same at final names not there yet), under a seed. A run
// never writes outside its project, and either ends with every file a run of
// an untouched copy writes, each a regular file (particle and mesh files with
// the same bytes), or fails naming a file of the project. CI runs a few
// seeds; CV_PART_RACE_SEEDS=<n> runs n.
TEST_F(PlantedOutputs, PartFilesSwappedWhileTheRunWritesAreNeverWrittenThroughOrLost) {
  SaveScenes();
  const fs::path clean = Copy("clean");
  for (const char* scene : {"scene.cvn", "movie.cvn"}) {
    const cv::ChildResult r = Run(clean, scene);
    ASSERT_EQ(r.status, 0) << scene << ": " << shelltest::Slurp((clean / "run.err").string());
  }
  std::vector<std::string> written;
  for (const std::string& p : Listing(clean))
    if (!Starts(p, "run.") && !Starts(p, "objects/") && !Ends(p, ".cvn.log") && !Ends(p, ".cvn.err") &&
        p != "scene.cvn" && p != "movie.cvn")
      written.push_back(p);
  for (const std::string& p : Listing(clean))
    if (Starts(p, "objects/") && !Ends(p, ".obj")) written.push_back(p);

  int seeds = 2;
  if (const char* more = std::getenv("CV_PART_RACE_SEEDS"); more && *more) seeds = std::atoi(more);
  const fs::path outside = dir_.path() / "race-outside";
  fs::create_directories(outside / "folder");
  std::ofstream(outside / "victim", std::ios::binary) << "keep";
  const auto before = FilesIn(outside);

  std::vector<fs::path> copies;
  std::vector<std::vector<cv::ChildResult>> results(seeds);
  std::vector<int> swaps(seeds), plants(seeds);
  {
    std::vector<std::thread> runs;
    for (int seed = 1; seed <= seeds; ++seed) {
      copies.push_back(Copy("race" + std::to_string(seed)));
      const fs::path copy = copies.back();
      std::vector<std::string> folders = {copy.string()};
      for (const char* sub : {"particles", "meshes", "preview", "images", "objects"}) {
        fs::create_directories(copy / sub);
        folders.push_back((copy / sub).string());
      }
      runs.emplace_back([&, seed, copy, folders] {
        // Odd seeds plant links alone, and now and then, so that a run may
        // well end as if nothing had happened: then its files must all be
        // its own.
        const cv_test::PartSwapper::Mix mix{seed % 2 ? 6u : 2u, seed % 2 == 1};
        cv_test::PartSwapper swapper(folders, (outside / "victim").string(), (outside / "folder").string(), seed, mix);
        for (const char* scene : {"scene.cvn", "movie.cvn"}) results[seed - 1].push_back(Run(copy, scene, scene));
        swapper.Stop();
        swaps[seed - 1] = swapper.part_swaps();
        plants[seed - 1] = swapper.final_plants();
      });
    }
    for (std::thread& t : runs) t.join();
  }
  for (int seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << ": " << swaps[seed - 1] << " part files taken over, "
                                    << plants[seed - 1] << " final names planted");
    const fs::path copy = copies[seed - 1];
    std::printf("seed %d: %d part files taken over, %d final names planted, runs exit %d and %d\n", seed,
                swaps[seed - 1], plants[seed - 1], results[seed - 1][0].status, results[seed - 1][1].status);
    bool all_done = true;
    for (std::size_t i = 0; i < results[seed - 1].size(); ++i) {
      const cv::ChildResult& r = results[seed - 1][i];
      EXPECT_FALSE(r.timed_out) << "the run waited";
      if (r.status == 0) continue;
      all_done = false;
      EXPECT_EQ(r.status, 1);
      const std::string last =
          LastLine(shelltest::Slurp((copy / (i == 0 ? "scene.cvn.err" : "movie.cvn.err")).string()));
      EXPECT_NE(last.find(copy.string() + "/"), std::string::npos) << "names no file: " << last;
    }
    if (!all_done) continue;
    for (const std::string& p : written) {
      const bool regular = fs::is_regular_file(fs::symlink_status(copy / p));
      EXPECT_TRUE(regular) << p << " lost by a run that succeeded";
      if (regular && (Starts(p, "particles/") || Starts(p, "meshes/"))) {
        EXPECT_TRUE(shelltest::Slurp((copy / p).string()) == shelltest::Slurp((clean / p).string()))
            << p << " differs from the untouched copy's";
      }
    }
  }
  // Nothing outside was written, made or replaced.
  EXPECT_TRUE(SameFiles(FilesIn(outside), before));
  EXPECT_EQ(Listing(outside), std::vector<std::string>{"victim"});
}

// The movie is written beside its target through the whole run and put in
// place at its end: a neighbour who takes the part file's name over meanwhile
// (a link, a pipe, a folder there) fails the run, and its last line names the
// movie, as for every other file a run could not write.
TEST_F(PlantedOutputs, AMovieWhosePartFileWasTakenOverFailsTheRunNamingIt) {
  SaveScenes();
  const fs::path outside = dir_.path() / "movie-outside";
  fs::create_directories(outside / "folder");
  std::ofstream(outside / "victim", std::ios::binary) << "keep";
  int taken = 0;
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const fs::path copy = Copy("movie" + std::to_string(seed));
    fs::create_directories(copy / "preview");
    cv_test::PartSwapper swapper({(copy / "preview").string()}, (outside / "victim").string(),
                                 (outside / "folder").string(), seed);
    const cv::ChildResult r = Run(copy, "movie.cvn");
    swapper.Stop();
    ASSERT_GT(swapper.part_swaps() + swapper.final_plants(), 0);
    if (swapper.part_swaps() == 0) {
      // Only something planted at the movie's own name: replaced by the movie.
      EXPECT_EQ(r.status, 0) << shelltest::Slurp((copy / "run.err").string());
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(copy / "preview/movie.avi")));
      continue;
    }
    ++taken;
    EXPECT_EQ(r.status, 1);
    const std::string last = LastLine(shelltest::Slurp((copy / "run.err").string()));
    EXPECT_NE(last.find((copy / "preview/movie.avi").string()), std::string::npos) << last;
  }
  EXPECT_GT(taken, 0);
  EXPECT_EQ(shelltest::Slurp((outside / "victim").string()), "keep");
  EXPECT_TRUE(fs::is_empty(outside / "folder"));
}

}  // namespace
}  // namespace savedscene
