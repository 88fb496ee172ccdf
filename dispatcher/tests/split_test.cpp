#include "dispatcher/frame_files.h"
#include "test_util.h"

#include <utility>

namespace {

using dt::ScriptedUi;
using dt::TempDir;
using dt::Touch;

using Ranges = std::vector<std::pair<int, int>>;  // first, last per worker; (-1,-1) none

// Splits first..last (by the Range Found dialog) among workers whose active
// flags are given; returns each worker's range, or {-9,-9} when untouched.
Ranges Split(int first, int last, const std::vector<bool>& active) {
  ScriptedUi ui;
  ui.range_ok = true;
  ui.range_first = first;
  ui.range_last = last;
  CCVMeshDispatcherDoc doc(&ui);
  for (bool a : active) {
    Worker& w = doc.workers.emplace_back();
    w.active = a;
    w.first = w.last = -9;
  }
  doc.SplitRange({"f00000.bin"}, "/p/s.cvn");
  Ranges r;
  for (const Worker& w : doc.workers) {
    EXPECT_EQ(w.has_range, w.first >= 0);
    EXPECT_EQ(w.scene_path, w.active ? "/p/s.cvn" : "");
    r.push_back({w.first, w.last});
  }
  return r;
}

TEST(DispatcherSplit, DealsConsecutiveRunsWithTheRemainderToTheLastActiveWorker) {
  struct Case {
    int first, last;
    std::vector<bool> active;
    Ranges expected;
  } cases[] = {
      {0, 99, {true, true, true}, {{0, 32}, {33, 65}, {66, 99}}},
      {0, 9, {true, true, true, true}, {{0, 1}, {2, 3}, {4, 5}, {6, 9}}},
      {5, 6, {true, true, true}, {{-1, -1}, {-1, -1}, {5, 6}}},
      {7, 7, {true}, {{7, 7}}},
      {10, 20, {true, false, true}, {{10, 14}, {-9, -9}, {15, 20}}},
      {0, 3, {false, true, true, false}, {{-9, -9}, {0, 1}, {2, 3}, {-9, -9}}},
      {0, 5, {false, false}, {{-9, -9}, {-9, -9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << ".." << c.last << " on " << c.active.size());
    EXPECT_EQ(Split(c.first, c.last, c.active), c.expected);
  }
}

// Names read as the main program writes them: "<stem><number>.bin", the
// number as printf's "%05d" writes it. Frames from 100000 on take more
// digits, and are told from a stem ending in digits by the frame before
// them: a run that wrote frame 100000 wrote frame 99999.
TEST(DispatcherFrameNames, RangeOfNames) {
  struct Case {
    std::vector<std::string> names;
    int smallest, largest;
  } cases[] = {
      {{"a00003.bin", "a00010.bin", "bb00001.bin"}, 1, 10},
      {{"fluid00000.bin", "fluid99999.bin", "fluid100000.bin", "fluid2147483647.bin"}, 0, 2147483647},
      // "water2" at 0 and 1, not "water" at 200000 (no "water99999.bin").
      {{"water200000.bin", "water200001.bin", "water00003.bin"}, 0, 3},
      // Emitters named "Circle01" and "Circle02", as the program names them.
      {{"Circle0100000.bin", "Circle0100003.bin", "Circle0200001.bin"}, 0, 3},
      {{"Circle0100000.bin", "Circle0199999.bin", "Circle01100000.bin", "Circle0200001.bin"}, 0, 100000},
      // Beside "fluid99999.bin", "fluid100012.bin" is frame 100012 of "fluid".
      {{"fluid00007.bin", "fluid99999.bin", "fluid100012.bin"}, 7, 100012},
      {{"fluid00007.bin", "fluid100012.bin"}, 7, 12},
      // An offset below zero: "-0003" is -3.
      {{"m-0003.bin", "m00004.bin"}, -3, 4},
      // No frame file's name: too short, padded past five digits, not ".bin".
      {{"x.bin", "f0012x.bin", "fab000.bin", "p00002.bin.part", "p-0000.bin"}, 2147483647,
       -2147483647 - 1},
      // A number past an int is no frame.
      {{"q00001.bin", "q99999.bin", "q2147483648.bin"}, 1, 99999},
      {{}, 2147483647, -2147483647 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.names));
    int s = 0, l = 0;
    FrameRangeOfNames(c.names, s, l);
    EXPECT_EQ(s, c.smallest);
    EXPECT_EQ(l, c.largest);
  }
  EXPECT_EQ(cv::FrameFileStem("mesh00012.bin"), "mesh");
  EXPECT_EQ(cv::FrameFileNumber("mesh00012.bin"), 12);
  // Alone, a name that reads two ways takes the longer stem.
  EXPECT_EQ(cv::FrameFileStem("mesh123456.bin"), "mesh1");
  EXPECT_EQ(cv::FrameFileNumber("mesh123456.bin"), 23456);
  // With the stem known, a name reads one way only.
  EXPECT_EQ(cv::FrameNumberOf("water200012.bin", "water2"), 12);
  EXPECT_EQ(cv::FrameNumberOf("water200012.bin", "water"), 200012);
  EXPECT_EQ(cv::FrameNumberOf("water200012.bin", "wat"), std::nullopt);
  EXPECT_EQ(cv::FrameNumberOf("mesh-10000.bin", "mesh"), -10000);
}

// Every number the main program writes reads back as itself, under any
// stem, beside the files a run writing it leaves.
TEST(DispatcherFrameNames, EveryWrittenNumberReadsBack) {
  for (const char* stem : {"", "fluid", "water2", "a-", "10"}) {
    for (long long n : {0LL, 1LL, 12LL, 99999LL, 100000LL, 100012LL, 2147483647LL, -1LL, -9999LL, -10000LL,
                        -2147483648LL, 4294967294LL}) {
      char text[32];
      std::snprintf(text, sizeof text, "%05lld", n);
      const std::string name = std::string(stem) + text + ".bin";
      // The stem's other frames beside it, as a run that wrote it leaves
      // them: 99999 (or -9999) on its way to a longer number.
      std::vector<std::string> names = {name};
      for (const char* f : {"00000", "00001", "99999", "-9999"}) names.push_back(std::string(stem) + f + ".bin");
      const auto read = cv::ReadFrameFileNames(names);
      ASSERT_TRUE(read[0]) << name;
      EXPECT_EQ(read[0]->stem, stem) << name;
      EXPECT_EQ(read[0]->number, n) << name;
      EXPECT_EQ(cv::FrameNumberOf(name, stem), n) << name;
    }
  }
}

TEST(DispatcherFrameNames, SceneFolderOfEveryPath) {
  // A scene directly under the root has its project folder, and its task
  // markers, in "/"; a name with no folder at all has none.
  struct Case {
    const char* path;
    const char* folder;
    const char* marker;  // "1_2.run" in that folder
  } cases[] = {
      {"/net/proj/scene.cvn", "/net/proj", "/net/proj/1_2.run"},
      {"/scene.cvn", "/", "/1_2.run"},
      {"//scene.cvn", "/", "/1_2.run"},
      {"scene.cvn", "", nullptr},  // looked for nowhere
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(cv::FolderOfPath(c.path), c.folder);
    if (c.marker) {
      EXPECT_EQ(cv::PathInFolder(cv::FolderOfPath(c.path), "1_2.run"), c.marker);
    }
  }
}

TEST(DispatcherFrameNames, ListingSkipsFoldersAndMatchesCase) {
  TempDir dir;
  Touch(dir.path() + "/b.bin");
  Touch(dir.path() + "/a.BIN");
  Touch(dir.path() + "/c.bin.old");
  std::filesystem::create_directories(dir.path() + "/d.bin");
  std::vector<std::string> names = {"kept"};
  EXPECT_EQ(ListFilesContaining(dir.path() + "/", ".bin", names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "b.bin", "c.bin.old"}));
  std::vector<std::string> none;
  ListFilesContaining(dir.path() + "/missing/", ".bin", none);
  EXPECT_TRUE(none.empty());
}

class DispatcherOpen : public testing::Test {
 protected:
  DispatcherOpen() : doc(&ui) {
    for (int i = 0; i < 2; ++i) doc.workers.emplace_back().active = true;
    scene = dir.path() + "/scene.cvn";
    Touch(scene);
  }
  ScriptedUi ui;
  CCVMeshDispatcherDoc doc;
  TempDir dir;
  std::string scene;
};

TEST_F(DispatcherOpen, FoundRangeOfAllEmittersIsSplit) {
  for (int f = 3; f <= 10; ++f) Touch(dir.path() + "/particles/wa" + (f < 10 ? "0000" : "000") + std::to_string(f) + ".bin");
  Touch(dir.path() + "/particles/b00001.bin");
  std::filesystem::create_directories(dir.path() + "/meshes/sub.bin");  // a folder asks nothing
  ui.file = scene;
  doc.OnFileOpen();
  EXPECT_EQ(ui.asked_first, 1);
  EXPECT_EQ(ui.asked_last, 10);  // Escape: the found range stays
  EXPECT_TRUE(ui.questions.empty());
  ASSERT_TRUE(doc.scene_open);
  EXPECT_EQ(doc.title, scene);
  EXPECT_EQ(doc.workers.front().first, 1);
  EXPECT_EQ(doc.workers.front().last, 5);
  EXPECT_EQ(doc.workers.back().first, 6);
  EXPECT_EQ(doc.workers.back().last, 10);
  EXPECT_EQ(doc.workers.back().scene_path, scene);
}

// A path relative to this machine's current folder is refused: the workers
// reach the scene by the same path. A ':' is an ordinary character.
TEST_F(DispatcherOpen, RefusalsLeaveTheDocumentAsItWas) {
  doc.OpenScene("relative/scene.cvn");
  EXPECT_TRUE(doc.scene_path.empty());
  doc.OpenScene("/x:y/scene.cvn");  // no particles
  EXPECT_EQ(doc.scene_path, "/x:y/scene.cvn");
  doc.OpenScene(scene);  // no particles
  EXPECT_EQ(doc.scene_path, scene);
  EXPECT_FALSE(doc.scene_open);
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"Scenes are opened by their whole path (from /), the path every "
                                                   "worker reaches them by: relative/scene.cvn",
                                                   "No particles .bin files found for this project.",
                                                   "No particles .bin files found for this project."}));
}

TEST_F(DispatcherOpen, ExistingMeshesAskAndNoAborts) {
  Touch(dir.path() + "/particles/p00000.bin");
  Touch(dir.path() + "/particles/p00001.bin");
  Touch(dir.path() + "/meshes/m00000.bin");
  doc.workers.front().first = 40;
  doc.workers.front().last = 50;
  ui.answer = false;
  doc.OpenScene(scene);
  EXPECT_EQ(ui.questions,
            (std::vector<std::string>{"Mesh files were found. These files are going to be overwritten. Proceed?"}));
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"Process aborted by user"}));
  EXPECT_EQ(doc.workers.front().first, 40);
  EXPECT_FALSE(doc.scene_open);
  ui.answer = true;
  ui.range_ok = true;
  ui.range_first = 0;
  ui.range_last = 1;
  doc.OpenScene(scene);
  EXPECT_TRUE(doc.scene_open);
  EXPECT_EQ(doc.workers.front().first, 0);
  EXPECT_EQ(doc.workers.front().last, 0);
}

TEST_F(DispatcherOpen, InactiveWorkerKeepsAnEarlierSplit) {
  Touch(dir.path() + "/particles/p00004.bin");
  Worker& idle = doc.workers.emplace_back();
  idle.first = 1;
  idle.last = 2;
  idle.has_range = true;
  idle.scene_path = "/old/scene.cvn";
  idle.program_path = "/custom";
  doc.workers.front().program_path = "/edited";
  doc.OpenScene(scene);
  EXPECT_EQ(idle.scene_path, "/old/scene.cvn");
  EXPECT_EQ(idle.program_path, "/custom");
  EXPECT_EQ(doc.workers.front().program_path, "/edited");  // kept by Open
  EXPECT_FALSE(doc.workers.front().has_range);  // one frame, two workers
  EXPECT_EQ(std::next(doc.workers.begin())->first, 4);
}

}  // namespace
