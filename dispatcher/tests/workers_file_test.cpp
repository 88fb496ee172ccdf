/*
 * These tests pin down how CCVMeshDispatcherDoc stores its worker list on disk and how BinaryFile
 * encodes numbers and text. Expected files are spelled out byte by byte, so a change to the format
 * shows up even when writer and reader still agree with each other. The remaining cases cover
 * damaged input, failed saves and the document's lifetime, where the list is loaded by
 * OnNewDocument and saved when the document is destroyed.
 */
#include "dispatcher/binary_file.h"
#include "dispatcher/document.h"
#include "platform/tests/file_size_limit.h"
#include "test_util.h"

#include <filesystem>

namespace {

using dt::ReadBytes;
using dt::TempDir;
using dt::WriteBytes;

TEST(DispatcherWorkersFile, EmptyListWritesFourZeroBytes) {
  TempDir dir;
  const std::string path = dir.path() + "/workers.cnf";
  {
    CCVMeshDispatcherDoc doc;
    doc.ReadWorkers(path);  // no file: silently empty
    EXPECT_TRUE(doc.workers.empty());
    ASSERT_TRUE(doc.WriteWorkers(path));
  }
  EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(DispatcherWorkersFile, GoldenBytesAndRoundTrip) {
  TempDir dir;
  const std::string path = dir.path() + "/workers.cnf";
  CCVMeshDispatcherDoc doc;
  Worker& a = doc.workers.emplace_back();
  a.machine = "n 1";
  a.active = true;
  a.program_path = "/c";
  Worker& b = doc.workers.emplace_back();
  b.machine = "";
  b.program_path = "p";
  ASSERT_TRUE(doc.WriteWorkers(path));
  // Integers take four bytes, low byte first. A record is name length, name, active byte, path
  // length, path: 4+3+1+4+2 = 14 bytes for the first and 4+0+1+4+1 = 10 for the second, 28 with
  // the count.
  const std::vector<uint8_t> golden = {2, 0, 0, 0,                                        // N
                                       3, 0, 0, 0, 'n', ' ', '1', 1, 2, 0, 0, 0, '/', 'c',  // first
                                       0, 0, 0, 0, 0, 1, 0, 0, 0, 'p'};                    // second
  EXPECT_EQ(ReadBytes(path), golden);

  CCVMeshDispatcherDoc again;
  again.ReadWorkers(path);
  ASSERT_EQ(again.workers.size(), 2u);
  EXPECT_EQ(again.workers.front().machine, "n 1");
  EXPECT_TRUE(again.workers.front().active);
  EXPECT_EQ(again.workers.back().machine, "");
  EXPECT_FALSE(again.workers.back().active);
  // A record carries just machine, active and program_path, so the other fields must come back at
  // their defaults.
  for (const Worker& w : again.workers) {
    EXPECT_FALSE(w.has_range);
    EXPECT_TRUE(w.scene_path.empty());
    EXPECT_EQ(w.state, Waiting);
  }
  const std::string copy = dir.path() + "/copy.cnf";
  ASSERT_TRUE(again.WriteWorkers(copy));
  EXPECT_EQ(ReadBytes(copy), golden);
}

TEST(DispatcherWorkersFile, SameMachineTwiceGetsTwoTaskIds) {
  TempDir dir;
  const std::string path = dir.path() + "/workers.cnf";
  WriteBytes(path, {2, 0, 0, 0, 1, 0, 0, 0, 'h', 1, 0, 0, 0, 0, 1, 0, 0, 0, 'h', 1, 0, 0, 0, 0});
  CCVMeshDispatcherDoc doc;
  doc.ReadWorkers(path);
  ASSERT_EQ(doc.workers.size(), 2u);
  EXPECT_EQ(doc.workers.front().machine, "h");
  EXPECT_EQ(doc.workers.back().machine, "h");
  // Compared relative to the first id, so the test doesn't depend on where numbering starts.
  EXPECT_EQ(doc.workers.back().task_id, doc.workers.front().task_id + 1);
  EXPECT_EQ(doc.workers.front().program_path, "");
}

TEST(DispatcherWorkersFile, DamagedFilesKeepOnlyCompleteRecords) {
  const std::vector<uint8_t> one = {3, 0, 0, 0, 'a', 'b', 'c', 1, 1, 0, 0, 0, 'x'};
  // The count is passed apart from the records so that it can disagree with them: {5, 0, 0, 0}
  // with no tail promises five records and holds one.
  auto with_count = [&](std::vector<uint8_t> count, std::vector<uint8_t> tail) {
    std::vector<uint8_t> f = count;
    f.insert(f.end(), one.begin(), one.end());
    f.insert(f.end(), tail.begin(), tail.end());
    return f;
  };
  // kept is the number of workers that must survive. The huge length reads as 2147483647 with one
  // byte behind it; the negative count is -1, so even the complete record after it is dropped.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::size_t kept;
  } cases[] = {
      {"count larger than the records", with_count({5, 0, 0, 0}, {}), 1},
      {"second record cut in its name", with_count({2, 0, 0, 0}, {4, 0, 0, 0, 'z'}), 1},
      {"second record cut before its path", with_count({2, 0, 0, 0}, {1, 0, 0, 0, 'z', 1}), 1},
      {"huge name length", with_count({2, 0, 0, 0}, {0xff, 0xff, 0xff, 0x7f, 'q'}), 1},
      {"negative count", with_count({0xff, 0xff, 0xff, 0xff}, {}), 0},
      {"count cut short", {1, 0}, 0},
      {"empty file", {}, 0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.path() + "/workers.cnf";
    WriteBytes(path, c.bytes);
    CCVMeshDispatcherDoc doc;
    doc.ReadWorkers(path);
    // ASSERT leaves the test on a mismatch, which keeps front() below from being called on an
    // empty list.
    ASSERT_EQ(doc.workers.size(), c.kept);
    if (c.kept) {
      EXPECT_EQ(doc.workers.front().machine, "abc");
      EXPECT_EQ(doc.workers.front().program_path, "x");
    }
  }
}

TEST(DispatcherWorkersFile, DocumentReadsAtStartAndWritesAtEndInStartFolder) {
  TempDir dir;
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  {
    CCVMeshDispatcherDoc doc;
    doc.OnNewDocument();
    EXPECT_TRUE(doc.workers.empty());
    Worker& w = doc.workers.emplace_back();
    w.machine = "render1";
    w.active = true;
    w.program_path = "/edited/corvane";
    w.Reset();  // an Open or Reset keeps the path the worker was given
    // The document is destroyed at the end of this scope, while the current folder is "/"; its
    // list must still land in the folder where it started.
    std::filesystem::current_path("/");  // a file dialog moved elsewhere
  }
  std::filesystem::current_path(dir.path());
  CCVMeshDispatcherDoc doc;
  doc.OnNewDocument();
  // The current folder belongs to the whole process, so it is restored before the ASSERT, which
  // could otherwise return with later tests left in the scratch folder.
  std::filesystem::current_path(old);
  ASSERT_EQ(doc.workers.size(), 1u);
  EXPECT_EQ(doc.workers.front().machine, "render1");
  EXPECT_EQ(doc.workers.front().program_path, "/edited/corvane");
  doc.start_folder.clear();  // keep the scratch folder as the test left it
}

TEST(DispatcherWorkersFile, UnwritableFileIsSilent) {
  CCVMeshDispatcherDoc doc;
  doc.workers.emplace_back();
  EXPECT_FALSE(doc.WriteWorkers("/nonexistent-folder/workers.cnf"));
}

TEST(DispatcherWorkersFile, AFailedSaveKeepsThePreviousFileAndAFolderIsNoFile) {
  TempDir dir;
  const std::string path = dir.path() + "/workers.cnf";
  CCVMeshDispatcherDoc doc;
  doc.workers.emplace_back().machine = "render1";
  ASSERT_TRUE(doc.WriteWorkers(path));
  const std::vector<uint8_t> before = ReadBytes(path);
  doc.workers.emplace_back().machine = std::string(5000, 'm');
  {
    // The 5000-character name takes the file well past 100 bytes, so this save fails midway; the
    // scope lifts the limit again.
    cv_test::FileSizeLimit full(100);  // the disk fills part-way
    EXPECT_FALSE(doc.WriteWorkers(path));
  }
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));
  CCVMeshDispatcherDoc other;
  other.ReadWorkers(dir.path());  // a folder: read as no file at all
  EXPECT_TRUE(other.workers.empty());
}

TEST(DispatcherBinaryFileStream, ModesAndFailFlag) {
  TempDir dir;
  const std::string path = dir.path() + "/b.bin";
  BinaryFile f;
  f.Open(path, 7);  // no such mode: nothing opened, no failure
  EXPECT_FALSE(f.failed());
  f.Open(path, BinaryFile::kWrite);
  f.WriteInt(-2);
  // A value above 127 shows that ReadByte doesn't sign-extend: it must give 171, not -85.
  f.WriteByte(0xAB);
  f.WriteText("hi");
  f.Close();
  EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0xAB, 2, 0, 0, 0, 'h', 'i'}));
  f.Open(path, BinaryFile::kRead);
  EXPECT_EQ(f.ReadInt(), -2);
  EXPECT_EQ(f.ReadByte(), 0xAB);
  // Filled beforehand to prove that ReadText replaces the string; appending would give "oldhi".
  std::string t = "old";
  f.ReadText(t);
  EXPECT_EQ(t, "hi");
  EXPECT_FALSE(f.failed());
  // The 4+1+4+2 = 11 bytes are used up, so this read runs past the end and sets the flag.
  f.ReadByte();
  EXPECT_TRUE(f.failed());
  f.Close();
  // Close clears the flag, so a caller has to check failed() before closing.
  EXPECT_FALSE(f.failed());
  f.Open(dir.path() + "/missing", BinaryFile::kRead);
  EXPECT_TRUE(f.failed());
}

}  // namespace
